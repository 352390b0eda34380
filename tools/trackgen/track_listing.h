#pragma once
// A text listing of sync tracks, read into the tracks and keys it makes. Listing lines ('#' starts a
// comment):
//   track GROUP:NAME          starts a track; a '/' in the name is a folder of its file
//   ROW VALUE TYPE            a key; TYPE is step, linear, smooth or ramp
//   repeat COUNT STEP ... end the keys between, COUNT times, each time STEP rows later

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "libs/rocket/sync_track_reader.h"

// The player reads and holds every key of a listing, so the bound on its track files is the
// listing's, not each track's: the player's own bound on all the track files it reads.
constexpr uint64_t max_listing_track_bytes = max_sync_track_bytes;
constexpr uint64_t track_file_header_bytes = 4;
constexpr uint64_t track_file_key_bytes = 9;

struct listing_key_t {
  int32_t row = 0;
  float value = 0.0f;
  uint8_t type = 0;
};

struct listing_track_t {
  std::string name;
  int line = 0;           // of its `track` line
  std::string file_name;  // below OUT_DIR, as the tool writes it
  std::vector<listing_key_t> keys;
};

struct listing_error_t {
  int line = 0;  // 0 when the mistake belongs to no one line
  std::string message;
};

// The tracks in listing order, each with its keys sorted by row.
tl::expected<std::vector<listing_track_t>, listing_error_t> read_track_listing(std::istream& in);

// The track file: an int32 key count, then per key int32 row, float32 value and uint8 type,
// little-endian.
std::string track_file_bytes(const listing_track_t& track);
