// The block table, the exposed variables, the first-execute log and the inputs of the block base.

#include <gtest/gtest.h>

#include "common/engine_test_support.h"
#include "engine/block_base.h"
#include "engine/block_factory.h"

namespace {

using BlockBaseTest = engine_fixture_t;

// Loading a table that holds only class-name must leave every table-driven field at its default.
// The layer input pushed before the load shows that a missing bound-inputs key keeps the list as
// it was.
TEST_F(BlockBaseTest, TableWithOnlyAClassNameTakesEveryDefault) {
  log_capture_t log;
  auto block = make_dummy_block();
  block->bound_inputs.push_back(make_layer_input("below", 0));
  EXPECT_TRUE(block->load(parse("class-name = \"dummy\"")));
  EXPECT_EQ(block->id, -1);
  EXPECT_EQ(block->name, "");
  EXPECT_EQ(block->start_time, 0.0f);
  EXPECT_EQ(block->end_time, 30.0f);
  EXPECT_EQ(block->layer, 0);
  EXPECT_EQ(block->blend_mode, 0);
  EXPECT_TRUE(block->cameras.empty());
  EXPECT_TRUE(block->camera_spans.empty());
  ASSERT_EQ(block->bound_inputs.size(), 1u) << "without the key the constructor's inputs stay";
  EXPECT_EQ(block->bound_inputs[0].display_name, "below");
  for (const char* name :
       {"do-clear-depth", "do-clear-color", "do-ext-passthrough", "do-fxaa", "clear-color", "brightness"}) {
    // Each exposed variable missing from the table is reported once at info level, not as a
    // warning. Requiring a count of exactly 1 catches both a missing line and a repeated one.
    EXPECT_EQ(count_lines(log, LOG_LEVEL_INF, fmt::sprintf("Unable to find %s, using default values", name)),
              1)
        << name;
  }
  // do-fxaa was left out of the table, yet the block still reads FXAA as on from the variable's
  // own default.
  EXPECT_TRUE(block->get_bool_variable(block->do_fxaa, false));
}

// A span that ends at or before its start leaves the block never active, and a layer below 0 is put
// on 0: each named once, with the block's id and name, at the bound, just past it and far past it.
TEST_F(BlockBaseTest, SpansThatNeverPlayAndLayersBelowZeroAreNamed) {
  // Each case appends its keys to a fixed header. It gives the end time and layer the block must
  // end up with, and the single warning expected.
  struct case_t {
    const char* keys;
    float end_time;
    int layer;
    std::string warning;  // empty: none
  };
  // An end-time below start-time is raised to start-time (1.999 and -500 both read back as 2), so
  // the span is empty rather than negative. The last layer case loads the smallest int.
  const case_t cases[] = {
      {"start-time = 2.0\nend-time = 2.001\n", 2.001f, 0, ""},
      {"start-time = 2.0\nend-time = 2.0\n", 2.0f, 0,
       "Block 7 (scene): start-time 2 equals end-time 2; the block is never active"},
      {"start-time = 2.0\nend-time = 1.999\n", 2.0f, 0,
       "Block 7 (scene): start-time 2 is after end-time 1.999; the block is never active"},
      {"start-time = 2.0\nend-time = -500.0\n", 2.0f, 0,
       "Block 7 (scene): start-time 2 is after end-time -500; the block is never active"},
      {"layer = 0\n", 30.0f, 0, ""},
      {"layer = -1\n", 30.0f, 0, "Block 7 (scene): layer -1 is below 0; using 0"},
      {"layer = -2147483648\n", 30.0f, 0, "Block 7 (scene): layer -2147483648 is below 0; using 0"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.keys);
    auto block = make_dummy_block();
    log_capture_t log;
    // The id 7 and name scene in this header are what each expected warning names.
    block->load(parse(std::string("class-name = \"dummy\"\nid = 7\nname = \"scene\"\n") + c.keys));
    std::vector<std::string> warned;
    for (const auto& [level, text] : log.lines)
      if (level == LOG_LEVEL_WRN) warned.push_back(text);
    // Comparing whole vectors shows both that the expected warning appears and that no other
    // warning does.
    EXPECT_EQ(warned, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    EXPECT_EQ(block->end_time, c.end_time);
    EXPECT_EQ(block->layer, c.layer);
  }
}

// Float keys read as ints are cut toward zero: id 4.7 gives 4 and layer 1.9 gives 1. start-time
// written as an integer still reads as a float.
TEST_F(BlockBaseTest, TableKeysAcceptBothNumberKindsAndSpansNeedTheirCamera) {
  log_capture_t log;
  auto block = make_dummy_block();
  block->load(parse(
      "class-name = \"dummy\"\nid = 4.7\nname = \"intro\"\nstart-time = 2\nend-time = 12.5\nlayer = 1.9\n"
      "blend-mode = 3\ncamera-override = true\ngroup-id = 6\n"
      "cameras = [{name = \"a\", id = 40}]\n"
      "camera-spans = [{id = 40, end = 4.0}, {id = 40}, {id = 41, end = 1.0}]\n"
      "bound-inputs = [{displayname = \"tex\", type = 4, texture-path = \"data/a.png\"}]\n"));
  EXPECT_EQ(block->id, 4);
  EXPECT_EQ(block->name, "intro");
  EXPECT_EQ(block->start_time, 2.0f);
  EXPECT_EQ(block->end_time, 12.5f);
  EXPECT_EQ(block->layer, 1);
  EXPECT_EQ(block->blend_mode, 3);
  EXPECT_TRUE(block->camera_override);
  EXPECT_EQ(block->group_id, 6);
  // The block holds only camera 40, so the span naming camera 41 is dropped with an info line,
  // leaving two of the three spans.
  ASSERT_EQ(block->camera_spans.size(), 2u);
  EXPECT_EQ(block->camera_spans[0].end, 4.0f);
  EXPECT_EQ(block->camera_spans[1].end, 12.5f) << "a span without end ends at the block's end";
  EXPECT_EQ(count_lines(log, LOG_LEVEL_INF, "Error looking for camera (41) in span"), 1);
  ASSERT_EQ(block->bound_inputs.size(), 1u);
  const bound_input_t& input = block->bound_inputs[0];
  EXPECT_EQ(input.type, BOUND_INPUT_TEXTURE);
  EXPECT_EQ(input.texture_path, "data/a.png");
  // A texture input read from a table starts with a 1 x 1 size, is not dynamic and is tied to no
  // block.
  EXPECT_EQ(input.dim.x, 1);
  EXPECT_EQ(input.dim.y, 1);
  EXPECT_FALSE(input.is_dynamic);
  EXPECT_EQ(input.block_id, -1);
}

// A pass binds eight inputs and every input is resolved each frame: the ones past them are dropped
// with one line.
TEST_F(BlockBaseTest, BoundInputsPastThePassesSlotsAreDroppedWithOneLine) {
  std::string inputs;
  // Ten inputs, in0 to in9, are written comma-separated, with no comma before the first, to go two
  // past the eight slots.
  for (int i = 0; i < 10; ++i)
    inputs +=
        fmt::sprintf("%s{displayname = \"in%d\", type = 4, texture-path = \"data/a.png\"}", i ? ", " : "", i);
  log_capture_t log;
  auto block = make_dummy_block();
  block->load(parse("class-name = \"dummy\"\nbound-inputs = [" + inputs + "]\n"));
  // The first eight are kept in order, so the last one kept is in7.
  ASSERT_EQ(block->bound_inputs.size(), 8u);
  EXPECT_EQ(block->bound_inputs.back().display_name, "in7");
  EXPECT_TRUE(log.contains(
      LOG_LEVEL_WRN,
      "dummy block: bound-inputs lists 10 inputs, more than the 8 slots a pass binds; the last 2 "
      "are ignored"));
}

// The fields are set before default_init runs. default_init adds the default camera and its span
// and renames the block after its class, so the saved table carries both.
TEST_F(BlockBaseTest, SavedTableLoadsBackIntoAnEqualBlock) {
  auto block = make_dummy_block();
  block->start_time = 1.5f;
  block->end_time = 9.0f;
  block->layer = 2;
  block->name = "scene";
  block->camera_scene = "";
  block->default_init();
  block->bound_inputs.push_back(make_layer_input("below", 1));
  block->clear_color->value.set(color_t{0.25f, 0.5f, 0.75f, 1});

  serial::value_t table;
  block->save(table);
  auto copy = make_dummy_block();
  copy->load(table);
  EXPECT_EQ(copy->class_name, "dummy");
  EXPECT_EQ(copy->name, "dummy") << "default_init named the block after its class";
  EXPECT_EQ(copy->layer, 2);
  EXPECT_EQ(copy->start_time, 1.5f);
  ASSERT_EQ(copy->cameras.size(), 1u);
  EXPECT_EQ(copy->cameras[0]->id, block->cameras[0]->id);
  ASSERT_EQ(copy->camera_spans.size(), 1u);
  // The loaded span points at the copy's own camera, not the original's, so spans are rebound to
  // the loaded cameras.
  EXPECT_EQ(copy->camera_spans[0].camera, copy->cameras[0]);
  // 7.5 is end_time 9 minus start_time 1.5, so the saved span's end is held in block-local time.
  EXPECT_FLOAT_EQ(copy->camera_spans[0].end, 7.5f);
  ASSERT_EQ(copy->bound_inputs.size(), 1u);
  EXPECT_EQ(copy->bound_inputs[0].type, BOUND_INPUT_LAYER);
  EXPECT_EQ(copy->bound_inputs[0].layer, 1);
  EXPECT_EQ(copy->bound_inputs[0].layer_offset, 1);
  EXPECT_TRUE(copy->bound_inputs[0].is_dynamic);
  EXPECT_TRUE(value_equals(copy->clear_color->value.value, color_t{0.25f, 0.5f, 0.75f, 1}));
}

// brightness is keyed from 0 at local 0 to 1 at local 2. With start 10, global 11 is local 1 and
// gives 0.5, and 10.5 is local 0.5 and gives 0.25.
TEST_F(BlockBaseTest, UpdateAnimatesOnlyWhileRunningOrForcedAndOnlyExposedVariables) {
  auto block = make_dummy_block();
  block->start_time = 10.0f;
  block->load(
      parse("start-time = 10\n"
            "brightness = {name = \"brightness\", type = 6, default = {type = 6, value = 1},"
            " has-animation = true, anim = {type = 6, interpolation = 3,"
            " channel_0 = [{time = 0, value = 0}, {time = 2, value = 1}]}}\n"));
  block->brightness->value.set(1.0f);
  // The engine is stopped and the update is not forced, so the value set just above must stay.
  block->update_variables(11.0f, false);
  EXPECT_TRUE(value_equals(block->brightness->value.value, 1.0f)) << "stopped and not forced";
  block->update_variables(11.0f, true);
  EXPECT_TRUE(value_equals(block->brightness->value.value, 0.5f)) << "local time 1 of 2";

  // Running, an unforced update animates: local 0.5 gives 0.25.
  engine->set_running(true);
  block->update_variables(10.5f, false);
  EXPECT_TRUE(value_equals(block->brightness->value.value, 0.25f));

  // With a block below, neither brightness nor clear-color is exposed.
  auto below = make_dummy_block();
  // With a source below, brightness is no longer exposed, so the update at 12 leaves 0.25. Local 2
  // would otherwise have keyed it to 1.
  block->sources.push_back(below.get());
  block->update_variables(12.0f, false);
  EXPECT_TRUE(value_equals(block->brightness->value.value, 0.25f));
  // The running flag is reset so that later tests start with the engine stopped.
  engine->set_running(false);
}

// The block's variables come first under a leading slash, then the camera's four variables under
// its name, in this order.
TEST_F(BlockBaseTest, CollectVariablesPutsCamerasUnderTheirNames) {
  auto block = make_dummy_block();
  block->default_init();
  block->cameras[0]->name = "main";
  std::vector<registered_variable_t> entries = block->collect_variables();
  std::vector<std::string> paths;
  for (const registered_variable_t& entry : entries) paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/clear-color", "/brightness", "main/pos", "main/dir", "main/up",
                                             "main/fov"}));
}

// A name taken from the project file reaches the log escaped, so its warning stays one line.
TEST_F(BlockBaseTest, NamesFromTheFileAreEscapedInTheLog) {
  log_capture_t log;
  auto block = make_dummy_block();
  // The name holds an escape sequence, a newline and the byte 0xFF. The unknown blend-mode 99
  // forces a warning that carries the name.
  block->load(parse("class-name = \"dummy\"\nname = \"in\x1b[2Jtro\nnext\xff\"\nblend-mode = 99\n"));
  EXPECT_EQ(block->name, "in\x1b[2Jtro\nnext\xff") << "the block keeps its name as written";
  // Control and high bytes are written as uppercase \x escapes and the newline as \n, so the
  // warning stays one line.
  EXPECT_TRUE(log.contains(LOG_LEVEL_WRN,
                           "Block in\\x1B[2Jtro\\nnext\\xFF: blend-mode 99 is not a blend mode; using 0"));
}

// Two executes with the same context must log the first-execute line once.
TEST_F(BlockBaseTest, FirstExecuteLogsOnce) {
  log_capture_t log;
  auto block = make_dummy_block();
  block->name = "only";
  render_context_t context;
  context.local_time = 1.0f;
  context.time = 3.0f;
  block->execute(context);
  block->execute(context);
  int first = 0;
  for (const auto& [level, text] : log.lines)
    first += level == LOG_LEVEL_INF && text.starts_with("First execute: only (") ? 1 : 0;
  EXPECT_EQ(first, 1);
}

// Class lookup is exact, so Bloom fails with one warning. The bool chooses default init: with it
// the block takes its class name and one camera, without it no camera.
TEST_F(BlockBaseTest, FactoryBuildsExactClassNamesOnly) {
  log_capture_t log;
  EXPECT_FALSE(engine->create_block("Bloom", false));
  EXPECT_EQ(count_lines(log, LOG_LEVEL_WRN, "Trying to create unsupported class id: Bloom"), 1);
  block_ptr_t a = engine->create_block("dummy", true);
  block_ptr_t b = engine->create_block("dummy", false);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->class_name, "dummy");
  EXPECT_EQ(a->name, "dummy");
  EXPECT_EQ(a->cameras.size(), 1u);
  EXPECT_TRUE(b->cameras.empty()) << "without default init";
  // a is created before b, so it takes the first id the engine hands out.
  EXPECT_EQ(a->id, 1) << "ids come from the engine's free id";
}

}  // namespace
