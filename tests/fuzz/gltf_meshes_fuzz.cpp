// glTF and GLB files of any bytes: the reader refuses them or makes meshes whose indices all lie
// within their vertices, each mesh made once however many nodes draw it, and what it makes stays
// in proportion to the file. Every file an external buffer names is the input itself, as a glTF file
// that names itself would be; each distinct name is asked for once, however many buffers name it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "blocks/gltf_meshes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::set<std::string> names;
  // A file longer than its buffer is refused by its size, as the file system refuses it.
  auto read_file = [&](const std::string& name, uint64_t max_bytes, std::vector<uint8_t>& out, uint64_t& file_size) {
    if (!names.insert(name).second) std::abort();
    file_size = size;
    if (file_size > max_bytes) return false;
    out.assign(data, data + size);
    return true;
  };
  auto meshes = read_gltf_meshes(std::span<const uint8_t>(data, size), read_file, "fuzz.gltf");
  if (!meshes) return 0;
  uint64_t made = 0;
  std::set<int> converted;
  for (size_t i = 0; i < meshes->size(); ++i) {
    const gltf_mesh_data_t& mesh = (*meshes)[i];
    // A node drawing an earlier node's mesh holds no arrays of its own: the mesh was made once.
    if (mesh.arrays_of >= 0) {
      if (size_t(mesh.arrays_of) >= i) std::abort();
      const gltf_mesh_data_t& holder = (*meshes)[size_t(mesh.arrays_of)];
      if (holder.arrays_of >= 0 || holder.mesh != mesh.mesh) std::abort();
      if (!mesh.vertices.empty() || !mesh.indices.empty()) std::abort();
      continue;
    }
    if (!converted.insert(mesh.mesh).second) std::abort();
    if (mesh.vertices.size() != size_t(mesh.vertex_count) * mesh.stride) std::abort();
    for (uint32_t index : mesh.indices)
      if (index >= mesh.vertex_count) std::abort();
    made += (mesh.vertices.size() + mesh.indices.size()) * 4;
  }
  // Embedded buffers are smaller than the text that carries them: the file and its buffers are
  // at most twice its size and each distinct file read once more, and the meshes at most 64 times
  // those bytes.
  if (made > uint64_t(size) * (2 + names.size()) * 64) std::abort();
  return 0;
}
