// A key no reader takes is named once, with the known key it most likely was meant to be.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "text/serial_reader.h"
#include "variables/known_keys.h"

namespace {

struct key_case_t {
  const char* key;
  const char* meant;  // empty: no known key is close
};

void PrintTo(const key_case_t& c, std::ostream* out) { *out << c.key; }

const key_list_t block_keys = {"class-name", "start-time", "end-time",   "layer",
                               "id",         "channel_#",  "soundtrack", "end-time-offset"};

class ClosestKeyTest : public ::testing::TestWithParam<key_case_t> {};

TEST_P(ClosestKeyTest, SuggestsTheKeyMeant) {
  EXPECT_EQ(closest_key(GetParam().key, block_keys), GetParam().meant);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ClosestKeyTest,
    ::testing::Values(key_case_t{"start_time", "start-time"},                     // '_' for '-'
                      key_case_t{"END-TIME", "end-time"},                         // case
                      key_case_t{"sound-track", "soundtrack"},                    // one edit
                      key_case_t{"layr", "layer"}, key_case_t{"lyer_", "layer"},  // two edits
                      key_case_t{"lair", "layer"},                                // two edits of four letters
                      key_case_t{"strt_tme", "start-time"},           // two edits besides '_' for '-'
                      key_case_t{"lr", ""},                           // two edits of a short key
                      key_case_t{"ix", "id"},                         // one edit of a short key
                      key_case_t{"class", "class-name"},              // the start of a known key
                      key_case_t{"soundtrack-file", "soundtrack"},    // a known key at its start
                      key_case_t{"clas", "class-name"},               // a start of four letters
                      key_case_t{"end-time-off", "end-time-offset"},  // of two it starts, the nearer
                      key_case_t{"cla", ""},                          // too short a start
                      key_case_t{"chanel_0", "channel_0"},            // an indexed key shown with index 0
                      key_case_t{"volume", ""}),
    [](const auto& info) {
      std::string name;
      for (char c : std::string(info.param.key))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : 'x';
      return name;
    });

// The search with every edit counted, as the key list's comment defines "close".
std::string closest_by_every_edit(std::string_view key, const key_list_t& known) {
  auto fold = [](std::string_view text) {
    std::string out;
    for (char c : text) out += c == '_' ? '-' : c == '#' ? '0' : char(std::tolower((unsigned char)c));
    return out;
  };
  auto edits = [](const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
      for (size_t j = 1; j <= b.size(); ++j)
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
    return d[a.size()][b.size()];
  };
  const std::string wanted = fold(key);
  const size_t allowed = wanted.size() < 4 ? 1 : 2;
  std::string best;
  size_t best_distance = allowed + 1, best_edits = 0;
  for (std::string_view candidate : known) {
    const std::string other = fold(candidate);
    const size_t e = edits(wanted, other), shorter = std::min(wanted.size(), other.size());
    const bool starts = shorter >= 4 && other.compare(0, shorter, wanted, 0, shorter) == 0;
    const size_t distance = starts ? std::min(e, allowed) : e;
    if (distance < best_distance || (distance == best_distance && e < best_edits)) {
      best_distance = distance, best_edits = e;
      best = candidate.back() == '#' ? std::string(candidate.substr(0, candidate.size() - 1)) + "0"
                                     : std::string(candidate);
    }
  }
  return best;
}

// Keys a few random edits from the known ones, and random short ones: the search that stops where
// the lengths or a row of edits rule a key out finds what counting every edit finds.
TEST(ClosestKeySearchTest, StoppingEarlyFindsWhatCountingEveryEditFinds) {
  std::mt19937 random(42);
  const std::string letters = "abcdeilmnorst-_#0AE";
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  int compared = 0, suggested = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string key;
    if (round % 4 == 0) {
      for (size_t n = 1 + pick(6); n > 0; --n) key += letters[pick(letters.size())];
    } else {
      key = std::string(block_keys[pick(block_keys.size())]);
      for (size_t n = pick(5); n > 0; --n) {
        const size_t at = pick(key.size() + 1);
        switch (pick(3)) {
          case 0:
            key.insert(at, 1, letters[pick(letters.size())]);
            break;
          case 1:
            if (at < key.size()) key.erase(at, 1);
            break;
          default:
            if (at < key.size()) key[at] = letters[pick(letters.size())];
            break;
        }
      }
    }
    const std::string meant = closest_by_every_edit(key, block_keys);
    ASSERT_EQ(closest_key(key, block_keys), meant) << key;
    ++compared;
    suggested += meant.empty() ? 0 : 1;
  }
  // Both kinds of answer were tried many times.
  EXPECT_GT(suggested, 5000);
  EXPECT_GT(compared - suggested, 2000);
}

// A key of a megabyte is compared by its length and its first letters only.
TEST(ClosestKeySearchTest, AVeryLongKeyIsAStartOrNothing) {
  EXPECT_EQ(closest_key("soundtrack" + std::string(1 << 20, 'x'), block_keys), "soundtrack");
  EXPECT_EQ(closest_key(std::string(1 << 20, 'x'), block_keys), "");
  EXPECT_EQ(closest_key("Class-Nam" + std::string(1 << 20, 'e'), block_keys), "class-name");
}

TEST(UnknownKeysTest, EachUnknownKeyIsNamedOnceInKeyOrderAndIndexedKeysTakeOnlyDigits) {
  auto parsed = serial::parse_text(
      "layer = 1\nchannel_0 = 1\nchannel_12 = 2\nchannel_ = 3\nchannel_x = 4\nstart_time = 5\nvolume = 6\n"
      "\"end-time \" = 7\n\"\" = 8\n",
      "");
  ASSERT_TRUE(parsed.has_value());
  log_capture_t log;
  warn_unknown_keys(**parsed, "tunnel", "a block", block_keys);
  const std::vector<std::pair<int, std::string>> expected = {
      {LOG_LEVEL_WRN, "tunnel: \"\" is not a key of a block"},
      {LOG_LEVEL_WRN, "tunnel: channel_ is not a key of a block; did you mean channel_0?"},
      {LOG_LEVEL_WRN, "tunnel: channel_x is not a key of a block; did you mean channel_0?"},
      // A quoted key's spaces show.
      {LOG_LEVEL_WRN, "tunnel: \"end-time \" is not a key of a block; did you mean end-time?"},
      {LOG_LEVEL_WRN, "tunnel: start_time is not a key of a block; did you mean start-time?"},
      {LOG_LEVEL_WRN, "tunnel: volume is not a key of a block"},
  };
  EXPECT_EQ(log.lines, expected);
}

TEST(UnknownKeysTest, OnlyTheCloseOnesWhenAskedAndNothingForATableThatIsNotThere) {
  auto parsed = serial::parse_text("class = \"shader\"\nshaders = 1\n", "");
  ASSERT_TRUE(parsed.has_value());
  log_capture_t log;
  warn_unknown_keys_near(**parsed, "tunnel", "a block", {"class-name"});
  warn_unknown_keys(serial::null_value(), "tunnel", "a block", {"class-name"});
  const std::vector<std::pair<int, std::string>> expected = {
      {LOG_LEVEL_WRN, "tunnel: class is not a key of a block; did you mean class-name?"}};
  EXPECT_EQ(log.lines, expected);
}

// The first 16 unknown keys in key order are named, each with the key meant; one line counts the
// rest and names the table.
TEST(UnknownKeysTest, SixteenKeysAreNamedAndOneLineCountsTheRest) {
  struct case_t {
    int unknown;
    bool only_close;
    std::string last_line;  // empty: the 16th key's line is the last
  };
  const case_t cases[] = {
      {15, false, ""},
      {16, false, ""},
      {17, false, "tunnel: 1 more key is not a key of a block; they are not named one by one"},
      {2000, false, "tunnel: 1984 more keys are not keys of a block; they are not named one by one"},
      {16, true, ""},
      {17, true, "tunnel: 1 more key is not a key of a block; they are not named one by one"},
      {300, true, "tunnel: 284 more keys are not keys of a block; they are not named one by one"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(std::to_string(c.unknown) + (c.only_close ? " close" : ""));
    // "layer_0000", "layer_0001", ... are each a key that starts with "layer"; when only the close
    // keys are asked for, "zz0000", ... (close to nothing) stand beside them and are not counted.
    std::string text = "layer = 1\n";
    for (int i = 0; i < c.unknown; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, c.only_close ? "layer_%04d = 1\nzz%04d = 2\n" : "layer_%04d = 1\n", i,
                    i);
      text += name;
    }
    auto parsed = serial::parse_text(text, "");
    ASSERT_TRUE(parsed.has_value());
    log_capture_t log;
    if (c.only_close)
      warn_unknown_keys_near(**parsed, "tunnel", "a block", block_keys);
    else
      warn_unknown_keys(**parsed, "tunnel", "a block", block_keys);
    const int named = std::min(c.unknown, 16);
    ASSERT_EQ(log.lines.size(), size_t(named) + (c.last_line.empty() ? 0 : 1));
    for (int i = 0; i < named; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "layer_%04d", i);
      EXPECT_EQ(log.lines[size_t(i)],
                std::make_pair(int(LOG_LEVEL_WRN), "tunnel: " + std::string(key) +
                                                       " is not a key of a block; did you mean layer?"));
    }
    if (!c.last_line.empty()) {
      EXPECT_EQ(log.lines.back(), std::make_pair(int(LOG_LEVEL_WRN), c.last_line));
    }
  }
}

}  // namespace
