/*
 * Wraps a libzip handle opened read-only. open replaces any earlier archive, locate turns a name
 * into an index, uncompressed_size reads that index's stat, and extract streams the entry into a
 * byte vector. Each query returns empty or false while no archive is open.
 */
#include "files/zip_archive.h"

#include <algorithm>

#include <zip.h>

zip_archive_t::~zip_archive_t() { close(); }

bool zip_archive_t::open(const std::string& path) {
  close();
  int error = 0;
  archive_ = zip_open(path.c_str(), ZIP_RDONLY, &error);
  return archive_ != nullptr;
}

void zip_archive_t::close() {
  if (archive_) {
    // zip_discard frees the handle without writing anything back, which suits an archive opened
    // with ZIP_RDONLY.
    zip_discard(archive_);
    archive_ = nullptr;
  }
}

std::optional<uint64_t> zip_archive_t::locate(const std::string& name) const {
  if (!archive_) return std::nullopt;
  zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_RAW);
  if (index < 0) return std::nullopt;
  return static_cast<uint64_t>(index);
}

std::optional<uint64_t> zip_archive_t::uncompressed_size(uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (!archive_ || zip_stat_index(archive_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return std::nullopt;
  return static_cast<uint64_t>(st.size);
}

bool zip_archive_t::extract(uint64_t index, uint64_t size, std::vector<uint8_t>& bytes) const {
  bytes.clear();
  if (!archive_) return false;
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file) return false;
  // Doubling from a first step keeps the copies few and the buffer at most twice what arrived.
  constexpr uint64_t first_step = uint64_t{1} << 16;
  bool ok = true;
  while (bytes.size() < size) {
    const uint64_t done = bytes.size();
    // For a 200,000-byte claim the steps are 65,536, then 65,536, then the remaining 68,928, so no
    // read asks for more than the claim leaves.
    const uint64_t step = std::min(size - done, std::max<uint64_t>(done, first_step));
    bytes.resize(size_t(done + step));
    zip_int64_t n = zip_fread(file, bytes.data() + done, size_t(step));
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.resize(size_t(done) + size_t(n));
  }
  // The CRC is checked when the data runs out, so read once more to its end.
  uint8_t extra = 0;
  if (ok && zip_fread(file, &extra, 1) != 0) ok = false;
  if (zip_fclose(file) != 0) ok = false;
  // Swapping with an empty vector frees the capacity that clear alone would keep.
  if (!ok) std::vector<uint8_t>().swap(bytes);
  return ok;
}
