#pragma once
// The bounds every picture is held to, whoever reads it (a texture's PNG or JPEG file, a font's
// atlas): checked from the picture's header, before any memory is taken for its pixels.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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
