#include "media/image_decoder.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>

#include "media/picture_bounds.h"

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t big_endian(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

tl::unexpected<std::string> no_memory(int width, int height) {
  return tl::unexpected(fmt::format("the {} x {} pixels cannot be had in memory", width, height));
}

// The caller's memory for the pixels; an allocation that throws is memory that cannot be had.
uint8_t* pixel_memory(const pixel_memory_t& memory, int width, int height) {
  try {
    return memory(width, height);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// What is missing from a PNG whose chunks stop before the end chunk, or nothing for a whole one:
// the decoder would fail on such a file without saying that it was cut short.
std::optional<std::string> png_cut_short(const uint8_t* bytes, size_t size) {
  bool image_data = false;
  size_t at = 8;
  while (size - at >= 12) {
    const uint64_t chunk = 12 + uint64_t(big_endian(bytes + at));
    if (chunk > size - at) break;
    if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) return std::nullopt;
    image_data = image_data || std::memcmp(bytes + at + 4, "IDAT", 4) == 0;
    at += size_t(chunk);
  }
  return image_data ? "the PNG file is cut short in its image data"
                    : "the PNG file ends before its image data";
}

struct png_source_t {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t at = 0;
  char message[256] = {};
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* source = static_cast<png_source_t*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}
// Ancillary trouble (a bad text chunk, a profile it cannot use) does not stop the picture.
void on_png_warning(png_structp, png_const_charp) {}

void read_png_bytes(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<png_source_t*>(png_get_io_ptr(png));
  if (count > source->size - source->at) png_error(png, "the file is cut short");
  std::memcpy(out, source->bytes + source->at, count);
  source->at += count;
}

// PNG through libpng, which inflates and unfilters a row at a time: the rows land in the caller's
// memory already expanded to RGBA (palette, grey, 16-bit, transparency key as stb_image reads them:
// the high byte of 16-bit samples, grey to all three colours, opaque alpha added). Like stb_image
// it ignores checksums. What is set before the jump and used after it lives outside this frame.
tl::expected<void, std::string> decode_png(const uint8_t* bytes, size_t size, const pixel_memory_t& memory) {
  if (auto cut = png_cut_short(bytes, size)) return tl::unexpected(*cut);
  struct state_t {
    png_source_t source;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
  };
  auto state = std::make_unique<state_t>();
  state_t* volatile s = state.get();
  s->source.bytes = bytes, s->source.size = size;
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s->source, on_png_error, on_png_warning);
  if (s->png) s->info = png_create_info_struct(s->png);
  if (!s->png || !s->info) {
    png_destroy_read_struct(&s->png, &s->info, nullptr);
    return tl::unexpected(std::string("the PNG file does not decode (out of memory)"));
  }
  if (setjmp(png_jmpbuf(s->png))) {
    png_destroy_read_struct(&s->png, &s->info, nullptr);
    return tl::unexpected(fmt::format("the PNG file does not decode ({})", s->source.message));
  }
  png_set_read_fn(s->png, &s->source, read_png_bytes);
  // The picture bounds below decide, with their own message.
  png_set_user_limits(s->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_crc_action(s->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(s->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_read_info(s->png, s->info);
  const int width = int(png_get_image_width(s->png, s->info));
  const int height = int(png_get_image_height(s->png, s->info));
  if (auto refused = picture_size_refusal(width, height, size)) {
    png_destroy_read_struct(&s->png, &s->info, nullptr);
    return tl::unexpected(*refused);
  }
  png_set_expand(s->png);
  png_set_strip_16(s->png);
  png_set_gray_to_rgb(s->png);
  png_set_add_alpha(s->png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  if (png_get_rowbytes(s->png, s->info) != size_t(width) * 4) png_error(s->png, "its rows are not RGBA");
  uint8_t* pixels = pixel_memory(memory, width, height);
  if (!pixels) {
    png_destroy_read_struct(&s->png, &s->info, nullptr);
    return no_memory(width, height);
  }
  s->rows.resize(size_t(height));
  for (size_t y = 0; y < s->rows.size(); ++y) s->rows[y] = pixels + y * size_t(width) * 4;
  png_read_image(s->png, s->rows.data());
  png_destroy_read_struct(&s->png, &s->info, nullptr);
  return {};
}

struct jpeg_failure_t {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void on_jpeg_error(j_common_ptr info) {
  auto* failure = reinterpret_cast<jpeg_failure_t*>(info->err);
  info->err->format_message(info, failure->message);
  std::longjmp(failure->jump, 1);
}
// A warning (level -1) says the file is damaged: a premature end, corrupt data, a bad marker.
// Decoding on would give a picture partly filled with grey, so the file fails instead.
void on_jpeg_message(j_common_ptr info, int level) {
  if (level < 0) on_jpeg_error(info);
}

// stb_image's rounding of x × y / 255.
uint8_t scale_by(uint8_t x, uint8_t y) {
  const unsigned t = unsigned(x) * y + 128;
  return uint8_t((t + (t >> 8)) >> 8);
}

// CMYK and YCCK files, as Adobe writes them, store each ink inverted (255 is no ink), and the
// library turns YCCK into such CMYK: red is the stored C scaled by the stored K, as stb_image
// reads them.
void cmyk_row_to_rgba(uint8_t* row, size_t width) {
  for (uint8_t* p = row; p < row + width * 4; p += 4) {
    const uint8_t k = p[3];
    p[0] = scale_by(p[0], k), p[1] = scale_by(p[1], k), p[2] = scale_by(p[2], k), p[3] = 255;
  }
}

// JPEG through libjpeg, a row at a time into the caller's memory, with the library's message when
// it refuses the file. What is set before the jump and used after it lives outside this frame.
tl::expected<void, std::string> decode_jpeg(const uint8_t* bytes, size_t size, const pixel_memory_t& memory) {
  struct state_t {
    jpeg_decompress_struct info{};
    jpeg_failure_t failure{};
  };
  auto state = std::make_unique<state_t>();
  state_t* volatile s = state.get();
  s->info.err = jpeg_std_error(&s->failure.manager);
  s->failure.manager.error_exit = on_jpeg_error;
  s->failure.manager.emit_message = on_jpeg_message;
  if (setjmp(s->failure.jump)) {
    jpeg_destroy_decompress(&s->info);
    return tl::unexpected(fmt::format("the JPEG file does not decode ({})", s->failure.message));
  }
  jpeg_create_decompress(&s->info);
  jpeg_mem_src(&s->info, bytes, static_cast<unsigned long>(size));
  if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&s->info);
    return tl::unexpected(std::string("the JPEG file holds no image"));
  }
  if (auto refused = picture_size_refusal(s->info.image_width, s->info.image_height, size)) {
    jpeg_destroy_decompress(&s->info);
    return tl::unexpected(*refused);
  }
  const bool cmyk = s->info.jpeg_color_space == JCS_CMYK || s->info.jpeg_color_space == JCS_YCCK;
  s->info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&s->info);
  if (s->info.output_components != 4) {
    jpeg_destroy_decompress(&s->info);
    return tl::unexpected(std::string("the JPEG file's colours cannot be read as RGBA"));
  }
  const int width = int(s->info.output_width), height = int(s->info.output_height);
  uint8_t* pixels = pixel_memory(memory, width, height);
  if (!pixels) {
    jpeg_destroy_decompress(&s->info);
    return no_memory(width, height);
  }
  const size_t row = size_t(width) * 4;
  while (s->info.output_scanline < s->info.output_height) {
    JSAMPROW line = pixels + row * s->info.output_scanline;
    if (jpeg_read_scanlines(&s->info, &line, 1) != 1) {
      jpeg_destroy_decompress(&s->info);
      return tl::unexpected(std::string("the JPEG file is cut short in its image data"));
    }
    if (cmyk) cmyk_row_to_rgba(line, s->info.output_width);
  }
  jpeg_finish_decompress(&s->info);
  jpeg_destroy_decompress(&s->info);
  return {};
}

}  // namespace

// Allocated with malloc and left unzeroed: the decoder writes every byte, and each fresh page is
// touched once.
void decoded_image_t::free_pixels_t::operator()(uint8_t* pixels) const { std::free(pixels); }

tl::expected<void, std::string> decode_image_rgba8_into(const uint8_t* bytes, size_t size,
                                                        const pixel_memory_t& memory) {
  if (!bytes || size == 0) return tl::unexpected(std::string("the file is empty"));
  if (size > size_t(INT_MAX)) return tl::unexpected(std::string("the file is larger than 2 GB"));
  if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
    return decode_jpeg(bytes, size, memory);
  if (size >= 8 && std::memcmp(bytes, png_signature, 8) == 0) return decode_png(bytes, size, memory);
  return tl::unexpected(std::string("neither a PNG nor a JPEG file"));
}

tl::expected<decoded_image_t, std::string> decode_image_rgba8(const uint8_t* bytes, size_t size,
                                                              const picture_admission_t& admit) {
  decoded_image_t image;
  std::optional<std::string> refused;
  auto decoded = decode_image_rgba8_into(bytes, size, [&](int width, int height) -> uint8_t* {
    if (admit && (refused = admit(width, height))) return nullptr;
    image.pixels.reset(static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height) * 4)));
    image.width = width, image.height = height;
    return image.pixels.get();
  });
  if (refused) return tl::unexpected(*refused);
  if (!decoded) return tl::unexpected(decoded.error());
  return image;
}
