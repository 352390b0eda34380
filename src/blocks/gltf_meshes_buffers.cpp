/*
 * Gathers the bytes behind a glTF file's buffers before the glTF library parses the JSON.
 * glb_chunks splits a GLB into its JSON and binary chunks, and gltf_local_file_key turns a buffer
 * URI into the path the reader is asked for. take_gltf_buffers reads each distinct source once
 * into `held`, points every buffer's span at its source, and then rewrites `root` so that the
 * library sees only one-byte data buffers. The spans in the result stay valid while the returned
 * gltf_buffers_t and the caller's GLB bytes live.
 */
#include "blocks/gltf_meshes_buffers.h"

#include <cstring>
#include <map>

#include "blocks/tiny_gltf_quiet.h"

#include <fmt/format.h>

#include "support/log_text.h"

namespace {

using ordered_json = nlohmann::ordered_json;

// Reads four bytes at `at` in the machine's byte order; callers check that at + 4 lies within the
// bytes first.
uint32_t read_u32(std::span<const uint8_t> bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// A character that is no hex digit counts as 0, so a malformed escape still yields one byte.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Decoded as the library decodes a buffer's URI before it looks for the file.
std::string url_decoded(std::string_view uri) {
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    // '+' reads as a space, and a '%' followed by two characters becomes one byte: "%41" gives 4 *
    // 16 + 1 = 65. A '%' with fewer than two characters after it is kept as it is.
    if (uri[i] == '+') {
      out += ' ';
    } else if (uri[i] == '%' && i + 2 < uri.size()) {
      out += char(hex_value(uri[i + 1]) * 16 + hex_value(uri[i + 2]));
      // Skips the two digits just consumed.
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

// One byte, so that the library's checks of the buffer pass and nothing it does with it costs more.
const ordered_json& stand_in_buffer() {
  // A function-local static, so this JSON is built once however many files are read.
  static const ordered_json stand_in = {{"byteLength", 1},
                                        {"uri", "data:application/octet-stream;base64,AA=="}};
  return stand_in;
}

}  // namespace

tl::expected<glb_chunks_t, std::string> glb_chunks(std::span<const uint8_t> bytes) {
  // The GLB header is 12 bytes (total length at offset 8), and the JSON chunk's header is 8 more
  // (its length at 12, its type at 16), hence the 20.
  if (bytes.size() < 20) return tl::unexpected(std::string("a GLB shorter than its 20-byte header"));
  // Read as 64-bit so that 20 + json_length and the sums below cannot overflow.
  const uint64_t length = read_u32(bytes, 8), json_length = read_u32(bytes, 12);
  const uint64_t json_end = 20 + json_length;
  // Bytes past the header's length are ignored, but the header may not claim more than is present.
  if (length > bytes.size())
    return tl::unexpected(
        fmt::format("a GLB whose header gives {} bytes, more than its {}", length, bytes.size()));
  // The JSON chunk must be non-empty, must end within the length, and must carry the chunk type
  // the format gives JSON.
  if (json_length < 1 || json_end > length || read_u32(bytes, 16) != 0x4E4F534A)
    return tl::unexpected(std::string("a GLB without a JSON chunk within its length"));
  glb_chunks_t chunks;
  chunks.json = std::string_view(reinterpret_cast<const char*>(bytes.data()) + 20, size_t(json_length));
  // A JSON chunk that ends exactly at the length means a GLB without a binary chunk.
  if (json_end == length) return chunks;
  // The binary chunk: its 8-byte header, then at least 4 bytes, ending on a 4-byte boundary.
  if (json_end + 12 > length) return tl::unexpected(std::string("a GLB whose binary chunk is cut short"));
  // Example: a length of 1000 and a json_length of 100 put the binary chunk's length at 120 and
  // its type at 124, with its data from 128; any multiple of 4 from 4 up to 872 is then accepted.
  const uint64_t bin_length = read_u32(bytes, size_t(json_end));
  if (bin_length < 4 || bin_length % 4 != 0 || json_end + 8 + bin_length > length)
    return tl::unexpected(
        fmt::format("a GLB binary chunk of {} bytes, not a multiple of 4 from 4 up to the {} left",
                    bin_length, length - json_end - 8));
  if (read_u32(bytes, size_t(json_end) + 4) != 0x004E4942)
    return tl::unexpected(std::string("a GLB whose second chunk is not binary"));
  // The span points into the caller's bytes, so those must outlive the chunks.
  chunks.bin = bytes.subspan(size_t(json_end) + 8, size_t(bin_length));
  return chunks;
}

std::optional<std::string> gltf_local_file_key(std::string_view uri) {
  // Example: "Sub%2F.%2FData.BIN" decodes to "Sub/./Data.BIN" and is keyed as "sub/data.bin".
  const std::string name = url_decoded(uri);
  // No absolute path, no drive or scheme, no step up out of the glTF file's folder.
  if (name.empty() || name.front() == '/' || name.front() == '\\' ||
      name.find_first_of(std::string_view(":\0", 2)) != std::string::npos)
    return std::nullopt;
  std::string key;
  size_t start = 0;
  // The `<=` lets the part after the last separator be read: end then equals the size, start
  // passes it, and the loop stops. Empty parts from doubled or trailing separators are dropped.
  while (start <= name.size()) {
    const size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view part = std::string_view(name).substr(start, end - start);
    // Any ".." part refuses the URI, even one that comes back into the folder, such as "a/../b".
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!key.empty()) key += '/';
      // Only ASCII letters are lowered; other bytes, UTF-8 included, are kept as they are.
      for (char c : part) key += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    start = end + 1;
  }
  // A URI made only of separators and "." parts names no file.
  if (key.empty()) return std::nullopt;
  return key;
}

tl::expected<gltf_buffers_t, std::string> take_gltf_buffers(ordered_json& root,
                                                            std::optional<std::span<const uint8_t>> bin,
                                                            bool binary,
                                                            const gltf_file_reader_t& read_file) {
  gltf_buffers_t out;
  auto found = root.find("buffers");
  // Without a buffers array there is nothing to gather, and `root` is left as it is.
  if (found == root.end() || !found->is_array()) return out;
  ordered_json& buffers = *found;
  // Sources by what names them; the keys point into `root`, which is not changed before the end.
  std::map<std::string, size_t> files;
  // Data URIs are matched by their exact text and files by their key, so two spellings of one file
  // share one read.
  std::map<std::string_view, size_t> data_uris;
  // This is the largest prefix of the GLB's binary chunk that any buffer takes. Buffers overlap
  // there, so only that prefix is counted: buffers of 100 and 300 bytes add 300.
  uint64_t bin_used = 0;
  out.of_buffer.reserve(buffers.size());
  for (size_t i = 0; i < buffers.size(); ++i) {
    const ordered_json& buffer = buffers[i];
    auto length_at = buffer.is_object() ? buffer.find("byteLength") : buffer.end();
    if (!buffer.is_object() || length_at == buffer.end() || !length_at->is_number_integer())
      return tl::unexpected(fmt::format("buffer {} is not an object with a byteLength", i));
    // Whole and within 32 bits: the JSON checks saw to it.
    const uint64_t length = length_at->get<uint64_t>();
    auto uri_at = buffer.find("uri");
    const std::string* uri =
        uri_at != buffer.end() && uri_at->is_string() ? &uri_at->get_ref<const std::string&>() : nullptr;
    // A buffer without a uri is accepted only in a GLB, where it names the start of the binary
    // chunk.
    if (!uri || uri->empty()) {
      if (!binary) return tl::unexpected(fmt::format("buffer {} has no uri", i));
      if (!bin)
        return tl::unexpected(fmt::format("buffer {} names the GLB's binary chunk, and it has none", i));
      if (length > bin->size())
        return tl::unexpected(fmt::format(
            "buffer {}: byteLength {} is past the GLB's binary chunk of {} bytes", i, length, bin->size()));
      out.of_buffer.push_back(bin->first(size_t(length)));
      bin_used = std::max(bin_used, length);
      continue;
    }
    if (tinygltf::IsDataURI(*uri)) {
      // The value is the index in `held` that the new entry will take. Only the first buffer with
      // this URI decodes it; later ones reuse the bytes and only have their length checked.
      auto [at, added] = data_uris.try_emplace(*uri, out.held.size());
      if (added) {
        std::string mime;
        std::vector<uint8_t>& bytes = out.held.emplace_back();
        if (!tinygltf::DecodeDataURI(&bytes, mime, *uri, size_t(length), true))
          return tl::unexpected(
              fmt::format("buffer {}: its data URI does not decode to its byteLength {}", i, length));
        out.distinct_bytes += bytes.size();
      }
      const std::vector<uint8_t>& bytes = out.held[at->second];
      // A later buffer with the same URI but a different byteLength fails here.
      if (bytes.size() != length)
        return tl::unexpected(fmt::format("buffer {}: byteLength {}, but its data URI holds {} bytes", i,
                                          length, bytes.size()));
      out.of_buffer.push_back(bytes);
      continue;
    }
    const std::optional<std::string> key = gltf_local_file_key(*uri);
    if (!key)
      return tl::unexpected(
          fmt::format("buffer {}: {} is not a file beside the glTF file", i, escape_for_log(*uri)));
    // Keyed like the data URIs, so "A.bin" and "./a.bin" are read once.
    auto [at, added] = files.try_emplace(*key, out.held.size());
    if (added) {
      std::vector<uint8_t>& bytes = out.held.emplace_back();
      // A file longer than its buffer is refused by its size, before its bytes take memory.
      uint64_t size = 0;
      // Without a reader, the file counts as unreadable. `size` is set only by the reader, so a
      // size past the length tells a refused file apart from one that could not be read.
      if (!read_file || !read_file(*key, length, bytes, size)) {
        if (size > length)
          return tl::unexpected(fmt::format("buffer {}: byteLength {}, but its file {} has {} bytes", i,
                                            length, escape_for_log(*uri), size));
        return tl::unexpected(
            fmt::format("buffer {}: unable to read external file {}", i, escape_for_log(*uri)));
      }
      // A reader that reports success but gives no bytes still fails the buffer.
      if (bytes.empty())
        return tl::unexpected(fmt::format("buffer {}: its file {} is empty", i, escape_for_log(*uri)));
      out.distinct_bytes += bytes.size();
    }
    const std::vector<uint8_t>& bytes = out.held[at->second];
    if (bytes.size() != length)
      return tl::unexpected(fmt::format("buffer {}: byteLength {}, but its file {} has {} bytes", i, length,
                                        escape_for_log(*uri), bytes.size()));
    out.of_buffer.push_back(bytes);
  }
  // The binary chunk is counted once, after the loop, by its largest use.
  out.distinct_bytes += bin_used;
  // The map's keys are views of the uri strings that the next line overwrites, so it is emptied
  // first.
  data_uris.clear();
  // Every buffer keeps its position, so of_buffer[i] still belongs to buffer i, while the library
  // neither opens a file nor copies the real bytes.
  for (ordered_json& buffer : buffers) buffer = stand_in_buffer();
  // The library hands an image read from a view a pointer into the view's buffer, which would now
  // lie past the stand-in's byte; no image is decoded, so such an image is named by a file instead.
  if (auto images = root.find("images"); images != root.end() && images->is_array())
    for (ordered_json& image : *images)
      if (image.is_object() && image.contains("bufferView") && !image.contains("uri")) {
        image.erase("bufferView");
        image["uri"] = "image";
      }
  return out;
}
