// The coverage production (data/coverage-production, packed by the build into bin/coverage.dat)
// played headless through the engine's exports. Each of its scenes shows one feature at a known
// time, drawn from flat colours and simple patterns, so the expected pixels are worked out here by
// hand: a blend mode's formula on two flat colours, a sampler on a texture of a few texels, a fade's
// weight at a known time, a tonemapping operator on a flat input, then the gamma 2.2 pass into the
// 8-bit back buffer (FXAA leaves flat areas as they are). Where a scene can only be judged by its
// shape (streaks, particles), the test says what the frame shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "common/content_engine_fixture.h"
#include "common/frame_images.h"
#include "common/log_capture.h"
#include "engine/engine.h"
#include "media/soundsystem.h"
#include "support/log.h"

namespace {

namespace fs = std::filesystem;
using frame_images::channel;
using rgb_t = std::array<double, 3>;

// The display value of a linear one after the gamma 2.2 pass, in an 8-bit back buffer.
int display_value(double linear) {
  return int(std::lround(255.0 * std::pow(std::clamp(linear, 0.0, 1.0), 1.0 / 2.2)));
}
// The linear value a display value came from.
double linear_value(int display) { return std::pow(display / 255.0, 2.2); }

class CoverageProductionTest : public content_test::sized_content_engine_fixture_t<128, 72> {
 protected:
  CoverageProductionTest() : sized_content_engine_fixture_t("coverage_production", "coverage.dat") {}

  void SetUp() override {
    sized_content_engine_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(files().read_text_file("projects/coverage.proj.toml", project_));
  }

  // The production as written, or with one settings line replaced.
  std::string project_with(const std::string& line, const std::string& replacement) const {
    std::string text = project_;
    const size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) text.replace(at, line.size(), replacement);
    return text;
  }

  uint32_t at(const std::vector<uint32_t>& frame, int x, int y) const {
    return frame[size_t(y) * width + size_t(x)];
  }

  // The pixel shows `linear` (before gamma) within `tolerance` display steps per channel.
  void expect_pixel(const std::vector<uint32_t>& frame, int x, int y, const rgb_t& linear,
                    const std::string& what, int tolerance = 2) const {
    const uint32_t p = at(frame, x, y);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(channel(p, k), display_value(linear[k]), tolerance)
          << what << ", pixel " << x << "," << y << " channel " << k;
  }

  // The same colour over a grid of pixels inside the rectangle [x0, x1) x [y0, y1).
  void expect_area(const std::vector<uint32_t>& frame, int x0, int y0, int x1, int y1, const rgb_t& linear,
                   const std::string& what, int tolerance = 2) const {
    for (int y = y0 + 1; y < y1; y += std::max(1, (y1 - y0) / 3))
      for (int x = x0 + 1; x < x1; x += std::max(1, (x1 - x0) / 3))
        expect_pixel(frame, x, y, linear, what, tolerance);
  }

  // The left half of the frame shows `left`, the right half `right` (the middle column is left out).
  void expect_halves(const std::vector<uint32_t>& frame, const rgb_t& left, const rgb_t& right,
                     const std::string& what) const {
    expect_area(frame, 0, 0, width / 2 - 1, height, left, what + ", left half");
    expect_area(frame, width / 2 + 1, 0, width, height, right, what + ", right half");
  }

  // Writes the frame for a look at it when asked to (PUMBLECRISP_WRITE_FRAMES=1).
  void keep(const std::vector<uint32_t>& frame, const std::string& name) const {
    if (!std::getenv("PUMBLECRISP_WRITE_FRAMES")) return;
    frame_images::write_png(
        fs::path(PUMBLECRISP_BINARY_DIR) / "test-output/coverage_frames" / (name + ".png"), frame, width,
        height);
  }

  std::string project_;
};

// The two flat colours of the blend scenes: the base below and the block blended over it.
constexpr rgb_t blend_base = {0.2, 0.5, 0.9};
constexpr rgb_t blend_top = {0.7, 0.3, 0.4};

rgb_t blend_of(int mode, const rgb_t& a, const rgb_t& b) {
  rgb_t out{};
  for (int k = 0; k < 3; ++k) {
    const double x = a[k], y = b[k];
    switch (mode) {
      case 1:
        out[k] = x + y;
        break;
      case 2:
        out[k] = x * y;
        break;
      case 3:
        out[k] = 1.0 - (1.0 - x) * (1.0 - y);
        break;
      case 4:
        out[k] = std::min(x, y);
        break;
      case 5:
        out[k] = std::max(x, y);
        break;
      case 6:
        out[k] = std::abs(x - y);
        break;
      case 7:
        out[k] = 1.0 - std::abs(1.0 - x - y);
        break;
      default:
        out[k] = y;
        break;  // lerp with the parameter 1: all of the image below
    }
  }
  return out;
}

TEST_F(CoverageProductionTest, PlaysFromItsFirstFrameToItsLast) {
  log_capture_t log;
  ASSERT_TRUE(start(project_));
  for (const auto& [level, text] : log.lines) EXPECT_LT(level, LOG_LEVEL_WRN) << text;
  // "cur-time" 0.5: the show starts there, with its music at the same place.
  EXPECT_NEAR(current_engine()->get_cur_time(), 0.5f, 0.001f);
  ASSERT_NE(engine_context->soundsystem, nullptr);
  EXPECT_TRUE(engine_context->soundsystem->has_music());
  EXPECT_NEAR(engine_context->soundsystem->get_length(), 27.0f, 0.01f);
  EXPECT_NEAR(engine_context->soundsystem->get_position(), 0.5f, 0.001f);

  // Every frame at 10 a second: each draws something (no scene leaves the frame colour), and the
  // show goes on until its last block ends at 26.5 s, the 266th frame.
  int frames = 0;
  for (bool playing = true; playing && frames < 300; ++frames) {
    const float t = 0.1f * float(frames);
    const std::vector<uint32_t> frame = frame_at(t, &playing);
    const uint32_t p = at(frame, width / 2, height / 2);
    if (playing) {
      EXPECT_FALSE(channel(p, 0) == 26 && channel(p, 1) == 51 && channel(p, 2) == 128)
          << "nothing drawn at " << t;
    }
  }
  EXPECT_EQ(frames, 266);
  for (const auto& [level, text] : log.lines) EXPECT_LT(level, LOG_LEVEL_WRN) << text;
}

// Within "sound-fade-out" (0.5 s) of the end the music volume (0.6) falls with the time left.
TEST_F(CoverageProductionTest, MusicFadesOutBeforeTheEnd) {
  ASSERT_TRUE(start(project_));
  for (const auto& [time, volume] :
       {std::pair{25.0f, 0.6f}, {26.125f, 0.45f}, {26.25f, 0.3f}, {26.375f, 0.15f}}) {
    frame_at(time);
    EXPECT_NEAR(engine_context->soundsystem->get_volume(), volume, 0.01f) << time;
  }
}

TEST_F(CoverageProductionTest, BlendModesOverTheLayerBelow) {
  ASSERT_TRUE(start(project_));
  for (int mode = 1; mode <= 8; ++mode) {
    const std::vector<uint32_t> frame = frame_at(0.5f * float(mode - 1) + 0.25f);
    keep(frame, fmt::sprintf("blend_%d", mode));
    expect_area(frame, 0, 0, width, height, blend_of(mode, blend_top, blend_base),
                fmt::sprintf("mode %d", mode));
  }
}

// On a chain's first block there is no image below: the blend reads zero for it.
TEST_F(CoverageProductionTest, BlendModesOnAChainsFirstBlock) {
  ASSERT_TRUE(start(project_));
  for (int mode = 1; mode <= 8; ++mode) {
    const std::vector<uint32_t> frame = frame_at(4.0f + 0.5f * float(mode - 1) + 0.25f);
    keep(frame, fmt::sprintf("blend_alone_%d", mode));
    expect_area(frame, 0, 0, width, height, blend_of(mode, blend_top, {0.0, 0.0, 0.0}),
                fmt::sprintf("mode %d", mode));
  }
}

// Six columns: a 4 x 1 strip (red, green, blue, white; texel centres at u = 0.125, 0.375, 0.625,
// 0.875) read at u = 0.25 through the point sampler (texel 1) and the linear clamped one (half
// texel 0, half texel 1), at u = 1.375 through the wrapping (0.375: texel 1), mirroring (0.625:
// texel 2) and clamping (texel 3) ones; a 2 x 1 pair (black, white) at t1 through the sampler at
// s3, at u = 0.375: a quarter of white.
TEST_F(CoverageProductionTest, SamplersFilterAndAddressAtTheEdge) {
  ASSERT_TRUE(start(project_));
  const std::vector<uint32_t> frame = frame_at(8.5f);
  keep(frame, "samplers");
  const rgb_t expected[6] = {{0, 1, 0}, {0.5, 0.5, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0.25, 0.25, 0.25}};
  const char* what[6] = {"point", "linear", "wrap", "mirror", "clamp", "second texture, sampler at s3"};
  for (int c = 0; c < 6; ++c) {
    const int x0 = (c * width + 5) / 6, x1 = ((c + 1) * width) / 6;
    expect_area(frame, x0, 0, x1 - 1, height, expected[c], what[c]);
  }
}

// Four blocks added up: a line list along row 10 (red), a line strip along row 20 and down column
// 100 (green), a triangle strip's one triangle in the lower left (blue) and a wireframe triangle
// whose edges run along row 30 and column 48 (grey 0.6) and whose inside stays black.
TEST_F(CoverageProductionTest, LinesStripsAndWireframe) {
  ASSERT_TRUE(start(project_));
  const std::vector<uint32_t> frame = frame_at(9.5f);
  keep(frame, "render_states");
  struct probe_t {
    int x, y;
    rgb_t colour;
    const char* what;
  };
  const probe_t probes[] = {
      {20, 10, {1, 0, 0}, "line list"},
      {64, 10, {1, 0, 0}, "line list"},
      {110, 10, {1, 0, 0}, "line list"},
      {64, 7, {0, 0, 0}, "above the line list"},
      {64, 13, {0, 0, 0}, "below the line list"},
      {20, 20, {0, 1, 0}, "line strip's first segment"},
      {80, 20, {0, 1, 0}, "line strip's first segment"},
      {100, 40, {0, 1, 0}, "line strip's second segment"},
      {100, 55, {0, 1, 0}, "line strip's second segment"},
      {110, 40, {0, 0, 0}, "right of the strip"},
      {10, 60, {0, 0, 1}, "triangle strip"},
      {8, 40, {0, 0, 1}, "triangle strip"},
      {30, 40, {0, 0, 0}, "outside the triangle strip"},
      {60, 30, {0.6, 0.6, 0.6}, "wireframe top edge"},
      {80, 30, {0.6, 0.6, 0.6}, "wireframe top edge"},
      {48, 45, {0.6, 0.6, 0.6}, "wireframe left edge"},
      {55, 40, {0, 0, 0}, "inside the wireframe triangle"},
      {52, 34, {0, 0, 0}, "inside the wireframe triangle"},
  };
  for (const probe_t& p : probes) expect_pixel(frame, p.x, p.y, p.colour, p.what, 3);
}

// Three blocks blended (added) through the chain's shared target, which keeps its depth: the first
// writes depth 0.5 in the left half only (red 0.2); the second, with depth clearing off and depth
// writes disabled, draws at 0.75 where that passes (the right half, green 0.3) and leaves the depth
// at 1 there; the third, also without clearing, draws at depth 1 where the depth equals it (the
// right half again, blue 0.4, in place of the green there). The target keeps its colour from block
// to block, and each block's result is that target added to the result below it: red 0.2 + 0.2 +
// 0.2 on the left; on the right green 0.3 (the second block's result) with blue 0.4.
TEST_F(CoverageProductionTest, DepthStatesAndTheUnclearedDepth) {
  ASSERT_TRUE(start(project_));
  const std::vector<uint32_t> frame = frame_at(10.5f);
  keep(frame, "depth");
  expect_halves(frame, {0.6, 0, 0}, {0, 0.3, 0.4}, "depth");
}

// The four system textures summarised over 64 x 64 texels: the Gaussian's mean (0) and variance
// (1), the uniform one's mean (1/2) and variance (1/12), "random" and "random-uniform" as one
// texture, and the noise: small steps between neighbours, not all zero. Tolerances are three
// standard deviations of the statistics.
TEST_F(CoverageProductionTest, SystemTexturesAsInputs) {
  ASSERT_TRUE(start(project_));
  const std::vector<uint32_t> frame = frame_at(11.5f);
  keep(frame, "system_textures");
  auto value = [&](int quarter, int k) {
    return linear_value(channel(at(frame, quarter * width / 4 + 8, height / 2), k));
  };
  EXPECT_NEAR(value(0, 0), 0.5, 0.1) << "Gaussian mean + 0.5";
  EXPECT_NEAR(value(0, 1), 0.5, 0.08) << "Gaussian variance / 2";
  EXPECT_NEAR(value(1, 0), 0.5, 0.04) << "uniform mean";
  EXPECT_NEAR(value(1, 1), 0.5, 0.06) << "uniform variance x 6";
  EXPECT_LT(value(2, 0), 0.002) << "random and random-uniform differ";
  EXPECT_GT(value(3, 0), 0.0) << "noise mean + 0.5";
  EXPECT_LT(value(3, 0), 1.0) << "noise mean + 0.5";
  // A step of 0.05 at most here; white noise would step by about 1.
  EXPECT_LT(value(3, 1), 0.9) << "noise steps between neighbours x 10";
  EXPECT_NEAR(value(3, 2), 1.0, 0.01) << "the noise is not all zero";
}

// Constants of several types, one column each: bool true (green), int3 (2, 5, 7) / 10, the last
// three of int4 (3, 4, 6, 8) / 10, the float2 array's first element (0.25, 0.75) with the int4's
// first / 10, the float4 after the array (in the register after its last element), the float3x3
// (its default, the identity) applied to (0.1, 0.5, 0.9), the normalized float3 (3, 0, 4) as
// (0.6, 0, 0.8) * 0.5 + 0.5, and a colour.
TEST_F(CoverageProductionTest, UserConstantsOfEveryType) {
  ASSERT_TRUE(start(project_));
  const std::vector<uint32_t> frame = frame_at(12.5f);
  keep(frame, "user_constants");
  const rgb_t expected[8] = {{0, 1, 0},       {0.2, 0.5, 0.7}, {0.4, 0.6, 0.8}, {0.25, 0.75, 0.3},
                             {0.35, 0.65, 0}, {0.1, 0.5, 0.9}, {0.8, 0.5, 0.9}, {0.9, 0.3, 0.1}};
  const char* what[8] = {"bool",     "int3",       "int4", "float2 array", "after the array",
                         "float3x3", "normalized", "color"};
  for (int c = 0; c < 8; ++c)
    expect_area(frame, c * width / 8, 0, (c + 1) * width / 8 - 1, height, expected[c], what[c]);
}

// The middle block passes the second output through: it draws only its colour, so the second
// output it hands on is the first block's, 1 - (0.2, 0.4, 0.6), which the top block shows.
TEST_F(CoverageProductionTest, SecondOutputPassedThrough) {
  ASSERT_TRUE(start(project_));
  const std::vector<uint32_t> frame = frame_at(13.5f);
  keep(frame, "passthrough");
  expect_area(frame, 0, 0, width, height, {0.8, 0.6, 0.4}, "the first block's second output");
}

// The layer-1 block overrides the camera and adds its image to the source's. Its own camera:
// position (0.6, 0.5, 0.4), fov 0.6, its one span (index 0); the sync value 0.25 in both. The source's
// cameras: (0.1, 0.2, 0.3), fov 0.3 until 0.5 s, then (0.2, 0.1, 0), fov 0.2 (span index 1). The
// source's camera fade (linear, 0.1 s around the cut) weights the image below the overriding block
// and no longer the chain's result.
TEST_F(CoverageProductionTest, CameraOverrideOverASourceWithACut) {
  ASSERT_TRUE(start(project_));
  struct case_t {
    float local;
    double fade;
    rgb_t source_left, source_right;
  };
  const rgb_t before_left = {0.1, 0.2, 0.3}, before_right = {0.3, 0.0, 0.25};
  const rgb_t after_left = {0.2, 0.1, 0.0}, after_right = {0.2, 0.25, 0.25};
  const case_t cases[] = {{0.25f, 1.0, before_left, before_right},
                          {0.45f, 0.5, before_left, before_right},
                          {0.575f, 0.75, after_left, after_right},
                          {0.75f, 1.0, after_left, after_right}};
  const rgb_t own_left = {0.6, 0.5, 0.4}, own_right = {0.6, 0.0, 0.25};
  for (const case_t& c : cases) {
    const std::vector<uint32_t> frame = frame_at(14.0f + c.local);
    keep(frame, fmt::sprintf("camera_override_%.3f", c.local));
    rgb_t left = own_left, right = own_right;
    for (int k = 0; k < 3; ++k) {
      left[k] += c.fade * c.source_left[k];
      right[k] += c.fade * c.source_right[k];
    }
    expect_halves(frame, left, right,
                  fmt::sprintf("at local %.3f s: own camera plus the faded source's", c.local));
  }
}

// The camera scene: "sweep" (0.1 + 0.4 t, 0.4, 0.6), fov 0.5, until 0.5 s; "still" (0.8, 0.1, 0.3),
// fov 0.8, until 1 s; "sink" (0.5, 0.9 - 0.2 t, 0.2), fov 1.1, after it; t is block-local time
// (the block starts at 15 s; the scene's keys lie a second apart, so the positions between them
// are interpolated). The right half shows the fov, the span index / 4 and the sync track
// coverage:section (0.25 until 16 s, then 0.75). Around each cut the camera fades (fade mode 1,
// 0.1 s): out over the last 0.1 s of a span, in over the first 0.1 s of the next.
TEST_F(CoverageProductionTest, CameraSceneWithCutsAndCameraFades) {
  ASSERT_TRUE(start(project_));
  struct case_t {
    float local;
    rgb_t position, right;
    double fade;
  };
  const case_t cases[] = {
      {0.3f, {0.22, 0.4, 0.6}, {0.5, 0.0, 0.25}, 1.0},    {0.425f, {0.27, 0.4, 0.6}, {0.5, 0.0, 0.25}, 0.75},
      {0.45f, {0.28, 0.4, 0.6}, {0.5, 0.0, 0.25}, 0.5},   {0.475f, {0.29, 0.4, 0.6}, {0.5, 0.0, 0.25}, 0.25},
      {0.525f, {0.8, 0.1, 0.3}, {0.8, 0.25, 0.25}, 0.25}, {0.55f, {0.8, 0.1, 0.3}, {0.8, 0.25, 0.25}, 0.5},
      {0.575f, {0.8, 0.1, 0.3}, {0.8, 0.25, 0.25}, 0.75}, {0.75f, {0.8, 0.1, 0.3}, {0.8, 0.25, 0.25}, 1.0},
      {1.05f, {0.5, 0.69, 0.2}, {1.1, 0.5, 0.75}, 0.5},   {1.25f, {0.5, 0.65, 0.2}, {1.1, 0.5, 0.75}, 1.0},
  };
  for (const case_t& c : cases) {
    const std::vector<uint32_t> frame = frame_at(15.0f + c.local);
    keep(frame, fmt::sprintf("camera_cuts_%.3f", c.local));
    rgb_t left = c.position, right = c.right;
    for (int k = 0; k < 3; ++k) left[k] *= c.fade, right[k] *= c.fade;
    const std::string what = fmt::sprintf("at local %.3f s", c.local);
    expect_halves(frame, left, right, what + ": position; fov, span, sync");
  }
}

// Streaks over a 4 x 4 bright square at the centre. Looked at: the horizontal streak is a bar about
// 32 pixels wide and 12 high, brightest through the square; the vertical one about 12 wide and 34
// high. So 10 pixels from the square along the streak is lit, 10 pixels across it is dark.
TEST_F(CoverageProductionTest, StreaksHorizontalAndVertical) {
  ASSERT_TRUE(start(project_));
  for (const auto& [time, horizontal] : {std::pair{17.0f, true}, {18.0f, false}}) {
    const std::vector<uint32_t> frame = frame_at(time);
    keep(frame, horizontal ? "streak_horizontal" : "streak_vertical");
    const int cx = width / 2, cy = height / 2;
    const int along = brightness(at(frame, horizontal ? cx + 10 : cx, horizontal ? cy : cy + 10));
    const int across = brightness(at(frame, horizontal ? cx : cx + 10, horizontal ? cy + 10 : cy));
    EXPECT_GT(brightness(at(frame, cx, cy)), 600) << "the square itself";
    EXPECT_GT(along, 200) << (horizontal ? "horizontal" : "vertical") << " streak along its direction";
    EXPECT_LT(across, 30) << (horizontal ? "horizontal" : "vertical") << " streak across its direction";
  }
}

// The flat input (2, 1, 0.5) tonemapped with exposure 1 by each operator, no FXAA and no gamma pass
// (the chain holds a tonemapping block and its root asks for no FXAA): the Reinhard forms encode
// with gamma 2.2 themselves, Hejl's filmic curve includes it.
TEST_F(CoverageProductionTest, EveryTonemappingOperator) {
  ASSERT_TRUE(start(project_));
  const rgb_t c = {2.0, 1.0, 0.5};
  const double l = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
  const double white2 = 16.0;
  for (int op = 0; op < 4; ++op) {
    const std::vector<uint32_t> frame = frame_at(19.0f + float(op));
    keep(frame, fmt::sprintf("tonemapper_%d", op));
    for (int k = 0; k < 3; ++k) {
      double v = 0.0;
      if (op == 0) v = std::pow(c[k] / (1.0 + c[k]), 1.0 / 2.2);
      if (op == 1) v = std::pow(std::min(1.0, c[k] / (1.0 + l)), 1.0 / 2.2);
      if (op == 2) v = std::pow(std::min(1.0, c[k] * (1.0 + l / white2) / (1.0 + l)), 1.0 / 2.2);
      if (op == 3) {
        const double x = std::max(c[k] - 0.004, 0.0);
        v = x * (6.2 * x + 0.5) / (x * (6.2 * x + 1.7) + 0.06);
      }
      for (const auto& [x, y] : {std::pair{5, 5}, {width / 2, height / 2}, {width - 5, height - 5}})
        EXPECT_NEAR(channel(at(frame, x, y), k), std::lround(255.0 * v), 2)
            << "operator " << op << ", pixel " << x << "," << y << " channel " << k;
    }
  }
}

// Particles standing still (speed 0, no curl) seen from 20 units away with fov 1: over spawn points
// (unit vectors whatever the radius) they crowd within 3.3 pixels of the centre (plus a sprite's
// 1.6); from the sphere of radius 4 they fill a disc of 13.5 pixels (the sphere's silhouette) and
// reach no further than its nearest points, which lie within 16.5 + 1.6 pixels; on the ring of
// radius 4 in the XY plane, facing the camera, they stand on a circle of 4 / 20 / tan 0.5 x 36 =
// 13.2 pixels, whose middle stays dark.
TEST_F(CoverageProductionTest, SimpleParticleEmitters) {
  ASSERT_TRUE(start(project_));
  struct case_t {
    float time;
    double filled, reach;
    const char* what;
  };
  for (const case_t& c : {case_t{23.0f, 3.0, 6.0, "spawn points"}, case_t{23.75f, 12.0, 18.5, "sphere"}}) {
    const std::vector<uint32_t> frame = frame_at(c.time);
    keep(frame, fmt::sprintf("particles_%s", c.what));
    int inside = 0, inside_lit = 0, outside_lit = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const double r = std::hypot(x + 0.5 - width / 2.0, y + 0.5 - height / 2.0);
        const bool lit = brightness(at(frame, x, y)) > 30;
        if (r < c.filled) ++inside, inside_lit += lit ? 1 : 0;
        if (r > c.reach) outside_lit += lit ? 1 : 0;
      }
    }
    EXPECT_GT(inside_lit, inside / 2) << c.what << ": lit inside";
    EXPECT_EQ(outside_lit, 0) << c.what << ": lit beyond the emitter";
  }

  const std::vector<uint32_t> frame = frame_at(24.25f);
  keep(frame, "particles_ring");
  const double ring = 4.0 / 20.0 / std::tan(0.5) * height / 2.0;
  int on_ring = 0, on_ring_lit = 0, middle_lit = 0, outside_lit = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double r = std::hypot(x + 0.5 - width / 2.0, y + 0.5 - height / 2.0);
      const bool lit = brightness(at(frame, x, y)) > 30;
      if (std::abs(r - ring) < 0.75) ++on_ring, on_ring_lit += lit ? 1 : 0;
      if (r < ring - 3.0) middle_lit += lit ? 1 : 0;
      if (r > ring + 3.0) outside_lit += lit ? 1 : 0;
    }
  }
  EXPECT_GT(on_ring_lit, on_ring / 2) << "ring: lit all round";
  EXPECT_EQ(middle_lit, 0) << "ring: lit in its middle";
  EXPECT_EQ(outside_lit, 0) << "ring: lit beyond it";
}

// A block reading another block's output by its id (an input of type 3): the source is the root of
// a chain rendered earlier in the frame, whose output is reused; the reader shows its own colour in
// the left half and the source's in the right.
TEST_F(CoverageProductionTest, OutputOfAnotherBlockById) {
  ASSERT_TRUE(start(project_));
  const std::vector<uint32_t> frame = frame_at(26.0f);
  keep(frame, "output_by_id");
  expect_halves(frame, {0.9, 0.2, 0.5}, {0.3, 0.6, 0.1}, "the reader's own colour, the source's output");
}

// The flat grey 0.8 fading at the block's edges over 0.2 s, probed at several points of each ramp,
// with the production's fade mode (1, linear) and with the others: 2 smoothstep, 0 and 7 no fade.
// Above it a block that does not clear draws (0.1, 0.3, 0.5) in the left half only: the right half
// is the grey copied from below. The root's fade weights the whole chain.
TEST_F(CoverageProductionTest, BlockFadesInEveryMode) {
  const float locals[] = {0.05f, 0.1f, 0.15f, 0.5f, 0.85f, 0.9f, 0.95f};
  for (int mode : {1, 2, 0, 7}) {
    SCOPED_TRACE(fmt::sprintf("fade mode %d", mode));
    ASSERT_TRUE(start(project_with("fade-mode = 1", fmt::sprintf("fade-mode = %d", mode))));
    for (float local : locals) {
      // The ramp's fraction: rising over the first 0.2 s, falling over the last.
      const double f = local < 0.2f ? local / 0.2 : local > 0.8f ? 1.0 - (local - 0.8) / 0.2 : 1.0;
      const double weight = mode == 1 ? f : mode == 2 ? f * f * (3.0 - 2.0 * f) : 1.0;
      const std::vector<uint32_t> frame = frame_at(24.5f + local);
      const std::string what = fmt::sprintf("at local %.2f s", local);
      expect_pixel(frame, width * 3 / 4, height / 2, {0.8 * weight, 0.8 * weight, 0.8 * weight},
                   what + ", the grey below");
      expect_pixel(frame, width / 4, height / 2, {0.1 * weight, 0.3 * weight, 0.5 * weight},
                   what + ", the left half drawn over it");
    }
    stop();
  }
}

}  // namespace
