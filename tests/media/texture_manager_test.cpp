// The texture manager on a headless device: the default and procedural textures, textures from
// memory and raw data, image files written by ImageMagick drawn and read back, the per-path
// cache, failures and reloads of changed files, and the budget all pictures share.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/dds_file_writer.h"
#include "common/forwarding_filesystem.h"
#include "common/log_capture.h"
#include "common/texture_draw_fixture.h"
#include "engine/engine.h"
#include "files/filesystem.h"
#include "libs/enki/task_scheduler.h"
#include "libs/noise/fast_noise_simd.h"
#include "media/dds_texture_reader.h"
#include "media/picture_bounds.h"
#include "media/texture_manager.h"
#include "platform/dxgi/hresult.h"
#include "support/random.h"
#include "support/systems.h"

// The watcher's header brings the Win32 error codes, which clash with the DXGI ones in this file.
namespace fw2 {
void poll_at(uint32_t now);
}

namespace {

using d3d11_test::rgba;

class TextureManagerTest : public texture_test::texture_draw_fixture_t {
 protected:
  void SetUp() override {
    device_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "texture_manager_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base = pattern;
    std::filesystem::create_directories(base + "/textures");
    auto created_fs = create_filesystem_at(base + "/player");
    ASSERT_TRUE(created_fs.has_value());
    fs.reset(*created_fs);
    generator_before = global_pcg32();
    auto created = create_texture_manager(device, fs.get());
    ASSERT_TRUE(created.has_value()) << created.error();
    manager.reset(*created);
  }
  void TearDown() override {
    manager.reset();
    fs.reset();
    if (!base.empty()) std::filesystem::remove_all(base);
    texture_draw_fixture_t::TearDown();
  }

  // Runs ImageMagick's convert with `arguments` and the output file below the textures dir.
  std::string convert(const std::string& arguments, const std::string& name) {
    const std::string command = "convert " + arguments + " '" + base + "/textures/" + name + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return "/textures/" + name;
  }
  // An 8 × 8 picture: a red top half over a blue bottom half, or the colours given.
  std::string two_halves(const std::string& name, const char* top = "red", const char* bottom = "blue") {
    return convert(std::string("-size 8x4 xc:") + top + " -size 8x4 xc:" + bottom + " -append", name);
  }
  // A 1024 × 1024 picture of one colour, a few hundred bytes: most of its pixels are not paid for.
  std::string flat(const std::string& name, const char* colour = "red") {
    return convert(std::string("-size 1024x1024 xc:") + colour, name);
  }
  uint64_t unpaid_share(const std::string& path) {
    return unpaid_picture_pixels(1024, 1024, size_t(std::filesystem::file_size(base + path)));
  }
  // Replaces the manager by one whose pictures share `pixels` unpaid pixels.
  void use_picture_budget(uint64_t pixels) {
    manager.reset();
    auto created = create_texture_manager(device, fs.get(), pixels);
    ASSERT_TRUE(created.has_value()) << created.error();
    manager.reset(*created);
  }
  int warnings_about(const log_capture_t& log, const std::string& path) {
    const std::string start = "Unable to load texture " + path + ": ";
    return int(std::count_if(log.lines.begin(), log.lines.end(), [&](const auto& line) {
      return line.first == LOG_LEVEL_WRN && line.second.rfind(start, 0) == 0;
    }));
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(base + "/textures/" + name, std::ios::binary) << bytes;
  }

  // Every byte of level 0 of a 2D texture, rows packed, through a staging copy.
  std::vector<uint8_t> read_bytes(ID3D11Texture2D* texture, uint32_t texel_bytes) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING, desc.BindFlags = 0, desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    com_ptr_t<ID3D11Texture2D> staging;
    EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);
    context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const size_t row = size_t(desc.Width) * texel_bytes;
    std::vector<uint8_t> bytes(row * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(bytes.data() + y * row, static_cast<uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                  row);
    context->Unmap(staging, 0);
    return bytes;
  }
  template <class T>
  std::vector<T> read_as(ID3D11Texture2D* texture, uint32_t texel_bytes) {
    const std::vector<uint8_t> bytes = read_bytes(texture, texel_bytes);
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
  }

  // Draws the texture's view over a w × h target with point sampling and reads the target back.
  std::vector<uint32_t> draw_textured(const texture_t& texture, UINT w, UINT h) {
    return draw_texture(R"(
Texture2D tex : register(t0);
SamplerState point_clamp : register(s0);
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
  return tex.Sample(point_clamp, uv);
})",
                        texture.srv, w, h);
  }

  // Lets the file watcher see the change on disk and pass it on after its quiet time.
  void let_watcher_report_changes() {
    static uint32_t now = 100000;
    now += 5000;
    fw2::poll_at(now);
    fw2::poll_at(now + 1001);
  }

  std::string base;
  std::unique_ptr<filesystem_t> fs;
  std::unique_ptr<texture_manager_t> manager;
  pcg32_t generator_before;
};

void expect_near(uint32_t texel, uint32_t expected, int tolerance, const std::string& what) {
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(int(texel >> (c * 8) & 0xFF), int(expected >> (c * 8) & 0xFF), tolerance)
        << what << " channel " << c;
}

TEST_F(TextureManagerTest, DefaultTextureIsTransparentBlackLeftOpaqueWhiteRight) {
  texture_t* texture = manager->default_texture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(engine_context->texture_manager, manager.get());
  EXPECT_EQ(texture->desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(texture->desc.Usage, D3D11_USAGE_IMMUTABLE);
  EXPECT_EQ(read_rgba8(texture->texture_2d),
            (std::vector<uint32_t>{0, rgba(255, 255, 255, 255), 0, rgba(255, 255, 255, 255)}));
  EXPECT_EQ(draw_textured(*texture, 2, 2),
            (std::vector<uint32_t>{0, rgba(255, 255, 255, 255), 0, rgba(255, 255, 255, 255)}));
}

TEST_F(TextureManagerTest, ProceduralTexturesAreRegisteredByName) {
  texture_t* uniform = manager->find_texture("random");
  ASSERT_NE(uniform, nullptr);
  EXPECT_EQ(manager->find_texture("random-uniform"), uniform);
  texture_t* gauss = manager->find_texture("random-gauss");
  texture_t* perlin = manager->find_texture("perlin-noise");
  ASSERT_NE(gauss, nullptr);
  ASSERT_NE(perlin, nullptr);
  EXPECT_NE(gauss, uniform);
  EXPECT_EQ(manager->find_texture("fft"), nullptr);
  EXPECT_EQ(manager->find_texture("Random"), nullptr);

  std::vector<std::string> names = manager->list_texture_names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "fft");
  std::sort(names.begin() + 1, names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"fft", "perlin-noise", "random", "random-gauss", "random-uniform"}));

  for (texture_t* texture : {uniform, gauss, perlin}) {
    EXPECT_EQ(texture->desc.Width, 1024u);
    EXPECT_EQ(texture->desc.Height, 1024u);
    EXPECT_TRUE(texture->name.empty());
  }
  EXPECT_EQ(uniform->desc.Format, DXGI_FORMAT_R32G32B32A32_FLOAT);
  EXPECT_EQ(gauss->desc.Format, DXGI_FORMAT_R32G32B32A32_FLOAT);
  EXPECT_EQ(perlin->desc.Format, DXGI_FORMAT_R32_FLOAT);
}

// The two arrays draw from one generator in turn: element i first takes a Gaussian (two
// generator steps for a new pair, none for the pair's second value), then one uniform step.
TEST_F(TextureManagerTest, RandomTexturesInterleaveTheirDraws) {
  const std::vector<float> uniform = read_as<float>(manager->find_texture("random")->texture_2d, 16);
  const std::vector<float> gauss = read_as<float>(manager->find_texture("random-gauss")->texture_2d, 16);
  ASSERT_EQ(uniform.size(), size_t(1024) * 1024 * 4);

  // Whether the first Gaussian was a pair's second value depends on earlier draws of this thread.
  bool matched = false;
  for (const bool first_is_spare : {false, true}) {
    pcg32_t generator = generator_before;
    bool spare = first_is_spare;
    double spare_value = 0.0;
    bool all_equal = true;
    for (size_t i = 0; i < 64 && all_equal; ++i) {
      double expected_gauss = 0.0;
      if (spare) {
        expected_gauss = spare_value;
        spare = false;
      } else {
        const double u1 = generator.next() * (1.0 / 4294967295.0);
        const double u2 = generator.next() * (1.0 / 4294967295.0);
        const double rho = std::sqrt(-2.0 * std::log(u1)), theta = 2.0 * 3.14159265358979323846 * u2;
        expected_gauss = rho * std::cos(theta);
        spare_value = rho * std::sin(theta);
        spare = true;
      }
      const float expected_uniform = static_cast<float>(generator.next()) * 0x1p-32f;
      all_equal = uniform[i] == expected_uniform &&
                  (i == 0 && first_is_spare ? true : gauss[i] == float(expected_gauss));
    }
    matched = matched || all_equal;
  }
  EXPECT_TRUE(matched);

  double sum = 0.0, gauss_sum = 0.0, gauss_squares = 0.0;
  for (size_t i = 0; i < uniform.size(); i += 7) {
    ASSERT_GE(uniform[i], 0.0f);
    ASSERT_LE(uniform[i], 1.0f);
    sum += uniform[i], gauss_sum += gauss[i], gauss_squares += double(gauss[i]) * gauss[i];
  }
  const double n = double((uniform.size() + 6) / 7);
  EXPECT_NEAR(sum / n, 0.5, 0.01);
  EXPECT_NEAR(gauss_sum / n, 0.0, 0.01);
  EXPECT_NEAR(gauss_squares / n, 1.0, 0.02);
}

TEST_F(TextureManagerTest, PerlinNoiseRowsFollowX) {
  const std::vector<float> noise = read_as<float>(manager->find_texture("perlin-noise")->texture_2d, 4);
  std::unique_ptr<FastNoiseSIMD> reference(FastNoiseSIMD::NewFastNoiseSIMD());
  for (const auto& [row, column] :
       {std::pair{0, 0}, std::pair{5, 700}, std::pair{1023, 3}, std::pair{512, 1023}}) {
    float* value = reference->GetNoiseSet(row, column, 0, 1, 1, 1, 1.0f);
    EXPECT_FLOAT_EQ(noise[size_t(row) * 1024 + column], *value) << row << ", " << column;
    FastNoiseSIMD::FreeNoiseSet(value);
  }
  EXPECT_NE(noise[5 * 1024 + 700], noise[700 * 1024 + 5]);
}

// Made on the scheduler's threads, the procedural textures hold exactly the values drawn one by one
// on this thread, and the generator and this thread's Gaussian spare end where they would: with or
// without a spare Gaussian at the start, and when a zero draw makes the Gaussian draw again (a state
// below 2^27 gives 0; the generator is set to reach state 0 at the millionth pair).
TEST_F(TextureManagerTest, ProceduralTexturesMadeOnTheWorkersMatchTheOneByOneDraws) {
  for (const int start : {0, 1, 2}) {
    SCOPED_TRACE(start);
    if (thread_gaussian_spare().has != (start == 1)) random_gaussian(0.0, 1.0);
    if (start == 2) {
      pcg32_t zero_ahead;
      zero_ahead.state = 0;
      zero_ahead.advance(0 - uint64_t(4) * 1000000);
      global_pcg32().state = zero_ahead.state;
    }
    pcg32_t generator = global_pcg32();
    gaussian_spare_t spare = thread_gaussian_spare();
    const size_t count = size_t(1024) * 1024 * 4;
    std::vector<float> gauss(count), uniform(count);
    for (size_t i = 0; i < count; ++i) {
      gauss[i] = static_cast<float>(random_gaussian(generator, spare, 0.0, 1.0));
      uniform[i] = static_cast<float>(generator.next()) * 0x1p-32f;
    }
    std::unique_ptr<FastNoiseSIMD> noise(FastNoiseSIMD::NewFastNoiseSIMD());
    std::unique_ptr<float[], void (*)(float*)> noise_set(noise->GetNoiseSet(0, 0, 0, 1024, 1024, 1),
                                                         FastNoiseSIMD::FreeNoiseSet);

    enki::TaskScheduler scheduler;
    scheduler.Initialize(4);
    systems_t systems;
    systems.scheduler = &scheduler;
    systems_t* previous = g_systems;
    g_systems = &systems;
    auto created = create_texture_manager(device, fs.get());
    g_systems = previous;
    ASSERT_TRUE(created.has_value()) << created.error();
    std::unique_ptr<texture_manager_t> made(*created);

    EXPECT_EQ(global_pcg32().state, generator.state);
    EXPECT_EQ(thread_gaussian_spare().has, spare.has);
    if (spare.has) {
      EXPECT_EQ(thread_gaussian_spare().value, spare.value);
    }
    EXPECT_TRUE(read_as<float>(made->find_texture("random-gauss")->texture_2d, 16) == gauss);
    EXPECT_TRUE(read_as<float>(made->find_texture("random")->texture_2d, 16) == uniform);
    EXPECT_TRUE(read_as<float>(made->find_texture("perlin-noise")->texture_2d, 4) ==
                std::vector<float>(noise_set.get(), noise_set.get() + 1024 * 1024));
  }
}

TEST_F(TextureManagerTest, TexturesFromPixelsTakeOneTwoOrFourChannels) {
  const uint8_t pixels[] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
  struct case_t {
    int channels;
    DXGI_FORMAT format;
  };
  for (const case_t& c : {case_t{1, DXGI_FORMAT_R8_UNORM}, case_t{2, DXGI_FORMAT_R8G8_UNORM},
                          case_t{4, DXGI_FORMAT_R8G8B8A8_UNORM}}) {
    auto created = manager->create_texture_from_pixels(pixels, 2, 2, c.channels);
    ASSERT_TRUE(created.has_value()) << created.error();
    texture_t* texture = *created;
    EXPECT_EQ(texture->name, "memory");
    EXPECT_EQ(texture->desc.Format, c.format);
    EXPECT_EQ(texture->srv_desc.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2D);
    EXPECT_EQ(read_bytes(texture->texture_2d, c.channels),
              std::vector<uint8_t>(pixels, pixels + 4 * c.channels));
  }
  auto refused = manager->create_texture_from_pixels(pixels, 2, 2, 3);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Unsupported number of channels (3) when loading texture");
}

TEST_F(TextureManagerTest, RawTexturesAreOwnedByTheCaller) {
  const float values[] = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
  std::unique_ptr<texture_t> immutable = manager->create_texture_2d(3, 2, DXGI_FORMAT_R32_FLOAT, values);
  ASSERT_NE(immutable, nullptr);
  EXPECT_EQ(immutable->desc.Usage, D3D11_USAGE_IMMUTABLE);
  EXPECT_EQ(read_as<float>(immutable->texture_2d, 4), std::vector<float>(values, values + 6));

  // The sound system's kind: dynamic, written whole with update_texture.
  std::unique_ptr<texture_t> dynamic = manager->create_texture_2d(9, 16, DXGI_FORMAT_R32_FLOAT, nullptr);
  ASSERT_NE(dynamic, nullptr);
  EXPECT_EQ(dynamic->desc.Usage, D3D11_USAGE_DYNAMIC);
  EXPECT_EQ(dynamic->desc.CPUAccessFlags, UINT(D3D11_CPU_ACCESS_WRITE));
  std::vector<float> spectrum(9 * 16);
  for (size_t i = 0; i < spectrum.size(); ++i) spectrum[i] = float(i) * 0.25f;
  EXPECT_EQ(manager->update_texture(*dynamic, spectrum.data()), S_OK);
  EXPECT_EQ(read_as<float>(dynamic->texture_2d, 4), spectrum);
  // Rows of 3 bytes, narrower than any mapped row pitch a driver pads to.
  std::unique_ptr<texture_t> narrow = manager->create_texture_2d(3, 3, DXGI_FORMAT_R8_UNORM, nullptr);
  ASSERT_NE(narrow, nullptr);
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(manager->update_texture(*narrow, bytes), S_OK);
  EXPECT_EQ(read_bytes(narrow->texture_2d, 1), std::vector<uint8_t>(bytes, bytes + 9));

  const uint8_t voxels[2 * 2 * 2 * 4] = {};
  std::unique_ptr<texture_t> volume = manager->create_texture_3d(2, 2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, voxels);
  ASSERT_NE(volume, nullptr);
  EXPECT_NE(volume->texture_3d, nullptr);
  EXPECT_EQ(volume->desc_3d.Depth, 2u);
  EXPECT_EQ(volume->srv_desc.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE3D);
  EXPECT_EQ(manager->create_texture_3d(2, 2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, nullptr), nullptr);

  log_capture_t log;
  EXPECT_EQ(manager->create_texture_2d(0, 2, DXGI_FORMAT_R8G8B8A8_UNORM, nullptr), nullptr);
  EXPECT_TRUE(log.contains(LOG_LEVEL_INF, "Error creating texture: " + hresult_message(E_INVALIDARG)));
}

TEST_F(TextureManagerTest, PngAndJpegFilesDrawWithTheirFirstRowOnTop) {
  struct case_t {
    std::string path;
    int tolerance;
  };
  for (const case_t& c : {case_t{two_halves("halves.png"), 0}, case_t{two_halves("halves.jpg"), 12}}) {
    SCOPED_TRACE(c.path);
    auto loaded = manager->load_texture(c.path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    texture_t* texture = *loaded;
    EXPECT_EQ(texture->name, c.path);
    EXPECT_EQ(texture->desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(texture->desc.Width, 8u);
    const std::vector<uint32_t> pixels = draw_textured(*texture, 8, 8);
    ASSERT_EQ(pixels.size(), 64u);
    expect_near(pixels[1 * 8 + 2], rgba(255, 0, 0, 255), c.tolerance, "top");
    expect_near(pixels[6 * 8 + 5], rgba(0, 0, 255, 255), c.tolerance, "bottom");
  }
}

TEST_F(TextureManagerTest, EachPathLoadsOnceAndExactly) {
  const std::string path = two_halves("once.png");
  auto first = manager->load_texture(path);
  ASSERT_TRUE(first.has_value()) << first.error();
  // Gone from disk: the second load is the kept texture, the file is not read again.
  std::filesystem::remove(base + path);
  auto second = manager->load_texture(path);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);

  two_halves("case.png");
  auto lower = manager->load_texture("/textures/case.png");
  ASSERT_TRUE(lower.has_value());
  // The same file for the file system, another key for the manager.
  auto upper = manager->load_texture("/textures/CASE.png");
  ASSERT_TRUE(upper.has_value());
  EXPECT_NE(*upper, *lower);
  EXPECT_EQ((*upper)->name, "/textures/CASE.png");
}

// Paths that name one file in other letter cases or spellings each get a texture of their own name
// that holds the one picture, decoded once; a change of the file reaches them all.
TEST_F(TextureManagerTest, OneFileByManySpellingsIsDecodedAndHeldOnce) {
  const std::string path = two_halves("same.png");
  std::vector<texture_t*> loaded;
  for (const std::string& spelling :
       {path, std::string("/textures/SAME.png"), std::string("textures/Same.png")}) {
    SCOPED_TRACE(spelling);
    auto texture = manager->load_texture(spelling);
    ASSERT_TRUE(texture.has_value()) << texture.error();
    EXPECT_EQ((*texture)->name, spelling);
    loaded.push_back(*texture);
  }
  for (size_t i = 1; i < loaded.size(); ++i) {
    EXPECT_NE(loaded[i], loaded[0]);
    EXPECT_EQ(loaded[i]->texture_2d.get(), loaded[0]->texture_2d.get()) << "decoded once";
    EXPECT_EQ(loaded[i]->srv.get(), loaded[0]->srv.get());
  }

  manager->reload_changed_files();
  fw2::poll_at(3);
  two_halves("same.png", "lime", "white");
  let_watcher_report_changes();
  manager->reload_changed_files();
  for (texture_t* texture : loaded) {
    EXPECT_EQ(texture->texture_2d.get(), loaded[0]->texture_2d.get());
    EXPECT_EQ(draw_textured(*texture, 8, 8)[0], rgba(0, 255, 0, 255)) << texture->name;
  }
}

TEST_F(TextureManagerTest, DdsFilesAreReadByTheDdsReaderWhateverTheExtensionCase) {
  convert("-size 8x8 xc:lime -alpha on -define dds:compression=dxt1 -define dds:mipmaps=0", "lime.dds");
  // The file system finds files whatever the case of their path.
  auto loaded = manager->load_texture("/textures/lime.DDS");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  texture_t* texture = *loaded;
  EXPECT_EQ(texture->desc.Format, DXGI_FORMAT_BC1_UNORM);
  EXPECT_EQ(texture->srv_desc.Format, DXGI_FORMAT_BC1_UNORM);
  EXPECT_EQ(texture->srv_desc.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2D);
  EXPECT_NE(texture->resource, nullptr);
  expect_near(draw_textured(*texture, 4, 4)[5], rgba(0, 255, 0, 255), 4, "centre");
}

// A DDS file of every layout the reader maps, one row each, drawn through the texture manager with
// point sampling into an 8-bit target. Legacy layouts come from the test writer with texels whose
// channels all differ; the expected texels follow from the format the layout maps to (luminance
// is red alone, alpha-only reads (0, 0, 0, a), signed values are c / 127 and clamp at the target,
// the 10:10:10:2 masks are read the way D3DX writes them, red in the low bits). Formats the reader
// maps but the device cannot make are refused with a message naming the file and the format.
TEST_F(TextureManagerTest, DdsFilesOfEveryMappedLayoutDrawInTheirChannelOrder) {
  using namespace dds_test;
  struct row_t {
    const char* name;
    dds_header_t header;
    std::vector<uint8_t> texel;  // one texel, or one 4 × 4 block
    uint32_t expected;
    int tolerance = 1;
  };
  auto legacy = [](uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    dds_header_t h;
    h.width = h.height = 4;
    h.pf_flags = flags, h.pf_bits = bits, h.r_mask = r, h.g_mask = g, h.b_mask = b, h.a_mask = a;
    return h;
  };
  auto code = [](uint32_t value) {
    dds_header_t h;
    h.width = h.height = 4;
    h.pf_flags = pf_fourcc, h.pf_fourcc_code = value, h.pf_bits = 0;
    h.r_mask = h.g_mask = h.b_mask = h.a_mask = 0;
    return h;
  };
  auto u16 = [](std::initializer_list<uint16_t> v) {
    std::vector<uint8_t> b(v.size() * 2);
    std::memcpy(b.data(), v.begin(), b.size());
    return b;
  };
  auto u32 = [](std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.begin(), b.size());
    return b;
  };
  auto f32 = [](std::initializer_list<float> v) {
    std::vector<uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.begin(), b.size());
    return b;
  };
  // Colour endpoint red 31, green 16 (65 after widening), blue 0; every index 0.
  const std::vector<uint8_t> colour = {0x00, 0xFA, 0, 0, 0, 0, 0, 0};
  auto channel = [](uint8_t e0) { return std::vector<uint8_t>{e0, 0, 0, 0, 0, 0, 0, 0}; };
  auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<uint8_t> alpha_8 = {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};  // 8/15 each
  dds_header_t dx10_bc7;
  dx10_bc7.dx10 = true, dx10_bc7.dxgi_format = DXGI_FORMAT_BC7_UNORM, dx10_bc7.width = dx10_bc7.height = 4;
  // BC7 mode 6 with endpoint 0 = (127, 64, 0, 32) and p-bit 1: (255, 129, 1, 65).
  std::vector<uint8_t> bc7(16, 0);
  {
    uint32_t at = 0;
    auto put = [&](uint32_t value, int count) {
      for (int i = 0; i < count; ++i, ++at)
        if ((value >> i) & 1) bc7[at / 8] |= uint8_t(1u << (at % 8));
    };
    put(1u << 6, 7);
    for (uint32_t e : {127u, 64u, 0u, 32u}) put(e, 7), put(e, 7);
    put(1, 1), put(1, 1);
  }
  const row_t rows[] = {
      {"rgba8",
       legacy(pf_rgb | pf_alpha, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000),
       {255, 0, 128, 64},
       rgba(255, 0, 128, 64)},
      {"rg16", legacy(pf_rgb, 32, 0xFFFF, 0xFFFF0000, 0, 0), u16({0xFFFF, 0x4000}), rgba(255, 64, 0, 255)},
      {"bgra8",
       legacy(pf_rgb | pf_alpha, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
       {0, 64, 255, 128},
       rgba(255, 64, 0, 128)},
      {"bgrx8", legacy(pf_rgb, 32, 0xFF0000, 0xFF00, 0xFF, 0), {0, 64, 255, 0x40}, rgba(255, 64, 0, 255)},
      {"rgb10a2", legacy(pf_rgb | pf_alpha, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000),
       u32({1023u | 256u << 10 | 0u << 20 | 1u << 30}), rgba(255, 64, 0, 85)},
      {"r32f", legacy(pf_rgb, 32, 0xFFFFFFFF, 0, 0, 0), f32({0.25f}), rgba(64, 0, 0, 255)},
      {"bgr5a1", legacy(pf_rgb | pf_alpha, 16, 0x7C00, 0x3E0, 0x1F, 0x8000),
       u16({31 << 10 | 8 << 5 | 1 << 15}), rgba(255, 66, 0, 255)},
      {"b5g6r5", legacy(pf_rgb, 16, 0xF800, 0x7E0, 0x1F, 0), u16({31 << 11 | 16 << 5}),
       rgba(255, 65, 0, 255)},
      {"bgra4", legacy(pf_rgb | pf_alpha, 16, 0xF00, 0xF0, 0xF, 0xF000), u16({15 << 8 | 8 << 4 | 4 << 12}),
       rgba(255, 136, 0, 68)},
      {"l8", legacy(pf_luminance, 8, 0xFF, 0, 0, 0), {128}, rgba(128, 0, 0, 255)},
      {"l16", legacy(pf_luminance, 16, 0xFFFF, 0, 0, 0), u16({0x4000}), rgba(64, 0, 0, 255)},
      {"a8l8", legacy(pf_luminance | pf_alpha, 16, 0xFF, 0, 0, 0xFF00), {200, 100}, rgba(200, 100, 0, 255)},
      {"a8l8 counted as 8 bits",
       legacy(pf_luminance | pf_alpha, 8, 0xFF, 0, 0, 0xFF00),
       {200, 100},
       rgba(200, 100, 0, 255)},
      {"a8", legacy(pf_alpha, 8, 0, 0, 0, 0xFF), {64}, rgba(0, 0, 0, 64)},
      {"v8u8", legacy(pf_bump, 16, 0xFF, 0xFF00, 0, 0), {127, 64}, rgba(255, 129, 0, 255)},
      {"q8w8v8u8",
       legacy(pf_bump, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000),
       {127, 64, 0x80, 32},
       rgba(255, 129, 0, 64)},
      {"v16u16", legacy(pf_bump, 32, 0xFFFF, 0xFFFF0000, 0, 0), u16({0x7FFF, 0x4000}),
       rgba(255, 128, 0, 255)},
      {"DXT1", code(fourcc("DXT1")), colour, rgba(255, 65, 0, 255)},
      {"DXT2", code(fourcc("DXT2")), cat(alpha_8, colour), rgba(255, 65, 0, 136)},
      {"DXT3", code(fourcc("DXT3")), cat(alpha_8, colour), rgba(255, 65, 0, 136)},
      {"DXT4", code(fourcc("DXT4")), cat(channel(200), colour), rgba(255, 65, 0, 200)},
      {"DXT5", code(fourcc("DXT5")), cat(channel(200), colour), rgba(255, 65, 0, 200)},
      {"ATI1", code(fourcc("ATI1")), channel(200), rgba(200, 0, 0, 255)},
      {"BC4U", code(fourcc("BC4U")), channel(100), rgba(100, 0, 0, 255)},
      {"BC4S", code(fourcc("BC4S")), channel(100), rgba(201, 0, 0, 255)},
      {"ATI2", code(fourcc("ATI2")), cat(channel(200), channel(50)), rgba(200, 50, 0, 255)},
      {"BC5U", code(fourcc("BC5U")), cat(channel(50), channel(200)), rgba(50, 200, 0, 255)},
      {"BC5S", code(fourcc("BC5S")), cat(channel(100), channel(50)), rgba(201, 100, 0, 255)},
      {"code 36", code(36), u16({0xFFFF, 0x4000, 0x8000, 0x2000}), rgba(255, 64, 128, 32)},
      {"code 110", code(110), u16({0x7FFF, 0x4000, 0x8000, 0x2000}), rgba(255, 128, 0, 64)},
      {"code 111", code(111), u16({0x3400}), rgba(64, 0, 0, 255)},
      {"code 112", code(112), u16({0x3C00, 0x3400}), rgba(255, 64, 0, 255)},
      {"code 113", code(113), u16({0x3C00, 0x3400, 0x3800, 0x3000}), rgba(255, 64, 128, 32)},
      {"code 114", code(114), f32({0.5f}), rgba(128, 0, 0, 255)},
      {"code 115", code(115), f32({0.25f, 1.0f}), rgba(64, 255, 0, 255)},
      {"code 116", code(116), f32({1.0f, 0.25f, 0.0f, 0.5f}), rgba(255, 64, 0, 128)},
      {"DX10 BC7", dx10_bc7, bc7, rgba(255, 129, 1, 65)},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    // One block of a block format, else sixteen copies of the texel.
    const std::vector<uint8_t> header_only = dds_file(r.header);
    dds_layout_t layout;
    ASSERT_EQ(dds_read_header(header_only.data(), header_only.size(), layout), S_OK);
    std::vector<uint8_t> pixels;
    for (int i = 0; i < (dxgi_format_info(layout.format).compressed ? 1 : 16); ++i)
      pixels.insert(pixels.end(), r.texel.begin(), r.texel.end());
    const std::vector<uint8_t> file = dds_file(r.header, pixels);
    const std::string name = std::string("layout_") + std::to_string(&r - rows) + ".dds";
    write(name, std::string(file.begin(), file.end()));
    auto loaded = manager->load_texture("/textures/" + name);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    expect_near(draw_textured(**loaded, 4, 4)[5], r.expected, r.tolerance, r.name);
  }

  // The packed 4:2:2 pairs and the video formats map to formats the device cannot make: refused,
  // with the file and the format in the warning.
  dds_header_t ayuv;
  ayuv.dx10 = true, ayuv.dxgi_format = DXGI_FORMAT_AYUV, ayuv.width = ayuv.height = 4;
  dds_header_t one_bit;
  one_bit.dx10 = true, one_bit.dxgi_format = DXGI_FORMAT_R1_UNORM, one_bit.width = one_bit.height = 8;
  const struct {
    const char* file;
    dds_header_t header;
    size_t bytes;
    const char* format;
  } refused[] = {{"rgbg.dds", code(fourcc("RGBG")), 32, "DXGI_FORMAT_R8G8_B8G8_UNORM"},
                 {"grgb.dds", code(fourcc("GRGB")), 32, "DXGI_FORMAT_G8R8_G8B8_UNORM"},
                 {"yuy2.dds", code(fourcc("YUY2")), 32, "DXGI_FORMAT_YUY2"},
                 {"ayuv.dds", ayuv, 64, "DXGI_FORMAT_AYUV"},
                 {"r1.dds", one_bit, 8, "DXGI_FORMAT_R1_UNORM"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.file);
    log_capture_t log;
    const std::vector<uint8_t> file = dds_file(r.header, std::vector<uint8_t>(r.bytes, 0x55));
    write(r.file, std::string(file.begin(), file.end()));
    const std::string path = std::string("/textures/") + r.file;
    auto loaded = manager->load_texture(path);
    ASSERT_FALSE(loaded.has_value());
    const std::string error =
        "Error creating dds texture: " + hresult_message(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)) + " (" +
        r.format + ")";
    EXPECT_EQ(loaded.error(), error);
    EXPECT_TRUE(log.contains(LOG_LEVEL_WRN, "Unable to load texture " + path + ": " + error));
  }
}

// DDS files that real tools write: ImageMagick's DXT1, DXT5 and uncompressed BGRA, NVIDIA Texture
// Tools' DXT3, ATI1 (which it fills from alpha), ATI2 (red and green) and uncompressed BGRA, all
// of one colour (255, 64, 0) at alpha 0.5 (DXT1 keeps no alpha of that kind).
TEST_F(TextureManagerTest, DdsFilesWrittenByRealToolsDrawTheirColour) {
  const std::string colour = "-size 8x8 'xc:rgba(255,64,0,0.5)'";
  convert(colour, "colour.png");
  const struct {
    const char* name;
    std::string command;  // {in} and {out} are the picture and the file
    DXGI_FORMAT format;
    uint32_t expected;
    int tolerance;
  } rows[] = {
      {"magick_dxt1.dds", "convert {in} -alpha off -define dds:compression=dxt1 -define dds:mipmaps=0 {out}",
       DXGI_FORMAT_BC1_UNORM, rgba(255, 64, 0, 255), 4},
      {"magick_dxt5.dds", "convert {in} -define dds:compression=dxt5 -define dds:mipmaps=0 {out}",
       DXGI_FORMAT_BC3_UNORM, rgba(255, 64, 0, 128), 4},
      {"magick_none.dds", "convert {in} -define dds:compression=none -define dds:mipmaps=0 {out}",
       DXGI_FORMAT_B8G8R8A8_UNORM, rgba(255, 64, 0, 128), 1},
      {"nvtt_bc2.dds", "nvcompress -nocuda -nomips -alpha -bc2 {in} {out}", DXGI_FORMAT_BC2_UNORM,
       rgba(255, 64, 0, 128), 9},
      {"nvtt_bc4.dds", "nvcompress -nocuda -nomips -bc4 {in} {out}", DXGI_FORMAT_BC4_UNORM,
       rgba(128, 0, 0, 255), 2},
      {"nvtt_bc5.dds", "nvcompress -nocuda -nomips -bc5 {in} {out}", DXGI_FORMAT_BC5_UNORM,
       rgba(255, 64, 0, 255), 2},
      {"nvtt_rgb.dds", "nvcompress -nocuda -nomips -alpha -rgb {in} {out}", DXGI_FORMAT_B8G8R8A8_UNORM,
       rgba(255, 64, 0, 128), 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::string command = r.command;
    command.replace(command.find("{in}"), 4, "'" + base + "/textures/colour.png'");
    command.replace(command.find("{out}"), 5, "'" + base + "/textures/" + r.name + "' > /dev/null");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto loaded = manager->load_texture(std::string("/textures/") + r.name);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ((*loaded)->desc.Format, r.format);
    expect_near(draw_textured(**loaded, 4, 4)[5], r.expected, r.tolerance, r.name);
  }
}

// A picture inside another file (a font's atlas) is decoded once for every holder that asks with the
// same bytes, wherever they lie; other bytes under the same path are another picture, and a refused
// one keeps its reason.
TEST_F(TextureManagerTest, APictureInsideAFileIsDecodedOnceForEveryHolder) {
  auto read = [&](const std::string& path) {
    std::ifstream in(base + path, std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  const std::vector<uint8_t> halves = read(two_halves("inner.png"));
  const std::vector<uint8_t> copy = halves;
  const std::vector<uint8_t> other = read(two_halves("other.png", "lime", "white"));
  ASSERT_FALSE(halves.empty());
  const std::string font = "data/fonts/gantrybolt.msdf";

  auto first = manager->load_picture_texture(font, halves.data(), halves.size());
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ((*first)->name, font);
  EXPECT_EQ((*first)->desc.Width, 8u);
  auto again = manager->load_picture_texture(font, copy.data(), copy.size());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  const std::vector<uint32_t> drawn = draw_textured(**first, 8, 8);
  EXPECT_EQ(drawn[0], rgba(255, 0, 0, 255));
  EXPECT_EQ(drawn[63], rgba(0, 0, 255, 255));

  auto replaced = manager->load_picture_texture(font, other.data(), other.size());
  ASSERT_TRUE(replaced.has_value());
  EXPECT_NE(*replaced, *first);
  EXPECT_EQ(draw_textured(**replaced, 8, 8)[0], rgba(0, 255, 0, 255));
  EXPECT_EQ(draw_textured(**first, 8, 8)[0], rgba(255, 0, 0, 255)) << "a holder keeps its texture";

  // Past the bounds of any picture: the decoder's reason, kept for the next holder.
  std::vector<uint8_t> huge = halves;
  const uint8_t side[4] = {0x00, 0x00, 0x40, 0x00};
  std::memcpy(huge.data() + 16, side, 4);
  std::memcpy(huge.data() + 20, side, 4);
  for (int holder = 0; holder < 2; ++holder) {
    auto refused = manager->load_picture_texture(font, huge.data(), huge.size());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(
        refused.error(),
        "its header claims 16384 x 16384 pixels, more than the 67108864 (8192 x 8192) a picture may hold");
  }
}

TEST_F(TextureManagerTest, FailedLoadsSayWhyAndStoreNothing) {
  auto missing = manager->load_texture("/textures/none.png");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Unable to load image: /textures/none.png");

  write("broken.png", "not a picture");
  auto broken = manager->load_texture("/textures/broken.png");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), "Unable to load image: /textures/broken.png: neither a PNG nor a JPEG file");

  convert("-size 8x8 xc:red -alpha off -define dds:compression=none", "rgb24.dds");
  auto unsupported = manager->load_texture("/textures/rgb24.dds");
  ASSERT_FALSE(unsupported.has_value());
  EXPECT_EQ(unsupported.error(),
            "Error creating dds texture: " + hresult_message(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)));

  // Nothing was kept: once the file's watch reports a change, the next call tries again.
  manager->reload_changed_files();
  fw2::poll_at(1);
  two_halves("broken.png");
  let_watcher_report_changes();
  manager->reload_changed_files();
  auto repaired = manager->load_texture("/textures/broken.png");
  EXPECT_TRUE(repaired.has_value());
}

// A path from a project or metadata file reaches the log escaped: one warning, one line.
TEST_F(TextureManagerTest, PathsAreEscapedInTheLog) {
  log_capture_t log;
  EXPECT_FALSE(manager->load_texture("/textures/bad\nname\x07.png").has_value());
  EXPECT_TRUE(log.contains(LOG_LEVEL_WRN,
                           "Unable to load texture /textures/bad\\nname\\x07.png: Unable to load image: "
                           "/textures/bad\\nname\\x07.png"));
}

// A path with a space or tab at an end, or parted by \\ in an archive run, names no file; the line
// quotes it, so the space shows, and says whether the file meant is there. A path without either,
// found or not, gets no such line.
TEST_F(TextureManagerTest, APathWithASpaceAtAnEndOrABackslashIsQuotedWithTheFileMeant) {
  two_halves("grain.png");
  // The archive finds an entry by its whole name, where the disk takes \\ for a folder separator: a
  // path written with \\ loads from loose files and not from the archive.
  struct archive_like_t final : test_support::forwarding_filesystem_t {
    using forwarding_filesystem_t::forwarding_filesystem_t;
    bool exists(const std::string& path) override {
      return path.find('\\') == std::string::npos && real_.exists(path);
    }
    bool read_file_at_most(const std::string& path, uint64_t max_bytes, byte_vector_t& bytes,
                           uint64_t& size) override {
      return path.find('\\') == std::string::npos && real_.read_file_at_most(path, max_bytes, bytes, size);
    }
  } archive_like(*fs);
  auto created = create_texture_manager(device, &archive_like);
  ASSERT_TRUE(created.has_value()) << created.error();
  std::unique_ptr<texture_manager_t> archived(*created);
  struct case_t {
    std::string path;
    std::string line;  // empty: no such line
  };
  const case_t cases[] = {
      {"/textures/grain.png ", "Texture path \"/textures/grain.png \" has a space at an end, which is part of the "
                               "name; the file /textures/grain.png is there: take the space out"},
      {" /textures/grain.png", "Texture path \" /textures/grain.png\" has a space at an end, which is part of the "
                               "name; the file /textures/grain.png is there: take the space out"},
      {"/textures/grain.png\t", "Texture path \"/textures/grain.png\\t\" has a space at an end, which is part of "
                                "the name; the file /textures/grain.png is there: take the space out"},
      {"/textures/grane.png ", "Texture path \"/textures/grane.png \" has a space at an end, which is part of the "
                               "name; no file /textures/grane.png is there either"},
      {"\\textures\\grain.png", "Texture path \\textures\\grain.png parts its folders with \\, which is part of "
                                 "a name here; the file /textures/grain.png is there: write / between folders"},
      {"\\textures\\\\grain.png", "Texture path \\textures\\\\grain.png parts its folders with \\, which is part of "
                                   "a name here; the file /textures/grain.png is there: write / between folders"},
      {"/textures\\grane.png", "Texture path /textures\\grane.png parts its folders with \\, which is part of a "
                                "name here; no file /textures/grane.png is there either"},
      {"/textures/grane.png", ""},
      {"/textures/gr ain.png", ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.path);
    log_capture_t log;
    EXPECT_FALSE(archived->load_texture(c.path).has_value());
    int spaced = 0;
    for (const auto& [level, text] : log.lines) spaced += text.starts_with("Texture path");
    // One line: a space at an end or a backslash.
    if (c.line.empty()) {
      EXPECT_EQ(spaced, 0);
    } else {
      EXPECT_EQ(spaced, 1);
      EXPECT_TRUE(log.contains(LOG_LEVEL_WRN, c.line));
    }
  }
}

// A texture input asks for its file every frame until it loads: a failing file is read, decoded
// and warned about again only once its watch reports a change.
TEST_F(TextureManagerTest, AFailingFileIsWarnedAboutOnce) {
  log_capture_t log;
  write("flaky.png", "not a picture");
  for (int frame = 0; frame < 3; ++frame)
    EXPECT_FALSE(manager->load_texture("/textures/flaky.png").has_value());
  int warnings = 0;
  for (const auto& [level, text] : log.lines)
    warnings +=
        level == LOG_LEVEL_WRN && text ==
                                      "Unable to load texture /textures/flaky.png: Unable to load image: "
                                      "/textures/flaky.png: neither a PNG nor a JPEG file";
  EXPECT_EQ(warnings, 1);

  // Good bytes are not read before the watch reports them; then they load.
  manager->reload_changed_files();
  fw2::poll_at(1);
  two_halves("flaky.png");
  EXPECT_FALSE(manager->load_texture("/textures/flaky.png").has_value());
  let_watcher_report_changes();
  manager->reload_changed_files();
  EXPECT_TRUE(manager->load_texture("/textures/flaky.png").has_value());

  // A missing file is tried again once it exists.
  EXPECT_FALSE(manager->load_texture("/textures/late.png").has_value());
  two_halves("late.png");
  EXPECT_TRUE(manager->load_texture("/textures/late.png").has_value());
}

TEST_F(TextureManagerTest, ChangedFilesReloadIntoTheSameTexture) {
  const std::string path = two_halves("live.png");
  auto loaded = manager->load_texture(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  texture_t* texture = *loaded;
  // The tick after a load watches its file.
  manager->reload_changed_files();
  fw2::poll_at(1);

  two_halves("live.png", "yellow", "lime");
  let_watcher_report_changes();
  {
    log_capture_t log;
    manager->reload_changed_files();
    EXPECT_TRUE(log.contains(LOG_LEVEL_INF, "Reloaded texture: " + path));
  }
  EXPECT_EQ(*manager->load_texture(path), texture);
  std::vector<uint32_t> pixels = draw_textured(*texture, 8, 8);
  EXPECT_EQ(pixels[0], rgba(255, 255, 0, 255));
  EXPECT_EQ(pixels[63], rgba(0, 255, 0, 255));

  // A broken file is reported and the texture keeps the image it had.
  write("live.png", "garbage");
  let_watcher_report_changes();
  {
    log_capture_t log;
    manager->reload_changed_files();
    EXPECT_TRUE(log.contains(LOG_LEVEL_INF, "Error loading texture for file: " + path));
    const std::string kept = "Unable to load texture " + path + ": ";
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const auto& line) {
      return line.first == LOG_LEVEL_WRN && line.second.rfind(kept, 0) == 0;
    })) << "a warning says why";
  }
  pixels = draw_textured(*texture, 8, 8);
  EXPECT_EQ(pixels[0], rgba(255, 255, 0, 255));

  // A picture of another size replaces the texture itself, not only the view that shaders bind.
  convert("-size 4x2 xc:blue", "live.png");
  let_watcher_report_changes();
  manager->reload_changed_files();
  D3D11_TEXTURE2D_DESC desc{};
  texture->texture_2d->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(desc.Height, 2u);
  EXPECT_EQ(texture->desc.Width, 4u);
}

// Distinct flat pictures share one budget of the pixels their files do not pay for: those within it
// draw, and each past it is refused with one WRN naming the file and the budget, at the budget, just
// past it and far past it. One file by another spelling takes no second share.
TEST_F(TextureManagerTest, FlatPicturesShareOneBudget) {
  const std::string source = flat("flat.png");
  const uint64_t share = unpaid_share(source);
  ASSERT_GT(share, uint64_t(500000));
  struct case_t {
    const char* name;
    uint64_t budget;
    int pictures;
    int drawn;
  };
  const case_t cases[] = {
      {"at the budget", 3 * share, 3, 3},
      {"just past", 3 * share - 1, 3, 2},
      {"far past", 3 * share, 40, 3},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    use_picture_budget(c.budget);
    log_capture_t log;
    for (int i = 0; i < c.pictures; ++i) {
      const std::string path = "/textures/flat" + std::to_string(i) + ".png";
      std::filesystem::copy_file(base + source, base + path,
                                 std::filesystem::copy_options::overwrite_existing);
      for (int frame = 0; frame < 2; ++frame) {
        auto loaded = manager->load_texture(path);
        if (i < c.drawn) {
          ASSERT_TRUE(loaded.has_value()) << path << ": " << loaded.error();
          if (frame == 0) {
            EXPECT_EQ(draw_textured(**loaded, 4, 4)[0], rgba(255, 0, 0, 255)) << path;
          }
          continue;
        }
        ASSERT_FALSE(loaded.has_value()) << path;
        EXPECT_EQ(loaded.error(),
                  "Unable to load image: " + path + ": its 1024 x 1024 pixels are " + std::to_string(share) +
                      " more than its " + std::to_string(std::filesystem::file_size(base + source)) +
                      " bytes pay for, and the pictures held take " + std::to_string(c.drawn * share) +
                      " of the " + std::to_string(c.budget) +
                      " such pixels all pictures share: it is not decoded (its texture keeps the picture it "
                      "had, if any)");
      }
      EXPECT_EQ(warnings_about(log, path), i < c.drawn ? 0 : 1) << path;
    }
    auto spelled = manager->load_texture("/textures/FLAT0.png");
    ASSERT_TRUE(spelled.has_value()) << "one file held once: " << spelled.error();
    EXPECT_EQ(draw_textured(**spelled, 4, 4)[0], rgba(255, 0, 0, 255));
  }
}

// A reloaded picture gives its old share back: reloaded many times, it holds one share; reloaded
// past the budget, it keeps its last picture; reloaded as a paid picture, it leaves room for another.
// The picture inside the font's file gives its share back when another replaces it.
TEST_F(TextureManagerTest, AReloadedPictureGivesItsShareBack) {
  const std::string live = flat("live.png"), other = flat("other.png");
  const uint64_t red = unpaid_share(flat("red.png")), blue = unpaid_share(flat("blue.png", "blue"));
  use_picture_budget(unpaid_share(other) + std::max(red, blue));
  ASSERT_TRUE(manager->load_texture(live).has_value());
  ASSERT_TRUE(manager->load_texture(other).has_value());
  texture_t* texture = *manager->load_texture(live);
  manager->reload_changed_files();
  fw2::poll_at(1);
  for (int reload = 0; reload < 12; ++reload) {
    SCOPED_TRACE(reload);
    const bool is_blue = reload % 2 == 0;
    std::filesystem::copy_file(base + (is_blue ? "/textures/blue.png" : "/textures/red.png"), base + live,
                               std::filesystem::copy_options::overwrite_existing);
    let_watcher_report_changes();
    log_capture_t log;
    manager->reload_changed_files();
    ASSERT_TRUE(log.contains(LOG_LEVEL_INF, "Reloaded texture: " + live));
    EXPECT_EQ(draw_textured(*texture, 4, 4)[0], is_blue ? rgba(0, 0, 255, 255) : rgba(255, 0, 0, 255));
  }
  EXPECT_FALSE(manager->load_texture(flat("third.png")).has_value()) << "the budget is full";

  convert("-size 2048x2048 xc:lime", "live.png");
  let_watcher_report_changes();
  {
    log_capture_t log;
    manager->reload_changed_files();
    EXPECT_EQ(warnings_about(log, live), 1);
  }
  EXPECT_EQ(draw_textured(*texture, 4, 4)[0], rgba(255, 0, 0, 255)) << "the last picture stays";

  two_halves("live.png");
  let_watcher_report_changes();
  manager->reload_changed_files();
  EXPECT_EQ(draw_textured(*texture, 8, 8)[0], rgba(255, 0, 0, 255));
  EXPECT_EQ(texture->desc.Width, 8u);
  std::filesystem::copy_file(base + "/textures/red.png", base + "/textures/fourth.png");
  auto fourth = manager->load_texture("/textures/fourth.png");
  ASSERT_TRUE(fourth.has_value()) << fourth.error();
  EXPECT_EQ(draw_textured(**fourth, 4, 4)[0], rgba(255, 0, 0, 255));

  // The budget is full again; the font's picture takes the room the file picture leaves.
  std::vector<uint8_t> pictures[2];
  for (int i = 0; i < 2; ++i) {
    std::ifstream in(base + (i ? "/textures/blue.png" : "/textures/red.png"), std::ios::binary);
    pictures[i].assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string font = "data/fonts/gantrybolt.msdf";
  auto refused = manager->load_picture_texture(font, pictures[0].data(), pictures[0].size());
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("such pixels all pictures share: it is not decoded"), std::string::npos)
      << refused.error();
  manager->reload_changed_files();
  two_halves("fourth.png");
  let_watcher_report_changes();
  manager->reload_changed_files();
  ASSERT_EQ((*fourth)->desc.Width, 8u);
  // Blue first: the refused red bytes stay refused until the picture under the path changes.
  for (int replaced = 0; replaced < 12; ++replaced) {
    const bool is_blue = replaced % 2 == 0;
    const std::vector<uint8_t>& bytes = pictures[is_blue ? 1 : 0];
    auto atlas = manager->load_picture_texture(font, bytes.data(), bytes.size());
    ASSERT_TRUE(atlas.has_value()) << replaced << ": " << atlas.error();
    EXPECT_EQ(draw_textured(**atlas, 4, 4)[0], is_blue ? rgba(0, 0, 255, 255) : rgba(255, 0, 0, 255));
  }
}

// A file cut short, at its first load or while it is watched, gives a WRN naming the file and how
// it ends; a reloaded texture keeps the image it had.
TEST_F(TextureManagerTest, FilesCutShortAreWarnedAboutWithTheirProblem) {
  struct case_t {
    const char* file;
    const char* problem;
  };
  const case_t cases[] = {
      {"cut.png", "the PNG file is cut short in its image data"},
      {"cut.jpg", "the JPEG file does not decode (Premature end of JPEG file)"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = two_halves(c.file, "yellow", "lime");
    const std::string full = base + path;
    std::filesystem::resize_file(full, std::filesystem::file_size(full) * 2 / 3);
    const std::string warning =
        "Unable to load texture " + path + ": Unable to load image: " + path + ": " + c.problem;
    {
      log_capture_t log;
      auto loaded = manager->load_texture(path);
      ASSERT_FALSE(loaded.has_value());
      EXPECT_TRUE(log.contains(LOG_LEVEL_WRN, warning));
    }

    manager->reload_changed_files();
    fw2::poll_at(1);
    two_halves(c.file, "yellow", "lime");
    let_watcher_report_changes();
    manager->reload_changed_files();
    auto loaded = manager->load_texture(path);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    manager->reload_changed_files();
    fw2::poll_at(1);
    std::filesystem::resize_file(full, std::filesystem::file_size(full) * 2 / 3);
    let_watcher_report_changes();
    {
      log_capture_t log;
      manager->reload_changed_files();
      EXPECT_TRUE(log.contains(LOG_LEVEL_WRN, warning));
    }
    const std::vector<uint32_t> pixels = draw_textured(**loaded, 8, 8);
    expect_near(pixels[0], rgba(255, 255, 0, 255), 12, "top");
    expect_near(pixels[63], rgba(0, 255, 0, 255), 12, "bottom");
  }
}

// Shader compile tasks load textures on worker threads while the main thread asks for others.
using TextureManagerThreadTest = TextureManagerTest;

TEST_F(TextureManagerThreadTest, ConcurrentLoadsOfAPathShareOneTexture) {
  const char* colours[] = {"red", "lime", "blue", "white"};
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) paths.push_back(two_halves("t" + std::to_string(i) + ".png", colours[i]));
  std::vector<std::vector<texture_t*>> seen(4, std::vector<texture_t*>(paths.size(), nullptr));
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round)
        for (size_t i = 0; i < paths.size(); ++i) {
          const size_t index = (i + t) % paths.size();
          auto loaded = manager->load_texture(paths[index]);
          seen[t][index] = loaded ? *loaded : nullptr;
          if (!manager->find_texture("perlin-noise") || !manager->default_texture()) seen[t][index] = nullptr;
        }
    });
  for (int round = 0; round < 20; ++round) {
    manager->reload_changed_files();
    EXPECT_EQ(manager->list_texture_names().size(), 5u);
  }
  for (std::thread& worker : workers) worker.join();
  for (size_t i = 0; i < paths.size(); ++i) {
    ASSERT_NE(seen[0][i], nullptr) << paths[i];
    for (int t = 1; t < 4; ++t) EXPECT_EQ(seen[t][i], seen[0][i]) << paths[i];
    EXPECT_EQ(*manager->load_texture(paths[i]), seen[0][i]);
  }
  EXPECT_EQ(draw_textured(*seen[0][1], 8, 8)[0], rgba(0, 255, 0, 255));

  // The files that the workers loaded are watched from the main thread's next reload on.
  manager->reload_changed_files();
  fw2::poll_at(2);
  two_halves("t1.png", "yellow");
  let_watcher_report_changes();
  manager->reload_changed_files();
  EXPECT_EQ(draw_textured(*seen[0][1], 8, 8)[0], rgba(255, 255, 0, 255));
}

TEST(TextureManagerCreationTest, WithoutADeviceThereIsNoDefaultTexture) {
  auto created = create_texture_manager(nullptr, nullptr);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error(), "Error creating default texture");
}

}  // namespace
