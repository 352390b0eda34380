// The graphics runtime: real draws through its state-set, geometry, constant-buffer, resource and
// render-target calls, read back and compared with hand-derived pixels; its caches, the unbinding
// edge cases, UAV counters and tracing.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "graphics/geometry.h"
#include "graphics/input_layout.h"
#include "shaders/shader.h"
#include "graphics/state_set.h"
#include "common/graphics_test_support.h"

namespace {

using d3d11_test::rgba;
using graphics_test::graphics_fixture_t;

// Positions straight through; a constant colour from b0.
const char* position_vs = R"(
float4 main(float4 pos : POSITION) : SV_Position { return pos; })";
// Returns the single float4 in b0 for every pixel; bind_constant_colour fills it with exactly 16
// bytes.
const char* constant_ps = R"(
cbuffer colour : register(b0) { float4 value; };
float4 main(float4 pos : SV_Position) : SV_Target { return value; })";

// One triangle that covers the whole viewport, as four-component positions.
const float fullscreen_positions[] = {-1, -1, 0, 1, -1, 3, 0, 1, 3, -1, 0, 1};

// Fixture that compiles one position-only vertex shader, its input layout and the constant-colour
// pixel shader once per test. The helpers below bind them with a vertex buffer and a colour, so
// each test needs only a target and a draw. Helper-made objects are kept in members so they stay
// alive across the draw.
class GraphicsRuntimeTest : public graphics_fixture_t {
 protected:
  void SetUp() override {
    graphics_fixture_t::SetUp();
    // Leaves early when the base fixture skipped or failed, so no device call is made on a missing
    // device.
    if (IsSkipped() || HasFatalFailure()) return;
    vs = vertex_shader(position_vs);
    // One four-float POSITION element, matching position_vs's input and the 16-byte stride every
    // geometry here uses.
    const auto elements = build_input_layout({VF_POS_XYZW});
    // CreateInputLayout checks the elements against the vertex shader bytecode it is given, so it
    // reads last_vs_code straight after vertex_shader compiles position_vs.
    ASSERT_EQ(device->CreateInputLayout(elements.data(), UINT(elements.size()), last_vs_code.data(),
                                        last_vs_code.size(), &layout),
              S_OK);
    ps = pixel_shader(constant_ps);
  }
  void TearDown() override {
    // Everything the fixture holds is released before the base TearDown runs, so none of it
    // outlives the graphics objects the base fixture set up.
    vs.Release();
    ps.Release();
    layout.Release();
    colour_buffer.reset();
    // Resetting the state set and geometry drops their state objects and vertex buffer.
    draw_states = {};
    draw_geometry = {};
    graphics_fixture_t::TearDown();
  }

  // The pass-like set-up: the position shaders, the geometry and the colour in b0.
  void bind_constant_colour(const geometry_t& geometry, const float colour[4]) {
    // The raw shaders go to the context directly rather than through the runtime. Tests that need
    // another pixel shader call PSSetShader after this helper to replace the one set here.
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    runtime->set_input_layout(layout);
    runtime->set_geometry(geometry);
    // The false flag gives an unmappable buffer, as MappedBuffersAreWrittenWholeByDiscard shows. A
    // new buffer is therefore made for each colour, and assigning it releases the previous one.
    colour_buffer = resources->create_constant_buffer(16, false, colour);
    runtime->set_constant_buffer(STAGE_PIXEL, 0, colour_buffer.get());
  }

  geometry_t fullscreen_geometry() {
    geometry_t geometry;
    // 16 bytes per vertex: four floats of position.
    geometry.stride = 16;
    geometry.vertex_buffer = resources->create_vertex_buffer(3, 16, fullscreen_positions, false);
    return geometry;
  }

  // The state set of the given presets (no culling) and the full-screen triangle in the colour.
  void prepare_fullscreen(int depth_stencil, int blend, const float colour[4],
                          std::vector<int32_t> samplers = {}) {
    // Rasterizer preset 2 is the no-culling one. The samplers list picks presets by index, slot by
    // slot.
    ASSERT_TRUE(draw_states.create(depth_stencil, blend, 2, samplers));
    runtime->set_state_set(draw_states);
    // Held in draw_geometry so the vertex buffer lives until the next call or TearDown.
    draw_geometry = fullscreen_geometry();
    bind_constant_colour(draw_geometry, colour);
  }

  std::shared_ptr<render_target_t> target(int w, int h, uint32_t flags = RT_SRV) {
    // Targets here are RGBA8 UNORM at an explicit size. Callers add RT_DEPTH to the flags when the
    // target needs a depth buffer.
    return resources->create_render_target(RT_SIZE_EXPLICIT, w, h, DXGI_FORMAT_R8G8B8A8_UNORM, flags);
  }

  static void expect_near(uint32_t actual, uint32_t expected) {
    // Walks the four channels at shifts 0, 8, 16 and 24, allowing one step of rounding in each.
    // For example, 0.1 × 255 = 25.5 may land on 25 or 26.
    for (int shift = 0; shift < 32; shift += 8) {
      const int a = int(actual >> shift & 0xFF), e = int(expected >> shift & 0xFF);
      EXPECT_LE(std::abs(a - e), 1) << std::hex << actual << " vs " << expected;
    }
  }

  // A full-screen triangle at depth z in the colour, depth-tested (LESS, writes on) into
  // whatever target is bound.
  void draw_at_depth(float z, const float colour[4]) {
    geometry_t geometry;
    geometry.stride = 16;
    float positions[12];
    std::memcpy(positions, fullscreen_positions, sizeof(positions));
    // Sets z, the third float of each four-float vertex. For v = 1 that is positions[6].
    for (int v = 0; v < 3; ++v) positions[v * 4 + 2] = z;
    // A fresh buffer per call, so the shared fullscreen_positions array is never changed.
    geometry.vertex_buffer = resources->create_vertex_buffer(3, 16, positions, false);
    state_set_t states;
    // Depth preset 1 is the LESS test with writes on, as this function's comment states. Blend
    // preset 1 is the one the other tests use with blending off.
    ASSERT_TRUE(states.create(1, 1, 2, {}));
    runtime->set_state_set(states);
    bind_constant_colour(geometry, colour);
    runtime->draw(3, 0);
  }

  // Whether the target's depth buffer holds 1.0: a draw at 0.5 passes only then, after the
  // depth was first lowered to 0.2 by the caller.
  bool depth_is_cleared(render_target_t* rt) {
    const float marker[4] = {1, 1, 0, 1};
    // Binds without clearing colour or depth, so the depth the caller left stays in place. With
    // depth 1.0 the 0.5 draw passes LESS; with 0.2 it fails.
    runtime->set_render_target(rt, nullptr, false);
    draw_at_depth(0.5f, marker);
    // Only texel 0 is read. Callers leave something other than yellow there (black draws or a
    // clear), so a failed depth test cannot read as a pass.
    return read_rgba8(rt->texture)[0] == rgba(255, 255, 0, 255);
  }

  com_ptr_t<ID3D11VertexShader> vs;
  com_ptr_t<ID3D11PixelShader> ps;
  com_ptr_t<ID3D11InputLayout> layout;
  // The buffer bound at pixel b0. It is replaced on each bind_constant_colour and must outlive the
  // draws that read it.
  std::unique_ptr<constant_buffer_t> colour_buffer;
  // Members rather than locals, so the state objects and vertex buffer from prepare_fullscreen
  // survive until the test draws.
  state_set_t draw_states;
  geometry_t draw_geometry;
};

TEST_F(GraphicsRuntimeTest, BeginFrameBindsTheBackBufferAndClearsItToTheFrameColour) {
  runtime->begin_frame();
  // begin_frame binds the back buffer in slot 0. In this fixture that buffer is 64 by 32.
  EXPECT_EQ(runtime->get_render_target(0), gsys->backbuffer.get());
  const float2 size = runtime->get_render_target_size(0);
  EXPECT_EQ(size.x, 64.0f);
  EXPECT_EQ(size.y, 32.0f);
  const auto pixels = read_rgba8(gsys->backbuffer->texture);
  // 0.1, 0.2, 0.5 and 1.0 in eight bits.
  expect_near(pixels[0], rgba(26, 51, 128, 255));
  // The last pixel is checked as well, so the clear must cover the whole buffer and not only its
  // start.
  expect_near(pixels.back(), rgba(26, 51, 128, 255));
}

TEST_F(GraphicsRuntimeTest, BeginFrameAlsoClearsTheBackBufferDepth) {
  const float black[4] = {0, 0, 0, 0};
  // The true flag clears depth; the 0.2 draw then lowers it everywhere. begin_frame must raise it
  // back to 1.0 for the 0.5 marker to pass.
  runtime->set_render_target(gsys->backbuffer.get(), black, true);
  draw_at_depth(0.2f, black);
  runtime->begin_frame();
  EXPECT_TRUE(depth_is_cleared(gsys->backbuffer.get()));
}

TEST_F(GraphicsRuntimeTest, AFullScreenDrawBlendsThroughTheStateSetIntoTheClearedTarget) {
  auto rt = target(16, 8);
  const float clear[4] = {0.25f, 0.0f, 0.5f, 1.0f};
  // set_render_target answers the target it replaced. Nullptr means slot 0 was empty at the start
  // of the test.
  EXPECT_EQ(runtime->set_render_target(rt.get(), clear, false), nullptr);
  const float colour[4] = {0.5f, 0.25f, 0.0f, 0.0f};
  // One-one blending adds the colour to the clear: (0.25 + 0.5, 0 + 0.25, 0.5 + 0, 1 + 0) = (0.75,
  // 0.25, 0.5, 1). In eight bits that is 191.25, 63.75, 127.5 and 255, expected within one as
  // (191, 64, 128, 255).
  prepare_fullscreen(2, 4, colour);  // depth off, "oneone", no culling
  runtime->draw(3, 0);
  // Added on top of the clear colour.
  for (uint32_t p : read_rgba8(rt->texture)) expect_near(p, rgba(191, 64, 128, 255));
}

TEST_F(GraphicsRuntimeTest, IndexedDrawsFromTheDynamicRingUseTheReturnedBaseVertex) {
  auto rt = target(8, 8);
  const float black[4] = {0, 0, 0, 0};
  runtime->set_render_target(rt.get(), black, false);
  state_set_t states;
  ASSERT_TRUE(states.create(2, 1, 2, {}));
  runtime->set_state_set(states);

  geometry_t geometry;
  // Room for six 16-byte vertices: exactly the two three-vertex batches below.
  geometry.create_dynamic_vertices(6, 16);
  const uint32_t indices[] = {0, 1, 2};
  geometry.create_index_buffer(3, 0, indices);
  // A first batch of three vertices far off screen, then the full-screen triangle.
  dyn_buffer_base& ring = *geometry.dyn_vertices;
  const float off_screen[12] = {5, 5, 0, 1, 6, 5, 0, 1, 5, 6, 0, 1};
  // Both batches are written at the start of shadow. The answers 0 and 3 show that commit places
  // each batch after the previous one and returns its first vertex index.
  std::memcpy(ring.shadow, off_screen, sizeof(off_screen));
  EXPECT_EQ(ring.commit(ring.shadow + sizeof(off_screen)), 0);
  std::memcpy(ring.shadow, fullscreen_positions, sizeof(fullscreen_positions));
  const int base = ring.commit(ring.shadow + sizeof(fullscreen_positions));
  EXPECT_EQ(base, 3);

  const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  bind_constant_colour(geometry, colour);
  // Indices 0 to 2 plus base 3 read vertices 3 to 5, the full-screen triangle. With base 0 the
  // off-screen triangle would be drawn instead, and the target would stay black.
  runtime->draw_indexed(3, 0, base);
  // Exact comparison, since 0 and 1 convert to 0 and 255 without rounding.
  for (uint32_t p : read_rgba8(rt->texture)) EXPECT_EQ(p, rgba(0, 255, 0, 255));
}

TEST_F(GraphicsRuntimeTest, OnlyReadyShadersAreBoundAndTheVertexShaderBringsItsLayout) {
  auto rt = target(2, 2);
  runtime->set_render_target(rt.get(), nullptr, false);
  const float colour[4] = {1, 0, 0, 1};
  prepare_fullscreen(2, 1, colour);
  // Clears the layout and vertex shader, so the red pixel below proves that set_vertex_shader
  // bound both the shader_t's vertex_shader and its input_layout.
  runtime->set_input_layout(nullptr);
  context->VSSetShader(nullptr, nullptr, 0);

  // The shader_t is filled by hand with already compiled objects and marked READY, instead of
  // being loaded from the path.
  shader_t vertex(STAGE_VERTEX, path_info_t("shaders/test.hlsl"), "main");
  vertex.vertex_shader = vs;
  vertex.input_layout = layout;
  vertex.state = SHADER_STATE_READY;
  runtime->set_vertex_shader(&vertex);
  shader_t red(STAGE_PIXEL, path_info_t("shaders/test.hlsl"), "red");
  red.pixel_shader = ps;
  red.state = SHADER_STATE_READY;
  runtime->set_pixel_shader(&red);
  runtime->draw(3, 0);
  EXPECT_EQ(read_rgba8(rt->texture)[0], rgba(255, 0, 0, 255));

  shader_t green(STAGE_PIXEL, path_info_t("shaders/test.hlsl"), "green");
  green.pixel_shader = pixel_shader(R"(
float4 main(float4 pos : SV_Position) : SV_Target { return float4(0, 1, 0, 1); })");
  // For a NEW or FAILED shader the runtime leaves the earlier red shader bound, so the redraw
  // stays red. If green had been bound, it would have overwritten the red.
  for (int32_t state : {SHADER_STATE_NEW, SHADER_STATE_FAILED}) {
    green.state = state;
    runtime->set_pixel_shader(&green);
    runtime->draw(3, 0);
    EXPECT_EQ(read_rgba8(rt->texture)[0], rgba(255, 0, 0, 255)) << state;
  }
  green.state = SHADER_STATE_READY;
  runtime->set_pixel_shader(&green);
  runtime->draw(3, 0);
  EXPECT_EQ(read_rgba8(rt->texture)[0], rgba(0, 255, 0, 255));

  // Null unbinds the stages; the draw then reaches no target.
  runtime->set_vertex_shader(nullptr);
  runtime->set_pixel_shader(nullptr);
  runtime->set_geometry_shader(nullptr);
  runtime->set_compute_shader(nullptr);
  const float black[4] = {0, 0, 0, 0};
  // Cleared to black first, so a draw that still reached the target would show as a non-zero
  // texel.
  runtime->clear_render_target(rt.get(), black);
  runtime->draw(3, 0);
  EXPECT_EQ(read_rgba8(rt->texture)[0], 0u);
}

TEST_F(GraphicsRuntimeTest, SamplersAndShaderResourcesReachThePixelShader) {
  // Left texel red, right texel green, sampled with point clamp from the state set's slot 0.
  const uint32_t texels[2] = {rgba(255, 0, 0, 255), rgba(0, 255, 0, 255)};
  // Two by one texels, one mip level, one array slice, one sample.
  D3D11_TEXTURE2D_DESC desc{
      2, 1, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  // A row pitch of 8 bytes: two texels of four bytes each.
  const D3D11_SUBRESOURCE_DATA init{texels, 8, 0};
  com_ptr_t<ID3D11Texture2D> texture;
  ASSERT_EQ(device->CreateTexture2D(&desc, &init, &texture), S_OK);
  com_ptr_t<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &srv), S_OK);

  auto rt = target(4, 2);
  runtime->set_render_target(rt.get(), nullptr, false);
  const float unused[4] = {};
  // The samplers list puts preset 2 in slot 0. The expected pixels below need point filtering with
  // no blending between the two texels.
  prepare_fullscreen(2, 1, unused, {2});
  auto sample_ps = pixel_shader(R"(
Texture2D image : register(t0);
SamplerState point_clamp : register(s0);
float4 main(float4 pos : SV_Position) : SV_Target { return image.Sample(point_clamp, pos.xy / float2(4, 2)); })");
  context->PSSetShader(sample_ps, nullptr, 0);
  // The runtime records the view it binds. That record is what has_shader_resource and
  // get_shader_resource_size answer from, here 2 by 1.
  runtime->set_shader_resource(STAGE_PIXEL, 0, srv);
  EXPECT_TRUE(runtime->has_shader_resource(0));
  const float2 size = runtime->get_shader_resource_size(0);
  EXPECT_EQ(size.x, 2.0f);
  EXPECT_EQ(size.y, 1.0f);
  runtime->draw(3, 0);
  const auto pixels = read_rgba8(rt->texture);
  const uint32_t red = rgba(255, 0, 0, 255), green = rgba(0, 255, 0, 255);
  EXPECT_EQ(pixels, std::vector<uint32_t>({red, red, green, green, red, red, green, green}));
}

TEST_F(GraphicsRuntimeTest, UnsettingShaderResourcesTouchesOnlyTheSlotsTheRuntimeBound) {
  auto red = target(1, 1);
  auto blue = target(1, 1);
  const float red_colour[4] = {1, 0, 0, 1}, blue_colour[4] = {0, 0, 1, 1};
  // The two 1x1 targets serve as textures through their srv once cleared to these colours.
  runtime->clear_render_target(red.get(), red_colour);
  runtime->clear_render_target(blue.get(), blue_colour);

  auto rt = target(2, 2);
  runtime->set_render_target(rt.get(), nullptr, false);
  const float unused[4] = {};
  prepare_fullscreen(2, 1, unused);
  auto sum_ps = pixel_shader(R"(
Texture2D first : register(t0);
Texture2D third : register(t2);
float4 main(float4 pos : SV_Position) : SV_Target { return first.Load(int3(0, 0, 0)) + third.Load(int3(0, 0, 0)); })");
  context->PSSetShader(sum_ps, nullptr, 0);

  // Slot 0 through the runtime, slot 2 behind its back.
  runtime->set_shader_resource(STAGE_PIXEL, 0, red->srv);
  // Bound straight on the context, so the runtime's record of slot 2 stays empty.
  ID3D11ShaderResourceView* direct[1] = {blue->srv};
  context->PSSetShaderResources(2, 1, direct);
  EXPECT_FALSE(runtime->has_shader_resource(2));
  runtime->draw(3, 0);
  // Red plus blue is (1, 0, 1, 2); the UNORM target clamps the alpha to 1.
  EXPECT_EQ(read_rgba8(rt->texture)[0], rgba(255, 0, 255, 255));

  // Unbinds slots 0 to 3 only where the runtime recorded a view. An unbound slot then loads as
  // zero, leaving only blue in the sum.
  runtime->unset_shader_resources(STAGE_PIXEL, 0, 4);
  EXPECT_FALSE(runtime->has_shader_resource(0));
  EXPECT_EQ(runtime->get_shader_resource_size(0).x, 0.0f);
  runtime->draw(3, 0);
  // Slot 0 now reads nothing; slot 2 was never cached, so no call reached it.
  EXPECT_EQ(read_rgba8(rt->texture)[0], rgba(0, 0, 255, 255));
}

TEST_F(GraphicsRuntimeTest, SeveralTargetsClearByTheirOwnColourAndDepthOfEveryTarget) {
  auto first = target(4, 4);
  auto second = target(4, 4, RT_SRV | RT_DEPTH);
  const float green[4] = {0, 1, 0, 1}, black[4] = {0, 0, 0, 0};
  // Second's depth is cleared and then lowered to 0.2 by the draw, so the final depth_is_cleared
  // can tell whether set_render_targets cleared it again.
  runtime->set_render_target(second.get(), black, true);
  draw_at_depth(0.2f, black);
  std::vector<render_target_t*> list = {first.get(), second.get()};
  const float* colours[2] = {green, nullptr};
  // Binding the back buffer alone first makes the answer known: back buffer in slot 0, nothing in
  // slot 1.
  runtime->set_render_target(gsys->backbuffer.get(), nullptr, false);
  // Each non-null colour clears its own target, and nullptr skips that target's colour. The true
  // flag clears the depth of every listed target that has one.
  const auto previous = runtime->set_render_targets(list, colours, true);
  ASSERT_EQ(previous.size(), 2);
  EXPECT_EQ(previous[0], gsys->backbuffer.get());
  EXPECT_EQ(previous[1], nullptr);
  EXPECT_EQ(runtime->get_render_target(0), first.get());
  EXPECT_EQ(runtime->get_render_target(1), second.get());

  EXPECT_EQ(read_rgba8(first->texture)[0], rgba(0, 255, 0, 255));
  // Target 1 had no colour.
  EXPECT_EQ(read_rgba8(second->texture)[0], 0u);

  // Both targets receive the draw (blend off, depth not bound).
  const float colour[4] = {1, 0, 0, 1};
  prepare_fullscreen(1, 1, colour);
  auto two_ps = pixel_shader(R"(
struct out_t { float4 a : SV_Target0; float4 b : SV_Target1; };
out_t main(float4 pos : SV_Position) { out_t o; o.a = float4(1, 0, 0, 1); o.b = float4(0, 0, 1, 1); return o; })");
  context->PSSetShader(two_ps, nullptr, 0);
  runtime->draw(3, 0);
  // Texel 5 of a 4x4 target is row 1, column 1, well inside the triangle.
  EXPECT_EQ(read_rgba8(first->texture)[5], rgba(255, 0, 0, 255));
  EXPECT_EQ(read_rgba8(second->texture)[5], rgba(0, 0, 255, 255));

  // Restoring takes the remembered list back.
  runtime->set_render_targets(previous, {}, false);
  EXPECT_EQ(runtime->get_render_target(0), gsys->backbuffer.get());
  EXPECT_EQ(runtime->get_render_target(1), nullptr);

  // Target 1's depth was cleared though target 0 had no depth to bind.
  EXPECT_TRUE(depth_is_cleared(second.get()));
}

// Binding one target leaves the others unbound on the device, so the record forgets them too: a
// later save and restore around a block must not bring back a target that was unbound meanwhile,
// and a two-target draw after it writes into nothing but what is bound.
TEST_F(GraphicsRuntimeTest, BindingOneTargetForgetsTheOthersAndARestoreBindsOnlyWhatWasBound) {
  auto first = target(4, 4), second = target(4, 4), single = target(4, 4), out0 = target(4, 4),
       out1 = target(4, 4);
  const float black[4] = {0, 0, 0, 0};
  // Cleared to black so that an unwanted write into any of them would show.
  for (auto* t : {first.get(), second.get(), single.get()}) runtime->clear_render_target(t, black);
  std::vector<render_target_t*> pair = {first.get(), second.get()};
  runtime->set_render_targets_clear_all(pair, nullptr, false);
  // Binding single answers first, the old slot 0, and leaves slot 1 empty in the record as on the
  // device.
  EXPECT_EQ(runtime->set_render_target(single.get(), nullptr, false), first.get());
  EXPECT_EQ(runtime->get_render_target(1), nullptr);

  // As the engine does around a block: its outputs bound, then what was bound before restored.
  std::vector<render_target_t*> outputs = {out0.get(), out1.get()};
  // The answer is single and an empty slot, so restoring it must not bring second back.
  const auto previous = runtime->set_render_targets_clear_all(outputs, nullptr, false);
  runtime->set_render_targets(previous, {}, false);
  EXPECT_EQ(runtime->get_render_target(0), single.get());
  EXPECT_EQ(runtime->get_render_target(1), nullptr);

  const float colour[4] = {1, 0, 0, 1};
  prepare_fullscreen(1, 1, colour);
  auto two_ps = pixel_shader(R"(
struct out_t { float4 a : SV_Target0; float4 b : SV_Target1; };
out_t main(float4 pos : SV_Position) { out_t o; o.a = float4(1, 0, 0, 1); o.b = float4(0, 0, 1, 1); return o; })");
  context->PSSetShader(two_ps, nullptr, 0);
  runtime->draw(3, 0);
  EXPECT_EQ(read_rgba8(single->texture)[5], rgba(255, 0, 0, 255));
  // Second saw no clear or draw since the black clear, so any non-zero texel means the two-target
  // draw reached it.
  EXPECT_EQ(read_rgba8(second->texture)[5], 0u) << "a target unbound before the block was bound again";
}

// A shorter list replaces what was bound; restoring brings back every target it replaced.
TEST_F(GraphicsRuntimeTest, RestoringAfterAShorterListBindsEveryTargetAgain) {
  auto first = target(4, 4), second = target(4, 4), other = target(4, 4);
  std::vector<render_target_t*> pair = {first.get(), second.get()};
  runtime->set_render_targets_clear_all(pair, nullptr, false);
  std::vector<render_target_t*> one = {other.get()};
  // The answer holds both earlier targets although the new list has one, so the restore rebinds
  // both.
  const auto previous = runtime->set_render_targets_clear_all(one, nullptr, false);
  EXPECT_EQ(runtime->get_render_target(1), nullptr);
  runtime->set_render_targets(previous, {}, false);
  EXPECT_EQ(runtime->get_render_target(0), first.get());
  EXPECT_EQ(runtime->get_render_target(1), second.get());
}

// The record of bound targets after each way of binding equals what the device has bound, and
// every call answers what was bound before it.
TEST_F(GraphicsRuntimeTest, TheRecordOfBoundTargetsFollowsOneAndSeveralTargets) {
  // Each target has its own size, so every slot's size identifies which target the record holds.
  auto a = target(2, 2), b = target(4, 2), c = target(8, 4), d = target(2, 6), e = target(6, 6), f = target(1, 3);
  render_target_t* const back = gsys->backbuffer.get();
  // begin_frame puts the back buffer in slot 0; the first step's answer starts from it.
  runtime->begin_frame();
  struct step_t {
    const char* what;
    std::function<std::vector<render_target_t*>()> call;  // what the call answered
    std::vector<render_target_t*> answer;
    std::vector<render_target_t*> record;  // slots 0 to 3 afterwards
  };
  auto several = [&](std::vector<render_target_t*> list) {
    // The list is captured by value, so the call still owns it when the step runs later in the
    // loop.
    return [this, list] {
      const bound_targets_t previous = runtime->set_render_targets(list, {}, false);
      return std::vector<render_target_t*>(previous.begin(), previous.end());
    };
  };
  // Steps run in order, each from the record the previous one left. Across the table each answer
  // spans the longer of the new list and the slots bound before; for example, clear all of one
  // answers e and f.
  const step_t steps[] = {
      {"three targets", several({a.get(), b.get(), c.get()}), {back, nullptr, nullptr},
       {a.get(), b.get(), c.get(), nullptr}},
      {"one target", [&] { return std::vector<render_target_t*>{runtime->set_render_target(d.get(), nullptr, false)}; },
       {a.get()}, {d.get(), nullptr, nullptr, nullptr}},
      {"two targets", several({e.get(), f.get()}), {d.get(), nullptr}, {e.get(), f.get(), nullptr, nullptr}},
      {"clear all of one",
       [&] {
         const std::vector<render_target_t*> list = {a.get()};
         const bound_targets_t previous = runtime->set_render_targets_clear_all(list, nullptr, false);
         return std::vector<render_target_t*>(previous.begin(), previous.end());
       },
       {e.get(), f.get()}, {a.get(), nullptr, nullptr, nullptr}},
      {"unset two",
       [&] {
         // Slots 1 and 2 are already empty, so the record and slot 0 must be unchanged.
         runtime->unset_render_targets(1, 2);
         return std::vector<render_target_t*>{};
       },
       {}, {a.get(), nullptr, nullptr, nullptr}},
  };
  for (const step_t& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.call(), step.answer);
    for (int slot = 0; slot < 4; ++slot) {
      EXPECT_EQ(runtime->get_render_target(slot), step.record[slot]) << slot;
      const render_target_t* t = step.record[slot];
      const float2 size = runtime->get_render_target_size(slot);
      // An empty slot answers size zero; a bound one answers its viewport.
      EXPECT_EQ(size.x, t ? t->viewport.Width : 0.0f) << slot;
      EXPECT_EQ(size.y, t ? t->viewport.Height : 0.0f) << slot;
    }
  }

  // After one target the record holds that target alone, as the device does: a two-target draw
  // reaches it and nothing else.
  const float black[4] = {0, 0, 0, 0};
  // Both e and f are cleared to black before d alone is bound, so a write into f would show as
  // white.
  runtime->set_render_targets_clear_all(std::vector<render_target_t*>{e.get(), f.get()}, black, false);
  runtime->set_render_target(d.get(), black, false);
  EXPECT_EQ(runtime->get_render_target(1), nullptr);
  const float white[4] = {1, 1, 1, 1};
  prepare_fullscreen(2, 1, white);
  auto two_ps = pixel_shader(R"(
struct out_t { float4 a : SV_Target0; float4 b : SV_Target1; };
out_t main(float4 pos : SV_Position) { out_t o; o.a = float4(1, 1, 1, 1); o.b = float4(1, 1, 1, 1); return o; })");
  context->PSSetShader(two_ps, nullptr, 0);
  runtime->draw(3, 0);
  EXPECT_EQ(read_rgba8(d->texture)[0], rgba(255, 255, 255, 255));
  EXPECT_EQ(read_rgba8(f->texture)[0], 0u);
}

// The geometry's stride reads a vertex buffer; a dynamic ring is read with its own stride.
TEST_F(GraphicsRuntimeTest, SetGeometryTakesTheGeometrysStrideOrTheRingsOwn) {
  auto rt = target(4, 4);
  const float black[4] = {0, 0, 0, 0};
  runtime->set_render_target(rt.get(), black, false);
  const float green[4] = {0, 1, 0, 1};
  prepare_fullscreen(2, 1, green);
  // Every second position is the full-screen triangle; the others lie off screen.
  const float interleaved[24] = {-1, -1, 0, 1, 5, 5, 0, 1, -1, 3, 0, 1, 6, 5, 0, 1, 3, -1, 0, 1, 5, 6, 0, 1};
  geometry_t strided;
  // Six 16-byte vertices in the buffer, but a 32-byte stride reads only vertices 0, 2 and 4:
  // (-1,-1), (-1,3) and (3,-1).
  strided.vertex_buffer = resources->create_vertex_buffer(6, 16, interleaved, false);
  strided.stride = 32;
  runtime->set_geometry(strided);
  runtime->draw(3, 0);
  // ASSERT stops at the first wrong pixel rather than reporting every one.
  for (uint32_t p : read_rgba8(rt->texture)) ASSERT_EQ(p, rgba(0, 255, 0, 255));

  runtime->clear_render_target(rt.get(), black);
  geometry_t ring;
  // The ring's own 16-byte stride is what set_geometry uses; the 48 set below would skip past the
  // three vertices.
  ring.create_dynamic_vertices(3, 16);
  ring.stride = 48;  // not read for a ring
  std::memcpy(ring.dyn_vertices->shadow, fullscreen_positions, sizeof(fullscreen_positions));
  const int base = ring.dyn_vertices->commit(ring.dyn_vertices->shadow + sizeof(fullscreen_positions));
  runtime->set_geometry(ring);
  // The base from commit is the first vertex of the batch just written.
  runtime->draw(3, base);
  for (uint32_t p : read_rgba8(rt->texture)) ASSERT_EQ(p, rgba(0, 255, 0, 255));
}

TEST_F(GraphicsRuntimeTest, ClearAllClearsEveryTargetWithTheOneColour) {
  auto first = target(2, 2);
  auto second = target(2, 2);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  std::vector<render_target_t*> list = {first.get(), second.get()};
  runtime->set_render_targets_clear_all(list, grey, false);
  // 0.5 × 255 = 127.5, expected within one as 128. Texel 3 is the last of a 2x2 target.
  expect_near(read_rgba8(first->texture)[3], rgba(128, 128, 128, 255));
  expect_near(read_rgba8(second->texture)[3], rgba(128, 128, 128, 255));
}

TEST_F(GraphicsRuntimeTest, AGpuBufferInTheTargetListBindsAsAUavAfterTheViewsWithItsCounterReset) {
  // 64 elements of 4 bytes, with an append counter on its UAV.
  auto list_buffer = resources->create_buffer(64, 4, BUF_UAV | BUF_SRV | BUF_APPEND);
  ASSERT_TRUE(list_buffer);
  // Five items appended before: binding with the targets starts the counter at 0 again.
  auto append_cs = compute_shader(R"(
AppendStructuredBuffer<uint> items : register(u0);
[numthreads(1, 1, 1)] void main(uint3 id : SV_DispatchThreadID) { items.Append(id.x); })");
  context->CSSetShader(append_cs, nullptr, 0);
  // An initial count of 0 starts the counter afresh. Five one-thread groups then append five
  // items.
  runtime->set_compute_uav(0, list_buffer->uav, 0);
  runtime->dispatch(5, 1, 1);
  // Unbound before the counter is read.
  runtime->unset_compute_uavs(0, 1);
  EXPECT_EQ(runtime->read_uav_counter(list_buffer->uav), 5u);

  auto rt = target(4, 2);
  std::vector<render_target_t*> list = {rt.get(), list_buffer.get()};
  // The buffer follows the one colour view, so it binds at u1, the register append_ps names. Its
  // counter is reset to 0.
  runtime->set_render_targets_clear_all(list, nullptr, false);
  const float colour[4] = {1, 1, 1, 1};
  prepare_fullscreen(2, 1, colour);
  auto append_ps = pixel_shader(R"(
AppendStructuredBuffer<uint> items : register(u1);
float4 main(float4 pos : SV_Position) : SV_Target { items.Append(uint(pos.x)); return float4(1, 1, 1, 1); })");
  context->PSSetShader(append_ps, nullptr, 0);
  // A 4x2 target has eight pixels, each appending once, so the counter goes from 0 to 8 rather
  // than from 5.
  runtime->draw(3, 0);
  // A range of eight slots takes in the buffer's UAV slot as well as the colour target.
  runtime->unset_render_targets(0, 8);
  EXPECT_EQ(runtime->get_render_target(0), nullptr);
  EXPECT_EQ(runtime->read_uav_counter(list_buffer->uav), 8u);
  EXPECT_EQ(read_rgba8(rt->texture)[7], rgba(255, 255, 255, 255));
}

TEST_F(GraphicsRuntimeTest, ReadingTheCounterAfterThirtySevenAppendsGivesThirtySeven) {
  auto list_buffer = resources->create_buffer(64, 4, BUF_UAV | BUF_SRV | BUF_APPEND | BUF_COUNT_BUFFER);
  auto append_cs = compute_shader(R"(
AppendStructuredBuffer<uint> items : register(u0);
[numthreads(1, 1, 1)] void main(uint3 id : SV_DispatchThreadID) { items.Append(id.x); })");
  context->CSSetShader(append_cs, nullptr, 0);
  std::vector<ID3D11UnorderedAccessView*> views = {list_buffer->uav};
  std::vector<uint32_t> counts = {0};
  // A count of 0 for the one view sets its counter to 0 on binding.
  runtime->set_compute_uavs(0, views, counts);
  runtime->dispatch(37, 1, 1);
  EXPECT_EQ(runtime->read_uav_counter(list_buffer->uav), 37u);
  // Unbinding keeps the counter; binding again with "keep" continues from it.
  runtime->unset_compute_uavs(0, 1);
  // ~0u asks D3D11 to keep the counter's current value, so three more appends give 37 + 3 = 40.
  runtime->set_compute_uav(0, list_buffer->uav, ~0u);
  runtime->dispatch(3, 1, 1);
  EXPECT_EQ(runtime->read_uav_counter(list_buffer->uav), 40u);
  runtime->shutdown();
  EXPECT_EQ(runtime->read_uav_counter(list_buffer->uav), 0u);
}

TEST_F(GraphicsRuntimeTest, ANullTargetUnbindsAndTheCachesAnswerForEmptySlots) {
  // Slots 3 and 7 lie inside the cache but hold nothing, so they answer size zero and no resource.
  EXPECT_EQ(runtime->get_render_target_size(3).x, 0.0f);
  EXPECT_EQ(runtime->get_render_target_size(3).y, 0.0f);
  EXPECT_FALSE(runtime->has_shader_resource(7));
  EXPECT_EQ(runtime->get_shader_resource_size(7).x, 0.0f);

  // Numbers beyond the cache, as shader metadata may name them, answer as empty slots.
  for (int slot : {-1, 8, 99}) {
    EXPECT_EQ(runtime->get_render_target(slot), nullptr);
    EXPECT_EQ(runtime->get_render_target_size(slot).x, 0.0f);
    EXPECT_FALSE(runtime->has_shader_resource(slot));
    EXPECT_EQ(runtime->get_shader_resource_size(slot).y, 0.0f);
  }

  auto rt = target(8, 2);
  runtime->set_render_target(rt.get(), nullptr, false);
  EXPECT_EQ(runtime->get_render_target_size(0).x, 8.0f);
  // Ranges reaching past the cache unbind what lies within it.
  runtime->unset_render_targets(0, 12);
  EXPECT_EQ(runtime->get_render_target(0), nullptr);
  runtime->set_render_target(rt.get(), nullptr, false);
  // A null target unbinds slot 0 and answers the target it replaced, even though a depth clear is
  // asked for.
  EXPECT_EQ(runtime->set_render_target(nullptr, nullptr, true), rt.get());
  EXPECT_EQ(runtime->get_render_target(0), nullptr);
  EXPECT_EQ(runtime->get_render_target_size(0).x, 0.0f);
}

TEST_F(GraphicsRuntimeTest, ClearingATargetClearsItsDepthToo) {
  auto rt = target(2, 2, RT_SRV | RT_DEPTH);
  const float black[4] = {0, 0, 0, 0}, colour[4] = {0, 0, 1, 1};
  runtime->set_render_target(rt.get(), black, true);
  // Depth is cleared by the true flag, then lowered to 0.2 by the black draw.
  draw_at_depth(0.2f, black);
  // Without a clear the draw at 0.5 fails the depth test.
  EXPECT_FALSE(depth_is_cleared(rt.get()));
  runtime->clear_render_target(rt.get(), colour);
  EXPECT_EQ(read_rgba8(rt->texture)[0], rgba(0, 0, 255, 255));
  EXPECT_TRUE(depth_is_cleared(rt.get()));
}

TEST_F(GraphicsRuntimeTest, MappedBuffersAreWrittenWholeByDiscard) {
  // The true flag makes it mappable. No initial data is given; the map fills all 16 bytes.
  auto buffer = resources->create_constant_buffer(16, true, nullptr);
  void* mapped = runtime->map_buffer(buffer.get());
  ASSERT_NE(mapped, nullptr);
  const uint32_t values[4] = {7, 8, 9, 10};
  std::memcpy(mapped, values, sizeof(values));
  runtime->unmap_buffer(buffer.get());
  // All four words written through the pointer reach the buffer after unmap.
  EXPECT_EQ(read_buffer<uint32_t>(buffer->buffer, 4), std::vector<uint32_t>({7, 8, 9, 10}));
  // An immutable buffer cannot be mapped.
  const uint32_t fixed[4] = {};
  auto immutable = resources->create_constant_buffer(16, false, fixed);
  EXPECT_EQ(runtime->map_buffer(immutable.get()), nullptr);
}

TEST_F(GraphicsRuntimeTest, TracingReportsStatesSamplersClearsAndDispatches) {
  std::vector<std::string> lines;
  runtime->trace_enabled = true;
  runtime->trace_sink = [&](const std::string& line) { lines.push_back(line); };
  state_set_t states;
  ASSERT_TRUE(states.create(1, 1, 1, {}));
  // The state set produces the first three lines: rasterizer, blend, then depth stencil.
  runtime->set_state_set(states);
  sampler_state_t* samplers[2] = {states.samplers[0].get(), nullptr};
  // The line counts both array entries, the null one included, giving "set 2 samplers".
  runtime->set_samplers(STAGE_PIXEL | STAGE_COMPUTE, 0, samplers);
  // With RT_DEPTH, one clear call traces the colour clear and then a separate depth clear.
  auto rt = target(2, 2, RT_DEPTH);
  const float colour[4] = {0.5f, 0, 0, 1};
  runtime->clear_render_target(rt.get(), colour);
  runtime->dispatch(3, 2, 1);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], fmt::sprintf("set rasterize state: %p", static_cast<void*>(states.rasterizer.get())));
  EXPECT_EQ(lines[1], fmt::sprintf("set blend state: %p", static_cast<void*>(states.blend.get())));
  EXPECT_EQ(lines[2],
            fmt::sprintf("set depth stencil state: %p", static_cast<void*>(states.depth_stencil.get())));
  EXPECT_EQ(lines[3], "set 2 samplers");
  EXPECT_EQ(lines[4], fmt::sprintf("clear rt: %p, col: 0.500000, 0.000000, 0.000000, 1.000000",
                                   static_cast<void*>(rt.get())));
  EXPECT_EQ(lines[5], "clear depth");
  EXPECT_EQ(lines[6], "dispatch: 3, 2, 1");

  runtime->trace_enabled = false;
  // With tracing off, the same calls add nothing to the sink.
  runtime->set_state_set(states);
  EXPECT_EQ(lines.size(), 7u);
}

// A state set binds stencil reference 0 and blend factor (1, 1, 1, 1): with the stencil test EQUAL
// the draw lands where the stencil holds 0 and not where it holds 1, and a BLEND_FACTOR source
// factor passes the colour through unchanged (INV_BLEND_FACTOR keeps none of the target).
TEST_F(GraphicsRuntimeTest, AStateSetBindsStencilReferenceZeroAndBlendFactorOne) {
  render_target_t* bb = gsys->backbuffer.get();
  const float black[4] = {0, 0, 0, 0};
  // The D3D11 default has depth on, stencil off and KEEP for every stencil op. The EQUAL test
  // therefore never changes the stored stencil.
  D3D11_DEPTH_STENCIL_DESC ds = CD3D11_DEPTH_STENCIL_DESC(D3D11_DEFAULT);
  ds.DepthEnable = FALSE;
  ds.StencilEnable = TRUE;
  ds.FrontFace.StencilFunc = ds.BackFace.StencilFunc = D3D11_COMPARISON_EQUAL;
  D3D11_BLEND_DESC blend = CD3D11_BLEND_DESC(D3D11_DEFAULT);
  blend.RenderTarget[0].BlendEnable = TRUE;
  blend.RenderTarget[0].SrcBlend = D3D11_BLEND_BLEND_FACTOR;
  // With factor 1 the blend is src × 1 + dst × 0, the colour unchanged.
  blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_BLEND_FACTOR;
  D3D11_RASTERIZER_DESC rs = CD3D11_RASTERIZER_DESC(D3D11_DEFAULT);
  rs.CullMode = D3D11_CULL_NONE;
  state_set_t states;
  ASSERT_TRUE(states.create_from_descs(&ds, &blend, &rs, nullptr, 0));
  const float colour[4] = {0.5f, 0.25f, 0.75f, 1.0f};
  for (uint8_t stored : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << "stencil " << int(stored));
    // Colour, depth and stencil are reset on every pass, so the second pass does not see the first
    // one's draw.
    runtime->set_render_target(bb, black, true);
    // Only the stencil is cleared, to the value under test; the depth argument is ignored with
    // this flag.
    context->ClearDepthStencilView(bb->ds_dsv, D3D11_CLEAR_STENCIL, 1.0f, stored);
    runtime->set_state_set(states);
    // A new buffer each pass; the assignment releases the previous pass's buffer.
    draw_geometry = fullscreen_geometry();
    bind_constant_colour(draw_geometry, colour);
    runtime->draw(3, 0);
    // With stencil 0 the test passes and (0.5, 0.25, 0.75, 1) gives 127.5, 63.75, 191.25 and 255,
    // expected within one as (128, 64, 191, 255). With stencil 1 it fails and the pixel stays
    // black.
    expect_near(read_rgba8(bb->texture)[0], stored == 0 ? rgba(128, 64, 191, 255) : 0u);
  }
}

}  // namespace
