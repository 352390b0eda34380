#include "media/picture_bounds.h"

#include <algorithm>

#include <fmt/format.h>

std::optional<std::string> picture_size_refusal(int64_t width, int64_t height, size_t file_bytes) {
  if (width <= 0 || height <= 0)
    return fmt::format("its header claims {} x {} pixels, which is no picture", width, height);
  if (width > max_picture_side || height > max_picture_side)
    return fmt::format("its header claims {} x {} pixels, more than a texture's {} on a side", width, height,
                       max_picture_side);
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  if (pixels > max_picture_pixels)
    return fmt::format("its header claims {} x {} pixels, more than the {} (8192 x 8192) a picture may hold",
                       width, height, max_picture_pixels);
  if (pixels > std::max(free_picture_pixels, uint64_t(file_bytes) * max_pixels_per_byte))
    return fmt::format("its header claims {} x {} pixels, more than its {} bytes can hold", width, height,
                       file_bytes);
  return std::nullopt;
}
