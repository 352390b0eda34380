// Depth and stencil entry by entry: every comparison function of the depth test, of the stencil test
// and of comparison samplers, and every stencil operation in each of its three places (stencil fail,
// depth fail, pass) on front and back faces, with the read and write masks. Each row draws a
// full-screen triangle into a pixel or three and compares with the documented rule: a comparison
// passes when the incoming value (the fragment's depth, the reference, the sampler's reference)
// stands in that relation to the stored one.

#include <array>
#include <string>
#include <vector>

#include "common/d3d11_test_support.h"

using namespace d3d11_test;

namespace {

constexpr D3D11_FILTER comparison_point = D3D11_FILTER(0x80);  // COMPARISON_MIN_MAG_MIP_POINT

struct comparison_t {
  D3D11_COMPARISON_FUNC func;
  const char* name;
  std::array<bool, 3> passes;  // incoming below, equal to and above the stored value
};
const comparison_t comparisons[] = {
    {D3D11_COMPARISON_NEVER, "NEVER", {false, false, false}},
    {D3D11_COMPARISON_LESS, "LESS", {true, false, false}},
    {D3D11_COMPARISON_EQUAL, "EQUAL", {false, true, false}},
    {D3D11_COMPARISON_LESS_EQUAL, "LESS_EQUAL", {true, true, false}},
    {D3D11_COMPARISON_GREATER, "GREATER", {false, false, true}},
    {D3D11_COMPARISON_NOT_EQUAL, "NOT_EQUAL", {true, false, true}},
    {D3D11_COMPARISON_GREATER_EQUAL, "GREATER_EQUAL", {false, true, true}},
    {D3D11_COMPARISON_ALWAYS, "ALWAYS", {true, true, true}},
};

// D32_FLOAT keeps 0.5 exact; D24_UNORM_S8_UINT carries the stencil; R32_TYPELESS is also read.
class D3D11DepthStencilTest : public device_fixture_t {
 protected:
  com_ptr_t<ID3D11DepthStencilState> state(const D3D11_DEPTH_STENCIL_DESC& desc) {
    com_ptr_t<ID3D11DepthStencilState> s;
    EXPECT_EQ(device->CreateDepthStencilState(&desc, &s), S_OK);
    return s;
  }
  // A full-screen triangle at depth `z` into pixel `column` alone, clockwise (front facing) or
  // counter-clockwise (back facing).
  void draw(float z, UINT column, bool back_facing = false) {
    if (!vs) {
      vs = vertex_shader(R"(
cbuffer params : register(b0) { float4 params; };
float4 main(uint id : SV_VertexID) : SV_Position {
  uint v = params.y > 0 ? 2 - id : id;
  float2 uv = float2((v << 1) & 2, v & 2);
  return float4(uv * float2(2, -2) + float2(-1, 1), params.x, 1);
})");
      ps = pixel_shader("float4 main() : SV_Target { return float4(1, 1, 1, 1); }");
    }
    const float params[4] = {z, back_facing ? 1.0f : 0.0f, 0, 0};
    auto cb = constant_buffer(params, 16);
    ID3D11Buffer* cbs[] = {cb};
    context->VSSetConstantBuffers(0, 1, cbs);
    const D3D11_VIEWPORT viewport{float(column), 0, 1, 1, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->RSSetState(cull_none);
    context->IASetInputLayout(nullptr);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->Draw(3, 0);
  }
  void SetUp() override {
    device_fixture_t::SetUp();
    if (IsSkipped()) return;
    D3D11_RASTERIZER_DESC rs = CD3D11_RASTERIZER_DESC(D3D11_DEFAULT);
    rs.CullMode = D3D11_CULL_NONE;
    ASSERT_EQ(device->CreateRasterizerState(&rs, &cull_none), S_OK);
  }
  void TearDown() override {
    vs.Release(), ps.Release(), cull_none.Release();
    device_fixture_t::TearDown();
  }
  // The stencil value of each pixel, from the top 8 bits of D3D's D24S8 word.
  std::vector<uint32_t> stencil_of(ID3D11Texture2D* texture) {
    std::vector<uint32_t> values;
    for (uint32_t word : read_texels<uint32_t>(texture)) values.push_back(word >> 24);
    return values;
  }

  com_ptr_t<ID3D11VertexShader> vs;
  com_ptr_t<ID3D11PixelShader> ps;
  com_ptr_t<ID3D11RasterizerState> cull_none;
};

D3D11_DEPTH_STENCIL_DESC depth_only(D3D11_COMPARISON_FUNC func) {
  D3D11_DEPTH_STENCIL_DESC desc = CD3D11_DEPTH_STENCIL_DESC(D3D11_DEFAULT);
  desc.DepthFunc = func;
  desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
  return desc;
}

// Stored depth 0.5; fragments at 0.25, 0.5 and 0.75 in three pixels.
TEST_F(D3D11DepthStencilTest, EveryDepthComparisonComparesTheFragmentWithTheStoredDepth) {
  auto target = make_target(3, 1);
  auto depth = make_depth(3, 1, DXGI_FORMAT_D32_FLOAT);
  const float black[4] = {0, 0, 0, 0};
  for (const comparison_t& c : comparisons) {
    SCOPED_TRACE(c.name);
    auto s = state(depth_only(c.func));
    bind_target(target, depth.dsv);
    context->ClearRenderTargetView(target.rtv, black);
    context->ClearDepthStencilView(depth.dsv, D3D11_CLEAR_DEPTH, 0.5f, 0);
    context->OMSetDepthStencilState(s, 0);
    for (UINT i = 0; i < 3; ++i) draw(0.25f * float(i + 1), i);
    const auto pixels = read_rgba8(target.texture);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pixels[i], c.passes[i] ? 0xFFFFFFFFu : 0u) << "fragment " << i;
  }
  // Writes follow the mask; with depth off nothing is tested and nothing written.
  const struct {
    const char* name;
    BOOL enable;
    D3D11_DEPTH_WRITE_MASK mask;
    float stored;  // after drawing at 0.25 over 0.5
  } writes[] = {{"write all", TRUE, D3D11_DEPTH_WRITE_MASK_ALL, 0.25f},
                {"write none", TRUE, D3D11_DEPTH_WRITE_MASK_ZERO, 0.5f},
                {"depth off", FALSE, D3D11_DEPTH_WRITE_MASK_ALL, 0.5f}};
  for (const auto& w : writes) {
    SCOPED_TRACE(w.name);
    D3D11_DEPTH_STENCIL_DESC desc = depth_only(D3D11_COMPARISON_LESS);
    desc.DepthEnable = w.enable, desc.DepthWriteMask = w.mask;
    auto s = state(desc);
    bind_target(target, depth.dsv);
    context->ClearRenderTargetView(target.rtv, black);
    context->ClearDepthStencilView(depth.dsv, D3D11_CLEAR_DEPTH, 0.5f, 0);
    context->OMSetDepthStencilState(s, 0);
    draw(0.25f, 0);
    EXPECT_EQ(read_rgba8(target.texture)[0], 0xFFFFFFFFu);
    context->OMSetRenderTargets(0, nullptr, nullptr);
    EXPECT_FLOAT_EQ(read_texels<float>(depth.texture)[0], w.stored);
  }
  context->OMSetDepthStencilState(nullptr, 0);
}

// Stored stencil 7; references 6, 7 and 8 in three pixels, each drawn with its own reference.
// A read mask compares only the bits it keeps.
TEST_F(D3D11DepthStencilTest, EveryStencilComparisonComparesTheReferenceWithTheStoredValue) {
  auto target = make_target(3, 1);
  auto depth = make_depth(3, 1, DXGI_FORMAT_D24_UNORM_S8_UINT);
  const float black[4] = {0, 0, 0, 0};
  auto run = [&](D3D11_COMPARISON_FUNC func, UINT8 read_mask, uint8_t stored,
                 const std::array<UINT, 3>& refs) {
    D3D11_DEPTH_STENCIL_DESC desc = depth_only(D3D11_COMPARISON_ALWAYS);
    desc.DepthEnable = FALSE;
    desc.StencilEnable = TRUE;
    desc.StencilReadMask = read_mask;
    desc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, func};
    desc.BackFace = desc.FrontFace;
    auto s = state(desc);
    bind_target(target, depth.dsv);
    context->ClearRenderTargetView(target.rtv, black);
    context->ClearDepthStencilView(depth.dsv, D3D11_CLEAR_STENCIL, 1.0f, stored);
    for (UINT i = 0; i < 3; ++i) {
      context->OMSetDepthStencilState(s, refs[i]);
      draw(0.5f, i);
    }
    return read_rgba8(target.texture);
  };
  for (const comparison_t& c : comparisons) {
    SCOPED_TRACE(c.name);
    const auto pixels = run(c.func, 0xFF, 7, {6, 7, 8});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pixels[i], c.passes[i] ? 0xFFFFFFFFu : 0u) << "reference " << 6 + i;
  }
  // 0x17 and 0x27 equal 0x07 in their low four bits only.
  const auto masked = run(D3D11_COMPARISON_EQUAL, 0x0F, 0x07, {0x17, 0x27, 0x08});
  EXPECT_EQ(masked, (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0u}));
  const auto unmasked = run(D3D11_COMPARISON_EQUAL, 0xFF, 0x07, {0x17, 0x07, 0x08});
  EXPECT_EQ(unmasked, (std::vector<uint32_t>{0u, 0xFFFFFFFFu, 0u}));
  context->OMSetDepthStencilState(nullptr, 0);
}

// Every operation, from stored values 0 and 255 (where saturating and wrapping part), in the place
// of each of the three outcomes and on each face; reference 7.
TEST_F(D3D11DepthStencilTest, EveryStencilOperationInEachPlaceAndOnEachFace) {
  struct op_t {
    D3D11_STENCIL_OP op;
    const char* name;
    uint32_t from_0, from_255;
  };
  const op_t ops[] = {
      {D3D11_STENCIL_OP_KEEP, "KEEP", 0, 255},         {D3D11_STENCIL_OP_ZERO, "ZERO", 0, 0},
      {D3D11_STENCIL_OP_REPLACE, "REPLACE", 7, 7},     {D3D11_STENCIL_OP_INCR_SAT, "INCR_SAT", 1, 255},
      {D3D11_STENCIL_OP_DECR_SAT, "DECR_SAT", 0, 254}, {D3D11_STENCIL_OP_INVERT, "INVERT", 255, 0},
      {D3D11_STENCIL_OP_INCR, "INCR", 1, 0},           {D3D11_STENCIL_OP_DECR, "DECR", 255, 254},
  };
  enum place_t { stencil_fails, depth_fails, passes };
  const char* const place_names[] = {"stencil fail", "depth fail", "pass"};
  auto target = make_target(1, 1);
  auto depth = make_depth(1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT);
  const D3D11_STENCIL_OP keep = D3D11_STENCIL_OP_KEEP;
  for (const op_t& o : ops) {
    for (int place = stencil_fails; place <= passes; ++place) {
      for (bool back : {false, true}) {
        for (uint8_t stored : {uint8_t(0), uint8_t(255)}) {
          SCOPED_TRACE(std::string(o.name) + " on " + place_names[place] +
                       (back ? ", back face" : ", front face") + " from " + std::to_string(stored));
          D3D11_DEPTH_STENCIL_DESC desc = depth_only(D3D11_COMPARISON_LESS);
          desc.StencilEnable = TRUE;
          // The operation goes in its place on the drawn face; every other entry keeps.
          D3D11_DEPTH_STENCILOP_DESC face{
              keep, keep, keep, place == stencil_fails ? D3D11_COMPARISON_NEVER : D3D11_COMPARISON_ALWAYS};
          (place == stencil_fails ? face.StencilFailOp
           : place == depth_fails ? face.StencilDepthFailOp
                                  : face.StencilPassOp) = o.op;
          D3D11_DEPTH_STENCILOP_DESC other{keep, keep, keep, face.StencilFunc};
          desc.FrontFace = back ? other : face;
          desc.BackFace = back ? face : other;
          auto s = state(desc);
          bind_target(target, depth.dsv);
          // The fragment at 0.5 fails the depth test against a stored 0.25 and passes against 1.
          context->ClearDepthStencilView(depth.dsv, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL,
                                         place == depth_fails ? 0.25f : 1.0f, stored);
          context->OMSetDepthStencilState(s, 7);
          draw(0.5f, 0, back);
          context->OMSetRenderTargets(0, nullptr, nullptr);
          EXPECT_EQ(stencil_of(depth.texture)[0], stored ? o.from_255 : o.from_0);
        }
      }
    }
  }
  // The write mask keeps the bits it leaves out: REPLACE with 0xFF over 0x50 through mask 0x0F.
  D3D11_DEPTH_STENCIL_DESC desc = depth_only(D3D11_COMPARISON_ALWAYS);
  desc.StencilEnable = TRUE, desc.StencilWriteMask = 0x0F;
  desc.FrontFace = desc.BackFace = {keep, keep, D3D11_STENCIL_OP_REPLACE, D3D11_COMPARISON_ALWAYS};
  auto s = state(desc);
  bind_target(target, depth.dsv);
  context->ClearDepthStencilView(depth.dsv, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0x50);
  context->OMSetDepthStencilState(s, 0xFF);
  draw(0.5f, 0);
  context->OMSetRenderTargets(0, nullptr, nullptr);
  EXPECT_EQ(stencil_of(depth.texture)[0], 0x5Fu);
  context->OMSetDepthStencilState(nullptr, 0);
}

// A comparison sampler compares its reference with the stored depth 0.5: references 0.25, 0.5 and
// 0.75 in three pixels read 1 where the comparison passes and 0 where it fails.
TEST_F(D3D11DepthStencilTest, EveryComparisonSamplerFunctionComparesTheReferenceWithTheTexel) {
  auto depth = make_depth(2, 1, DXGI_FORMAT_R32_TYPELESS);
  context->ClearDepthStencilView(depth.dsv, D3D11_CLEAR_DEPTH, 0.5f, 0);
  auto target = make_target(3, 1, DXGI_FORMAT_R32G32B32A32_FLOAT);
  auto compare_ps = pixel_shader(R"(
Texture2D<float> depth : register(t0);
SamplerComparisonState smp : register(s0);
float4 main(float4 pos : SV_Position) : SV_Target {
  float reference = 0.25 * (floor(pos.x) + 1);
  return float4(depth.SampleCmpLevelZero(smp, float2(0.5, 0.5), reference), 0, 0, 1);
})");
  for (const comparison_t& c : comparisons) {
    SCOPED_TRACE(c.name);
    D3D11_SAMPLER_DESC desc = CD3D11_SAMPLER_DESC(D3D11_DEFAULT);
    desc.Filter = comparison_point;
    desc.ComparisonFunc = c.func;
    com_ptr_t<ID3D11SamplerState> sampler;
    ASSERT_EQ(device->CreateSamplerState(&desc, &sampler), S_OK);
    bind_target(target);
    ID3D11ShaderResourceView* views[] = {depth.srv};
    ID3D11SamplerState* samplers[] = {sampler};
    context->PSSetShaderResources(0, 1, views);
    context->PSSetSamplers(0, 1, samplers);
    draw_fullscreen(compare_ps);
    const auto texels = read_texels<std::array<float, 4>>(target.texture);
    ASSERT_EQ(texels.size(), 3u);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(texels[i][0], c.passes[i] ? 1.0f : 0.0f) << "reference " << 0.25 * (i + 1);
  }
}

}  // namespace
