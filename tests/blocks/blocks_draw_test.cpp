// The geometry blocks drawn headless with the shaders the content build compiled: the tile grid's
// rebuild and its constant, the grid deform reproducing its input, a lit glTF quad, the mesh
// block's bad files, and the L-system grown, scripted and drawn.

#include <gtest/gtest.h>

#include <fmt/printf.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "blocks/block_grid_deform.h"
#include "blocks/block_lsystem.h"
#include "blocks/block_mesh.h"
#include "blocks/block_tile_transition.h"
#include "common/block_fixture.h"
#include "common/forwarding_filesystem.h"
#include "common/gltf_writer.h"
#include "common/heap_watch.h"
#include "common/log_capture.h"
#include "engine/engine_impl.h"
#include "graphics/graphics_resources.h"
#include "graphics/input_layout.h"
#include "graphics/render_target.h"
#include "shaders/render_context.h"
#include "shaders/render_pass.h"
#include "support/log.h"
#include "text/serial_reader.h"
#include "variables/expression_context.h"

namespace {

using block_test::rgba32f_t;
using gltf_test::gltf_writer_t;

// True when any captured line equals the text exactly, whatever its level, so an info line with
// the same words also counts; an empty capture gives false.
bool logged(const log_capture_t& log, const std::string& text) {
  for (const auto& [level, line] : log.lines)
    if (line == text) return true;
  return false;
}

// Parsed roots live as long as the fixture, so the references that parse hands out stay valid for
// the whole test; files are written under the fixture's file system base directory, where the
// blocks look them up.
class BlocksDrawTest : public block_test::block_fixture_t {
 protected:
  // On a parse error the test fails with the parser's message but goes on with an empty default
  // value instead of dereferencing an empty result, so later checks report their own failures.
  const serial::value_t& parse(const std::string& text) {
    auto parsed = serial::parse_text(text, "test");
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
    // Each root is held by unique_ptr: when roots_ reallocates, only the pointers move, so a
    // reference returned by an earlier call still points at its value.
    roots_.push_back(parsed ? std::move(*parsed) : std::make_unique<serial::value_t>());
    return *roots_.back();
  }
  // Creates the parent directories first; writes in binary mode so embedded zero bytes and exact
  // lengths survive, as the .bin files below need.
  void write(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path path = std::filesystem::path(files->get_base_dir()) / relative;
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before the next line reads or resizes it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Reinterprets the texels as four floats each, so it is only used on the R32G32B32A32_FLOAT
  // targets made in these tests.
  std::vector<rgba32f_t> read(render_target_t& t) { return read_texels<rgba32f_t>(t.texture.get()); }

 private:
  std::vector<std::unique_ptr<serial::value_t>> roots_;
};

// Opaque black clear colour: a red channel still at 0 after execute is how these tests tell that
// nothing was drawn.
const float black[4] = {0, 0, 0, 1};

TEST_F(BlocksDrawTest, TileTransitionRebuildsOnANewTileCountAndDrawsOnlyWithItsScenes) {
  block_tile_transition_t block;
  ASSERT_TRUE(block.default_init());
  ASSERT_TRUE(block.pass->shaders_loaded());
  // The default grid is 10 by 10 tiles: 100 tiles × 4 vertices = 400, and 100 × 6 indices (two
  // triangles a tile) = 600; the 40 is the stride in bytes of one vertex.
  EXPECT_EQ(block.vertex_buffer->count, 400);
  EXPECT_EQ(block.vertex_buffer->stride, 40);
  EXPECT_EQ(block.index_buffer->count, 600);

  // The two scenes are told apart by colour: the scene before is cleared red, the scene after
  // green; out receives the block's draw.
  auto before = target(16, 16, DXGI_FORMAT_R32G32B32A32_FLOAT);
  auto after = target(16, 16, DXGI_FORMAT_R32G32B32A32_FLOAT);
  auto out = target(16, 16, DXGI_FORMAT_R32G32B32A32_FLOAT);
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  runtime->clear_render_target(before.get(), red);
  runtime->clear_render_target(after.get(), green);

  // Without the scenes its shader reads, nothing is drawn.
  block.num_tiles_x->value.set(int32_t{20});
  // First execute with no input scenes: the new column count of 20 is picked up even though the
  // draw is then skipped.
  bind({out.get()}, black);
  block.execute(render_context_t{{out.get()}, {}, {}, 0.0f, 0.0f, 0.0f});
  EXPECT_EQ(block.built_columns, 20) << "the rebuild comes before the check";
  // 20 columns × 10 rows = 200 tiles, so 800 vertices and 1200 indices: twice the default.
  EXPECT_EQ(block.vertex_buffer->count, 800);
  EXPECT_EQ(block.index_buffer->count, 1200);
  // ASSERT stops at the first pixel that is not black, so one stray fragment fails the test.
  for (const rgba32f_t& p : read(*out)) ASSERT_EQ(p.r, 0.0f);

  // Both scenes are given as inputs; input_views gets two empty entries, one for each input.
  render_context_t context{{out.get()}, {before.get(), after.get()}, {}, 0.0f, 0.0f, 0.0f};
  context.input_views.resize(2);
  bind({out.get()}, black);
  block.execute(context);
  // The vertex shader's g_num_tiles is bound to a block variable holding an int2 of columns and
  // rows, which should now read 20 by 10.
  const cb_entry_t* entry = block.pass->vs->find_cb_entry("cbMain", "g_num_tiles");
  ASSERT_TRUE(entry && entry->variable);
  const int2* tiles = std::get_if<int2>(&entry->variable->value.value);
  ASSERT_TRUE(tiles);
  EXPECT_EQ(tiles->x, 20);
  EXPECT_EQ(tiles->y, 10);
  // At the transition's start every tile shows its front, the scene before, unshaded.
  for (const rgba32f_t& p : read(*out)) {
    // At time 0 the result is exactly the red scene before, with no shading darkening it, hence
    // the exact float comparisons.
    ASSERT_FLOAT_EQ(p.r, 1.0f);
    ASSERT_FLOAT_EQ(p.g, 0.0f);
  }
}

// A count is clamped to 1..100 before it becomes an int: a float NaN or 1e30 has no int value.
// An animated count out of range would rebuild often, so the block warns once.
TEST_F(BlocksDrawTest, TileCountsOutsideOneToAHundredAreClampedWithOneWarning) {
  block_tile_transition_t block;
  ASSERT_TRUE(block.default_init());
  struct case_t {
    typed_value_t value;
    int columns;
  };
  // Expected columns: NaN falls back to 10; 1e30 and 500 clamp to 100; -1e30 and 0 clamp to 1; 3.7
  // lies within range and becomes 3 as an int, giving 4 × 3 × 10 = 120 vertices.
  const case_t cases[] = {{std::numeric_limits<float>::quiet_NaN(), 10},
                          {1e30f, 100},
                          {-1e30f, 1},
                          {3.7f, 3},
                          {int32_t{500}, 100},
                          {int32_t{0}, 1}};
  // One capture spans all six cases: five values are out of range, yet the whole run must produce
  // a single warning.
  log_capture_t log;
  for (const case_t& c : cases) {
    block.num_tiles_x->value.set(c.value);
    // build_mesh is called directly, so the rebuild is checked without drawing anything.
    block.build_mesh();
    EXPECT_EQ(block.built_columns, c.columns);
    ASSERT_TRUE(block.vertex_buffer);
    // Four vertices per tile with 10 rows, e.g. 4 × 100 × 10 = 4000 for the clamped 1e30.
    EXPECT_EQ(block.vertex_buffer->count, 4 * c.columns * 10);
  }
  int warnings = 0;
  for (const auto& [level, line] : log.lines) warnings += level == LOG_LEVEL_WRN ? 1 : 0;
  EXPECT_EQ(warnings, 1);
  // The single warning comes from the first case, the NaN, printed as nan, and names 10 as the
  // count used.
  EXPECT_TRUE(logged(log, "tile-transition \"tile-transition\": num-tiles-x nan is no tile count of 1..100; using 10"));
}

TEST_F(BlocksDrawTest, GridDeformOneByOneWithAPassThroughVertexShaderReproducesItsInput) {
  block_grid_deform_t block;
  ASSERT_TRUE(block.default_init());
  // Replaces the block's vertex shader with the pass-through entry and a layout of an xyzw
  // position plus a 2D texture coordinate, so the grid itself adds no deformation.
  ASSERT_TRUE(block.pass->load_vertex_shader_with_layout("shaders/grid-deform.hlsl", "VsPassThrough",
                                                         {VF_POS_XYZW, VF_TEX2}));
  block.num_tiles_x->value.set(int32_t{1});
  block.num_tiles_y->value.set(int32_t{1});

  // At 37 × 23, neither square nor a power of two, moving any texel by one place changes some of
  // the random pixels and fails the exact comparison.
  const int w = 37, h = 23;
  auto in = target(w, h, DXGI_FORMAT_R8G8B8A8_UNORM);
  std::vector<uint32_t> pattern(size_t(w) * h);
  // The fixed seed makes the pattern the same on every run; each 32-bit value fills all four
  // channels, alpha included.
  std::mt19937 random(7);
  for (uint32_t& p : pattern) p = random();
  // The row pitch is w × 4 bytes for RGBA8; the depth pitch of 0 is ignored for a 2D texture.
  context->UpdateSubresource(in->texture.get(), 0, nullptr, pattern.data(), w * 4, 0);
  auto out = target(w, h, DXGI_FORMAT_R8G8B8A8_UNORM);
  const float white[4] = {1, 1, 1, 1};

  // Without an input nothing is drawn.
  bind({out.get()}, white);
  // With a null input the output keeps its white clear: every pixel must read 0xffffffff.
  block.execute(render_context_t{{out.get()}, {nullptr}, {nullptr}, 0.0f, 0.0f, 0.0f});
  for (uint32_t p : read_rgba8(out->texture.get())) ASSERT_EQ(p, 0xffffffffu);

  bind({out.get()}, white);
  block.execute(render_context_t{{out.get()}, {in.get()}, {nullptr}, 0.0f, 0.0f, 0.0f});
  EXPECT_EQ(block.built_columns, 1);
  // Byte-for-byte equality: every output pixel must take exactly its own input texel, with no
  // filtering or offset.
  EXPECT_EQ(read_rgba8(out->texture.get()), pattern);
}

// A quad facing the camera, lit by the mesh shader's sun: albedo × (ambient + (1 − ambient) ×
// N·L) + specular × (N·H)^shininess.
TEST_F(BlocksDrawTest, MeshBlockDrawsALitQuadAndItsDistanceIntoTheSecondOutput) {
  // A 2 × 2 quad in the z = 0 plane, normals pointing at the camera at z = -3; w keeps adding to
  // the same file, so the quad's node made below is node 0 of every later file.
  gltf_writer_t w;
  const int p = w.vec3({-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0});
  const int n = w.vec3({0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1});
  // Two triangles, 0-1-2 and 2-1-3, share the diagonal between vertices 1 and 2.
  const int i = w.indices16({0, 1, 2, 2, 1, 3});
  const int mesh = w.mesh("quad", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  write("meshes/quad.gltf", w.text({w.node(mesh)}));
  // The same node listed twice is drawn twice.
  write("meshes/twice.gltf", w.text({0, 0}));
  // Three more nodes naming the quad, one moved (node transforms are not applied), and a triangle.
  {
    // The moved node carries a translation of 5 in x; plain names the same mesh with no transform.
    const int moved = w.node(mesh, R"("translation": [5, 0, 0])"), plain = w.node(mesh);
    // The triangle lies at z = 1, behind the quad as seen from z = -3, so where the two overlap
    // the quad is what shows.
    const int tp = w.vec3({-1, -1, 1, 1, -1, 1, -1, 1, 1}), tn = w.vec3({0, 0, -1, 0, 0, -1, 0, 0, -1});
    const int tri = w.node(w.mesh("tri", {gltf_writer_t::primitive({{"POSITION", tp}, {"NORMAL", tn}},
                                                                   w.indices16({0, 1, 2}))}));
    // Scene order 0, moved, tri, plain, 0 gives the five entries checked below: node 0 at both
    // ends, the triangle third.
    write("meshes/shared.gltf", w.text({0, moved, tri, plain, 0}));
  }
  {
    // Listed as exporters that sort names write them.
    gltf_writer_t sorted;
    // A separate writer, so this file holds only the quad, with its attributes written NORMAL
    // first; it checks that attributes are matched by name, not by position.
    const int sp = sorted.vec3({-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0});
    const int sn = sorted.vec3({0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1});
    const int si = sorted.indices16({0, 1, 2, 2, 1, 3});
    const int smesh = sorted.mesh("quad", {gltf_writer_t::primitive({{"NORMAL", sn}, {"POSITION", sp}}, si)});
    write("meshes/sorted.gltf", sorted.text({sorted.node(smesh)}));
  }
  const serial::value_t& table = parse(R"(
class-name = "mesh"
id = 5
camera-spans = [{id = 9, end = 10.0}]
[scene]
filename = "meshes/quad.gltf"
[[cameras]]
name = "front"
id = 9
pos = {name = "pos", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 0.0, -3.0)}, has-animation = false}
dir = {name = "dir", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 0.0, 1.0)}, has-animation = false}
up = {name = "up", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 1.0, 0.0)}, has-animation = false}
fov = {name = "fov", flags = 0, type = 6, default = {type = 6, value = 1.0}, has-animation = false}
near-plane = {name = "near plane", flags = 0, type = 6, default = {type = 6, value = 0.1}, has-animation = false}
far-plane = {name = "far plane", flags = 0, type = 6, default = {type = 6, value = 100.0}, has-animation = false}
)");
  block_mesh_t block;
  ASSERT_TRUE(block.load(table));
  // One node in the scene gives one draw entry.
  ASSERT_EQ(block.meshes.draw_list.size(), 1u);
  EXPECT_EQ(block.get_tags(), std::vector<std::string>{"cameras"});

  // The second output receives, per the checks below, the distance in r and an occlusion value in
  // g.
  const int size = 64;
  auto colour = target(size, size, DXGI_FORMAT_R32G32B32A32_FLOAT);
  auto second = target(size, size, DXGI_FORMAT_R32G32B32A32_FLOAT);
  bind({colour.get(), second.get()}, black);
  block.execute(render_context_t{{colour.get(), second.get()}, {}, {}, 0.0f, 0.0f, 0.0f});

  // Worked values: |l| ≈ 1.00125 gives N·L ≈ 0.449 and N·H ≈ 0.851; 0.851^24 ≈ 0.021, so the
  // specular term ≈ 0.0073 and light ≈ 0.12 + 0.88 × 0.449 ≈ 0.516, putting the expected centre
  // red at ≈ 0.85 × 0.516 + 0.0073 ≈ 0.445.
  const float3 l = vec3_normalize({0.4f, 0.8f, -0.45f});
  const float3 nrm{0, 0, -1}, v{0, 0, -1};
  const float3 hv = vec3_normalize(vec3_add(l, v));
  const float diffuse = vec3_dot(nrm, l);
  const float specular = 0.35f * std::pow(vec3_dot(nrm, hv), 24.0f);
  const float3 albedo{0.85f, 0.6f, 0.35f};
  const float light = 0.12f + 0.88f * diffuse;
  const std::vector<rgba32f_t> pixels = read(*colour);
  const rgba32f_t centre = pixels[size_t(size / 2) * size + size / 2];
  EXPECT_NEAR(centre.r, albedo.x * light + specular, 0.01f);
  EXPECT_NEAR(centre.g, albedo.y * light + specular, 0.01f);
  EXPECT_NEAR(centre.b, albedo.z * light + specular, 0.01f);
  // Only the quad is in view, so a black corner shows its drawn edge lies inside the 64 × 64
  // frame.
  EXPECT_EQ(pixels[0].r, 0.0f) << "the quad does not reach the corner";
  const rgba32f_t depth = read(*second)[size_t(size / 2) * size + size / 2];
  // The centre ray meets the quad at z = 0, 3 units from the camera at z = -3.
  EXPECT_NEAR(depth.r, 3.0f, 0.01f) << "distance from the camera";
  EXPECT_EQ(depth.g, 1.0f) << "occlusion";

  // Saving into an empty table must write the file name back under scene.filename, the key it was
  // loaded from.
  serial::value_t saved;
  saved.kind = serial::value_kind_t::table;
  block.save(saved);
  EXPECT_EQ(saved.get("scene", serial::value_kind_t::table).get_string("filename", ""), "meshes/quad.gltf");

  // load_scene replaces the block's scene; listing node 0 twice yields two entries with the same
  // pointer.
  ASSERT_TRUE(block.load_scene("meshes/twice.gltf"));
  ASSERT_EQ(block.meshes.draw_list.size(), 2u);
  EXPECT_EQ(block.meshes.draw_list[0], block.meshes.draw_list[1]);
  bind({colour.get(), second.get()}, black);
  block.execute(render_context_t{{colour.get(), second.get()}, {}, {}, 0.0f, 0.0f, 0.0f});
  const rgba32f_t again = read(*colour)[size_t(size / 2) * size + size / 2];
  // The second draw of the same quad writes the same shaded value, so the centre is unchanged.
  EXPECT_NEAR(again.r, centre.r, 0.01f) << "an opaque quad drawn twice looks the same";

  // Four nodes naming the quad share its buffers, made once: two vertex and two index buffers in all.
  ASSERT_TRUE(block.load_scene("meshes/shared.gltf"));
  // A reference into the block: it sees the list that the load of shared.gltf just built.
  const auto& list = block.meshes.draw_list;
  ASSERT_EQ(list.size(), 5u);
  // Sets of buffer addresses: whatever the number of nodes naming a mesh, the quad and the
  // triangle each add one vertex and one index buffer.
  std::set<const void*> vertex_buffers, index_buffers;
  for (const scene::mesh_t* m : list) {
    ASSERT_TRUE(m->vertex_buffer && m->index_buffer);
    vertex_buffers.insert(m->vertex_buffer.get());
    index_buffers.insert(m->index_buffer.get());
  }
  EXPECT_EQ(vertex_buffers.size(), 2u);
  EXPECT_EQ(index_buffers.size(), 2u);
  // Entries 0 and 4 are the same node, hence the same pointer; entries 1 and 3 are different nodes
  // of one mesh, so they are distinct entries that share its buffers.
  EXPECT_EQ(list[0], list[4]) << "node 0 listed twice";
  EXPECT_NE(list[1], list[3]) << "each node its own entry";
  EXPECT_EQ(list[1]->vertex_buffer, list[0]->vertex_buffer);
  EXPECT_EQ(list[3]->index_buffer, list[0]->index_buffer);
  EXPECT_EQ(list[2]->name, "tri");
  // The moved node's entry still draws the quad's six indices.
  EXPECT_EQ(list[1]->index_count, 6u);
  // The translation is kept in row 3 of the matrix, m[3][0] = 5, even though drawing does not
  // apply it.
  EXPECT_EQ(list[1]->transform.m[3][0], 5.0f) << "the moved node keeps its transform";
  bind({colour.get(), second.get()}, black);
  block.execute(render_context_t{{colour.get(), second.get()}, {}, {}, 0.0f, 0.0f, 0.0f});
  const std::vector<rgba32f_t> shared = read(*colour);
  // Had the translation been applied, the moved quad would cover a different part of the frame;
  // the centre matches the single quad and the corner stays black.
  EXPECT_NEAR(shared[size_t(size / 2) * size + size / 2].r, centre.r, 0.01f)
      << "the quad in front of the triangle, drawn where the file models it";
  EXPECT_EQ(shared[0].r, 0.0f) << "and not moved to the corner";

  ASSERT_TRUE(block.load_scene("meshes/sorted.gltf"));
  bind({colour.get(), second.get()}, black);
  block.execute(render_context_t{{colour.get(), second.get()}, {}, {}, 0.0f, 0.0f, 0.0f});
  const rgba32f_t sorted = read(*colour)[size_t(size / 2) * size + size / 2];
  EXPECT_NEAR(sorted.r, centre.r, 0.01f) << "NORMAL listed before POSITION";
  EXPECT_NEAR(sorted.b, centre.b, 0.01f) << "NORMAL listed before POSITION";
}

// Meshes of nodes the scene lists both, one a child of the other, are linked as the nodes are.
TEST_F(BlocksDrawTest, MeshBlockLinksItsMeshesAsTheirNodesAre) {
  // Three meshes built on the same position, normal and index data, linked through the nodes as
  // root (mesh a) → middle (b) → leaf (c).
  gltf_writer_t w;
  const int p = w.vec3({0, 0, 0, 1, 0, 0, 0, 1, 0}), n = w.vec3({0, 0, -1, 0, 0, -1, 0, 0, -1});
  const int i = w.indices16({0, 1, 2});
  const int a = w.mesh("a", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  const int b = w.mesh("b", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  const int c = w.mesh("c", {gltf_writer_t::primitive({{"POSITION", p}, {"NORMAL", n}}, i)});
  const int leaf = w.node(c), middle = w.node(b, fmt::format(R"("children": [{}])", leaf));
  const int root = w.node(a, fmt::format(R"("children": [{}])", middle));
  // The scene lists all three nodes in root, middle, leaf order, so the draw list holds them in
  // that order.
  write("meshes/linked.gltf", w.text({root, middle, leaf}));
  block_mesh_t block;
  ASSERT_TRUE(block.load_scene("meshes/linked.gltf"));
  const auto& list = block.meshes.draw_list;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->name, "a");
  EXPECT_EQ(list[0]->parent, nullptr);
  EXPECT_EQ(list[0]->children, std::vector<scene::node_t*>{list[1]});
  EXPECT_EQ(list[1]->parent, list[0]);
  EXPECT_EQ(list[1]->children, std::vector<scene::node_t*>{list[2]});
  EXPECT_EQ(list[2]->parent, list[1]);
  EXPECT_TRUE(list[2]->children.empty());
}

// A text glTF whose buffer assimp wrote into a file of its own is read through the file system,
// from beside the glTF file; without that file it is refused.
TEST_F(BlocksDrawTest, MeshBlockReadsAnExternalBufferBesideItsFile) {
  // Only the glTF file is copied at first; the .bin it names is left out, so this first load must
  // fail.
  std::ifstream external(std::filesystem::path(PUMBLECRISP_TEST_DATA) / "meshes/assimp_external.gltf");
  write("scenes/external.gltf", {std::istreambuf_iterator<char>(external), std::istreambuf_iterator<char>()});
  {
    log_capture_t log;
    block_mesh_t block;
    // The table has no name, and the message names the block as project.
    EXPECT_FALSE(block.load(parse("[scene]\nfilename = \"scenes/external.gltf\"\n")));
    EXPECT_TRUE(logged(
        log, "project: scene.filename scenes/external.gltf: Error loading scene; the block draws nothing"));
  }
  // The .bin is copied next to the glTF file under the name it references; the same load now
  // succeeds.
  std::ifstream bin(std::filesystem::path(PUMBLECRISP_TEST_DATA) / "meshes/assimp_external.bin", std::ios::binary);
  write("scenes/assimp_external.bin", {std::istreambuf_iterator<char>(bin), std::istreambuf_iterator<char>()});
  block_mesh_t block;
  ASSERT_TRUE(block.load(parse("[scene]\nfilename = \"scenes/external.gltf\"\n")));
  ASSERT_FALSE(block.meshes.draw_list.empty());
}

// A buffer's file is read only up to the buffer's byteLength (260 here): the file at it draws, one
// just past it or far past it (4 GiB, sparse) is refused by its size, named, before it is read.
TEST_F(BlocksDrawTest, MeshBlockRefusesABufferFileLongerThanItsBufferBeforeReadingIt) {
  // Where no heap watch is available the size checks still run, but the memory bound is skipped.
  const bool watched = test_support::heap_watch_t::available();
  std::ifstream external(std::filesystem::path(PUMBLECRISP_TEST_DATA) / "meshes/assimp_external.gltf");
  write("scenes/external.gltf", {std::istreambuf_iterator<char>(external), std::istreambuf_iterator<char>()});
  std::ifstream in(std::filesystem::path(PUMBLECRISP_TEST_DATA) / "meshes/assimp_external.bin", std::ios::binary);
  const std::string bin{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The buffer file's 260 bytes equal the byteLength given in the messages below.
  ASSERT_EQ(bin.size(), 260u);
  struct case_t {
    const char* what;
    uint64_t size;  // of the file: the buffer's bytes, then zeros
    const char* refusal;
  } cases[] = {
      {"at the buffer's length", 260, nullptr},
      {"just past it", 261,
       "Unable to read glTF file scenes/external.gltf: buffer 0: byteLength 260, but its file "
       "assimp_external.bin has 261 bytes"},
      {"far past it", uint64_t{4} << 30,
       "Unable to read glTF file scenes/external.gltf: buffer 0: byteLength 260, but its file "
       "assimp_external.bin has 4294967296 bytes"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case rewrites the 260 real bytes, then resize_file extends them with zero bytes up to
    // the case's size.
    write("scenes/assimp_external.bin", bin);
    std::filesystem::resize_file(std::filesystem::path(files->get_base_dir()) / "scenes/assimp_external.bin", c.size);
    log_capture_t log;
    block_mesh_t block;
    test_support::heap_watch_t heap;
    // load_scene succeeds only in the case where the file length equals byteLength.
    EXPECT_EQ(block.load_scene("scenes/external.gltf"), c.refusal == nullptr);
    if (c.refusal) {
      EXPECT_TRUE(log.contains(LOG_LEVEL_WRN, c.refusal));
      // The glTF file's JSON and the library's model aside, nothing: no buffer of the file's size.
      if (watched) {
        EXPECT_LE(heap.largest(), uint64_t{64} << 10);
      }
    } else {
      EXPECT_FALSE(block.meshes.draw_list.empty());
    }
  }
}

// A glTF file past the 4 GB the reader takes is refused by its size, before it is read: one byte past
// and far past (both sparse), with nothing of it in memory.
TEST_F(BlocksDrawTest, MeshBlockRefusesAFilePastFourGigabytesBeforeReadingIt) {
  const bool watched = test_support::heap_watch_t::available();
  // 2^32, one byte past UINT32_MAX, and 2^40; each begins as the two bytes {} extended with zeros.
  for (const uint64_t size : {uint64_t{UINT32_MAX} + 1, uint64_t{1} << 40}) {
    SCOPED_TRACE(size);
    write("scenes/huge.gltf", "{}");
    std::filesystem::resize_file(std::filesystem::path(files->get_base_dir()) / "scenes/huge.gltf", size);
    log_capture_t log;
    block_mesh_t block;
    test_support::heap_watch_t heap;
    EXPECT_FALSE(block.load_scene("scenes/huge.gltf"));
    // The file was found, so the refusal is on its size and is kept apart from a missing file.
    EXPECT_TRUE(block.scene_file_found);
    EXPECT_TRUE(log.contains(LOG_LEVEL_WRN, "Unable to read glTF file scenes/huge.gltf: larger than 4 GB"));
    if (watched) {
      EXPECT_LE(heap.largest(), uint64_t{64} << 10);
    }
  }
}

// Counts the reads of each path, as the block asks for it.
class counting_filesystem_t final : public test_support::forwarding_filesystem_t {
 public:
  using forwarding_filesystem_t::forwarding_filesystem_t;
  // Counts the path exactly as the block passes it, then forwards to the real file system, so the
  // block's reads see no change.
  bool read_file_at_most(const std::string& path, uint64_t max_bytes, byte_vector_t& bytes, uint64_t& size) override {
    ++reads[path];
    return real_.read_file_at_most(path, max_bytes, bytes, size);
  }
  // Keyed by the exact path string: two spellings of one file that reached the file system would
  // appear as two keys.
  std::map<std::string, int> reads;
};

// 300 buffers naming one file beside the glTF file, in several spellings, read it once through the
// file system; the node listed 2000 times is still drawn at most 1024 times, with one line.
TEST_F(BlocksDrawTest, MeshBlockReadsAFileNamedByManyBuffersOnce) {
  // One 4096-byte buffer file, mostly zeros: nine position floats at bytes 0..35, nine normal
  // floats at 36..71, three uint32 indices at 72..83.
  const size_t bin_size = 4096, buffers = 300;
  std::string bin(bin_size, '\0');
  const float positions[] = {-1, -1, 0.5f, 1, -1, 0.5f, 0, 1, 0.5f},
              normals[] = {0, 0, -1, 0, 0, -1, 0, 0, -1};
  const uint32_t indices[] = {0, 1, 2};
  std::memcpy(bin.data(), positions, 36), std::memcpy(bin.data() + 36, normals, 36);
  std::memcpy(bin.data() + 72, indices, 12);
  // i % 3 cycles the spellings, 100 buffers each; the expected map holds only scenes/a.bin, so all
  // three, upper case included, must come to that one path.
  const char* spellings[] = {"a.bin", "./a.bin", "A.BIN"};
  std::string list, views, nodes;
  // Buffer i and view i pair up; each view covers its whole buffer, 4096 bytes.
  for (size_t i = 0; i < buffers; ++i) {
    list += fmt::format(R"({}{{"byteLength": {}, "uri": "{}"}})", i ? ", " : "", bin_size, spellings[i % 3]);
    views += fmt::format(R"({}{{"buffer": {}, "byteLength": {}}})", i ? ", " : "", i, bin_size);
  }
  // Node 0 listed 2000 times in the scene, well past the 1024 drawn.
  for (int i = 0; i < 2000; ++i) nodes += i ? ", 0" : "0";
  write("scenes/a.bin", bin);
  // All three accessors use view 299, the last; in glTF, componentType 5126 is float and 5125
  // unsigned int, and the offsets 36 and 72 match the copies into bin.
  write(
      "scenes/many.gltf",
      fmt::format(
          R"({{"asset": {{"version": "2.0"}}, "scene": 0, "scenes": [{{"nodes": [{}]}}], )"
          R"("nodes": [{{"mesh": 0}}], "meshes": [{{"primitives": [{{"attributes": )"
          R"({{"POSITION": 0, "NORMAL": 1}}, "indices": 2}}]}}], "accessors": [)"
          R"({{"bufferView": 299, "componentType": 5126, "count": 3, "type": "VEC3"}}, )"
          R"({{"bufferView": 299, "byteOffset": 36, "componentType": 5126, "count": 3, "type": "VEC3"}}, )"
          R"({{"bufferView": 299, "byteOffset": 72, "componentType": 5125, "count": 3, "type": "SCALAR"}}], )"
          R"("bufferViews": [{}], "buffers": [{}]}})",
          nodes, views, list));
  // The counting file system is installed only for the load and put back before any ASSERT can
  // return, so g_systems never keeps a pointer to this local after the test.
  counting_filesystem_t counting(*files);
  g_systems->filesystem = &counting;
  log_capture_t log;
  block_mesh_t block;
  const bool loaded = block.load(parse(R"(
camera-spans = [{id = 9, end = 10.0}]
[scene]
filename = "scenes/many.gltf"
[[cameras]]
name = "front"
id = 9
pos = {name = "pos", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 0.0, -3.0)}, has-animation = false}
dir = {name = "dir", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 0.0, 1.0)}, has-animation = false}
up = {name = "up", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 1.0, 0.0)}, has-animation = false}
fov = {name = "fov", flags = 0, type = 6, default = {type = 6, value = 1.0}, has-animation = false}
near-plane = {name = "near plane", flags = 0, type = 6, default = {type = 6, value = 0.1}, has-animation = false}
far-plane = {name = "far plane", flags = 0, type = 6, default = {type = 6, value = 100.0}, has-animation = false}
)"));
  g_systems->filesystem = files.get();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(counting.reads, (std::map<std::string, int>{{"scenes/many.gltf", 1}, {"scenes/a.bin", 1}}));
  // 2000 listed nodes are cut to 1024 entries, with one warning giving both numbers.
  EXPECT_EQ(block.meshes.draw_list.size(), 1024u);
  EXPECT_TRUE(log.contains(LOG_LEVEL_WRN,
                           "glTF file scenes/many.gltf: only the first 1024 of the scene's 2000 "
                           "nodes are drawn: a file draws at most 1024 times"));
  // The triangle covers the target's centre.
  auto out = target(8, 8, DXGI_FORMAT_R32G32B32A32_FLOAT);
  bind({out.get()}, black);
  block.execute(render_context_t{{out.get()}, {}, {}, 0.0f, 0.0f, 0.0f});
  // Texel (4, 4) of the 8 × 8 target lies inside the triangle, whose vertices span x -1..1 and y
  // -1..1.
  EXPECT_GT(read(*out)[4 * 8 + 4].r, 0.0f);
}

TEST_F(BlocksDrawTest, MeshBlockRefusesBadScenesWithItsMessagesAndDrawsNothing) {
  gltf_writer_t w;
  const int p = w.vec3({0, 0, 0, 1, 0, 0, 0, 1, 0}), i = w.indices16({0, 1, 2});
  // Per the file's name, this accessor reaches past the end of view 0: three VEC3 floats (36
  // bytes) starting 24 bytes in; the case expects Error loading scene.
  const int past =
      w.accessor(R"({"bufferView": 0, "byteOffset": 24, "componentType": 5126, "count": 3, "type": "VEC3"})");
  const int m = w.mesh("m", {gltf_writer_t::primitive({{"POSITION", past}, {"NORMAL", p}}, i)});
  write("meshes/out-of-range.gltf", w.text({w.node(m)}));
  // The false argument leaves out the scenes, which gives the file has no scenes message.
  write("meshes/no-scenes.gltf", w.text({w.node(m)}, false));
  {
    gltf_writer_t z;
    const int zp = z.vec3({0, 0, 0, 1, 0, 0, 0, 1, 0}), zi = z.indices16({0, 1, 2});
    // A NORMAL accessor of count 0 beside three positions, listed before POSITION; this mesh loads
    // but is not drawn.
    const int empty = z.accessor(R"({"bufferView": 0, "componentType": 5126, "count": 0, "type": "VEC3"})");
    const int zm = z.mesh("m", {gltf_writer_t::primitive({{"NORMAL", empty}, {"POSITION", zp}}, zi)});
    write("meshes/zero-normals.gltf", z.text({z.node(zm)}));
  }
  std::ifstream glb(std::filesystem::path(PUMBLECRISP_TEST_DATA) / "meshes/two.glb", std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(glb), std::istreambuf_iterator<char>()};
  // The first half of a valid binary glTF, cut mid-file.
  write("meshes/truncated.glb", bytes.substr(0, bytes.size() / 2));
  // An external buffer that would climb out of the glTF file's folder.
  std::ifstream external(std::filesystem::path(PUMBLECRISP_TEST_DATA) / "meshes/assimp_external.gltf");
  std::string climbing{std::istreambuf_iterator<char>(external), std::istreambuf_iterator<char>()};
  // Swaps the 21-character quoted name (19 letters and two quotes) for one path up; the .bin is
  // written into meshes/, so the climbing file exists and the load is still refused.
  climbing.replace(climbing.find("\"assimp_external.bin\""), 21, "\"../assimp_external.bin\"");
  write("meshes/sub/climbing.gltf", climbing);
  std::ifstream bin(std::filesystem::path(PUMBLECRISP_TEST_DATA) / "meshes/assimp_external.bin", std::ios::binary);
  write("meshes/assimp_external.bin", {std::istreambuf_iterator<char>(bin), std::istreambuf_iterator<char>()});

  struct case_t {
    const char* table;
    std::vector<std::string> messages;
  };
  // The block's name, the key and the file in one line; a file that is there but unusable has its
  // reason said first. A missing file gives no other warning.
  auto failed = [](const std::string& file, const char* what) {
    // Every table but the first names its block ship, so the message starts with ship.
    return "ship: scene.filename " + file + ": " + what + "; the block draws nothing";
  };
  // The first table has no [scene] at all and gets a message without the block's name; the third
  // has a [scene] with no filename, so the message shows an empty file.
  const case_t cases[] = {
      {"class-name = \"mesh\"\n", {"Unable to find scene object"}},
      {"name = \"ship\"\n[scene]\nfilename = \"meshes/missing.gltf\"\n",
       {failed("meshes/missing.gltf", "error loading mesh file")}},
      {"name = \"ship\"\n[scene]\n", {failed("", "error loading mesh file")}},
      {"name = \"ship\"\n[scene]\nfilename = \"meshes/truncated.glb\"\n",
       {failed("meshes/truncated.glb", "Error loading scene")}},
      {"name = \"ship\"\n[scene]\nfilename = \"meshes/sub/climbing.gltf\"\n",
       {failed("meshes/sub/climbing.gltf", "Error loading scene")}},
      {"name = \"ship\"\n[scene]\nfilename = \"meshes/out-of-range.gltf\"\n",
       {failed("meshes/out-of-range.gltf", "Error loading scene")}},
      {"name = \"ship\"\n[scene]\nfilename = \"meshes/no-scenes.gltf\"\n",
       {"file has no scenes: meshes/no-scenes.gltf", failed("meshes/no-scenes.gltf", "Error loading scene")}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.table);
    log_capture_t log;
    block_mesh_t block;
    // load fails in every case, yet the block must still be safe to execute below.
    EXPECT_FALSE(block.load(parse(c.table)));
    for (const std::string& message : c.messages) EXPECT_TRUE(logged(log, message)) << message;
    EXPECT_TRUE(block.meshes.draw_list.empty());
    auto out = target(8, 8, DXGI_FORMAT_R32G32B32A32_FLOAT);
    bind({out.get()}, black);
    block.execute(render_context_t{{out.get()}, {}, {}, 0.0f, 0.0f, 0.0f});
    // Only the second table mentions missing; for it every warning must equal its one message, so
    // a missing file logs a single line.
    const bool missing = std::string(c.table).find("missing") != std::string::npos;
    for (const auto& [level, line] : log.lines) {
      if (level == LOG_LEVEL_WRN && missing) {
        EXPECT_EQ(line, c.messages[0]) << "one line for a missing file";
      }
    }
    // Nothing drawn: the black clear stands in every pixel.
    for (const rgba32f_t& px : read(*out)) ASSERT_EQ(px.r, 0.0f);
  }
  // Normals of another count than the positions are skipped: the mesh loads, draws nothing, and
  // the author is told why.
  log_capture_t log;
  block_mesh_t block;
  // Unlike the cases above, the load succeeds; the mesh is skipped with its reason.
  EXPECT_TRUE(block.load(parse("[scene]\nfilename = \"meshes/zero-normals.gltf\"\n")));
  EXPECT_TRUE(log.contains(LOG_LEVEL_WRN,
                           "glTF file meshes/zero-normals.gltf: mesh m is not drawn: it has no normals"));
  auto out = target(8, 8, DXGI_FORMAT_R32G32B32A32_FLOAT);
  bind({out.get()}, black);
  block.execute(render_context_t{{out.get()}, {}, {}, 0.0f, 0.0f, 0.0f});
  for (const rgba32f_t& px : read(*out)) ASSERT_EQ(px.r, 0.0f);
}

// The project loader keeps a mesh block whose scene failed: it draws nothing, and the timeline
// plays on into the next scene.
TEST_F(BlocksDrawTest, ProductionWithABrokenMeshPlaysOnIntoTheNextScene) {
  engine_impl_t engine;
  engine_context->engine = &engine;
  log_capture_t log;
  // The broken mesh block covers 0 to 5 s and the plasma shader block 5 to 10 s.
  ASSERT_TRUE(engine.load_project_text("", R"(
[[blocks]]
class-name = "mesh"
id = 1
start-time = 0.0
end-time = 5.0
[blocks.scene]
filename = "data/meshes/missing.glb"

[[blocks]]
class-name = "shader"
id = 2
start-time = 5.0
end-time = 10.0
[blocks.renderpass]
type = 1
rasterizer-state = 2
depth-stencil-state = 2
[blocks.renderpass.vs]
type = 1
filename = "shaders/default.hlsl"
entrypoint = "VsQuad"
[blocks.renderpass.ps]
type = 4
filename = "shaders/demo/plasma.hlsl"
entrypoint = "PsPlasma"
)").has_value());
  EXPECT_TRUE(logged(
      log,
      "project: scene.filename data/meshes/missing.glb: error loading mesh file; the block draws nothing"));
  // Both blocks are kept: the failed mesh is not dropped from the timeline.
  ASSERT_EQ(engine.get_blocks().size(), 2u);
  render_target_t* backbuffer = gsys->get_backbuffer();
  // Renders one frame at time t into the backbuffer and counts pixels whose low 24 bits, the RGB
  // bytes of each RGBA8 word, are not zero; alpha is masked off.
  auto lit_pixels = [&](float t) {
    engine.timer.seek(t);
    runtime->begin_frame();
    resources->begin_frame();
    engine.render_frame(backbuffer);
    int lit = 0;
    for (uint32_t p : read_rgba8(backbuffer->texture.get())) lit += (p & 0xffffffu) != 0 ? 1 : 0;
    return lit;
  };
  // 2.5 s falls inside the mesh block's span, 7.5 s inside the shader block's.
  EXPECT_EQ(lit_pixels(2.5f), 0) << "the broken mesh block draws nothing";
  EXPECT_GT(lit_pixels(7.5f), 0) << "the next scene plays";
  engine_context->engine = nullptr;
}

// Scripts are read through the file system; one that is missing or does not parse is logged and
// leaves the camera's components as they were. A line reading a name other than "t" is named.
TEST_F(BlocksDrawTest, CameraScriptsThatAreMissingOrDoNotParseAreLogged) {
  // The block reads its scripts through this file system rooted at scripts/pumblecrisp; its
  // messages name them as config/lsystem_camN.txt.
  auto local = create_filesystem_at(files->get_base_dir() + "/scripts/pumblecrisp");
  ASSERT_TRUE(local.has_value());
  std::unique_ptr<filesystem_t> scripts(*local);
  // The fixture's file system is put back right after the scripts are read, before any ASSERT can
  // return.
  filesystem_t* saved = g_systems->filesystem;
  g_systems->filesystem = scripts.get();
  write("scripts/config/lsystem_cam1.txt", "1\n2 + lift * t\n3\n4\n5\n6\n0\n1\n0\n");
  write("scripts/config/lsystem_cam3.txt", "1\n)\n3\n");
  write("scripts/config/lsystem_cam4.txt", "1\n25 +\n3\n4\n5\n6\n0\n1\n0\n");
  log_capture_t log;
  block_lsystem_t block;
  block.init_camera_scripts();
  g_systems->filesystem = saved;
  // Four scripts, one for each of cam1 to cam4, the missing one included.
  ASSERT_EQ(block.camera_scripts.size(), 4u);
  // Index 8 is cam1's ninth line, 0.
  EXPECT_TRUE(block.camera_scripts[0].expressions[8]);
  // A name that is not "t" reads 0: the line is kept, and named once as the script is read.
  EXPECT_TRUE(block.camera_scripts[0].expressions[1]);
  int lift = 0;
  for (const auto& [level, line] : log.lines)
    lift += level == LOG_LEVEL_WRN &&
            line == "Camera script config/lsystem_cam1.txt, line 2: \"2 + lift * t\" names lift, not a variable of "
                    "a camera script (its only one is t); it reads 0";
  EXPECT_EQ(lift, 1);
  EXPECT_TRUE(logged(log, "Unable to read camera script: config/lsystem_cam2.txt"));
  // The missing script has no expressions at all.
  EXPECT_FALSE(block.camera_scripts[1].expressions[0]);
  EXPECT_TRUE(logged(log, "Camera script config/lsystem_cam3.txt, line 2: no expression in \")\""));
  // cam3 has only three lines: index 2 holds the 3 after the failed line, and index 3 does not
  // exist in the file.
  EXPECT_TRUE(block.camera_scripts[2].expressions[2]);
  EXPECT_FALSE(block.camera_scripts[2].expressions[3]);
  EXPECT_TRUE(logged(log, "Camera script config/lsystem_cam4.txt, line 2: no expression in \"25 +\""));
  EXPECT_FALSE(block.camera_scripts[3].expressions[1]);
}

// A call of a function other than the twelve reads 0: its line is named once as the script is read,
// before any execute has registered the functions, each unknown name once and in its place.
TEST_F(BlocksDrawTest, CameraScriptCallsOfUnknownFunctionsAreNamed) {
  struct case_t {
    const char* line;
    std::vector<std::string> warnings;  // after "Camera script config/lsystem_cam1.txt, line N: "
  };
  // The lines with only known functions expect no warning; shake is named once though called
  // twice, names follow their first appearance, Sin shows that names are case sensitive, and
  // wobble(lift) warns for the function before the variable.
  const case_t cases[] = {
      {"wobble(t)", {"\"wobble(t)\" calls wobble, not a function of a camera script; it reads 0"}},
      {"sin(t) + clamp(t, 0, 1) * lerp(1, 2, t)", {}},
      {"shake(t) * jolt(2) + shake(1)",
       {"\"shake(t) * jolt(2) + shake(1)\" calls shake, jolt, not functions of a camera script; they read "
        "0"}},
      {"max(1, wiggle(t))",
       {"\"max(1, wiggle(t))\" calls wiggle, not a function of a camera script; it reads 0"}},
      {"Sin(t)", {"\"Sin(t)\" calls Sin, not a function of a camera script; it reads 0"}},
      {"wobble(lift)",
       {"\"wobble(lift)\" calls wobble, not a function of a camera script; it reads 0",
        "\"wobble(lift)\" names lift, not a variable of a camera script (its only one is t); it reads 0"}},
      {"t > 1 ? drift(t) : 0",
       {"\"t > 1 ? drift(t) : 0\" calls drift, not a function of a camera script; it reads 0"}},
      {"-spin(t)", {"\"-spin(t)\" calls spin, not a function of a camera script; it reads 0"}},
      {"exp(log(t))", {}},
  };
  // cam1 gets one case per line, so case i is line i + 1 in the expected messages.
  std::string text;
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    text += std::string(cases[i].line) + "\n";
    for (const std::string& warning : cases[i].warnings)
      expected.push_back(
          fmt::sprintf("Camera script config/lsystem_cam1.txt, line %d: %s", int(i) + 1, warning));
  }
  auto local = create_filesystem_at(files->get_base_dir() + "/scripts/pumblecrisp");
  ASSERT_TRUE(local.has_value());
  std::unique_ptr<filesystem_t> scripts(*local);
  filesystem_t* saved = g_systems->filesystem;
  g_systems->filesystem = scripts.get();
  // The other three scripts are nine plain numbers each, so every warning must come from cam1.
  for (int i = 1; i <= 4; ++i)
    write(fmt::sprintf("scripts/config/lsystem_cam%d.txt", i), i == 1 ? text : "0\n0\n0\n0\n0\n1\n0\n1\n0\n");
  log_capture_t log;
  block_lsystem_t block;
  block.init_camera_scripts();
  g_systems->filesystem = saved;
  std::vector<std::string> warned;
  for (const auto& [level, line] : log.lines)
    if (level == LOG_LEVEL_WRN) warned.push_back(line);
  // The exact list: no extra warnings, none repeated, in line order.
  EXPECT_EQ(warned, expected);
  // The lines are kept: a call the context lacks reads 0 when drawn.
  ASSERT_EQ(block.camera_scripts.size(), 4u);
  // Every line of cam1 is kept as an expression, the unknown calls included.
  for (const auto& expression : block.camera_scripts[0].expressions) EXPECT_TRUE(expression);
}

// A line whose value is not a finite number is named once, however many frames it is drawn in.
TEST_F(BlocksDrawTest, CameraScriptNonFiniteLineIsNamedOnce) {
  // Registers the functions and sets t = 1 in the shared context directly, so the script is
  // evaluated without any execute.
  register_lsystem_math_functions();
  expression_context_t& context = lsystem_expression_context();
  context.set_variable("t", 1.0f);
  log_capture_t log;
  block_lsystem_t block;
  camera_script_t script = parse_camera_script("1\nlog(0)\n3\n4\n5\n6\n0\n1\n0\n");
  for (int frame = 0; frame < 3; ++frame) {
    // The previous pose has position (0, 7, 0); the y component is kept at 7 because its line is
    // not finite.
    const camera_pose_t pose = evaluate_camera_script(script, context, {{0, 7, 0}, {}, {}});
    EXPECT_FLOAT_EQ(pose.position.y, 7.0f);
    // Script index 1 is the one the message calls lsystem_cam2.txt; it is reported three times,
    // once for each frame.
    block.report_non_finite_lines(1, script, pose.non_finite_lines);
  }
  int named = 0;
  for (const auto& [level, line] : log.lines)
    named += line ==
             "Camera script config/lsystem_cam2.txt, line 2: \"log(0)\" is not a finite number; the "
             "camera keeps that component";
  // Three reports of the same line give one message.
  EXPECT_EQ(named, 1);
}

// The real resources, except that index buffers (the L-system makes one) are refused.
class refusing_index_buffers_t final : public graphics_resources_t {
 public:
  // Holds the real resources by reference, without owning them, so the real object must outlive
  // this wrapper; every call is forwarded except index buffer creation.
  explicit refusing_index_buffers_t(graphics_resources_t& real) : real_(real) {}
  void release_all() override { real_.release_all(); }
  void begin_frame() override { real_.begin_frame(); }
  // Returns null for any arguments, which makes the L-system's pass fail at load.
  std::unique_ptr<index_buffer_t> create_index_buffer(int, int, const void*, bool) override { return nullptr; }
  std::unique_ptr<vertex_buffer_t> create_vertex_buffer(int count, int stride, const void* data,
                                                        bool dynamic) override {
    return real_.create_vertex_buffer(count, stride, data, dynamic);
  }
  std::unique_ptr<constant_buffer_t> create_constant_buffer(int size, bool dynamic, const void* data) override {
    return real_.create_constant_buffer(size, dynamic, data);
  }
  std::unique_ptr<constant_buffer_t> create_readback_buffer(int size) override {
    return real_.create_readback_buffer(size);
  }
  std::unique_ptr<render_target_t> create_indirect_args_buffer(int type) override {
    return real_.create_indirect_args_buffer(type);
  }
  std::shared_ptr<render_target_t> create_render_target(rt_size_t size_type, int width, int height,
                                                         DXGI_FORMAT format, uint32_t flags) override {
    return real_.create_render_target(size_type, width, height, format, flags);
  }
  std::unique_ptr<render_target_t> create_buffer(int count, int stride, uint32_t flags) override {
    return real_.create_buffer(count, stride, flags);
  }
  std::shared_ptr<rasterizer_state_t> create_rasterizer_state(const D3D11_RASTERIZER_DESC& desc) override {
    return real_.create_rasterizer_state(desc);
  }
  std::shared_ptr<blend_state_t> create_blend_state(const D3D11_BLEND_DESC& desc) override {
    return real_.create_blend_state(desc);
  }
  std::shared_ptr<depth_stencil_state_t> create_depth_stencil_state(const D3D11_DEPTH_STENCIL_DESC& desc) override {
    return real_.create_depth_stencil_state(desc);
  }
  std::shared_ptr<sampler_state_t> create_sampler_state(const D3D11_SAMPLER_DESC& desc) override {
    return real_.create_sampler_state(desc);
  }
  std::shared_ptr<rasterizer_state_t> get_rasterizer_state(int id) override { return real_.get_rasterizer_state(id); }
  std::shared_ptr<blend_state_t> get_blend_state(int id) override { return real_.get_blend_state(id); }
  std::shared_ptr<depth_stencil_state_t> get_depth_stencil_state(int id) override {
    return real_.get_depth_stencil_state(id);
  }
  std::shared_ptr<sampler_state_t> get_sampler_state(int id) override { return real_.get_sampler_state(id); }

 private:
  graphics_resources_t& real_;
};

// A block whose pass did not load keeps the empty pass, which has no buffers to bind: it draws
// nothing, and the warning names the description.
TEST_F(BlocksDrawTest, LsystemWithoutItsPassDrawsNothingAndNamesItsDescription) {
  struct case_t {
    const char* name;
    const char* description;  // where the description is read from; null: the content's own
    const char* bytes;        // written there; null: no file
  };
  // The first case uses the content's own description with index buffers refused; the other three
  // map the description to a broken file and use the real resources.
  const case_t cases[] = {
      {"index buffer refused", nullptr, nullptr},
      {"description missing", "broken/missing.toml", nullptr},
      {"description unparsable", "broken/garbage.toml", "[[shaders]\nvertexshader = = \"\x01\n"},
      {"vertex shader that does not load", "broken/no-vs.toml",
       "[[shaders]]\nvertexshader = \"VsNowhere\"\nlayout = [\"VF_POS\"]\npixelshader = \"PsLsystem\"\n"},
  };
  // A bare L-system block with no cameras: only the pass is under test.
  const serial::value_t& table = parse("class-name = \"lsystem\"\nid = 7\nstart-time = 0.0\nend-time = 10.0\n");
  refusing_index_buffers_t refusing(*resources);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.description) files->add_mappings({{"shaders/lsystem.toml", c.description}});
    if (c.bytes) write(c.description, c.bytes);
    // The refusing resources are installed for the load only, and put back before the checks.
    g_systems->resources = c.description ? resources.get() : static_cast<graphics_resources_t*>(&refusing);
    log_capture_t log;
    block_lsystem_t block;
    const bool loaded = block.load(table);
    g_systems->resources = resources.get();
    EXPECT_FALSE(loaded);
    int warnings = 0;
    for (const auto& [level, line] : log.lines)
      if (level == LOG_LEVEL_WRN && line.rfind("Error loading shader desc: ", 0) == 0) {
        ++warnings;
        EXPECT_NE(line.find("shaders/lsystem.toml"), std::string::npos) << line;
      }
    EXPECT_EQ(warnings, 1);
    // A failed pass leaves no cubes grown.
    EXPECT_EQ(block.cube_count, 0);

    auto out = target(16, 16, DXGI_FORMAT_R32G32B32A32_FLOAT);
    auto second = target(16, 16, DXGI_FORMAT_R32G32B32A32_FLOAT);
    // Two frames at 0.5 s and 1.0 s; as in the test below, a g of 1 in the second output marks a
    // cube, so g staying 0 means nothing was drawn.
    for (float t : {0.5f, 1.0f}) {
      bind({out.get(), second.get()}, black);
      block.execute(render_context_t{{out.get(), second.get()}, {}, {}, t, t, 0.0f});
    }
    for (const rgba32f_t& p : read(*second)) ASSERT_EQ(p.g, 0.0f);
  }
}

// An L-system block over 0 to 20 s with one camera 40 units before the origin, looking at it, its
// camera spans and the rest of its "fov" table as given.
std::string lsystem_block(const std::string& spans, const std::string& fov) {
  // The spans and the fov text are pasted in as given: fov must supply the rest of the variable
  // table after flags.
  return R"(
class-name = "lsystem"
id = 7
start-time = 0.0
end-time = 20.0
camera-spans = [)" + spans + R"(]
[[cameras]]
name = "c"
id = 1
pos = {name = "pos", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 0.0, -40.0)}, has-animation = false}
dir = {name = "dir", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 0.0, 1.0)}, has-animation = false}
up = {name = "up", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 1.0, 0.0)}, has-animation = false}
fov = {name = "fov", flags = 0, )" + fov + R"(}
near-plane = {name = "near plane", flags = 0, type = 6, default = {type = 6, value = 0.5}, has-animation = false}
far-plane = {name = "far plane", flags = 0, type = 6, default = {type = 6, value = 500.0}, has-animation = false}
)";
}

// The lens plays its keys at the block's time: at 3 s a "fov" keyed from 0.25 (0 s) to 1.25 (4 s)
// draws as a lens held at 1.0, and unlike one held at 0.25.
TEST_F(BlocksDrawTest, LsystemLensPlaysItsKeysAtTheBlocksTime) {
  // The keys lie on a straight line: at 3 s it gives 0.25 + (3 / 4) × (1.25 − 0.25) = 1.0.
  const serial::value_t& table = parse(lsystem_block(
      "{id = 1, end = 20.0}",
      "type = 6, default = {type = 6, value = 0.25}, has-animation = true, anim = {type = 6, interpolation = 3, "
      "channel_0 = [{time = 0.0, value = 0.25}, {time = 4.0, value = 1.25}]}"));
  engine_impl_t engine;
  engine_context->engine = &engine;
  // The engine runs while the three frames are drawn; it is stopped and unregistered before the
  // comparisons.
  engine.set_running(true);
  block_lsystem_t block;
  ASSERT_TRUE(block.load(table));
  const int size = 96;
  auto out = target(size, size, DXGI_FORMAT_R32G32B32A32_FLOAT);
  auto second = target(size, size, DXGI_FORMAT_R32G32B32A32_FLOAT);
  auto frame = [&] {
    bind({out.get(), second.get()}, black);
    block.execute(render_context_t{{out.get(), second.get()}, {}, {}, 3.0f, 3.0f, 0.0f});
    return read(*out);
  };
  const std::vector<rgba32f_t> keyed = frame();
  // The keyed lens is replaced by a constant 1.0 and then 0.25, giving the two frames to compare
  // with.
  block.cameras[0]->fov = construct_variable("fov", VT_FLOAT, 1.0f);
  const std::vector<rgba32f_t> held = frame();
  block.cameras[0]->fov = construct_variable("fov", VT_FLOAT, 0.25f);
  const std::vector<rgba32f_t> first = frame();
  engine.set_running(false);
  engine_context->engine = nullptr;

  // Counts pixels whose absolute differences in r, g and b add up to more than 0.05.
  auto differing = [](const std::vector<rgba32f_t>& a, const std::vector<rgba32f_t>& b) {
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i)
      count += std::fabs(a[i].r - b[i].r) + std::fabs(a[i].g - b[i].g) + std::fabs(a[i].b - b[i].b) > 0.05f;
    return count;
  };
  int covered = 0;
  for (const rgba32f_t& p : keyed) covered += p.r + p.g + p.b > 0.0f;
  EXPECT_GT(covered, 20) << "the cubes are seen";
  // At most 2 pixels may differ from the 1.0 lens, while more than half the covered pixels must
  // differ from the 0.25 lens.
  EXPECT_LE(differing(keyed, held), 2) << "drawn as the lens the keys give at 3 s";
  EXPECT_GT(differing(keyed, first), covered / 2) << "not as the lens at 0 s";
}

// Reads VmRSS, in kB, from /proc/self/status; stol skips the spaces and stops at the unit. Gives 0
// where the file or the line is absent.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// One of the two tests here that make the L-system's full-capacity buffers (about 1.3 GB of ring).
TEST_F(BlocksDrawTest, LsystemGrowsAtLoadFollowsItsScriptAndDrawsOnlyInScriptedSpans) {
  // Five spans of 4 s each, all on camera 1, and a fixed lens of 1.0.
  const serial::value_t& table = parse(lsystem_block(
      "{id = 1, end = 4.0}, {id = 1, end = 8.0}, {id = 1, end = 12.0}, {id = 1, end = 16.0}, {id = 1, end = 20.0}",
      "type = 6, default = {type = 6, value = 1.0}, has-animation = false"));
  // The two memory figures are only printed, never checked.
  const long before = resident_kib();
  block_lsystem_t block;
  {
    log_capture_t log;
    const bool loaded = block.load(table);
    // Every line logged during the load must be below warning level.
    for (const auto& [level, line] : log.lines) EXPECT_LT(level, LOG_LEVEL_WRN) << line;
    ASSERT_TRUE(loaded);
  }
  std::printf("resident memory: %ld MiB before the load, %ld MiB after\n", before / 1024, resident_kib() / 1024);
  EXPECT_EQ(block.cube_count, 5) << "defaults: the first seed only";
  // 3 × 9830400 × 44 = 1,297,612,800 bytes, the 1.3 GB above, which still fits in an int32.
  EXPECT_EQ(block.pass->geometry.dyn_vertices->capacity, 3 * 9830400 * 44);
  // 750 indices for the five cubes grown, 150 a cube.
  EXPECT_EQ(block.pass->geometry.index_buffer->count, 750) << "indices for the cubes grown, not the capacity";
  ASSERT_EQ(block.camera_scripts.size(), 4u);

  auto out = target(64, 64, DXGI_FORMAT_R32G32B32A32_FLOAT);
  auto second = target(64, 64, DXGI_FORMAT_R32G32B32A32_FLOAT);
  bind({out.get(), second.get()}, black);
  const float t = 1.5f;
  // 1.5 s lies in the first span, 0 to 4 s, which the first script drives.
  block.execute(render_context_t{{out.get(), second.get()}, {}, {}, t, t, 0.0f});
  // The production's first script: an orbit at radius 42 around the structure.
  const float3* pos = std::get_if<float3>(&block.cameras[0]->pos->value.value);
  ASSERT_TRUE(pos);
  // At t = 1.5 the angle is 0.525 rad: x ≈ 0.501 × 42 ≈ 21.0 and z ≈ -0.865 × 42 ≈ -36.3.
  EXPECT_NEAR(pos->x, std::sin(t * 0.35f) * 42.0f, 1e-3f);
  EXPECT_NEAR(pos->z, -std::cos(t * 0.35f) * 42.0f, 1e-3f);
  int covered = 0;
  // Counts second-output pixels whose g is exactly 1.
  for (const rgba32f_t& p : read(*second)) covered += p.g == 1.0f ? 1 : 0;
  EXPECT_GT(covered, 0) << "the cubes are seen";

  // Past the four scripts: no camera update and no draw.
  block.start_time = -17.0f;
  // A marker position: if the camera were updated, x would no longer read 1.
  block.cameras[0]->pos->value.set(float3{1, 2, 3});
  bind({out.get(), second.get()}, black);
  block.execute(render_context_t{{out.get(), second.get()}, {}, {}, 17.0f, 0.0f, 0.0f});
  EXPECT_EQ(block.get_active_span_index(), 4);
  EXPECT_EQ(std::get<float3>(block.cameras[0]->pos->value.value).x, 1.0f);
  // No draw in the unscripted span: g stays 0 everywhere.
  for (const rgba32f_t& p : read(*second)) ASSERT_EQ(p.g, 0.0f);
}

}  // namespace
