// The guide's example production docs/examples/player-files-tour, which holds none of the files
// of the player's own its classes read (the text font, the particle sprite, the L-system's camera
// scripts): built from its folder as ./scripts/play builds one, played headless from its first
// frame to its last at 128 x 72. The text and the L-system are judged against their geometry, taken
// from the blocks as they drew it and projected as their shaders do; the particles, whose paths the
// GPU draws at random, against the reach of the fountain.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "blocks/block_lsystem.h"
#include "blocks/block_sdf_text.h"
#include "common/content_engine_fixture.h"
#include "common/frame_images.h"
#include "common/log_capture.h"
#include "engine/block_base.h"
#include "engine/block_camera.h"
#include "engine/engine.h"
#include "graphics/geometry.h"
#include "shaders/render_pass.h"
#include "support/log.h"
#include "support/math.h"

namespace {

using frame_images::channel;

// A rectangle of pixels, inclusive.
struct pixel_box_t {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -(1 << 20), y1 = -(1 << 20);
  void add(double x, double y) {
    x0 = std::min(x0, int(std::floor(x)));
    y0 = std::min(y0, int(std::floor(y)));
    x1 = std::max(x1, int(std::floor(x)));
    y1 = std::max(y1, int(std::floor(y)));
  }
  bool holds(int x, int y, int margin) const {
    return x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin;
  }
};

class PlayerFilesTourExampleTest : public content_test::sized_content_engine_fixture_t<128, 72> {
 protected:
  PlayerFilesTourExampleTest()
      : sized_content_engine_fixture_t("player_files_tour", "player-files-tour.dat") {}

  void SetUp() override {
    sized_content_engine_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string project;
    ASSERT_TRUE(files().read_text_file("projects/player-files-tour.proj.toml", project));
    ASSERT_TRUE(start(project));
  }

  int at(const std::vector<uint32_t>& frame, int x, int y, int k) const {
    return channel(frame[size_t(y) * width + size_t(x)], k);
  }
  int sum(const std::vector<uint32_t>& frame, int x, int y) const {
    return at(frame, x, y, 0) + at(frame, x, y, 1) + at(frame, x, y, 2);
  }
  // Pixel coordinates of a clip-space position.
  static void to_pixels(double x, double y, double w, double& px, double& py) {
    px = (x / w + 1.0) * 0.5 * width;
    py = (1.0 - y / w) * 0.5 * height;
  }
  // Every pixel brighter than `threshold` in the colour sum lies in one of `boxes` (grown by
  // `margin`); the others are black.
  void expect_light_only_in(const std::vector<uint32_t>& frame, const std::vector<pixel_box_t>& boxes,
                            int threshold, int margin, const std::string& what) const {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool inside = std::any_of(boxes.begin(), boxes.end(),
                                        [&](const pixel_box_t& b) { return b.holds(x, y, margin); });
        if (!inside) {
          EXPECT_LE(sum(frame, x, y), threshold) << what << " lit at " << x << "," << y;
        }
      }
    }
  }
};

TEST_F(PlayerFilesTourExampleTest, PlaysFromItsFirstFrameToItsLastWithoutAWarning) {
  log_capture_t log;
  int frames = 0;
  for (bool playing = true; playing && frames < 40; ++frames) frame_at(0.1f * float(frames), &playing);
  // The last block ends at 3 s, the 31st frame.
  EXPECT_EQ(frames, 31);
  expect_quiet_with_every_block_drawn(log);
}

// The intro text's 34 characters (two of them spaces), in place with a fade of 0, each a quad of the
// font's atlas that the text shader puts in front of its camera (16 units away, a vertical field of
// view of 1.45: the metadata's defaults). Light only within the quads, ink in every letter's, in the
// text's colour.
// Every file of the player's own that a class reads comes with the production, though its folder
// holds none: all four L-system camera scripts, not only those the example's spans use.
TEST_F(PlayerFilesTourExampleTest, TheArchiveHoldsEveryPlayerFile) {
  for (const char* path : {"config/lsystem_cam1.txt", "config/lsystem_cam2.txt", "config/lsystem_cam3.txt",
                           "config/lsystem_cam4.txt", "data/fonts/gantrybolt.msdf", "data/particle1.png"}) {
    std::string bytes;
    EXPECT_TRUE(files().read_text_file(path, bytes) && !bytes.empty()) << path;
  }
}

TEST_F(PlayerFilesTourExampleTest, TextIsBrightWhereItsLettersAre) {
  const std::vector<uint32_t> frame = frame_at(0.5f);
  auto* text = dynamic_cast<block_sdf_text_t*>(current_engine()->find_block(1));
  ASSERT_NE(text, nullptr);
  const std::string characters = "VELMORAGLASSMOOR 2LANTERNFALL 2026";
  ASSERT_EQ(text->intro.animated.size(), characters.size() * 4);
  const double f = 1.0 / std::tan(0.5 * 1.45), aspect = double(width) / height;
  std::vector<pixel_box_t> letters;
  for (size_t q = 0; q < text->intro.animated.size(); q += 4) {
    pixel_box_t box;
    for (size_t k = 0; k < 4; ++k) {
      const sdf_text_vertex_t& v = text->intro.animated[q + k];
      EXPECT_EQ(v.z, 0.0f) << "letter " << q / 4 << " in place";
      double px = 0, py = 0;
      to_pixels(v.x * f / aspect, v.y * f, v.z + 16.0, px, py);
      box.add(px, py);
    }
    letters.push_back(box);
  }
  expect_light_only_in(frame, letters, 30, 1, "text");
  for (size_t i = 0; i < letters.size(); ++i) {
    const pixel_box_t& box = letters[i];
    ASSERT_TRUE(box.x0 >= 0 && box.x1 < width && box.y0 >= 0 && box.y1 < height)
        << "letter " << i << " on screen";
    int ink = 0;
    for (int y = box.y0; y <= box.y1; ++y)
      for (int x = box.x0; x <= box.x1; ++x) {
        if (at(frame, x, y, 0) < 200) continue;
        ++ink;
        // The text's colour (1, 0.92, 0.8).
        EXPECT_GE(at(frame, x, y, 0), at(frame, x, y, 1)) << x << "," << y;
        EXPECT_GT(at(frame, x, y, 1), at(frame, x, y, 2)) << x << "," << y;
      }
    if (characters[i] == ' ') {
      EXPECT_EQ(ink, 0) << "space " << i;
    } else {
      EXPECT_GE(ink, 3) << "letter " << i << " " << characters[i];
    }
  }
}

// Particles leave the emitter at (0, -1, 0) upwards at (0, 3, 0) ± 0.8 per axis, fall at 2 units per
// second squared, swirl 0.15 units a second off their path and live at most 2.5 × 1.25 s; seen from
// 8 units in front with a field of view of 1 they stay within the fountain's reach, in their colour
// (1, 0.6, 0.25), the sprite's light centred on the emitter's column. Without the sprite nothing
// shows.
TEST_F(PlayerFilesTourExampleTest, ParticlesLightTheFountainInTheirColour) {
  // Played at 10 frames a second from the block's start: each frame emits more and moves them, so
  // the fountain grows.
  int lit_early = 0;
  for (int k = 0; k < 5; ++k) {
    const std::vector<uint32_t> early = frame_at(1.0f + 0.1f * float(k));
    if (k == 1)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) lit_early += sum(early, x, y) > 30 ? 1 : 0;
  }
  const std::vector<uint32_t> frame = frame_at(1.5f);
  const double longest = 2.5 * 1.25, h = std::tan(0.5), aspect = double(width) / height;
  const double reach_x = 0.2 + (0.8 + 0.15) * longest + 0.08;  // the sprite's half size, 0.08
  const double top = -1.0 + 3.8 * 3.8 / 4.0 + 0.08;
  pixel_box_t fountain;
  for (const double x : {-reach_x, reach_x})
    for (const double z : {-reach_x, reach_x}) {
      double px = 0, py = 0;
      to_pixels(x / (h * aspect), top / h, z + 8.0, px, py);
      fountain.add(px, py);
    }
  fountain.y1 = height - 1;
  expect_light_only_in(frame, {fountain}, 30, 0, "particles");
  int lit = 0;
  double centre = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (sum(frame, x, y) <= 30) continue;
      ++lit;
      centre += x + 0.5;
      EXPECT_GE(at(frame, x, y, 0), at(frame, x, y, 1)) << x << "," << y;
      EXPECT_GE(at(frame, x, y, 1), at(frame, x, y, 2)) << x << "," << y;
    }
  EXPECT_GT(lit, 60);
  EXPECT_GT(lit, lit_early + 40);
  EXPECT_NEAR(centre / std::max(lit, 1), width / 2.0, 6.0);
}

// The grown cubes, each vertex its centre plus its corner, projected through the camera the first
// script config/lsystem_cam1.txt placed: light only within the cubes' boxes on screen, and light in
// the boxes of the cubes that lie on screen.
TEST_F(PlayerFilesTourExampleTest, LsystemDrawsItsCubesWhereTheScriptedCameraSeesThem) {
  const std::vector<uint32_t> frame = frame_at(2.5f);
  auto* growth = dynamic_cast<block_lsystem_t*>(current_engine()->find_block(3));
  ASSERT_NE(growth, nullptr);
  ASSERT_GT(growth->cube_count, 10);
  block_camera_t* camera = growth->get_active_camera();
  ASSERT_NE(camera, nullptr);
  // The script's position at t = 0.5: (sin(0.175) × 42, 14 + sin(0.25) × 4, -cos(0.175) × 42).
  const float3* eye = std::get_if<float3>(&camera->pos->value.value);
  ASSERT_NE(eye, nullptr);
  EXPECT_NEAR(eye->x, std::sin(0.175) * 42.0, 1e-3);
  EXPECT_NEAR(eye->y, 14.0 + std::sin(0.25) * 4.0, 1e-3);
  EXPECT_NEAR(eye->z, -std::cos(0.175) * 42.0, 1e-3);
  const float4x4 m = mat4_multiply(camera->get_view_matrix(), camera->get_projection_matrix());
  const auto* vertices =
      reinterpret_cast<const lsystem_vertex_t*>(growth->pass->geometry.dyn_vertices->shadow);
  std::vector<pixel_box_t> cubes;
  for (int c = 0; c < growth->cube_count; ++c) {
    pixel_box_t box;
    bool in_front = true;
    for (int k = 0; k < cube_vertex_count; ++k) {
      const lsystem_vertex_t& v = vertices[size_t(c) * cube_vertex_count + size_t(k)];
      const float p[4] = {v.centre.x + v.direction.x * v.distance, v.centre.y + v.direction.y * v.distance,
                          v.centre.z + v.direction.z * v.distance, 1.0f};
      double clip[4] = {};
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) clip[j] += double(p[i]) * m.m[i][j];
      in_front = in_front && clip[3] > 0.5;
      double px = 0, py = 0;
      to_pixels(clip[0], clip[1], clip[3], px, py);
      box.add(px, py);
    }
    ASSERT_TRUE(in_front) << "cube " << c;
    cubes.push_back(box);
  }
  expect_light_only_in(frame, cubes, 6, 1, "lsystem");
  int seen = 0, lit = 0;
  for (const pixel_box_t& box : cubes) {
    if (box.x0 < 0 || box.y0 < 0 || box.x1 >= width || box.y1 >= height || box.x1 - box.x0 < 2 ||
        box.y1 - box.y0 < 2)
      continue;
    ++seen;
    bool any = false;
    for (int y = box.y0; y <= box.y1 && !any; ++y)
      for (int x = box.x0; x <= box.x1 && !any; ++x) any = sum(frame, x, y) > 60;
    lit += any ? 1 : 0;
  }
  EXPECT_GT(seen, 10);
  EXPECT_EQ(lit, seen);
}

}  // namespace
