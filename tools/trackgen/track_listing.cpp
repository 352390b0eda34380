#include "track_listing.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "libs/rocket/sync_track_path.h"

namespace {

const std::map<std::string, uint8_t> key_types = {{"step", 0}, {"linear", 1}, {"smooth", 2}, {"ramp", 3}};

tl::unexpected<listing_error_t> error_at(int line, std::string message) {
  return tl::unexpected(listing_error_t{line, std::move(message)});
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The player's file name for the track, in lower case: the player's file system finds files
// whatever their case, so the case of a name never reaches the disk.
std::string track_file_name(const std::string& name) {
  return ascii_lower(sync_track_path("data/sync/", name));
}

// The file path is a name below the output folder, never a pattern: a part that is empty, "." or
// ".." would fold into another track's folder or climb out of the output folder. The file part itself
// always ends in ".track", so only folders can be such a part; the path starts with "data/sync/_",
// so it is never absolute.
std::optional<std::string> unsafe_file_path(const std::string& file_name) {
  size_t start = 0;
  for (size_t slash = file_name.find('/'); slash != std::string::npos; slash = file_name.find('/', start)) {
    const std::string part = file_name.substr(start, slash - start);
    if (part.empty()) return "has an empty folder name in its file " + file_name;
    if (part == "." || part == "..") return "has a folder named " + part + " in its file " + file_name;
    start = slash + 1;
  }
  return std::nullopt;
}

// The longest file or folder name the system takes. A longer one makes the track fail only as it is
// written, after the tracks before it, and the player could never open it.
constexpr size_t max_file_name_bytes = 255;

std::optional<std::string> overlong_name(const std::string& file_name) {
  size_t start = 0;
  for (;;) {
    const size_t slash = file_name.find('/', start);
    const size_t length = (slash == std::string::npos ? file_name.size() : slash) - start;
    if (length > max_file_name_bytes)
      return "makes a " + std::string(slash == std::string::npos ? "file" : "folder") + " name of " +
             std::to_string(length) + " bytes, more than " + std::to_string(max_file_name_bytes) +
             ": shorten the name";
    if (slash == std::string::npos) return std::nullopt;
    start = slash + 1;
  }
}

bool starts_like_a_number(const std::string& word) {
  const char c = word[0];
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
}

// A whole number written as the whole word; none for "1.5", "12abc" or one past 64 bits.
std::optional<int64_t> whole_number(const std::string& word) {
  const char* first = word.data();
  const char* last = first + word.size();
  if (first != last && *first == '+') ++first;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

std::string over_budget(const std::string& what) {
  return what + " makes the listing's tracks hold more than " + std::to_string(max_listing_track_bytes) +
         " bytes (4 a track, 9 a key)";
}

}  // namespace

tl::expected<std::vector<listing_track_t>, listing_error_t> read_track_listing(std::istream& in) {
  std::vector<listing_track_t> tracks;
  std::unordered_map<std::string, size_t> track_of_file;
  // The bytes of every track file so far, each repeat's keys counted as it will make them, so that
  // the bound holds before any memory for them is taken.
  uint64_t bytes = 0;
  std::vector<listing_key_t> pattern;
  int repeat_count = 0, repeat_step = 0, repeat_line = 0;
  bool in_repeat = false;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "track") {
      std::string name;
      if (!(words >> name)) return error_at(number, "track without a name");
      if (in_repeat) return error_at(number, "track inside a repeat");
      if (bytes + track_file_header_bytes > max_listing_track_bytes)
        return error_at(number, over_budget("track " + name));
      bytes += track_file_header_bytes;
      listing_track_t track{name, number, track_file_name(name), {}};
      if (const auto unsafe = unsafe_file_path(track.file_name))
        return error_at(number, "track " + name + " " + *unsafe);
      if (const auto overlong = overlong_name(track.file_name))
        return error_at(number, "track " + name + " " + *overlong);
      // Lower-cased and with plain folders only, two names write one file exactly when their file
      // names are equal.
      const auto [it, added] = track_of_file.try_emplace(track.file_name, tracks.size());
      if (!added) {
        const listing_track_t& other = tracks[it->second];
        return error_at(number, "track " + name + " and track " + other.name + " (line " +
                                    std::to_string(other.line) + ") write one file, " + track.file_name);
      }
      tracks.push_back(std::move(track));
    } else if (first == "repeat") {
      if (in_repeat) return error_at(number, "nested repeat");
      if (!(words >> repeat_count >> repeat_step) || repeat_count < 1)
        return error_at(number, "repeat needs a count and a row step");
      in_repeat = true;
      repeat_line = number;
      pattern.clear();
    } else if (first == "end") {
      if (!in_repeat) return error_at(number, "end without repeat");
      in_repeat = false;
      // A repeat without keys makes nothing, whatever its count.
      if (pattern.empty()) continue;
      std::vector<listing_key_t>& keys = tracks.back().keys;
      keys.reserve(keys.size() + size_t(repeat_count) * pattern.size());
      for (int i = 0; i < repeat_count; ++i)
        for (listing_key_t key : pattern) {
          key.row = static_cast<int32_t>(key.row + int64_t{i} * repeat_step);
          keys.push_back(key);
        }
    } else {
      if (tracks.empty()) return error_at(number, "key before the first track");
      if (!starts_like_a_number(first)) return error_at(number, "unknown word: " + first);
      const std::optional<int64_t> row = whole_number(first);
      if (!row || *row < 0 || *row > INT32_MAX)
        return error_at(number,
                        "a row is a whole number from 0 to " + std::to_string(INT32_MAX) + ", not " + first);
      listing_key_t key;
      key.row = static_cast<int32_t>(*row);
      std::string type;
      if (!(words >> key.value >> type))
        return error_at(number, "a key is: row value step|linear|smooth|ramp");
      const auto found = key_types.find(type);
      if (found == key_types.end())
        return error_at(number, "a key is: row value step|linear|smooth|ramp, not " + type);
      key.type = found->second;
      if (!in_repeat) {
        if (bytes + track_file_key_bytes > max_listing_track_bytes)
          return error_at(number, over_budget("the key"));
        bytes += track_file_key_bytes;
        tracks.back().keys.push_back(key);
        continue;
      }
      // Bounded and range-checked as the repeat will make it, before it is made; rows in a wider type.
      if (bytes + uint64_t(repeat_count) * track_file_key_bytes > max_listing_track_bytes)
        return error_at(repeat_line, over_budget("the repeat"));
      bytes += uint64_t(repeat_count) * track_file_key_bytes;
      const int64_t last = key.row + int64_t{repeat_count - 1} * repeat_step;
      if (last < 0 || last > INT32_MAX)
        return error_at(repeat_line, "the repeat puts a key at row " + std::to_string(last) +
                                         ", past the rows a track holds");
      pattern.push_back(key);
    }
  }
  if (in_repeat) return error_at(repeat_line, "repeat without end");

  for (listing_track_t& track : tracks) {
    std::stable_sort(track.keys.begin(), track.keys.end(),
                     [](const listing_key_t& a, const listing_key_t& b) { return a.row < b.row; });
    for (size_t i = 1; i < track.keys.size(); ++i)
      if (track.keys[i].row == track.keys[i - 1].row)
        return error_at(0,
                        "track " + track.name + " has two keys at row " + std::to_string(track.keys[i].row));
  }
  return tracks;
}

std::string track_file_bytes(const listing_track_t& track) {
  std::string bytes;
  bytes.reserve(track_file_header_bytes + track_file_key_bytes * track.keys.size());
  // The host is little-endian, like the format.
  auto put = [&bytes](const void* data, size_t size) { bytes.append(static_cast<const char*>(data), size); };
  const auto count = static_cast<int32_t>(track.keys.size());
  put(&count, 4);
  for (const listing_key_t& key : track.keys) {
    put(&key.row, 4);
    put(&key.value, 4);
    put(&key.type, 1);
  }
  return bytes;
}
