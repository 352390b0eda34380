// Ctrl+C in a terminal (SIGINT) and a service manager's stop (SIGTERM) end the player as closing its
// window does: the frame loop ends, the engine closes, the shutdown runs and the exit code is 0. While
// the settings dialog shows they close the dialog as its close box does.

#include <gtest/gtest.h>

#include "player_run.h"
#include "x_session.h"

#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

namespace {

using player_run::count_of;
using player_run::player_run_t;

// When the signal comes.
enum class moment_t {
  dialog,   // the settings dialog waits for its answer
  loading,  // the window is open and the engine loads the production
  playing,  // frames are being presented
};

struct termination_case_t {
  const char* name;
  // The test player that starts without a project (quick to its first frame), or the player with
  // the bundled production.
  bool bundled_production;
  int signal;
  moment_t moment;
};
void PrintTo(const termination_case_t& c, std::ostream* out) { *out << c.name; }

std::string executable(const termination_case_t& c) {
  return c.bundled_production ? player_run::player_path()
                              : std::string(PUMBLECRISP_BINARY_DIR) + "/test-bin/pumblecrisp_missing_project";
}

class PlayerTerminationTest : public ::testing::TestWithParam<termination_case_t> {
 protected:
  void SetUp() override {
    if (x_session::display_t::get().name().empty()) GTEST_SKIP() << "no X display and Xvfb could not be started";
  }
};

constexpr const char* first_frame_line = "First frame presented";

TEST_P(PlayerTerminationTest, EndsAsClosingItsWindowDoes) {
  const termination_case_t& c = GetParam();
  player_run_t run(executable(c), {});
  switch (c.moment) {
    case moment_t::dialog:
      ASSERT_FALSE(run.wait_for_dialog().empty()) << run.log();
      break;
    case moment_t::loading:
      // The window opens before the engine loads; the production's load takes seconds.
      ASSERT_FALSE(run.start_playing().empty()) << run.log();
      break;
    case moment_t::playing:
      ASSERT_FALSE(run.start_playing().empty()) << run.log();
      ASSERT_TRUE(run.wait_for_log(first_frame_line, 1, 120)) << run.log();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      break;
  }
  run.send_signal(c.signal);
  const int code = run.wait_exit();
  const std::string log = run.log();

  if (c.moment == moment_t::dialog) {
    EXPECT_EQ(code, 1) << log;
    EXPECT_EQ(count_of(log, "WRN] Unable to init graphics: Error in show dialog\n"), 1u) << log;
    EXPECT_EQ(log.find("Engine::"), std::string::npos) << log;
    return;
  }
  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(count_of(log, "Engine::close"), 1u) << log;
  // Noted during the load, the request is answered by the loop's first pass, which draws nothing.
  EXPECT_EQ(count_of(log, first_frame_line), c.moment == moment_t::playing ? 1u : 0u) << log;
  if (c.bundled_production) {
    EXPECT_NE(log.find("Engine::start"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, PlayerTerminationTest,
    ::testing::Values(termination_case_t{"SigtermWhilePlaying", false, SIGTERM, moment_t::playing},
                      termination_case_t{"SigintWhilePlaying", false, SIGINT, moment_t::playing},
                      termination_case_t{"SigintWhileTheProductionLoads", true, SIGINT, moment_t::loading},
                      termination_case_t{"SigtermInTheDialog", false, SIGTERM, moment_t::dialog}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
