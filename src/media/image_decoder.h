#pragma once
// PNG and JPEG files in memory decoded to 8-bit RGBA, first row first, row by row into the memory
// that keeps the picture: no decoder holds a second whole copy of it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

struct decoded_image_t {
  struct free_pixels_t {
    void operator()(uint8_t* pixels) const;
  };
  std::unique_ptr<uint8_t, free_pixels_t> pixels;  // width × height × 4 bytes
  int width = 0;
  int height = 0;
};

// Where the decoder writes the pixels: asked once, when the header has passed the picture bounds
// (media/picture_bounds.h), for width × height × 4 bytes; null when that memory cannot be had.
// On failure the memory holds no whole picture.
using pixel_memory_t = std::function<uint8_t*(int width, int height)>;

// What is wrong with the bytes when they are no whole image the decoder reads: a file cut short,
// damaged data (any warning of the JPEG library counts), or a header past the picture bounds.
// CMYK and YCCK JPEGs are read as inverted inks, as stb_image reads them.
tl::expected<void, std::string> decode_image_rgba8_into(const uint8_t* bytes, size_t size,
                                                        const pixel_memory_t& memory);
// Why a picture of width × height pixels may not be had, or nothing: asked before its memory is taken.
using picture_admission_t = std::function<std::optional<std::string>(int width, int height)>;

// The same into memory of the decoder's own; a picture that `admit` refuses fails with its reason.
tl::expected<decoded_image_t, std::string> decode_image_rgba8(const uint8_t* bytes, size_t size,
                                                              const picture_admission_t& admit = nullptr);
