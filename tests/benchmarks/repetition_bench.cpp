// What it costs when many items of a file name one costly thing. glTF: a text file whose buffers all
// name one 10 MiB file beside it, read with 1 buffer and with 300. The file is read and held once,
// so both cost about the same: the cost follows the distinct bytes (10 MiB), not the bytes the
// buffers name (3000 MiB). Each iteration reads the glTF file whole, its one triangle from the last
// buffer, through a reader that copies the file as the file system's read would.
// And a text file of one mesh of 2 MiB of vertices from the same 10 MiB file, drawn by 1 node and by
// 300: the mesh is converted once, so both cost about the same, not 300 conversions (600 MiB).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "blocks/gltf_meshes.h"

namespace {

constexpr size_t bin_size = size_t(10) << 20;

// Positions, normals and indices of one triangle, then zeros.
std::vector<uint8_t> make_bin() {
  std::vector<uint8_t> bin(bin_size, 0);
  const float positions[] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  const float normals[] = {0, 0, -1, 0, 0, -1, 0, 0, -1};
  const uint32_t indices[] = {0, 1, 2};
  std::memcpy(bin.data(), positions, sizeof positions);
  std::memcpy(bin.data() + 36, normals, sizeof normals);
  std::memcpy(bin.data() + 72, indices, sizeof indices);
  return bin;
}

std::string make_gltf(size_t buffers) {
  std::string views, list;
  for (size_t i = 0; i < buffers; ++i) {
    views += fmt::format(R"({}{{"buffer":{},"byteLength":{}}})", i ? "," : "", i, bin_size);
    list += fmt::format(R"({}{{"byteLength":{},"uri":"a.bin"}})", i ? "," : "", bin_size);
  }
  const size_t last = buffers - 1;
  return fmt::format(
      R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0}}],)"
      R"("meshes":[{{"name":"tri","primitives":[{{"attributes":{{"POSITION":0,"NORMAL":1}},"indices":2}}]}}],)"
      R"("accessors":[{{"bufferView":{0},"componentType":5126,"count":3,"type":"VEC3"}},)"
      R"({{"bufferView":{0},"byteOffset":36,"componentType":5126,"count":3,"type":"VEC3"}},)"
      R"({{"bufferView":{0},"byteOffset":72,"componentType":5125,"count":3,"type":"SCALAR"}}],)"
      R"("bufferViews":[{1}],"buffers":[{2}]}})",
      last, views, list);
}

struct reads_t {
  const std::vector<uint8_t>* bin = nullptr;
  uint64_t bytes = 0;
  gltf_file_reader_t reader() {
    return [this](const std::string& name, uint64_t max_bytes, std::vector<uint8_t>& out, uint64_t& size) {
      if (name != "a.bin") return false;
      size = bin->size();
      if (size > max_bytes) return false;
      out = *bin;
      bytes += out.size();
      return true;
    };
  }
};

// Seconds to read the glTF file once; false when it is refused.
bool read_once(const std::string& text, reads_t& reads, double& seconds) {
  const auto start = std::chrono::steady_clock::now();
  auto meshes = read_gltf_meshes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                 reads.reader(), "bench.gltf");
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(meshes);
  return meshes.has_value() && meshes->size() == 1;
}

// Arg: the number of buffers naming the file.
void BM_GltfBuffersNamingOneFile(benchmark::State& state) {
  const std::vector<uint8_t> bin = make_bin();
  const size_t buffers = size_t(state.range(0));
  const std::string text = make_gltf(buffers);
  reads_t reads{&bin, 0};
  for (auto _ : state) {
    double seconds = 0;
    if (!read_once(text, reads, seconds)) return state.SkipWithError("the glTF file is refused");
  }
  state.counters["named_mib"] = double(buffers * bin_size) / double(1 << 20);
  state.counters["read_mib"] =
      benchmark::Counter(double(reads.bytes) / double(1 << 20), benchmark::Counter::kAvgIterations);
  state.counters["gltf_kib"] = double(text.size()) / 1024.0;
}
BENCHMARK(BM_GltfBuffersNamingOneFile)->ArgName("buffers")->Arg(1)->Arg(300)->Unit(benchmark::kMillisecond);

// Both files in each iteration, timed apart: their times and the ratio of 300 buffers to 1.
void BM_GltfBuffersNamingOneFileRatio(benchmark::State& state) {
  const std::vector<uint8_t> bin = make_bin();
  const std::string one = make_gltf(1), many = make_gltf(300);
  reads_t reads{&bin, 0};
  double one_total = 0, many_total = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!read_once(one, reads, seconds)) return state.SkipWithError("the 1-buffer file is refused");
    one_total += seconds;
    if (!read_once(many, reads, seconds)) return state.SkipWithError("the 300-buffer file is refused");
    many_total += seconds;
  }
  const double n = double(state.iterations());
  state.counters["one_buffer_ms"] = one_total / n * 1000.0;
  state.counters["300_buffers_ms"] = many_total / n * 1000.0;
  state.counters["ratio"] = many_total / one_total;
}
BENCHMARK(BM_GltfBuffersNamingOneFileRatio)->Unit(benchmark::kMillisecond);

// The mesh of the nodes' benchmark: positions and normals of `mesh_vertices` vertices from the start
// of the file, the triangle's indices after them.
constexpr size_t mesh_vertices = (size_t(2) << 20) / 24;

std::string make_nodes_gltf(size_t nodes) {
  std::string list, listed;
  for (size_t i = 0; i < nodes; ++i) {
    list += fmt::format(R"({}{{"mesh":0,"translation":[{},0,0]}})", i ? "," : "", i);
    listed += fmt::format("{}{}", i ? "," : "", i);
  }
  return fmt::format(
      R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[{0}]}}],"nodes":[{1}],)"
      R"("meshes":[{{"name":"big","primitives":[{{"attributes":{{"POSITION":0,"NORMAL":1}},"indices":2}}]}}],)"
      R"("accessors":[{{"bufferView":0,"componentType":5126,"count":{2},"type":"VEC3"}},)"
      R"({{"bufferView":0,"byteOffset":{3},"componentType":5126,"count":{2},"type":"VEC3"}},)"
      R"({{"bufferView":0,"byteOffset":{4},"componentType":5125,"count":3,"type":"SCALAR"}}],)"
      R"("bufferViews":[{{"buffer":0,"byteLength":{5}}}],"buffers":[{{"byteLength":{5},"uri":"a.bin"}}]}})",
      listed, list, mesh_vertices, mesh_vertices * 12, mesh_vertices * 24, bin_size);
}

// The triangle's indices after the mesh's positions and normals.
std::vector<uint8_t> make_mesh_bin() {
  std::vector<uint8_t> bin = make_bin();
  const uint32_t indices[] = {0, 1, 2};
  std::memcpy(bin.data() + mesh_vertices * 24, indices, sizeof indices);
  return bin;
}

// Seconds to read the glTF file of `nodes` nodes once, and the bytes of vertices and indices made;
// false when it is refused or a node is not drawn.
bool read_nodes_once(const std::string& text, size_t nodes, reads_t& reads, double& seconds, uint64_t& made) {
  const auto start = std::chrono::steady_clock::now();
  auto meshes = read_gltf_meshes(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                 reads.reader(), "bench.gltf");
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(meshes);
  if (!meshes || meshes->size() != nodes) return false;
  made = 0;
  for (const gltf_mesh_data_t& mesh : *meshes) made += (mesh.vertices.size() + mesh.indices.size()) * 4;
  return true;
}

// Arg: the number of nodes naming the mesh.
void BM_GltfNodesNamingOneMesh(benchmark::State& state) {
  const std::vector<uint8_t> bin = make_mesh_bin();
  const size_t nodes = size_t(state.range(0));
  const std::string text = make_nodes_gltf(nodes);
  reads_t reads{&bin, 0};
  uint64_t made = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!read_nodes_once(text, nodes, reads, seconds, made))
      return state.SkipWithError("not all nodes drawn");
  }
  state.counters["made_mib"] = double(made) / double(1 << 20);
  state.counters["named_mib"] = double(nodes * mesh_vertices * 24) / double(1 << 20);
}
BENCHMARK(BM_GltfNodesNamingOneMesh)->ArgName("nodes")->Arg(1)->Arg(300)->Unit(benchmark::kMillisecond);

// Both files in each iteration, timed apart: their times, the bytes each made, and the ratios of 300
// nodes to 1.
void BM_GltfNodesNamingOneMeshRatio(benchmark::State& state) {
  const std::vector<uint8_t> bin = make_mesh_bin();
  const std::string one = make_nodes_gltf(1), many = make_nodes_gltf(300);
  reads_t reads{&bin, 0};
  double one_total = 0, many_total = 0;
  uint64_t one_made = 0, many_made = 0;
  for (auto _ : state) {
    double seconds = 0;
    if (!read_nodes_once(one, 1, reads, seconds, one_made)) return state.SkipWithError("1 node: not drawn");
    one_total += seconds;
    if (!read_nodes_once(many, 300, reads, seconds, many_made))
      return state.SkipWithError("300 nodes: not all drawn");
    many_total += seconds;
  }
  const double n = double(state.iterations());
  state.counters["one_node_ms"] = one_total / n * 1000.0;
  state.counters["300_nodes_ms"] = many_total / n * 1000.0;
  state.counters["ratio"] = many_total / one_total;
  state.counters["one_node_made_mib"] = double(one_made) / double(1 << 20);
  state.counters["300_nodes_made_mib"] = double(many_made) / double(1 << 20);
  state.counters["made_ratio"] = double(many_made) / double(one_made);
}
BENCHMARK(BM_GltfNodesNamingOneMeshRatio)->Unit(benchmark::kMillisecond);

}  // namespace
