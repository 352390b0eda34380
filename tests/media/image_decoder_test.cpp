// PNG and JPEG files the fuzzer found: an empty image-data chunk before the first one with data (the
// decoder copied the chunk's no bytes through a null buffer), a JPEG Huffman table the decoder read
// past, and headers that claim far more pixels than their bytes could hold. Files written by
// ImageMagick and libjpeg and then cut short, and CMYK JPEGs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "media/image_decoder.h"

namespace {

std::vector<uint8_t> fixture(const char* name) {
  std::ifstream in(std::filesystem::path(PUMBLECRISP_TEST_DATA) / "fuzz" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ImageDecoderTest, EmptyImageDataChunksAreSkipped) {
  const std::vector<uint8_t> plain = fixture("palette.png");
  const std::vector<uint8_t> with_empty = fixture("palette-empty-idat.png");
  ASSERT_EQ(with_empty.size(), plain.size() + 12);
  auto expected = decode_image_rgba8(plain.data(), plain.size());
  auto image = decode_image_rgba8(with_empty.data(), with_empty.size());
  ASSERT_TRUE(expected.has_value());
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 9);
  ASSERT_EQ(image->height, 7);
  EXPECT_EQ(std::memcmp(image->pixels.get(), expected->pixels.get(), 9 * 7 * 4), 0);

  // What the fuzzer found: an empty chunk, then garbage. No image, and nothing undefined.
  const std::vector<uint8_t> found = fixture("png-empty-first-idat.png");
  ASSERT_FALSE(found.empty());
  EXPECT_FALSE(decode_image_rgba8(found.data(), found.size()).has_value());
}

TEST(ImageDecoderTest, BrokenJpegsAndOversizedHeadersGiveNoImage) {
  const std::vector<uint8_t> jpeg = fixture("jpeg-bad-huffman-table.jpg");
  ASSERT_FALSE(jpeg.empty());
  EXPECT_FALSE(decode_image_rgba8(jpeg.data(), jpeg.size()).has_value());

  // The 9×7 PNG claiming 20000×20000 pixels in its header.
  std::vector<uint8_t> huge = fixture("palette.png");
  ASSERT_GT(huge.size(), 24u);
  const uint8_t side[4] = {0x00, 0x00, 0x4E, 0x20};
  std::memcpy(huge.data() + 16, side, 4);
  std::memcpy(huge.data() + 20, side, 4);
  EXPECT_FALSE(decode_image_rgba8(huge.data(), huge.size()).has_value());

  // Whole files the header check refuses before a pixel is decoded: a row one pixel wider than a
  // texture can be, and 64 M one-bit pixels (256 MB decoded) packed into 8 kB.
  struct case_t {
    const char* file;
    const char* error;
  };
  for (const case_t& c :
       {case_t{"grey-16385x1.png",
               "its header claims 16385 x 1 pixels, more than a texture's 16384 on a side"},
        case_t{"flat-8192x8192-1bit.png",
               "its header claims 8192 x 8192 pixels, more than its 8256 bytes can hold"}}) {
    const std::vector<uint8_t> bytes = fixture(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    auto image = decode_image_rgba8(bytes.data(), bytes.size());
    ASSERT_FALSE(image.has_value()) << c.file;
    EXPECT_EQ(image.error(), c.error);
  }
}

// The bytes of a file ImageMagick's convert writes from `arguments`.
std::vector<uint8_t> made_by_convert(const std::string& arguments, const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / name;
  const std::string command = "convert " + arguments + " '" + path.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(path);
  return bytes;
}

// Where a byte sequence first starts in the file.
size_t find_bytes(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> wanted) {
  const auto found = std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end());
  return found == bytes.end() ? 0 : size_t(found - bytes.begin());
}

// A file cut short decodes to nothing, and says so: before its image data (only the header is
// there), in the middle of it, or just before its end marker. A JPEG's premature end is the JPEG
// library's warning, which fails the file instead of leaving grey rows.
TEST(ImageDecoderTest, FilesCutShortSayWhereTheyEnd) {
  const std::vector<uint8_t> png = made_by_convert("-size 16x16 gradient:red-blue", "cut.png");
  const std::vector<uint8_t> jpeg = made_by_convert("-size 16x16 gradient:red-blue -quality 90", "cut.jpg");
  // A chunk's tag follows its 4-byte length.
  const size_t idat = find_bytes(png, {'I', 'D', 'A', 'T'}) - 4,
               iend = find_bytes(png, {'I', 'E', 'N', 'D'}) - 4;
  const size_t scan = find_bytes(jpeg, {0xFF, 0xDA});
  ASSERT_GT(idat, 8u);
  ASSERT_GT(iend, idat + 12);
  ASSERT_GT(scan, 2u);
  ASSERT_TRUE(decode_image_rgba8(png.data(), png.size()).has_value());
  ASSERT_TRUE(decode_image_rgba8(jpeg.data(), jpeg.size()).has_value());

  const std::string jpeg_eof = "the JPEG file does not decode (Premature end of JPEG file)";
  struct case_t {
    const char* name;
    const std::vector<uint8_t>& file;
    size_t kept;
    std::string problem;
  };
  const case_t cases[] = {
      {"PNG header only", png, idat, "the PNG file ends before its image data"},
      {"PNG cut in its image data", png, idat + 8 + (iend - idat - 8) / 2,
       "the PNG file is cut short in its image data"},
      {"PNG without its end chunk", png, iend, "the PNG file is cut short in its image data"},
      {"PNG signature only", png, 8, "the PNG file ends before its image data"},
      {"JPEG header only", jpeg, scan, jpeg_eof},
      {"JPEG cut in its image data", jpeg, scan + (jpeg.size() - scan) / 2, jpeg_eof},
      {"JPEG without its end marker", jpeg, jpeg.size() - 2, jpeg_eof},
      {"JPEG start marker only", jpeg, 3, jpeg_eof},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode_image_rgba8(c.file.data(), c.kept);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error(), c.problem);
  }
  EXPECT_EQ(decode_image_rgba8(png.data(), 0).error(), "the file is empty");
  const uint8_t text[] = {'h', 'e', 'l', 'l', 'o', ' ', 'p', 'n', 'g'};
  EXPECT_EQ(decode_image_rgba8(text, sizeof text).error(), "neither a PNG nor a JPEG file");
}

// Four flat 8 × 8 blocks, each ink a different amount, given as C, M, Y, K from 0 (no ink) to 255.
struct cmyk_block_t {
  uint8_t c, m, y, k;
  uint32_t r, g, b;  // (255 - C) × (255 - K) / 255 and so on, rounded
};
constexpr cmyk_block_t cmyk_blocks[4] = {
    {0, 128, 255, 64, 191, 95, 0},   // top left
    {255, 0, 51, 0, 0, 255, 204},    // top right
    {32, 64, 96, 128, 111, 95, 79},  // bottom left
    {0, 0, 0, 255, 0, 0, 0},         // bottom right: full black ink
};

// The 16 × 16 picture of the blocks, written by libjpeg as inverted CMYK (255 is no ink) in the
// colour space given, with an Adobe marker as libjpeg writes for both.
std::vector<uint8_t> libjpeg_cmyk(J_COLOR_SPACE stored_as) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = 16, info.image_height = 16, info.input_components = 4, info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, stored_as);
  jpeg_set_quality(&info, 100, TRUE);
  for (int i = 0; i < info.num_components; ++i)
    info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  uint8_t row[16 * 4];
  while (info.next_scanline < 16) {
    for (int x = 0; x < 16; ++x) {
      const cmyk_block_t& b = cmyk_blocks[(info.next_scanline / 8) * 2 + unsigned(x) / 8];
      uint8_t* p = row + x * 4;
      p[0] = uint8_t(255 - b.c), p[1] = uint8_t(255 - b.m), p[2] = uint8_t(255 - b.y),
      p[3] = uint8_t(255 - b.k);
    }
    JSAMPROW line = row;
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// CMYK JPEGs decode to RGBA as stb_image reads them: each colour is its stored (inverted) ink
// scaled by the stored black, alpha opaque. ImageMagick writes CMYK as YCCK, libjpeg either.
TEST(ImageDecoderTest, CmykAndYcckJpegsDecodeToRgba) {
  auto block = [](const cmyk_block_t& b) {
    return " -size 8x8 xc:'cmyk(" + std::to_string(b.c) + "," + std::to_string(b.m) + "," +
           std::to_string(b.y) + "," + std::to_string(b.k) + ")'";
  };
  const std::string arguments = "\\(" + block(cmyk_blocks[0]) + block(cmyk_blocks[1]) + " +append \\) \\(" +
                                block(cmyk_blocks[2]) + block(cmyk_blocks[3]) + " +append \\) -append";
  const std::vector<uint8_t> made =
      made_by_convert(arguments + " -sampling-factor 1x1 -quality 100", "cmyk.jpg");

  struct case_t {
    const char* name;
    std::vector<uint8_t> file;
  };
  const case_t cases[] = {
      {"ImageMagick", made},
      {"libjpeg CMYK", libjpeg_cmyk(JCS_CMYK)},
      {"libjpeg YCCK", libjpeg_cmyk(JCS_YCCK)},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode_image_rgba8(c.file.data(), c.file.size());
    ASSERT_TRUE(image.has_value()) << image.error();
    ASSERT_EQ(image->width, 16);
    ASSERT_EQ(image->height, 16);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const cmyk_block_t& b = cmyk_blocks[i];
      const uint8_t* p = image->pixels.get() + ((i / 2) * 8 + 4) * 16 * 4 + ((i % 2) * 8 + 4) * 4;
      EXPECT_NEAR(p[0], int(b.r), 2);
      EXPECT_NEAR(p[1], int(b.g), 2);
      EXPECT_NEAR(p[2], int(b.b), 2);
      EXPECT_EQ(p[3], 255);
    }
  }
}

}  // namespace
