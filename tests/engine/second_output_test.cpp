// Depth of field and volumetric light read the second output of the layer below ("Depth",
// "Occlusion"). Over a block that writes none they would blur everything or change nothing without a
// word: each such input is named once, with the block below and what the effect draws instead, and
// frames after the first say nothing more. Over a block that writes its second output, or through a
// block that passes the second output of the one below it on, nothing is said.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/bundled_blocks.h"
#include "common/content_engine_fixture.h"
#include "common/log_capture.h"
#include "support/log.h"

namespace {

// The flash shader at half strength: a plain bright frame, one output only.
const std::string flash = bundled::flash("0.5");

const std::string passthrough =
    "{name = \"do-ext-passthrough\", flags = 0, type = 1, default = {type = 1, value = true}}";

struct reader_t {
  const char* name;
  std::string (*blocks)(const std::string& bundled);
  const char* warning;         // the whole WRN line, or none
  const char* also = nullptr;  // a second block's WRN line, or none
};

void PrintTo(const reader_t& c, std::ostream* out) { *out << c.name; }

std::string balls(const std::string& p) { return bundled::block(p, "metaballs", "balls", 0); }
std::string dof(const std::string& p, int layer) {
  return bundled::block(p, "knot depth of field", "dof", layer);
}
std::string sky(const std::string& p) { return bundled::block(p, "metaballs sky", "sky", 1); }
std::string glow(const std::string& p) { return bundled::block(p, "tunnel glow", "glow", 1); }

const reader_t readers[] = {
    {"DepthOfFieldOverOneOutput", [](const std::string& p) { return flash + dof(p, 1); },
     "dof: bound input Depth reads the second output of flash, which writes none; every pixel reads as far "
     "beyond the focus, so the whole image is blurred"},
    {"VolumetricLightOverOneOutput", [](const std::string& p) { return flash + sky(p); },
     "sky: bound input Occlusion reads the second output of flash, which writes none; every pixel reads as "
     "covered, so the scene shows unchanged, with no sky and no light"},
    {"DepthOfFieldOverAPostEffect", [](const std::string& p) { return balls(p) + glow(p) + dof(p, 2); },
     "dof: bound input Depth reads the second output of glow, which writes none; every pixel reads as far "
     "beyond the focus, so the whole image is blurred"},
    {"DepthOfFieldOverTwoOutputs", [](const std::string& p) { return balls(p) + dof(p, 1); }, nullptr},
    {"VolumetricLightOverTwoOutputs", [](const std::string& p) { return balls(p) + sky(p); }, nullptr},
    {"DepthOfFieldThroughAPassedOnOneOutput",
     [](const std::string& p) {
       return flash + bundled::with_key(glow(p), "do-ext-passthrough", passthrough) + dof(p, 2);
     },
     "dof: bound input Depth reads the second output of flash, which writes none; every pixel reads as far "
     "beyond the focus, so the whole image is blurred",
     "glow: bound input Emissive reads the second output of flash, which writes none; it reads an empty "
     "image"},
    {"DepthOfFieldThroughAPassedOnOutput",
     [](const std::string& p) {
       return balls(p) + bundled::with_key(glow(p), "do-ext-passthrough", passthrough) + dof(p, 2);
     },
     nullptr},
};

class SecondOutputTest : public content_test::bundled_project_fixture_t,
                         public ::testing::WithParamInterface<reader_t> {};

TEST_P(SecondOutputTest, NamedOnceWhenNoBlockWritesIt) {
  const reader_t& c = GetParam();
  log_capture_t log;
  ASSERT_TRUE(start_blocks(c.blocks(bundled_)));
  ASSERT_GE(current_engine()->get_blocks().size(), 2u);
  for (float t : {1.0f, 1.5f, 2.0f, 2.5f}) frame_at(t);
  int named = 0, also = 0;
  for (const auto& [level, text] : log.lines) {
    if (c.warning && level == LOG_LEVEL_WRN && text == c.warning) {
      ++named;
      continue;
    }
    if (c.also && level == LOG_LEVEL_WRN && text == c.also) {
      ++also;
      continue;
    }
    EXPECT_LT(level, LOG_LEVEL_WRN) << text;
  }
  EXPECT_EQ(named, c.warning ? 1 : 0) << "over four frames";
  EXPECT_EQ(also, c.also ? 1 : 0) << "over four frames";
}

INSTANTIATE_TEST_SUITE_P(Readers, SecondOutputTest, ::testing::ValuesIn(readers),
                         [](const ::testing::TestParamInfo<reader_t>& info) { return info.param.name; });

// What the warning says volumetric light draws: the scene below as it was.
TEST_F(SecondOutputTest, VolumetricLightOverOneOutputShowsTheSceneUnchanged) {
  ASSERT_TRUE(start_blocks(flash));
  const std::vector<uint32_t> alone = frame_at(1.0f);
  stop();
  ASSERT_TRUE(start_blocks(flash + sky(bundled_)));
  const std::vector<uint32_t> lit = frame_at(1.0f);
  ASSERT_EQ(lit.size(), alone.size());
  EXPECT_GT(lit_pixels(alone, 60), width * height / 2) << "the flash is there";
  int differing = 0;
  for (size_t i = 0; i < lit.size(); ++i)
    for (int shift : {0, 8, 16})
      differing += std::abs(int((lit[i] >> shift) & 0xff) - int((alone[i] >> shift) & 0xff)) > 2;
  EXPECT_EQ(differing, 0);
}

}  // namespace
