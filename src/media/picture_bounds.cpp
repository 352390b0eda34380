/*
 * Decides whether a picture's claimed size may be decoded: picture_size_refusal applies fixed
 * limits and a limit tied to the file's size, while picture_budget_t keeps, per key, the pixels
 * beyond what each file's bytes pay for, so that the held pictures together stay within one shared
 * limit. refusal only checks; hold records, replacing the key's earlier share.
 */
#include "media/picture_bounds.h"

#include <algorithm>

#include <fmt/format.h>

// The checks run in this order: empty, a side too long, too many pixels in total, then too many
// for the file's bytes.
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
  // Even a tiny file may claim up to free_picture_pixels.
  if (pixels > std::max(free_picture_pixels, uint64_t(file_bytes) * max_pixels_per_byte))
    return fmt::format("its header claims {} x {} pixels, more than its {} bytes can hold", width, height,
                       file_bytes);
  return std::nullopt;
}

// With 1032 pixels per byte, 1000 bytes pay for 1,032,000 pixels, so a 2048 x 2048 picture leaves
// 3,162,304 unpaid; sizes of zero or below give 0.
uint64_t unpaid_picture_pixels(int64_t width, int64_t height, size_t file_bytes) {
  if (width <= 0 || height <= 0) return 0;
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  // Compared by division: a file's bytes × 1032 may overflow.
  if (uint64_t(file_bytes) > pixels / max_pixels_per_byte) return 0;
  return pixels - uint64_t(file_bytes) * max_pixels_per_byte;
}

uint64_t picture_budget_t::share_of(const std::string& key) const {
  auto found = shares_.find(key);
  return found == shares_.end() ? 0 : found->second;
}

// The key's own share is left out, so a picture decoded again under the same key is judged as
// replacing its old one. The min keeps the subtraction from wrapping: with a limit of 100 and
// others at 70, an unpaid 30 passes and 31 is refused.
std::optional<std::string> picture_budget_t::refusal(const std::string& key, int64_t width, int64_t height,
                                                     size_t file_bytes) const {
  const uint64_t unpaid = unpaid_picture_pixels(width, height, file_bytes);
  const uint64_t others = held_ - share_of(key);
  if (unpaid <= limit_ - std::min(limit_, others)) return std::nullopt;
  return fmt::format(
      "its {} x {} pixels are {} more than its {} bytes pay for, and the pictures held take {} of the "
      "{} such pixels all pictures share: it is not decoded (its texture keeps the picture it had, if any)",
      width, height, unpaid, file_bytes, others, limit_);
}

// held_ stays the sum of the shares, and a key with nothing unpaid is removed, so shares_ holds
// only positive amounts.
void picture_budget_t::hold(const std::string& key, int64_t width, int64_t height, size_t file_bytes) {
  const uint64_t unpaid = unpaid_picture_pixels(width, height, file_bytes);
  held_ -= share_of(key);
  held_ += unpaid;
  if (unpaid > 0)
    shares_[key] = unpaid;
  else
    shares_.erase(key);
}
