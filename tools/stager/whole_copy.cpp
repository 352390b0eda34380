#include "whole_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// What says that a file was written: its size, its modification time, its change time.
bool unchanged(const struct stat& before, const struct stat& after) {
  return before.st_size == after.st_size && same_time(before.st_mtim, after.st_mtim) &&
         same_time(before.st_ctim, after.st_ctim);
}

enum class try_t { whole, changed, failed };

// Copies `from` into `temporary`; changed when what was read is not what the file held as the copy began.
try_t copy_once(const fs::path& from, const fs::path& temporary, int attempt,
                const std::function<void(int)>& after_read, std::string& error) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = std::strerror(errno);
    return try_t::failed;
  }
  struct stat before {};
  if (fstat(in, &before) != 0) {
    error = std::strerror(errno);
    close(in);
    return try_t::failed;
  }
  const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, before.st_mode & 0777);
  if (out < 0) {
    error = std::strerror(errno);
    close(in);
    return try_t::failed;
  }
  try_t result = try_t::whole;
  char buffer[65536];
  off_t total = 0;
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      result = try_t::failed;
      break;
    }
    if (n == 0) break;
    total += n;
    // Grown past its size: changed, and no need to read on.
    if (total > before.st_size) {
      result = try_t::changed;
      break;
    }
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = write(out, buffer + written, static_cast<size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error = std::strerror(errno);
        result = try_t::failed;
        break;
      }
      written += w;
    }
    if (result == try_t::failed) break;
  }
  if (after_read) after_read(attempt);
  struct stat after {};
  if (result == try_t::whole &&
      (fstat(in, &after) != 0 || total != before.st_size || !unchanged(before, after)))
    result = try_t::changed;
  if (close(out) != 0 && result == try_t::whole) {
    error = std::strerror(errno);
    result = try_t::failed;
  }
  close(in);
  return result;
}

}  // namespace

copy_result_t copy_whole_file(const fs::path& from, const fs::path& to,
                              const std::function<void(int)>& after_read) {
  // Written beside the target and renamed over it, so that no part-copy ever stands in its place; a
  // name beginning with '.' is never content.
  const fs::path temporary = to.parent_path() / ("." + to.filename().string() + ".staging");
  copy_result_t result;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    const try_t copied = copy_once(from, temporary, attempt, after_read, result.error);
    if (copied == try_t::changed) continue;
    std::error_code error;
    if (copied == try_t::whole) {
      fs::rename(temporary, to, error);
      if (!error) {
        result.outcome = attempt == 1 ? copy_outcome_t::whole : copy_outcome_t::copied_again;
        return result;
      }
      result.error = error.message();
    }
    fs::remove(temporary, error);
    result.outcome = copy_outcome_t::failed;
    return result;
  }
  std::error_code error;
  fs::remove(temporary, error);
  result.outcome = copy_outcome_t::changing;
  return result;
}
