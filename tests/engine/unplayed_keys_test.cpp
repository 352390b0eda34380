// Keys on a variable that its block never plays: a grid deform's pass constants, a post effect's
// brightness, the position an L-system's camera script sets, a text's start, a simple particle
// system's colours. Each is named once, at load, with the value that is used instead, and the frame
// is the one that value draws; the same keys where the block plays them load without a word.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bundled_blocks.h"
#include "common/content_engine_fixture.h"
#include "common/log_capture.h"
#include "support/log.h"

namespace {

// The flash shader at full strength: a plain bright frame.
const std::string flash = bundled::flash("1.0");

// A float variable table whose value is `value` and, keyed, whose keys run from 0.0 to 0.5.
std::string float_variable(const std::string& name, const std::string& value, bool keyed) {
  std::string table = "{name = \"" + name + "\", flags = 0, type = 6, default = {type = 6, value = " + value +
                      "}, has-animation = " + (keyed ? "true" : "false");
  if (keyed)
    table +=
        ", anim = {type = 6, interpolation = 3, channel_0 = [{time = 0.0, value = 0.0}, {time = 2.0, "
        "value = 0.5}]}";
  return table + "}";
}

struct unplayed_t {
  const char* name;
  // The project's blocks with the keys, and as the warning says it draws.
  std::string (*keyed)(const std::string& bundled);
  std::string (*plain)(const std::string& bundled);
  const char* warning;  // the whole WRN line; none when the keys play
  float time;           // when the keys, if they played, would show
  // Two runs draw alike, stopped. An L-system grows anew from the process's random numbers in each
  // and its camera's keys would show only while playing: its frames, played, are compared by what
  // they show, the tree in front of its script's camera.
  bool same_draws = true;
};

void PrintTo(const unplayed_t& c, std::ostream* out) { *out << c.name; }

std::string ripple(const std::string& project, bool keyed) {
  const std::string grid = bundled::block(project, "lsystem ripple", "ripple", 1);
  return bundled::block(project, "metaballs", "balls", 0) +
         bundled::with_line(
             grid, "Params:strength = ", "Params:strength = " + float_variable("strength", "0.04", keyed));
}

std::string dim_ripple(const std::string& project, bool keyed) {
  const std::string grid = bundled::block(project, "lsystem ripple", "ripple", 1);
  return bundled::block(project, "metaballs", "balls", 0) +
         bundled::with_key(grid, "brightness", float_variable("brightness", "1.0", keyed));
}

// The L-system's first camera, with its position keyed beyond the far plane from the tree.
std::string tree(const std::string& project, bool keyed) {
  const std::string block = bundled::block(project, "lsystem", "tree", 0, 0.0f, 18.0f);
  const std::string pos =
      std::string("pos = {name = \"pos\", flags = 0, type = 8, default = {type = 8, value = ") +
      "float3(0.0, 14.0, -42.0)}, has-animation = " + (keyed ? "true" : "false") +
      (keyed ? ", anim = {type = 8, interpolation = 3, channel_0 = [{time = 0.0, value = "
               "0.0}], channel_1 = [{time = 0.0, value = 0.0}], channel_2 = [{time = 0.0, "
               "value = -5000.0}]}"
             : "") +
      "}";
  return bundled::with_line(block, "pos = ", pos);
}

std::string intro_text(const std::string& project, bool keyed) {
  return bundled::with_key(bundled::block(project, "intro text", "words", 0, 0.0f, 8.0f), "intro-start",
                           float_variable("intro-start", "0.0", keyed));
}

std::string ring(const std::string& project, bool keyed) {
  const std::string block = bundled::block(project, "particle ring", "ring", 0, 0.0f, 12.0f);
  std::string colour =
      "start-color = {name = \"start-color\", flags = 0, type = 10, default = {type = 10, value = "
      "color(0.15, 0.4, 1.0, 1.0)}, has-animation = ";
  colour += keyed ? "true, anim = {type = 10, interpolation = 3, channel_0 = [{time = 0.0, value = 1.0}], "
                    "channel_1 = [{time = 0.0, value = 0.0}], channel_2 = [{time = 0.0, value = 0.0}], "
                    "channel_3 = [{time = 0.0, value = 1.0}]}}"
                  : "false}";
  return bundled::with_line(block, "start-color = ", colour);
}

// Where the keys play: the flash shader's own constant, and the brightness of a chain's first block.
std::string played_strength(const std::string&, bool keyed) {
  return bundled::with_line(
      flash, "Flash:strength = ", "Flash:strength = " + float_variable("strength", "1.0", keyed));
}
std::string played_brightness(const std::string&, bool keyed) {
  return bundled::with_key(flash, "brightness", float_variable("brightness", "1.0", keyed));
}

const unplayed_t cases[] = {
    {"GridDeformPassConstant", [](const std::string& p) { return ripple(p, true); },
     [](const std::string& p) { return ripple(p, false); },
     "ripple: Params:strength has keys but is not animated by class grid-deform; its value 0.04 is used",
     1.0f},
    {"PostEffectBrightness", [](const std::string& p) { return dim_ripple(p, true); },
     [](const std::string& p) { return dim_ripple(p, false); },
     "ripple: brightness has keys but is not animated by class grid-deform; its value 1 is used", 1.0f},
    {"LsystemCameraPosition", [](const std::string& p) { return tree(p, true); },
     [](const std::string& p) { return tree(p, false); },
     "tree: camera lsystem orbit pos has keys but is not animated by class lsystem; its camera script's "
     "value is "
     "used",
     2.0f, false},
    {"TextStart", [](const std::string& p) { return intro_text(p, true); },
     [](const std::string& p) { return intro_text(p, false); },
     "words: intro-start has keys but is not animated by class sdf-text; the block's start-time is used",
     3.0f},
    {"SimpleParticleColour", [](const std::string& p) { return ring(p, true); },
     [](const std::string& p) { return ring(p, false); },
     "ring: start-color has keys but is not animated by class simple-particlesystem; its value (0.15, 0.4, "
     "1, 1) "
     "is used",
     2.0f},
    {"ShaderConstantPlays", [](const std::string& p) { return played_strength(p, true); },
     [](const std::string& p) { return played_strength(p, false); }, nullptr, 1.0f},
    {"FirstBlockBrightnessPlays", [](const std::string& p) { return played_brightness(p, true); },
     [](const std::string& p) { return played_brightness(p, false); }, nullptr, 1.0f},
};

class UnplayedKeysTest : public content_test::bundled_project_fixture_t,
                         public ::testing::WithParamInterface<unplayed_t> {
 protected:
  // The frames at the case's time and a second later, read in one run of the project. Stopped, each
  // seek animates what the blocks play, and the frames are those of the times asked for; playing, the
  // camera's getters follow its keys too, and the time runs on between the seek and the frame.
  std::vector<std::vector<uint32_t>> frames(const std::string& blocks) {
    EXPECT_TRUE(start_blocks(blocks));
    if (!GetParam().same_draws) engine_start();
    const float t = GetParam().time;
    std::vector<std::vector<uint32_t>> result = {frame_at(t), frame_at(t + 0.5f), frame_at(t + 1.0f)};
    stop();
    return result;
  }
};

TEST_P(UnplayedKeysTest, NamedOnceAtLoadAndTheValueUsedIsWhatDraws) {
  const unplayed_t& c = GetParam();
  const std::string keyed = c.keyed(bundled_);
  ASSERT_NE(keyed, c.plain(bundled_)) << "the keys are in the project";

  std::vector<std::vector<uint32_t>> plain_frames;
  {
    log_capture_t log;
    plain_frames = frames(c.plain(bundled_));
    for (const auto& [level, text] : log.lines) EXPECT_LT(level, LOG_LEVEL_WRN) << text;
  }
  log_capture_t log;
  ASSERT_TRUE(start_blocks(keyed));
  const size_t at_load = log.lines.size();
  if (!c.same_draws) engine_start();
  const std::vector<std::vector<uint32_t>> keyed_frames = {frame_at(c.time), frame_at(c.time + 0.5f),
                                                           frame_at(c.time + 1.0f)};
  stop();

  int named = 0;
  for (size_t i = 0; i < log.lines.size(); ++i) {
    const auto& [level, text] = log.lines[i];
    if (c.warning && level == LOG_LEVEL_WRN && text == c.warning) {
      ++named;
      EXPECT_LT(i, at_load) << "named while playing, not at load";
      continue;
    }
    EXPECT_LT(level, LOG_LEVEL_WRN) << text;
  }
  if (!c.warning) return;
  EXPECT_EQ(named, 1) << c.warning;
  // Not played: each frame is the one the value used instead draws.
  for (size_t i = 0; i < plain_frames.size(); ++i) {
    EXPECT_GT(lit_pixels(plain_frames[i], 8), 0) << "frame " << i << " shows something";
    if (c.same_draws) {
      EXPECT_TRUE(keyed_frames[i] == plain_frames[i]) << "frame " << i;
    } else {
      const int shown = lit_pixels(plain_frames[i], 100);
      EXPECT_GT(shown, width * height / 100) << "frame " << i;
      EXPECT_GT(lit_pixels(keyed_frames[i], 100), shown / 2) << "frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, UnplayedKeysTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<unplayed_t>& info) { return info.param.name; });

}  // namespace
