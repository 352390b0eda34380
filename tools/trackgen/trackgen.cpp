// trackgen: turns a text listing of sync tracks into the player's track files.
//   trackgen LISTING OUT_DIR
// The listing's lines are described in track_listing.h. Each track goes to
// OUT_DIR/data/sync/_<encoded name>.track, its name encoded as the player's track reader expects and
// written in lower case, as the file system looks files up; a '/' in the name makes a folder below
// OUT_DIR/data/sync, where the player looks for the file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "track_listing.h"

namespace {

int fail(const std::string& where, int line, const std::string& message) {
  std::fprintf(stderr, "%s:%d: error: %s\n", where.c_str(), line, message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: trackgen LISTING OUT_DIR\n");
    return 2;
  }
  const std::string listing = argv[1];
  std::ifstream in(listing);
  if (!in) return fail(listing, 0, "cannot read the listing");
  const auto tracks = read_track_listing(in);
  if (!tracks) return fail(listing, tracks.error().line, tracks.error().message);

  const std::filesystem::path out_dir = argv[2];
  for (const listing_track_t& track : *tracks) {
    const std::string bytes = track_file_bytes(track);
    const std::filesystem::path path = out_dir / track.file_name;
    // A '/' in a track's name is a folder of the player's file name: the listing's reader has
    // refused every folder that is not a plain name, so these stay inside OUT_DIR.
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return fail(path.string(), 0, "cannot write");
  }
  return 0;
}
