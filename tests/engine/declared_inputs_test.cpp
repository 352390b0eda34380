// A post effect written without "bound-inputs" keeps the inputs its class declares and draws over
// the image below exactly as with them written out; saved, it carries them, and read back it is the
// same block. Written with an empty "bound-inputs", it has no input: that is named, and it draws
// nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/bundled_blocks.h"
#include "common/content_engine_fixture.h"
#include "common/log_capture.h"
#include "common/value_tree_writer.h"
#include "engine/block_factory.h"
#include "support/log.h"
#include "text/serial_reader.h"

namespace {

struct effect_t {
  const char* name;
  const char* bundled_name;         // the post effect's block in the bundled production
  std::vector<const char*> inputs;  // the display names of the inputs its class declares
};

void PrintTo(const effect_t& e, std::ostream* out) { *out << e.name; }

const effect_t effects[] = {
    {"Tonemapping", "plasma tonemap", {"Input"}},
    {"GridDeform", "lsystem ripple", {"Input"}},
    {"Streak", "fractal streaks", {"Input"}},
    {"VolumetricLight", "metaballs sky", {"Foreground", "Occlusion"}},
    {"DepthOfField", "knot depth of field", {"Input", "Depth"}},
};

class DeclaredInputsTest : public content_test::bundled_project_fixture_t,
                           public ::testing::WithParamInterface<effect_t> {
 protected:
  std::string scene() { return bundled::block(bundled_, "metaballs", "balls", 0); }
  std::string effect() { return bundled::block(bundled_, GetParam().bundled_name, "effect", 1); }

  // The frame at 2 s of the scene with the effect over it; no warning on the way.
  std::vector<uint32_t> frame_of(const std::string& effect_block) {
    log_capture_t log;
    EXPECT_TRUE(start_blocks(scene() + effect_block));
    std::vector<uint32_t> frame = frame_at(2.0f);
    stop();
    for (const auto& [level, text] : log.lines) EXPECT_LT(level, LOG_LEVEL_WRN) << text;
    return frame;
  }

  std::unique_ptr<serial::value_t> saved(block_base_t& block) {
    auto table = std::make_unique<serial::value_t>(serial::value_kind_t::table);
    block.save(*table);
    return table;
  }
};

TEST_P(DeclaredInputsTest, WithoutTheKeyTheClassInputsDrawTheImageBelow) {
  const std::string written = effect();
  const std::string left_out = bundled::without_bound_inputs(written);
  ASSERT_NE(written.find("bound-inputs"), std::string::npos);
  ASSERT_EQ(left_out.find("bound-inputs"), std::string::npos);

  const std::vector<uint32_t> with_inputs = frame_of(written);
  const std::vector<uint32_t> without = frame_of(left_out);
  EXPECT_GT(lit_pixels(with_inputs, 8), width * height / 10) << "the effect shows the scene";
  EXPECT_TRUE(without == with_inputs) << "the same frame without the key";
}

TEST_P(DeclaredInputsTest, SavedWithItsInputsAndReadBackTheSame) {
  ASSERT_TRUE(start_blocks(""));
  auto parsed = serial::parse_text(bundled::without_bound_inputs(effect()), "effect");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  const serial::value_t* table = nullptr;
  for (const serial::value_t& item : (*parsed)->get_array("blocks")) table = &item;
  ASSERT_TRUE(table);
  block_ptr_t first = make_block_of_class(table->get_string("class-name", ""));
  ASSERT_TRUE(first);
  first->load(*table);
  const std::unique_ptr<serial::value_t> once = saved(*first);

  const serial::value_t& inputs = once->get("bound-inputs", serial::value_kind_t::array);
  ASSERT_TRUE(inputs.valid) << "the saved form carries the key";
  ASSERT_EQ(inputs.items.size(), GetParam().inputs.size());
  for (size_t k = 0; k < inputs.items.size(); ++k) {
    const serial::value_t& input = *inputs.items[k];
    EXPECT_EQ(input.get_string("displayname", ""), GetParam().inputs[k]);
    EXPECT_EQ(input.get_int("type", 0), 2) << "the layer below";
    EXPECT_EQ(input.get_int("layer_offset", 0), 1);
    EXPECT_EQ(input.get_int("layer", -1), int(k)) << "colour, then the second output";
  }

  block_ptr_t second = make_block_of_class(first->class_name);
  second->load(*once);
  EXPECT_EQ(test_writer::document_text(*saved(*second)), test_writer::document_text(*once));
}

INSTANTIATE_TEST_SUITE_P(PostEffects, DeclaredInputsTest, ::testing::ValuesIn(effects),
                         [](const ::testing::TestParamInfo<effect_t>& info) { return info.param.name; });

// Written out as empty, the list replaces the class's inputs: the effect reads nothing and says so.
TEST_F(DeclaredInputsTest, AnEmptyListIsNamedAndDrawsNothing) {
  const std::string block =
      bundled::with_key(bundled::without_bound_inputs(bundled::block(bundled_, "plasma tonemap", "tone", 1)),
                        "bound-inputs", "[]");
  log_capture_t log;
  ASSERT_TRUE(start_blocks(scene() + block));
  std::vector<std::vector<uint32_t>> frames;
  for (float t : {2.0f, 2.5f, 3.0f}) frames.push_back(frame_at(t));
  int named = 0;
  for (const auto& [level, text] : log.lines)
    named +=
        level == LOG_LEVEL_WRN &&
        text ==
            "tone: bound-inputs is empty; class tonemapping reads the image below through an input, so the "
            "block draws nothing";
  EXPECT_EQ(named, 1);
  for (const std::vector<uint32_t>& frame : frames) EXPECT_EQ(lit_pixels(frame, 8), 0);
}

// Written with the image below alone, an effect that also reads the second output has no second
// input: that is named once with the block and the input, and the image below shows unchanged.
struct left_out_t {
  const char* name;
  const char* bundled_name;
  const char* second;   // the display name of the input left out
  const char* warning;  // the whole WRN line
};

void PrintTo(const left_out_t& c, std::ostream* out) { *out << c.name; }

const left_out_t left_out[] = {
    {"VolumetricLight", "metaballs sky", "Occlusion",
     "effect: bound-inputs has no Occlusion (input 1), which class volumetric-light reads; every pixel "
     "counts "
     "as covered, so the image below shows unchanged, with no sky and no light"},
    {"DepthOfField", "knot depth of field", "Depth",
     "effect: bound-inputs has no Depth (input 1), which class depth-of-field reads; the image below shows "
     "unchanged, without blur"},
};

class SecondInputLeftOutTest : public content_test::bundled_project_fixture_t,
                               public ::testing::WithParamInterface<left_out_t> {};

TEST_P(SecondInputLeftOutTest, NamedAndTheImageBelowShowsUnchanged) {
  const std::string scene = bundled::block(bundled_, "metaballs", "balls", 0);
  ASSERT_TRUE(start_blocks(scene));
  const std::vector<uint32_t> alone = frame_at(2.0f);
  stop();

  std::string effect = bundled::block(bundled_, GetParam().bundled_name, "effect", 1);
  const size_t line = effect.find(std::string("\n  {displayname = \"") + GetParam().second + "\"");
  ASSERT_NE(line, std::string::npos);
  effect.erase(line, effect.find('\n', line + 1) - line);
  log_capture_t log;
  ASSERT_TRUE(start_blocks(scene + effect));
  const std::vector<uint32_t> shown = frame_at(2.0f);
  frame_at(2.5f);
  std::vector<std::string> warnings;
  for (const auto& [level, text] : log.lines)
    if (level == LOG_LEVEL_WRN) warnings.push_back(text);
  EXPECT_EQ(warnings, std::vector<std::string>{GetParam().warning});

  ASSERT_EQ(shown.size(), alone.size());
  EXPECT_GT(lit_pixels(alone, 8), width * height / 10) << "the scene is there";
  // Copied once more on its way, the image differs by some steps at a pixel or two of the scene's
  // sharpest edges; a missing or blurred scene differs by far more.
  int differing = 0;
  for (size_t i = 0; i < shown.size(); ++i)
    for (int shift : {0, 8, 16})
      differing += std::abs(int((shown[i] >> shift) & 0xff) - int((alone[i] >> shift) & 0xff)) > 16;
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(PostEffects, SecondInputLeftOutTest, ::testing::ValuesIn(left_out),
                         [](const ::testing::TestParamInfo<left_out_t>& info) { return info.param.name; });

}  // namespace
