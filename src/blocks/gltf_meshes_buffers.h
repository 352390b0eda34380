#pragma once
// The bytes behind a glTF file's buffers, gathered before the glTF library reads the file: the library
// gives every buffer a copy of its own, so a few hundred buffers naming one large file would take
// hundreds of copies. Here each distinct source (the GLB's binary chunk, one "data:" URI, one file
// beside the glTF file however its URI spells it) is read and held once and counted once; the library
// is then handed buffers of one byte in their place.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "blocks/gltf_meshes.h"

// The two chunks of a GLB: its JSON and its binary chunk (none when the file has none).
struct glb_chunks_t {
  std::string_view json;
  std::optional<std::span<const uint8_t>> bin;
};

// The chunks of a GLB (which starts with "glTF"), each checked to lie within the length its header
// gives and that length within the bytes; the problem otherwise.
tl::expected<glb_chunks_t, std::string> glb_chunks(std::span<const uint8_t> bytes);

// How the file system finds the file a buffer's URI names: percent escapes decoded, '/' between
// parts, no empty or "." parts, lower case (paths are found without regard to case). None for a URI
// that is not a relative path staying beside the glTF file.
std::optional<std::string> gltf_local_file_key(std::string_view uri);

struct gltf_buffers_t {
  std::vector<std::span<const uint8_t>> of_buffer;  // by the file's buffer index
  // The bytes of the distinct sources, each once: what the buffers add to the file's own bytes.
  uint64_t distinct_bytes = 0;
  std::deque<std::vector<uint8_t>> held;  // files and decoded URIs; a deque keeps the spans valid
};

// Reads the bytes of every buffer of `root` (a JSON object) and replaces each buffer by one the
// library reads without a file (and each image read from a view by one named by a file, which the
// library does not open). `bin` is the GLB's binary chunk, or none for a text glTF. The
// problem names the buffer when one cannot be read or its length is not its source's.
tl::expected<gltf_buffers_t, std::string> take_gltf_buffers(nlohmann::ordered_json& root,
                                                            std::optional<std::span<const uint8_t>> bin,
                                                            bool binary, const gltf_file_reader_t& read_file);
