#pragma once
// PNG and JPEG files in memory decoded to 8-bit RGBA, first row first.

#include <cstddef>
#include <cstdint>
#include <memory>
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

// What is wrong with the bytes when they are no whole image the decoder reads: a file cut short,
// damaged data (any warning of the JPEG library counts), or a header claiming more pixels than the
// bytes could hold. CMYK and YCCK JPEGs are read as inverted inks, as stb_image reads them.
tl::expected<decoded_image_t, std::string> decode_image_rgba8(const uint8_t* bytes, size_t size);
