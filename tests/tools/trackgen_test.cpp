// The sync-track tool, run on listings: the bytes of all of a listing's tracks are bounded together and
// a repeat is bounded before its keys are made, rows are whole numbers from 0 up, two tracks never
// write one file, and each mistake is named at its line; a key's type misspelt is quoted.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

struct case_t {
  const char* what;
  std::string listing;
  int status;
  // In what the tool prints; for a listing that builds, what it wrote: "N bytes in M files".
  std::string expected;
};

std::string written(const fs::path& dir) {
  uintmax_t bytes = 0, files = 0;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(dir, error))
    if (entry.is_regular_file()) {
      bytes += entry.file_size();
      ++files;
    }
  return std::to_string(bytes) + " bytes in " + std::to_string(files) + " files";
}

void run_cases(const std::vector<case_t>& cases) {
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
    if (c.status != 0)
      EXPECT_NE(output.find(c.expected), std::string::npos) << output;
    else
      EXPECT_EQ(written(base / "out/data/sync"), c.expected);
  }
  fs::remove_all(base);
}

std::string repeat(int count, int step, const std::string& keys) {
  return "repeat " + std::to_string(count) + " " + std::to_string(step) + "\n" + keys + "end\n";
}

// Six tracks without keys; seven tracks and 1864132 keys hold 7 × 4 + 1864132 × 9 = 16777216 bytes,
// the bound.
const std::string empty_tracks = "track a:c\ntrack a:d\ntrack a:e\ntrack a:f\ntrack a:g\ntrack a:h\n";
// The six, then track a:b at line 7.
const std::string six_tracks = empty_tracks + "track a:b\n";

TEST(TrackgenTest, AListingsTracksAreBoundedTogetherBeforeTheirKeysAreMade) {
  std::string many_tracks;
  for (int i = 0; i < 200; ++i)
    many_tracks += "track t:" + std::to_string(i) + "\n" + repeat(1048576, 1, "0 1.0 step\n");
  const std::string past = " makes the listing's tracks hold more than 16777216 bytes (4 a track, 9 a key)";
  run_cases({
      {"a repeat at the bound", six_tracks + repeat(1864132, 1, "0 1.0 step\n"), 0,
       "16777216 bytes in 7 files"},
      {"a key at the bound", six_tracks + repeat(1864131, 1, "0 1.0 step\n") + "2000000 1.0 step\n", 0,
       "16777216 bytes in 7 files"},
      {"a track at the bound", "track a:b\n" + repeat(1864132, 1, "0 1.0 step\n") + empty_tracks, 0,
       "16777216 bytes in 7 files"},
      {"a repeat just past the bound", six_tracks + repeat(1864133, 1, "0 1.0 step\n"), 1,
       "t.tracks:8: error: the repeat" + past},
      {"a key just past the bound", six_tracks + repeat(1864132, 1, "0 1.0 step\n") + "2000000 1.0 step\n", 1,
       "t.tracks:11: error: the key" + past},
      {"a track just past the bound", six_tracks + repeat(1864132, 1, "0 1.0 step\n") + "track a:i\n", 1,
       "t.tracks:11: error: track a:i" + past},
      {"a count that would fill the memory",
       "track a:b\n" + repeat(2000000000, 1, "0 1.0 step\n1 1.0 step\n"), 1,
       "t.tracks:2: error: the repeat" + past},
      {"many tracks, each of a million keys", many_tracks, 1, "t.tracks:6: error: the repeat" + past},
      {"a repeat without keys makes nothing, whatever its count",
       "track a:b\n" + repeat(2147483647, 1, "") + "0 1.0 step\n", 0, "13 bytes in 1 files"},
  });
}

TEST(TrackgenTest, RowsAreWholeNumbersFromZeroNamedAtTheirLine) {
  const std::string not_a_row = "t.tracks:2: error: a row is a whole number from 0 to 2147483647, not ";
  run_cases({
      {"the first row", "track a:b\n0 1.0 step\n", 0, "13 bytes in 1 files"},
      {"a row just before the first", "track a:b\n-1 1.0 step\n", 1, not_a_row + "-1\n"},
      {"a row far before the first", "track a:b\n-2147483649 1.0 step\n", 1, not_a_row + "-2147483649\n"},
      {"a row past any number", "track a:b\n-99999999999999999999 1.0 step\n", 1,
       not_a_row + "-99999999999999999999\n"},
      {"the last row", "track a:b\n2147483647 1.0 step\n", 0, "13 bytes in 1 files"},
      {"a row just past the last", "track a:b\n2147483648 1.0 step\n", 1, not_a_row + "2147483648\n"},
      {"a row that is not whole", "track a:b\n1.5 1.0 step\n", 1, not_a_row + "1.5\n"},
      {"a negative row in a repeat", "track a:b\nrepeat 2 5\n-3 1.0 step\nend\n", 1,
       "t.tracks:3: error: a row is a whole number from 0 to 2147483647, not -3\n"},
      {"a word that is no row", "track a:b\nkey 1.0 step\n", 1, "t.tracks:2: error: unknown word: key\n"},
      {"a repeat stepping back to the first row", "track a:b\n" + repeat(2, -1, "1 1.0 step\n"), 0,
       "22 bytes in 1 files"},
      {"a repeat stepping back past the first row", "track a:b\n" + repeat(2, -1, "0 1.0 step\n"), 1,
       "t.tracks:2: error: the repeat puts a key at row -1, past the rows a track holds"},
      {"a step far before the first row", "track a:b\n" + repeat(2, -2147483647, "1 1.0 step\n"), 1,
       "t.tracks:2: error: the repeat puts a key at row -2147483646, past the rows a track holds"},
      {"a repeat's last row", "track a:b\n" + repeat(2, 2147483646, "1 1.0 step\n"), 0,
       "22 bytes in 1 files"},
      {"a step past the last row", "track a:b\n" + repeat(3, 1500000000, "0 1.0 step\n"), 1,
       "t.tracks:2: error: the repeat puts a key at row 3000000000, past the rows a track holds"},
  });
}

// The player's file system finds files whatever their case, so names are compared as the file names
// they write, without case.
TEST(TrackgenTest, TwoTracksThatWriteOneFileAreRefusedNamingBoth) {
  // Cut past 259 encoded bytes, within a folder of 200 and a file name of 64.
  const std::string long_name = std::string(200, 'f') + "/" + std::string(300, 'x');
  run_cases({
      {"one name twice", "track a:b\n0 1.0 step\n\ntrack a:b\n", 1,
       "t.tracks:4: error: track a:b and track a:b (line 1) write one file, data/sync/_a-3ab.track\n"},
      {"names that differ in case", "track demo:Kick\n0 1.0 step\ntrack demo:kick\n", 1,
       "t.tracks:3: error: track demo:kick and track demo:Kick (line 1) write one file, "
       "data/sync/_demo-3akick.track\n"},
      {"names that differ past the longest file name", "track " + long_name + "1\ntrack " + long_name + "2\n",
       1, "t.tracks:2: error: track " + long_name + "2 and track " + long_name + "1 (line 1) write one file"},
      {"names whose folders differ in case", "track a/b:c\ntrack A/b:c\n", 1,
       "t.tracks:2: error: track A/b:c and track a/b:c (line 1) write one file, data/sync/_a/b-3ac.track\n"},
      {"a name that spells another's escape", "track a:b\ntrack a-3Ab\n", 0, "8 bytes in 2 files"},
  });
}

// A '/' in a name is a folder of the player's file name, made below the output folder; a folder that
// is empty, "." or ".." is refused at its track's line before anything is written, so nothing
// lands outside the output folder (out/x.track would be counted in none of out/data/sync).
TEST(TrackgenTest, FoldersOfATracksFileArePlainNamesBelowTheOutputFolder) {
  const std::string keys = "0 1.0 step\n";
  run_cases({
      {"a folder", "track a/b:c\n" + keys, 0, "13 bytes in 1 files"},
      {"folders in folders", "track a/b/c:d\n" + keys + "track a/e\n", 0, "17 bytes in 2 files"},
      {"a name that starts with a folder's slash", "track /b:c\n" + keys, 0, "13 bytes in 1 files"},
      {"a name that ends with a slash", "track b:c/\n" + keys, 0, "13 bytes in 1 files"},
      {"a name whose first folder is dots", "track ../b:c\n" + keys, 0, "13 bytes in 1 files"},
      {"an empty folder", "track show:a\n" + keys + "track a//b:c\n", 1,
       "t.tracks:3: error: track a//b:c has an empty folder name in its file data/sync/_a//b-3ac.track\n"},
      {"a folder named .", "track a/./b:c\n", 1,
       "t.tracks:1: error: track a/./b:c has a folder named . in its file data/sync/_a/./b-3ac.track\n"},
      {"a folder named ..", "track a/../b:c\n", 1,
       "t.tracks:1: error: track a/../b:c has a folder named .. in its file data/sync/_a/../b-3ac.track\n"},
      {"a name climbing out of the output folder", "track show:a\n" + keys + "track a/../../../../x\n" + keys,
       1,
       "t.tracks:3: error: track a/../../../../x has a folder named .. in its file "
       "data/sync/_a/../../../../x.track\n"},
      {"a name ending in ..", "track a/..\n", 0, "4 bytes in 1 files"},
  });
}

// A file or folder name past 255 bytes, which no file can have, is refused at its track's line
// before anything is written; a name the cut keeps within it builds.
TEST(TrackgenTest, FileAndFolderNamesPast255BytesAreRefusedAtTheirLine) {
  const std::string keys = "0 1.0 step\n";
  // "_" and ".track" around the encoded name: 248 bytes of name make the longest file name.
  run_cases({
      {"the longest file name", "track " + std::string(248, 'x') + "\n" + keys, 0, "13 bytes in 1 files"},
      {"one byte past", "track show:a\n" + keys + "track " + std::string(249, 'x') + "\n", 1,
       "t.tracks:3: error: track " + std::string(249, 'x') +
           " makes a file name of 256 bytes, more than 255: shorten the name\n"},
      {"an escape past", "track " + std::string(247, 'x') + ":\n", 1,
       "makes a file name of 257 bytes, more than 255: shorten the name\n"},
      {"far past, cut", "track " + std::string(1000, 'x') + "\n", 1,
       "makes a file name of 266 bytes, more than 255: shorten the name\n"},
      {"the longest folder name", "track " + std::string(254, 'f') + "/a\n" + keys, 0, "13 bytes in 1 files"},
      {"a folder name one byte past", "track " + std::string(255, 'f') + "/a\n", 1,
       "makes a folder name of 256 bytes, more than 255: shorten the name\n"},
  });
}

TEST(TrackgenTest, MistakesInKeysAreNamedAtTheirLine) {
  run_cases({
      {"a misspelt type", "track a:b\n0 1.0 smoth\n", 1,
       "t.tracks:2: error: a key is: row value step|linear|smooth|ramp, not smoth"},
      {"a key without its type", "track a:b\n0 1.0\n", 1,
       "t.tracks:2: error: a key is: row value step|linear|smooth|ramp\n"},
  });
}

// The lines the authoring guide quotes are what the tool prints for listings that make them.
TEST(TrackgenTest, TheGuideQuotesWhatItPrints) {
  std::ifstream guide_file(PUMBLECRISP_GUIDE);
  const std::string guide{std::istreambuf_iterator<char>(guide_file), {}};
  ASSERT_FALSE(guide.empty());
  // Blank lines up to the line before `line`.
  auto at_line = [](int line, const std::string& text) { return std::string(line - 1, '\n') + text; };
  const std::string listings[] = {
      "track show:pulse\n" + at_line(4, "end\n"),
      "track show:pulse\n" + at_line(11, "repeat 2000000000 1\n0 1.0 step\nend\n"),
      "track demo:Kick\n" + at_line(8, "track demo:kick\n"),
      "track show:pulse\n" + at_line(3, "-5 1.0 step\n"),
      "track show:pulse\n" + at_line(3, "track show/../cue:hit\n"),
  };
  const fs::path base = test_support::make_scratch_directory("trackgen_guide");
  ASSERT_FALSE(base.empty());
  fs::create_directories(base / "sync");
  for (const std::string& listing : listings) {
    std::ofstream(base / "sync/show.tracks") << listing;
    const std::string command =
        "cd '" + base.string() + "' && " + PUMBLECRISP_TRACKGEN + " sync/show.tracks out > log.txt 2>&1";
    EXPECT_NE(std::system(command.c_str()), 0);
    std::ifstream log(base / "log.txt");
    std::string printed;
    std::getline(log, printed);
    EXPECT_NE(guide.find("`" + printed + "`"), std::string::npos) << printed;
  }
  fs::remove_all(base);
}

}  // namespace
