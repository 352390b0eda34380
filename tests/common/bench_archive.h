#pragma once
// For benchmarks: a scratch folder with a copy of the player's archive, mounted and made the text
// reader's default for the object's life. Benchmarks live in <build>/bench, the archive in <build>/bin.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "files/filesystem.h"
#include "files/toml_file.h"

namespace test_support {

class bench_archive_t {
 public:
  // `prefix` names the scratch folder; `files` stays null when there is no archive to copy.
  explicit bench_archive_t(const std::string& prefix) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return;
    base_ = pattern;
    const fs::path archive =
        fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin/vlm_ks9.dat";
    std::error_code copied;
    fs::copy_file(archive, base_ / "vlm_ks9.dat", copied);
    auto created =
        copied ? nullptr : create_filesystem_at((base_ / "pumblecrisp").string()).value_or(nullptr);
    if (!created) return;
    files.reset(created);
    files->mount_archive("vlm_ks9.dat");
    serial::set_default_filesystem(files.get());
  }
  ~bench_archive_t() {
    if (files) serial::set_default_filesystem(nullptr);
    files.reset();
    if (!base_.empty()) std::filesystem::remove_all(base_);
  }
  bench_archive_t(const bench_archive_t&) = delete;
  bench_archive_t& operator=(const bench_archive_t&) = delete;

  std::unique_ptr<filesystem_t> files;

 private:
  std::filesystem::path base_;
};

}  // namespace test_support
