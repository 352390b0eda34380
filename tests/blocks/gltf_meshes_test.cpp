// glTF scenes into interleaved vertex arrays and rebased 32-bit indices: the primitives of a mesh,
// the attribute rules, the nodes that count, files written by gltfpack and assimp, and bad files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

#include "blocks/gltf_meshes.h"
#include "blocks/gltf_meshes_buffers.h"
#include "common/gltf_writer.h"
#include "common/log_capture.h"

namespace {

using gltf_test::gltf_writer_t;

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> fixture(const char* name) {
  std::ifstream in(std::filesystem::path(PUMBLECRISP_TEST_DATA) / "meshes" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<float> quad_positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
const std::vector<float> quad_normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
const std::vector<float> tri_positions = {5, 0, 0, 6, 0, 0, 5, 1, 0};
const std::vector<float> tri_normals = {0, 1, 0, 0, 1, 0, 0, 1, 0};

// A mesh "m" of one triangle with positions, normals and 16-bit indices; its index in the file.
int triangle_mesh(gltf_writer_t& w) {
  const int p = w.vec3(tri_positions), n = w.vec3(tri_normals), i = w.indices16({0, 1, 2});
  return w.mesh("m", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
}

TEST(GltfMeshesTest, PrimitivesOfAMeshShareOneInterleavedBufferWithRebasedIndices) {
  gltf_writer_t w;
  const int qp = w.vec3(quad_positions), qn = w.vec3(quad_normals), qi = w.indices16({0, 1, 2, 2, 1, 3});
  const int tp = w.vec3(tri_positions), tn = w.vec3(tri_normals), ti = w.indices32({0, 1, 2});
  const int mesh = w.mesh("pair", {gltf_writer_t::primitive({{"POSITION", qp}, {"NORMAL", qn}}, qi),
                                   gltf_writer_t::primitive({{"POSITION", tp}, {"NORMAL", tn}}, ti)});
  auto read = read_gltf_meshes(bytes_of(w.text({w.node(mesh)})));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 1u);
  const gltf_mesh_data_t& m = read->front();
  EXPECT_EQ(m.name, "pair");
  EXPECT_EQ(m.flags, 3u);
  EXPECT_EQ(m.stride, 6u);
  EXPECT_EQ(m.vertex_count, 7u);
  ASSERT_EQ(m.vertices.size(), 42u);
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 4, 5, 6}));
  // Vertex 5 is the triangle's second: position (6, 0, 0), normal (0, 1, 0).
  EXPECT_EQ(std::vector<float>(m.vertices.begin() + 30, m.vertices.begin() + 36),
            (std::vector<float>{6, 0, 0, 0, 1, 0}));
}

std::vector<float> floats_of(const gltf_mesh_data_t& m, uint32_t vertex, uint32_t first, uint32_t count) {
  const auto at = m.vertices.begin() + std::ptrdiff_t(vertex * m.stride + first);
  return {at, at + count};
}

int count_level(const log_capture_t& log, int level) {
  int n = 0;
  for (const auto& [l, line] : log.lines) n += l == level;
  return n;
}

// The position decides the vertex count wherever the file lists it; an attribute of another count
// is skipped with its message, and a mesh left without normals is not drawn, which the file's author
// is told.
TEST(GltfMeshesTest, AttributesAreTakenByTheirCountWhereverTheFileListsThem) {
  struct case_t {
    const char* name;
    std::vector<std::string> order;
    uint32_t flags;
    std::vector<float> first_vertex;  // all of vertex 0's floats
    const char* message;              // an INF line, or nullptr
    const char* warning;              // the one WRN line, or nullptr
  };
  const case_t cases[] = {
      {"position then normal", {"POSITION", "NORMAL"}, 3, {0, 0, 0, 0, 0, -1}, nullptr, nullptr},
      {"normal before position", {"NORMAL", "POSITION"}, 3, {0, 0, 0, 0, 0, -1}, nullptr, nullptr},
      {"texture coordinates first",
       {"TEXCOORD_0", "NORMAL", "POSITION"},
       7,
       {0, 0, 0, 0, 0, -1, 0.5f, 0.25f},
       nullptr,
       nullptr},
      {"both texture sets: the later one",
       {"POSITION", "NORMAL", "TEXCOORD_0", "TEXCOORD_1"},
       7,
       {0, 0, 0, 0, 0, -1, 5, 5},
       nullptr,
       nullptr},
      {"both texture sets, the second listed first",
       {"TEXCOORD_1", "NORMAL", "TEXCOORD_0", "POSITION"},
       7,
       {0, 0, 0, 0, 0, -1, 0.5f, 0.25f},
       nullptr,
       nullptr},
      {"empty normals before the position",
       {"EMPTY_NORMAL", "POSITION"},
       1,
       {0, 0, 0},
       "Skipping normal attributes for m - non compatible types found (3)",
       "glTF file f.gltf: mesh m is not drawn: it has no normals"},
      {"too many normals",
       {"POSITION", "LONG_NORMAL"},
       1,
       {0, 0, 0},
       "Skipping normal attributes for m - non compatible types found (3)",
       "glTF file f.gltf: mesh m is not drawn: it has no normals"},
      {"too many texture coordinates",
       {"POSITION", "NORMAL", "LONG_TEXCOORD"},
       3,
       {0, 0, 0, 0, 0, -1},
       "Skipping texcoord attributes for m - non compatible types found (2/5)",
       nullptr},
      {"empty texture coordinates before the position",
       {"EMPTY_TEXCOORD", "POSITION", "NORMAL"},
       3,
       {0, 0, 0, 0, 0, -1},
       "Skipping texcoord attributes for m - non compatible types found (2/0)",
       nullptr},
      {"positions only",
       {"POSITION"},
       1,
       {0, 0, 0},
       nullptr,
       "glTF file f.gltf: mesh m is not drawn: it has no normals"},
      {"a vec2 position",
       {"POSITION2", "NORMAL"},
       0,
       {},
       "Skipping pos attributes for m - non compatible types found (2)",
       "glTF file f.gltf: mesh m is not drawn: index 0 names a vertex past its 0 vertices"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture_t log;
    gltf_writer_t w;
    const int p = w.vec3(quad_positions), n = w.vec3(quad_normals);
    const int t0 = w.vec2({0.5f, 0.25f, 1, 0, 0, 1, 1, 1}), t1 = w.vec2({5, 5, 6, 5, 5, 6, 6, 6});
    const int flat = w.vec2({0, 0, 1, 0, 0, 1, 1, 1});
    const int empty_normals =
        w.accessor(R"({"bufferView": 1, "componentType": 5126, "count": 0, "type": "VEC3"})");
    const int long_normals = w.vec3({0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1});
    const int long_uv = w.vec2({0, 0, 1, 0, 0, 1, 1, 1, 2, 2});
    const int empty_uv =
        w.accessor(R"({"bufferView": 1, "componentType": 5126, "count": 0, "type": "VEC2"})");
    const int i = w.indices16({0, 1, 2});
    std::vector<std::pair<std::string, int>> attributes;
    for (const std::string& name : c.order) {
      if (name == "POSITION") attributes.emplace_back(name, p);
      if (name == "POSITION2") attributes.emplace_back("POSITION", flat);
      if (name == "NORMAL") attributes.emplace_back(name, n);
      if (name == "EMPTY_NORMAL") attributes.emplace_back("NORMAL", empty_normals);
      if (name == "LONG_NORMAL") attributes.emplace_back("NORMAL", long_normals);
      if (name == "TEXCOORD_0") attributes.emplace_back(name, t0);
      if (name == "TEXCOORD_1") attributes.emplace_back(name, t1);
      if (name == "EMPTY_TEXCOORD") attributes.emplace_back("TEXCOORD_0", empty_uv);
      if (name == "LONG_TEXCOORD") attributes.emplace_back("TEXCOORD_0", long_uv);
    }
    const int mesh = w.mesh("m", {gltf_writer_t::primitive(attributes, i)});
    auto read = read_gltf_meshes(bytes_of(w.text({w.node(mesh)})), {}, "f.gltf");
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    // Without positions there are no vertices for the indices: the mesh is not made at all.
    ASSERT_EQ(read->size(), c.flags == 0 ? 0u : 1u);
    if (c.flags != 0) {
      const gltf_mesh_data_t& m = read->front();
      EXPECT_EQ(m.flags, c.flags);
      EXPECT_EQ(m.vertex_count, 4u);
      EXPECT_EQ(m.stride, c.first_vertex.size());
      EXPECT_EQ(floats_of(m, 0, 0, m.stride), c.first_vertex);
      // Vertex 3 is the quad's far corner: position (1, 1, 0).
      EXPECT_EQ(floats_of(m, 3, 0, 3), (std::vector<float>{1, 1, 0}));
    }
    if (c.message) {
      EXPECT_TRUE(log.contains(LOG_LEVEL_INF, c.message)) << c.message;
    }
    EXPECT_EQ(count_level(log, LOG_LEVEL_WRN), c.warning ? 1 : 0);
    if (c.warning) {
      EXPECT_TRUE(log.contains(LOG_LEVEL_WRN, c.warning)) << c.warning;
    }
  }
}

// Each mesh the block will not draw keeps the Part's INF line and gains one WRN that names the
// file, the mesh and the reason; the file's other meshes load.
TEST(GltfMeshesTest, MeshesThatCannotBeDrawnAreSkippedWithTheirMessage) {
  struct case_t {
    const char* name;
    const char* message;
    const char* warning;
  };
  const case_t cases[] = {
      {"no primitives", "Skipping mesh: m - no primitives found",
       "glTF file f.gltf: mesh m is not drawn: it has no primitives"},
      {"a triangle strip", "Skipping mesh: m - no indices found",
       "glTF file f.gltf: mesh m is not drawn: primitive 0 is a triangle strip, not a triangle list"},
      {"a line list after a triangle list", "Skipping mesh: m - no indices found",
       "glTF file f.gltf: mesh m is not drawn: primitive 1 is a line list, not a triangle list"},
      {"points", "Skipping mesh: m - no indices found",
       "glTF file f.gltf: mesh m is not drawn: primitive 0 is a point list, not a triangle list"},
      {"a triangle fan", "Skipping mesh: m - no indices found",
       "glTF file f.gltf: mesh m is not drawn: primitive 0 is a triangle fan, not a triangle list"},
      {"a line loop", "Skipping mesh: m - no indices found",
       "glTF file f.gltf: mesh m is not drawn: primitive 0 is a line loop, not a triangle list"},
      {"a line strip", "Skipping mesh: m - no indices found",
       "glTF file f.gltf: mesh m is not drawn: primitive 0 is a line strip, not a triangle list"},
      {"no indices", "Skipping mesh: m - no indices found",
       "glTF file f.gltf: mesh m is not drawn: primitive 0 has no indices"},
      {"different attribute sets", "Skipping mesh: m - attributes aren't consistent for all primitives",
       "glTF file f.gltf: mesh m is not drawn: primitive 1 has other attributes than primitive 0"},
      {"an index past the vertices", "Skipping mesh: m - indices out of range",
       "glTF file f.gltf: mesh m is not drawn: index 4 names a vertex past its 4 vertices"},
      {"no vertices", "Skipping mesh: m - indices out of range",
       "glTF file f.gltf: mesh m is not drawn: index 0 names a vertex past its 0 vertices"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture_t log;
    gltf_writer_t w;
    const int p = w.vec3(quad_positions), n = w.vec3(quad_normals), i = w.indices16({0, 1, 2});
    const int bad = w.indices16({0, 1, 4});
    const int none = w.vec3({}), no_normals = w.vec3({});
    const auto pn = std::vector<std::pair<std::string, int>>{{"POSITION", p}, {"NORMAL", n}};
    std::vector<std::string> primitives;
    const std::string name = c.name;
    if (name == "a triangle strip") primitives = {gltf_writer_t::primitive(pn, i, 5)};
    if (name == "a line list after a triangle list")
      primitives = {gltf_writer_t::primitive(pn, i), gltf_writer_t::primitive(pn, i, 1)};
    if (name == "points") primitives = {gltf_writer_t::primitive(pn, i, 0)};
    if (name == "a triangle fan") primitives = {gltf_writer_t::primitive(pn, i, 6)};
    if (name == "a line loop") primitives = {gltf_writer_t::primitive(pn, i, 2)};
    if (name == "a line strip") primitives = {gltf_writer_t::primitive(pn, i, 3)};
    if (name == "no indices") primitives = {R"({"attributes": {"POSITION": 0, "NORMAL": 1}})"};
    if (name == "different attribute sets")
      primitives = {gltf_writer_t::primitive(pn, i), gltf_writer_t::primitive({{"POSITION", p}}, i)};
    if (name == "an index past the vertices") primitives = {gltf_writer_t::primitive(pn, bad)};
    if (name == "no vertices")
      primitives = {gltf_writer_t::primitive({{"POSITION", none}, {"NORMAL", no_normals}}, i)};
    const int skipped = w.mesh("m", primitives);
    const int kept = w.mesh("kept", {gltf_writer_t::primitive(pn, i)});
    auto read = read_gltf_meshes(bytes_of(w.text({w.node(skipped), w.node(kept)})), {}, "f.gltf");
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1u) << "the other mesh loads";
    EXPECT_EQ(read->front().name, "kept");
    EXPECT_TRUE(log.contains(LOG_LEVEL_INF, c.message)) << c.message;
    EXPECT_TRUE(log.contains(LOG_LEVEL_WRN, c.warning)) << c.warning;
    EXPECT_EQ(count_level(log, LOG_LEVEL_WRN), 1);
  }
}

// An index must name one of its own primitive's vertices: one past them, or one that only the
// rebasing over an earlier primitive would bring in range, skips the mesh with a WRN naming the file.
TEST(GltfMeshesTest, IndicesPastTheirPrimitivesVerticesAreWarnedAboutWithTheFile) {
  struct case_t {
    const char* name;
    std::vector<uint32_t> quad_indices;  // the first primitive: 4 vertices
    std::vector<uint32_t> tri_indices;   // the second: 3 vertices
    const char* warning;                 // nullptr: the mesh loads
  };
  const case_t cases[] = {
      {"the last vertex of each", {0, 1, 3}, {0, 1, 2}, nullptr},
      {"one past the first primitive's",
       {0, 1, 4},
       {0, 1, 2},
       "glTF file meshes/bad.gltf: mesh m is not drawn: index 4 names a vertex past its 4 vertices"},
      {"one past the second primitive's",
       {0, 1, 2},
       {0, 3, 2},
       "glTF file meshes/bad.gltf: mesh m is not drawn: index 3 names a vertex past its 3 vertices"},
      {"far past",
       {0, 1, 4000000000u},
       {0, 1, 2},
       "glTF file meshes/bad.gltf: mesh m is not drawn: index 4000000000 names a vertex past its 4 vertices"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture_t log;
    gltf_writer_t w;
    const int qp = w.vec3(quad_positions), qn = w.vec3(quad_normals), qi = w.indices32(c.quad_indices);
    const int tp = w.vec3(tri_positions), tn = w.vec3(tri_normals), ti = w.indices32(c.tri_indices);
    const int mesh = w.mesh("m", {gltf_writer_t::primitive({{"POSITION", qp}, {"NORMAL", qn}}, qi),
                                  gltf_writer_t::primitive({{"POSITION", tp}, {"NORMAL", tn}}, ti)});
    auto read = read_gltf_meshes(bytes_of(w.text({w.node(mesh)})), {}, "meshes/bad.gltf");
    ASSERT_TRUE(read.has_value());
    int warnings = 0;
    for (const auto& [level, line] : log.lines) warnings += level == LOG_LEVEL_WRN;
    if (!c.warning) {
      ASSERT_EQ(read->size(), 1u);
      EXPECT_EQ(read->front().indices.back(), 4u + c.tri_indices.back());
      EXPECT_EQ(warnings, 0);
      continue;
    }
    EXPECT_TRUE(read->empty()) << "nothing is drawn from the mesh";
    EXPECT_TRUE(log.contains(LOG_LEVEL_WRN, c.warning));
    EXPECT_EQ(warnings, 1);
  }
}

TEST(GltfMeshesTest, OnlyTopLevelNodesMakeMeshesAndTheirTransformsAreKept) {
  gltf_writer_t w;
  const int p = w.vec3(quad_positions), n = w.vec3(quad_normals), i = w.indices16({0, 1, 2});
  const int a = w.mesh("top", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  const int b = w.mesh("child", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  const int c = w.mesh("grandchild", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  const int grandchild = w.node(c);
  const int child = w.node(b, fmt::format(R"("name": "arm", "children": [{}])", grandchild));
  const int top = w.node(a, fmt::format(R"("children": [{}], "rotation": [0, 0, 0.7071068, 0.7071068], )"
                                        R"("translation": [1, 2, 3], "scale": [2, 5, 7])",
                                        child));
  log_capture_t log;
  auto read = read_gltf_meshes(bytes_of(w.text({top})), {}, "f.gltf");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 1u);
  const gltf_mesh_data_t& m = read->front();
  EXPECT_EQ(m.name, "top");
  EXPECT_EQ(log.lines, (std::vector<std::pair<int, std::string>>{
                           {LOG_LEVEL_WRN,
                            "glTF file f.gltf: mesh child is not drawn: its node arm is a child of node "
                            "#2, and only the scene's top-level nodes are drawn"},
                           {LOG_LEVEL_WRN,
                            "glTF file f.gltf: mesh grandchild is not drawn: its node #0 is a child of "
                            "node arm, and only the scene's top-level nodes are drawn"},
                           {LOG_LEVEL_WRN,
                            "glTF file f.gltf: node #2 has a translation, rotation and scale, which the player does "
                            "not apply: its mesh top is drawn where its vertices lie"}}));
  EXPECT_EQ(m.parent, -1);
  EXPECT_TRUE(m.children.empty()) << "the child node was not made";
  // The rotation is not read: scale on the diagonal, translation in the fourth row.
  const float expected[4][4] = {{2, 0, 0, 0}, {0, 5, 0, 0}, {0, 0, 7, 0}, {1, 2, 3, 1}};
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
      EXPECT_EQ(m.transform.m[row][column], expected[row][column]) << row << ", " << column;
}

// A node the scene lists that is also a child of another listed node is made too, and the two
// meshes are linked as their nodes are.
TEST(GltfMeshesTest, ListedNodesKeepTheirParentAndChildren) {
  gltf_writer_t w;
  const int p = w.vec3(quad_positions), n = w.vec3(quad_normals), i = w.indices16({0, 1, 2});
  const int a = w.mesh("a", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  const int b = w.mesh("b", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  const int leaf = w.node(b);
  const int root = w.node(a, fmt::format(R"("children": [{}])", leaf));
  log_capture_t log;
  auto read = read_gltf_meshes(bytes_of(w.text({root, leaf})), {}, "f.gltf");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].name, "a");
  EXPECT_EQ((*read)[0].parent, -1);
  EXPECT_EQ((*read)[0].children, std::vector<int>{1});
  EXPECT_EQ((*read)[1].parent, 0);
  EXPECT_TRUE((*read)[1].children.empty());
  EXPECT_TRUE(log.lines.empty()) << "both nodes are listed and drawn";
}

// Integer components read as the format maps them: normalised ones into [0, 1] or [-1, 1] (the
// most negative signed value clamped to -1), the others as their plain values.
TEST(GltfMeshesTest, NormalisedAndPlainIntegerComponents) {
  struct case_t {
    const char* name;
    int component_type;
    bool normalized;
    std::vector<uint8_t> bytes;  // three components, little-endian
    std::vector<float> expected;
  };
  const case_t cases[] = {
      {"signed bytes", 5120, true, {0x81, 0x7f, 0x80}, {-1.0f, 1.0f, -1.0f}},
      {"signed bytes, a fraction", 5120, true, {64, 0xc0, 0}, {64.0f / 127.0f, -64.0f / 127.0f, 0.0f}},
      {"unsigned bytes", 5121, true, {255, 51, 0}, {1.0f, 0.2f, 0.0f}},
      {"signed shorts", 5122, true, {0xff, 0x7f, 0x00, 0x80, 0x00, 0x40}, {1.0f, -1.0f, 16384.0f / 32767.0f}},
      {"unsigned shorts",
       5123,
       true,
       {0xff, 0xff, 0x00, 0x00, 0x00, 0x80},
       {1.0f, 0.0f, 32768.0f / 65535.0f}},
      {"plain unsigned shorts", 5123, false, {0xff, 0x3f, 3, 0, 0, 0x20}, {16383.0f, 3.0f, 8192.0f}},
      {"plain signed bytes", 5120, false, {0xfe, 5, 0x80}, {-2.0f, 5.0f, -128.0f}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    gltf_writer_t w;
    const int p = w.vec3({0, 0, 0, 1, 0, 0, 0, 1, 0}), i = w.indices16({0, 1, 2});
    std::vector<uint8_t> normals;
    for (int k = 0; k < 3; ++k) normals.insert(normals.end(), c.bytes.begin(), c.bytes.end());
    const int view = w.view(normals);
    const int n = w.accessor(fmt::format(
        R"({{"bufferView": {}, "componentType": {}, "normalized": {}, "count": 3, "type": "VEC3"}})", view,
        c.component_type, c.normalized));
    const int mesh = w.mesh("m", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
    auto read = read_gltf_meshes(bytes_of(w.text({w.node(mesh)})));
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    ASSERT_EQ(read->size(), 1u);
    for (uint32_t v = 0; v < 3; ++v)
      EXPECT_EQ(floats_of(read->front(), v, 3, 3), c.expected) << "vertex " << v;
  }
}

// gltfpack's default output: positions as 16-bit integers mapped back by the node's scale and
// translation, normals as normalised bytes (0, 0, -127).
TEST(GltfMeshesTest, AQuantizedFileFromGltfpackLoads) {
  auto read = read_gltf_meshes(fixture("gltfpack_quantized.glb"));
  ASSERT_TRUE(read.has_value()) << read.error().problem;
  ASSERT_EQ(read->size(), 1u);
  const gltf_mesh_data_t& m = read->front();
  EXPECT_EQ(m.flags, 3u);
  ASSERT_EQ(m.vertex_count, 7u);
  const float scale = m.transform.m[0][0];
  EXPECT_NEAR(scale, 4.0f / 16383.0f, 1e-9f) << "x spans -1 to 3 in 16383 steps";
  EXPECT_EQ(m.transform.m[3][0], -1.0f);
  EXPECT_EQ(m.transform.m[3][1], -1.0f);
  // Every vertex of two.obj, mapped back, lies on a corner of the quad or the triangle.
  const float corners[][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {2, 0}, {3, 0}, {2, 1}};
  for (uint32_t v = 0; v < m.vertex_count; ++v) {
    SCOPED_TRACE(v);
    const std::vector<float> raw = floats_of(m, v, 0, 6);
    EXPECT_EQ(raw[0], std::round(raw[0])) << "integer positions";
    const float x = raw[0] * scale - 1.0f, y = raw[1] * scale - 1.0f;
    bool on_corner = false;
    for (const auto& corner : corners)
      on_corner = on_corner || (std::abs(x - corner[0]) < 1e-3f && std::abs(y - corner[1]) < 1e-3f);
    EXPECT_TRUE(on_corner) << x << ", " << y;
    EXPECT_EQ(raw[2], 0.0f);
    EXPECT_EQ(std::vector<float>(raw.begin() + 3, raw.end()), (std::vector<float>{0, 0, -1}));
  }
}

// A node the scene lists twice is drawn twice, in the scene's order, from one converted mesh.
TEST(GltfMeshesTest, ANodeListedTwiceIsDrawnTwice) {
  gltf_writer_t w;
  const int p = w.vec3(quad_positions), n = w.vec3(quad_normals), i = w.indices16({0, 1, 2});
  const int a = w.mesh("a", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  const int b = w.mesh("b", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  const int first = w.node(a), second = w.node(b), empty = w.node(-1);
  auto read = read_gltf_meshes(bytes_of(w.text({first, empty, second, first, first})));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].name, "a");
  EXPECT_EQ((*read)[0].draw_slots, (std::vector<int>{0, 3, 4}));
  EXPECT_EQ((*read)[1].name, "b");
  EXPECT_EQ((*read)[1].draw_slots, (std::vector<int>{2}));
}

TEST(GltfMeshesTest, FilesWrittenByGltfpackAndAssimpLoad) {
  struct case_t {
    const char* file;
    uint32_t flags;
  };
  for (const case_t c :
       {case_t{"two.glb", 3}, case_t{"assimp_embedded.gltf", 7}, case_t{"assimp_sorted.gltf", 7}}) {
    SCOPED_TRACE(c.file);
    auto read = read_gltf_meshes(fixture(c.file));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1u);
    const gltf_mesh_data_t& m = read->front();
    EXPECT_EQ(m.flags, c.flags);
    EXPECT_EQ(m.vertex_count, 7u) << "a quad and a triangle";
    EXPECT_EQ(m.indices.size(), 9u);
    for (uint32_t index : m.indices) EXPECT_LT(index, 7u);
    // Every normal of two.obj is (0, 0, -1).
    for (uint32_t v = 0; v < m.vertex_count; ++v) EXPECT_FLOAT_EQ(m.vertices[v * m.stride + 5], -1.0f);
  }
  // Sorting the keys changes nothing of what is read.
  auto embedded = read_gltf_meshes(fixture("assimp_embedded.gltf"));
  auto sorted = read_gltf_meshes(fixture("assimp_sorted.gltf"));
  ASSERT_TRUE(embedded.has_value() && sorted.has_value());
  EXPECT_EQ(sorted->front().vertices, embedded->front().vertices);
  EXPECT_EQ(sorted->front().indices, embedded->front().indices);
}

TEST(GltfMeshesTest, BadFilesAreRefused) {
  gltf_writer_t w;
  const int p = w.vec3(quad_positions), i = w.indices16({0, 1, 2});
  const int past_end =
      w.accessor(R"({"bufferView": 0, "byteOffset": 40, "componentType": 5126, "count": 4, "type": "VEC3"})");
  const int m = w.mesh("m", {gltf_writer_t::primitive({{"POSITION", past_end}}, i)});
  const std::string out_of_range = w.text({w.node(m)});
  const int fine = w.mesh("fine", {gltf_writer_t::primitive({{"POSITION", p}}, i)});
  w.node(fine);
  std::vector<uint8_t> glb = fixture("two.glb");
  ASSERT_GT(glb.size(), 100u);
  std::vector<uint8_t> truncated(glb.begin(), glb.begin() + std::ptrdiff_t(glb.size() / 2));

  struct case_t {
    const char* name;
    std::vector<uint8_t> bytes;
    gltf_error_t error;
  };
  const case_t cases[] = {
      {"truncated GLB", truncated, gltf_error_t::unreadable},
      {"an external buffer", fixture("assimp_external.gltf"), gltf_error_t::unreadable},
      {"an accessor past its view", bytes_of(out_of_range), gltf_error_t::unreadable},
      {"not glTF", bytes_of("solid cube\nendsolid\n"), gltf_error_t::unreadable},
      {"no bytes", {}, gltf_error_t::unreadable},
      {"no scenes", bytes_of(w.text({0}, false)), gltf_error_t::no_scenes},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_gltf_meshes(c.bytes);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().error, c.error);
    EXPECT_FALSE(read.error().problem.empty());
  }
}

std::vector<std::string> lines_at(const log_capture_t& log, int level);

// No count sizes more than the file's bytes could: a count without data asked for gigabytes, many
// distinct meshes for more than the file could describe.
TEST(GltfMeshesTest, AccessorCountsAgreeWithTheVerticesAndTheBytesPresent) {
  struct case_t {
    const char* name;
    const char* problem;
  };
  const case_t cases[] = {
      {"positions without data", "mesh m: an accessor of 4000000000 elements without data in a file of"},
      {"many distinct meshes", "mesh m: more vertices and indices than"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    gltf_writer_t w;
    // Bytes the file carries besides the accessors at fault.
    w.vec3(quad_positions);
    w.vec3(quad_normals);
    const int i = w.indices16({0, 1, 2});
    const int huge = w.accessor(R"({"componentType": 5126, "count": 4000000000, "type": "VEC3"})");
    const int dataless = w.accessor(R"({"componentType": 5126, "count": 3000, "type": "VEC3"})");
    const std::string name = c.name;
    std::vector<int> nodes;
    if (name == "positions without data")
      nodes.push_back(w.node(w.mesh("m", {gltf_writer_t::primitive({{"POSITION", huge}}, i)})));
    if (name == "many distinct meshes")
      for (int k = 0; k < 3000; ++k)
        nodes.push_back(w.node(w.mesh("m", {gltf_writer_t::primitive({{"POSITION", dataless}}, i)})));
    const std::string text = w.text(nodes);
    auto read = read_gltf_meshes(bytes_of(text));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().error, gltf_error_t::unreadable);
    EXPECT_EQ(read.error().problem.rfind(c.problem, 0), 0u) << read.error().problem;
  }
  // A handful of nodes drawing one mesh whose positions have no data is fine: they read as zeros.
  gltf_writer_t w;
  const int dataless = w.accessor(R"({"componentType": 5126, "count": 3, "type": "VEC3"})");
  const int i = w.indices16({0, 1, 2});
  const int mesh = w.mesh("m", {gltf_writer_t::primitive({{"POSITION", dataless}}, i)});
  auto read = read_gltf_meshes(bytes_of(w.text({w.node(mesh), w.node(mesh)})));
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ(read->front().vertices, std::vector<float>(9, 0.0f));
  EXPECT_EQ((*read)[1].arrays_of, 0) << "the second node draws the first one's arrays";
}

// The bytes converted and the entries holding arrays, summed over what the reader made.
struct converted_t {
  uint64_t bytes = 0;
  size_t holders = 0;
};

converted_t converted_of(const std::vector<gltf_mesh_data_t>& meshes) {
  converted_t out;
  for (const gltf_mesh_data_t& m : meshes) {
    if (m.arrays_of >= 0) continue;
    out.bytes += (m.vertices.size() + m.indices.size()) * 4;
    ++out.holders;
  }
  return out;
}

// Many nodes naming one mesh convert it once: each node used to convert its own copy, and a file
// whose copies passed 64 times its bytes was refused. At that bound, just past it and far past it
// the file now loads, one mesh's bytes converted, each node drawing the same arrays with its own
// transform; the draws are bounded as a node listed again and again is.
TEST(GltfMeshesTest, ManyNodesNamingOneMeshConvertItOnce) {
  const size_t vertices = 2000;
  // `nodes` nodes naming one mesh of `vertices` vertices whose positions and normals have no data.
  auto file = [&](size_t nodes) {
    gltf_writer_t w;
    const int i = w.indices16({0, 1, 2});
    const std::string none =
        fmt::format(R"({{"componentType": 5126, "count": {}, "type": "VEC3"}})", vertices);
    const int p = w.accessor(none), n = w.accessor(none);
    // A long name brings the file to a few thousand bytes, so that a few copies fill the bound.
    const int mesh =
        w.mesh(std::string(3000, 'm'), {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
    std::vector<int> listed;
    for (size_t k = 0; k < nodes; ++k)
      listed.push_back(w.node(mesh, fmt::format(R"("translation": [{}, 0, 0])", k)));
    return w.text(listed);
  };
  const uint64_t cost = (uint64_t(vertices) * 6 + 3) * 4;
  // The most nodes whose copies fit within 64 times the file (the file grows with its nodes).
  size_t bound = 1;
  while (64 * (file(bound + 1).size() + 8) >= (bound + 1) * cost) ++bound;
  ASSERT_GE(bound, 3u);
  ASSERT_LT(bound, 10u);
  for (size_t nodes : {bound, bound + 1, bound * 100}) {
    SCOPED_TRACE(nodes);
    log_capture_t log;
    const std::string text = file(nodes);
    const uint64_t present = text.size() + 8;  // the file and its buffer of three indices
    const size_t drawn = std::min({nodes, size_t(64 * present / cost), size_t(1024)});
    ASSERT_EQ(drawn == nodes, nodes == bound);
    auto read = read_gltf_meshes(bytes_of(text), {}, "f.gltf");
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    ASSERT_EQ(read->size(), drawn);
    const converted_t converted = converted_of(*read);
    EXPECT_EQ(converted.holders, 1u);
    EXPECT_EQ(converted.bytes, cost) << "one mesh converted";
    for (size_t k = 0; k < drawn; ++k) {
      const gltf_mesh_data_t& m = (*read)[k];
      EXPECT_EQ(m.arrays_of, k == 0 ? -1 : 0);
      EXPECT_EQ(m.flags, 3u);
      EXPECT_EQ(m.vertex_count, vertices);
      EXPECT_EQ(m.draw_slots, std::vector<int>{int(k)});
      EXPECT_EQ(m.transform.m[3][0], float(k)) << "each node its own transform";
    }
    const auto warnings = lines_at(log, LOG_LEVEL_WRN);
    if (drawn == nodes) {
      EXPECT_TRUE(warnings.empty());
    } else {
      EXPECT_EQ(warnings, std::vector<std::string>{fmt::format(
                              "glTF file f.gltf: only the first {} of the scene's {} nodes are drawn: more "
                              "would draw more vertices and indices than {} bytes of file allow",
                              drawn, nodes, present)});
    }
  }
}

// A mesh that cannot be drawn is converted and named once, however many nodes name it; the nodes
// naming a drawable mesh between them share its arrays.
TEST(GltfMeshesTest, NodesNamingOneMeshShareItAmongOtherMeshes) {
  log_capture_t log;
  gltf_writer_t w;
  const int p = w.vec3(quad_positions), n = w.vec3(quad_normals), i = w.indices16({0, 1, 2});
  const int bad = w.indices16({0, 1, 4});
  const int a = w.mesh("a", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  const int broken = w.mesh("broken", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, bad)});
  const int b = w.mesh("b", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  const int a0 = w.node(a), x0 = w.node(broken), b0 = w.node(b), x1 = w.node(broken), a1 = w.node(a);
  auto read = read_gltf_meshes(bytes_of(w.text({a0, x0, b0, x1, a1, b0})), {}, "f.gltf");
  ASSERT_TRUE(read.has_value()) << read.error().problem;
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0].name, "a");
  EXPECT_EQ((*read)[0].arrays_of, -1);
  EXPECT_EQ((*read)[1].name, "b");
  EXPECT_EQ((*read)[1].arrays_of, -1);
  EXPECT_EQ((*read)[1].draw_slots, (std::vector<int>{2, 5}));
  EXPECT_EQ((*read)[2].name, "a");
  EXPECT_EQ((*read)[2].arrays_of, 0);
  EXPECT_EQ((*read)[2].node, a1);
  EXPECT_EQ((*read)[2].draw_slots, std::vector<int>{4});
  EXPECT_TRUE((*read)[2].vertices.empty() && (*read)[2].indices.empty());
  EXPECT_EQ(lines_at(log, LOG_LEVEL_INF),
            std::vector<std::string>{"Skipping mesh: broken - indices out of range"});
  EXPECT_EQ(lines_at(log, LOG_LEVEL_WRN),
            std::vector<std::string>{
                "glTF file f.gltf: mesh broken is not drawn: index 4 names a vertex past its 4 vertices"});
}

// The fuzz target's hand-written seed of shared meshes: three nodes drawing one triangle made once,
// two naming a mesh whose index is past its vertices (named once), and a scene entry past the nodes.
TEST(GltfMeshesTest, AHandWrittenFileOfNodesSharingMeshesLoads) {
  log_capture_t log;
  auto read = read_gltf_meshes(fixture("shared_mesh.gltf"), {}, "shared_mesh.gltf");
  ASSERT_TRUE(read.has_value()) << read.error().problem;
  ASSERT_EQ(read->size(), 3u);
  const int arrays_of[] = {-1, 0, 0}, nodes[] = {0, 1, 4};
  const std::vector<int> slots[] = {{0, 5}, {1}, {4}};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ((*read)[k].name, "tri");
    EXPECT_EQ((*read)[k].arrays_of, arrays_of[k]);
    EXPECT_EQ((*read)[k].node, nodes[k]);
    EXPECT_EQ((*read)[k].draw_slots, slots[k]);
  }
  EXPECT_EQ(read->front().indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ((*read)[1].transform.m[3][0], 2.0f);
  EXPECT_EQ((*read)[2].transform.m[1][1], 2.0f);
  EXPECT_EQ(converted_of(*read).bytes, (3u * 6 + 3) * 4);
  EXPECT_EQ(
      lines_at(log, LOG_LEVEL_WRN),
      (std::vector<std::string>{
          "glTF file shared_mesh.gltf: mesh past is not drawn: index 3 names a vertex past its 3 vertices",
          "glTF file shared_mesh.gltf: scene hand names node 5, but the file has only 5 nodes; it draws "
          "nothing"}));
}

// A scene naming a node past the file's nodes is named with the file, the scene and the index,
// once however often it is listed; the rest of the scene draws.
TEST(GltfMeshesTest, ASceneNamingANodePastTheNodesIsWarnedAbout) {
  struct case_t {
    const char* name;
    std::vector<int> listed;  // past the nodes from 2 on
    const char* scene_name;   // nullptr: unnamed
    std::vector<int> drawn;   // the draw slots of node 0
    std::vector<std::string> warnings;
  };
  const case_t cases[] = {
      {"all within", {0, 1, 0}, nullptr, {0, 2}, {}},
      {"just past",
       {0, 2, 0},
       nullptr,
       {0, 2},
       {"glTF file f.gltf: scene #0 names node 2, but the file has only 2 nodes; it draws nothing"}},
      {"far past, twice, in a named scene",
       {2147483647, 0, 2147483647, 5},
       "main",
       {1},
       {"glTF file f.gltf: scene main names node 2147483647, but the file has only 2 nodes; it draws nothing",
        "glTF file f.gltf: scene main names node 5, but the file has only 2 nodes; it draws nothing"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture_t log;
    gltf_writer_t w;
    const int mesh = triangle_mesh(w);
    ASSERT_EQ(w.node(mesh), 0);
    ASSERT_EQ(w.node(-1), 1);
    std::string text = w.text(c.listed);
    if (c.scene_name) {
      const size_t at = text.find(R"("scenes": [{)");
      ASSERT_NE(at, std::string::npos);
      text.insert(at + 12, fmt::format(R"("name": "{}", )", c.scene_name));
    }
    auto read = read_gltf_meshes(bytes_of(text), {}, "f.gltf");
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().draw_slots, c.drawn);
    EXPECT_EQ(lines_at(log, LOG_LEVEL_WRN), c.warnings);
  }
}

// A sparse accessor is its base buffer, or zeros without one, with the elements its sparse lists
// name replaced; on positions, normals, texture coordinates and indices alike.
TEST(GltfMeshesTest, SparseAccessorsReplaceTheElementsTheyName) {
  struct case_t {
    const char* name;
    std::vector<float> vertices;  // every float of the mesh
    std::vector<uint32_t> indices;
  };
  // The quad: positions (0,0,0), (1,0,0), (0,1,0), (1,1,0), normals (0,0,-1).
  const case_t cases[] = {
      {"positions over their base, 16-bit indices",
       {0, 0, 0, 0, 0, -1, 7, 8, 9, 0, 0, -1, 0, 1, 0, 0, 0, -1, 10, 11, 12, 0, 0, -1},
       {0, 1, 2}},
      {"lists that start into their views",
       {0, 0, 0, 0, 0, -1, 7, 8, 9, 0, 0, -1, 0, 1, 0, 0, 0, -1, 10, 11, 12, 0, 0, -1},
       {0, 1, 2}},
      {"positions without a base, 8-bit indices",
       {0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 1, 2, 3, 0, 0, -1, 0, 0, 0, 0, 0, -1},
       {0, 1, 2}},
      {"normals listed before the position, 32-bit indices",
       {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, -1, 1, 1, 0, 0, 0, -1},
       {0, 1, 2}},
      {"texture coordinates",
       {0, 0, 0, 0, 0, -1, 0,     0,     1, 0, 0, 0, 0, -1, 0.5f, 0.5f,
        0, 1, 0, 0, 0, -1, 0.25f, 0.75f, 1, 1, 0, 0, 0, -1, 1,    1},
       {0, 1, 2}},
      {"indices", {0, 0, 0, 0, 0, -1, 1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, -1, 1, 1, 0, 0, 0, -1}, {0, 1, 3}},
      {"every position replaced",
       {2, 0, 0, 0, 0, -1, 3, 0, 0, 0, 0, -1, 4, 0, 0, 0, 0, -1, 5, 0, 0, 0, 0, -1},
       {0, 1, 2}},
      // Normalised unsigned bytes: 255 is 1, 51 is 0.2.
      {"normalised texture coordinates",
       {0, 0, 0, 0, 0, -1, 0, 0,    1, 0, 0, 0, 0, -1, 0, 0,
        0, 1, 0, 0, 0, -1, 1, 0.2f, 1, 1, 0, 0, 0, -1, 0, 0},
       {0, 1, 2}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    gltf_writer_t w;
    const int p = w.vec3(quad_positions), n = w.vec3(quad_normals), i = w.indices16({0, 1, 2});
    w.vec2({0, 0, 1, 0, 0, 1, 1, 1});  // view 3, the texture coordinates' base
    // view of the accessor's base (-1: none), component type, count, type; the sparse lists' views
    auto sparse = [&w](int base, int component_type, int count, const char* type, int replaced,
                       int index_view, int index_type, int value_view) {
      const std::string view = base >= 0 ? fmt::format(R"("bufferView": {}, )", base) : "";
      return w.accessor(fmt::format(
          R"({{{}"componentType": {}, "count": {}, "type": "{}", "sparse": {{"count": {}, )"
          R"("indices": {{"bufferView": {}, "componentType": {}}}, "values": {{"bufferView": {}}}}}}})",
          view, component_type, count, type, replaced, index_view, index_type, value_view));
    };
    std::vector<std::pair<std::string, int>> attributes = {{"POSITION", p}, {"NORMAL", n}};
    int indices = i;
    const std::string name = c.name;
    if (name == "positions over their base, 16-bit indices")
      attributes[0].second = sparse(0, 5126, 4, "VEC3", 2, w.view(std::vector<uint16_t>{1, 3}), 5123,
                                    w.view(std::vector<float>{7, 8, 9, 10, 11, 12}));
    if (name == "lists that start into their views") {
      // The indices 1 and 3 after one that is not theirs, the values after one vertex that is not.
      const int index_view = w.view(std::vector<uint16_t>{2, 1, 3});
      const int value_view = w.view(std::vector<float>{-5, -5, -5, 7, 8, 9, 10, 11, 12});
      attributes[0].second = w.accessor(fmt::format(
          R"({{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "sparse": {{"count": 2, )"
          R"("indices": {{"bufferView": {}, "byteOffset": 2, "componentType": 5123}}, )"
          R"("values": {{"bufferView": {}, "byteOffset": 12}}}}}})",
          index_view, value_view));
    }
    if (name == "positions without a base, 8-bit indices")
      attributes[0].second = sparse(-1, 5126, 4, "VEC3", 1, w.view(std::vector<uint8_t>{2}), 5121,
                                    w.view(std::vector<float>{1, 2, 3}));
    if (name == "normals listed before the position, 32-bit indices")
      attributes = {{"NORMAL", sparse(1, 5126, 4, "VEC3", 1, w.view(std::vector<uint32_t>{0}), 5125,
                                      w.view(std::vector<float>{0, 1, 0}))},
                    {"POSITION", p}};
    if (name == "texture coordinates")
      attributes.emplace_back("TEXCOORD_0",
                              sparse(3, 5126, 4, "VEC2", 2, w.view(std::vector<uint8_t>{1, 2}), 5121,
                                     w.view(std::vector<float>{0.5f, 0.5f, 0.25f, 0.75f})));
    if (name == "indices")
      indices = sparse(2, 5123, 3, "SCALAR", 1, w.view(std::vector<uint8_t>{2}), 5121,
                       w.view(std::vector<uint16_t>{3}));
    if (name == "every position replaced")
      attributes[0].second = sparse(-1, 5126, 4, "VEC3", 4, w.view(std::vector<uint8_t>{0, 1, 2, 3}), 5121,
                                    w.view(std::vector<float>{2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0}));
    if (name == "normalised texture coordinates") {
      const int index_view = w.view(std::vector<uint8_t>{2}),
                value_view = w.view(std::vector<uint8_t>{255, 51});
      attributes.emplace_back(
          "TEXCOORD_0",
          w.accessor(fmt::format(
              R"({{"componentType": 5121, "normalized": true, "count": 4, "type": "VEC2", "sparse": {{"count": 1, )"
              R"("indices": {{"bufferView": {}, "componentType": 5121}}, "values": {{"bufferView": {}}}}}}})",
              index_view, value_view)));
    }
    const int mesh = w.mesh("m", {gltf_writer_t::primitive(attributes, indices)});
    log_capture_t log;
    auto read = read_gltf_meshes(bytes_of(w.text({w.node(mesh)})), {}, "f.gltf");
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().vertices, c.vertices);
    EXPECT_EQ(read->front().indices, c.indices);
    EXPECT_EQ(count_level(log, LOG_LEVEL_WRN), 0);
  }
}

// Every count and offset of a sparse accessor is checked against the bytes present, and its indices
// must rise within the accessor: otherwise the file is refused, naming the mesh.
TEST(GltfMeshesTest, SparseAccessorsOutsideTheirDataAreRefused) {
  struct case_t {
    const char* name;
    // The accessor's "sparse" object. Views: 3 two 16-bit indices (4 bytes), 4 two positions, 5 two
    // 8-bit indices, 6 to 8 two 16-bit indices past, falling and repeated.
    const char* sparse;
    const char* problem;
  };
  const case_t cases[] = {
      {"indices past their view",
       R"({"count": 3, "indices": {"bufferView": 5, "componentType": 5121}, "values": {"bufferView": 4}})",
       "mesh m: the sparse indices of an accessor past the end of their data"},
      {"16-bit indices past their view",
       R"({"count": 3, "indices": {"bufferView": 3, "componentType": 5123}, "values": {"bufferView": 5}})",
       "mesh m: the sparse indices of an accessor past the end of their data"},
      {"values past their view",
       R"({"count": 3, "indices": {"bufferView": 3, "componentType": 5121}, "values": {"bufferView": 4}})",
       "mesh m: the sparse values of an accessor past the end of their data"},
      {"an index offset past its view",
       R"({"count": 2, "indices": {"bufferView": 3, "byteOffset": 2, "componentType": 5123}, "values": {"bufferView": 4}})",
       "mesh m: the sparse indices of an accessor past the end of their data"},
      {"a negative value offset",
       R"({"count": 2, "indices": {"bufferView": 3, "componentType": 5123}, "values": {"bufferView": 4, "byteOffset": -4}})",
       "accessor 3 sparse values: byteOffset -4 is not a whole number from 0 to 2147483647"},
      {"a view that is not there",
       R"({"count": 2, "indices": {"bufferView": 99, "componentType": 5123}, "values": {"bufferView": 4}})",
       "mesh m: the sparse indices of an accessor past the end of their data"},
      {"indices of an unknown type",
       R"({"count": 2, "indices": {"bufferView": 3, "componentType": 7}, "values": {"bufferView": 4}})",
       "mesh m: the sparse indices of an accessor past the end of their data"},
      {"float indices",
       R"({"count": 1, "indices": {"bufferView": 3, "componentType": 5126}, "values": {"bufferView": 4}})",
       "mesh m: sparse indices that are not unsigned integers"},
      {"no replacements",
       R"({"count": 0, "indices": {"bufferView": 3, "componentType": 5123}, "values": {"bufferView": 4}})",
       "mesh m: a sparse accessor replacing 0 of its 4 elements"},
      {"more replacements than elements",
       R"({"count": 5, "indices": {"bufferView": 3, "componentType": 5123}, "values": {"bufferView": 4}})",
       "mesh m: a sparse accessor replacing 5 of its 4 elements"},
      {"an index past the accessor",
       R"({"count": 2, "indices": {"bufferView": 6, "componentType": 5123}, "values": {"bufferView": 4}})",
       "mesh m: sparse index 4 out of order or past the accessor's 4 elements"},
      {"indices that fall",
       R"({"count": 2, "indices": {"bufferView": 7, "componentType": 5123}, "values": {"bufferView": 4}})",
       "mesh m: sparse index 1 out of order or past the accessor's 4 elements"},
      {"an index twice",
       R"({"count": 2, "indices": {"bufferView": 8, "componentType": 5123}, "values": {"bufferView": 4}})",
       "mesh m: sparse index 2 out of order or past the accessor's 4 elements"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    gltf_writer_t w;
    w.vec3(quad_positions);  // view 0, the sparse accessor's base
    const int n = w.vec3(quad_normals), i = w.indices16({0, 1, 2});
    ASSERT_EQ(w.view(std::vector<uint16_t>{1, 3}), 3);
    ASSERT_EQ(w.view(std::vector<float>{7, 8, 9, 10, 11, 12}), 4);
    ASSERT_EQ(w.view(std::vector<uint8_t>{1, 2}), 5);
    ASSERT_EQ(w.view(std::vector<uint16_t>{1, 4}), 6);
    ASSERT_EQ(w.view(std::vector<uint16_t>{3, 1}), 7);
    ASSERT_EQ(w.view(std::vector<uint16_t>{2, 2}), 8);
    const int sparse = w.accessor(fmt::format(
        R"({{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "sparse": {}}})", c.sparse));
    const int mesh = w.mesh("m", {gltf_writer_t::primitive({{"POSITION", sparse}, {"NORMAL", n}}, i)});
    auto read = read_gltf_meshes(bytes_of(w.text({w.node(mesh)})));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().error, gltf_error_t::unreadable);
    EXPECT_EQ(read.error().problem, c.problem);
  }
}

// A file written by hand: sparse positions over a base and over zeros, attributes listed NORMAL
// before POSITION, as exporters that sort names write them.
TEST(GltfMeshesTest, AHandWrittenFileOfSparseAccessorsInSortedOrderLoads) {
  log_capture_t log;
  auto read = read_gltf_meshes(fixture("sparse.gltf"), {}, "sparse.gltf");
  ASSERT_TRUE(read.has_value()) << read.error().problem;
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].name, "moved");
  EXPECT_EQ((*read)[0].flags, 3u);
  EXPECT_EQ((*read)[0].vertices,
            (std::vector<float>{0, 0, 0, 0, 0, -1, 1, 0, 0, 0, 0, -1, 0.5f, 2, 0, 0, 0, -1}));
  EXPECT_EQ((*read)[1].name, "from zeros");
  EXPECT_EQ((*read)[1].vertices,
            (std::vector<float>{0, 0, 0, 0, 0, -1, 3, 0, 0, 0, 0, -1, 0, 3, 0, 0, 0, -1}));
  for (const gltf_mesh_data_t& m : *read) EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_TRUE(lines_at(log, LOG_LEVEL_WRN).empty());
  EXPECT_TRUE(lines_at(log, LOG_LEVEL_INF).empty());
}

// Files from the tools that the block draws nothing of, or not all: each mesh left undrawn is named
// with its file and the reason; the files it draws whole give no warning.
TEST(GltfMeshesTest, FilesFromToolsSayWhatIsNotDrawnAndWhy) {
  struct case_t {
    const char* file;
    size_t meshes;
    std::vector<std::string> warnings;
  };
  const case_t cases[] = {
      {"assimp_tree.glb",
       0,
       {"glTF file assimp_tree.glb: mesh quad is not drawn: its node quad is a child of node two.obj, and "
        "only "
        "the scene's top-level nodes are drawn",
        "glTF file assimp_tree.glb: mesh tri is not drawn: its node tri is a child of node two.obj, and only "
        "the "
        "scene's top-level nodes are drawn"}},
      {"assimp_kinds.glb",
       0,
       {"glTF file assimp_kinds.glb: mesh outline is not drawn: primitive 0 is a line list, not a triangle "
        "list"}},
      {"gltfpack_bare.glb", 1, {"glTF file gltfpack_bare.glb: mesh #0 is not drawn: it has no normals"}},
      {"two.glb", 1, {}},
      {"assimp_embedded.gltf", 1, {}},
      {"assimp_sorted.gltf", 1, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.file);
    log_capture_t log;
    auto read = read_gltf_meshes(fixture(c.file), {}, c.file);
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    EXPECT_EQ(read->size(), c.meshes);
    std::vector<std::string> warnings;
    for (const auto& [level, line] : log.lines)
      if (level == LOG_LEVEL_WRN) warnings.push_back(line);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// The line of transforms not applied is left out: TransformsThePlayerDoesNotApplyAreNamedOnce checks it.
std::vector<std::string> lines_at(const log_capture_t& log, int level) {
  std::vector<std::string> out;
  for (const auto& [l, line] : log.lines)
    if (l == level && line.find("which the player does not apply") == std::string::npos) out.push_back(line);
  return out;
}

// A node drawn with a transform is named, once for the file: the first such node, its parts, and how
// many more; an identity transform is none. A quantized file, whose positions only its node's scale
// and translation put in place, says how to write it instead.
TEST(GltfMeshesTest, TransformsThePlayerDoesNotApplyAreNamedOnce) {
  struct case_t {
    std::vector<std::string> extras;  // one node each
    std::string warning;              // empty: none
  };
  const std::string head = "glTF file f.gltf: node ";
  const case_t cases[] = {
      {{""}, ""},
      {{R"("translation": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1])"}, ""},
      {{R"("matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1])"}, ""},
      {{R"("translation": [0, 0, 0.5])"},
       head + "#0 has a translation, which the player does not apply: its mesh m is drawn where its vertices lie"},
      {{R"("name": "arm", "rotation": [0, 0, 0.7071068, 0.7071068], "scale": [2, 2, 2])"},
       head + "arm has a rotation and scale, which the player does not apply: its mesh m is drawn where its vertices "
              "lie"},
      {{R"("matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1])"},
       head + "#0 has a matrix, which the player does not apply: its mesh m is drawn where its vertices lie"},
      {{"", R"("translation": [1, 0, 0])", R"("scale": [1, 2, 1])", R"("translation": [2, 0, 0])"},
       head + "#1 has a translation, which the player does not apply: its mesh m is drawn where its vertices lie, "
              "and so are the meshes of 2 more nodes with one"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.warning);
    gltf_writer_t w;
    const int mesh = triangle_mesh(w);
    std::vector<int> listed;
    for (const std::string& extra : c.extras) listed.push_back(w.node(mesh, extra));
    log_capture_t log;
    auto read = read_gltf_meshes(bytes_of(w.text(listed)), {}, "f.gltf");
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    std::vector<std::string> warnings;
    for (const auto& [level, line] : log.lines)
      if (level == LOG_LEVEL_WRN) warnings.push_back(line);
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
  }
  log_capture_t log;
  ASSERT_TRUE(read_gltf_meshes(fixture("gltfpack_quantized.glb")).has_value());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.lines[0].second.ends_with(
      "has a translation and scale, which the player does not apply: its mesh #0 is drawn where its vertices lie; the "
      "file is quantized (KHR_mesh_quantization), and only that scale and translation put its vertices in place: "
      "write it with gltfpack -noq"))
      << log.lines[0].second;
}

// A GLB of the given JSON text and no binary chunk.
std::vector<uint8_t> glb_of(std::string json) {
  while (json.size() % 4) json += ' ';
  std::vector<uint8_t> out(20 + json.size());
  auto put = [&](size_t at, uint32_t value) { std::memcpy(out.data() + at, &value, 4); };
  std::memcpy(out.data(), "glTF", 4);
  put(4, 2);
  put(8, uint32_t(out.size()));
  put(12, uint32_t(json.size()));
  put(16, 0x4E4F534A);
  std::memcpy(out.data() + 20, json.data(), json.size());
  return out;
}

// A one-triangle file whose root also holds `extra` (a key and its value).
std::string triangle_with(const std::string& extra) {
  gltf_writer_t w;
  const int p = w.vec3(tri_positions), n = w.vec3(tri_normals), i = w.indices16({0, 1, 2});
  std::string text =
      w.text({w.node(w.mesh("m", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)}))});
  text.pop_back();
  return text + ", " + extra + "}";
}

std::string nested(size_t depth, const std::string& inside = "") {
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

// The glTF library reads JSON by recursion: nesting is counted before it sees the text, brackets
// within strings (escaped quotes included) not counted, and the root object is the first level.
TEST(GltfMeshesTest, JsonNestedDeeperThan64LevelsIsRefusedBeforeTheLibraryReadsIt) {
  const std::string refused = "JSON nested deeper than 64 levels";
  struct case_t {
    const char* name;
    std::string extra;
    bool loads;
  };
  const case_t cases[] = {
      {"64 levels", R"("extras": )" + nested(63), true},
      {"65 levels", R"("extras": )" + nested(64), false},
      {"65 levels of objects",
       R"("extras": )" +
           [] {
             std::string text = "{}";
             for (int k = 0; k < 63; ++k) text = R"({"a": )" + text + "}";
             return text;
           }(),
       false},
      {"100,000 levels", R"("extras": )" + nested(100000), false},
      {"brackets in a string", R"("extras": ")" + std::string(100, '[') + R"(")", true},
      {"brackets after an escaped quote", R"("extras": "\")" + std::string(100, '{') + R"(")", true},
      {"brackets after an escaped backslash", R"("extras": ["\\", )" + nested(63) + "]", false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = triangle_with(c.extra);
    for (const std::vector<uint8_t>& file : {bytes_of(text), glb_of(text)}) {
      auto read = read_gltf_meshes(file);
      ASSERT_EQ(read.has_value(), c.loads) << (read ? "" : read.error().problem);
      if (read) {
        EXPECT_EQ(read->size(), 1u);
      } else {
        EXPECT_EQ(read.error().error, gltf_error_t::unreadable);
        EXPECT_EQ(read.error().problem, refused);
      }
    }
  }
  // gltfpack's and assimp's files with 20,000 nested arrays added, which overflow the library's stack.
  for (const char* name : {"nested_two.glb", "nested_assimp.gltf"}) {
    SCOPED_TRACE(name);
    auto read = read_gltf_meshes(fixture(name));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().problem, refused);
  }
}

// The library keeps these integers in 32-bit fields: a value it would cut, or one it would read as
// absent (negative, fractional, not a number), is refused naming where it is.
TEST(GltfMeshesTest, IntegersTheLibraryWouldCutAreRefused) {
  struct case_t {
    const char* name;
    const char* accessor;  // accessor 3, the positions, over view 0
    const char* problem;   // nullptr when the integers pass (the file may fail later)
  };
  const case_t cases[] = {
      {"an offset of 2^32",
       R"({"bufferView": 0, "byteOffset": 4294967296, "componentType": 5126, "count": 4, "type": "VEC3"})",
       "accessor 3: byteOffset 4294967296 is not a whole number from 0 to 4294967295"},
      {"an offset of 2^32 - 1",
       R"({"bufferView": 0, "byteOffset": 4294967295, "componentType": 5126, "count": 4, "type": "VEC3"})",
       nullptr},
      {"a count of 2^32 + 4",
       R"({"bufferView": 0, "componentType": 5126, "count": 4294967300, "type": "VEC3"})",
       "accessor 3: count 4294967300 is not a whole number from 0 to 4294967295"},
      {"a view of 2^32", R"({"bufferView": 4294967296, "componentType": 5126, "count": 4, "type": "VEC3"})",
       "accessor 3: bufferView 4294967296 is not a whole number from 0 to 2147483647"},
      {"a fractional offset",
       R"({"bufferView": 0, "byteOffset": 1.5, "componentType": 5126, "count": 4, "type": "VEC3"})",
       "accessor 3: byteOffset 1.5 is not a whole number from 0 to 4294967295"},
      {"an offset as text",
       R"({"bufferView": 0, "byteOffset": "12", "componentType": 5126, "count": 4, "type": "VEC3"})",
       "accessor 3: byteOffset is not a whole number from 0 to 4294967295"},
      {"a sparse index offset of 2^32",
       R"({"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "sparse": {"count": 1, )"
       R"("indices": {"bufferView": 2, "byteOffset": 4294967296, "componentType": 5123}, "values": {"bufferView": 0}}})",
       "accessor 3 sparse indices: byteOffset 4294967296 is not a whole number from 0 to 2147483647"},
      {"a sparse value offset of 2^31",
       R"({"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "sparse": {"count": 1, )"
       R"("indices": {"bufferView": 2, "componentType": 5123}, "values": {"bufferView": 0, "byteOffset": 2147483648}}})",
       "accessor 3 sparse values: byteOffset 2147483648 is not a whole number from 0 to 2147483647"},
      {"a component type of 2^32 + 5126",
       R"({"bufferView": 0, "componentType": 4294972422, "count": 4, "type": "VEC3"})",
       "accessor 3: componentType 4294972422 is not a whole number from 0 to 4294967295"},
      {"a sparse count of 2^31",
       R"({"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "sparse": {"count": 2147483648, )"
       R"("indices": {"bufferView": 2, "componentType": 5123}, "values": {"bufferView": 0}}})",
       "accessor 3 sparse: count 2147483648 is not a whole number from 0 to 2147483647"},
      {"a sparse index component type of 2^31 + 5123",
       R"({"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "sparse": {"count": 1, )"
       R"("indices": {"bufferView": 2, "componentType": 2147488771}, "values": {"bufferView": 0}}})",
       "accessor 3 sparse indices: componentType 2147488771 is not a whole number from 0 to 2147483647"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    gltf_writer_t w;
    w.vec3(quad_positions);
    const int n = w.vec3(quad_normals), i = w.indices16({0, 1, 2});
    const int p = w.accessor(c.accessor);
    ASSERT_EQ(p, 3);
    const int mesh = w.mesh("m", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
    auto read = read_gltf_meshes(bytes_of(w.text({w.node(mesh)})));
    if (!c.problem) {
      EXPECT_TRUE(read || read.error().problem.find("whole number") == std::string::npos)
          << read.error().problem;
      continue;
    }
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().problem, c.problem);
  }
  // Indices elsewhere: a scene's node, a node's mesh and child, a primitive's attribute and mode.
  struct place_t {
    std::string from, to, problem;
  };
  const place_t places[] = {
      {R"("nodes": [0])", R"("nodes": [4294967296])",
       "scene 0: nodes entry 0 4294967296 is not a whole number from 0 to 2147483647"},
      {R"("mesh": 0)", R"("mesh": 4294967296, "children": [-1])",
       "node 0: mesh 4294967296 is not a whole number from 0 to 2147483647"},
      {R"("mesh": 0)", R"("mesh": 0, "children": [-1])",
       "node 0: children entry 0 -1 is not a whole number from 0 to 2147483647"},
      {R"("POSITION": 0)", R"("POSITION": 4294967296)",
       "mesh 0 primitive 0: attribute POSITION 4294967296 is not a whole number from 0 to 2147483647"},
      {R"("mode": 4)", R"("mode": 4294967300)",
       "mesh 0 primitive 0: mode 4294967300 is not a whole number from 0 to 2147483647"},
      {R"("indices": 2)", R"("indices": 4294967298)",
       "mesh 0 primitive 0: indices 4294967298 is not a whole number from 0 to 2147483647"},
      {R"({"buffer": 0, "byteOffset": 0,)", R"({"buffer": 0, "byteStride": 4294967308, "byteOffset": 0,)",
       "buffer view 0: byteStride 4294967308 is not a whole number from 0 to 4294967295"},
      {R"("buffers": [{"byteLength": )", R"("buffers": [{"byteLength": 4294967296, "length": )",
       "buffer 0: byteLength 4294967296 is not a whole number from 0 to 4294967295"},
  };
  for (const place_t& c : places) {
    SCOPED_TRACE(c.to);
    std::string text = triangle_with(R"("scene": 0)");
    const size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    auto read = read_gltf_meshes(bytes_of(text));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().problem, c.problem);
  }
}

// A stride under the element would read elements that overlap (the format forbids it); a stride at
// or over it reads every element from its own place.
TEST(GltfMeshesTest, AViewStrideUnderItsElementIsRefused) {
  struct case_t {
    size_t stride;
    const char* problem;
  };
  for (const case_t& c : {case_t{4, "mesh #0: a buffer view stride of 4 bytes under its 12-byte elements"},
                          case_t{8, "mesh #0: a buffer view stride of 8 bytes under its 12-byte elements"},
                          case_t{12, nullptr}, case_t{16, nullptr}}) {
    SCOPED_TRACE(c.stride);
    gltf_writer_t w;
    // The quad's positions, each followed by stride - 12 bytes of 99s.
    std::vector<float> spaced;
    for (size_t v = 0; v < 4; ++v) {
      spaced.insert(spaced.end(), quad_positions.begin() + std::ptrdiff_t(v * 3),
                    quad_positions.begin() + std::ptrdiff_t(v * 3 + 3));
      for (size_t k = 12; k < c.stride; k += 4) spaced.push_back(99);
    }
    const int view = w.view(spaced, c.stride);
    const int p = w.accessor(
        fmt::format(R"({{"bufferView": {}, "componentType": 5126, "count": 4, "type": "VEC3"}})", view));
    const int n = w.vec3(quad_normals), i = w.indices16({0, 1, 2, 2, 1, 3});
    const int mesh = w.mesh("", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
    auto read = read_gltf_meshes(bytes_of(w.text({w.node(mesh)})));
    if (c.problem) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().problem, c.problem);
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    ASSERT_EQ(read->size(), 1u);
    for (uint32_t v = 0; v < 4; ++v)
      EXPECT_EQ(floats_of(read->front(), v, 0, 3),
                std::vector<float>(quad_positions.begin() + v * 3, quad_positions.begin() + v * 3 + 3));
  }
}

// Positions that are not finite numbers are named with the file and the mesh; the mesh still loads.
TEST(GltfMeshesTest, NonFinitePositionsAreNamed) {
  struct case_t {
    const char* name;
    std::vector<float> positions;
    const char* warning;
  };
  const float nan = std::nanf(""), inf = INFINITY;
  const case_t cases[] = {
      {"finite", quad_positions, nullptr},
      {"a NaN",
       {0, 0, 0, 1, nan, 0, 0, 1, 0, 1, 1, 0},
       "glTF file f.gltf: mesh m has 1 position components that are not finite numbers"},
      {"the last component infinite",
       {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, -inf},
       "glTF file f.gltf: mesh m has 1 position components that are not finite numbers"},
      {"a whole vertex of NaN",
       {nan, nan, nan, 1, 0, 0, 0, 1, 0, 1, 1, inf},
       "glTF file f.gltf: mesh m has 4 position components that are not finite numbers"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture_t log;
    gltf_writer_t w;
    const int p = w.vec3(c.positions), n = w.vec3(quad_normals), i = w.indices16({0, 1, 2});
    const int mesh = w.mesh("m", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
    auto read = read_gltf_meshes(bytes_of(w.text({w.node(mesh)})), {}, "f.gltf");
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    EXPECT_EQ(read->size(), 1u);
    const auto warnings = lines_at(log, LOG_LEVEL_WRN);
    EXPECT_EQ(warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
  }
}

// Each listing of a node is a draw: a file draws at most 1024 times, and what its draws read (a
// mesh counted each time it is drawn) is at most 64 times its bytes, as what it converts is.
TEST(GltfMeshesTest, DrawsAreBoundedCountingEveryListingOfANode) {
  struct case_t {
    size_t listings;
    size_t drawn;
    const char* warning;
  };
  const case_t cases[] = {
      {1024, 1024, nullptr},
      {1025, 1024,
       "glTF file f.gltf: only the first 1024 of the scene's 1025 nodes are drawn: a file draws at most 1024 "
       "times"},
      {100000, 1024,
       "glTF file f.gltf: only the first 1024 of the scene's 100000 nodes are drawn: a file draws at most "
       "1024 times"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.listings);
    log_capture_t log;
    gltf_writer_t w;
    const int node = w.node(triangle_mesh(w));
    auto read = read_gltf_meshes(bytes_of(w.text(std::vector<int>(c.listings, node))), {}, "f.gltf");
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().draw_slots.size(), c.drawn);
    EXPECT_EQ(read->front().draw_slots.back(), int(c.drawn - 1));
    const auto warnings = lines_at(log, LOG_LEVEL_WRN);
    EXPECT_EQ(warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
  }
  // A listed node without a mesh draws nothing but keeps its place: the line counts listed nodes.
  {
    log_capture_t log;
    gltf_writer_t w;
    const int p = w.vec3(tri_positions), n = w.vec3(tri_normals), i = w.indices16({0, 1, 2});
    const int empty = w.node(-1);
    const int node = w.node(w.mesh("m", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)}));
    std::vector<int> listed(1026, node);
    listed[0] = empty;
    auto read = read_gltf_meshes(bytes_of(w.text(listed)), {}, "f.gltf");
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().draw_slots.size(), 1024u);
    EXPECT_EQ(lines_at(log, LOG_LEVEL_WRN),
              std::vector<std::string>{"glTF file f.gltf: only the first 1025 of the scene's 1026 nodes are "
                                       "drawn: a file draws at most 1024 times"});
  }
  // A mesh of as many vertices as the file has bytes (positions and normals without data read as
  // zeros) costs 24 bytes a vertex a draw: two draws fit within 64 times the bytes, three do not.
  for (size_t listings : {2u, 3u, 10u}) {
    SCOPED_TRACE(listings);
    log_capture_t log;
    gltf_writer_t w;
    const int i = w.indices16({0, 1, 2});
    const size_t vertices = 2000;
    const int p =
        w.accessor(fmt::format(R"({{"componentType": 5126, "count": {}, "type": "VEC3"}})", vertices));
    const int n =
        w.accessor(fmt::format(R"({{"componentType": 5126, "count": {}, "type": "VEC3"}})", vertices));
    // A long name brings the file to just over `vertices` bytes.
    const int node = w.node(
        w.mesh(std::string(1500, 'm'), {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)}));
    const std::string text = w.text(std::vector<int>(listings, node));
    const uint64_t present = text.size() + 8;  // the file and its buffer of three indices
    ASSERT_GE(present, vertices);
    ASSERT_LT(present, vertices * 3 / 2);
    const uint64_t cost = (vertices * 6 + 3) * 4;
    ASSERT_EQ(64 * present / cost, 2u);
    auto read = read_gltf_meshes(bytes_of(text), {}, "f.gltf");
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().draw_slots.size(), 2u);
    const auto warnings = lines_at(log, LOG_LEVEL_WRN);
    if (listings == 2) {
      EXPECT_TRUE(warnings.empty());
    } else {
      EXPECT_EQ(warnings,
                std::vector<std::string>{fmt::format(
                    "glTF file f.gltf: only the first 2 of the scene's {} nodes are drawn: more would "
                    "draw more vertices and indices than {} bytes of file allow",
                    listings, present)});
    }
  }
}

// A draw that reads exactly what is left of the bound is drawn: 16 draws of a mesh costing 24V + 12
// bytes fill 64 times a file of 6V + 3 bytes to the byte, and the 17th is the first left out.
TEST(GltfMeshesTest, DrawsFillTheBoundToTheByte) {
  const size_t vertices = 400, present_wanted = vertices * 6 + 3;
  auto file = [&](size_t name_length) {
    gltf_writer_t w;
    const int i = w.indices16({0, 1, 2});
    const std::string none =
        fmt::format(R"({{"componentType": 5126, "count": {}, "type": "VEC3"}})", vertices);
    const int p = w.accessor(none), n = w.accessor(none);
    const int node = w.node(w.mesh(std::string(name_length, 'm'),
                                   {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)}));
    return w.text(std::vector<int>(17, node));
  };
  const size_t base = file(0).size() + 8;  // the file and its buffer of three indices
  ASSERT_LT(base, present_wanted);
  const std::string text = file(present_wanted - base);
  ASSERT_EQ(text.size() + 8, present_wanted);
  log_capture_t log;
  auto read = read_gltf_meshes(bytes_of(text), {}, "f.gltf");
  ASSERT_TRUE(read.has_value()) << read.error().problem;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().draw_slots.size(), 16u);
  EXPECT_EQ(
      lines_at(log, LOG_LEVEL_WRN),
      std::vector<std::string>{fmt::format("glTF file f.gltf: only the first 16 of the scene's 17 nodes are "
                                           "drawn: more would draw more vertices and indices than {} bytes "
                                           "of file allow",
                                           present_wanted)});
}

// An unnamed mesh is "#" and its number in every message: the library's, the reader's and the file's.
TEST(GltfMeshesTest, AnUnnamedMeshHasOneNameInEveryMessage) {
  log_capture_t log;
  gltf_writer_t w;
  const int p = w.vec3(tri_positions), n = w.vec2({0, 0, 1, 0, 0, 1}), i = w.indices16({0, 1, 2});
  w.mesh("named", {gltf_writer_t::primitive({{"POSITION", p}}, i)});
  const int unnamed = w.mesh("", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  auto read = read_gltf_meshes(bytes_of(w.text({w.node(unnamed)})), {}, "f.gltf");
  ASSERT_TRUE(read.has_value()) << read.error().problem;
  EXPECT_EQ(lines_at(log, LOG_LEVEL_INF),
            std::vector<std::string>{"Skipping normal attributes for #1 - non compatible types found (2)"});
  EXPECT_EQ(lines_at(log, LOG_LEVEL_WRN),
            std::vector<std::string>{"glTF file f.gltf: mesh #1 is not drawn: it has no normals"});
  // A problem that refuses the file names it the same way.
  gltf_writer_t bad;
  const int q = bad.vec3(tri_positions),
            past = bad.accessor(
                R"({"bufferView": 0, "byteOffset": 40, "componentType": 5126, "count": 3, "type": "VEC3"})");
  const int j = bad.indices16({0, 1, 2});
  (void)q;
  const int mesh = bad.mesh("", {gltf_writer_t::primitive({{"POSITION", 0}, {"NORMAL", past}}, j)});
  auto refused = read_gltf_meshes(bytes_of(bad.text({bad.node(mesh)})));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().problem, "mesh #0: an accessor past the end of its data");
}

// A text glTF of one mesh drawn by node 0, listed `listings` times. Each URI is a buffer whose view
// is all of it; the indices (0, 1, 2 as 32-bit) are read from the last buffer's first bytes, and the
// positions and normals have no data: `vertices` zeros each.
std::string external_text(const std::vector<std::string>& uris, size_t buffer_bytes, size_t vertices,
                          size_t listings) {
  std::string buffers, views;
  for (size_t i = 0; i < uris.size(); ++i) {
    buffers += fmt::format(R"({}{{"byteLength": {}, "uri": "{}"}})", i ? ", " : "", buffer_bytes, uris[i]);
    views += fmt::format(R"({}{{"buffer": {}, "byteLength": {}}})", i ? ", " : "", i, buffer_bytes);
  }
  std::string nodes;
  for (size_t i = 0; i < listings; ++i) nodes += i ? ", 0" : "0";
  return fmt::format(
      R"({{"asset": {{"version": "2.0"}}, "scene": 0, "scenes": [{{"nodes": [{}]}}], "nodes": [{{"mesh": 0}}], )"
      R"("meshes": [{{"name": "m", "primitives": [{{"attributes": {{"POSITION": 0, "NORMAL": 1}}, "indices": 2}}]}}], )"
      R"("accessors": [{{"componentType": 5126, "count": {}, "type": "VEC3"}}, )"
      R"({{"componentType": 5126, "count": {}, "type": "VEC3"}}, )"
      R"({{"bufferView": {}, "componentType": 5125, "count": 3, "type": "SCALAR"}}], )"
      R"("bufferViews": [{}], "buffers": [{}]}})",
      nodes, vertices, vertices, uris.size() - 1, views, buffers);
}

// The text without its buffers' URIs "x": buffers of a GLB's binary chunk.
std::string without_uris(std::string text) {
  const std::string uri = R"(, "uri": "x")";
  for (size_t at = text.find(uri); at != std::string::npos; at = text.find(uri)) text.erase(at, uri.size());
  return text;
}

std::vector<uint8_t> index_bytes(size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  const uint32_t indices[] = {0, 1, 2};
  std::memcpy(bytes.data(), indices, sizeof indices);
  return bytes;
}

// A reader of one file, "a.bin" beside the glTF file, that counts what it is asked for and keeps the
// bound of the last read.
struct counting_reader_t {
  std::vector<uint8_t> bin;
  std::map<std::string, int> reads;
  std::map<std::string, uint64_t> at_most;
  gltf_file_reader_t reader() {
    return [this](const std::string& name, uint64_t max_bytes, std::vector<uint8_t>& out, uint64_t& size) {
      ++reads[name];
      at_most[name] = max_bytes;
      if (name != "a.bin") return false;
      size = bin.size();
      if (size > max_bytes) return false;
      out = bin;
      return true;
    };
  }
};

// However a URI spells the file, the file system is asked for it once, under one name.
TEST(GltfMeshesTest, BuffersNamingOneFileReadItOnce) {
  const std::vector<std::string> spellings = {"a.bin",       "./a.bin", "A.BIN",  ".//a.bin",
                                              R"(.\\a.bin)", "a%2Ebin", "./A.bin"};
  counting_reader_t files{index_bytes(64), {}, {}};
  auto read = read_gltf_meshes(bytes_of(external_text(spellings, 64, 3, 1)), files.reader(), "f.gltf");
  ASSERT_TRUE(read.has_value()) << read.error().problem;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(files.reads, (std::map<std::string, int>{{"a.bin", 1}}));
}

// The fuzz target's seed that names itself four ways: read once, its indices from its own text.
TEST(GltfMeshesTest, AFileNamingItselfFourWaysIsReadOnce) {
  const std::vector<uint8_t> file = fixture("self_buffers.gltf");
  std::map<std::string, int> reads;
  auto read = read_gltf_meshes(
      file,
      [&](const std::string& name, uint64_t max_bytes, std::vector<uint8_t>& out, uint64_t& size) {
        ++reads[name];
        size = file.size();
        if (size > max_bytes) return false;
        out = file;
        return true;
      },
      "self_buffers.gltf");
  ASSERT_TRUE(read.has_value()) << read.error().problem;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().indices, (std::vector<uint32_t>{'0', '1', '2'}));
  EXPECT_EQ(read->front().draw_slots, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(reads, (std::map<std::string, int>{{"self_buffers.gltf", 1}}));
}

// An image in a view (a texture the block does not use) leaves the file as it was.
TEST(GltfMeshesTest, AnImageInAViewIsLeftAlone) {
  gltf_writer_t w;
  const int mesh = triangle_mesh(w);
  std::string text = w.text({w.node(mesh)});
  text.insert(
      1,
      R"("images": [{"bufferView": 1, "mimeType": "image/png"}, {"bufferView": 2, "mimeType": "image/png"}], )");
  auto read = read_gltf_meshes(bytes_of(text));
  ASSERT_TRUE(read.has_value()) << read.error().problem;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().vertices,
            (std::vector<float>{5, 0, 0, 0, 1, 0, 6, 0, 0, 0, 1, 0, 5, 1, 0, 0, 1, 0}));
}

TEST(GltfMeshesTest, FileKeysOfBufferUris) {
  struct case_t {
    const char* uri;
    std::optional<std::string> key;
  };
  const case_t cases[] = {
      {"a.bin", "a.bin"},
      {"./a.bin", "a.bin"},
      {"Sub//A.Bin", "sub/a.bin"},
      {R"(sub\a.bin)", "sub/a.bin"},
      {"a%20b.bin", "a b.bin"},
      {"a+b.bin", "a b.bin"},
      {"../a.bin", std::nullopt},
      {"sub/../a.bin", std::nullopt},
      {"%2E%2E/a.bin", std::nullopt},
      {"/a.bin", std::nullopt},
      {R"(\a.bin)", std::nullopt},
      {"c:a.bin", std::nullopt},
      {"a%00.bin", std::nullopt},
      {"./", std::nullopt},
      {"", std::nullopt},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(gltf_local_file_key(c.uri), c.key);
  }
}

// 300 buffers naming one file hold its bytes once and count them once: the draws are bounded by 64
// times the glTF file and that one file, at the bound, just past it and far past it. Counted for
// each buffer, the bound would let the draws reach the fixed 1024.
TEST(GltfMeshesTest, ManyBuffersNamingOneFileCountItOnceTowardTheDraws) {
  const size_t bin_size = 4096, buffers = 300;
  const std::vector<std::string> uris(buffers, "a.bin");
  // As many vertices as half the bytes present, so that a few draws fill the bound.
  const size_t vertices = (external_text(uris, bin_size, 0, 1).size() + bin_size) / 2;
  const uint64_t present = external_text(uris, bin_size, vertices, 1).size() + bin_size;
  const uint64_t cost = (uint64_t(vertices) * 6 + 3) * 4;
  const size_t fit = size_t(64 * present / cost);
  ASSERT_GE(fit, 2u);
  ASSERT_LT(fit, 10u);
  for (size_t listings : {fit, fit + 1, fit * 100}) {
    SCOPED_TRACE(listings);
    log_capture_t log;
    counting_reader_t files{index_bytes(bin_size), {}, {}};
    const std::string text = external_text(uris, bin_size, vertices, listings);
    // The longer scene list adds to the file: the bound grows by 64 times what it adds.
    const uint64_t bytes = text.size() + bin_size;
    const size_t drawn = std::min(listings, size_t(64 * bytes / cost));
    ASSERT_EQ(drawn == listings, listings == fit);
    auto read = read_gltf_meshes(bytes_of(text), files.reader(), "f.gltf");
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    EXPECT_EQ(files.reads, (std::map<std::string, int>{{"a.bin", 1}}));
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().draw_slots.size(), drawn);
    EXPECT_LT(drawn, 100u);
    const auto warnings = lines_at(log, LOG_LEVEL_WRN);
    if (drawn == listings) {
      EXPECT_TRUE(warnings.empty());
    } else {
      EXPECT_EQ(warnings, std::vector<std::string>{fmt::format(
                              "glTF file f.gltf: only the first {} of the scene's {} nodes are drawn: more "
                              "would draw more vertices and indices than {} bytes of file allow",
                              drawn, listings, bytes)});
    }
  }
}

// A GLB of the given JSON and binary chunk (padded to 4 bytes); `cut` bytes are taken off the end of
// the file and its header's length.
std::vector<uint8_t> glb(std::string json, std::vector<uint8_t> bin, size_t cut = 0) {
  while (json.size() % 4) json += ' ';
  while (bin.size() % 4) bin.push_back(0);
  std::vector<uint8_t> out;
  auto put = [&](uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &v, 4);
  };
  put(0x46546C67), put(2), put(uint32_t(20 + json.size() + (bin.empty() ? 0 : 8 + bin.size()) - cut));
  put(uint32_t(json.size())), put(0x4E4F534A);
  out.insert(out.end(), json.begin(), json.end());
  if (!bin.empty()) {
    put(uint32_t(bin.size())), put(0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
  }
  out.resize(out.size() - cut);
  return out;
}

// The same source named by many buffers counts once, whatever it is: a file beside the glTF file,
// a "data:" URI written again and again, or a GLB's binary chunk. The mesh is large enough that the
// bytes, not the count of draws, bound its 2000 listings.
TEST(GltfMeshesTest, EachSourceOfBufferBytesCountsOnce) {
  const size_t bin_size = 1024, buffers = 200, listings = 2000;
  const std::vector<uint8_t> bin = index_bytes(bin_size);
  const std::string data_uri = "data:application/octet-stream;base64," + gltf_test::base64(bin);
  struct case_t {
    const char* name;
    std::function<std::vector<uint8_t>(size_t vertices)> file;
  };
  const case_t cases[] = {
      {"a file",
       [&](size_t v) {
         return bytes_of(external_text(std::vector<std::string>(buffers, "a.bin"), bin_size, v, listings));
       }},
      {"a data URI",
       [&](size_t v) {
         return bytes_of(external_text(std::vector<std::string>(buffers, data_uri), bin_size, v, listings));
       }},
      {"a binary chunk",
       [&](size_t v) {
         return glb(
             without_uris(external_text(std::vector<std::string>(buffers, "x"), bin_size, v, listings)), bin);
       }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t vertices = (c.file(0).size() + bin_size) / 2;
    const std::vector<uint8_t> file = c.file(vertices);
    const uint64_t present = file.size() + bin_size;
    const size_t drawn = size_t(64 * present / ((uint64_t(vertices) * 6 + 3) * 4));
    ASSERT_LT(drawn, 10u);
    log_capture_t log;
    counting_reader_t files{bin, {}, {}};
    auto read = read_gltf_meshes(file, files.reader(), "f.gltf");
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_LE(files.reads.size(), 1u);
    EXPECT_EQ(read->front().draw_slots.size(), drawn);
    EXPECT_EQ(
        lines_at(log, LOG_LEVEL_WRN),
        std::vector<std::string>{fmt::format(
            "glTF file f.gltf: only the first {} of the scene's {} nodes are drawn: more would draw more "
            "vertices and indices than {} bytes of file allow",
            drawn, listings, present)});
  }
}

TEST(GltfMeshesTest, BuffersThatCannotBeReadRefuseTheFile) {
  const std::vector<uint8_t> bin = index_bytes(64);
  const std::string data_uri = "data:application/octet-stream;base64," + gltf_test::base64(bin);
  const std::string no_uri = without_uris(external_text({"x"}, 64, 3, 1));
  struct case_t {
    const char* name;
    std::vector<uint8_t> file;
    const char* problem;
    uint64_t a_bin_at_most = 0;  // the bound a.bin is read with, when it is read
  };
  const case_t cases[] = {
      {"a missing file", bytes_of(external_text({"a.bin", "b.bin"}, 64, 3, 1)),
       "buffer 1: unable to read external file b.bin", 64},
      // Longer than its buffer: refused by its size, before its bytes are read.
      {"a file of another length", bytes_of(external_text({"a.bin"}, 60, 3, 1)),
       "buffer 0: byteLength 60, but its file a.bin has 64 bytes", 60},
      {"a file shorter than its buffer", bytes_of(external_text({"a.bin"}, 68, 3, 1)),
       "buffer 0: byteLength 68, but its file a.bin has 64 bytes", 68},
      {"a second spelling of another length",
       bytes_of(external_text({"a.bin", "./a.bin"}, 64, 3, 1)
                    .replace(external_text({"a.bin", "./a.bin"}, 64, 3, 1).rfind("\"byteLength\": 64"), 16,
                             "\"byteLength\": 32")),
       "buffer 1: byteLength 32, but its file ./a.bin has 64 bytes", 64},
      {"a file above the glTF file's folder", bytes_of(external_text({"../a.bin"}, 64, 3, 1)),
       "buffer 0: ../a.bin is not a file beside the glTF file"},
      {"an absolute path", bytes_of(external_text({"/a.bin"}, 64, 3, 1)),
       "buffer 0: /a.bin is not a file beside the glTF file"},
      {"a data URI of another length", bytes_of(external_text({data_uri}, 60, 3, 1)),
       "buffer 0: its data URI does not decode to its byteLength 60"},
      {"a text glTF buffer without a URI", bytes_of(no_uri), "buffer 0 has no uri"},
      {"a GLB buffer without a binary chunk", glb(no_uri, {}),
       "buffer 0 names the GLB's binary chunk, and it has none"},
      {"a GLB buffer past its binary chunk", glb(no_uri, index_bytes(32)),
       "buffer 0: byteLength 64 is past the GLB's binary chunk of 32 bytes"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    counting_reader_t files{bin, {}, {}};
    auto read = read_gltf_meshes(c.file, files.reader(), "f.gltf");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().error, gltf_error_t::unreadable);
    EXPECT_EQ(read.error().problem, c.problem);
    for (const auto& [name, count] : files.reads) EXPECT_EQ(count, 1) << name;
    EXPECT_EQ(files.at_most.contains("a.bin") ? files.at_most["a.bin"] : 0, c.a_bin_at_most);
  }
}

// A GLB's chunks lie within the length its header gives, headers included: a binary chunk that runs
// past it by its own 8-byte header is refused, not read past the end of the file.
TEST(GltfMeshesTest, GlbChunksStayWithinTheirLength) {
  const std::string json = without_uris(external_text({"x"}, 64, 3, 1));
  const std::vector<uint8_t> whole = glb(json, index_bytes(64));
  ASSERT_TRUE(read_gltf_meshes(whole).has_value());
  struct case_t {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<uint8_t> short_length = whole;
  const uint32_t less = uint32_t(whole.size() - 8);
  std::memcpy(short_length.data() + 8, &less, 4);
  std::vector<uint8_t> long_length = whole;
  const uint32_t more = uint32_t(whole.size() + 4);
  std::memcpy(long_length.data() + 8, &more, 4);
  const case_t cases[] = {
      {"the binary chunk's header past the length", short_length},
      {"a length past the file", long_length},
      {"a binary chunk cut short", glb(json, index_bytes(64), 8)},
      {"the header alone", std::vector<uint8_t>(whole.begin(), whole.begin() + 20)},
      {"less than the header", std::vector<uint8_t>(whole.begin(), whole.begin() + 19)},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(glb_chunks(c.file).has_value());
    auto read = read_gltf_meshes(c.file);
    ASSERT_FALSE(read.has_value());
    EXPECT_FALSE(read.error().problem.empty());
  }
}

// A node naming a mesh past the file's meshes is named with the index, once however often it is
// listed; a child node too. The rest of the scene draws.
TEST(GltfMeshesTest, ANodeNamingAMeshPastTheMeshesIsWarnedAbout) {
  log_capture_t log;
  gltf_writer_t w;
  const int mesh = triangle_mesh(w);
  const int good = w.node(mesh);
  const int just_past = w.node(mesh + 1);
  const int child = w.node(mesh + 1000, R"("name": "wheel")");
  const int far_past = w.node(2147483647, R"("children": [)" + std::to_string(child) + "]");
  auto read = read_gltf_meshes(bytes_of(w.text({just_past, good, far_past, just_past, good})), {}, "f.gltf");
  ASSERT_TRUE(read.has_value()) << read.error().problem;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().draw_slots, (std::vector<int>{1, 4}));
  EXPECT_EQ(
      lines_at(log, LOG_LEVEL_WRN),
      (std::vector<std::string>{
          "glTF file f.gltf: node #1 names mesh 1, but the file has only 1 mesh; it draws nothing",
          "glTF file f.gltf: node #3 names mesh 2147483647, but the file has only 1 mesh; it draws nothing",
          "glTF file f.gltf: node wheel names mesh 1000, but the file has only 1 mesh; it draws nothing"}));
}

// A node whose "children" names an index past the file's nodes is named with the file, the node and
// the index, once per node however often it lists it; the child is ignored and the rest draws.
TEST(GltfMeshesTest, ANodeNamingAChildPastTheNodesIsWarnedAbout) {
  struct case_t {
    const char* name;
    std::string parent_extra;  // the extra keys of node 0, which draws the mesh
    std::vector<std::string> warnings;
  };
  const case_t cases[] = {
      {"the last node", R"("children": [2])", {}},
      {"just past", R"("children": [3])",
       {"glTF file f.gltf: node #0 names child 3, but the file has only 3 nodes; it is ignored"}},
      {"far past, twice, beside a good child", R"("name": "hub", "children": [2147483647, 1, 2147483647, 7])",
       {"glTF file f.gltf: node hub names child 2147483647, but the file has only 3 nodes; it is ignored",
        "glTF file f.gltf: node hub names child 7, but the file has only 3 nodes; it is ignored"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    log_capture_t log;
    gltf_writer_t w;
    const int mesh = triangle_mesh(w);
    ASSERT_EQ(w.node(mesh, c.parent_extra), 0);
    ASSERT_EQ(w.node(-1), 1);
    ASSERT_EQ(w.node(-1), 2);
    auto read = read_gltf_meshes(bytes_of(w.text({0})), {}, "f.gltf");
    ASSERT_TRUE(read.has_value()) << read.error().problem;
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().draw_slots, (std::vector<int>{0}));
    EXPECT_EQ(lines_at(log, LOG_LEVEL_WRN), c.warnings);
  }
}

}  // namespace
