// The rasterizer entry by entry: cull modes under both front-face windings, fill modes, viewports
// (with their depth range), scissor rectangles away from the origin and the primitive topologies.
// Every row draws into a small target and names the pixels that must and must not be covered.

#include <array>
#include <string>
#include <vector>

#include "common/d3d11_test_support.h"

using namespace d3d11_test;

namespace {

class D3D11RasterizerTest : public device_fixture_t {
 protected:
  com_ptr_t<ID3D11RasterizerState> rasterizer(D3D11_FILL_MODE fill, D3D11_CULL_MODE cull, BOOL ccw,
                                              BOOL scissor = FALSE) {
    D3D11_RASTERIZER_DESC desc = CD3D11_RASTERIZER_DESC(D3D11_DEFAULT);
    desc.FillMode = fill, desc.CullMode = cull, desc.FrontCounterClockwise = ccw,
    desc.ScissorEnable = scissor;
    com_ptr_t<ID3D11RasterizerState> state;
    EXPECT_EQ(device->CreateRasterizerState(&desc, &state), S_OK);
    return state;
  }
  // Draws the vertices of `positions` (pixel coordinates of an 8 × 8 target, as HLSL) in white.
  void draw_pixels(const std::string& positions, UINT count,
                   D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST) {
    auto vs = vertex_shader("static const float2 p[" + std::to_string(count) + "] = {" + positions + R"(};
float4 main(uint id : SV_VertexID) : SV_Position {
  return float4(p[id].x / 4 - 1, 1 - p[id].y / 4, 0, 1);
})");
    auto ps = pixel_shader("float4 main() : SV_Target { return float4(1, 1, 1, 1); }");
    context->IASetInputLayout(nullptr);
    context->IASetPrimitiveTopology(topology);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->Draw(count, 0);
  }
  void clear(const target_t& t) {
    const float black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(t.rtv, black);
  }
};

constexpr uint32_t white = 0xFFFFFFFFu;

// Left: clockwise on screen; right: counter-clockwise. Which of them a cull mode drops depends on
// which winding is the front.
TEST_F(D3D11RasterizerTest, CullModesDropTheFacesTheirWindingMakesFrontOrBack) {
  auto target = make_target(8, 8);
  const struct {
    BOOL ccw;
    D3D11_CULL_MODE cull;
    bool left, right;
  } cases[] = {
      {FALSE, D3D11_CULL_BACK, true, false}, {FALSE, D3D11_CULL_FRONT, false, true},
      {FALSE, D3D11_CULL_NONE, true, true},  {TRUE, D3D11_CULL_BACK, false, true},
      {TRUE, D3D11_CULL_FRONT, true, false}, {TRUE, D3D11_CULL_NONE, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.ccw ? "counter-clockwise" : "clockwise") << " front, cull " << int(c.cull));
    auto state = rasterizer(D3D11_FILL_SOLID, c.cull, c.ccw);
    bind_target(target);
    clear(target);
    context->RSSetState(state);
    draw_pixels("float2(0, 0), float2(4, 0), float2(0, 8), float2(4.1, 0), float2(4.1, 8), float2(8, 0)", 6);
    const auto pixels = read_rgba8(target.texture);
    EXPECT_EQ(pixels[4 * 8 + 0], c.left ? white : 0u) << "left";
    EXPECT_EQ(pixels[1 * 8 + 6], c.right ? white : 0u) << "right";
  }
  context->RSSetState(nullptr);
}

// A triangle whose edges cross rows and columns 1 off the pixel centres (so no tie-break rule is
// involved): solid fills its inside, wireframe only its edges.
TEST_F(D3D11RasterizerTest, WireframeDrawsTheEdgesAndLeavesTheInsideEmpty) {
  auto target = make_target(8, 8);
  for (D3D11_FILL_MODE fill : {D3D11_FILL_SOLID, D3D11_FILL_WIREFRAME}) {
    SCOPED_TRACE(fill == D3D11_FILL_SOLID ? "solid" : "wireframe");
    auto state = rasterizer(fill, D3D11_CULL_NONE, FALSE);
    bind_target(target);
    clear(target);
    context->RSSetState(state);
    draw_pixels("float2(1.3, 1.3), float2(6.7, 1.3), float2(1.3, 6.7)", 3);
    const auto pixels = read_rgba8(target.texture);
    EXPECT_EQ(pixels[1 * 8 + 4], white) << "on the top edge";
    EXPECT_EQ(pixels[4 * 8 + 1], white) << "on the left edge";
    EXPECT_EQ(pixels[3 * 8 + 2], fill == D3D11_FILL_SOLID ? white : 0u) << "inside";
    EXPECT_EQ(pixels[6 * 8 + 6], 0u) << "outside";
  }
  context->RSSetState(nullptr);
}

// A viewport at (2, 1) of 3 × 2 pixels takes the whole clip space: only its pixels are covered,
// SV_Position stays in target pixels, and its depth range maps z 0..1 onto 0.25..0.75.
TEST_F(D3D11RasterizerTest, AViewportAwayFromTheOriginCoversOnlyItsPixels) {
  auto target = make_target(8, 4, DXGI_FORMAT_R32G32B32A32_FLOAT);
  D3D11_TEXTURE2D_DESC depth_desc{
      8, 4, 1, 1, DXGI_FORMAT_D32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
  com_ptr_t<ID3D11Texture2D> depth;
  ASSERT_EQ(device->CreateTexture2D(&depth_desc, nullptr, &depth), S_OK);
  com_ptr_t<ID3D11DepthStencilView> dsv;
  ASSERT_EQ(device->CreateDepthStencilView(depth, nullptr, &dsv), S_OK);
  auto vs = vertex_shader(fullscreen_vs);
  auto ps = pixel_shader(R"(
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return float4(pos.xy, uv); })");
  ID3D11RenderTargetView* rtv = target.rtv;
  context->OMSetRenderTargets(1, &rtv, dsv);
  const float clear_colour[4] = {-1, -1, -1, -1};
  context->ClearRenderTargetView(target.rtv, clear_colour);
  context->ClearDepthStencilView(dsv, D3D11_CLEAR_DEPTH, 1.0f, 0);
  const D3D11_VIEWPORT viewport{2, 1, 3, 2, 0.25f, 0.75f};
  context->RSSetViewports(1, &viewport);
  context->IASetInputLayout(nullptr);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetShader(vs, nullptr, 0);
  context->PSSetShader(ps, nullptr, 0);
  context->Draw(3, 0);
  context->OMSetRenderTargets(0, nullptr, nullptr);
  const auto texels = read_texels<std::array<float, 4>>(target.texture);
  const auto depths = read_texels<float>(depth);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      const auto& t = texels[y * 8 + x];
      if (!inside) {
        EXPECT_EQ(t[0], -1.0f);
        EXPECT_EQ(depths[y * 8 + x], 1.0f);
        continue;
      }
      EXPECT_FLOAT_EQ(t[0], x + 0.5f);
      EXPECT_FLOAT_EQ(t[1], y + 0.5f);
      // uv runs 0..1 across the viewport, from its top left corner.
      EXPECT_NEAR(t[2], (x - 2 + 0.5f) / 3, 1e-5);
      EXPECT_NEAR(t[3], (y - 1 + 0.5f) / 2, 1e-5);
      EXPECT_FLOAT_EQ(depths[y * 8 + x], 0.25f);
    }
}

// A scissor rectangle from (3, 1) to (6, 3) keeps the draw inside it while the state enables it,
// and is ignored while the state does not.
TEST_F(D3D11RasterizerTest, AScissorAwayFromTheOriginKeepsTheDrawInsideIt) {
  auto target = make_target(8, 8);
  const D3D11_RECT rect{3, 1, 6, 3};
  for (BOOL enabled : {TRUE, FALSE}) {
    SCOPED_TRACE(enabled ? "scissor on" : "scissor off");
    auto state = rasterizer(D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, enabled);
    bind_target(target);
    clear(target);
    context->RSSetScissorRects(1, &rect);
    context->RSSetState(state);
    draw_pixels("float2(0, 0), float2(16, 0), float2(0, 16)", 3);
    const auto pixels = read_rgba8(target.texture);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const bool inside = !enabled || (x >= 3 && x < 6 && y >= 1 && y < 3);
        EXPECT_EQ(pixels[y * 8 + x], inside ? white : 0u) << "pixel " << x << "," << y;
      }
  }
  context->RSSetState(nullptr);
}

// Each topology assembles the same four vertices its own way. Lines through A (0.5, 1.5),
// B (7.5, 1.5), C (7.5, 5.5), D (0.5, 5.5): a list joins A-B and C-D, a strip also B-C. Triangles of
// the corners (0, 0), (8, 0), (0, 8), (8, 8): a list takes the first three (the top left half), a
// strip adds (8, 0), (8, 8), (0, 8), which keeps the facing, so back-face culling keeps both. Points
// light the pixels their vertices stand in. Pixels on no edge are named so that no rasterization
// rule is involved.
TEST_F(D3D11RasterizerTest, EachTopologyAssemblesItsVerticesItsOwnWay) {
  auto target = make_target(8, 8);
  const char* lines = "float2(0.5, 1.5), float2(7.5, 1.5), float2(7.5, 5.5), float2(0.5, 5.5)";
  const char* corners = "float2(0, 0), float2(8, 0), float2(0, 8), float2(8, 8)";
  struct pixel_t {
    int x, y;
    bool lit;
  };
  const struct {
    D3D11_PRIMITIVE_TOPOLOGY topology;
    const char* name;
    const char* vertices;
    std::vector<pixel_t> pixels;
  } cases[] = {
      {D3D11_PRIMITIVE_TOPOLOGY_POINTLIST,
       "point list",
       lines,
       {{0, 1, true}, {7, 1, true}, {7, 5, true}, {0, 5, true}, {3, 1, false}, {7, 3, false}}},
      {D3D11_PRIMITIVE_TOPOLOGY_LINELIST,
       "line list",
       lines,
       {{3, 1, true}, {3, 5, true}, {7, 3, false}, {0, 3, false}, {3, 3, false}}},
      {D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP,
       "line strip",
       lines,
       {{3, 1, true}, {3, 5, true}, {7, 3, true}, {0, 3, false}, {3, 3, false}}},
      {D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
       "triangle list",
       corners,
       {{1, 1, true}, {5, 1, true}, {1, 5, true}, {6, 5, false}, {5, 4, false}}},
      {D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,
       "triangle strip",
       corners,
       {{1, 1, true}, {5, 1, true}, {1, 5, true}, {6, 5, true}, {5, 4, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bind_target(target);
    clear(target);
    draw_pixels(c.vertices, 4, c.topology);
    const auto pixels = read_rgba8(target.texture);
    for (const pixel_t& p : c.pixels)
      EXPECT_EQ(pixels[p.y * 8 + p.x], p.lit ? white : 0u) << "pixel " << p.x << "," << p.y;
  }
}

}  // namespace
