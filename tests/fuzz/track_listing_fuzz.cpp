// Feeds arbitrary bytes to the sync-track tool's listing reader: a listing it takes makes track files
// within the listing's bound, with rows from 0 up, one key a row, finite values and one file a track,
// each file and folder name at most 255 bytes.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "track_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const auto tracks = read_track_listing(in);
  if (!tracks) {
    if (tracks.error().message.empty()) std::abort();
    return 0;
  }
  uint64_t bytes = 0;
  std::set<std::string> files;
  for (const listing_track_t& track : *tracks) {
    for (char c : track.file_name)
      if (std::isupper(static_cast<unsigned char>(c))) std::abort();
    if (!files.insert(track.file_name).second) std::abort();
    // No file or folder name past the 255 bytes a system takes.
    for (size_t start = 0, slash = 0; slash != std::string::npos; start = slash + 1) {
      slash = track.file_name.find('/', start);
      if ((slash == std::string::npos ? track.file_name.size() : slash) - start > 255) std::abort();
    }
    for (size_t i = 0; i < track.keys.size(); ++i) {
      const listing_key_t& key = track.keys[i];
      if (key.row < 0 || !std::isfinite(key.value) || key.type > 3) std::abort();
      if (i > 0 && track.keys[i - 1].row >= key.row) std::abort();
    }
    const size_t file_size = track_file_bytes(track).size();
    if (file_size != track_file_header_bytes + track_file_key_bytes * track.keys.size()) std::abort();
    bytes += file_size;
  }
  if (bytes > max_listing_track_bytes) std::abort();
  return 0;
}
