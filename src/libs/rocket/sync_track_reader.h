#pragma once
// Reads a track file: int32 key count, then per key int32 row, float32 value and uint8 type,
// packed and little-endian. Only whole keys with a finite value are kept; the result is sorted by row
// with one key per row (the later key wins), so evaluation never divides by a zero row distance.

#include <vector>

#include "libs/rocket/sync.h"

// The bytes of track files that all the tracks of a production hold together, as the files count
// them (4 a track, 9 a key): about 1.86 million keys, a key on every row of 25 tracks through an
// hour's show. The content tool bounds each listing by it and the player all the files it reads.
constexpr uint64_t max_sync_track_bytes = uint64_t{16} << 20;

std::vector<track_key> read_track_keys(const sync_io_cb& io, const char* path);

// How the bytes of a track file stand: a whole track is a key count and exactly that many keys.
// Otherwise `keys_usable` tells whether the whole keys it holds still read as a track's (rows
// rising from 0 up, finite values, known key types), as those of a file cut short do.
struct track_file_check_t {
  bool has_count = false;
  int32_t count = 0;
  bool whole = false;
  bool keys_usable = false;
  // The keys whose value is NaN or infinite, which the reader leaves out; the first in the file.
  uint64_t non_finite = 0;
  int32_t first_non_finite_row = 0;
  float first_non_finite_value = 0.0f;
};
track_file_check_t check_track_file(const uint8_t* bytes, size_t size);
