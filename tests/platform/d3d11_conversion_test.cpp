// Float-to-integer conversions in shaders, as Direct3D defines them: (uint) gives 0 for negative
// values and NaN and 0xFFFFFFFF from 2^32 on; (int) gives 0 for NaN and INT_MIN or INT_MAX past
// its range; in range both truncate toward zero. Every stage converts the same table of values read
// from a buffer (so the compiler cannot fold them) and the results are read back.

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "common/d3d11_test_support.h"

using namespace d3d11_test;

namespace {

struct conversion_t {
  uint32_t bits;      // the float, by its bits
  uint32_t as_uint;   // (uint) of it
  int32_t as_int;     // (int) of it
};

constexpr uint32_t f(float value) { return std::bit_cast<uint32_t>(value); }

const conversion_t conversions[] = {
    {f(-1.0f), 0, -1},
    {0xFF800000, 0, INT_MIN},                   // -inf
    {0x7FC00000, 0, 0},                         // NaN
    {0xFFC00000, 0, 0},                         // NaN with the sign set
    {f(0.5f), 0, 0},
    {f(3.9f), 3, 3},
    {f(-3.9f), 0, -3},
    {0x80000000, 0, 0},                         // -0
    {0x00000001, 0, 0},                         // the smallest denormal
    {f(65537.5f), 65537, 65537},
    {f(4294967040.0f), 4294967040u, INT_MAX},   // the largest float below 2^32
    {f(4294967296.0f), 0xFFFFFFFFu, INT_MAX},   // 2^32
    {0x7F800000, 0xFFFFFFFFu, INT_MAX},         // +inf
    {f(1e20f), 0xFFFFFFFFu, INT_MAX},
    {f(2147483520.0f), 2147483520u, 2147483520},  // the largest float below 2^31
    {f(2147483648.0f), 2147483648u, INT_MAX},   // 2^31
    {f(-2147483648.0f), 0, INT_MIN},            // -2^31, the one negative bound in range
    {0xCF000001, 0, INT_MIN},                   // the float below -2^31
    {f(-1e20f), 0, INT_MIN},
};
constexpr UINT count = sizeof conversions / sizeof conversions[0];

using pair_t = std::array<uint32_t, 2>;

// Value i of the table converted both ways: the unsigned result and the bits of the signed one.
const char* convert_hlsl = R"(
StructuredBuffer<float> values : register(t0);
uint2 convert(uint i) {
  float v = values[i];
  return uint2((uint)v, asuint((int)v));
}
)";

class D3D11ConversionTest : public device_fixture_t {
 protected:
  void SetUp() override {
    device_fixture_t::SetUp();
    if (IsSkipped()) return;
    std::vector<uint32_t> bits;
    for (const conversion_t& c : conversions) bits.push_back(c.bits);
    values = make_buffer(count * 4, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0,
                         D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 4, bits.data());
    ASSERT_EQ(device->CreateShaderResourceView(values, nullptr, &values_srv), S_OK);
  }
  void TearDown() override {
    values_srv.Release(), values.Release();
    device_fixture_t::TearDown();
  }

  // Draws `count` points, one per pixel of a count × 1 R32G32_UINT target, with the given stages;
  // the pixel shader writes what it is given or converts itself.
  std::vector<pair_t> draw_points(ID3D11VertexShader* vs, ID3D11GeometryShader* gs, ID3D11PixelShader* ps) {
    auto target = make_target(count, 1, DXGI_FORMAT_R32G32_UINT);
    bind_target(target);
    const float clear[4] = {7, 7, 7, 7};
    context->ClearRenderTargetView(target.rtv, clear);
    ID3D11ShaderResourceView* views[] = {values_srv};
    context->VSSetShaderResources(0, 1, views);
    context->GSSetShaderResources(0, 1, views);
    context->PSSetShaderResources(0, 1, views);
    context->IASetInputLayout(nullptr);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    context->VSSetShader(vs, nullptr, 0);
    context->GSSetShader(gs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->Draw(count, 0);
    context->GSSetShader(nullptr, nullptr, 0);
    return read_texels<pair_t>(target.texture);
  }

  void expect_table(const std::vector<pair_t>& results) {
    ASSERT_EQ(results.size(), size_t(count));
    for (UINT i = 0; i < count; ++i) {
      const conversion_t& c = conversions[i];
      SCOPED_TRACE(::testing::Message() << "float bits 0x" << std::hex << c.bits << " (" << std::bit_cast<float>(c.bits)
                                        << ")");
      EXPECT_EQ(results[i][0], c.as_uint) << "(uint)";
      EXPECT_EQ(int32_t(results[i][1]), c.as_int) << "(int)";
    }
  }

  com_ptr_t<ID3D11Buffer> values;
  com_ptr_t<ID3D11ShaderResourceView> values_srv;
};

// Point i covers pixel i of the count × 1 target.
std::string point_position() {
  return "float4 point_at(uint i) { return float4((i + 0.5) * 2.0 / " + std::to_string(count) +
         ".0 - 1.0, 0, 0, 1); }\n";
}

const char* pass_through_ps = R"(
uint2 main(float4 pos : SV_Position, nointerpolation uint2 result : TEXCOORD0) : SV_Target { return result; })";

TEST_F(D3D11ConversionTest, ComputeSaturatesScalarAndVectorConversions) {
  // The same values converted as the second component of two-component vectors.
  auto cs = compute_shader(std::string(convert_hlsl) + R"(
RWStructuredBuffer<uint4> results : register(u0);
[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) {
  float v = values[id.x];
  uint2 u = (uint2)float2(v, v);
  int2 s = (int2)float2(v, v);
  results[id.x] = uint4(convert(id.x), u.y, asuint(s.y));
})");
  auto out = make_buffer(count * 16, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0,
                         D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16);
  com_ptr_t<ID3D11UnorderedAccessView> uav;
  ASSERT_EQ(device->CreateUnorderedAccessView(out, nullptr, &uav), S_OK);
  ID3D11ShaderResourceView* views[] = {values_srv};
  ID3D11UnorderedAccessView* uavs[] = {uav};
  context->CSSetShader(cs, nullptr, 0);
  context->CSSetShaderResources(0, 1, views);
  context->CSSetUnorderedAccessViews(0, 1, uavs, nullptr);
  context->Dispatch(count, 1, 1);
  const auto results = read_buffer<std::array<uint32_t, 4>>(out, count);
  std::vector<pair_t> scalar, vector;
  for (const auto& r : results) scalar.push_back({r[0], r[1]}), vector.push_back({r[2], r[3]});
  {
    SCOPED_TRACE("scalar");
    expect_table(scalar);
  }
  {
    SCOPED_TRACE("vector");
    expect_table(vector);
  }
}

TEST_F(D3D11ConversionTest, VertexGeometryAndPixelStagesSaturate) {
  auto vs_converts = vertex_shader(std::string(convert_hlsl) + point_position() + R"(
struct vs_out { float4 pos : SV_Position; nointerpolation uint2 result : TEXCOORD0; };
vs_out main(uint id : SV_VertexID) {
  vs_out o;
  o.pos = point_at(id);
  o.result = convert(id);
  return o;
})");
  auto vs_index = vertex_shader(point_position() + R"(
struct vs_out { float4 pos : SV_Position; nointerpolation uint index : TEXCOORD1; };
vs_out main(uint id : SV_VertexID) {
  vs_out o;
  o.pos = point_at(id);
  o.index = id;
  return o;
})");
  auto gs_converts = geometry_shader(std::string(convert_hlsl) + R"(
struct vs_out { float4 pos : SV_Position; nointerpolation uint index : TEXCOORD1; };
struct gs_out { float4 pos : SV_Position; nointerpolation uint2 result : TEXCOORD0; };
[maxvertexcount(1)]
void main(point vs_out p[1], inout PointStream<gs_out> stream) {
  gs_out o;
  o.pos = p[0].pos;
  o.result = convert(p[0].index);
  stream.Append(o);
})");
  auto pass_through = pixel_shader(pass_through_ps);
  auto ps_converts = pixel_shader(std::string(convert_hlsl) + R"(
uint2 main(float4 pos : SV_Position, nointerpolation uint index : TEXCOORD1) : SV_Target { return convert(index); })");
  {
    SCOPED_TRACE("vertex");
    expect_table(draw_points(vs_converts, nullptr, pass_through));
  }
  {
    SCOPED_TRACE("geometry");
    expect_table(draw_points(vs_index, gs_converts, pass_through));
  }
  {
    SCOPED_TRACE("pixel");
    expect_table(draw_points(vs_index, nullptr, ps_converts));
  }
}

}  // namespace
