// The bundled production played headless through the engine's exports: the archive the build
// made, the real shader, texture, sound and sync-track services, frames rendered at chosen times
// and read back from the back buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "engine/engine.h"
#include "media/soundsystem.h"
#include "files/filesystem.h"
#include "files/toml_file.h"
#include "common/content_engine_fixture.h"
#include "common/frame_images.h"
#include "common/graphics_test_support.h"
#include "common/allocation_counter.h"

namespace {

namespace fs = std::filesystem;
using frame_images::channel;
using frame_images::compare_frames;
using frame_images::frame_difference_t;
using frame_images::read_png;
using frame_images::write_png;

// The display value of a linear one after the gamma 2.2 pass, in an 8-bit back buffer.
int display_value(double linear) { return int(std::lround(255.0 * std::pow(std::clamp(linear, 0.0, 1.0), 1.0 / 2.2))); }

class DemoPlaybackTest : public content_test::sized_content_engine_fixture_t<320, 180> {
 protected:
  DemoPlaybackTest() : sized_content_engine_fixture_t("demo_playback") {}

  void SetUp() override {
    sized_content_engine_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(files().read_text_file("projects/demo-final.proj.toml", project_));
  }

  uint32_t at(const std::vector<uint32_t>& frame, int x, int y) {
    return frame[size_t(y) * width + size_t(x)];
  }

  std::string project_;
};

TEST_F(DemoPlaybackTest, PlaysTheProductionAtChosenTimes) {
  log_capture_t log;
  ASSERT_TRUE(start(project_));
  ASSERT_NE(engine_context->engine, nullptr);
  EXPECT_FALSE(current_engine()->get_blocks().empty());
  for (const auto& [level, text] : log.lines) {
    EXPECT_NE(text.rfind("Trying to create unsupported class id", 0), 0u) << text;
    EXPECT_LT(level, LOG_LEVEL_WRN) << text;
  }

  // At 0 s every chain root fades in from weight 0: the whole frame is black.
  std::vector<uint32_t> first = frame_at(0.0f);
  for (int y : {0, height / 2, height - 1}) {
    for (int x : {0, width / 2, width - 1}) {
      EXPECT_EQ(first[size_t(y) * width + x] & 0xffffffu, 0u) << x << "," << y;
    }
  }

  // Mid-scene the letterbox bars (6 % of the height) are black and the picture between them is not
  // one flat colour.
  std::vector<uint32_t> scene = frame_at(6.0f);
  for (int x : {0, width / 3, width - 1}) {
    EXPECT_EQ(at(scene, x, 1) & 0xffffffu, 0u) << "top bar at " << x;
    EXPECT_EQ(at(scene, x, height - 2) & 0xffffffu, 0u) << "bottom bar at " << x;
  }
  int lit = 0;
  uint32_t reference = at(scene, 0, height / 2);
  int differing = 0;
  for (int y = height / 4; y < 3 * height / 4; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = at(scene, x, y);
      lit += (channel(p, 0) + channel(p, 1) + channel(p, 2)) > 30 ? 1 : 0;
      differing += (p & 0xffffffu) != (reference & 0xffffffu) ? 1 : 0;
    }
  }
  EXPECT_GT(lit, 0) << "the scene draws something";
  EXPECT_GT(differing, width) << "the scene is structured";

  // Past the last block (124 s) and before the music's end nothing is active: the back buffer
  // keeps the frame colour and the timeline has ended.
  bool playing = true;
  std::vector<uint32_t> after = frame_at(125.5f, &playing);
  EXPECT_FALSE(playing);
  uint32_t p = at(after, width / 2, height / 2);
  EXPECT_NEAR(channel(p, 0), 26, 1);
  EXPECT_NEAR(channel(p, 1), 51, 1);
  EXPECT_NEAR(channel(p, 2), 128, 1);
}

// The flashes over the tunnel's camera cut and the starts of the metaballs and the fractal light
// the letterbox bars, where the grade below them is exactly black. There a pixel follows from the
// fades and blend modes alone: the flash colour (1, 0.85, 0.7) times its strength (1 at the flash's
// start, falling linearly to 0 after 1 s), added or screened over black, times the chain's fade
// weight (smoothstep over the 0.5 s block fade-in or the 0.25 s camera fade), then gamma 2.2.
TEST_F(DemoPlaybackTest, FlashesOverTheBarsFollowFromFadesAndBlendModes) {
  ASSERT_TRUE(start(project_));
  struct flash_case_t {
    float time;
    double strength;
    double fade;
    const char* what;
  };
  const flash_case_t cases[] = {
      {20.125f, 0.875, 0.5, "added at the tunnel's cut, the second span's camera fade halfway in"},
      {20.5f, 0.5, 1.0, "added at the tunnel's cut, after the camera fade"},
      {26.25f, 0.75, 0.5, "added at the metaballs' start, the block fade halfway in"},
      {26.75f, 0.25, 1.0, "added at the metaballs' start, after the block fade; the first span does not fade"},
      {40.125f, 0.875, 0.15625, "screened at the fractal's start, a quarter into the block fade"},
  };
  const double flash[3] = {1.0, 0.85, 0.7};
  for (const flash_case_t& c : cases) {
    std::vector<uint32_t> frame = frame_at(c.time);
    for (int y : {2, height - 3}) {
      for (int x : {4, width / 2, width - 5}) {
        const uint32_t p = at(frame, x, y);
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(channel(p, k), display_value(c.fade * c.strength * flash[k]), 1)
              << c.what << " at " << c.time << " s, pixel " << x << "," << y << " channel " << k;
        }
      }
    }
  }
}

// Frames at one time in each scene and across the cuts, against the images kept beside this test
// (data/demo_frames). llvmpipe may round differently on another CPU, and a ray that grazes a surface
// can then hit or miss, so a frame matches when its mean channel difference is at most 1.5 and at
// most 1 % of its pixels are further off than 24 in a channel. A wrong blend, fade, camera or
// scene changes far more. PUMBLECRISP_UPDATE_FRAMES=1 writes the expected images anew.
TEST_F(DemoPlaybackTest, FramesMatchTheExpectedImages) {
  ASSERT_TRUE(start(project_));
  const fs::path expected_dir = fs::path(PUMBLECRISP_TEST_DATA) / "demo_frames";
  const fs::path output_dir = fs::path(PUMBLECRISP_BINARY_DIR) / "test-output/demo_frames";
  const bool update = std::getenv("PUMBLECRISP_UPDATE_FRAMES") != nullptr;
  // Among them the post effects: the intro's rings (2, 4), the tunnel's glow (15, 22.5), the sky and
  // sun shafts behind the metaballs (29, 32, 34.5), the fractal's bloom with its trail and streaks
  // (44, 47.25, 50.75) and the plasma's tonemapped chain (57, 60, 63); the intro text (2, 4); the
  // knot with depth of field (70), the tile transition into the L-system (75, 77.5), its camera spans
  // (82, 90) and the grid deform (86); the particle ring with the greetings (97, 102.5), the credits
  // (108) and the GPU fountain (113 to 122).
  for (float t : {2.0f,  4.0f,  8.0f,  15.0f, 22.5f, 29.0f,  32.0f,  34.5f, 44.0f,  47.25f, 50.75f,
                  57.0f, 60.0f, 63.0f, 70.0f, 75.0f, 77.5f,  82.0f,  86.0f, 90.0f,  97.0f,  102.5f,
                  108.0f, 113.0f, 117.5f, 122.0f}) {
    const std::vector<uint32_t> frame = frame_at(t);
    const std::string name = fmt::sprintf("frame_%05.2f.png", t);
    if (update) {
      ASSERT_TRUE(write_png(expected_dir / name, frame, width, height)) << name;
      continue;
    }
    const auto expected = read_png(expected_dir / name, width, height);
    ASSERT_TRUE(expected.has_value()) << "no expected image " << name;
    const frame_difference_t d = compare_frames(frame, *expected, 24);
    if (!frame_images::frames_match(d)) {
      write_png(output_dir / name, frame, width, height);
      ADD_FAILURE() << name << ": mean difference " << d.mean << ", " << 100.0 * d.far_fraction
                    << " % of pixels far off; the frame is in " << (output_dir / name).string();
    }
  }
}

// A frame like the one before allocates nothing on the heap: the frame's lists keep their storage
// and the published variables are reached through handles. At one time in each scene the engine,
// playing, first renders a few frames, which make what the scene needs (pooled targets, textures,
// the driver's shader variants, which the driver may compile only at a later frame's draw), then
// one more with the allocations counted, from every thread.
TEST_F(DemoPlaybackTest, RepeatedFramesAllocateNothing) {
  ASSERT_TRUE(start(project_));
  engine_start();
  for (float t : {2.0f, 15.0f, 29.0f, 44.0f, 57.0f, 70.0f, 77.5f, 86.0f, 97.0f, 108.0f, 117.5f}) {
    for (int warm_up = 0; warm_up < 3; ++warm_up) frame_at(t);
    // Work the load left running on the workers (the particles' pre-warm) is not the frame's.
    g_systems->scheduler->WaitforAll();
    engine_set_cur_time(t);
    runtime->begin_frame();
    resources->begin_frame();
    uint64_t allocations = 0, bytes = 0;
    {
      test_support::allocation_counter_t counter;
      engine_tick();
      allocations = counter.count();
      bytes = counter.bytes();
    }
    EXPECT_EQ(allocations, 0u) << "the frame at " << t << " s allocated " << bytes << " bytes";
  }
  engine_stop();
}

}  // namespace
