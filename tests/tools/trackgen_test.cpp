// The sync-track tool refuses a listing whose repeat would make more keys than a track holds or put a
// key past the rows a track holds, naming the repeat's line, before it makes any key; a key's type
// misspelt is quoted.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

TEST(TrackgenTest, RepeatsAreBoundedBeforeTheirKeysAreMadeAndMistakesNamedAtTheirLine) {
  struct case_t {
    const char* what;
    const char* listing;
    int status;
    const char* expected;  // in what the tool prints; for a listing that builds, the size of its track
  };
  const case_t cases[] = {
      {"a repeat at the bound", "track a:b\nrepeat 1048576 1\n0 1.0 step\nend\n", 0, "9437188"},
      {"a repeat past the bound", "track a:b\n0 1.0 step\nrepeat 1048576 1\n1 1.0 step\nend\n", 1,
       "t.tracks:3: error: the repeat makes track a:b hold more than 1048576 keys"},
      {"a count that would fill the memory", "track a:b\nrepeat 2000000000 1\n0 1.0 step\n1 1.0 step\nend\n",
       1, "t.tracks:2: error: the repeat makes track a:b hold more than 1048576 keys"},
      {"a step past the last row", "track a:b\nrepeat 3 1500000000\n0 1.0 step\nend\n", 1,
       "t.tracks:2: error: the repeat puts a key at row 3000000000, past the rows a track holds"},
      {"the last row", "track a:b\nrepeat 2 2147483646\n1 1.0 step\nend\n", 0, "22"},
      {"a misspelt type", "track a:b\n0 1.0 smoth\n", 1,
       "t.tracks:2: error: a key is: row value step|linear|smooth|ramp, not smoth"},
      {"a key without its type", "track a:b\n0 1.0\n", 1,
       "t.tracks:2: error: a key is: row value step|linear|smooth|ramp\n"},
      {"a step before the first row", "track a:b\nrepeat 2 -2147483647\n-2 1.0 step\nend\n", 1,
       "t.tracks:2: error: the repeat puts a key at row -2147483649, past the rows a track holds"},
  };
  const fs::path base = test_support::make_scratch_directory("trackgen");
  ASSERT_FALSE(base.empty());
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base / "out");
    std::ofstream(base / "t.tracks") << c.listing;
    const std::string command =
        "cd '" + base.string() + "' && " + PUMBLECRISP_TRACKGEN + " t.tracks out > log.txt 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream log(base / "log.txt");
    const std::string output{std::istreambuf_iterator<char>(log), {}};
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status) << output;
    if (c.status != 0) {
      EXPECT_NE(output.find(c.expected), std::string::npos) << output;
    } else {
      std::error_code error;
      EXPECT_EQ(std::to_string(fs::file_size(base / "out/data/sync/_a-3ab.track", error)), c.expected);
    }
  }
  fs::remove_all(base);
}

}  // namespace
