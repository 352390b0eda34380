// PNG and JPEG files the fuzzer found: an empty image-data chunk before the first one with data (the
// decoder copied the chunk's no bytes through a null buffer), a JPEG Huffman table the decoder read
// past, and headers that claim far more pixels than their bytes could hold. Files written by
// ImageMagick and libjpeg and then cut short, CMYK JPEGs, and files at and past the picture bounds.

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

#include <fmt/format.h>
#include <jpeglib.h>
#include <zlib.h>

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

// What libjpeg writes of a picture given as `components` bytes a pixel in `given_as`: `settings`
// change its defaults, `row_at(y)` gives each row.
template <typename settings_t, typename row_t>
std::vector<uint8_t> libjpeg_written(uint32_t width, uint32_t height, int components, J_COLOR_SPACE given_as,
                                     settings_t settings, row_t row_at) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width, info.image_height = height, info.input_components = components;
  info.in_color_space = given_as;
  jpeg_set_defaults(&info);
  settings(info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    JSAMPROW line = row_at(info.next_scanline);
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// The 16 × 16 picture of the blocks, written by libjpeg as inverted CMYK (255 is no ink) in the
// colour space given, with an Adobe marker as libjpeg writes for both.
std::vector<uint8_t> libjpeg_cmyk(J_COLOR_SPACE stored_as) {
  uint8_t row[16 * 4];
  return libjpeg_written(
      16, 16, 4, JCS_CMYK,
      [&](jpeg_compress_struct& info) {
        jpeg_set_colorspace(&info, stored_as);
        jpeg_set_quality(&info, 100, TRUE);
        for (int i = 0; i < info.num_components; ++i)
          info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
      },
      [&](JDIMENSION y) {
        for (int x = 0; x < 16; ++x) {
          const cmyk_block_t& b = cmyk_blocks[(y / 8) * 2 + unsigned(x) / 8];
          uint8_t* p = row + x * 4;
          p[0] = uint8_t(255 - b.c), p[1] = uint8_t(255 - b.m), p[2] = uint8_t(255 - b.y),
          p[3] = uint8_t(255 - b.k);
        }
        return row;
      });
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

// One PNG chunk: length, tag, data, checksum.
void put_chunk(std::vector<uint8_t>& png, const char* tag, const std::vector<uint8_t>& data) {
  const uint32_t length = uint32_t(data.size());
  for (int i = 3; i >= 0; --i) png.push_back(uint8_t(length >> (8 * i)));
  const size_t start = png.size();
  png.insert(png.end(), tag, tag + 4);
  png.insert(png.end(), data.begin(), data.end());
  const uint32_t crc = uint32_t(crc32(0, png.data() + start, uInt(png.size() - start)));
  for (int i = 3; i >= 0; --i) png.push_back(uint8_t(crc >> (8 * i)));
}

// A white grey PNG of 1 or 8 bits a pixel, deflated at zlib's best, padded with an ancillary chunk
// (which readers pass over) to `padded_size` bytes when that is given.
std::vector<uint8_t> white_png(uint32_t width, uint32_t height, int bits, size_t padded_size = 0) {
  const size_t row = (size_t(width) * size_t(bits) + 7) / 8;
  std::vector<uint8_t> raw;
  raw.reserve((row + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), row, uint8_t(0xFF));
  }
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  EXPECT_EQ(compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 9), Z_OK);
  packed.resize(packed_size);
  std::vector<uint8_t> header;
  for (uint32_t v : {width, height})
    for (int i = 3; i >= 0; --i) header.push_back(uint8_t(v >> (8 * i)));
  header.insert(header.end(), {uint8_t(bits), 0, 0, 0, 0});
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  if (padded_size > 0) {
    EXPECT_GE(padded_size, png.size() + 24);
    put_chunk(png, "pdNg", std::vector<uint8_t>(padded_size - png.size() - 24, 0));
  }
  put_chunk(png, "IEND", {});
  if (padded_size > 0) {
    EXPECT_EQ(png.size(), padded_size);
  }
  return png;
}

// The same PNG claiming another size in its header; the pixels are never reached.
std::vector<uint8_t> claiming(std::vector<uint8_t> png, uint32_t width, uint32_t height) {
  for (int i = 0; i < 4; ++i) {
    png[16 + size_t(i)] = uint8_t(width >> (8 * (3 - i)));
    png[20 + size_t(i)] = uint8_t(height >> (8 * (3 - i)));
  }
  return png;
}

// A white grey JPEG written by libjpeg.
std::vector<uint8_t> white_jpeg(uint32_t width, uint32_t height) {
  std::vector<uint8_t> row(width, 0xFF);
  return libjpeg_written(
      width, height, 1, JCS_GRAYSCALE, [](jpeg_compress_struct&) {}, [&](JDIMENSION) { return row.data(); });
}

// Each bound at itself (the picture decodes, white and opaque), just past it and far past it (refused
// from the header alone): the width, the height, the pixels a byte of the file may stand for, and the
// pixels of a whole picture, for PNG and for JPEG.
TEST(ImageDecoderTest, PicturesAtTheBoundsDecodeAndPastThemAreRefused) {
  const std::string side = "more than a texture's 16384 on a side";
  const std::string whole = "more than the 67108864 (8192 x 8192) a picture may hold";
  const std::vector<uint8_t> small = white_png(4, 4, 8);
  // 8256 × 2040 pixels of one bit are 1032 pixels for each of 16320 bytes.
  const std::vector<uint8_t> flat = white_png(8256, 2040, 1);
  struct case_t {
    const char* name;
    std::vector<uint8_t> file;
    int width = 0, height = 0;  // of a picture that decodes
    std::string refusal;        // else
  };
  const case_t cases[] = {
      {"PNG width at the bound", white_png(16384, 1, 8), 16384, 1, ""},
      {"PNG width just past", white_png(16385, 1, 8), 0, 0, "its header claims 16385 x 1 pixels, " + side},
      {"PNG width far past", claiming(small, 0x7FFFFFFF, 1), 0, 0,
       "its header claims 2147483647 x 1 pixels, " + side},
      {"PNG height at the bound", white_png(1, 16384, 8), 1, 16384, ""},
      {"PNG height just past", white_png(1, 16385, 8), 0, 0, "its header claims 1 x 16385 pixels, " + side},
      {"PNG height far past", claiming(small, 1, 0x7FFFFFFF), 0, 0,
       "its header claims 1 x 2147483647 pixels, " + side},
      {"PNG pixels a byte at the bound", white_png(8256, 2040, 1, 16320), 8256, 2040, ""},
      {"PNG pixels a byte just past", white_png(8256, 2040, 1, 16319), 0, 0,
       "its header claims 8256 x 2040 pixels, more than its 16319 bytes can hold"},
      {"PNG pixels a byte far past", flat, 0, 0,
       fmt::format("its header claims 8256 x 2040 pixels, more than its {} bytes can hold", flat.size())},
      {"PNG whole picture just past", claiming(small, 8192, 8193), 0, 0,
       "its header claims 8192 x 8193 pixels, " + whole},
      {"PNG whole picture far past", claiming(small, 16384, 16384), 0, 0,
       "its header claims 16384 x 16384 pixels, " + whole},
      {"JPEG width at the bound", white_jpeg(16384, 1), 16384, 1, ""},
      {"JPEG width just past", white_jpeg(16385, 1), 0, 0, "its header claims 16385 x 1 pixels, " + side},
      {"JPEG height at the bound", white_jpeg(1, 16384), 1, 16384, ""},
      {"JPEG height just past", white_jpeg(1, 16385), 0, 0, "its header claims 1 x 16385 pixels, " + side},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    std::vector<uint8_t> pixels;
    auto decoded = decode_image_rgba8_into(c.file.data(), c.file.size(), [&](int width, int height) {
      ++asked;
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
      pixels.assign(size_t(width) * size_t(height) * 4, 0);
      return pixels.data();
    });
    if (!c.refusal.empty()) {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error(), c.refusal);
      EXPECT_EQ(asked, 0) << "no memory is taken for a refused picture";
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(asked, 1);
    // The first and the last texel: every row was written.
    for (size_t at : {size_t(0), pixels.size() - 4})
      for (size_t k = 0; k < 4; ++k) EXPECT_EQ(pixels[at + k], 255) << "byte " << at + k;
  }
}

}  // namespace
