#include "media/image_decoder.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <jpeglib.h>

// The decoder's functions stay local to this file, so another user of stb_image cannot clash.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t big_endian(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The PNG without its empty image-data chunks, or nothing when it has none: the decoder copies
// such a chunk's no bytes through a null pointer before it has any buffer, which is undefined.
std::optional<std::vector<uint8_t>> without_empty_idat(const uint8_t* bytes, size_t size) {
  std::optional<std::vector<uint8_t>> kept;
  size_t at = 8;
  while (size - at >= 12) {
    const uint64_t chunk = 12 + uint64_t(big_endian(bytes + at));
    if (chunk > size - at) break;
    const bool empty_idat = chunk == 12 && std::memcmp(bytes + at + 4, "IDAT", 4) == 0;
    if (empty_idat && !kept) kept.emplace(bytes, bytes + at);
    if (!empty_idat && kept) kept->insert(kept->end(), bytes + at, bytes + at + chunk);
    at += size_t(chunk);
  }
  if (kept) kept->insert(kept->end(), bytes + at, bytes + size);
  return kept;
}

// The device makes no 2D texture wider or taller than this (D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION):
// such an image is refused before its pixels are decoded.
constexpr int max_side = 16384;

// An image may hold 16 M pixels, or as many as its bytes could plausibly expand to: the header alone
// must not size a buffer of gigabytes. Deflate expands a byte to at most 1032, and a pixel takes a
// byte in the smallest common layout (8-bit grey); an image of fewer bits a pixel that packs more
// than that is flat, and past 16 M pixels it is refused rather than decoded at 4 bytes a pixel.
bool plausible_size(int width, int height, size_t size) {
  if (width <= 0 || height <= 0 || width > max_side || height > max_side) return false;
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  return pixels <= std::max<uint64_t>(uint64_t(1) << 24, uint64_t(size) * 1032);
}

tl::unexpected<std::string> implausible(int width, int height, size_t size) {
  if (width > max_side || height > max_side)
    return tl::unexpected(fmt::format("its header claims {} x {} pixels, more than a texture's {} on a side",
                                      width, height, max_side));
  return tl::unexpected(
      fmt::format("its header claims {} x {} pixels, more than its {} bytes can hold", width, height, size));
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

tl::expected<decoded_image_t, std::string> decode_png(const uint8_t* bytes, size_t size) {
  if (auto cut = png_cut_short(bytes, size)) return tl::unexpected(*cut);
  int width = 0, height = 0, components = 0;
  if (!stbi_info_from_memory(bytes, static_cast<int>(size), &width, &height, &components))
    return tl::unexpected(fmt::format("the PNG file does not decode ({})", stbi_failure_reason()));
  if (!plausible_size(width, height, size)) return implausible(width, height, size);
  const auto cleaned = without_empty_idat(bytes, size);
  if (cleaned) bytes = cleaned->data(), size = cleaned->size();
  decoded_image_t image;
  int channels = 0;
  image.pixels.reset(
      stbi_load_from_memory(bytes, static_cast<int>(size), &image.width, &image.height, &channels, 4));
  if (!image.pixels)
    return tl::unexpected(fmt::format("the PNG file does not decode ({})", stbi_failure_reason()));
  return image;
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

// JPEG through libjpeg, with its message when it refuses the file. What is set before the jump and
// used after it lives outside this frame's registers.
tl::expected<decoded_image_t, std::string> decode_jpeg(const uint8_t* bytes, size_t size) {
  struct state_t {
    jpeg_decompress_struct info{};
    jpeg_failure_t failure{};
    uint8_t* pixels = nullptr;
  };
  auto state = std::make_unique<state_t>();
  state_t* volatile s = state.get();
  s->info.err = jpeg_std_error(&s->failure.manager);
  s->failure.manager.error_exit = on_jpeg_error;
  s->failure.manager.emit_message = on_jpeg_message;
  if (setjmp(s->failure.jump)) {
    jpeg_destroy_decompress(&s->info);
    std::free(s->pixels);
    return tl::unexpected(fmt::format("the JPEG file does not decode ({})", s->failure.message));
  }
  jpeg_create_decompress(&s->info);
  jpeg_mem_src(&s->info, bytes, static_cast<unsigned long>(size));
  if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&s->info);
    return tl::unexpected(std::string("the JPEG file holds no image"));
  }
  const int width = int(s->info.image_width), height = int(s->info.image_height);
  if (!plausible_size(width, height, size)) {
    jpeg_destroy_decompress(&s->info);
    return implausible(width, height, size);
  }
  const bool cmyk = s->info.jpeg_color_space == JCS_CMYK || s->info.jpeg_color_space == JCS_YCCK;
  s->info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&s->info);
  const size_t row = size_t(s->info.output_width) * 4;
  s->pixels = static_cast<uint8_t*>(std::malloc(row * s->info.output_height));
  if (!s->pixels || s->info.output_components != 4) {
    jpeg_destroy_decompress(&s->info);
    std::free(s->pixels);
    return tl::unexpected(std::string("the JPEG file's colours cannot be read as RGBA"));
  }
  while (s->info.output_scanline < s->info.output_height) {
    JSAMPROW line = s->pixels + row * s->info.output_scanline;
    if (jpeg_read_scanlines(&s->info, &line, 1) != 1) {
      jpeg_destroy_decompress(&s->info);
      std::free(s->pixels);
      return tl::unexpected(std::string("the JPEG file is cut short in its image data"));
    }
    if (cmyk) cmyk_row_to_rgba(line, s->info.output_width);
  }
  jpeg_finish_decompress(&s->info);
  decoded_image_t image;
  image.width = int(s->info.output_width);
  image.height = int(s->info.output_height);
  image.pixels.reset(s->pixels);
  jpeg_destroy_decompress(&s->info);
  return image;
}

}  // namespace

// Both decoders allocate with malloc, so one free releases either's pixels.
void decoded_image_t::free_pixels_t::operator()(uint8_t* pixels) const { std::free(pixels); }

tl::expected<decoded_image_t, std::string> decode_image_rgba8(const uint8_t* bytes, size_t size) {
  if (!bytes || size == 0) return tl::unexpected(std::string("the file is empty"));
  if (size > size_t(INT_MAX)) return tl::unexpected(std::string("the file is larger than 2 GB"));
  if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return decode_jpeg(bytes, size);
  if (size >= 8 && std::memcmp(bytes, png_signature, 8) == 0) return decode_png(bytes, size);
  return tl::unexpected(std::string("neither a PNG nor a JPEG file"));
}
