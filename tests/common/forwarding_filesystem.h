/*
 * Wraps another file system held by reference. Each override in forwarding_filesystem_t passes its
 * arguments straight to `real_` and returns its answer, so a subclass changes only the calls it
 * overrides. The wrapped file system is not owned and must outlive the wrapper. with_file_t
 * overrides only read_file_at_most, so calls such as exists or read_text_file still go to the
 * wrapped file system and do not see the added file.
 */
#pragma once
// A file system that passes every call on to another: test wrappers derive from it and override
// only the calls they change.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/filesystem.h"

namespace test_support {

class forwarding_filesystem_t : public filesystem_t {
 public:
  explicit forwarding_filesystem_t(filesystem_t& real) : real_(real) {}

  void shutdown() override { real_.shutdown(); }
  void add_mappings(const path_mappings_t& m) override { real_.add_mappings(m); }
  bool mount_archive(const std::string& name) override { return real_.mount_archive(name); }
  std::string get_base_dir() override { return real_.get_base_dir(); }
  std::string get_exe_path() override { return real_.get_exe_path(); }
  bool always_false() override { return real_.always_false(); }
  bool exists(const std::string& path) override { return real_.exists(path); }
  bool read_file_at_most(const std::string& path, uint64_t max_bytes, byte_vector_t& bytes, uint64_t& size) override {
    return real_.read_file_at_most(path, max_bytes, bytes, size);
  }
  bool read_text_file(const std::string& path, std::string& text) override { return real_.read_text_file(path, text); }
  std::string resolve_local_path(const std::string& path, bool must_exist) override {
    return real_.resolve_local_path(path, must_exist);
  }
  std::string make_relative(const std::string& path) override { return real_.make_relative(path); }
  bool load_resource(const std::string& name, byte_vector_t& bytes) override { return real_.load_resource(name, bytes); }
  int64_t get_file_time(const std::string& path) override { return real_.get_file_time(path); }
  bool create_directory(const std::string& path) override { return real_.create_directory(path); }
  std::string open_file_dialog(const std::string& title, const char* filter, const char* initial_dir, uint32_t flags,
                               void* owner) override {
    return real_.open_file_dialog(title, filter, initial_dir, flags, owner);
  }
  std::vector<std::pair<std::string, std::string>> list_pairs() override { return real_.list_pairs(); }
  std::vector<filesystem_file_t> find_files(const std::string& directory, const std::string& patterns) override {
    return real_.find_files(directory, patterns);
  }
  void poll_changes() override { real_.poll_changes(); }
  int watch_file(const void* owner, const std::string& path) override { return real_.watch_file(owner, path); }
  void get_changed_files(const void* owner, std::vector<std::string>& out) override {
    real_.get_changed_files(owner, out);
  }
  int watch_file_callback(const std::string& path, bool call_now,
                          const std::function<void(const std::string&)>& callback) override {
    return real_.watch_file_callback(path, call_now, callback);
  }

 protected:
  // Because this member is a reference, a wrapper cannot be pointed at another file system, and
  // wrappers are not copy-assignable.
  filesystem_t& real_;
};


// The file system with one more file at `path`, of the bytes the test gives; a read of it that may
// take fewer bytes than it holds fails.
class with_file_t final : public forwarding_filesystem_t {
 public:
  with_file_t(filesystem_t& real, std::string path, byte_vector_t bytes)
      : forwarding_filesystem_t(real), path_(std::move(path)), bytes_(std::move(bytes)) {}
  bool read_file_at_most(const std::string& path, uint64_t max_bytes, byte_vector_t& bytes, uint64_t& size) override {
    // Every other path goes to the wrapped file system unchanged.
    if (path != path_) return real_.read_file_at_most(path, max_bytes, bytes, size);
    // The size is set before the limit check, so a caller whose limit is too small still learns
    // the file's size. For a 100-byte file read with max_bytes 64, size becomes 100, the call
    // returns false and `bytes` is left untouched.
    size = bytes_.size();
    if (size > max_bytes) return false;
    bytes = bytes_;
    return true;
  }

 private:
  std::string path_;
  byte_vector_t bytes_;
};

}  // namespace test_support
