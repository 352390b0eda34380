/*
 * Reads and parses text-format files through a filesystem_t, logging repeated keys once per
 * distinct text of a source. A process-wide atomic pointer holds the default file system that the
 * one-argument load_toml uses; it stays null until set_default_filesystem is called.
 */
#include "files/toml_file.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fmt/printf.h>

#include "files/filesystem.h"
#include "support/log.h"
#include "support/log_text.h"

namespace serial {

namespace {
// Atomic so one thread may set it while another reads it.
std::atomic<filesystem_t*> default_filesystem_pointer{nullptr};
}

void set_default_filesystem(filesystem_t* filesystem) { default_filesystem_pointer = filesystem; }

parse_result_t parse_text_naming_repeats(std::string_view text, const std::string& source_name, bool* left_open) {
  std::vector<std::string> repeats;
  parse_result_t parsed = parse_text(text, source_name, left_open, &repeats);
  // Shared across calls: each source name maps to the hash of the text last logged for it.
  static std::mutex mutex;
  static std::unordered_map<std::string, size_t> named_text;
  const size_t text_hash = std::hash<std::string_view>{}(text);
  {
    std::lock_guard lock(mutex);
    auto [found, added] = named_text.try_emplace(source_name, text_hash);
    // Same source with the same text hash: the warnings were already logged, so only the result is
    // returned. Equal hashes count as the same text.
    if (!added && found->second == text_hash) return parsed;
    found->second = text_hash;
  }
  // The first parse of a source, or a changed text, logs every repeat.
  for (const std::string& line : repeats) LOG_WRN("%s", escape_message_for_log(line).c_str());
  return parsed;
}

filesystem_t* default_filesystem() { return default_filesystem_pointer; }

parse_result_t load_toml(filesystem_t& filesystem, const std::string& path) {
  // Only the last four characters are checked, case-sensitively, so "a.toml" passes and "a.TOML"
  // does not.
  if (path.size() < 4 || path.compare(path.size() - 4, 4, "toml") != 0)
    return tl::unexpected(std::string("unsupported extension"));
  byte_vector_t bytes;
  if (!filesystem.read_file(path, bytes)) return tl::unexpected(fmt::sprintf("error reading file: %s", path));
  bool left_open = false;
  parse_result_t parsed = parse_text_naming_repeats(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path, &left_open);
  // Accepted as the format allows, but a save cut short leaves exactly this, and what is missing
  // changes what is drawn.
  if (left_open)
    LOG_WRN("%s ends inside an array or inline table; it may be cut short", escape_for_log(path).c_str());
  return parsed;
}

parse_result_t load_toml(const std::string& path) {
  filesystem_t* filesystem = default_filesystem();
  // Without a file system, gives the same errors as a failed read, checking the extension first.
  if (!filesystem) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, "toml") != 0)
      return tl::unexpected(std::string("unsupported extension"));
    return tl::unexpected(fmt::sprintf("error reading file: %s", path));
  }
  return load_toml(*filesystem, path);
}

}  // namespace serial
