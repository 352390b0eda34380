// The authoring guide's example production (docs/examples/first-show), built from its folder as
// ./scripts/play builds one (staged with the player's own shader files, compiled, packed into
// bin/first-show.dat), played headless through the engine's exports from its first frame to its
// last. The expected pixels follow from the project by hand: the keys at block-local times, the
// block fades, the texture's stored values, Reinhard's operator with its gamma and the final gamma
// pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/content_engine_fixture.h"
#include "common/frame_images.h"
#include "common/log_capture.h"
#include "engine/engine.h"
#include "media/soundsystem.h"
#include "support/log.h"

namespace {

using frame_images::channel;
using rgb_t = std::array<double, 3>;

int display_value(double encoded) { return int(std::lround(255.0 * std::clamp(encoded, 0.0, 1.0))); }
// Linear light through the final gamma 2.2 pass.
double gamma_encoded(double linear) { return std::pow(std::clamp(linear, 0.0, 1.0), 1.0 / 2.2); }
// Reinhard's operator at exposure 1, gamma-encoded by the operator itself (gamma 2.2).
double reinhard_encoded(double linear) { return gamma_encoded(linear / (1.0 + linear)); }

// The glow's colour keys: (0.1, 0.05, 0.2) at 0 s and (0.5, 0.25, 0.0) at 2 s, linear.
rgb_t glow_colour(double local) {
  const double f = std::clamp(local / 2.0, 0.0, 1.0);
  return {0.1 + 0.4 * f, 0.05 + 0.2 * f, 0.2 - 0.2 * f};
}

class AuthoringExampleTest : public content_test::sized_content_engine_fixture_t<64, 36> {
 protected:
  AuthoringExampleTest() : sized_content_engine_fixture_t("first_show", "first-show.dat") {}

  void SetUp() override {
    sized_content_engine_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(files().read_text_file("projects/first-show.proj.toml", project_));
  }

  // The pixel shows the display values `encoded` (0 to 1) within `tolerance` steps per channel.
  void expect_pixel(const std::vector<uint32_t>& frame, int x, int y, const rgb_t& encoded,
                    const std::string& what, int tolerance = 2) const {
    const uint32_t p = frame[size_t(y) * width + size_t(x)];
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(channel(p, k), display_value(encoded[k]), tolerance)
          << what << ", pixel " << x << "," << y << " channel " << k;
  }

  // The glow scene: the colour keys, times 1 + u across the screen ("spread" 1, u at the pixel's
  // centre), weighted by `fade` in linear light before the final gamma pass.
  void expect_glow(const std::vector<uint32_t>& frame, double local, double fade, int x, int y,
                   const std::string& what) const {
    const rgb_t c = glow_colour(local);
    const double u = (x + 0.5) / double(width);
    rgb_t encoded{};
    for (int k = 0; k < 3; ++k) encoded[k] = gamma_encoded(c[k] * (1.0 + u) * fade);
    expect_pixel(frame, x, y, encoded, what);
  }

  std::string project_;
};

// The picture's texels as stored (2 x 2: grey 128 and white over orange and dark blue), one per
// quarter of the screen, times the gain, through Reinhard; `fade` weights the encoded values.
constexpr std::array<rgb_t, 4> checker = {{{128 / 255.0, 128 / 255.0, 128 / 255.0},
                                           {1.0, 1.0, 1.0},
                                           {1.0, 128 / 255.0, 0.0},
                                           {0.0, 64 / 255.0, 128 / 255.0}}};

TEST_F(AuthoringExampleTest, PlaysFromItsFirstFrameToItsLastWithoutAWarning) {
  log_capture_t log;
  ASSERT_TRUE(start(project_));
  ASSERT_NE(engine_context->soundsystem, nullptr);
  EXPECT_TRUE(engine_context->soundsystem->has_music());
  EXPECT_NEAR(engine_context->soundsystem->get_length(), 6.5f, 0.01f);

  // At 10 frames a second every frame shows a scene (never the empty frame's colour) until the last
  // block ends at 6 s, the 61st frame.
  int frames = 0;
  for (bool playing = true; playing && frames < 80; ++frames) {
    const std::vector<uint32_t> frame = frame_at(0.1f * float(frames), &playing);
    const uint32_t p = frame[size_t(height / 2) * width + size_t(width / 2)];
    if (playing) {
      EXPECT_FALSE(channel(p, 0) == 26 && channel(p, 1) == 51 && channel(p, 2) == 128)
          << "nothing drawn at " << 0.1f * float(frames);
    }
  }
  EXPECT_EQ(frames, 61);
  for (const auto& [level, text] : log.lines) EXPECT_LT(level, LOG_LEVEL_WRN) << text;
}

// Key times are the block's own: the glow block starts at 0, so its colour at 1 s is half way
// between its keys; at 0.25 s its fade-in (linear, 0.5 s) weighs it by a half.
TEST_F(AuthoringExampleTest, GlowFollowsItsKeysAndFadesIn) {
  ASSERT_TRUE(start(project_));
  struct probe_t {
    float time;
    double fade;
  };
  for (const probe_t probe : {probe_t{1.0f, 1.0}, {2.5f, 1.0}, {0.25f, 0.5}, {2.75f, 0.5}}) {
    const std::vector<uint32_t> frame = frame_at(probe.time);
    for (const int x : {2, 31, 61})
      expect_glow(frame, probe.time, probe.fade, x, 18, "glow at " + std::to_string(probe.time));
  }
}

// The picture block starts at 3 s, so at 4.5 s its gain key curve (1 at 0, 3 at 3) gives 2. Its
// chain ends in the tonemapping block and its root turns FXAA off, so no final gamma pass runs: the
// texels, stored values times the gain, go through Reinhard and its own gamma only. At 3.25 s the
// chain fades in over the encoded values.
TEST_F(AuthoringExampleTest, PictureIsTonemappedWithoutASecondGamma) {
  ASSERT_TRUE(start(project_));
  struct probe_t {
    float time;
    double gain;
    double fade;
  };
  for (const probe_t probe : {probe_t{4.5f, 2.0, 1.0}, {3.25f, 1.0 + 2.0 * 0.25 / 3.0, 0.5}}) {
    const std::vector<uint32_t> frame = frame_at(probe.time);
    const std::array<std::array<int, 2>, 4> quarters = {{{16, 9}, {48, 9}, {16, 27}, {48, 27}}};
    for (size_t q = 0; q < 4; ++q) {
      rgb_t encoded{};
      for (int k = 0; k < 3; ++k) encoded[k] = probe.fade * reinhard_encoded(checker[q][k] * probe.gain);
      expect_pixel(frame, quarters[q][0], quarters[q][1], encoded,
                   "picture at " + std::to_string(probe.time) + ", quarter " + std::to_string(q));
    }
  }
}

// The guide's bloom example (docs/examples/bloom-show): a square of light (4, 3, 2) in the middle of
// a black screen, from x 26 to 37 and y 14 to 20 at 64 x 36, with the bloom block above it. The
// glow's shape is judged, not its values; the whole block must load and play without a warning.
class AuthoringBloomExampleTest : public content_test::sized_content_engine_fixture_t<64, 36> {
 protected:
  AuthoringBloomExampleTest() : sized_content_engine_fixture_t("bloom_show", "bloom-show.dat") {}
  uint32_t at(const std::vector<uint32_t>& frame, int x, int y) const {
    return frame[size_t(y) * width + size_t(x)];
  }
};

TEST_F(AuthoringBloomExampleTest, SpreadsTheSquaresLightAroundIt) {
  std::string project;
  ASSERT_TRUE(files().read_text_file("projects/bloom-show.proj.toml", project));
  log_capture_t log;
  ASSERT_TRUE(start(project));
  // The square itself stays white; the black around it is lit by the glow within a few pixels of
  // its edges, less with the distance, and the far parts of the screen stay black.
  const std::vector<uint32_t> frame = frame_at(1.0f);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(channel(at(frame, 32, 18), k), 255u) << "square, channel " << k;
  for (const auto& [x, y] : {std::pair{24, 18}, {39, 18}, {32, 12}, {32, 22}})
    EXPECT_GT(channel(at(frame, x, y), 0), 60u) << "2 pixels off the square at " << x << "," << y;
  EXPECT_GT(channel(at(frame, 24, 18), 0), channel(at(frame, 22, 18), 0)) << "the glow falls off";
  for (const auto& [x, y] : {std::pair{2, 2}, {61, 33}, {4, 18}, {59, 18}, {32, 2}})
    for (int k = 0; k < 3; ++k) EXPECT_LE(channel(at(frame, x, y), k), 2u) << "far at " << x << "," << y;
  bool playing = true;
  frame_at(2.0f, &playing);
  EXPECT_FALSE(playing);
  for (const auto& [level, text] : log.lines) EXPECT_LT(level, LOG_LEVEL_WRN) << text;
}

}  // namespace
