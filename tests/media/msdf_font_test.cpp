// The signed-distance-field font file: which glyph records fill which slots, the kerning pairs,
// the atlas, and files that are cut short, overrun by their counts, refused or missing.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/filesystem_fixture.h"
#include "common/log_capture.h"
#include "common/msdf_font_writer.h"
#include "media/msdf_font.h"
#include "support/systems.h"

namespace {

using font_test::font_file_t;
using font_test::glyph;

// A record whose code lies outside 0..255 is counted in glyph_count but fills no slot, so six
// records fill only the slots of 'A' and 'B'. Where two records share a code, the later one
// replaces the earlier.
TEST(MsdfFontTest, GlyphCodesOutsideAByteAreIgnoredAndALaterRecordWins) {
  font_file_t file;
  file.glyphs = {glyph(65, 1, 2, 3, 4, 5), glyph(-1, 9, 9, 9, 9, 9), glyph(256, 9, 9, 9, 9, 9),
                 glyph(1000, 9, 9, 9, 9, 9), glyph(66, 0, 0, 1, 1, 1), glyph(65, 10, 20, 30, 40, 33)};
  const std::vector<uint8_t> bytes = file.bytes();
  auto font = std::make_unique<msdf_font_t>();
  ASSERT_TRUE(parse_msdf_font(bytes.data(), bytes.size(), *font).has_value());
  EXPECT_EQ(font->glyph_count, 6);
  EXPECT_EQ(font->line_height, 50);
  int filled = 0;
  // Ask every byte code for its slot and count the non-null ones. If the -1, 256 and 1000 records
  // were cut to a byte, they would land in 255, 0 and 232 and push the count past 2.
  for (int c = 0; c < 256; ++c) filled += font->glyph(uint8_t(c)) ? 1 : 0;
  EXPECT_EQ(filled, 2);
  ASSERT_NE(font->glyph('A'), nullptr);
  EXPECT_EQ(font->glyph('A')->atlas_x, 10);
  EXPECT_EQ(font->glyph('A')->x_advance, 33);
  // -1 taken as a byte is 255, so an empty slot 255 shows that the -1 record was dropped rather
  // than wrapped.
  EXPECT_EQ(font->glyph(255), nullptr);
  EXPECT_EQ(font->atlas_width, 8);
  EXPECT_EQ(font->atlas_height, 4);
  // Four bytes per texel: 8 × 4 texels × 4 = 128 bytes.
  ASSERT_EQ(font->pixels.size(), 8u * 4u * 4u);
  // Index is (row × width + column) × 4 + channel. For texel (5, 2): (2 × 8 + 5) × 4 = 84.
  EXPECT_EQ(font->pixels[(2 * 8 + 5) * 4 + 0], 5) << "texel (5, 2), rows top first";
  EXPECT_EQ(font->pixels[(2 * 8 + 5) * 4 + 1], 2);
}

TEST(MsdfFontTest, KerningPairsAreKeyedByPreviousThenCurrentCodeAndALaterPairWins) {
  font_file_t file;
  file.glyphs = {glyph('A', 0, 0, 1, 1, 1), glyph('V', 0, 0, 1, 1, 1)};
  // A pair's key holds the previous code in the high 16 bits and the current one in the low 16.
  // 'A' << 16 | 'V' = 65 × 65536 + 86 = 4259926.
  file.kerning = {{'A' << 16 | 'V', -5}, {'V' << 16 | 'A', -2}, {'A' << 16 | 'V', -3}};
  const std::vector<uint8_t> bytes = file.bytes();
  auto font = std::make_unique<msdf_font_t>();
  ASSERT_TRUE(parse_msdf_font(bytes.data(), bytes.size(), *font).has_value());
  // The two 'A','V' entries share one key, so three pairs leave two entries, and the later -3
  // replaces the -5.
  EXPECT_EQ(font->kerning.size(), 2u);
  EXPECT_EQ(font->kerning_of('A', 'V'), -3);
  EXPECT_EQ(font->kerning_of('V', 'A'), -2);
  // A pair with no entry kerns by 0.
  EXPECT_EQ(font->kerning_of('A', 'A'), 0);

  // A count of 0 or below means no pairs, and nothing of the pairs section is read.
  file.kerning.clear();
  // kerning_count overrides the number of pairs the writer records, here with a negative count.
  file.kerning_count = -7;
  const std::vector<uint8_t> none = file.bytes();
  auto plain = std::make_unique<msdf_font_t>();
  ASSERT_TRUE(parse_msdf_font(none.data(), none.size(), *plain).has_value());
  EXPECT_TRUE(plain->kerning.empty());
}

// Every cut of a good file, counts past its end and refused fields fail with a reason; nothing is
// read beyond the bytes (the sanitizers watch) and no pixels are left.
TEST(MsdfFontTest, TruncatedOverrunAndRefusedFilesFailWithTheirReason) {
  font_file_t good;
  good.glyphs = {glyph('A', 0, 0, 2, 2, 3), glyph('B', 2, 0, 2, 2, 3)};
  good.kerning = {{'A' << 16 | 'B', -1}};
  const std::vector<uint8_t> full = good.bytes();
  // Each prefix, from no bytes up to one short of the whole file, must fail and must leave the
  // font without pixels.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    const std::vector<uint8_t> part(full.begin(), full.begin() + std::ptrdiff_t(cut));
    auto font = std::make_unique<msdf_font_t>();
    auto parsed = parse_msdf_font(part.data(), part.size(), *font);
    ASSERT_FALSE(parsed.has_value()) << "cut at " << cut;
    EXPECT_TRUE(font->pixels.empty());
  }

  struct case_t {
    const char* what;
    size_t field;  // byte offset of the int32 to replace
    int32_t value;
    const char* reason;
  };
  // Offset 132: the 36 bytes ahead of the glyph records plus two 48-byte records. The glyph count
  // itself sits at offset 8 within those 36.
  const size_t kerning_at = 36 + 48 * 2;
  // Offset 152: four past the kerning count's 36-based offset, plus the two glyph records, plus 16
  // more bytes.
  const size_t pages_at = 40 + 48 * 2 + 8 + 8;
  const case_t cases[] = {
      {"glyph count past the end", 8, 1000000, "1000000 glyph records run past the end"},
      {"negative glyph count", 8, -3, "glyph count -3 is negative"},
      {"kerning count past the end", kerning_at, 400000000, "400000000 kerning pairs run past the end"},
      {"page count 0", pages_at, 0, "page count 0 is below 1"},
      {"name length past the end", pages_at + 4, 1 << 30, "the image name"},
      {"negative name length", pages_at + 4, -1, "the image name"},
      {"image size past the end", pages_at + 8 + 9, 1 << 30, "the atlas image"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = full;
    // Little-endian: byte i holds the value shifted right by 8 × i. Going through uint32_t keeps
    // the shift of a negative value defined, so -3 becomes FD FF FF FF.
    for (int i = 0; i < 4; ++i) bytes[c.field + size_t(i)] = uint8_t(uint32_t(c.value) >> (8 * i));
    auto font = std::make_unique<msdf_font_t>();
    auto parsed = parse_msdf_font(bytes.data(), bytes.size(), *font);
    ASSERT_FALSE(parsed.has_value());
    // The reason only has to appear somewhere in the error text, so the text may carry more around
    // it.
    EXPECT_NE(parsed.error().find(c.reason), std::string::npos) << parsed.error();
    EXPECT_TRUE(font->pixels.empty());
  }

  // Eight bytes that match neither a PNG nor a JPEG signature, so the atlas fails to decode. Here
  // the whole error text is compared.
  font_file_t not_an_image = good;
  not_an_image.image = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> bytes = not_an_image.bytes();
  auto font = std::make_unique<msdf_font_t>();
  auto parsed = parse_msdf_font(bytes.data(), bytes.size(), *font);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error(), "the atlas image does not decode: neither a PNG nor a JPEG file");
}

// Reads the named file under the test data's fuzz folder whole. If the file cannot be opened, both
// iterators are at end and the vector is empty, which is why each case below asserts a non-empty
// image.
std::vector<uint8_t> fixture(const char* name) {
  std::ifstream in(std::filesystem::path(PUMBLECRISP_TEST_DATA) / "fuzz" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The atlas is held to the bounds of any picture: at the bound it decodes, past it the font is
// refused from the picture's header.
TEST(MsdfFontTest, TheAtlasIsHeldToThePictureBounds) {
  // A copy of the 16385-high picture whose PNG header is rewritten.
  std::vector<uint8_t> far_past = fixture("grey-1x16385.png");
  ASSERT_GT(far_past.size(), 24u);
  // Big-endian 0x00004000 = 16384. Bytes 16 and 20 are the IHDR width and height in a PNG, so each
  // side sits exactly at the bound while 16384 × 16384 = 268435456 pixels exceeds the
  // whole-picture limit.
  const uint8_t side[4] = {0x00, 0x00, 0x40, 0x00};
  std::memcpy(far_past.data() + 16, side, 4);
  std::memcpy(far_past.data() + 20, side, 4);
  struct case_t {
    const char* name;
    std::vector<uint8_t> image;
    const char* error;  // null: the atlas is 1 x 16384
  };
  const case_t cases[] = {
      {"at the bound", fixture("grey-1x16384.png"), nullptr},
      {"just past", fixture("grey-1x16385.png"),
       "the atlas image does not decode: its header claims 1 x 16385 pixels, more than a texture's 16384 on "
       "a "
       "side"},
      {"far past", far_past,
       "the atlas image does not decode: its header claims 16384 x 16384 pixels, more than the 67108864 "
       "(8192 x 8192) a picture may hold"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.image.empty());
    font_file_t file;
    file.glyphs = {glyph('A', 0, 0, 1, 1, 1)};
    file.image = c.image;
    const std::vector<uint8_t> bytes = file.bytes();
    auto font = std::make_unique<msdf_font_t>();
    auto parsed = parse_msdf_font(bytes.data(), bytes.size(), *font);
    if (c.error) {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), c.error);
      EXPECT_TRUE(font->pixels.empty());
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(font->atlas_width, 1);
    EXPECT_EQ(font->atlas_height, 16384);
    // 1 × 16384 texels at four bytes each.
    EXPECT_EQ(font->pixels.size(), 16384u * 4u);
  }
}

// The font is read through the file system; a missing file and a refused one are warnings that
// name the file and the reason.
class MsdfFontFileTest : public filesystem_fixture_t {
 protected:
  // The base SetUp runs first so that fs exists. The global systems pointer is saved and then
  // aimed at this fixture's own systems, so the loader reads through the fixture's file system.
  void SetUp() override {
    filesystem_fixture_t::SetUp();
    saved_ = g_systems;
    systems_.filesystem = fs.get();
    g_systems = &systems_;
  }
  // Restore the global before the base tears down its file system.
  void TearDown() override {
    g_systems = saved_;
    filesystem_fixture_t::TearDown();
  }

 private:
  systems_t systems_;
  systems_t* saved_ = nullptr;
};

// Nothing is written yet, so the fixed font path cannot be read and the warning names it.
TEST_F(MsdfFontFileTest, MissingAndRefusedFilesWarnAndAGoodOneLoads) {
  {
    log_capture_t log;
    auto font = std::make_unique<msdf_font_t>();
    EXPECT_FALSE(load_msdf_font(*font));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().second, "Font file data/fonts/gantrybolt.msdf cannot be read");
  }
  font_file_t file;
  file.glyphs = {glyph('A', 0, 0, 2, 2, 3)};
  // A page count of 0 is refused, and the reason follows the file's name in the warning.
  file.pages = 0;
  std::vector<uint8_t> bytes = file.bytes();
  write("data/fonts/gantrybolt.msdf", std::string(bytes.begin(), bytes.end()));
  {
    log_capture_t log;
    auto font = std::make_unique<msdf_font_t>();
    EXPECT_FALSE(load_msdf_font(*font));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().second, "Font file data/fonts/gantrybolt.msdf: page count 0 is below 1");
    EXPECT_TRUE(font->pixels.empty());
  }
  // With one page the same file loads, and its atlas is the writer's default 8 pixels wide.
  file.pages = 1;
  bytes = file.bytes();
  write("data/fonts/gantrybolt.msdf", std::string(bytes.begin(), bytes.end()));
  auto font = std::make_unique<msdf_font_t>();
  EXPECT_TRUE(load_msdf_font(*font));
  EXPECT_EQ(font->atlas_width, 8);
}

}  // namespace
