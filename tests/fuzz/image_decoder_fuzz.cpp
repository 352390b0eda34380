// PNG and JPEG files of any bytes: the decoder refuses them or gives pixels of a size within the
// picture bounds, asking for their memory once; a budget it is decoded within refuses it exactly
// when it has pixels its bytes do not pay for and the budget has no room for them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/image_decoder.h"
#include "media/picture_bounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int asked = 0;
  std::vector<uint8_t> pixels;
  auto decoded = decode_image_rgba8_into(data, size, [&](int width, int height) {
    if (++asked > 1 || picture_size_refusal(width, height, size)) __builtin_trap();
    pixels.resize(size_t(width) * size_t(height) * 4);
    return pixels.data();
  });
  if (decoded && asked != 1) __builtin_trap();
  auto image = decode_image_rgba8(data, size);
  if (bool(image) != bool(decoded)) __builtin_trap();
  const picture_budget_t no_room(0);
  auto budgeted = decode_image_rgba8(
      data, size, [&](int width, int height) { return no_room.refusal("picture", width, height, size); });
  if (image && bool(budgeted) != (unpaid_picture_pixels(image->width, image->height, size) == 0))
    __builtin_trap();
  if (!image) return 0;
  if (image->width <= 0 || image->height <= 0 || !image->pixels) __builtin_trap();
  // Every pixel is there to read, and both ways decode the same picture.
  const size_t bytes = size_t(image->width) * size_t(image->height) * 4;
  if (bytes != pixels.size() || std::memcmp(image->pixels.get(), pixels.data(), bytes) != 0) __builtin_trap();
  return 0;
}
