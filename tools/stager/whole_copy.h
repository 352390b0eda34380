#pragma once
// Copies a file as one whole. A file still being written (an export still running, an editor
// saving) would otherwise be staged as a snapshot of part of it, and built and packed so, without a
// word: the copy is checked against the file's size and times as they were when it began, and made
// once more when they changed.

#include <filesystem>
#include <functional>
#include <string>

enum class copy_outcome_t {
  whole,         // copied at the first try
  copied_again,  // it changed while it was copied; the second try found it still
  changing,      // it changed during both tries: the target is left as it was
  failed,        // it could not be read or written: `error` says why
};

struct copy_result_t {
  copy_outcome_t outcome = copy_outcome_t::failed;
  std::string error;
};

// `after_read` runs after each try has read the file, before it is checked (try 1, then 2).
copy_result_t copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to,
                              const std::function<void(int)>& after_read = {});
