// Every colour format the layer makes textures of, one row each: texels whose channels all differ
// are uploaded, read by a pixel shader and copied back through a staging texture. The values the
// shader sees are worked out by hand from the bytes and Direct3D's conversion rules (UNORM c / max,
// SNORM max(c / max, -1), sRGB decoded on sampling only, missing channels (0, 0, 1), alpha-only
// (0, 0, 0, a), the X of B8G8R8X8 sampled as 1 but kept in memory). Typeless textures are read
// through typed views.

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/d3d11_test_support.h"

using namespace d3d11_test;

namespace {

enum class read_t { unorm_float, uint, sint };

struct format_case_t {
  DXGI_FORMAT format;
  std::vector<uint8_t> texel;  // one texel, or one 4 × 4 block of a compressed format
  std::array<double, 4> expected;
  double tolerance = 1e-4;
  DXGI_FORMAT view = DXGI_FORMAT_UNKNOWN;  // the format of the view, when the texture's is typeless
};

std::vector<uint8_t> bytes_of(std::initializer_list<uint8_t> bytes) { return bytes; }
template <class T>
std::vector<uint8_t> words(std::initializer_list<T> values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}
std::vector<uint8_t> floats(std::initializer_list<float> values) { return words<float>(values); }

// Direct3D's sRGB decode of an 8-bit value; decoders may be off by 1e-3 (llvmpipe's is).
constexpr double srgb_tolerance = 1e-3;
double srgb(double byte) {
  const double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// A little-endian bit writer for the 128-bit BPTC blocks.
struct bits_t {
  std::array<uint8_t, 16> block{};
  int at = 0;
  void put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++at)
      if ((value >> i) & 1) block[at / 8] |= uint8_t(1u << (at % 8));
  }
  std::vector<uint8_t> bytes() const { return {block.begin(), block.end()}; }
};

// BC1 colour block: endpoints `c0` and `c1` (four-colour mode when c0 > c1, else three colours and
// transparent black), every texel's index `index`.
std::vector<uint8_t> bc1_block(uint16_t c0, uint16_t c1, uint8_t index = 0) {
  const uint8_t row = uint8_t(index * 0x55);
  return bytes_of({uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), row, row, row, row});
}
// A BC4 channel block: endpoints `e0`, `e1`, every index 0, so every texel is `e0`.
std::vector<uint8_t> bc4_block(uint8_t e0, uint8_t e1) { return bytes_of({e0, e1, 0, 0, 0, 0, 0, 0}); }
std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// BC7 mode 6: one subset of RGBA endpoints of 7 bits and a p-bit each; index 0 gives endpoint 0,
// whose 8-bit channels are (c << 1) | p.
std::vector<uint8_t> bc7_mode6(std::array<uint32_t, 4> e0, uint32_t p0) {
  bits_t b;
  b.put(1u << 6, 7);
  for (int c = 0; c < 4; ++c) b.put(e0[c], 7), b.put(e0[c], 7);
  b.put(p0, 1), b.put(p0, 1);
  return b.bytes();
}
// BC6H mode 11: one region, 10-bit endpoints without transform, index 0 gives endpoint 0.
std::vector<uint8_t> bc6h_mode11(std::array<uint32_t, 3> e0) {
  bits_t b;
  b.put(0x03, 5);
  for (uint32_t e : e0) b.put(e & 0x3FF, 10);
  for (uint32_t e : e0) b.put(e & 0x3FF, 10);
  return b.bytes();
}

// 565 with red 31, green 32, blue 0, and its decode with the channels widened to 8 bits by
// replicating their top bits (green 32 → 130), as the block decoders do.
constexpr uint16_t bc_red_green = 31 << 11 | 32 << 5;
constexpr double bc_green = 130.0 / 255.0;

std::vector<format_case_t> format_cases() {
  const double u16 = 65535.0, s16 = 32767.0, s8 = 127.0;
  return {
      {DXGI_FORMAT_R32G32B32A32_FLOAT, floats({1.5f, -2.25f, 0.125f, 3.0f}), {1.5, -2.25, 0.125, 3.0}},
      {DXGI_FORMAT_R32G32B32A32_UINT,
       words<uint32_t>({1, 70000, 3, 4000000000u}),
       {1, 70000, 3, 4000000000.0}},
      {DXGI_FORMAT_R32G32B32A32_SINT, words<int32_t>({-1, 70000, -3, 5}), {-1, 70000, -3, 5}},
      {DXGI_FORMAT_R32G32B32_FLOAT, floats({1.5f, -2.25f, 0.125f}), {1.5, -2.25, 0.125, 1}},
      {DXGI_FORMAT_R32G32B32_UINT, words<uint32_t>({1, 70000, 3}), {1, 70000, 3, 1}},
      {DXGI_FORMAT_R32G32B32_SINT, words<int32_t>({-1, 2, -3}), {-1, 2, -3, 1}},
      {DXGI_FORMAT_R16G16B16A16_FLOAT, words<uint16_t>({0x3C00, 0xC000, 0x3800, 0x4400}), {1, -2, 0.5, 4}},
      {DXGI_FORMAT_R16G16B16A16_UNORM,
       words<uint16_t>({0xFFFF, 0, 0x8000, 0x4000}),
       {1, 0, 32768 / u16, 16384 / u16}},
      {DXGI_FORMAT_R16G16B16A16_UINT, words<uint16_t>({1, 2, 65535, 300}), {1, 2, 65535, 300}},
      {DXGI_FORMAT_R16G16B16A16_SNORM,
       words<uint16_t>({0x7FFF, 0x8000, 0x4000, 0xC000}),
       {1, -1, 16384 / s16, -16384 / s16}},
      {DXGI_FORMAT_R16G16B16A16_SINT, words<int16_t>({-1, 2, -32768, 32767}), {-1, 2, -32768, 32767}},
      {DXGI_FORMAT_R32G32_FLOAT, floats({0.75f, -8.0f}), {0.75, -8, 0, 1}},
      {DXGI_FORMAT_R32G32_UINT, words<uint32_t>({5, 6}), {5, 6, 0, 1}},
      {DXGI_FORMAT_R32G32_SINT, words<int32_t>({-5, 6}), {-5, 6, 0, 1}},
      {DXGI_FORMAT_R10G10B10A2_UNORM,
       words<uint32_t>({1023u | 0u << 10 | 512u << 20 | 1u << 30}),
       {1, 0, 512 / 1023.0, 1 / 3.0}},
      {DXGI_FORMAT_R10G10B10A2_UINT,
       words<uint32_t>({1023u | 5u << 10 | 512u << 20 | 2u << 30}),
       {1023, 5, 512, 2}},
      // 11-bit floats: exponent 15 is 2^0; 10-bit blue 0.5 has exponent 14.
      {DXGI_FORMAT_R11G11B10_FLOAT,
       words<uint32_t>({(15u << 6) | (16u << 6) << 11 | (14u << 5) << 22}),
       {1, 2, 0.5, 1}},
      {DXGI_FORMAT_R8G8B8A8_UNORM, bytes_of({255, 0, 128, 64}), {1, 0, 128 / 255.0, 64 / 255.0}},
      {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
       bytes_of({255, 0, 128, 64}),
       {1, 0, srgb(128), 64 / 255.0},
       srgb_tolerance},
      {DXGI_FORMAT_R8G8B8A8_UINT, bytes_of({1, 2, 200, 255}), {1, 2, 200, 255}},
      {DXGI_FORMAT_R8G8B8A8_SNORM, bytes_of({127, 0x80, 64, 0xC0}), {1, -1, 64 / s8, -64 / s8}},
      {DXGI_FORMAT_R8G8B8A8_SINT, bytes_of({0xFF, 2, 0x80, 127}), {-1, 2, -128, 127}},
      {DXGI_FORMAT_R16G16_FLOAT, words<uint16_t>({0x3C00, 0xC000}), {1, -2, 0, 1}},
      {DXGI_FORMAT_R16G16_UNORM, words<uint16_t>({0xFFFF, 0x8000}), {1, 32768 / u16, 0, 1}},
      {DXGI_FORMAT_R16G16_UINT, words<uint16_t>({1, 65535}), {1, 65535, 0, 1}},
      {DXGI_FORMAT_R16G16_SNORM, words<uint16_t>({0x7FFF, 0x8001}), {1, -1, 0, 1}},
      {DXGI_FORMAT_R16G16_SINT, words<int16_t>({-2, 3}), {-2, 3, 0, 1}},
      {DXGI_FORMAT_R32_FLOAT, floats({2.5f}), {2.5, 0, 0, 1}},
      {DXGI_FORMAT_R32_UINT, words<uint32_t>({123456}), {123456, 0, 0, 1}},
      {DXGI_FORMAT_R32_SINT, words<int32_t>({-7}), {-7, 0, 0, 1}},
      {DXGI_FORMAT_R8G8_UNORM, bytes_of({255, 64}), {1, 64 / 255.0, 0, 1}},
      {DXGI_FORMAT_R8G8_UINT, bytes_of({1, 2}), {1, 2, 0, 1}},
      {DXGI_FORMAT_R8G8_SNORM, bytes_of({127, 0x81}), {1, -1, 0, 1}},
      {DXGI_FORMAT_R8G8_SINT, bytes_of({0xFF, 5}), {-1, 5, 0, 1}},
      {DXGI_FORMAT_R16_FLOAT, words<uint16_t>({0xC400}), {-4, 0, 0, 1}},
      {DXGI_FORMAT_R16_UNORM, words<uint16_t>({0x4000}), {16384 / u16, 0, 0, 1}},
      {DXGI_FORMAT_R16_UINT, words<uint16_t>({65535}), {65535, 0, 0, 1}},
      {DXGI_FORMAT_R16_SNORM, words<uint16_t>({0xC000}), {-16384 / s16, 0, 0, 1}},
      {DXGI_FORMAT_R16_SINT, words<int16_t>({-300}), {-300, 0, 0, 1}},
      {DXGI_FORMAT_R8_UNORM, bytes_of({128}), {128 / 255.0, 0, 0, 1}},
      {DXGI_FORMAT_R8_UINT, bytes_of({200}), {200, 0, 0, 1}},
      {DXGI_FORMAT_R8_SNORM, bytes_of({0x80}), {-1, 0, 0, 1}},
      {DXGI_FORMAT_R8_SINT, bytes_of({0x9C}), {-100, 0, 0, 1}},
      {DXGI_FORMAT_A8_UNORM, bytes_of({64}), {0, 0, 0, 64 / 255.0}},
      // Shared exponent 16: each 9-bit mantissa m stands for m · 2^(16 − 15 − 9).
      {DXGI_FORMAT_R9G9B9E5_SHAREDEXP,
       words<uint32_t>({256u | 128u << 9 | 64u << 18 | 16u << 27}),
       {1, 0.5, 0.25, 1}},
      {DXGI_FORMAT_BC1_UNORM, bc1_block(bc_red_green, 0), {1, bc_green, 0, 1}, 2e-3},
      {DXGI_FORMAT_BC1_UNORM_SRGB, bc1_block(bc_red_green, 0), {1, srgb(130), 0, 1}, 2e-3},
      // c0 <= c1: index 3 of the three-colour mode is transparent black, alpha included.
      {DXGI_FORMAT_BC1_UNORM, bc1_block(0, bc_red_green, 3), {0, 0, 0, 0}, 2e-3},
      {DXGI_FORMAT_BC1_UNORM_SRGB, bc1_block(0, bc_red_green, 3), {0, 0, 0, 0}, 2e-3},
      // BC2: sixteen explicit 4-bit alphas (8 → 8/15) before the colour block.
      {DXGI_FORMAT_BC2_UNORM,
       join(bytes_of({0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}), bc1_block(bc_red_green, 0)),
       {1, bc_green, 0, 8 / 15.0},
       2e-3},
      {DXGI_FORMAT_BC2_UNORM_SRGB,
       join(bytes_of({0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}), bc1_block(bc_red_green, 0)),
       {1, srgb(130), 0, 8 / 15.0},
       2e-3},
      {DXGI_FORMAT_BC3_UNORM,
       join(bc4_block(200, 100), bc1_block(bc_red_green, 0)),
       {1, bc_green, 0, 200 / 255.0},
       2e-3},
      {DXGI_FORMAT_BC3_UNORM_SRGB,
       join(bc4_block(200, 100), bc1_block(bc_red_green, 0)),
       {1, srgb(130), 0, 200 / 255.0},
       2e-3},
      {DXGI_FORMAT_BC4_UNORM, bc4_block(200, 100), {200 / 255.0, 0, 0, 1}, 2e-3},
      {DXGI_FORMAT_BC4_SNORM, bc4_block(0xC0, 0x10), {-64 / s8, 0, 0, 1}, 2e-3},
      {DXGI_FORMAT_BC5_UNORM,
       join(bc4_block(200, 100), bc4_block(50, 10)),
       {200 / 255.0, 50 / 255.0, 0, 1},
       2e-3},
      {DXGI_FORMAT_BC5_SNORM, join(bc4_block(100, 10), bc4_block(0x81, 0x80)), {100 / s8, -1, 0, 1}, 2e-3},
      // Unsigned: endpoint e becomes ((e << 16) + 0x8000) >> 10, then × 31 >> 6 half-float bits;
      // 1023 is the largest half (65504), 512 gives 32800 · 31 >> 6 = 0x3E0F (1.5146484375).
      {DXGI_FORMAT_BC6H_UF16, bc6h_mode11({1023, 512, 0}), {65504, 1.5146484375, 0, 1}},
      // Signed: ±256 becomes ((256 << 15) + 0x4000) >> 9 = 16416, × 31 >> 5 = 0x3E1F (1.5302734375).
      {DXGI_FORMAT_BC6H_SF16, bc6h_mode11({256, uint32_t(-256), 0}), {1.5302734375, -1.5302734375, 0, 1}},
      {DXGI_FORMAT_BC7_UNORM, bc7_mode6({127, 64, 0, 32}, 1), {1, 129 / 255.0, 1 / 255.0, 65 / 255.0}, 2e-3},
      {DXGI_FORMAT_BC7_UNORM_SRGB, bc7_mode6({127, 64, 0, 32}, 1), {1, srgb(129), srgb(1), 65 / 255.0}, 2e-3},
      // Blue in the low bits: 565 with red 31, green 16, blue 0.
      {DXGI_FORMAT_B5G6R5_UNORM, words<uint16_t>({31 << 11 | 16 << 5}), {1, 16 / 63.0, 0, 1}},
      {DXGI_FORMAT_B5G5R5A1_UNORM, words<uint16_t>({31 << 10 | 8 << 5}), {1, 8 / 31.0, 0, 0}},
      {DXGI_FORMAT_B8G8R8A8_UNORM, bytes_of({0, 64, 255, 128}), {1, 64 / 255.0, 0, 128 / 255.0}},
      {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB,
       bytes_of({0, 64, 255, 128}),
       {1, srgb(64), 0, 128 / 255.0},
       srgb_tolerance},
      {DXGI_FORMAT_B8G8R8X8_UNORM, bytes_of({0, 64, 255, 0x40}), {1, 64 / 255.0, 0, 1}},
      {DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, bytes_of({0, 64, 255, 0x40}), {1, srgb(64), 0, 1}, srgb_tolerance},
      {DXGI_FORMAT_B4G4R4A4_UNORM, words<uint16_t>({15 << 8 | 8 << 4 | 4 << 12}), {1, 8 / 15.0, 0, 4 / 15.0}},
      // Typeless textures through the views that give them a type.
      {DXGI_FORMAT_R32G32B32A32_TYPELESS,
       words<uint32_t>({1, 2, 3, 4}),
       {1, 2, 3, 4},
       1e-4,
       DXGI_FORMAT_R32G32B32A32_UINT},
      {DXGI_FORMAT_R32G32B32_TYPELESS,
       floats({0.5f, 1.5f, 2.5f}),
       {0.5, 1.5, 2.5, 1},
       1e-4,
       DXGI_FORMAT_R32G32B32_FLOAT},
      {DXGI_FORMAT_R16G16B16A16_TYPELESS,
       words<int16_t>({-1, 2, -3, 4}),
       {-1, 2, -3, 4},
       1e-4,
       DXGI_FORMAT_R16G16B16A16_SINT},
      {DXGI_FORMAT_R32G32_TYPELESS, words<int32_t>({-9, 9}), {-9, 9, 0, 1}, 1e-4, DXGI_FORMAT_R32G32_SINT},
      {DXGI_FORMAT_R10G10B10A2_TYPELESS,
       words<uint32_t>({1023u | 512u << 20 | 1u << 30}),
       {1, 0, 512 / 1023.0, 1 / 3.0},
       1e-4,
       DXGI_FORMAT_R10G10B10A2_UNORM},
      {DXGI_FORMAT_R8G8B8A8_TYPELESS,
       bytes_of({255, 0, 128, 64}),
       {1, 0, srgb(128), 64 / 255.0},
       srgb_tolerance,
       DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
      {DXGI_FORMAT_R16G16_TYPELESS,
       words<uint16_t>({0xFFFF, 0x8000}),
       {1, 32768 / u16, 0, 1},
       1e-4,
       DXGI_FORMAT_R16G16_UNORM},
      {DXGI_FORMAT_R32_TYPELESS, words<uint32_t>({77}), {77, 0, 0, 1}, 1e-4, DXGI_FORMAT_R32_UINT},
      {DXGI_FORMAT_R8G8_TYPELESS, bytes_of({127, 0x81}), {1, -1, 0, 1}, 1e-4, DXGI_FORMAT_R8G8_SNORM},
      {DXGI_FORMAT_R16_TYPELESS,
       words<uint16_t>({0x4000}),
       {16384 / u16, 0, 0, 1},
       1e-4,
       DXGI_FORMAT_R16_UNORM},
      {DXGI_FORMAT_R8_TYPELESS, bytes_of({200}), {200, 0, 0, 1}, 1e-4, DXGI_FORMAT_R8_UINT},
      {DXGI_FORMAT_BC1_TYPELESS,
       bc1_block(bc_red_green, 0),
       {1, srgb(130), 0, 1},
       2e-3,
       DXGI_FORMAT_BC1_UNORM_SRGB},
      {DXGI_FORMAT_BC2_TYPELESS,
       join(bytes_of({0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}), bc1_block(bc_red_green, 0)),
       {1, bc_green, 0, 8 / 15.0},
       2e-3,
       DXGI_FORMAT_BC2_UNORM},
      {DXGI_FORMAT_BC3_TYPELESS,
       join(bc4_block(200, 100), bc1_block(bc_red_green, 0)),
       {1, srgb(130), 0, 200 / 255.0},
       2e-3,
       DXGI_FORMAT_BC3_UNORM_SRGB},
      {DXGI_FORMAT_BC4_TYPELESS, bc4_block(0xC0, 0x10), {-64 / s8, 0, 0, 1}, 2e-3, DXGI_FORMAT_BC4_SNORM},
      {DXGI_FORMAT_BC5_TYPELESS,
       join(bc4_block(200, 100), bc4_block(50, 10)),
       {200 / 255.0, 50 / 255.0, 0, 1},
       2e-3,
       DXGI_FORMAT_BC5_UNORM},
      {DXGI_FORMAT_BC6H_TYPELESS,
       bc6h_mode11({1023, 512, 0}),
       {65504, 1.5146484375, 0, 1},
       1e-4,
       DXGI_FORMAT_BC6H_UF16},
      {DXGI_FORMAT_BC7_TYPELESS,
       bc7_mode6({127, 64, 0, 32}, 1),
       {1, 129 / 255.0, 1 / 255.0, 65 / 255.0},
       2e-3,
       DXGI_FORMAT_BC7_UNORM},
      {DXGI_FORMAT_B8G8R8A8_TYPELESS,
       bytes_of({0, 64, 255, 128}),
       {1, srgb(64), 0, 128 / 255.0},
       srgb_tolerance,
       DXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
      {DXGI_FORMAT_B8G8R8X8_TYPELESS,
       bytes_of({0, 64, 255, 0x40}),
       {1, 64 / 255.0, 0, 1},
       1e-4,
       DXGI_FORMAT_B8G8R8X8_UNORM},
  };
}

class D3D11FormatTest : public device_fixture_t {
 protected:
  // The shader that loads texel (1, 2) and the target it writes into, by how the view reads.
  struct reader_t {
    com_ptr_t<ID3D11PixelShader> ps;
    target_t target;
  };
  reader_t& reader(read_t kind) {
    reader_t& r = readers[int(kind)];
    if (r.ps) return r;
    static const char* const types[] = {"float4", "uint4", "int4"};
    static const DXGI_FORMAT targets[] = {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32A32_UINT,
                                          DXGI_FORMAT_R32G32B32A32_SINT};
    const std::string type = types[int(kind)];
    r.ps = pixel_shader("Texture2D<" + type + "> tex : register(t0);\n" + type +
                        " main() : SV_Target { return tex.Load(int3(1, 2, 0)); }");
    r.target = make_target(1, 1, targets[int(kind)]);
    return r;
  }
  reader_t readers[3];
};

read_t read_kind(const dxgi_format_info_t& info) {
  const std::string name = info.name;
  if (name.ends_with("_UINT")) return read_t::uint;
  if (name.ends_with("_SINT")) return read_t::sint;
  return read_t::unorm_float;
}

TEST_F(D3D11FormatTest, EveryColourFormatIsSampledInItsChannelOrderAndCopiedBackUnchanged) {
  const auto cases = format_cases();
  // Every colour format the layer makes a texture of has its row, so a format added to the layer
  // without one fails here.
  std::vector<bool> covered(dxgi_format_last + 1, false);
  for (const auto& c : cases) covered[c.format] = true;
  for (uint32_t code = 1; code <= dxgi_format_last; ++code) {
    const dxgi_format_info_t& info = dxgi_format_info(code);
    if (info.supported && info.kind == dxgi_format_kind_t::color && info.depth_alias == DXGI_FORMAT_UNKNOWN) {
      EXPECT_TRUE(covered[code]) << info.name << " has no row";
    }
  }

  for (const auto& c : cases) {
    const dxgi_format_info_t& info = dxgi_format_info(c.format);
    const DXGI_FORMAT view_format = c.view == DXGI_FORMAT_UNKNOWN ? c.format : c.view;
    SCOPED_TRACE(std::string(info.name) +
                 (c.view ? std::string(" as ") + dxgi_format_info(c.view).name : ""));
    // A 4 × 4 texture: one block, or sixteen copies of the texel.
    std::vector<uint8_t> texels;
    for (int i = 0; i < (info.compressed ? 1 : 16); ++i)
      texels.insert(texels.end(), c.texel.begin(), c.texel.end());
    ASSERT_EQ(texels.size(), size_t(dxgi_row_bytes(info, 4)) * dxgi_block_rows(info, 4));
    D3D11_TEXTURE2D_DESC desc{4, 4, 1, 1, c.format, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE,
                              0, 0};
    const D3D11_SUBRESOURCE_DATA init{texels.data(), dxgi_row_bytes(info, 4), 0};
    com_ptr_t<ID3D11Texture2D> texture;
    ASSERT_EQ(device->CreateTexture2D(&desc, &init, &texture), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC view_desc{};
    view_desc.Format = view_format;
    view_desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    view_desc.Texture2D = {0, 1};
    com_ptr_t<ID3D11ShaderResourceView> srv;
    ASSERT_EQ(device->CreateShaderResourceView(texture, &view_desc, &srv), S_OK);

    const read_t kind = read_kind(dxgi_format_info(view_format));
    reader_t& r = reader(kind);
    bind_target(r.target);
    ID3D11ShaderResourceView* views[] = {srv};
    context->PSSetShaderResources(0, 1, views);
    draw_fullscreen(r.ps);
    ID3D11ShaderResourceView* none[] = {nullptr};
    context->PSSetShaderResources(0, 1, none);
    std::array<double, 4> got{};
    if (kind == read_t::unorm_float) {
      const auto v = read_texels<std::array<float, 4>>(r.target.texture);
      ASSERT_EQ(v.size(), 1u);
      for (int ch = 0; ch < 4; ++ch) got[ch] = v[0][ch];
    } else if (kind == read_t::uint) {
      const auto v = read_texels<std::array<uint32_t, 4>>(r.target.texture);
      ASSERT_EQ(v.size(), 1u);
      for (int ch = 0; ch < 4; ++ch) got[ch] = v[0][ch];
    } else {
      const auto v = read_texels<std::array<int32_t, 4>>(r.target.texture);
      ASSERT_EQ(v.size(), 1u);
      for (int ch = 0; ch < 4; ++ch) got[ch] = v[0][ch];
    }
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_NEAR(got[ch], c.expected[ch], c.tolerance * std::max(1.0, std::abs(c.expected[ch])))
          << "channel " << ch;

    // Memory keeps the bytes as uploaded (the X of B8G8R8X8 included).
    D3D11_TEXTURE2D_DESC staging_desc = desc;
    staging_desc.Usage = D3D11_USAGE_STAGING, staging_desc.BindFlags = 0;
    staging_desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    com_ptr_t<ID3D11Texture2D> staging;
    ASSERT_EQ(device->CreateTexture2D(&staging_desc, nullptr, &staging), S_OK);
    context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const auto* first = static_cast<const uint8_t*>(mapped.pData);
    EXPECT_EQ(std::vector<uint8_t>(first, first + c.texel.size()), c.texel);
    context->Unmap(staging, 0);
  }
}

// Drawing into an sRGB view encodes the colour channels: linear 0.5 is stored as 187.5 rounded
// (Direct3D allows 0.6 of a step either way), where a UNORM target stores 127.5 rounded;
// alpha stays linear.
TEST_F(D3D11FormatTest, SrgbTargetsEncodeWhatTheyAreGiven) {
  auto ps = pixel_shader("float4 main() : SV_Target { return float4(0.5, 1.0, 0.0, 0.5); }");
  for (DXGI_FORMAT format : {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R8G8B8A8_UNORM}) {
    SCOPED_TRACE(dxgi_format_info(format).name);
    const bool encoded = format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    auto target = make_target(1, 1, format);
    bind_target(target);
    draw_fullscreen(ps);
    const uint32_t stored = read_rgba8(target.texture)[0];
    EXPECT_NEAR(double(stored & 0xFF), encoded ? 187.5 : 127.5, 0.6);
    EXPECT_EQ(stored >> 8, 0x8000FFu) << std::hex << stored;
  }
}

}  // namespace
