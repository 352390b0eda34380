// A texture's initial data: made on the context thread, GL takes the caller's memory as it is, so a
// large picture is not held twice on its way in; rows with padding, formats GL stores in another
// layout and textures made on another thread go through a copy. In every case the caller may change or free
// its memory as soon as the call returns.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/d3d11_test_support.h"
#include "platform/d3d11/gl_context.h"

using namespace d3d11_test;

namespace {

using D3D11InitialDataTest = device_fixture_t;

D3D11_TEXTURE2D_DESC rgba8_desc(UINT width, UINT height) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width, desc.Height = height, desc.MipLevels = 1, desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM, desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_IMMUTABLE, desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  return desc;
}

// The process's peak resident memory since the last reset, from /proc; -1 where it cannot be read.
long peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
  return -1;
}
// Brings the peak down to what is resident now; false where the kernel does not allow it.
bool reset_peak() { return bool(std::ofstream("/proc/self/clear_refs") << "5" << std::flush); }

// A 4096 × 4096 picture (64 MiB) made on the context thread costs the texture's memory alone: no
// copy of the caller's pixels is made first.
TEST_F(D3D11InitialDataTest, APictureMadeOnTheContextThreadIsNotCopiedOnItsWay) {
  constexpr UINT side = 4096;
  std::vector<uint32_t> texels(size_t(side) * side);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
  if (!reset_peak() || peak_mib() < 0) GTEST_SKIP() << "the peak resident memory cannot be reset here";
  const long before = peak_mib();
  const D3D11_TEXTURE2D_DESC desc = rgba8_desc(side, side);
  const D3D11_SUBRESOURCE_DATA data{texels.data(), side * 4, 0};
  com_ptr_t<ID3D11Texture2D> texture;
  ASSERT_EQ(device->CreateTexture2D(&desc, &data, &texture), S_OK);
  gl_flush_pending(device);
  const long grown = peak_mib() - before;
  EXPECT_LT(grown, 96) << "64 MiB in GL, and no copy of as much beside it";
  const uint32_t first = texels.front(), last = texels.back();
  std::vector<uint32_t>().swap(texels);
  const std::vector<uint32_t> read = read_rgba8(texture);
  EXPECT_EQ(read.front(), first);
  EXPECT_EQ(read.back(), last);
}

// Whichever way the data goes, the texture holds what the caller gave at the call, even when the
// caller writes over its memory at once: tightly packed on the context thread (taken as it is),
// rows with padding (copied row by row), and a texture made on a worker thread (copied for the
// context thread).
TEST_F(D3D11InitialDataTest, TheTextureHoldsWhatTheCallerGaveAtTheCall) {
  constexpr UINT width = 5, height = 3, padded = 32;
  struct case_t {
    const char* name;
    UINT pitch;
    bool on_worker;
  };
  const case_t cases[] = {
      {"packed", width * 4, false},
      {"padded rows", padded, false},
      {"on a worker", width * 4, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes(size_t(c.pitch) * height, 0xEE);
    std::vector<uint32_t> expected;
    for (UINT y = 0; y < height; ++y)
      for (UINT x = 0; x < width; ++x) {
        uint8_t* p = bytes.data() + size_t(y) * c.pitch + x * 4;
        p[0] = uint8_t(10 + x), p[1] = uint8_t(50 + y), p[2] = uint8_t(90 + x * y), p[3] = 255;
        expected.push_back(rgba(p[0], p[1], p[2], p[3]));
      }
    const D3D11_TEXTURE2D_DESC desc = rgba8_desc(width, height);
    const D3D11_SUBRESOURCE_DATA data{bytes.data(), c.pitch, 0};
    com_ptr_t<ID3D11Texture2D> texture;
    HRESULT hr = E_FAIL;
    if (c.on_worker)
      std::thread([&] { hr = device->CreateTexture2D(&desc, &data, &texture); }).join();
    else
      hr = device->CreateTexture2D(&desc, &data, &texture);
    ASSERT_EQ(hr, S_OK);
    std::fill(bytes.begin(), bytes.end(), uint8_t(0x11));
    EXPECT_EQ(read_rgba8(texture), expected);
  }
}

}  // namespace
