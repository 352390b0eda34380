// The soundtrack is decoded on a worker while the project's blocks load: by engine_start it is
// there, whole, and plays.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/printf.h>

#include "common/content_engine_fixture.h"
#include "common/log_capture.h"
#include "media/soundsystem.h"
#include "variables/engine_context.h"

namespace {

using namespace std::chrono_literals;

// The same path is read from the archive by soundtrack_seconds, set as the project's soundtrack
// and then compared with what the sound system reports.
constexpr const char* soundtrack = "data/music/demo-final.ogg";

class MusicAtStartThreadTest : public content_test::sized_content_engine_fixture_t<64, 36> {
 protected:
  MusicAtStartThreadTest() : sized_content_engine_fixture_t("music_at_start") {}

  // The soundtrack's length as sox counts its samples, from the archive's own bytes.
  double soundtrack_seconds() {
    // A missing file gives -1, which fails the length assertion in the test.
    byte_vector_t bytes;
    if (!files().read_file(soundtrack, bytes)) return -1.0;
    // The process id in the name keeps test processes that run side by side from writing the same
    // temporary file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / fmt::sprintf("music_at_start_%d.ogg", int(getpid()));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    double samples = -1.0, rate = -1.0;
    // soxi runs twice, once for the sample count and once for the rate. If popen or the read
    // fails, that value stays -1 and the method returns -1.
    for (auto [option, target] : {std::pair{"-s", &samples}, std::pair{"-r", &rate}}) {
      if (FILE* pipe = popen(fmt::sprintf("soxi %s '%s'", option, path.string()).c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", target) != 1) *target = -1.0;
        pclose(pipe);
      }
    }
    std::filesystem::remove(path);
    // The length is samples divided by rate; for example, 6615000 samples at 44100 Hz gives 150 s.
    return samples > 0 && rate > 0 ? samples / rate : -1.0;
  }
};

TEST_F(MusicAtStartThreadTest, TheSoundtrackIsWholeAndPlaysAtEngineStart) {
  const double expected = soundtrack_seconds();
  // Requiring more than 100 s rules out the -1 failure value and a short clip.
  ASSERT_GT(expected, 100.0) << "the content build's soundtrack";
  log_capture_t log;
  ASSERT_TRUE(start_blocks(fmt::sprintf("[soundsystem]\nsoundtrack = \"%s\"\nvolume = 0.5\n", soundtrack)));
  engine_start();
  soundsystem_t* sound = engine_context->soundsystem;
  ASSERT_NE(sound, nullptr);
  ASSERT_TRUE(sound->has_music());
  EXPECT_EQ(sound->get_soundtrack(), soundtrack);
  // Exact equality means the decoded length matches sox's count, so the whole file was decoded
  // before engine_start returned.
  EXPECT_EQ(sound->get_length(), float(expected));
  EXPECT_EQ(sound->get_volume(), 0.5f);
  // No log line may report a failure to load the music.
  for (const auto& [level, text] : log.lines)
    EXPECT_EQ(text.find("Error loading music"), std::string::npos) << text;
  // The clock is the music from its start.
  EXPECT_LT(sound->get_position(), 0.5f);
  // The loop polls every 5 ms for up to 3 s until the position passes 0.1, which shows that the
  // music is advancing.
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (sound->get_position() < 0.1f && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_GE(sound->get_position(), 0.1f);
  engine_stop();
  // After the engine stops, setting the engine time moves the music position to exactly that time.
  engine_set_cur_time(120.0f);
  EXPECT_EQ(sound->get_position(), 120.0f);
}

}  // namespace
