// The stager copies a file as one whole: a file that changes while it is copied is copied once more,
// and one that changes during both tries is not staged, and the stager stops naming it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/scratch_directory.h"
#include "whole_copy.h"

namespace {

namespace fs = std::filesystem;
using test_support::slurp;

class WholeCopyTest : public test_support::scratch_directory_test_t {
 protected:
  WholeCopyTest() : scratch_directory_test_t("whole_copy") {}
};

TEST_F(WholeCopyTest, AFileThatChangesWhileCopiedIsCopiedAgainOrNotAtAll) {
  enum change_t { none, append, rewrite_same_size };
  struct case_t {
    const char* what;
    change_t first_try, second_try;
    copy_outcome_t outcome;
    const char* staged;  // what the target holds afterwards
  };
  // 200 KiB: read in several pieces.
  const std::string start(200 << 10, 'a');
  const case_t cases[] = {
      {"unchanged", none, none, copy_outcome_t::whole, "start"},
      {"grown during the first try", append, none, copy_outcome_t::copied_again, "grown"},
      {"rewritten at its size during the first try", rewrite_same_size, none, copy_outcome_t::copied_again,
       "rewritten"},
      {"grown during both tries", append, append, copy_outcome_t::changing, "old"},
      {"grown, then rewritten", append, rewrite_same_size, copy_outcome_t::changing, "old"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path from = base / "from.bin", to = base / "stage/to.bin";
    fs::create_directories(to.parent_path());
    std::ofstream(from, std::ios::binary | std::ios::trunc) << start;
    std::ofstream(to, std::ios::binary | std::ios::trunc) << "old";
    std::string expected_now = start;
    const auto change = [&](int attempt) {
      const change_t what = attempt == 1 ? c.first_try : c.second_try;
      if (what == append) {
        std::ofstream(from, std::ios::binary | std::ios::app) << "more";
        expected_now += "more";
      } else if (what == rewrite_same_size) {
        expected_now = std::string(expected_now.size(), 'b');
        std::ofstream(from, std::ios::binary | std::ios::trunc) << expected_now;
        // The same size, and a time the coarse clock could have left as it was.
        fs::last_write_time(from, fs::last_write_time(from) + std::chrono::seconds(1));
      }
    };
    const copy_result_t result = copy_whole_file(from, to, change);
    EXPECT_EQ(result.outcome, c.outcome) << result.error;
    const std::string staged = slurp(to);
    if (std::string(c.staged) == "old")
      EXPECT_EQ(staged, "old");
    else
      EXPECT_EQ(staged, expected_now) << "size " << staged.size();
    // No half-copy is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(to.parent_path()), fs::directory_iterator()), 1);
  }
}

TEST_F(WholeCopyTest, TheStagerStopsNamingAFileThatKeepsChanging) {
  // A file of the system whose size says 0 bytes while it reads as more: to the stager it grows
  // during every copy.
  fs::create_directories(base / "show/data");
  fs::create_directories(base / "player");
  std::ofstream(base / "show/data/fine.txt") << "fine";
  fs::create_symlink("/proc/self/stat", base / "show/data/growing.txt");
  const std::string command = std::string(PUMBLECRISP_STAGER) + " --player-shaders '" +
                              (base / "player").string() + "' --source '" + (base / "show").string() +
                              "' --stage '" + (base / "stage").string() + "' --stamp '" +
                              (base / "stamp").string() + "' > '" + (base / "log").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(slurp(base / "log"),
            "stage: " + (base / "show/data/growing.txt").string() +
                ": changed while it was copied, twice: the build stops; build again once it is "
                "written whole\n");
  EXPECT_FALSE(fs::exists(base / "stage/data/growing.txt"));
}

}  // namespace
