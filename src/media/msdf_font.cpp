/*
 * Reads the font file in two steps: parse_msdf_font_layout walks the header, glyph records,
 * kerning pairs and page section with a cursor that cannot pass the end, and returns where the
 * atlas picture lies, then decode_atlas decodes that picture straight into the font's pixel
 * vector. parse_msdf_font runs both over bytes the caller holds, read_msdf_font reads the file and
 * stops after the layout, and load_msdf_font adds the decode. The font is filled in place, so a
 * layout failure partway leaves the fields read before it set.
 */
#include "media/msdf_font.h"

#include <cstring>

#include <fmt/printf.h>

#include "files/filesystem.h"
#include "media/image_decoder.h"
#include "support/log.h"
#include "support/systems.h"

namespace {

// A cursor over the file's bytes that refuses to move past their end.
class byte_reader_t {
 public:
  byte_reader_t(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  size_t offset() const { return offset_; }
  size_t left() const { return size_ - offset_; }
  // The count is compared with the bytes left before it is added, so a 64-bit count too large for
  // size_t cannot wrap the offset; on failure the offset stays where it was.
  bool skip(uint64_t n) {
    if (n > left()) return false;
    offset_ += static_cast<size_t>(n);
    return true;
  }
  // Little-endian, built byte by byte whatever the host's order or alignment: bytes 01 00 00 00
  // give 1, FF FF FF FF give -1.
  bool read_int32(int32_t& value) {
    if (left() < 4) return false;
    const uint8_t* p = bytes_ + offset_;
    value = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    offset_ += 4;
    return true;
  }
  const uint8_t* here() const { return bytes_ + offset_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t offset_ = 0;
};

constexpr size_t section_gap = 8;  // the block in front of every section, not interpreted

// The offset is where the cursor stopped, which is before the read that failed, since a failed
// skip or read leaves the offset unchanged.
tl::unexpected<std::string> overrun(const char* what, size_t offset) {
  return tl::unexpected(fmt::sprintf("%s at byte %d runs past the end of the file", what, int64_t(offset)));
}

}  // namespace

// The previous code goes through unsigned before its shift, so a large code cannot overflow a
// signed shift: previous 65 and current 86 give key 0x00410056. A pair not in the file gives 0.
int32_t msdf_font_t::kerning_of(int32_t previous, int32_t current) const {
  const auto found = kerning.find(static_cast<int32_t>(static_cast<uint32_t>(previous) << 16 | uint32_t(current)));
  return found == kerning.end() ? 0 : found->second;
}

// Each slot goes back to code -1, so glyph() returns null for every code; glyph_count,
// header_word, line_height and the pen position are kept.
void msdf_font_t::release() {
  pixels.clear();
  pixels.shrink_to_fit();
  for (msdf_glyph_t& slot : glyphs) slot = msdf_glyph_t{};
  kerning.clear();
  atlas_width = atlas_height = 0;
}

tl::expected<msdf_atlas_bytes_t, std::string> parse_msdf_font_layout(const uint8_t* bytes, size_t size,
                                                                     msdf_font_t& font) {
  byte_reader_t in(bytes, size);
  // An 8-byte gap, three ints and another gap: the glyph records begin at byte 28.
  if (!in.skip(section_gap) || !in.read_int32(font.glyph_count) || !in.read_int32(font.header_word) ||
      !in.read_int32(font.line_height) || !in.skip(section_gap))
    return overrun("the header", in.offset());
  if (font.glyph_count < 0) return tl::unexpected(fmt::sprintf("glyph count %d is negative", font.glyph_count));
  // The whole table is checked against the bytes left before the loop, so none of the unchecked
  // reads in it can fail; 2 glyphs need 96 bytes.
  if (uint64_t(font.glyph_count) * sizeof(msdf_glyph_t) > in.left())
    return tl::unexpected(fmt::sprintf("%d glyph records run past the end of the file", font.glyph_count));
  // When two records share a code, the later one fills the slot.
  for (int32_t i = 0; i < font.glyph_count; ++i) {
    msdf_glyph_t record;
    // Reads the twelve int32 fields in declaration order, code first.
    int32_t* fields = &record.code;
    for (int k = 0; k < 12; ++k) in.read_int32(fields[k]);
    // Codes beyond a byte, -1 included as an unsigned number, name no slot.
    if (static_cast<uint32_t>(record.code) <= 255) font.glyphs[record.code] = record;
  }

  int32_t kerning_count = 0;
  if (!in.skip(section_gap) || !in.read_int32(kerning_count)) return overrun("the kerning count", in.offset());
  // A count of zero or below means no pairs rather than an error; each pair is 8 bytes, checked in
  // full before the loop, and a repeated key keeps its last amount.
  if (kerning_count > 0) {
    if (uint64_t(kerning_count) * 8 > in.left())
      return tl::unexpected(fmt::sprintf("%d kerning pairs run past the end of the file", kerning_count));
    for (int32_t i = 0; i < kerning_count; ++i) {
      int32_t key = 0, amount = 0;
      in.read_int32(key);
      in.read_int32(amount);
      font.kerning[key] = amount;
    }
  }

  int32_t pages = 0, name_length = 0, image_size = 0;
  if (!in.skip(section_gap) || !in.read_int32(pages)) return overrun("the page count", in.offset());
  // Only the first page's name and image are read; anything after that image is ignored.
  if (pages < 1) return tl::unexpected(fmt::sprintf("page count %d is below 1", pages));
  if (!in.read_int32(name_length)) return overrun("the image name", in.offset());
  if (name_length < 0 || !in.skip(uint64_t(name_length))) return overrun("the image name", in.offset());
  if (!in.read_int32(image_size)) return overrun("the image size", in.offset());
  if (image_size < 0 || uint64_t(image_size) > in.left()) return overrun("the atlas image", in.offset());
  // The offset is counted from the start of the file's bytes.
  return msdf_atlas_bytes_t{in.offset(), static_cast<size_t>(image_size)};
}

namespace {

// Decoded straight into the font's pixels: the picture is never held twice.
tl::expected<void, std::string> decode_atlas(const uint8_t* bytes, msdf_atlas_bytes_t atlas,
                                             msdf_font_t& font) {
  auto decoded = decode_image_rgba8_into(bytes + atlas.offset, atlas.size, [&font](int width, int height) {
    // Asked once, after the bounds check, so the vector grows to the exact size the decoder fills.
    font.pixels.resize(size_t(width) * size_t(height) * 4);
    font.atlas_width = width;
    font.atlas_height = height;
    return font.pixels.data();
  });
  if (decoded) return {};
  // A failed decode leaves no partial atlas, while the glyphs and kerning from the layout stay.
  font.pixels.clear();
  font.pixels.shrink_to_fit();
  font.atlas_width = font.atlas_height = 0;
  return tl::unexpected("the atlas image does not decode: " + decoded.error());
}

}  // namespace

tl::expected<void, std::string> parse_msdf_font(const uint8_t* bytes, size_t size, msdf_font_t& font) {
  auto atlas = parse_msdf_font_layout(bytes, size, font);
  if (!atlas) return tl::unexpected(atlas.error());
  return decode_atlas(bytes, *atlas, font);
}

bool read_msdf_font(msdf_font_t& font, std::vector<uint8_t>& bytes, msdf_atlas_bytes_t& atlas) {
  // Each of the three failures gives the same warning.
  if (!g_systems || !S(filesystem) || !S(filesystem)->read_file(msdf_font_path, bytes)) {
    LOG_WRN("Font file %s cannot be read", msdf_font_path);
    return false;
  }
  auto parsed = parse_msdf_font_layout(bytes.data(), bytes.size(), font);
  if (!parsed) {
    LOG_WRN("Font file %s: %s", msdf_font_path, parsed.error().c_str());
    return false;
  }
  atlas = *parsed;
  return true;
}

bool load_msdf_font(msdf_font_t& font) {
  // The atlas offset points into these bytes, so the decode has to happen before they go out of
  // scope.
  byte_vector_t bytes;
  msdf_atlas_bytes_t atlas;
  if (!read_msdf_font(font, bytes, atlas)) return false;
  auto decoded = decode_atlas(bytes.data(), atlas, font);
  if (!decoded) {
    LOG_WRN("Font file %s: %s", msdf_font_path, decoded.error().c_str());
    return false;
  }
  return true;
}
