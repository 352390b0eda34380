// The show's clock with a soundtrack at the ends of the rates it may have, just outside them and far
// outside: at a rate it may have, the clock is the music's position, which a seek sets to the frame;
// at one outside, the soundtrack is refused with a warning naming the file and its rate, and the
// clock is the engine's stopwatch, as without a soundtrack, never the music's steps of a whole
// second at 1 Hz.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <fmt/printf.h>

#include "common/content_engine_fixture.h"
#include "common/forwarding_filesystem.h"
#include "common/log_capture.h"
#include "common/scratch_directory.h"
#include "engine/engine_impl.h"
#include "media/soundsystem.h"
#include "variables/engine_context.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* soundtrack = "data/music/rate.wav";

// A silent 16-bit mono WAV written by sox, of 2 s at a rate it may have, of 30 frames outside.
byte_vector_t silent_wav(uint32_t rate, bool plays) {
  const std::filesystem::path dir = test_support::make_scratch_directory("soundtrack_rate");
  const std::filesystem::path path = dir / "rate.wav";
  const std::string command = fmt::sprintf("sox -D -r %u -c 1 -n -b 16 '%s' synth %s sine 0 2>/dev/null", rate,
                                           path.string(), plays ? "2" : "30s");
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(path, std::ios::binary);
  byte_vector_t bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove_all(dir);
  return bytes;
}

struct rate_case_t {
  const char* name;
  uint32_t rate;
  bool plays;
};
void PrintTo(const rate_case_t& c, std::ostream* out) { *out << c.name; }

class SoundtrackRateThreadTest : public content_test::sized_content_engine_fixture_t<64, 36>,
                                 public testing::WithParamInterface<rate_case_t> {
 protected:
  SoundtrackRateThreadTest() : sized_content_engine_fixture_t("soundtrack_rate") {}

  static engine_impl_t& engine() { return *static_cast<engine_impl_t*>(engine_context->engine); }
};

TEST_P(SoundtrackRateThreadTest, TheClockIsTheMusicAtARateItFollowsAndTheStopwatchOtherwise) {
  const rate_case_t c = GetParam();
  const byte_vector_t music = silent_wav(c.rate, c.plays);
  ASSERT_FALSE(music.empty());
  read_through(std::make_unique<test_support::with_file_t>(files(), soundtrack, music));
  log_capture_t log;
  ASSERT_TRUE(start(fmt::sprintf("[settings]\nproject-name = \"rate\"\nfade-mode = 0\nsound-fade-out = 0.0\n"
                                 "[soundsystem]\nsoundtrack = \"%s\"\nvolume = 0.5\n"
                                 "[[blocks]]\nclass-name = \"dummy\"\nid = 1\nstart-time = 0.0\nend-time = 60.0\n",
                                 soundtrack)));
  soundsystem_t* sound = engine_context->soundsystem;
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->has_music(), c.plays);
  const std::string refusal =
      fmt::sprintf("Error loading music: %s: its rate of %u Hz is outside the 8000 to 384000 Hz a soundtrack may have",
                   soundtrack, c.rate);
  EXPECT_EQ(log.contains(LOG_LEVEL_WRN, refusal), !c.plays);

  // A seek reads back within a frame of the lowest rate.
  engine_set_cur_time(0.3f);
  EXPECT_NEAR(engine().get_cur_time(), 0.3f, 1.0f / 8000);
  if (c.plays) {
    EXPECT_NEAR(sound->get_position(), 0.3f, 1.0f / c.rate);
  }

  // Running, the time moves on from the seek in many small steps, read from the music or the
  // stopwatch: each reading lies between the source's readings just before and just after it.
  engine_start();
  auto source = [&] { return c.plays ? sound->get_position() : engine().timer.seconds(); };
  float last = engine().get_cur_time();
  int readings_between = 0, steps = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (last < 1.3f && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    const float before = source();
    const float now = engine().get_cur_time();
    const float after = source();
    if (now < before || now > after) ++readings_between;
    if (now != last) ++steps;
    last = now;
  }
  engine_stop();
  EXPECT_GE(last, 1.3f) << "the time did not move on";
  EXPECT_EQ(readings_between, 0) << "readings not from " << (c.plays ? "the music" : "the stopwatch");
  // At 1 Hz the music would step twice in that time.
  EXPECT_GE(steps, 10);
}

INSTANTIATE_TEST_SUITE_P(Rates, SoundtrackRateThreadTest,
                         testing::Values(rate_case_t{"Lowest", 8000, true}, rate_case_t{"Highest", 384000, true},
                                         rate_case_t{"JustBelow", 7999, false},
                                         rate_case_t{"JustAbove", 384001, false}, rate_case_t{"OneHertz", 1, false},
                                         rate_case_t{"FarAbove", 2147483647, false}),
                         [](const testing::TestParamInfo<rate_case_t>& info) { return info.param.name; });

}  // namespace
