// The sound system over the audio output: SDL's dummy driver plays in real time without a sound
// card, and its disk driver records what was played. Music is made by sox and oggenc.

#include "media/soundsystem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fmt/printf.h>

#include "common/filesystem_fixture.h"
#include "common/log_capture.h"
#include "engine/engine.h"
#include "libs/enki/task_scheduler.h"
#include "media/texture_manager.h"
#include "platform/bass/audio_decoder.h"
#include "platform/bass/bass.h"
#include "support/systems.h"
#include "text/serial_reader.h"
#include "text/serial_value.h"

namespace {

using namespace std::chrono_literals;
using serial::value_kind_t;

constexpr int rate = 44100;

// The texts of the lines logged at one level, in order.
std::vector<std::string> texts_at(const log_capture_t& log, int level) {
  std::vector<std::string> texts;
  for (const auto& line : log.lines)
    if (line.first == level) texts.push_back(line.second);
  return texts;
}

class SoundsystemTest : public filesystem_fixture_t {
 protected:
  void SetUp() override {
    filesystem_fixture_t::SetUp();
    saved_context_ = *engine_context;
    saved_systems_ = g_systems;
    *engine_context = engine_context_t{};
    systems_.filesystem = fs.get();
    g_systems = &systems_;
    setenv("SDL_AUDIODRIVER", audio_driver(), 1);
    start_new_soundsystem();
  }

  void TearDown() override {
    drop_soundsystem();
    *engine_context = saved_context_;
    g_systems = saved_systems_;
    filesystem_fixture_t::TearDown();
  }

  virtual const char* audio_driver() { return "dummy"; }

  // The player keeps its one sound system to the end; a test deletes each one it made.
  void drop_soundsystem() {
    if (!sound) return;
    sound->shutdown();
    destroy_soundsystem(sound);
    sound = nullptr;
  }

  // There is one audio output, so the previous sound system goes first.
  void start_new_soundsystem() {
    drop_soundsystem();
    auto created = create_soundsystem();
    ASSERT_TRUE(created.has_value()) << created.error();
    sound = *created;
  }

  // A two-note stereo chord, so that the left and right channels differ.
  std::string make_music(const std::string& name, double seconds) {
    const std::string wav = base + "/" + name + ".wav";
    const std::string command = fmt::sprintf(
        "sox -n -r %d -b 16 -c 2 '%s' synth %g sine 440 sine 554 gain -3 2>/dev/null && "
        "oggenc -Q -o '%s/%s' '%s'",
        rate, wav, seconds, base, name, wav);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return name;
  }

  // The soundsystem table of a project text; with `ahead`, begun with begin_load first.
  bool load_project(const std::string& soundsystem_table, bool ahead = false) {
    auto root = serial::parse_text(soundsystem_table, "");
    EXPECT_TRUE(root.has_value()) << (root ? "" : root.error());
    if (!root) return false;
    if (ahead) sound->begin_load(**root);
    return sound->load(**root);
  }

  // Waits until the position passes a value; the output plays in real time.
  bool wait_for_position_above(float seconds, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (sound->get_position() > seconds) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  soundsystem_t* sound = nullptr;
  engine_context_t saved_context_;
  systems_t* saved_systems_ = nullptr;
  systems_t systems_;
};

TEST_F(SoundsystemTest, RegistersItselfAndStartsWithoutMusic) {
  EXPECT_EQ(engine_context->soundsystem, sound);
  EXPECT_FALSE(sound->has_music());
  EXPECT_EQ(sound->get_length(), 180.0f);
  EXPECT_EQ(sound->get_volume(), 0.3f);
  EXPECT_EQ(sound->get_position(), 0.0f);
  EXPECT_EQ(sound->get_position_precise(), 0.0);
  // Operations that need music do nothing.
  sound->play();
  sound->set_position(5.0f);
  sound->pause();
  EXPECT_EQ(sound->get_position(), 0.0f);
}

TEST_F(SoundsystemTest, ProjectWithoutTableHasNoMusicAndVolumeZero) {
  ASSERT_TRUE(load_project("[settings]\nname = \"x\"\n"));
  EXPECT_FALSE(sound->has_music());
  EXPECT_EQ(sound->get_volume(), 0.0f);
  EXPECT_EQ(sound->get_length(), 180.0f);
  EXPECT_EQ(sound->get_soundtrack(), "");
}

TEST_F(SoundsystemTest, VolumeIsClampedToTheUnitRange) {
  struct case_t {
    const char* text;
    float expected;
  };
  const case_t cases[] = {{"1.7", 1.0f}, {"-0.2", 0.0f}, {"0.45", 0.45f},   {"1", 1.0f},
                          {"0", 0.0f},   {"1.0", 1.0f},  {"\"loud\"", 0.0f}};
  for (const case_t& c : cases) {
    ASSERT_TRUE(load_project(fmt::sprintf("[soundsystem]\nvolume = %s\n", c.text)));
    EXPECT_EQ(sound->get_volume(), c.expected) << c.text;
  }
  for (const case_t& c : {case_t{"", 3.5f}, case_t{"", -1.0f}, case_t{"", 0.25f}}) {
    sound->set_volume(c.expected);
    EXPECT_EQ(sound->get_volume(), std::clamp(c.expected, 0.0f, 1.0f));
  }
}

// The clamp keeps its values, and a value it changes is named with the one used instead.
TEST_F(SoundsystemTest, AVolumeOutsideTheUnitRangeIsClampedWithAWarning) {
  make_music("theme.ogg", 1.0);
  struct case_t {
    const char* text;
    float used;
    const char* warning;  // none: the volume is used as written
  };
  const case_t cases[] = {
      {"0", 0.0f, nullptr},
      {"1", 1.0f, nullptr},
      {"0.45", 0.45f, nullptr},
      {"1.001", 1.0f, "soundsystem: volume 1.001 is above 1; using 1"},
      {"2.5", 1.0f, "soundsystem: volume 2.5 is above 1; using 1"},
      {"1000", 1.0f, "soundsystem: volume 1000 is above 1; using 1"},
      {"-1000", 0.0f, "soundsystem: volume -1000 is below 0; using 0"},
      {"-0.001", 0.0f, "soundsystem: volume -0.001 is below 0; using 0"},
      {"-0.2", 0.0f, "soundsystem: volume -0.2 is below 0; using 0"},
      // A volume of another kind is named in its table too, not as the project's.
      {"\"0.7\"", 0.0f, "soundsystem: volume \"0.7\" is not a number; using 0"},
      {"true", 0.0f, "soundsystem: volume true is not a number; using 0"},
  };
  for (const bool music : {false, true}) {
    for (const case_t& c : cases) {
      SCOPED_TRACE(fmt::sprintf("%s, %s music", c.text, music ? "with" : "without"));
      log_capture_t log;
      ASSERT_TRUE(load_project(fmt::sprintf("[soundsystem]\n%svolume = %s\n",
                                            music ? "soundtrack = \"theme.ogg\"\n" : "", c.text)));
      EXPECT_EQ(sound->has_music(), music);
      EXPECT_EQ(sound->get_volume(), c.used);
      const std::vector<std::string> expected = c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
      EXPECT_EQ(texts_at(log, LOG_LEVEL_WRN), expected);
    }
  }
}

TEST_F(SoundsystemTest, SoundtrackLoadsWithItsLengthAndVolume) {
  make_music("theme.ogg", 2.0);
  ASSERT_TRUE(load_project("[soundsystem]\nsoundtrack = \"theme.ogg\"\nvolume = 0.8\n"));
  ASSERT_TRUE(sound->has_music());
  EXPECT_EQ(sound->get_length(), 2.0f);
  EXPECT_EQ(sound->get_volume(), 0.8f);
  EXPECT_EQ(sound->get_soundtrack(), "theme.ogg");
  EXPECT_EQ(sound->get_position(), 0.0f);

  sound->set_position(1.25f);
  EXPECT_EQ(sound->get_position(), 1.25f);
  EXPECT_EQ(sound->get_position_precise(), 1.25);

  sound->free_music();
  EXPECT_FALSE(sound->has_music());
  EXPECT_EQ(sound->get_soundtrack(), "");
  EXPECT_EQ(sound->get_length(), 2.0f);
  EXPECT_EQ(sound->get_volume(), 0.8f);
}

// Soundtracks at other rates than the output's, mono, 8 and 24 bits, in the formats users have:
// the length is the file's, and a seek lands on the whole frame at or before the time asked for, so
// the position reads back as that frame's time at the file's own rate.
TEST_F(SoundsystemTest, SoundtracksOfOtherRatesAndDepthsKeepTheirTimesInSeconds) {
  struct track_case_t {
    const char* file;
    const char* make;  // sox makes a 1.5 s tone as the file, or as "%1$s.wav" for its encoder
    int rate;
  };
  const track_case_t cases[] = {
      {"mono8.wav", "sox -D -n -r 22050 -b 8 -c 1 '%1$s' synth 1.5 sine 1000 gain -6", 22050},
      {"stereo24.flac",
       "sox -D -n -r 48000 -b 24 -c 2 '%1$s.wav' synth 1.5 sine 1000 gain -6 && sox '%1$s.wav' '%1$s'",
       48000},
      {"stereo16.ogg",
       "sox -D -n -r 48000 -b 16 -c 2 '%1$s.wav' synth 1.5 sine 1000 gain -6 && oggenc -Q '%1$s.wav' -o "
       "'%1$s'",
       48000},
      {"mono16.ogg",
       "sox -D -n -r 22050 -b 16 -c 1 '%1$s.wav' synth 1.5 sine 1000 gain -6 && oggenc -Q '%1$s.wav' -o "
       "'%1$s'",
       22050},
  };
  for (const track_case_t& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = base + "/" + c.file;
    const std::string command = fmt::sprintf(c.make, path);
    ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
    ASSERT_TRUE(load_project(fmt::sprintf("[soundsystem]\nsoundtrack = \"%s\"\nvolume = 0.5\n", c.file)));
    ASSERT_TRUE(sound->has_music());
    EXPECT_EQ(sound->get_length(), 1.5f);
    for (const float seconds : {0.5f, 1.25f, 0.1f, 0.25f, 1.5f}) {
      sound->set_position(seconds);
      const double frame = std::floor(static_cast<double>(seconds) * c.rate + 1e-6);
      EXPECT_EQ(sound->get_position_precise(), frame / c.rate) << seconds;
      EXPECT_EQ(sound->get_position(), static_cast<float>(frame / c.rate)) << seconds;
    }
  }
}

TEST_F(SoundsystemTest, UnloadResetsLengthAndVolume) {
  sound->unload();  // without music nothing changes
  EXPECT_EQ(sound->get_length(), 180.0f);
  make_music("theme.ogg", 1.0);
  ASSERT_TRUE(load_project("[soundsystem]\nsoundtrack = \"theme.ogg\"\nvolume = 0.9\n"));
  sound->unload();
  EXPECT_FALSE(sound->has_music());
  EXPECT_EQ(sound->get_length(), 0.0f);
  EXPECT_EQ(sound->get_volume(), 0.3f);
  EXPECT_EQ(sound->get_soundtrack(), "");
}

// A chained Ogg file plays its first stream alone: it is named, with the length that plays; a file of
// one stream, or of the same bytes cut before the second stream, gives no such line.
TEST_F(SoundsystemTest, AChainedOggFileIsNamedWithTheStreamThatPlays) {
  make_music("first.ogg", 1.0);
  make_music("second.ogg", 2.0);
  std::ifstream first(base + "/first.ogg", std::ios::binary), second(base + "/second.ogg", std::ios::binary);
  const std::string a{std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>()};
  const std::string b{std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>()};
  write("two.ogg", a + b);
  write("three.ogg", a + b + a);
  struct case_t {
    const char* path;
    const char* warning;  // none: all of it plays
  };
  const case_t cases[] = {
      {"first.ogg", nullptr},
      {"two.ogg", "Soundtrack two.ogg: it holds 2 Ogg streams (a chained or grouped file), and only the first, 1.0 s, "
                  "plays: write it as one stream"},
      {"three.ogg", "Soundtrack three.ogg: it holds 3 Ogg streams (a chained or grouped file), and only the first, "
                    "1.0 s, plays: write it as one stream"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.path);
    log_capture_t log;
    ASSERT_TRUE(load_project(fmt::sprintf("[soundsystem]\nsoundtrack = \"%s\"\nvolume = 0.5\n", c.path)));
    EXPECT_TRUE(sound->has_music());
    EXPECT_NEAR(sound->get_length(), 1.0f, 0.01f);
    const std::vector<std::string> expected = c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
    EXPECT_EQ(texts_at(log, LOG_LEVEL_WRN), expected);
  }
  // Only whole pages count: garbage after the first stream is not a stream.
  EXPECT_EQ(ogg_stream_count(reinterpret_cast<const uint8_t*>(a.data()), a.size()), 1u);
  const std::string cut = a + b.substr(0, 20);
  EXPECT_EQ(ogg_stream_count(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()), 1u);
  const std::string noise(64, 'x');
  EXPECT_EQ(ogg_stream_count(reinterpret_cast<const uint8_t*>(noise.data()), noise.size()), 0u);
}

TEST_F(SoundsystemTest, FailedSoundtracksLeaveNoMusicAndAreLogged) {
  make_music("theme.ogg", 1.0);
  write("noise.ogg", std::string(2048, 'x'));
  std::ifstream theme(base + "/theme.ogg", std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(theme), std::istreambuf_iterator<char>()};
  write("cut.ogg", whole.substr(0, whole.size() / 2));
  ASSERT_TRUE(sound->load_music("theme.ogg"));
  write("empty.ogg", "");
  // Beside the line naming the file, one says why it does not play.
  struct case_t {
    const char* path;
    const char* info;
    const char* why;
  };
  for (const case_t c : {case_t{"missing.ogg", "Error loading music. Error code: 2", "there is no such file"},
                         case_t{"empty.ogg", "Error loading music. Error code: 14", "the file is empty"},
                         case_t{"noise.ogg", "Error loading music. Error code: 29", "not a sound file (Format not recognised.)"},
                         case_t{"cut.ogg", "Error loading music. Error code: 29", "not a sound file (Supported file format but file is malformed.)"}}) {
    ASSERT_TRUE(sound->load_music("theme.ogg"));
    log_capture_t log;
    ASSERT_TRUE(load_project(fmt::sprintf("[soundsystem]\nsoundtrack = \"%s\"\nvolume = 0.5\n", c.path)));
    EXPECT_FALSE(sound->has_music()) << c.path;
    EXPECT_EQ(sound->get_volume(), 0.5f);
    EXPECT_TRUE(log.contains(LOG_LEVEL_INF, c.info)) << c.path;
    EXPECT_TRUE(log.contains(LOG_LEVEL_WRN, fmt::sprintf("Error loading music: %s", c.path))) << c.path;
    EXPECT_TRUE(log.contains(LOG_LEVEL_WRN,
                             fmt::sprintf("Soundtrack %s: %s; the show plays without music, its clock a stopwatch",
                                          c.path, c.why)))
        << c.path;
  }
  // An empty soundtrack neither loads nor frees.
  ASSERT_TRUE(sound->load_music("theme.ogg"));
  ASSERT_TRUE(load_project("[soundsystem]\nsoundtrack = \"\"\n"));
  EXPECT_TRUE(sound->has_music());
}

// A soundtrack at a rate the show's clock cannot follow, or longer than a soundtrack may be, is
// refused with BASS's code for it and a warning naming the file and why; no music is left, so the
// show's clock is the engine's stopwatch.
TEST_F(SoundsystemTest, SoundtracksPastTheBoundsAreRefusedNamingTheFileAndWhy) {
  struct case_t {
    const char* path;
    const char* make;  // sox writes the file named by %s
    const char* info;
    const char* warning;
  };
  const case_t cases[] = {
      {"slow.wav", "sox -D -r 7999 -c 1 -n -b 16 '%s' synth 0.1 sine 440", "Error loading music. Error code: 19",
       "Error loading music: slow.wav: its rate of 7999 Hz is outside the 8000 to 384000 Hz a soundtrack may have"},
      {"one-hertz.wav", "sox -D -r 1 -c 2 -n -b 16 '%s' synth 30s sine 0", "Error loading music. Error code: 19",
       "Error loading music: one-hertz.wav: its rate of 1 Hz is outside the 8000 to 384000 Hz a soundtrack may "
       "have"},
      {"fast.wav", "sox -D -r 384001 -c 1 -n -b 16 '%s' synth 0.1 sine 440", "Error loading music. Error code: 19",
       "Error loading music: fast.wav: its rate of 384001 Hz is outside the 8000 to 384000 Hz a soundtrack may "
       "have"},
      {"forty-minutes.flac", "sox -D -r 8000 -c 1 -n -b 16 '%s' trim 0 2400", "Error loading music. Error code: 1",
       "Error loading music: forty-minutes.flac: its header gives 19200000 frames, more than the 9600000 (1200 s "
       "at 8000 Hz) a soundtrack may hold"},
  };
  make_music("theme.ogg", 1.0);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string command = fmt::sprintf(c.make, base + "/" + c.path) + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(sound->load_music("theme.ogg"));
    log_capture_t log;
    ASSERT_TRUE(load_project(fmt::sprintf("[soundsystem]\nsoundtrack = \"%s\"\nvolume = 0.5\n", c.path)));
    EXPECT_FALSE(sound->has_music());
    EXPECT_EQ(sound->get_position(), 0.0f);
    EXPECT_EQ(texts_at(log, LOG_LEVEL_INF), std::vector<std::string>{c.info});
    EXPECT_EQ(texts_at(log, LOG_LEVEL_WRN), std::vector<std::string>{c.warning});
  }
}

TEST_F(SoundsystemTest, SavedTableHoldsTheBeatParametersWithTheirDefaults) {
  make_music("theme.ogg", 1.0);
  struct case_t {
    const char* beat_params;
    float c, v, deadzone, duration, use_variance;
  };
  const case_t cases[] = {
      {"", 4.5f, -1.5f, 0.25f, 0.1f, 0.0f},
      {"beat-params = {c = 2.0}", 2.0f, -1.5f, 0.25f, 0.1f, 1.0f},
      {"beat-params = {v = 3, deadzone = 0.5, duration = 0.2, use-variance = false}", 4.5f, 3.0f, 0.5f, 0.2f,
       0.0f},
      {"beat-params = {use-variance = 7}", 4.5f, -1.5f, 0.25f, 0.1f, 1.0f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.beat_params);
    start_new_soundsystem();
    ASSERT_TRUE(load_project(
        fmt::sprintf("[soundsystem]\nsoundtrack = \"theme.ogg\"\nvolume = 0.6\n%s\n", c.beat_params)));
    serial::value_t parent;
    sound->save(parent);
    const serial::value_t& table = parent.get("soundsystem", value_kind_t::table);
    EXPECT_EQ(table.get_string("soundtrack", ""), "theme.ogg");
    EXPECT_EQ(table.get_float("volume", -1), 0.6f);
    const serial::value_t& params = table.get("beat-params", value_kind_t::table);
    EXPECT_EQ(params.get_float("c", -9), c.c);
    EXPECT_EQ(params.get_float("v", -9), c.v);
    EXPECT_EQ(params.get_float("deadzone", -9), c.deadzone);
    EXPECT_EQ(params.get_float("duration", -9), c.duration);
    EXPECT_EQ(params.get_float("use-variance", -9), c.use_variance);
  }
  // Without music the table is written empty.
  sound->free_music();
  serial::value_t parent;
  sound->save(parent);
  const serial::value_t& table = parent.get("soundsystem", value_kind_t::table);
  EXPECT_TRUE(table.valid);
  EXPECT_TRUE(table.children.empty());
}

TEST_F(SoundsystemTest, BeatListsAreStoredByIndex) {
  sound->set_beats(2, {0.5f, 1.5f});
  sound->set_beats(5, {9.0f});
  EXPECT_EQ(sound->get_beats(2), (std::vector<float>{0.5f, 1.5f}));
  EXPECT_TRUE(sound->get_beats(0).empty());
  EXPECT_TRUE(sound->get_beats(5).empty());
  EXPECT_TRUE(sound->get_beats(-1).empty());
}

TEST_F(SoundsystemTest, ShutdownTwiceFreesNothingTwiceAndAllowsANewStart) {
  make_music("theme.ogg", 1.0);
  ASSERT_TRUE(sound->load_music("theme.ogg"));
  sound->shutdown();
  EXPECT_FALSE(sound->has_music());
  sound->shutdown();
  EXPECT_FALSE(sound->has_music());
  start_new_soundsystem();
  EXPECT_TRUE(sound->load_music("theme.ogg"));
}

TEST_F(SoundsystemTest, CreationFailsWhileTheOutputIsTaken) {
  auto second = create_soundsystem();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), fmt::sprintf("Error initializing BASS. Error code: %x", BASS_ERROR_ALREADY));
  EXPECT_EQ(engine_context->soundsystem, sound);
}

// Records the textures asked for.
class texture_recorder_t final : public texture_manager_t {
 public:
  void reload_changed_files() override {}
  texture_t* default_texture() override { return nullptr; }
  tl::expected<texture_t*, std::string> load_texture(const std::string&) override { return nullptr; }
  tl::expected<texture_t*, std::string> create_texture_from_pixels(const uint8_t*, int, int, int) override {
    return nullptr;
  }
  texture_t* find_texture(const std::string&) override { return nullptr; }
  std::vector<std::string> list_texture_names() override { return {}; }
  std::unique_ptr<texture_t> create_texture_2d(int width, int height, DXGI_FORMAT format,
                                               const void* data) override {
    requests.push_back({width, height, format, data});
    return std::make_unique<texture_t>();
  }
  HRESULT update_texture(texture_t&, const void*) override { return 0; }
  std::unique_ptr<texture_t> create_texture_3d(int, int, int, DXGI_FORMAT, const void*) override {
    return nullptr;
  }
  tl::expected<texture_t*, std::string> load_picture_texture(const std::string&, const uint8_t*,
                                                             size_t) override {
    return nullptr;
  }

  struct request_t {
    int width, height;
    DXGI_FORMAT format;
    const void* data;
  };
  std::vector<request_t> requests;
};

TEST_F(SoundsystemTest, HoldsABeatTextureFromTheTextureManagerUntilShutdown) {
  texture_recorder_t textures;
  engine_context->texture_manager = &textures;
  start_new_soundsystem();
  ASSERT_EQ(textures.requests.size(), 1u);
  EXPECT_EQ(textures.requests[0].width, 9);
  EXPECT_EQ(textures.requests[0].height, 16);
  EXPECT_EQ(textures.requests[0].format, DXGI_FORMAT_R32_FLOAT);
  EXPECT_EQ(textures.requests[0].data, nullptr);
  // Released once: the second shutdown (in TearDown) has nothing left to free.
  sound->shutdown();
  engine_context->texture_manager = nullptr;
}

// The position is read here while the audio thread advances it.
class SoundsystemThreadTest : public SoundsystemTest {};

TEST_F(SoundsystemThreadTest, PlaysInRealTimePausesResumesAndSeeks) {
  make_music("theme.ogg", 3.0);
  ASSERT_TRUE(load_project("[soundsystem]\nsoundtrack = \"theme.ogg\"\nvolume = 0.5\n"));

  const auto started = std::chrono::steady_clock::now();
  sound->play();
  ASSERT_TRUE(wait_for_position_above(0.2f));
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Never ahead of the wall clock by more than the device's buffer.
  EXPECT_LE(sound->get_position(), elapsed + 0.1);

  sound->pause();
  const float paused = sound->get_position();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sound->get_position(), paused);

  sound->set_position(2.0f);
  EXPECT_EQ(sound->get_position(), 2.0f);
  sound->play();
  ASSERT_TRUE(wait_for_position_above(2.05f));
  EXPECT_LT(sound->get_position(), 3.0f);
  ASSERT_TRUE(wait_for_position_above(2.999f));
  EXPECT_EQ(sound->get_position(), 3.0f);
}

// The soundtrack is opened on a worker between begin_load and load.
class SoundsystemDecodeThreadTest : public SoundsystemTest {
 protected:
  void SetUp() override {
    scheduler_.Initialize(4);
    systems_.scheduler = &scheduler_;
    SoundsystemTest::SetUp();
  }
  void TearDown() override {
    SoundsystemTest::TearDown();
    scheduler_.WaitforAllAndShutdown();
  }

  // The texts and levels of the music's own lines, in order.
  static std::vector<std::pair<int, std::string>> music_lines(const log_capture_t& log) {
    std::vector<std::pair<int, std::string>> lines;
    for (const auto& line : log.lines)
      if (line.second.find("music") != std::string::npos) lines.push_back(line);
    return lines;
  }

  enki::TaskScheduler scheduler_;
};

// A load begun ahead gives what a load alone gives: the same music, length, volume and seeks, or the
// same failures with the same lines, logged by load and not before.
TEST_F(SoundsystemDecodeThreadTest, ALoadBegunAheadEndsAsALoadAlone) {
  make_music("theme.ogg", 2.0);
  write("noise.ogg", std::string(2048, 'x'));
  const std::string slow = "sox -D -r 7999 -c 1 -n -b 16 '" + base + "/slow.wav' synth 0.1 sine 440 2>/dev/null";
  ASSERT_EQ(std::system(slow.c_str()), 0);
  for (const char* path : {"theme.ogg", "missing.ogg", "noise.ogg", "slow.wav"}) {
    const std::string table = fmt::sprintf("[soundsystem]\nsoundtrack = \"%s\"\nvolume = 0.8\n", path);
    std::vector<std::pair<int, std::string>> lines[2];
    float lengths[2], seeks[2];
    bool music[2];
    for (const bool ahead : {false, true}) {
      start_new_soundsystem();
      log_capture_t log;
      auto root = serial::parse_text(table, "");
      ASSERT_TRUE(root.has_value());
      if (ahead) {
        sound->begin_load(**root);
        scheduler_.WaitforAll();  // opened, failures included, before load is called
        EXPECT_TRUE(music_lines(log).empty()) << path;
        EXPECT_FALSE(sound->has_music()) << path;
      }
      ASSERT_TRUE(sound->load(**root));
      lines[ahead] = music_lines(log);
      music[ahead] = sound->has_music();
      lengths[ahead] = sound->get_length();
      EXPECT_EQ(sound->get_volume(), 0.8f) << path;
      sound->set_position(1.25f);
      seeks[ahead] = sound->get_position();
    }
    EXPECT_EQ(lines[1], lines[0]) << path;
    EXPECT_EQ(music[1], music[0]) << path;
    EXPECT_EQ(lengths[1], lengths[0]) << path;
    EXPECT_EQ(seeks[1], seeks[0]) << path;
  }
  // The lines a load alone gives, as the project has always logged them.
  start_new_soundsystem();
  log_capture_t log;
  ASSERT_TRUE(load_project("[soundsystem]\nsoundtrack = \"noise.ogg\"\n", true));
  const std::vector<std::pair<int, std::string>> expected{
      {LOG_LEVEL_INF, "Error loading music. Error code: 29"},
      {LOG_LEVEL_WRN, "Error loading music: noise.ogg"},
      {LOG_LEVEL_WRN, "Soundtrack noise.ogg: not a sound file (Format not recognised.); the show plays without music, its clock a stopwatch"}};
  EXPECT_EQ(music_lines(log), expected);
}

// The music a load begun ahead takes plays from its start with the file's own length; a load of
// another soundtrack than the one begun loads that one, and an unused opening is freed at shutdown.
TEST_F(SoundsystemDecodeThreadTest, TheBegunSoundtrackIsTheOneLoadedOrNone) {
  make_music("theme.ogg", 2.0);
  make_music("other.ogg", 1.5);
  auto begun = serial::parse_text("[soundsystem]\nsoundtrack = \"theme.ogg\"\n", "");
  ASSERT_TRUE(begun.has_value());
  sound->begin_load(**begun);
  ASSERT_TRUE(load_project("[soundsystem]\nsoundtrack = \"other.ogg\"\nvolume = 0.5\n"));
  EXPECT_EQ(sound->get_soundtrack(), "other.ogg");
  EXPECT_EQ(sound->get_length(), 1.5f);

  ASSERT_TRUE(load_project("[soundsystem]\nsoundtrack = \"theme.ogg\"\nvolume = 0.5\n", true));
  EXPECT_EQ(sound->get_soundtrack(), "theme.ogg");
  EXPECT_EQ(sound->get_length(), 2.0f);
  EXPECT_EQ(sound->get_position(), 0.0f);
  sound->play();
  ASSERT_TRUE(wait_for_position_above(0.05f));

  // Begun and never loaded: shutdown frees it (the leak check would see it otherwise).
  sound->begin_load(**begun);
  sound->shutdown();
  EXPECT_FALSE(sound->has_music());
}

// A start beside the engine's other services ends as a creation and a load alone: the same music,
// length and lines, or the same failures logged by load. A start nothing takes releases the output,
// so the next sound system opens one; a soundtrack no load asks for is freed at shutdown.
TEST_F(SoundsystemDecodeThreadTest, AStartBesideTheEngineEndsAsACreationAndALoadAlone) {
  make_music("theme.ogg", 2.0);
  write("noise.ogg", std::string(2048, 'x'));
  for (const char* path : {"theme.ogg", "missing.ogg", "noise.ogg"}) {
    const std::string table = fmt::sprintf("[soundsystem]\nsoundtrack = \"%s\"\nvolume = 0.8\n", path);
    auto root = serial::parse_text(table, "");
    ASSERT_TRUE(root.has_value());
    std::vector<std::pair<int, std::string>> lines[2];
    float lengths[2];
    bool music[2];
    for (const bool beside : {false, true}) {
      drop_soundsystem();
      log_capture_t log;
      if (beside) start_soundsystem(**root);
      auto created = create_soundsystem();
      ASSERT_TRUE(created.has_value()) << created.error();
      sound = *created;
      sound->begin_load(**root);
      ASSERT_TRUE(sound->load(**root));
      lines[beside] = music_lines(log);
      music[beside] = sound->has_music();
      lengths[beside] = sound->get_length();
    }
    EXPECT_EQ(lines[1], lines[0]) << path;
    EXPECT_EQ(music[1], music[0]) << path;
    EXPECT_EQ(lengths[1], lengths[0]) << path;
  }

  const auto theme = serial::parse_text("[soundsystem]\nsoundtrack = \"theme.ogg\"\n", "");
  ASSERT_TRUE(theme.has_value());
  drop_soundsystem();
  start_soundsystem(**theme);
  cancel_soundsystem_start();
  start_new_soundsystem();
  ASSERT_TRUE(load_project("[soundsystem]\nsoundtrack = \"theme.ogg\"\n"));
  EXPECT_EQ(sound->get_length(), 2.0f);
  sound->play();
  ASSERT_TRUE(wait_for_position_above(0.05f));

  drop_soundsystem();
  start_soundsystem(**theme);
  auto created = create_soundsystem();
  ASSERT_TRUE(created.has_value()) << created.error();
  sound = *created;
  ASSERT_TRUE(load_project("[soundsystem]\nsoundtrack = \"missing.ogg\"\n"));
  EXPECT_FALSE(sound->has_music());
}

// Records the played samples to a file.
class SoundsystemDiskTest : public SoundsystemTest {
 protected:
  void SetUp() override {
    setenv("SDL_DISKAUDIOFILE", (std::filesystem::temp_directory_path() / output_name()).c_str(), 1);
    SoundsystemTest::SetUp();
  }
  const char* audio_driver() override { return "disk"; }
  static std::string output_name() {
    return fmt::sprintf("soundsystem_disk_%d.raw", static_cast<int>(getpid()));
  }

  static std::vector<int16_t> read_samples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }
};

// After a seek to 1 s, the device plays silence, then the second half of the decoded music
// (decoded independently by sox) at the project's volume, then silence again.
TEST_F(SoundsystemDiskTest, PlayedSamplesAreTheMusicFromTheSeekOnAtTheVolume) {
  make_music("theme.ogg", 1.5);
  const std::string reference_path = base + "/reference.raw";
  ASSERT_EQ(
      std::system(fmt::sprintf("sox '%s/theme.ogg' -t raw -e signed -b 16 -c 2 '%s' trim 1.0 2>/dev/null",
                               base, reference_path)
                      .c_str()),
      0);
  const std::vector<int16_t> reference = read_samples(reference_path);
  ASSERT_EQ(reference.size(), static_cast<size_t>(rate / 2 * 2));

  ASSERT_TRUE(load_project("[soundsystem]\nsoundtrack = \"theme.ogg\"\nvolume = 0.25\n"));
  sound->set_position(1.0f);
  sound->play();
  ASSERT_TRUE(wait_for_position_above(1.4999f, 5000ms));
  drop_soundsystem();  // closes the output file after the last block
  const std::string output_path = (std::filesystem::temp_directory_path() / output_name()).string();
  const std::vector<int16_t> output = read_samples(output_path);
  std::filesystem::remove(output_path);

  size_t start = 0;
  while (start < output.size() && output[start] == 0) ++start;
  ASSERT_LT(start, output.size()) << "nothing was played";
  start -= start % 2;  // the first sample of a frame
  // The music starts at a zero crossing of both channels only by chance: search a few frames back.
  size_t best_start = start;
  double best_error = 1e30;
  for (size_t back = 0; back <= 16 && back <= start; back += 2) {
    if (start - back + reference.size() > output.size()) continue;
    double worst = 0;
    for (size_t i = 0; i < reference.size(); ++i)
      worst = std::max(worst, std::abs(output[start - back + i] - reference[i] * 0.25));
    if (worst < best_error) {
      best_error = worst;
      best_start = start - back;
    }
  }
  EXPECT_LE(best_error, 2.0);
  // Left and right differ: the channels were not swapped or mixed down.
  EXPECT_NE(output[best_start + 2000], output[best_start + 2001]);
  for (size_t i = best_start + reference.size(); i < output.size(); ++i) ASSERT_EQ(output[i], 0) << i;
}

}  // namespace
