#pragma once
// The meshes of a glTF 2.0 scene (text glTF with embedded buffers, or GLB) converted for drawing:
// per mesh one interleaved float vertex array and one 32-bit index list rebased over all its
// primitives. Only the first scene's top-level nodes are read; external buffers come through the
// caller's reader, each distinct file once, nothing else outside the bytes is opened.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "support/math.h"

enum gltf_flag_t : uint32_t {
  GLTF_POSITION = 1,
  GLTF_NORMAL = 2,
  GLTF_TEXCOORD = 4,
};

struct gltf_mesh_data_t {
  std::string name;
  uint32_t flags = 0;
  uint32_t stride = 0;  // floats per vertex: position 3, normal 3, texture coordinates 2, those present
  uint32_t vertex_count = 0;
  std::vector<float> vertices;
  std::vector<uint32_t> indices;
  float4x4 transform = mat4_identity();
  int node = -1;                  // in the file
  int mesh = -1;                  // in the file
  // A node naming a mesh an earlier node made draws that node's vertices and indices: the position of
  // the entry that holds them, its own arrays left empty. -1 when this entry holds its own.
  int arrays_of = -1;
  int parent = -1;                // position of the parent's mesh in the result, -1 for none
  std::vector<int> children;      // positions of the children's meshes in the result
  // Where the scene lists the node, in the order of its list: a node listed twice is drawn twice.
  std::vector<int> draw_slots;
};

enum class gltf_error_t {
  unreadable,  // not glTF, truncated, missing or broken buffers, accessors out of range
  no_scenes,
};

struct gltf_failure_t {
  gltf_error_t error = gltf_error_t::unreadable;
  std::string problem;  // what is wrong, for the caller's message naming the file; may be empty
};

// Reads the file an external buffer's URI names, relative to the glTF file and spelt as the file
// system finds it (see gltf_local_file_key), when it holds at most max_bytes (the buffer's byteLength);
// false when it cannot. A larger file is refused by its size before it is read: false with size, the
// file's, past max_bytes. Called once for each distinct file, however many buffers name it.
using gltf_file_reader_t = std::function<bool(const std::string& uri, uint64_t max_bytes,
                                              std::vector<uint8_t>& bytes, uint64_t& size)>;

// The reader takes a file of at most 4 GB; a larger one is refused with this problem.
inline constexpr uint64_t gltf_max_file_bytes = UINT32_MAX;
inline constexpr const char* gltf_too_large = "larger than 4 GB";

// Skipped meshes and attributes are logged, named after the mesh; every mesh that will draw nothing
// (skipped, without normals, or on a node below the scene's top-level nodes) is also warned about,
// naming `file_name` and the reason. Without a reader every external buffer is missing. Sparse
// accessors are applied. An attribute is taken when its count is the position's, wherever the file
// lists it; every accessor used must fit in the bytes present (the file's and its buffers', a source
// that several buffers name counted once), and what the meshes make together is bounded by those
// bytes too: each mesh is converted once however many nodes name it. A node naming a mesh past the
// file's meshes, and a scene naming a node past its nodes, are warned about, naming the file.
tl::expected<std::vector<gltf_mesh_data_t>, gltf_failure_t> read_gltf_meshes(
    std::span<const uint8_t> bytes, const gltf_file_reader_t& read_file = {},
    std::string_view file_name = {});
