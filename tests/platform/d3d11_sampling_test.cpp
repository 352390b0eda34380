// Texture sampling: point and linear filters under the clamp, wrap and mirror address modes, explicit
// mip levels and views of a mip range, mip generation, 3D textures and cube maps. Every expected
// value is worked out by hand from texel values chosen to make the filters' weights visible.

#include <array>
#include <cfloat>
#include <cmath>
#include <vector>

#include "common/d3d11_test_support.h"

using namespace d3d11_test;

namespace {

class D3D11SamplingTest : public device_fixture_t {
 protected:
  // Draws one pixel that samples `coords` (xyz) at level `coords.w` through the bound sampler and
  // returns the red channel.
  float sample_once(ID3D11PixelShader* ps, const std::array<float, 4>& coords) {
    if (!target.texture) target = make_target(1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT);
    auto cb = constant_buffer(coords.data(), 16);
    ID3D11Buffer* cbs[] = {cb};
    context->PSSetConstantBuffers(0, 1, cbs);
    bind_target(target);
    draw_fullscreen(ps);
    const auto texels = read_texels<std::array<float, 4>>(target.texture);
    return texels.empty() ? NAN : texels[0][0];
  }
  com_ptr_t<ID3D11SamplerState> sampler(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE mode) {
    D3D11_SAMPLER_DESC desc = CD3D11_SAMPLER_DESC(D3D11_DEFAULT);
    desc.Filter = filter;
    desc.AddressU = desc.AddressV = desc.AddressW = mode;
    com_ptr_t<ID3D11SamplerState> state;
    EXPECT_EQ(device->CreateSamplerState(&desc, &state), S_OK);
    return state;
  }
  com_ptr_t<ID3D11ShaderResourceView> view_of(ID3D11Resource* resource,
                                              const D3D11_SHADER_RESOURCE_VIEW_DESC* desc = nullptr) {
    com_ptr_t<ID3D11ShaderResourceView> srv;
    EXPECT_EQ(device->CreateShaderResourceView(resource, desc, &srv), S_OK);
    return srv;
  }
  void bind(ID3D11ShaderResourceView* srv, ID3D11SamplerState* state) {
    ID3D11ShaderResourceView* views[] = {srv};
    ID3D11SamplerState* samplers[] = {state};
    context->PSSetShaderResources(0, 1, views);
    context->PSSetSamplers(0, 1, samplers);
  }

  // A 4 × 4 R32_FLOAT texture whose three levels each hold one value: 1, 2 and 4.
  com_ptr_t<ID3D11Texture2D> levels_of_one_value() {
    const float level0[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const float level1[4] = {2, 2, 2, 2};
    const float level2[1] = {4};
    D3D11_TEXTURE2D_DESC desc{
        4, 4, 3, 1, DXGI_FORMAT_R32_FLOAT, {1, 0}, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
    return texture_2d(desc, {level0, level1, level2}, 4);
  }

  target_t target;
};

const char* sample_2d_ps = R"(
Texture2D<float> tex : register(t0);
SamplerState smp : register(s0);
cbuffer params : register(b0) { float4 coords; };
float4 main() : SV_Target { return float4(tex.SampleLevel(smp, coords.xy, coords.w), 0, 0, 1); })";

constexpr D3D11_FILTER point = D3D11_FILTER_MIN_MAG_MIP_POINT;
constexpr D3D11_FILTER linear = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
constexpr D3D11_TEXTURE_ADDRESS_MODE clamp = D3D11_TEXTURE_ADDRESS_CLAMP;
constexpr D3D11_TEXTURE_ADDRESS_MODE wrap = D3D11_TEXTURE_ADDRESS_WRAP;
constexpr D3D11_TEXTURE_ADDRESS_MODE mirror = D3D11_TEXTURE_ADDRESS_MIRROR;
constexpr D3D11_TEXTURE_ADDRESS_MODE border = D3D11_TEXTURE_ADDRESS_BORDER;
constexpr D3D11_TEXTURE_ADDRESS_MODE mirror_once = D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;

struct address_case_t {
  D3D11_FILTER filter;
  D3D11_TEXTURE_ADDRESS_MODE mode;
  float u, v;
  float expected;
};

// A 4 × 4 R32_FLOAT texture whose texel (x, y) holds 2^x + 16·y: row 0 is 1, 2, 4, 8. Texel
// centres are at u = 0.125, 0.375, 0.625, 0.875. A linear sample at u reads texels floor(s) and
// floor(s) + 1 with s = 4u − 0.5, weighted by the fraction of s; the address mode decides which
// texels indices outside 0..3 stand for (clamp: the edge; wrap: i mod 4; mirror: 4..7 → 3..0,
// −1..−4 → 0..3; border: the border colour, 1 here; mirror once: mirrored about 0 once, then
// clamped).
const address_case_t address_cases[] = {
    {point, clamp, 0.125f, 0.125f, 1},       {point, clamp, 0.3f, 0.125f, 2},
    {point, clamp, 0.99f, 0.125f, 8},        {point, clamp, 1.3f, 0.125f, 8},
    {point, clamp, -0.2f, 0.125f, 1},        {point, clamp, 0.625f, 1.7f, 4 + 48},
    {point, wrap, 1.3f, 0.125f, 2},          {point, wrap, -0.2f, 0.125f, 8},
    {point, wrap, 0.125f, 1.375f, 1 + 16},   {point, mirror, 1.3f, 0.125f, 4},
    {point, mirror, -0.2f, 0.125f, 1},       {point, mirror, 0.125f, 1.125f, 1 + 48},
    {linear, clamp, 0.25f, 0.125f, 1.5f},    {linear, clamp, 0.5f, 0.125f, 3},
    {linear, clamp, 0.3125f, 0.125f, 1.75f}, {linear, clamp, 0.0f, 0.125f, 1},
    {linear, clamp, 1.0f, 0.125f, 8},        {linear, clamp, 0.125f, 0.25f, 1 + 8},
    {linear, wrap, 0.0f, 0.125f, 4.5f},      {linear, wrap, 1.25f, 0.125f, 1.5f},
    {linear, wrap, -0.0625f, 0.125f, 6.25f}, {linear, wrap, 0.125f, 0.0f, 1 + 24},
    {linear, mirror, 0.0f, 0.125f, 1},       {linear, mirror, 1.25f, 0.125f, 6},
    {linear, mirror, -0.25f, 0.125f, 1.5f},  {linear, mirror, 0.125f, 1.0f, 1 + 48},
    {point, border, 0.625f, 0.125f, 4},      {point, border, 1.3f, 0.125f, 1},
    {point, border, 0.625f, -0.2f, 1},       {linear, border, 1.0f, 0.375f, (24 + 1) / 2.0f},
    {point, mirror_once, -0.3f, 0.125f, 2},  {point, mirror_once, -1.3f, 0.125f, 8},
    {point, mirror_once, 1.3f, 0.125f, 8},   {point, mirror_once, 0.125f, -0.6f, 1 + 32},
};

TEST_F(D3D11SamplingTest, FiltersAndAddressModesReadHandWorkedTexels) {
  float texels[16];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) texels[y * 4 + x] = float(1 << x) + 16.0f * y;
  D3D11_TEXTURE2D_DESC desc{
      4, 4, 1, 1, DXGI_FORMAT_R32_FLOAT, {1, 0}, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  auto texture = texture_2d(desc, {texels}, 4);
  auto srv = view_of(texture);
  auto ps = pixel_shader(sample_2d_ps);
  for (const auto& c : address_cases) {
    SCOPED_TRACE(::testing::Message() << (c.filter == point ? "point" : "linear") << " mode " << int(c.mode)
                                      << " at (" << c.u << ", " << c.v << ")");
    auto state = sampler(c.filter, c.mode);
    bind(srv, state);
    EXPECT_NEAR(sample_once(ps, {c.u, c.v, 0, 0}), c.expected, 1e-3);
  }
}

// Each level of a 4 × 4 texture holds one value: 1, 2 and 4. SampleLevel picks the level; a linear
// mip filter blends neighbours, a point one takes the nearer; a view starting at level 1 sees level 1
// as its level 0.
TEST_F(D3D11SamplingTest, SampleLevelReadsEachMipAndViewsStartAtTheirFirstLevel) {
  auto texture = levels_of_one_value();
  auto ps = pixel_shader(sample_2d_ps);
  auto full = view_of(texture);
  D3D11_SHADER_RESOURCE_VIEW_DESC from_one{};
  from_one.Format = DXGI_FORMAT_R32_FLOAT;
  from_one.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  from_one.Texture2D = {1, UINT(-1)};
  auto tail = view_of(texture, &from_one);
  D3D11_SHADER_RESOURCE_VIEW_DESC got{};
  tail->GetDesc(&got);
  EXPECT_EQ(got.Texture2D.MipLevels, 2u);

  const struct {
    ID3D11ShaderResourceView* view;
    D3D11_FILTER filter;
    float lod;
    float expected;
  } cases[] = {
      {full, point, 0, 1},    {full, point, 1, 2},        {full, point, 2, 4},         {full, point, 1.4f, 2},
      {full, point, 1.6f, 4}, {full, linear, 0.5f, 1.5f}, {full, linear, 1.5f, 3},     {full, linear, 7, 4},
      {tail, point, 0, 2},    {tail, point, 1, 4},        {tail, linear, 0.25f, 2.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lod " << c.lod << (c.view == tail ? " of the level-1 view" : ""));
    auto state = sampler(c.filter, clamp);
    bind(c.view, state);
    EXPECT_NEAR(sample_once(ps, {0.4f, 0.6f, 0, c.lod}), c.expected, 1e-3);
  }
}

// GenerateMips on a target that is still bound: each texel of a level is the box average of the
// 2 × 2 texels above it. Level 0 texel (x, y) is v = x + 4y times (1, 2, 3, 4) per channel
// (times 4/255 on the 8-bit format), so level 1 texel (i, j) is 2i + 8j + 2.5 and level 2 is 7.5.
TEST_F(D3D11SamplingTest, GenerateMipsAveragesEachTwoByTwoBlock) {
  const struct {
    DXGI_FORMAT format;
    float scale;  // level 0 value v is written as v · scale
  } formats[] = {{DXGI_FORMAT_R8G8B8A8_UNORM, 4.0f / 255.0f},
                 {DXGI_FORMAT_R16G16B16A16_FLOAT, 1},
                 {DXGI_FORMAT_R32G32B32A32_FLOAT, 1},
                 {DXGI_FORMAT_R16_FLOAT, 1}};
  auto ps = pixel_shader(R"(
cbuffer params : register(b0) { float4 scale; };
float4 main(float4 pos : SV_Position) : SV_Target {
  float v = floor(pos.x) + 4 * floor(pos.y);
  return float4(v, 2 * v, 3 * v, 4 * v) * scale.x;
})");
  auto sample_ps = pixel_shader(sample_2d_ps);
  for (const auto& f : formats) {
    SCOPED_TRACE(dxgi_format_info(f.format).name);
    auto t = make_target(4, 4, f.format, 0, D3D11_RESOURCE_MISC_GENERATE_MIPS);
    D3D11_TEXTURE2D_DESC desc{};
    t.texture->GetDesc(&desc);
    ASSERT_EQ(desc.MipLevels, 3u);
    const float scale[4] = {f.scale, 0, 0, 0};
    auto cb = constant_buffer(scale, 16);
    ID3D11Buffer* cbs[] = {cb};
    context->PSSetConstantBuffers(0, 1, cbs);
    bind_target(t);
    draw_fullscreen(ps);
    context->GenerateMips(t.srv);

    // Expected channel c of a texel whose level-0 average is `avg`.
    auto expected = [&](float avg, int c) { return avg * float(c + 1); };
    for (UINT level = 1; level < 3; ++level) {
      const UINT w = 4 >> level;
      for (UINT j = 0; j < w; ++j) {
        for (UINT i = 0; i < w; ++i) {
          const float avg = level == 1 ? 2.0f * i + 8.0f * j + 2.5f : 7.5f;
          SCOPED_TRACE(::testing::Message() << "level " << level << " texel " << i << "," << j);
          if (f.format == DXGI_FORMAT_R8G8B8A8_UNORM) {
            const uint32_t p = read_texels<uint32_t>(t.texture, level)[j * w + i];
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(double((p >> (8 * c)) & 0xFF), 4 * expected(avg, c), 1.0);
          } else if (f.format == DXGI_FORMAT_R32G32B32A32_FLOAT) {
            const auto p = read_texels<std::array<float, 4>>(t.texture, level)[j * w + i];
            for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(p[c], expected(avg, c));
          } else {
            // Half floats: read through a shader rather than decoding bits here.
            D3D11_SHADER_RESOURCE_VIEW_DESC one{};
            one.Format = f.format;
            one.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
            one.Texture2D = {level, 1};
            auto srv = view_of(t.texture, &one);
            context->OMSetRenderTargets(0, nullptr, nullptr);
            auto state = sampler(point, clamp);
            bind(srv, state);
            const float u = (i + 0.5f) / float(w), v = (j + 0.5f) / float(w);
            EXPECT_FLOAT_EQ(sample_once(sample_ps, {u, v, 0, 0}), expected(avg, 0));
            bind(nullptr, nullptr);
          }
        }
      }
    }
    context->OMSetRenderTargets(0, nullptr, nullptr);
  }
}

// A 2 × 2 × 4 volume whose texel (x, y, z) holds 10·(z + 1) + x + 2y, uploaded with padded row
// and slice pitches. Point sampling at w = (z + 0.5) / 4 reads slice z; linear sampling halfway
// between two slice centres averages them; Load addresses texels directly.
TEST_F(D3D11SamplingTest, VolumeTexturesSampleTheirSlices) {
  constexpr UINT row_pitch = 16, slice_pitch = 48;  // 8 and 16 bytes of texels
  std::vector<uint8_t> bytes(slice_pitch * 4, 0xEE);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const float value = 10.0f * (z + 1) + x + 2 * y;
        std::memcpy(&bytes[z * slice_pitch + y * row_pitch + x * 4], &value, 4);
      }
  D3D11_TEXTURE3D_DESC desc{
      2, 2, 4, 1, DXGI_FORMAT_R32_FLOAT, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA init{bytes.data(), row_pitch, slice_pitch};
  com_ptr_t<ID3D11Texture3D> volume;
  ASSERT_EQ(device->CreateTexture3D(&desc, &init, &volume), S_OK);
  auto srv = view_of(volume);
  D3D11_SHADER_RESOURCE_VIEW_DESC got{};
  srv->GetDesc(&got);
  EXPECT_EQ(got.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE3D);
  auto ps = pixel_shader(R"(
Texture3D<float> tex : register(t0);
SamplerState smp : register(s0);
cbuffer params : register(b0) { float4 coords; };
float4 main() : SV_Target {
  float value = coords.w >= 0 ? tex.SampleLevel(smp, coords.xyz, 0) : tex.Load(int4(coords.xyz, 0));
  return float4(value, 0, 0, 1);
})");
  const struct {
    D3D11_FILTER filter;
    float u, v, w;
    float load;  // ≥ 0 samples, < 0 loads texel (u, v, w)
    float expected;
  } cases[] = {
      {point, 0.25f, 0.25f, 0.125f, 0, 10},
      {point, 0.75f, 0.25f, 0.375f, 0, 21},
      {point, 0.25f, 0.75f, 0.625f, 0, 32},
      {point, 0.75f, 0.75f, 0.875f, 0, 43},
      {linear, 0.25f, 0.25f, 0.25f, 0, 15},
      {linear, 0.75f, 0.75f, 0.5f, 0, 28},
      {linear, 0.25f, 0.25f, 1.0f, 0, 40},
      {point, 1, 1, 2, -1, 33},
      {point, 0, 1, 3, -1, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "at (" << c.u << ", " << c.v << ", " << c.w << ")");
    auto state = sampler(c.filter, clamp);
    bind(srv, state);
    EXPECT_NEAR(sample_once(ps, {c.u, c.v, c.w, c.load}), c.expected, 1e-3);
  }
}

// A cube map is six faces, a cube array six for each cube: any other count is refused.
TEST_F(D3D11SamplingTest, CubeMapsOfFacesNotInSixesAreRefused) {
  const struct {
    UINT faces;
    HRESULT result;
  } cases[] = {{1, E_INVALIDARG}, {5, E_INVALIDARG}, {6, S_OK},
               {7, E_INVALIDARG}, {12, S_OK},        {13, E_INVALIDARG}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.faces << " faces");
    D3D11_TEXTURE2D_DESC desc{2,
                              2,
                              1,
                              c.faces,
                              DXGI_FORMAT_R8G8B8A8_UNORM,
                              {1, 0},
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE,
                              0,
                              D3D11_RESOURCE_MISC_TEXTURECUBE};
    com_ptr_t<ID3D11Texture2D> cube;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &cube), c.result);
  }
}

// A cube of 2 × 2 faces, face f texel (x, y) = 4f + 2y + x + 1. A direction picks the face by its
// major axis and the texel by the D3D face coordinates: +X (−z, −y), −X (z, −y), +Y (x, z),
// −Y (x, −z), +Z (x, −y), −Z (−x, −y), each mapped from [−1, 1] to [0, 1] with v = 0 at row 0.
// Every direction below aims at texel (1, 0) of its face, so orientation errors show.
TEST_F(D3D11SamplingTest, CubeMapsPickTheFaceAndTexelOfADirection) {
  float faces[6][4];
  for (int f = 0; f < 6; ++f)
    for (int t = 0; t < 4; ++t) faces[f][t] = float(4 * f + t + 1);
  D3D11_TEXTURE2D_DESC desc{2,
                            2,
                            1,
                            6,
                            DXGI_FORMAT_R32_FLOAT,
                            {1, 0},
                            D3D11_USAGE_IMMUTABLE,
                            D3D11_BIND_SHADER_RESOURCE,
                            0,
                            D3D11_RESOURCE_MISC_TEXTURECUBE};
  auto texture = texture_2d(desc, {faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]}, 4);
  D3D11_SHADER_RESOURCE_VIEW_DESC cube{};
  cube.Format = DXGI_FORMAT_R32_FLOAT;
  cube.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
  cube.TextureCube = {0, 1};
  auto explicit_view = view_of(texture, &cube);
  auto default_view = view_of(texture);
  D3D11_SHADER_RESOURCE_VIEW_DESC got{};
  default_view->GetDesc(&got);
  EXPECT_EQ(got.ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
  auto ps = pixel_shader(R"(
TextureCube<float> tex : register(t0);
SamplerState smp : register(s0);
cbuffer params : register(b0) { float4 direction; };
float4 main() : SV_Target { return float4(tex.SampleLevel(smp, direction.xyz, 0), 0, 0, 1); })");
  const struct {
    float x, y, z;
    int face;
  } cases[] = {{1, 0.5f, -0.5f, 0}, {-1, 0.5f, 0.5f, 1}, {0.5f, 1, -0.5f, 2},
               {0.5f, -1, 0.5f, 3}, {0.5f, 0.5f, 1, 4},  {-0.5f, 0.5f, -1, 5}};
  auto state = sampler(point, clamp);
  for (ID3D11ShaderResourceView* view : {explicit_view.p, default_view.p}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "face " << c.face);
      bind(view, state);
      EXPECT_EQ(sample_once(ps, {c.x, c.y, c.z, 0}), float(4 * c.face + 2));
    }
  }
}

// Slices of 2D arrays, cube arrays and 1D textures, whole and through views that start at a later
// slice: slice s of the arrays holds 10·(s + 1) everywhere, the 1D texture 1, 2, 4, 8.
TEST_F(D3D11SamplingTest, ArraySlicesAndOneDimensionalTextures) {
  std::vector<std::vector<float>> slices;
  for (int s = 0; s < 12; ++s) slices.push_back(std::vector<float>(4, 10.0f * (s + 1)));
  std::vector<const void*> data;
  for (const auto& s : slices) data.push_back(s.data());
  D3D11_TEXTURE2D_DESC array_desc{
      2, 2, 1, 3, DXGI_FORMAT_R32_FLOAT, {1, 0}, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  auto array = texture_2d(array_desc, {data.begin(), data.begin() + 3}, 4);
  D3D11_TEXTURE2D_DESC cubes_desc = array_desc;
  cubes_desc.ArraySize = 12;
  cubes_desc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  auto cubes = texture_2d(cubes_desc, data, 4);
  const float row[4] = {1, 2, 4, 8};
  D3D11_TEXTURE1D_DESC line_desc{
      4, 1, 1, DXGI_FORMAT_R32_FLOAT, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA line_data{row, 0, 0};
  com_ptr_t<ID3D11Texture1D> line;
  ASSERT_EQ(device->CreateTexture1D(&line_desc, &line_data, &line), S_OK);

  D3D11_SHADER_RESOURCE_VIEW_DESC from_slice_1{};
  from_slice_1.Format = DXGI_FORMAT_R32_FLOAT;
  from_slice_1.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
  from_slice_1.Texture2DArray = {0, 1, 1, 2};
  D3D11_SHADER_RESOURCE_VIEW_DESC second_cube{};
  second_cube.Format = DXGI_FORMAT_R32_FLOAT;
  second_cube.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBEARRAY;
  second_cube.TextureCubeArray = {0, 1, 6, 1};
  auto array_srv = view_of(array), array_tail = view_of(array, &from_slice_1);
  auto cubes_srv = view_of(cubes), cube_tail = view_of(cubes, &second_cube);
  auto line_srv = view_of(line);
  D3D11_SHADER_RESOURCE_VIEW_DESC got{};
  cubes_srv->GetDesc(&got);
  EXPECT_EQ(got.ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBEARRAY);
  EXPECT_EQ(got.TextureCubeArray.NumCubes, 2u);

  auto array_ps = pixel_shader(R"(
Texture2DArray<float> tex : register(t0);
SamplerState smp : register(s0);
cbuffer params : register(b0) { float4 coords; };
float4 main() : SV_Target { return float4(tex.SampleLevel(smp, float3(0.5, 0.5, coords.x), 0), 0, 0, 1); })");
  auto cube_array_ps = pixel_shader(R"(
TextureCubeArray<float> tex : register(t0);
SamplerState smp : register(s0);
cbuffer params : register(b0) { float4 coords; };
float4 main() : SV_Target { return float4(tex.SampleLevel(smp, float4(-1, 0.2, 0.1, coords.x), 0), 0, 0, 1); })");
  auto line_ps = pixel_shader(R"(
Texture1D<float> tex : register(t0);
SamplerState smp : register(s0);
cbuffer params : register(b0) { float4 coords; };
float4 main() : SV_Target { return float4(tex.SampleLevel(smp, coords.x, 0), 0, 0, 1); })");
  const struct {
    const char* name;
    ID3D11PixelShader* ps;
    ID3D11ShaderResourceView* view;
    D3D11_FILTER filter;
    D3D11_TEXTURE_ADDRESS_MODE mode;
    float coordinate;
    float expected;
  } cases[] = {
      {"array slice 0", array_ps, array_srv, point, clamp, 0, 10},
      {"array slice 2", array_ps, array_srv, point, clamp, 2, 30},
      {"array slice past the end clamps", array_ps, array_srv, point, wrap, 7, 30},
      {"view from slice 1, its slice 0", array_ps, array_tail, point, clamp, 0, 20},
      {"view from slice 1, its slice 1", array_ps, array_tail, point, clamp, 1, 30},
      // −X is face 1: cube c face 1 is slice 6c + 1.
      {"cube 0, face -X", cube_array_ps, cubes_srv, point, clamp, 0, 20},
      {"cube 1, face -X", cube_array_ps, cubes_srv, point, clamp, 1, 80},
      {"view of cube 1 alone", cube_array_ps, cube_tail, point, clamp, 0, 80},
      {"1D point", line_ps, line_srv, point, clamp, 0.6f, 4},
      {"1D linear", line_ps, line_srv, linear, clamp, 0.5f, 3},
      // s = 3.5 blends texel 3 with texel 4, which wraps to texel 0: (8 + 1) / 2.
      {"1D linear wraps", line_ps, line_srv, linear, wrap, 1.0f, 4.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = sampler(c.filter, c.mode);
    bind(c.view, state);
    EXPECT_NEAR(sample_once(c.ps, {c.coordinate, 0, 0, 0}), c.expected, 1e-3);
  }
}

// Each filter, magnified (level 0) and minified (level of detail 0.75), at u = 0.3125 of a 4 × 4
// texture with three levels of constant columns: level 0 holds 1, 2, 4, 8, level 1 16, 32, level 2
// 64. Magnified: point takes texel 1 (2), linear blends texels 0 and 1 at 0.75 (1.75). Minified:
// the point mip filter takes level 1, where point reads 16 and linear 16 · 0.875 + 32 · 0.125 = 18;
// the linear mip filter blends levels 0 and 1 at 0.75, each read by the minification filter.
TEST_F(D3D11SamplingTest, EveryFilterChoosesItsMagnificationMinificationAndMipFilters) {
  const float level0[16] = {1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8};
  const float level1[4] = {16, 32, 16, 32};
  const float level2[1] = {64};
  D3D11_TEXTURE2D_DESC desc{
      4, 4, 3, 1, DXGI_FORMAT_R32_FLOAT, {1, 0}, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  auto texture = texture_2d(desc, {level0, level1, level2}, 4);
  auto srv = view_of(texture);
  auto ps = pixel_shader(sample_2d_ps);
  const struct {
    D3D11_FILTER filter;
    const char* name;
    float magnified, minified;
  } cases[] = {
      {D3D11_FILTER_MIN_MAG_MIP_POINT, "MIN_MAG_MIP_POINT", 2, 16},
      {D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR, "MIN_MAG_POINT_MIP_LINEAR", 2, 0.25f * 2 + 0.75f * 16},
      {D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT, "MIN_POINT_MAG_LINEAR_MIP_POINT", 1.75f, 16},
      {D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR, "MIN_POINT_MAG_MIP_LINEAR", 1.75f, 0.25f * 2 + 0.75f * 16},
      {D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT, "MIN_LINEAR_MAG_MIP_POINT", 2, 18},
      {D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR, "MIN_LINEAR_MAG_POINT_MIP_LINEAR", 2,
       0.25f * 1.75f + 0.75f * 18},
      {D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT, "MIN_MAG_LINEAR_MIP_POINT", 1.75f, 18},
      {D3D11_FILTER_MIN_MAG_MIP_LINEAR, "MIN_MAG_MIP_LINEAR", 1.75f, 0.25f * 1.75f + 0.75f * 18},
      // With at most one sample per axis anisotropic filtering is trilinear. (llvmpipe ignores an
      // explicit level once more samples are allowed, so that is left to the footprint of a draw.)
      {D3D11_FILTER_ANISOTROPIC, "ANISOTROPIC", 1.75f, 0.25f * 1.75f + 0.75f * 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    D3D11_SAMPLER_DESC sd = CD3D11_SAMPLER_DESC(D3D11_DEFAULT);
    sd.Filter = c.filter;
    com_ptr_t<ID3D11SamplerState> state;
    ASSERT_EQ(device->CreateSamplerState(&sd, &state), S_OK);
    bind(srv, state);
    EXPECT_NEAR(sample_once(ps, {0.3125f, 0.5f, 0, 0}), c.magnified, 1e-3) << "magnified";
    EXPECT_NEAR(sample_once(ps, {0.3125f, 0.5f, 0, 0.75f}), c.minified, 1e-3) << "minified";
  }
}

// The border colour comes back whole, in its own channel order, on the axis whose mode is border;
// the other axis keeps its own mode. Texel (x, y) of the 2 × 2 texture is (x, y, 10 + x, 20 + y).
TEST_F(D3D11SamplingTest, BorderColourAppliesOnlyOnTheAxisThatAsksForIt) {
  float texels[4][4];
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      float* t = texels[y * 2 + x];
      t[0] = float(x), t[1] = float(y), t[2] = 10.0f + x, t[3] = 20.0f + y;
    }
  D3D11_TEXTURE2D_DESC desc{
      2, 2, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, {1, 0}, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE,
      0, 0};
  auto texture = texture_2d(desc, {texels}, 16);
  auto srv = view_of(texture);
  auto ps = pixel_shader(R"(
Texture2D tex : register(t0);
SamplerState smp : register(s0);
cbuffer params : register(b0) { float4 coords; };
float4 main() : SV_Target { return tex.SampleLevel(smp, coords.xy, 0); })");
  target = make_target(1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT);
  const std::array<float, 4> colour = {0.25f, 0.5f, 0.75f, 2.0f};
  const struct {
    D3D11_TEXTURE_ADDRESS_MODE u, v;
    float x, y;
    std::array<float, 4> expected;
  } cases[] = {
      {border, border, 0.75f, 0.25f, {1, 0, 11, 20}}, {border, border, 1.5f, 0.25f, colour},
      {border, border, 0.25f, -0.5f, colour},         {border, clamp, 0.25f, 1.5f, {0, 1, 10, 21}},
      {border, clamp, 1.5f, 0.75f, colour},           {clamp, border, 1.5f, 0.75f, {1, 1, 11, 21}},
      {clamp, border, 0.75f, 1.5f, colour},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "modes " << int(c.u) << "/" << int(c.v) << " at (" << c.x << ", " << c.y << ")");
    D3D11_SAMPLER_DESC sd = CD3D11_SAMPLER_DESC(D3D11_DEFAULT);
    sd.Filter = point;
    sd.AddressU = c.u, sd.AddressV = c.v;
    for (int i = 0; i < 4; ++i) sd.BorderColor[i] = colour[i];
    com_ptr_t<ID3D11SamplerState> state;
    ASSERT_EQ(device->CreateSamplerState(&sd, &state), S_OK);
    bind(srv, state);
    const std::array<float, 4> coords = {c.x, c.y, 0, 0};
    auto cb = constant_buffer(coords.data(), 16);
    ID3D11Buffer* cbs[] = {cb};
    context->PSSetConstantBuffers(0, 1, cbs);
    bind_target(target);
    draw_fullscreen(ps);
    const auto got = read_texels<std::array<float, 4>>(target.texture);
    ASSERT_EQ(got.size(), 1u);
    for (int ch = 0; ch < 4; ++ch) EXPECT_FLOAT_EQ(got[0][ch], c.expected[ch]) << "channel " << ch;
  }
}

// Textures and samplers pair by their own registers: the texture at t2 read through the samplers
// at s1 and s0, the texture at t0 through the same two. The 2 × 2 textures hold 1, 2 / 3, 4 and
// 10, 20 / 30, 40; at (1.0, 0.25) point-clamp (s1) reads texel (1, 0), linear-wrap (s0) blends
// texels (1, 0) and (0, 0) by halves.
TEST_F(D3D11SamplingTest, TexturesAndSamplersPairByTheirOwnRegisters) {
  const float small[4] = {1, 2, 3, 4};
  const float large[4] = {10, 20, 30, 40};
  D3D11_TEXTURE2D_DESC desc{
      2, 2, 1, 1, DXGI_FORMAT_R32_FLOAT, {1, 0}, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  auto a = texture_2d(desc, {small}, 4);
  auto b = texture_2d(desc, {large}, 4);
  auto a_srv = view_of(a), b_srv = view_of(b);
  auto point_clamp = sampler(point, clamp), linear_wrap = sampler(linear, wrap);
  auto ps = pixel_shader(R"(
Texture2D<float> a : register(t0);
Texture2D<float> b : register(t2);
SamplerState linear_wrap : register(s0);
SamplerState point_clamp : register(s1);
float4 main() : SV_Target {
  float2 uv = float2(1.0, 0.25);
  return float4(b.SampleLevel(point_clamp, uv, 0), b.SampleLevel(linear_wrap, uv, 0),
                a.SampleLevel(point_clamp, uv, 0), a.SampleLevel(linear_wrap, uv, 0));
})");
  ID3D11ShaderResourceView* views[] = {a_srv, nullptr, b_srv};
  ID3D11SamplerState* samplers[] = {linear_wrap, point_clamp};
  context->PSSetShaderResources(0, 3, views);
  context->PSSetSamplers(0, 2, samplers);
  target = make_target(1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT);
  bind_target(target);
  draw_fullscreen(ps);
  const auto got = read_texels<std::array<float, 4>>(target.texture);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::array<float, 4>{20, 15, 2, 1.5f}));
}

// Sample in a 4 × 4 target over a 4 × 4 texture has level of detail 0; the sampler's MipLODBias is
// added to it and the result clamped to MinLOD..MaxLOD before the mip filter picks a level. Each level
// holds one value: 1, 2 and 4.
TEST_F(D3D11SamplingTest, LodBiasAndTheLodRangeMoveTheLevelThatSampleChooses) {
  auto texture = levels_of_one_value();
  auto srv = view_of(texture);
  auto ps = pixel_shader(R"(
Texture2D<float> tex : register(t0);
SamplerState smp : register(s0);
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
  return float4(tex.Sample(smp, uv), 0, 0, 1);
})");
  auto quad = make_target(4, 4, DXGI_FORMAT_R32G32B32A32_FLOAT);
  const struct {
    D3D11_FILTER filter;
    float bias, min_lod, max_lod;
    float expected;
  } cases[] = {
      {point, 0, -FLT_MAX, FLT_MAX, 1},   {point, 1, -FLT_MAX, FLT_MAX, 2},
      {point, 2, -FLT_MAX, FLT_MAX, 4},   {linear, 0.5f, -FLT_MAX, FLT_MAX, 1.5f},
      {point, 0, 1, FLT_MAX, 2},          {point, 0, 2, FLT_MAX, 4},
      {linear, 0, 0.25f, FLT_MAX, 1.25f}, {point, 2, -FLT_MAX, 1, 2},
      {point, 2, -FLT_MAX, 0, 1},         {linear, 2, 0, 1.5f, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "bias " << c.bias << ", lod range " << c.min_lod << ".." << c.max_lod);
    D3D11_SAMPLER_DESC sd = CD3D11_SAMPLER_DESC(D3D11_DEFAULT);
    sd.Filter = c.filter;
    sd.MipLODBias = c.bias, sd.MinLOD = c.min_lod, sd.MaxLOD = c.max_lod;
    com_ptr_t<ID3D11SamplerState> state;
    ASSERT_EQ(device->CreateSamplerState(&sd, &state), S_OK);
    bind(srv, state);
    bind_target(quad);
    draw_fullscreen(ps);
    const auto texels = read_texels<std::array<float, 4>>(quad.texture);
    ASSERT_EQ(texels.size(), 16u);
    EXPECT_NEAR(texels[1 * 4 + 2][0], c.expected, 1e-3);
  }
}

// U, V and W each take their own address mode: a 2 × 2 × 2 volume whose texel (x, y, z) holds
// 1 + x + 2y + 4z, point-sampled at 1.25 on one axis (texel 0 when that axis wraps, texel 1 when
// it clamps) and at 0.25 (texel 0) on the others.
TEST_F(D3D11SamplingTest, EachAxisTakesItsOwnAddressMode) {
  float values[8];
  for (int i = 0; i < 8; ++i) values[i] = float(1 + i);
  D3D11_TEXTURE3D_DESC desc{
      2, 2, 2, 1, DXGI_FORMAT_R32_FLOAT, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA init{values, 8, 16};
  com_ptr_t<ID3D11Texture3D> volume;
  ASSERT_EQ(device->CreateTexture3D(&desc, &init, &volume), S_OK);
  auto srv = view_of(volume);
  auto ps = pixel_shader(R"(
Texture3D<float> tex : register(t0);
SamplerState smp : register(s0);
cbuffer params : register(b0) { float4 coords; };
float4 main() : SV_Target { return float4(tex.SampleLevel(smp, coords.xyz, 0), 0, 0, 1); })");
  const struct {
    int axis;  // the one sampled at 1.25
    D3D11_TEXTURE_ADDRESS_MODE u, v, w;
    float expected;
  } cases[] = {
      {0, wrap, clamp, clamp, 1}, {0, clamp, wrap, wrap, 2},  {1, clamp, wrap, clamp, 1},
      {1, wrap, clamp, wrap, 3},  {2, clamp, clamp, wrap, 1}, {2, wrap, wrap, clamp, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "axis " << c.axis << ", modes " << c.u << " " << c.v << " " << c.w);
    D3D11_SAMPLER_DESC sd = CD3D11_SAMPLER_DESC(D3D11_DEFAULT);
    sd.Filter = point;
    sd.AddressU = c.u, sd.AddressV = c.v, sd.AddressW = c.w;
    com_ptr_t<ID3D11SamplerState> state;
    ASSERT_EQ(device->CreateSamplerState(&sd, &state), S_OK);
    bind(srv, state);
    std::array<float, 4> coords{0.25f, 0.25f, 0.25f, 0};
    coords[c.axis] = 1.25f;
    EXPECT_NEAR(sample_once(ps, coords), c.expected, 1e-3);
  }
}


// Block-compressed arrays and cube maps made with initial data: each subresource is its own 4 × 4
// BC1 block of two endpoints c0 > c1 (the four-colour mode) whose texel (x, y) takes palette index
// (x + y) mod 4: c0, c1, (2·c0 + c1) / 3, (c0 + 2·c1) / 3. The endpoints are pure 5:6:5 colours, so
// every channel of the palette is 0, 1/3, 2/3 or 1, and each subresource has a palette of its own.
struct bc1_endpoints_t {
  uint16_t c0, c1;
};
constexpr bc1_endpoints_t bc1_pairs[] = {
    {0xF800, 0x0000},  // red, black
    {0x07E0, 0x0000},  // green, black
    {0x001F, 0x0000},  // blue, black
    {0xFFFF, 0xF800},  // white, red
    {0xFFFF, 0x07E0},  // white, green
    {0xFFE0, 0x001F},  // yellow, blue
};

std::array<uint8_t, 8> bc1_diagonal_block(bc1_endpoints_t e) {
  uint32_t indices = 0;
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) indices |= ((x + y) % 4) << (2 * (4 * y + x));
  return {uint8_t(e.c0),    uint8_t(e.c0 >> 8),     uint8_t(e.c1),          uint8_t(e.c1 >> 8),
          uint8_t(indices), uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
}

// Texel (x, y) of the block: red, green and blue of 565 endpoints that are all ones or all zeros.
std::array<float, 4> bc1_texel(bc1_endpoints_t e, uint32_t x, uint32_t y) {
  auto channels = [](uint16_t c) {
    return std::array<float, 3>{(c >> 11) ? 1.0f : 0.0f, ((c >> 5) & 63) ? 1.0f : 0.0f, (c & 31) ? 1.0f : 0.0f};
  };
  const auto a = channels(e.c0), b = channels(e.c1);
  const float weights[4] = {0, 1, 1.0f / 3, 2.0f / 3};  // the share of c1 in each palette entry
  const float w = weights[(x + y) % 4];
  return {a[0] + (b[0] - a[0]) * w, a[1] + (b[1] - a[1]) * w, a[2] + (b[2] - a[2]) * w, 1};
}

TEST_F(D3D11SamplingTest, BlockCompressedArraysAndCubeMapsKeepEachSliceAndFace) {
  std::vector<std::array<uint8_t, 8>> blocks;
  for (const bc1_endpoints_t& e : bc1_pairs) blocks.push_back(bc1_diagonal_block(e));
  std::vector<D3D11_SUBRESOURCE_DATA> data;
  for (const auto& block : blocks) data.push_back({block.data(), 8, 0});
  // Three slices of two levels (level 1 is 2 × 2, still one block): subresource level + 2 · slice.
  D3D11_TEXTURE2D_DESC array_desc{
      4, 4, 2, 3, DXGI_FORMAT_BC1_UNORM, {1, 0}, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  com_ptr_t<ID3D11Texture2D> array, cube;
  ASSERT_EQ(device->CreateTexture2D(&array_desc, data.data(), &array), S_OK);
  D3D11_TEXTURE2D_DESC cube_desc = array_desc;
  cube_desc.MipLevels = 1;
  cube_desc.ArraySize = 6;
  cube_desc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
  ASSERT_EQ(device->CreateTexture2D(&cube_desc, data.data(), &cube), S_OK);
  D3D11_SHADER_RESOURCE_VIEW_DESC faces_desc{};
  faces_desc.Format = DXGI_FORMAT_BC1_UNORM;
  faces_desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
  faces_desc.Texture2DArray = {0, 1, 0, 6};
  auto array_srv = view_of(array), faces_srv = view_of(cube, &faces_desc), cube_srv = view_of(cube);

  auto load_ps = pixel_shader(R"(
Texture2DArray tex : register(t0);
cbuffer params : register(b0) { float4 slice_level; };
float4 main(float4 pos : SV_Position) : SV_Target {
  return tex.Load(int4(int2(pos.xy), int(slice_level.x), int(slice_level.y)));
})");
  auto texels = make_target(4, 4, DXGI_FORMAT_R32G32B32A32_FLOAT);
  auto read_slice = [&](ID3D11ShaderResourceView* view, int slice, int level) {
    const float params[4] = {float(slice), float(level), 0, 0};
    auto cb = constant_buffer(params, 16);
    ID3D11Buffer* cbs[] = {cb};
    ID3D11ShaderResourceView* views[] = {view};
    context->PSSetConstantBuffers(0, 1, cbs);
    context->PSSetShaderResources(0, 1, views);
    bind_target(texels);
    draw_fullscreen(load_ps);
    ID3D11ShaderResourceView* none[] = {nullptr};
    context->PSSetShaderResources(0, 1, none);
    return read_texels<std::array<float, 4>>(texels.texture);
  };
  auto expect_block = [](const std::vector<std::array<float, 4>>& got, uint32_t size, bc1_endpoints_t e) {
    ASSERT_EQ(got.size(), 16u);
    for (uint32_t y = 0; y < size; ++y)
      for (uint32_t x = 0; x < size; ++x) {
        const auto expected = bc1_texel(e, x, y);
        for (int c = 0; c < 4; ++c)
          EXPECT_NEAR(got[y * 4 + x][c], expected[c], 2.0 / 255) << "texel " << x << "," << y << " channel " << c;
      }
  };
  for (int slice = 0; slice < 3; ++slice)
    for (int level = 0; level < 2; ++level) {
      SCOPED_TRACE(::testing::Message() << "array slice " << slice << ", level " << level);
      expect_block(read_slice(array_srv, slice, level), 4u >> level, bc1_pairs[level + 2 * slice]);
    }
  for (int face = 0; face < 6; ++face) {
    SCOPED_TRACE(::testing::Message() << "cube face " << face << " as an array slice");
    expect_block(read_slice(faces_srv, face, 0), 4, bc1_pairs[face]);
  }

  // Through the cube view: each direction points at texel (2, 1) of its face, palette index 3.
  auto cube_ps = pixel_shader(R"(
TextureCube tex : register(t0);
SamplerState smp : register(s0);
cbuffer params : register(b0) { float4 direction; };
float4 main() : SV_Target { return tex.SampleLevel(smp, direction.xyz, 0); })");
  const std::array<float, 4> directions[6] = {{1, 0.25f, -0.25f, 0},  {-1, 0.25f, 0.25f, 0},
                                              {0.25f, 1, -0.25f, 0},  {0.25f, -1, 0.25f, 0},
                                              {0.25f, 0.25f, 1, 0},   {-0.25f, 0.25f, -1, 0}};
  auto state = sampler(point, clamp);
  auto one = make_target(1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT);
  for (int face = 0; face < 6; ++face) {
    SCOPED_TRACE(::testing::Message() << "cube face " << face << " sampled");
    auto cb = constant_buffer(directions[face].data(), 16);
    ID3D11Buffer* cbs[] = {cb};
    context->PSSetConstantBuffers(0, 1, cbs);
    bind(cube_srv, state);
    bind_target(one);
    draw_fullscreen(cube_ps);
    const auto got = read_texels<std::array<float, 4>>(one.texture);
    ASSERT_EQ(got.size(), 1u);
    const auto expected = bc1_texel(bc1_pairs[face], 2, 1);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[0][c], expected[c], 2.0 / 255) << "channel " << c;
  }
}

// A BC7 block of one colour: mode 6 (bit 6 set), endpoint 0 of seven bits per channel with its
// p-bit of 1, so that each channel reads (value << 1 | 1) / 255, and every index 0.
std::array<uint8_t, 16> bc7_solid_block(const std::array<uint8_t, 4>& rgba7) {
  std::array<uint8_t, 16> block{};
  auto put = [&block](uint32_t first, uint32_t count, uint32_t value) {
    for (uint32_t k = 0; k < count; ++k)
      if ((value >> k) & 1) block[(first + k) / 8] |= uint8_t(1u << ((first + k) % 8));
  };
  put(6, 1, 1);
  for (uint32_t c = 0; c < 4; ++c) put(7 + 14 * c, 7, rgba7[c]);  // R0, G0, B0, A0; the second endpoints 0
  put(63, 1, 1);                                                  // P0
  return block;
}

// A block-compressed volume made with initial data keeps every depth slice: BC7 (which volumes may
// be of) 4 × 4 × 3, one block per slice, each of its own colour.
TEST_F(D3D11SamplingTest, BlockCompressedVolumesKeepEachSlice) {
  const std::array<uint8_t, 4> colours[] = {{127, 0, 0, 127}, {0, 127, 0, 127}, {0, 0, 127, 63}};
  std::vector<uint8_t> bytes;
  for (const auto& c : colours) {
    const auto block = bc7_solid_block(c);
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  D3D11_TEXTURE3D_DESC desc{
      4, 4, 3, 1, DXGI_FORMAT_BC7_UNORM, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA init{bytes.data(), 16, 16};
  com_ptr_t<ID3D11Texture3D> volume;
  ASSERT_EQ(device->CreateTexture3D(&desc, &init, &volume), S_OK);
  auto srv = view_of(volume);
  auto ps = pixel_shader(R"(
Texture3D tex : register(t0);
cbuffer params : register(b0) { float4 texel; };
float4 main() : SV_Target { return tex.Load(int4(texel.xyz, 0)); })");
  auto one = make_target(1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT);
  for (int z = 0; z < 3; ++z) {
    SCOPED_TRACE(::testing::Message() << "slice " << z);
    const float texel[4] = {float(z + 1), 2, float(z), 0};
    auto cb = constant_buffer(texel, 16);
    ID3D11Buffer* cbs[] = {cb};
    ID3D11ShaderResourceView* views[] = {srv};
    context->PSSetConstantBuffers(0, 1, cbs);
    context->PSSetShaderResources(0, 1, views);
    bind_target(one);
    draw_fullscreen(ps);
    const auto got = read_texels<std::array<float, 4>>(one.texture);
    ASSERT_EQ(got.size(), 1u);
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(got[0][c], float((colours[z][c] << 1) | 1) / 255, 1e-3) << "channel " << c;
  }
}

}  // namespace
