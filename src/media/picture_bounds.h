#pragma once
// The bounds every picture is held to, whoever reads it (a texture's PNG or JPEG file, a font's
// atlas): checked from the picture's header, before any memory is taken for its pixels.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

// The device makes no 2D texture wider or taller than this (D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION).
inline constexpr int max_picture_side = 16384;
// 8192 × 8192: 256 MiB decoded, and as much again in the texture the driver keeps. A full
// 16384 × 16384 picture (1 GiB each) would take the player past twice its usual peak.
inline constexpr uint64_t max_picture_pixels = uint64_t(1) << 26;
// Up to this many pixels a picture may have whatever its size in bytes; past it no more than
// `max_pixels_per_byte` for each byte of its file: deflate expands a byte to at most 1032, and a
// pixel takes a byte in the smallest common layout (8-bit grey). A picture of fewer bits a pixel
// that packs more than that is flat, and is refused rather than decoded at 4 bytes a pixel.
inline constexpr uint64_t free_picture_pixels = uint64_t(1) << 24;
inline constexpr uint64_t max_pixels_per_byte = 1032;

// Why a picture of width × height pixels whose file holds `file_bytes` bytes is refused, or nothing.
std::optional<std::string> picture_size_refusal(int64_t width, int64_t height, size_t file_bytes);

// What the pictures held at once may take beyond what their files pay for: a picture's pixels past
// its file's bytes × `max_pixels_per_byte` (none for most files, nearly `free_picture_pixels` for a
// flat one), summed over every distinct picture held. Eight whole free allowances: 512 MiB decoded
// at 4 bytes a pixel, and as much again in the textures, however many small flat files name them.
inline constexpr uint64_t picture_budget_pixels = free_picture_pixels * 8;

// The pixels of a width × height picture that `file_bytes` bytes do not pay for.
uint64_t unpaid_picture_pixels(int64_t width, int64_t height, size_t file_bytes);

// The unpaid pixels of the pictures held, each under a key of its own (its file), so that a picture
// replacing the one under its key gives that one's share back. Its owner serialises the calls.
class picture_budget_t {
 public:
  explicit picture_budget_t(uint64_t limit = picture_budget_pixels) : limit_(limit) {}
  // Why the picture under `key` cannot become one of width × height pixels from `file_bytes` bytes,
  // or nothing; asked before the picture is decoded.
  std::optional<std::string> refusal(const std::string& key, int64_t width, int64_t height,
                                     size_t file_bytes) const;
  // The picture under `key` is now this one.
  void hold(const std::string& key, int64_t width, int64_t height, size_t file_bytes);
  uint64_t held() const { return held_; }

 private:
  uint64_t share_of(const std::string& key) const;

  uint64_t limit_;
  uint64_t held_ = 0;
  std::unordered_map<std::string, uint64_t> shares_;  // only the pictures with a share
};
