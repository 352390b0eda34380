#pragma once
// A fresh empty directory for one test's files, under the system's temporary one.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace test_support {

// Named from `prefix`; an empty path, with a test failure, if none could be made. The test removes it.
inline std::filesystem::path make_scratch_directory(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "no scratch directory " << pattern;
    return {};
  }
  return pattern;
}


// A test whose files live in a scratch directory, `base`, made before it and removed after it.
class scratch_directory_test_t : public testing::Test {
 protected:
  explicit scratch_directory_test_t(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    base = make_scratch_directory(prefix_);
    ASSERT_FALSE(base.empty());
  }
  void TearDown() override { std::filesystem::remove_all(base); }

  std::filesystem::path base;

 private:
  std::string prefix_;
};

// All a file holds; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace test_support
