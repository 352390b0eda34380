// The guide's example production docs/examples/effects-tour, built from its folder as
// ./scripts/play builds one and played headless from its first frame to its last. Each of its
// classes is judged by what it draws at 64 x 36: where the expected values follow from the project
// and the player's shaders by hand (the intro's ring, the grid deform's moved ramp, the tile
// transition's tiles, the mesh's lit square) they are compared with them; where they do not (the
// streak, the light shafts, the blur) the picture's shape is bounded.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/content_engine_fixture.h"
#include "common/frame_images.h"
#include "common/log_capture.h"
#include "engine/block_base.h"
#include "engine/engine.h"
#include "support/log.h"

namespace {

using frame_images::channel;
constexpr double pi = 3.14159265358979;

// A linear value through the final gamma 2.2 pass, as a display value 0 to 255.
int encoded(double linear) {
  return int(std::lround(255.0 * std::pow(std::clamp(linear, 0.0, 1.0), 1.0 / 2.2)));
}

class EffectsTourExampleTest : public content_test::sized_content_engine_fixture_t<64, 36> {
 protected:
  EffectsTourExampleTest() : sized_content_engine_fixture_t("effects_tour", "effects-tour.dat") {}

  void SetUp() override {
    sized_content_engine_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string project;
    ASSERT_TRUE(files().read_text_file("projects/effects-tour.proj.toml", project));
    edit(project);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(start(project));
  }
  // The project as played; the tour's own unless a variant changes it.
  virtual void edit(std::string&) const {}

  int at(const std::vector<uint32_t>& frame, int x, int y, int k) const {
    return channel(frame[size_t(y) * width + size_t(x)], k);
  }
  int sum(const std::vector<uint32_t>& frame, int x, int y) const {
    return at(frame, x, y, 0) + at(frame, x, y, 1) + at(frame, x, y, 2);
  }
  // Tiles of 16 x 18 pixels turn over along the diagonal: tile (i, j) starts turning at 0.5 × (i / 4
  // + j / 2) × 0.5 of the block and takes half of it. A tile's centre stays in place and shows red
  // (the scene before) while it has turned less than half way, green after, shaded by 0.35 + 0.65 ×
  // |cos(turn π)| and by the fade `weight` of the transition's own chain.
  void expect_tiles(const std::vector<uint32_t>& frame, float progress, double weight) const {
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 2; ++j) {
        const double delay = 0.5 * (i / 4.0 + j / 2.0);
        const double turn = std::clamp((progress - 0.5 * delay) * 2.0, 0.0, 1.0);
        const double c = std::cos(turn * pi);
        const int lit = encoded(weight * (0.35 + 0.65 * std::abs(c)));
        const int x = 16 * i + 8, y = 18 * j + 9;
        // A tile seen edge-on (less than a pixel wide at its centre) shows the black behind it.
        const bool edge_on = 8.0 * std::abs(c) < 1.0;
        const std::string what =
            "tile " + std::to_string(i) + "," + std::to_string(j) + " at " + std::to_string(progress);
        EXPECT_NEAR(at(frame, x, y, 0), c >= 0 && !edge_on ? lit : 0, 2) << what;
        EXPECT_NEAR(at(frame, x, y, 1), c < 0 && !edge_on ? lit : 0, 2) << what;
        EXPECT_EQ(at(frame, x, y, 2), 0) << what;
      }
    }
  }
};

TEST_F(EffectsTourExampleTest, PlaysFromItsFirstFrameToItsLastWithoutAWarning) {
  log_capture_t log;
  // At 10 frames a second every frame shows a scene (never the empty frame's colour) until the last
  // block ends at 10 s, the 101st frame.
  int frames = 0;
  for (bool playing = true; playing && frames < 120; ++frames) {
    const std::vector<uint32_t> frame = frame_at(0.1f * float(frames), &playing);
    if (playing) {
      EXPECT_FALSE(at(frame, 32, 18, 0) == 26 && at(frame, 32, 18, 1) == 51 && at(frame, 32, 18, 2) == 128)
          << "nothing drawn at " << 0.1f * float(frames);
    }
  }
  EXPECT_EQ(frames, 101);
  expect_quiet_with_every_block_drawn(log);
}

// One white ring of radius frac(t × spread / 4) × 2 in units of half the screen's height (4.5
// pixels at 0.5 s, 8.1 at 0.9 s): along the middle rows it is brightest there, on both sides.
TEST_F(EffectsTourExampleTest, IntroRingOpensAtItsSpeed) {
  struct probe_t {
    float time;
    int left, right;  // the columns nearest to the ring's radius
  };
  for (const probe_t probe : {probe_t{0.5f, 27, 36}, {0.9f, 23, 40}}) {
    const std::vector<uint32_t> frame = frame_at(probe.time);
    for (const int y : {17, 18}) {
      int brightest_left = 0, brightest_right = 32;
      for (int x = 0; x < 32; ++x)
        if (sum(frame, x, y) > sum(frame, brightest_left, y)) brightest_left = x;
      for (int x = 32; x < width; ++x)
        if (sum(frame, x, y) > sum(frame, brightest_right, y)) brightest_right = x;
      EXPECT_EQ(brightest_left, probe.left) << "at " << probe.time << ", row " << y;
      EXPECT_EQ(brightest_right, probe.right) << "at " << probe.time << ", row " << y;
      EXPECT_GT(at(frame, probe.left, y, 0), 100) << "at " << probe.time << ", row " << y;
      EXPECT_EQ(at(frame, probe.left, y, 0), at(frame, probe.left, y, 2)) << "white, at " << probe.time;
    }
  }
}

// The ring of particles, 4 units across at 20 units' distance with a field of view of 1: 4 /
// (20 × tan 0.5) × 18 = 6.6 pixels from the centre. Light is added only near it, in its colour.
TEST_F(EffectsTourExampleTest, ParticlesLightARingInTheirColour) {
  const std::vector<uint32_t> frame = frame_at(1.5f);
  const double radius = 4.0 / (20.0 * std::tan(0.5)) * 18.0;
  int lit = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (sum(frame, x, y) < 30) continue;
      ++lit;
      const double d = std::hypot(x + 0.5 - 32.0, y + 0.5 - 18.0);
      EXPECT_NEAR(d, radius, 2.5) << "lit off the ring at " << x << "," << y;
      EXPECT_GE(at(frame, x, y, 0), at(frame, x, y, 1)) << x << "," << y;
      EXPECT_GE(at(frame, x, y, 1), at(frame, x, y, 2)) << x << "," << y;
    }
  }
  // The ring's circumference is 41 pixels.
  EXPECT_GT(lit, 30);
  // The four points of the compass on the ring are lit.
  for (const auto& [x, y] : {std::pair{25, 18}, {38, 18}, {32, 11}, {32, 24}})
    EXPECT_GT(sum(frame, x, y) + sum(frame, x, y - 1), 150) << "on the ring at " << x << "," << y;
}

// The spot covers x 30 to 33 and y 16 to 19. Its light is smeared sideways, tinted blue: beside it
// the light reaches 4 pixels, above and below it half as far and fainter at the same distance.
TEST_F(EffectsTourExampleTest, StreakSmearsTheSpotSidewaysInItsTint) {
  const std::vector<uint32_t> frame = frame_at(2.5f);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(at(frame, 31, 17, k), 255) << "the spot, channel " << k;
  for (const int y : {16, 19}) {
    for (const int d : {1, 2, 3, 4}) {
      EXPECT_GT(at(frame, 30 - d, y, 0), 30) << "left by " << d << ", row " << y;
      EXPECT_GT(at(frame, 33 + d, y, 0), 30) << "right by " << d << ", row " << y;
      EXPECT_NEAR(at(frame, 30 - d, y, 0), at(frame, 33 + d, y, 0), 2) << "symmetric, " << d;
      EXPECT_GT(at(frame, 30 - d, y, 2), at(frame, 30 - d, y, 0)) << "tinted blue, " << d;
    }
  }
  for (const int x : {30, 33}) {
    EXPECT_LT(at(frame, x, 16 - 2, 0) + 40, at(frame, 30 - 2, 17, 0)) << "fainter above, column " << x;
    EXPECT_LT(at(frame, x, 19 + 2, 0) + 40, at(frame, 33 + 2, 17, 0)) << "fainter below, column " << x;
    EXPECT_LE(at(frame, x, 16 - 3, 0), 2) << "above, column " << x;
    EXPECT_LE(at(frame, x, 19 + 3, 0), 2) << "below, column " << x;
  }
  for (const auto& [x, y] : {std::pair{2, 2}, {61, 33}, {20, 18}, {44, 18}})
    for (int k = 0; k < 3; ++k) EXPECT_LE(at(frame, x, y, k), 2) << "far at " << x << "," << y;
}

// The wall (0.05 grey) shows unchanged where no shaft reaches it, in the corners; around the window
// (radius 5.4 pixels) the sun's light brightens it, less with the distance, the same on both sides.
TEST_F(EffectsTourExampleTest, VolumetricLightBrightensTheWallAroundTheWindow) {
  const std::vector<uint32_t> frame = frame_at(3.5f);
  const int wall = encoded(0.05);
  for (const auto& [x, y] : {std::pair{0, 0}, {63, 0}, {0, 35}, {63, 35}, {3, 18}})
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(at(frame, x, y, k), wall, 2) << "corner " << x << "," << y;
  for (const int y : {17, 18}) {
    EXPECT_GT(at(frame, 25, y, 0), wall + 60) << "beside the window, row " << y;
    EXPECT_GT(at(frame, 25, y, 0), at(frame, 20, y, 0) + 20) << "row " << y;
    EXPECT_GT(at(frame, 20, y, 0), at(frame, 12, y, 0) + 10) << "row " << y;
    EXPECT_NEAR(at(frame, 25, y, 0), at(frame, 38, y, 0), 2) << "row " << y;
    EXPECT_NEAR(at(frame, 20, y, 0), at(frame, 43, y, 0), 2) << "row " << y;
  }
  // The sun itself, in the window, is white.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(at(frame, 31, 17, k), 255) << "the sun, channel " << k;
}

// The ramp shows u = x / 64 (through the point sampler: texel floor(64 u), value (texel + 0.5) /
// 64). The grid of 4 x 4 tiles keeps its edge vertices; the vertex at x = ±0.5, y = 0 moves out by
// sin(0.5 π) × 0.4 × 0.5 = 0.2, and the centre stays. Along the middle rows the ramp is stretched
// between the centre and x = ±0.7, and squeezed beyond.
TEST_F(EffectsTourExampleTest, GridDeformMovesTheRampWithItsVertices) {
  const std::vector<uint32_t> frame = frame_at(4.5f);
  auto shown = [](double u) { return encoded((std::floor(std::clamp(u, 0.0, 0.999) * 64.0) + 0.5) / 64.0); };
  auto u_at = [](double x_ndc) {
    const double moved = 0.7;
    const double s = x_ndc < 0 ? -1.0 : 1.0, a = std::abs(x_ndc);
    const double q = a < moved ? 0.25 * a / moved : 0.25 + 0.25 * (a - moved) / (1.0 - moved);
    return 0.5 + s * q;
  };
  for (const int y : {17, 18}) {
    for (int x = 0; x < width; x += 3) {
      const double x_ndc = (x + 0.5) / 32.0 - 1.0;
      const double u = u_at(x_ndc);
      // One texel either way: the rows lie 1/36 off the grid's middle line.
      const int low = shown(u - 1.0 / 64.0), high = shown(u + 1.0 / 64.0);
      EXPECT_GE(at(frame, x, y, 0), low - 2) << "column " << x << ", row " << y;
      EXPECT_LE(at(frame, x, y, 0), high + 2) << "column " << x << ", row " << y;
    }
  }
  // Moved, not shown as it is: at x = 54 the undeformed ramp is 12 steps brighter. The top row lies
  // on the grid's edge and keeps the ramp.
  EXPECT_LE(at(frame, 54, 17, 0) + 8, shown(54.5 / 64.0));
  for (int x = 0; x < width; x += 7) EXPECT_NEAR(at(frame, x, 0, 0), shown((x + 0.5) / 64.0), 2) << x;
}

TEST_F(EffectsTourExampleTest, TileTransitionTurnsFromTheSceneBeforeToTheSceneAfter) {
  for (const float progress : {0.0f, 0.5f, 0.95f}) expect_tiles(frame_at(6.0f + progress), progress, 1.0);
}

// The tour with smoothstep fades of 0.4 s: the scenes the transition reads lie outside their own
// spans, where they do not fade, so the tiles show them fully, faded only by the transition's own
// chain: 3f² − 2f³ of f = 0.25 at 0.1 s into its span, none in its middle, 1 − (3f² − 2f³) of f =
// 0.5 at 0.2 s before its end.
class EffectsTourWithFadesTest : public EffectsTourExampleTest {
 protected:
  void edit(std::string& project) const override {
    const std::string plain = "fade-mode = 0\nblock-fade-in = 0.0\ncamera-fade-in = 0.0\n";
    const size_t found = project.find(plain);
    ASSERT_NE(found, std::string::npos);
    project.replace(found, plain.size(), "fade-mode = 2\nblock-fade-in = 0.4\ncamera-fade-in = 0.25\n");
  }
};

TEST_F(EffectsTourWithFadesTest, TileTransitionShowsBothScenesFadedOnlyByItsOwnChain) {
  struct probe_t {
    float progress;
    double weight;
  };
  for (const probe_t probe : {probe_t{0.1f, 0.15625}, {0.5f, 1.0}, {0.8f, 0.5}})
    expect_tiles(frame_at(6.0f + probe.progress), probe.progress, probe.weight);
}

// The transition written with its first input only: the line at the start says so, and the block
// draws nothing (its tiles would show a scene that is not there), so its span is black.
class EffectsTourWithoutToTextureTest : public EffectsTourExampleTest {
 protected:
  void edit(std::string& project) const override {
    const std::string line = "  {displayname = \"toTexture\", type = 3, block-id = 11, is-dynamic = true},\n";
    const size_t found = project.find(line);
    ASSERT_NE(found, std::string::npos);
    project.erase(found, line.size());
  }
};

TEST_F(EffectsTourWithoutToTextureTest, TileTransitionIsNamedAndDrawsNothing) {
  // Loaded again, so that the log holds the load's lines.
  std::string project;
  ASSERT_TRUE(files().read_text_file("projects/effects-tour.proj.toml", project));
  edit(project);
  stop();
  log_capture_t log;
  ASSERT_TRUE(start(project));
  for (const float progress : {0.0f, 0.5f, 0.95f}) expect_tiles(frame_at(6.0f + progress), progress, 0.0);
  std::vector<std::string> warnings;
  for (const auto& [level, text] : log.lines)
    if (level == LOG_LEVEL_WRN) warnings.push_back(text);
  EXPECT_EQ(warnings, std::vector<std::string>{"turn: bound-inputs has no toTexture (input 1), which class "
                                               "tile-transition reads; the block draws nothing"});
}

// The square of side 2 at 3 units in front of the camera (field of view 1) covers x 21 to 42 and
// y 7 to 28; each pixel there shows the mesh shader's fixed colour lit by its fixed sun, as derived
// from the pixel's point on the square; the rest stays the clear colour, black.
TEST_F(EffectsTourExampleTest, MeshCoversItsProjectedSquareInItsFixedColour) {
  const std::vector<uint32_t> frame = frame_at(8.5f);
  const double h = std::tan(0.5), aspect = 64.0 / 36.0;
  const std::array<double, 3> albedo = {0.85, 0.6, 0.35};
  const double sun_length = std::sqrt(0.4 * 0.4 + 0.8 * 0.8 + 0.45 * 0.45);
  const std::array<double, 3> l = {0.4 / sun_length, 0.8 / sun_length, -0.45 / sun_length};
  int covered = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = ((x + 0.5) / 32.0 - 1.0) * h * aspect, dy = (1.0 - (y + 0.5) / 18.0) * h;
      const double wx = 3.0 * dx, wy = 3.0 * dy;  // the pixel's point on the plane z = 0
      const double margin = std::max(std::abs(wx), std::abs(wy));
      // Pixels within a pixel of the edge are left to the final FXAA pass.
      const double pixel = 2.0 * h * 3.0 / 36.0;
      if (std::abs(margin - 1.0) < pixel) continue;
      const std::string what = "pixel " + std::to_string(x) + "," + std::to_string(y);
      if (margin > 1.0) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(at(frame, x, y, k), 0) << what;
        continue;
      }
      ++covered;
      // n = (0, 0, -1); v from the point to the camera at (0, 0, -3).
      const double vl = std::sqrt(wx * wx + wy * wy + 9.0);
      const std::array<double, 3> v = {-wx / vl, -wy / vl, -3.0 / vl};
      std::array<double, 3> half = {l[0] + v[0], l[1] + v[1], l[2] + v[2]};
      const double hl = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
      const double diffuse = std::max(0.0, -l[2]);
      const double specular = 0.35 * std::pow(std::max(0.0, -half[2] / hl), 24.0);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(at(frame, x, y, k), encoded(albedo[k] * (0.12 + 0.88 * diffuse) + specular), 2) << what;
    }
  }
  EXPECT_EQ(covered, 20 * 20);
}

// Depth of field over the square from 9 s, focused far behind it: the square's edge, sharp on its
// own, is blurred. Light spreads out over the black and the square's rim darkens, and no two
// neighbours along the middle row differ much.
TEST_F(EffectsTourExampleTest, DepthOfFieldBlursTheSquaresEdge) {
  const std::vector<uint32_t> sharp = frame_at(8.5f);
  const std::vector<uint32_t> blurred = frame_at(9.5f);
  ASSERT_EQ(at(sharp, 20, 17, 0), 0);
  ASSERT_GT(at(sharp, 21, 17, 0), 150);
  for (const int y : {17, 18}) {
    for (int x = 1; x < width; ++x)
      EXPECT_LT(std::abs(at(blurred, x, y, 0) - at(blurred, x - 1, y, 0)), 20)
          << "column " << x << ", row " << y;
    EXPECT_GT(at(blurred, 20, y, 0), 60) << "outside the edge, row " << y;
    EXPECT_GT(at(blurred, 16, y, 0), 30) << "further out, row " << y;
    EXPECT_LT(at(blurred, 21, y, 0), at(sharp, 21, y, 0) - 20) << "inside the edge, row " << y;
  }
  EXPECT_GT(at(blurred, 32, 18, 0), at(blurred, 21, 18, 0)) << "brightest in the middle";
}

}  // namespace
