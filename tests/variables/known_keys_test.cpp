// A key no reader takes is named once, with the known key it most likely was meant to be.

#include <gtest/gtest.h>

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

TEST(UnknownKeysTest, EachUnknownKeyIsNamedOnceInKeyOrderAndIndexedKeysTakeOnlyDigits) {
  auto parsed = serial::parse_text(
      "layer = 1\nchannel_0 = 1\nchannel_12 = 2\nchannel_ = 3\nchannel_x = 4\nstart_time = 5\nvolume = 6\n",
      "");
  ASSERT_TRUE(parsed.has_value());
  log_capture_t log;
  warn_unknown_keys(**parsed, "tunnel", "a block", block_keys);
  const std::vector<std::pair<int, std::string>> expected = {
      {LOG_LEVEL_WRN, "tunnel: channel_ is not a key of a block; did you mean channel_0?"},
      {LOG_LEVEL_WRN, "tunnel: channel_x is not a key of a block; did you mean channel_0?"},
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

}  // namespace
