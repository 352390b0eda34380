// A project whose "settings" give a "cur-time" plays from that time with its soundtrack at the same
// place, and ends at its last block's end: the stopwatch, the music and the end test agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "common/content_engine_fixture.h"
#include "common/forwarding_filesystem.h"
#include "engine/engine_impl.h"
#include "media/soundsystem.h"
#include "variables/engine_context.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* soundtrack = "data/music/start-time.wav";
constexpr int sample_rate = 8000;

// A silent 16-bit mono WAV of the given length.
byte_vector_t silent_wav(float seconds) {
  const uint32_t frames = uint32_t(seconds * sample_rate);
  const uint32_t data_bytes = frames * 2;
  byte_vector_t bytes(44 + data_bytes, 0);
  size_t at = 0;
  auto text = [&](const char* four) {
    for (int i = 0; i < 4; ++i) bytes[at++] = uint8_t(four[i]);
  };
  auto number = [&](uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes[at++] = uint8_t(v >> (8 * i));
  };
  text("RIFF");
  number(36 + data_bytes, 4);
  text("WAVE");
  text("fmt ");
  number(16, 4);
  number(1, 2);  // PCM
  number(1, 2);  // mono
  number(sample_rate, 4);
  number(sample_rate * 2, 4);
  number(2, 2);
  number(16, 2);
  text("data");
  number(data_bytes, 4);
  return bytes;
}

struct start_case_t {
  const char* name;
  float music_seconds;
};
void PrintTo(const start_case_t& c, std::ostream* out) { *out << c.name; }

// Two scenes, the last one short, so that playing it through takes little time.
constexpr float start_time = 14.0f;
constexpr float end_time = 14.6f;

class start_time_fixture_t : public content_test::sized_content_engine_fixture_t<64, 36> {
 protected:
  start_time_fixture_t() : sized_content_engine_fixture_t("start_time") {}

  bool start_with_music(float music_seconds) {
    read_through(std::make_unique<test_support::with_file_t>(files(), soundtrack, silent_wav(music_seconds)));
    return start(fmt::sprintf(
        "[settings]\nproject-name = \"start\"\ncur-time = %g\nfade-mode = 0\nsound-fade-out = 0.0\n"
        "[soundsystem]\nsoundtrack = \"%s\"\nvolume = 0.5\n"
        "[[blocks]]\nclass-name = \"dummy\"\nid = 1\nstart-time = 0.0\nend-time = %g\n"
        "[[blocks]]\nclass-name = \"dummy\"\nid = 2\nstart-time = %g\nend-time = %g\n",
        start_time, soundtrack, start_time, start_time, end_time));
  }

  static engine_impl_t& engine() { return *static_cast<engine_impl_t*>(engine_context->engine); }

  bool tick() {
    runtime->begin_frame();
    resources->begin_frame();
    return engine_tick();
  }
};

class StartTimeThreadTest : public start_time_fixture_t, public testing::WithParamInterface<start_case_t> {};

// The soundtrack as long as the timeline (the music position would be the clock to its end), one
// longer, and a cut one that ends before the start time (the stopwatch keeps the time past it).
TEST_P(StartTimeThreadTest, PlaysFromTheStartTimeWithTheMusicThereAndEndsAtTheLastBlocksEnd) {
  const float music_seconds = GetParam().music_seconds;
  ASSERT_TRUE(start_with_music(music_seconds));
  soundsystem_t* sound = engine_context->soundsystem;
  ASSERT_NE(sound, nullptr);
  ASSERT_TRUE(sound->has_music());
  ASSERT_NEAR(sound->get_length(), music_seconds, 0.001f);
  // Where the music waits: at the start time, or at its end when it ends before that.
  const float music_start = std::min(start_time, music_seconds);
  EXPECT_NEAR(sound->get_position(), music_start, 0.001f);
  EXPECT_NEAR(engine().get_cur_time(), start_time, 0.001f);
  // Stopped, a frame stands at the start time; it also prepares what the first frame draws with,
  // which takes long enough to skip over the whole last scene.
  EXPECT_TRUE(tick());
  EXPECT_NEAR(engine().get_cur_time(), start_time, 0.001f);

  engine_start();
  std::vector<float> times;
  // How far the music strays from where it should be: beside the stopwatch while it lasts, at its
  // end (silent) after that.
  float worst_music_error = 0.0f, worst_at = 0.0f;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    const float before = engine().get_cur_time();
    const float stopwatch = engine().timer.seconds();
    const float music = sound->get_position();
    times.push_back(before);
    float error = 0.0f;
    if (stopwatch < music_seconds - 0.1f) error = std::abs(music - stopwatch);
    if (stopwatch > music_seconds + 0.1f) error = std::abs(music - music_seconds);
    if (error > worst_music_error) worst_music_error = error, worst_at = before;
    ended = !tick();
  }
  // The audio output takes its frames in bursts, and on a loaded machine (the sanitizers, tests side
  // by side) a burst can come some tenths of a second late; a music left behind at its start would
  // be the whole start time away.
  EXPECT_LT(worst_music_error, 1.0f) << "at engine time " << worst_at;
  ASSERT_TRUE(ended) << "the show did not end by itself";
  ASSERT_GE(times.size(), 2u);
  EXPECT_NEAR(times.front(), start_time, 0.25f) << "the first frame is at the start time";
  // Every frame that went on lies in the show's time from the start time, in order.
  for (size_t i = 0; i < times.size(); ++i) {
    const bool went_on = i + 1 < times.size();
    if (times[i] < start_time || (went_on && times[i] >= end_time) || (i > 0 && times[i] < times[i - 1])) {
      ADD_FAILURE() << "frame " << i << " at " << times[i] << " s";
      break;
    }
  }
  EXPECT_GE(engine().get_cur_time(), end_time) << "the last tick ends the show at its end, not before";
}

INSTANTIATE_TEST_SUITE_P(Soundtracks, StartTimeThreadTest,
                         testing::Values(start_case_t{"AsLongAsTheTimeline", end_time},
                                         start_case_t{"Longer", 30.0f}, start_case_t{"EndingBefore", 10.0f}),
                         [](const testing::TestParamInfo<start_case_t>& info) { return info.param.name; });

using SeekThreadTest = start_time_fixture_t;

// A seek moves the music with the stopwatch; one past the end of a cut soundtrack leaves the music
// at its end rather than where it was.
TEST_F(SeekThreadTest, MovesTheMusicWithTheStopwatchAndPastItsEndLeavesItThere) {
  ASSERT_TRUE(start_with_music(10.0f));
  soundsystem_t* sound = engine_context->soundsystem;
  ASSERT_TRUE(sound->has_music());
  const struct {
    float seek, music, time;
  } seeks[] = {{5.0f, 5.0f, 5.0f}, {12.0f, 10.0f, 12.0f}, {2.5f, 2.5f, 2.5f}, {-3.0f, 0.0f, 0.0f}};
  for (const auto& s : seeks) {
    engine_set_cur_time(s.seek);
    EXPECT_NEAR(sound->get_position(), s.music, 0.001f) << "seek to " << s.seek;
    EXPECT_NEAR(engine().get_cur_time(), s.time, 0.001f) << "seek to " << s.seek;
    EXPECT_NEAR(engine().timer.seconds(), s.time, 0.001f) << "seek to " << s.seek;
  }
}

}  // namespace
