// Depth bias and depth clipping of the rasterizer. Each row draws one triangle across an 8 × 1
// target with a 24-bit depth buffer, writing its depth unconditionally, and compares the stored
// depth of every pixel with Direct3D's formula for UNORM depth: z + DepthBias · 2^-24 +
// SlopeScaledDepthBias · MaxDepthSlope, where MaxDepthSlope is the larger of |dz/dx| and |dz/dy|
// in pixels, limited by a non-zero DepthBiasClamp to its side of zero; on float depth buffers the
// constant bias counts steps of the largest depth's exponent instead. Depth outside 0..1 is clipped
// away with DepthClipEnable and clamped to the viewport's depth range without it.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/d3d11_test_support.h"

using namespace d3d11_test;

namespace {

constexpr double depth_unit = 1.0 / (1 << 24);

class D3D11DepthBiasTest : public device_fixture_t {
 protected:
  void SetUp() override {
    device_fixture_t::SetUp();
    if (IsSkipped()) return;
    // z = z0 + slope · (x + 1) in clip space: across the 8 pixels x grows by 2, so z by 0.25 · slope
    // per pixel; y does not change it.
    vs = vertex_shader(R"(
cbuffer params : register(b0) { float4 params; };
float4 main(uint id : SV_VertexID) : SV_Position {
  float2 uv = float2((id << 1) & 2, id & 2);
  float2 xy = uv * float2(2, -2) + float2(-1, 1);
  return float4(xy, params.x + params.y * (xy.x + 1), 1);
})");
    ps = pixel_shader("float4 main() : SV_Target { return float4(1, 1, 1, 1); }");
    target = make_target(8, 1);
    depth = make_depth(8, 1, DXGI_FORMAT_D24_UNORM_S8_UINT);
    D3D11_DEPTH_STENCIL_DESC ds = CD3D11_DEPTH_STENCIL_DESC(D3D11_DEFAULT);
    ds.DepthFunc = D3D11_COMPARISON_ALWAYS;
    ASSERT_EQ(device->CreateDepthStencilState(&ds, &always), S_OK);
  }
  void TearDown() override {
    vs.Release(), ps.Release(), always.Release();
    target = {}, depth = {};
    device_fixture_t::TearDown();
  }
  // Draws at z0 with the slope under `rs` over a depth of 0.5 and a black target.
  void draw(const D3D11_RASTERIZER_DESC& rs, float z0, float slope) {
    com_ptr_t<ID3D11RasterizerState> state;
    ASSERT_EQ(device->CreateRasterizerState(&rs, &state), S_OK);
    const float params[4] = {z0, slope, 0, 0};
    auto cb = constant_buffer(params, 16);
    ID3D11Buffer* cbs[] = {cb};
    bind_target(target, depth.dsv);
    const float black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(target.rtv, black);
    context->ClearDepthStencilView(depth.dsv, D3D11_CLEAR_DEPTH, 0.5f, 0);
    context->OMSetDepthStencilState(always, 0);
    context->RSSetState(state);
    context->VSSetConstantBuffers(0, 1, cbs);
    context->IASetInputLayout(nullptr);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->Draw(3, 0);
    context->RSSetState(nullptr);
    context->OMSetDepthStencilState(nullptr, 0);
  }
  // Stored depth of each pixel, from the low 24 bits of D3D's D24S8 word, or the float of a float
  // format.
  std::vector<double> depths() {
    std::vector<double> values;
    D3D11_TEXTURE2D_DESC desc{};
    depth.texture->GetDesc(&desc);
    switch (desc.Format) {
      case DXGI_FORMAT_D32_FLOAT:
        for (float value : read_texels<float>(depth.texture)) values.push_back(value);
        break;
      case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
        for (const auto& texel : read_texels<std::array<float, 2>>(depth.texture)) values.push_back(texel[0]);
        break;
      default:
        for (uint32_t word : read_texels<uint32_t>(depth.texture))
          values.push_back((word & 0xFFFFFF) / 16777215.0);
        break;
    }
    return values;
  }

  com_ptr_t<ID3D11VertexShader> vs;
  com_ptr_t<ID3D11PixelShader> ps;
  com_ptr_t<ID3D11DepthStencilState> always;
  target_t target;
  depth_t depth;
};

TEST_F(D3D11DepthBiasTest, ConstantAndSlopeScaledBiasFollowTheDocumentedFormula) {
  const struct {
    const char* name;
    INT bias;
    FLOAT slope_scaled;
    FLOAT clamp;
    float z0, slope;  // slope per clip-space unit; per pixel it is a quarter of it
  } cases[] = {
      {"no bias", 0, 0, 0, 0.5f, 0},
      {"constant +256", 256, 0, 0, 0.5f, 0},
      {"constant -1000", -1000, 0, 0, 0.5f, 0},
      {"both on a ramp", 4096, 0.5f, 0, 0.1f, 0.2f},
      {"slope 2 on a ramp", 0, 2, 0, 0.1f, 0.2f},
      {"slope -1 on a ramp", 0, -1, 0, 0.3f, 0.2f},
      {"slope on a flat triangle", 0, 8, 0, 0.25f, 0},
      {"slope 2 clamped to 0.05", 0, 2, 0.05f, 0.1f, 0.2f},
      {"slope -1 clamped to -0.02", 0, -1, -0.02f, 0.3f, 0.2f},
      {"slope 2 under a clamp of 0.5", 0, 2, 0.5f, 0.1f, 0.2f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    D3D11_RASTERIZER_DESC rs = CD3D11_RASTERIZER_DESC(D3D11_DEFAULT);
    rs.CullMode = D3D11_CULL_NONE;
    rs.DepthBias = c.bias;
    rs.SlopeScaledDepthBias = c.slope_scaled;
    rs.DepthBiasClamp = c.clamp;
    draw(rs, c.z0, c.slope);
    const double max_depth_slope = std::fabs(c.slope) / 4;
    const auto stored = depths();
    ASSERT_EQ(stored.size(), 8u);
    for (int x = 0; x < 8; ++x) {
      // Pixel centre x + 0.5 is at clip x (x + 0.5) / 4 − 1.
      const double z = c.z0 + c.slope * (x + 0.5) / 4;
      double bias = c.bias * depth_unit + c.slope_scaled * max_depth_slope;
      if (c.clamp > 0) bias = std::min(bias, double(c.clamp));
      if (c.clamp < 0) bias = std::max(bias, double(c.clamp));
      const double expected = z + bias;
      EXPECT_NEAR(stored[x], expected, 3 * depth_unit) << "pixel " << x;
    }
  }
}


// On a float depth buffer the constant bias counts steps of the primitive's largest depth:
// DepthBias · 2^(e − 23), e the exponent of that depth (1 has 0, 0.75 −1, 0.3 −2, 0.1 −4); the
// slope-scaled part is the same as on every format. Flat triangles, so the largest depth is z0.
TEST_F(D3D11DepthBiasTest, ConstantBiasOnFloatDepthCountsStepsOfTheDepthsExponent) {
  const struct {
    INT bias;
    FLOAT slope_scaled;
    float z0, slope;
  } cases[] = {
      {-10000, 0, 1.0f, 0}, {3000, 0, 0.75f, 0}, {-2000, 0, 0.3f, 0}, {100000, 0, 0.1f, 0}, {0, 2, 0.1f, 0.2f},
  };
  for (DXGI_FORMAT format : {DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_D32_FLOAT_S8X24_UINT}) {
    depth = make_depth(8, 1, format);
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "format " << format << ", z " << c.z0 << ", bias " << c.bias
                                        << ", slope-scaled " << c.slope_scaled);
      D3D11_RASTERIZER_DESC rs = CD3D11_RASTERIZER_DESC(D3D11_DEFAULT);
      rs.CullMode = D3D11_CULL_NONE;
      rs.DepthBias = c.bias;
      rs.SlopeScaledDepthBias = c.slope_scaled;
      draw(rs, c.z0, c.slope);
      int exponent = 0;
      std::frexp(double(c.z0), &exponent);
      const double step = std::ldexp(1.0, exponent - 1 - 23);
      const auto stored = depths();
      ASSERT_EQ(stored.size(), 8u);
      for (int x = 0; x < 8; ++x) {
        const double z = c.z0 + c.slope * (x + 0.5) / 4;
        const double expected = z + c.bias * step + c.slope_scaled * std::fabs(c.slope) / 4;
        EXPECT_NEAR(stored[x], expected, c.slope ? 4 * depth_unit : step) << "pixel " << x;
      }
    }
  }
}

// One rasterizer state stays bound while the depth buffer changes from 24-bit to float and back:
// each draw takes the unit of the buffer it draws into (at z = 0.3, 2^-24 and 2^-25).
TEST_F(D3D11DepthBiasTest, ABoundBiasTakesTheUnitOfEachDepthBufferDrawnInto) {
  D3D11_RASTERIZER_DESC desc = CD3D11_RASTERIZER_DESC(D3D11_DEFAULT);
  desc.CullMode = D3D11_CULL_NONE;
  desc.DepthBias = -10000;
  com_ptr_t<ID3D11RasterizerState> state;
  ASSERT_EQ(device->CreateRasterizerState(&desc, &state), S_OK);
  const float params[4] = {0.3f, 0, 0, 0};
  auto cb = constant_buffer(params, 16);
  ID3D11Buffer* cbs[] = {cb};
  context->RSSetState(state);
  context->OMSetDepthStencilState(always, 0);
  context->VSSetConstantBuffers(0, 1, cbs);
  context->IASetInputLayout(nullptr);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->VSSetShader(vs, nullptr, 0);
  context->PSSetShader(ps, nullptr, 0);
  const depth_t fixed_point = depth, floating = make_depth(8, 1, DXGI_FORMAT_D32_FLOAT);
  bind_target(target, fixed_point.dsv);
  const struct {
    const depth_t* buffer;
    double unit;
  } draws[] = {{&fixed_point, depth_unit}, {&floating, std::ldexp(1.0, -25)}, {&fixed_point, depth_unit}};
  // Cleared first: a clear between the draws would reset the whole fixed-function state anyway.
  for (const depth_t* buffer : {&fixed_point, &floating})
    context->ClearDepthStencilView(buffer->dsv, D3D11_CLEAR_DEPTH, 0.5f, 0);
  for (const auto& d : draws) {
    SCOPED_TRACE(d.buffer == &floating ? "D32_FLOAT" : "D24_UNORM_S8_UINT");
    // The viewport stays as it is: only the depth buffer changes.
    ID3D11RenderTargetView* rtv = target.rtv;
    context->OMSetRenderTargets(1, &rtv, d.buffer->dsv);
    context->Draw(3, 0);
    depth = *d.buffer;
    const auto stored = depths();
    ASSERT_EQ(stored.size(), 8u);
    EXPECT_NEAR(stored[3], 0.3 - 10000 * d.unit, 3 * depth_unit / 4);
  }
  context->RSSetState(nullptr);
  context->OMSetDepthStencilState(nullptr, 0);
}

// Triangles entirely behind the far plane or in front of the near one: clipped with depth clip
// on, drawn at the clamped depth (the viewport's 1 or 0) with it off.
TEST_F(D3D11DepthBiasTest, DepthOutsideTheRangeIsClippedOrClampedByDepthClipEnable) {
  const struct {
    BOOL clip;
    float z;
    bool drawn;
    double stored;
  } cases[] = {
      {TRUE, 1.5f, false, 0.5}, {TRUE, -0.5f, false, 0.5}, {TRUE, 0.75f, true, 0.75},
      {FALSE, 1.5f, true, 1.0}, {FALSE, -0.5f, true, 0.0}, {FALSE, 0.75f, true, 0.75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "depth clip " << (c.clip ? "on" : "off") << ", z " << c.z);
    D3D11_RASTERIZER_DESC rs = CD3D11_RASTERIZER_DESC(D3D11_DEFAULT);
    rs.CullMode = D3D11_CULL_NONE;
    rs.DepthClipEnable = c.clip;
    draw(rs, c.z, 0);
    EXPECT_EQ(read_rgba8(target.texture)[3], c.drawn ? 0xFFFFFFFFu : 0u);
    EXPECT_NEAR(depths()[3], c.stored, 2 * depth_unit);
  }
}

}  // namespace
