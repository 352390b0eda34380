/*
 * Turns a track file into a row-sorted key list through caller-supplied I/O callbacks, and
 * separately checks a track file's raw bytes. read_track_keys opens, reads and closes the file,
 * then sorts the keys and drops duplicate rows. check_track_file works on bytes already in memory
 * and reports what the reader would make of them.
 */
#include "libs/rocket/sync_track_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// One field through the read callback; false unless every byte arrived.
template <size_t n>
bool read_field(const sync_io_cb& io, void* file, unsigned char (&bytes)[n]) {
  // The whole field is requested as one item, so a result of 1 means all n bytes arrived.
  return io.read(bytes, n, 1, file) == 1;
}

uint32_t little_endian_u32(const unsigned char (&bytes)[4]) {
  // The first byte is the lowest: bytes 01 02 00 00 give 513.
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

std::vector<track_key> read_keys(const sync_io_cb& io, void* file) {
  std::vector<track_key> keys;
  unsigned char count_bytes[4];
  if (!read_field(io, file, count_bytes)) return keys;
  // A negative count leaves the loop unrun and the result empty.
  const auto count = static_cast<int32_t>(little_endian_u32(count_bytes));
  // The count is not trusted for the allocation: a short file would promise more than it holds.
  for (int32_t k = 0; k < count; ++k) {
    unsigned char row[4];
    unsigned char value[4];
    unsigned char type[1];
    // A key cut short ends reading and keeps the keys read before it.
    if (!read_field(io, file, row) || !read_field(io, file, value) || !read_field(io, file, type)) break;
    track_key key;
    key.row = static_cast<int32_t>(little_endian_u32(row));
    const uint32_t bits = little_endian_u32(value);
    std::memcpy(&key.value, &bits, sizeof key.value);
    key.type = static_cast<key_type>(type[0]);
    // A NaN or infinite value would spread through every interpolation that touches it; the key is
    // left out and its neighbours meet across its span.
    if (!std::isfinite(key.value)) continue;
    keys.push_back(key);
  }
  return keys;
}

void sort_unique_by_row(std::vector<track_key>& keys) {
  // The sort is stable, so keys on the same row keep file order and the last one overwrites: rows
  // 3, 1, 3 become 1 and the second 3.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const track_key& a, const track_key& b) { return a.row < b.row; });
  std::vector<track_key> unique;
  unique.reserve(keys.size());
  for (const track_key& key : keys) {
    if (!unique.empty() && unique.back().row == key.row)
      unique.back() = key;
    else
      unique.push_back(key);
  }
  keys.swap(unique);
}

}  // namespace

std::vector<track_key> read_track_keys(const sync_io_cb& io, const char* path) {
  void* file = io.open(path, "rb");
  if (file == nullptr) return {};
  std::vector<track_key> keys = read_keys(io, file);
  io.close(file);
  sort_unique_by_row(keys);
  return keys;
}

track_file_check_t check_track_file(const uint8_t* bytes, size_t size) {
  track_file_check_t check;
  if (size < 4) return check;
  check.has_count = true;
  std::memcpy(&check.count, bytes, 4);
  if (check.count < 0) return check;
  // A count of 2 needs exactly 4 + 18 = 22 bytes.
  check.whole = uint64_t(size) == 4 + 9 * uint64_t(check.count);
  check.keys_usable = true;
  // Only keys that both fit in the bytes and fall within the count are checked.
  const uint64_t keys = std::min<uint64_t>((size - 4) / 9, uint64_t(check.count));
  int64_t previous_row = -1;
  for (uint64_t k = 0; k < keys; ++k) {
    const uint8_t* key = bytes + 4 + 9 * k;
    int32_t row = 0;
    float value = 0.0f;
    std::memcpy(&row, key, 4);
    std::memcpy(&value, key + 4, 4);
    if (!std::isfinite(value)) {
      if (check.non_finite++ == 0) {
        check.first_non_finite_row = row;
        check.first_non_finite_value = value;
      }
      check.keys_usable = false;
    }
    // previous_row starts at -1, so the first row must be 0 or more and each later row strictly
    // above the one before it.
    if (row <= previous_row || key[8] > KEY_RAMP) check.keys_usable = false;
    previous_row = row;
  }
  return check;
}
