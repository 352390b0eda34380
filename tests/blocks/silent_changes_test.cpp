// Project values of the right syntax but no meaning change what is drawn; each is reported with a
// warning that names the block and the key, and the value falls back to its default. The same key
// given a value inside its range, at the range's edge where it has one, loads without a word.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "blocks/block_lsystem.h"
#include "blocks/block_particle_system.h"
#include "blocks/block_shader.h"
#include "blocks/block_simple_particle_system.h"
#include "blocks/block_tonemapping.h"
#include "blocks/quad_grid_block.h"
#include "common/content_engine_fixture.h"
#include "common/log_capture.h"
#include "engine/engine.h"
#include "shaders/render_pass.h"
#include "support/log.h"
#include "variables/animation.h"

namespace {

using check_t = std::function<void(block_base_t&)>;

// One case of the table below: a block table carrying a value that loads but changes what is
// drawn, a substring its WRN line must contain, and a check of the value the block ends up with.
// Entries built with braces leave key, meant and both settings strings empty, so only
// SilentChangesTest runs them and it allows more than one matching WRN for them.
struct silent_change_t {
  // Also used as the test's parameter name by the generators at the end of the namespace, so each
  // name must be unique and made only of letters, digits and underscores, as gtest requires.
  const char* name;
  std::string block;    // the block's table, without its name
  // Matched with std::string::find, so it may be any part of the line, such as "blend-mode 99" or
  // the whole sentence with its fallback.
  const char* warning;  // a part of the WRN line
  // Runs on the single loaded block after the load, to confirm the fallback value or state
  // actually in use.
  check_t check;
  // The key, and the same table with a value the key means: no WRN names the owner and the key.
  std::string key = {};
  // The table the meant value produces; for settings cases it is only the dummy block, because the
  // value sits in meant_settings.
  std::string meant = {};
  // Lines of the project's "settings" table, with the value and with the meant one.
  std::string settings = {};
  // Each is prepended to the block text by the tests, so a settings line appears before the
  // "[[blocks]]" header rather than inside the block's table.
  std::string meant_settings = {};
  // "mistyped" matches the block name that project_blocks writes; settings cases use "Project
  // settings", and ProjectCutShort uses "The project".
  const char* owner = "mistyped";  // whom the warning names
};

// Replaces only the first '@', and the text must hold one: find would return npos and
// std::string::replace throws std::out_of_range for a position past the end. Replacements may
// carry a '@' of their own, so nesting works, e.g. lens with "fov = {...value = @}}" gives a
// camera table with one '@' left, which out_of_range then fills with "0.0" or "3.1".
std::string with_value(std::string text, const char* value) {
  text.replace(text.find('@'), 1, value);
  return text;
}

// A block table in which '@' stands for the key's value: once outside its range, once inside.
silent_change_t out_of_range(const char* name, const std::string& table, const char* key, const char* bad,
                             const char* good, const char* warning, check_t check) {
  // Aggregate order is name, block, warning, check, key, meant; settings and meant_settings stay
  // empty and owner stays "mistyped".
  return {name, with_value(table, bad), warning, std::move(check), key, with_value(table, good)};
}

// The same for a key of the project's settings, beside a dummy block.
silent_change_t settings_out_of_range(const char* name, const char* key, const char* bad, const char* good,
                                      const char* warning, check_t check) {
  // The block is the same dummy in both runs; only the settings line differs between the bad and
  // the meant load.
  const std::string block = "class-name = \"dummy\"\n";
  // For key "cur-time" and bad "-5.0", with_value turns this into "cur-time = -5.0\n", and the
  // meant run gets "cur-time = 0.0\n".
  const std::string line = std::string(key) + " = @\n";
  return {name,
          block,
          warning,
          std::move(check),
          key,
          block,
          with_value(line, bad),
          with_value(line, good),
          "Project settings"};
}

// gtest calls this to print a parameter in failure messages; without it a silent_change_t would be
// printed as raw bytes.
void PrintTo(const silent_change_t& change, std::ostream* out) { *out << change.name; }

// Advances the block's variables to one second past its start, so an animation, if any, is
// evaluated before the value is read. std::get throws std::bad_variant_access if the variable does
// not hold a float.
float brightness(block_base_t& block) {
  block.update_variables(block.start_time + 1.0f, true);
  return std::get<float>(block.brightness->value.value);
}

// A shader block whose pass names preset 99 for one kind of state.
std::string pass_table(const char* key) {
  // Builds a graphics pass (type 1) named "p" with one pixel stage (type 4) and the given key set
  // to 99, e.g. "blend-state = 99" inside [blocks.renderpass]. The stage makes the pass drawable,
  // so the check sees only the effect of the bad preset.
  return std::string("class-name = \"shader\"\n[blocks.renderpass]\nrp-name = \"p\"\ntype = 1\n") + key +
         " = 99\n[blocks.renderpass.ps]\ntype = 4\nfilename = \"shaders/demo/flash.hlsl\"\nentrypoint = \"PsFlash\"\n";
}

// start_blocks, current_engine and stop come from content_engine_fixture_t; the parameter
// interface supplies GetParam.
class SilentChangesTest : public content_test::content_engine_fixture_t,
                          public ::testing::WithParamInterface<silent_change_t> {};

// Wraps a block table as one entry of the "blocks" array, named "mistyped", which is why owner
// defaults to that name.
std::string project_blocks(const std::string& block) { return "[[blocks]]\nname = \"mistyped\"\n" + block; }

TEST_P(SilentChangesTest, WarnsNamingTheBlockAndKey) {
  const silent_change_t& change = GetParam();
  // Created before start_blocks so that everything the load logs is collected in log.lines.
  log_capture_t log;
  ASSERT_TRUE(start_blocks(change.settings + project_blocks(change.block)));
  // A silent change must not drop the block: exactly one block is expected in every case.
  ASSERT_EQ(current_engine()->get_blocks().size(), 1u);
  int warned = 0;
  // Counts lines at exactly WRN level that name both the owner and the warning text; each bool
  // adds 0 or 1 to the count.
  for (const auto& [level, text] : log.lines)
    warned += level == LOG_LEVEL_WRN && text.find(change.owner) != std::string::npos &&
              text.find(change.warning) != std::string::npos;
  EXPECT_GE(warned, 1) << "no WRN naming " << change.owner << " with: " << change.warning;
  // Keyed cases must name the problem once; braces entries without a key may produce further
  // lines.
  if (!change.key.empty()) {
    EXPECT_LE(warned, 1) << "one WRN, not " << warned;
  }
  // Index 0 is valid because the size was asserted to be exactly 1 above.
  change.check(*current_engine()->get_blocks()[0]);
}

// A separate suite over the same fixture, so it can be instantiated with only the cases that have
// a meant value.
class MeantValuesTest : public SilentChangesTest {};

TEST_P(MeantValuesTest, LoadWithoutAWarning) {
  const silent_change_t& change = GetParam();
  log_capture_t log;
  // The meant value and meant settings replace the bad ones; the block table is otherwise
  // identical.
  ASSERT_TRUE(start_blocks(change.meant_settings + project_blocks(change.meant)));
  ASSERT_EQ(current_engine()->get_blocks().size(), 1u);
  // Stricter than the warning test: any line at WRN or above that names the owner and the key
  // fails, whatever its text, and the line itself is printed.
  for (const auto& [level, text] : log.lines)
    EXPECT_FALSE(level >= LOG_LEVEL_WRN && text.find(change.owner) != std::string::npos &&
                 text.find(change.key) != std::string::npos)
        << text;
}

// dynamic_cast to a reference throws std::bad_cast if the block is of another class; the emitter
// pointer is dereferenced without a check.
block_simple_particle_system_t::emitter_base_t& emitter(block_base_t& b) {
  return *dynamic_cast<block_simple_particle_system_t&>(b).emitter;
}
// Throws std::bad_cast if the block is not an L-system block.
block_lsystem_t& lsystem(block_base_t& b) { return dynamic_cast<block_lsystem_t&>(b); }
// Dereferences the animation pointer, so it is only called in cases whose brightness has an anim
// table.
const animation_t& animation(block_base_t& b) { return *b.brightness->animation; }
// std::get throws std::bad_variant_access if the variable holds something other than a float.
float float_value(const variable_ptr_t& variable) { return std::get<float>(variable->value.value); }

// An animated brightness whose current value is 0.75.
const std::string animated =
    "class-name = \"dummy\"\nbrightness = {name = \"brightness\", flags = 0, type = 6, default = {type = 6, "
    "value = "
    "0.75}, has-animation = true, anim = {type = 6, @}}\n";
// A single key at time 0 with value 0.25, different from the 0.75 current value, so a check can
// tell which one is used.
const std::string one_key = "channel_0 = [{time = 0.0, value = 0.25}]";
// A camera "lens" with the field of view, near and far planes of '@'.
const std::string lens = "class-name = \"dummy\"\ncameras = [{name = \"lens\", id = 3, @}]\n";
// Opens a float variable table up to its default value; callers append the value and "}}" to close
// the default and the variable, e.g. "fov" + float_variable + "@}}".
const std::string float_variable = " = {name = \"v\", flags = 0, type = 6, default = {type = 6, value = ";
const std::string sparks = "class-name = \"simple-particlesystem\"\nemitter-type = 1\n";
const std::string tree = "class-name = \"lsystem\"\n";
const std::string fountain = "class-name = \"particlesystem\"\n";
// Unlike float_variable, this already holds the '@' and both closing braces, so callers append
// only a key before it.
const std::string int_variable = " = {name = \"v\", flags = 22, type = 2, default = {type = 2, value = @}}\n";

// Entries built with braces run only in SilentChangesTest; out_of_range and settings_out_of_range
// entries also run their meant value in MeantValuesTest.
const silent_change_t silent_changes[] = {
    {"Tonemapper", "class-name = \"tonemapping\"\ntonemapper = 99\n", "tonemapper 99",
     [](block_base_t& b) { EXPECT_EQ(dynamic_cast<block_tonemapping_t&>(b).tonemapper, 99); }},
    {"BlendMode", "class-name = \"dummy\"\nblend-mode = 99\n", "blend-mode 99",
     [](block_base_t& b) { EXPECT_EQ(b.blend_mode, 0); }},
    {"RasterizerState", pass_table("rasterizer-state"), "rasterizer-state 99",
     [](block_base_t& b) {
       // A preset of 99 names no rasterizer state, so the pass is expected to keep id 1 and still
       // hold a state object.
       const render_pass_t& pass = *dynamic_cast<block_shader_effect_t&>(b).pass;
       EXPECT_EQ(pass.states.rasterizer_id, 1);
       EXPECT_TRUE(pass.states.rasterizer);
     }},
    {"BlendState", pass_table("blend-state"), "blend-state 99",
     [](block_base_t& b) { EXPECT_TRUE(dynamic_cast<block_shader_effect_t&>(b).pass->states.blend); }},
    {"DepthStencilState", pass_table("depth-stencil-state"), "depth-stencil-state 99",
     [](block_base_t& b) {
       // With preset 99 the pass still ends up with a depth-stencil state object.
       EXPECT_TRUE(dynamic_cast<block_shader_effect_t&>(b).pass->states.depth_stencil);
     }},
    {"StartAfterEnd", "class-name = \"dummy\"\nstart-time = 10.0\nend-time = 5.0\n",
     "start-time 10 is after end-time 5", [](block_base_t& b) { EXPECT_EQ(b.end_time, b.start_time); }},
    {"ExpressionThatDoesNotParse",
     "class-name = \"dummy\"\nbrightness = {name = \"brightness\", flags = 0, type = 6, default = {type = 6, "
     "value = "
     "0.75}, has-animation = true, anim = {type = 6, interpolation = 5, expr_0 = \"sin(t\"}}\n",
     "expr_0 \"sin(t\" does not parse", [](block_base_t& b) { EXPECT_EQ(brightness(b), 0.75f); }},
    {"UnknownFunction",
     "class-name = \"dummy\"\nbrightness = {name = \"brightness\", flags = 0, type = 6, default = {type = 6, "
     "value = "
     "0.75}, has-animation = true, anim = {type = 6, interpolation = 5, expr_0 = \"0.5 + wobble(t)\"}}\n",
     "calls wobble, which is not a function", [](block_base_t& b) { EXPECT_EQ(brightness(b), 0.75f); }},
    {"VariableType",
     "class-name = \"dummy\"\nbrightness = {name = \"brightness\", flags = 0, type = 99, default = {type = "
     "6, value = "
     "0.75}, has-animation = false}\n",
     "type 99 is not a variable type", [](block_base_t& b) { EXPECT_EQ(b.brightness->type, VT_FLOAT); }},
    {"MissingInputBlock",
     "class-name = \"dummy\"\nbound-inputs = [{displayname = \"source\", type = 3, block-id = 77}]\n",
     "bound input source has block-id 77", [](block_base_t&) {}},
    {"CameraSpanWithoutCamera", "class-name = \"dummy\"\ncamera-spans = [{id = 5}]\n", "camera-spans id 5",
     [](block_base_t& b) { EXPECT_TRUE(b.camera_spans.empty()); }},

    out_of_range("BlendModePastLerp", "class-name = \"dummy\"\nblend-mode = @\n", "blend-mode", "9", "8",
                 "blend-mode 9 is not a blend mode; using 0",
                 [](block_base_t& b) { EXPECT_EQ(b.blend_mode, 0); }),
    out_of_range("BlendModeBelowNone", "class-name = \"dummy\"\nblend-mode = @\n", "blend-mode", "-1", "0",
                 "blend-mode -1 is not a blend mode; using 0",
                 [](block_base_t& b) { EXPECT_EQ(b.blend_mode, 0); }),
    out_of_range("InputTypePastSystem",
                 "class-name = \"dummy\"\nbound-inputs = [{displayname = \"source\", type = @}]\n",
                 "source type", "6", "5", "bound input source type 6 is not an input type; using 0",
                 [](block_base_t& b) { EXPECT_EQ(b.bound_inputs.at(0).type, BOUND_INPUT_NONE); }),
    out_of_range("InputTypeBelowNone",
                 "class-name = \"dummy\"\nbound-inputs = [{displayname = \"source\", type = @}]\n",
                 "source type", "-1", "0", "bound input source type -1 is not an input type; using 0",
                 [](block_base_t& b) { EXPECT_EQ(b.bound_inputs.at(0).type, BOUND_INPUT_NONE); }),
    out_of_range(
        "LayerInputAtItsOwnPosition",
        "class-name = \"dummy\"\nbound-inputs = [{displayname = \"source\", type = 2, layer_offset = @}]\n",
        "layer_offset", "0", "1", "bound input source layer_offset 0 is below 1; using 1",
        [](block_base_t& b) { EXPECT_EQ(b.bound_inputs.at(0).layer_offset, 1); }),

    out_of_range("FovClosed", with_value(lens, ("fov" + float_variable + "@}}").c_str()), "fov", "0.0", "3.1",
                 "lens: fov 0 is not above 0; using 1.0472",
                 [](block_base_t& b) { EXPECT_EQ(float_value(b.cameras.at(0)->fov), 1.0471976f); }),
    out_of_range("FovPastAHalfTurn", with_value(lens, ("fov" + float_variable + "@}}").c_str()), "fov", "3.2",
                 "0.01", "lens: fov 3.2 is above 3.14159; using 1.0472",
                 [](block_base_t& b) { EXPECT_EQ(float_value(b.cameras.at(0)->fov), 1.0471976f); }),
    out_of_range("NearPlaneAtTheEye", with_value(lens, ("near-plane" + float_variable + "@}}").c_str()),
                 "near-plane", "0.0", "0.01", "lens: near-plane 0 is not above 0; using 0.1",
                 [](block_base_t& b) { EXPECT_EQ(float_value(b.cameras.at(0)->near_plane), 0.1f); }),
    out_of_range(
        "FarPlaneAtTheNearPlane",
        with_value(lens,
                   ("near-plane" + float_variable + "600.0}}, far-plane" + float_variable + "@}}").c_str()),
        "far-plane", "600.0", "600.5", "lens: far-plane 600 is not above 600; using 1200",
        [](block_base_t& b) { EXPECT_EQ(float_value(b.cameras.at(0)->far_plane), 1200.0f); }),

    out_of_range("RepeatMode", with_value(animated, ("repeat = @, " + one_key).c_str()), "repeat", "3", "2",
                 "brightness: repeat 3 is not a repeat mode; using 0",
                 [](block_base_t& b) { EXPECT_EQ(animation(b).repeat, REPEAT_CLAMP); }),
    out_of_range("Interpolation", with_value(animated, ("interpolation = @, " + one_key).c_str()),
                 "interpolation", "6", "5", "brightness: interpolation 6 is not an interpolation; using 0",
                 [](block_base_t& b) {
                   // Interpolation 6 falls back to none, so the variable keeps its current 0.75
                   // rather than the channel key's 0.25.
                   EXPECT_EQ(animation(b).interpolation, INTERPOLATION_NONE);
                   EXPECT_EQ(brightness(b), 0.75f) << "the current value";
                 }),
    out_of_range("EasingPastElastic",
                 with_value(animated, ("interpolation = 1, easing-type = @, " + one_key).c_str()),
                 "easing-type", "10", "9", "brightness: easing-type 10 is not an easing; using 0",
                 [](block_base_t& b) { EXPECT_EQ(animation(b).easing_type, 0); }),
    out_of_range("EasingBelowIdentity",
                 with_value(animated, ("interpolation = 1, easing-type = @, " + one_key).c_str()),
                 "easing-type", "-1", "0", "brightness: easing-type -1 is not an easing; using 0",
                 [](block_base_t& b) { EXPECT_EQ(animation(b).easing_type, 0); }),
    out_of_range("ChannelWithoutKeys", with_value(animated, "interpolation = 3, channel_0 = @"), "channel_0",
                 "[]", "[{time = 0.0, value = 0.25}]",
                 "brightness: channel_0 holds no keys; using the variable's value",
                 [](block_base_t& b) { EXPECT_EQ(brightness(b), 0.75f); }),

    out_of_range("EmitterTypePastRing", "class-name = \"simple-particlesystem\"\nemitter-type = @\n",
                 "emitter-type", "4", "3", "emitter-type 4 is not an emitter type; using 1",
                 [](block_base_t& b) { EXPECT_EQ(emitter(b).type, 1); }),
    out_of_range("EmitterTypeZero", "class-name = \"simple-particlesystem\"\nemitter-type = @\n",
                 "emitter-type", "0", "1", "emitter-type 0 is not an emitter type; using 1",
                 [](block_base_t& b) { EXPECT_EQ(emitter(b).type, 1); }),
    // What the table gives still applies: the sphere emitter with its radius, life and motion.
    {"EmitterTypeMissing",
     "class-name = \"simple-particlesystem\"\nradius = 2.5\nlifetime = 3.0\n2d-motion = {name = "
     "\"2d-motion\", "
     "flags = 0, type = 1, default = {type = 1, value = true}}\n",
     "emitter-type is missing; using 1",
     [](block_base_t& b) {
       // Without emitter-type the block is expected to use type 1 while still reading the other
       // keys of the same table.
       EXPECT_EQ(emitter(b).type, 1);
       // Radius 2.5, lifetime 3.0 and 2d-motion true come from the table, not defaults, so they
       // show the rest was not skipped.
       EXPECT_EQ(emitter(b).radius.value, 2.5f);
       EXPECT_EQ(emitter(b).lifetime.value, 3.0f);
       EXPECT_TRUE(std::get<bool>(emitter(b).motion_2d->value.value));
       // Particles exist only when the block finished loading its pass, so an empty list would
       // mean the load stopped at the missing key.
       EXPECT_GT(emitter(b).particles.size(), 0u) << "the pass loaded";
     }},
    out_of_range("ParticleSize", sparks + "size = @\n", "size", "-1.0", "0.0",
                 "size -1 is below 0; using 0.5",
                 [](block_base_t& b) { EXPECT_EQ(emitter(b).size.value, 0.5f); }),
    out_of_range("ParticleVelocity", sparks + "velocity = @\n", "velocity",
                 "10000000000000000000000000000000000000000.0", "-2.0",
                 "velocity inf is not a finite number; using 0",
                 [](block_base_t& b) { EXPECT_EQ(emitter(b).velocity.value, 0.0f); }),
    out_of_range("ParticleVelocityVariance", sparks + "velocity-variance = @\n", "velocity-variance", "-0.5",
                 "0.0", "velocity-variance -0.5 is below 0; using 1",
                 [](block_base_t& b) { EXPECT_EQ(emitter(b).velocity_variance.value, 1.0f); }),
    out_of_range("ParticleLifetime", sparks + "lifetime = @\n", "lifetime", "0.0", "0.2",
                 "lifetime 0 is not above 0; using 4",
                 [](block_base_t& b) { EXPECT_EQ(emitter(b).lifetime.value, 4.0f); }),
    out_of_range("ParticleLifetimeVariance", sparks + "lifetime-variance = @\n", "lifetime-variance", "-1.0",
                 "0.0", "lifetime-variance -1 is below 0; using 1",
                 [](block_base_t& b) { EXPECT_EQ(emitter(b).lifetime_variance.value, 1.0f); }),
    out_of_range("ParticleRadius", sparks + "radius = @\n", "radius", "-3.0", "0.0",
                 "radius -3 is below 0; using 4",
                 [](block_base_t& b) { EXPECT_EQ(emitter(b).radius.value, 4.0f); }),
    out_of_range("ParticleSpawnRate", sparks + "spawn-rate = @\n", "spawn-rate", "-10.0", "0.0",
                 "spawn-rate -10 is below 0; using 50",
                 [](block_base_t& b) { EXPECT_EQ(emitter(b).spawn_rate.value, 50.0f); }),
    out_of_range("ParticleSpawnCount", sparks + "num-spawns = @\n", "num-spawns", "0", "1",
                 "num-spawns 0 × num-particles-per-spawn 50 must be at least 1 each",
                 [](block_base_t& b) { EXPECT_EQ(emitter(b).num_spawns.value, 100); }),

    out_of_range("SegmentLength", tree + "segment_length = @\n", "segment_length", "-1.0", "0.0",
                 "segment_length -1 is below 0; using 10",
                 [](block_base_t& b) { EXPECT_EQ(lsystem(b).segment_length.value, 10.0f); }),
    out_of_range("SegmentLengthVariance", tree + "segment_length_variance = @\n", "segment_length_variance",
                 "-0.1", "0.0", "segment_length_variance -0.1 is below 0; using 0.5",
                 [](block_base_t& b) { EXPECT_EQ(lsystem(b).segment_length_variance.value, 0.5f); }),
    out_of_range("CubeSize", tree + "cube-size = @\n", "cube-size", "0.0", "0.01",
                 "cube-size 0 is not above 0; using 1",
                 [](block_base_t& b) { EXPECT_EQ(lsystem(b).cube_size.value, 1.0f); }),
    out_of_range("Density", tree + "density = @\n", "density", "0", "1", "density 0 is below 1; using 5",
                 [](block_base_t& b) { EXPECT_EQ(lsystem(b).density.value, 5); }),
    out_of_range("InitialSegments", tree + "initial-segments = @\n", "initial-segments", "-1", "0",
                 "initial-segments -1 is below 0; using 13",
                 [](block_base_t& b) { EXPECT_EQ(lsystem(b).initial_segments.value, 13); }),
    out_of_range("MaxSegments", tree + "max-segments = @\n", "max-segments", "-2", "0",
                 "max-segments -2 is below 0; using 10",
                 [](block_base_t& b) { EXPECT_EQ(lsystem(b).max_segments.value, 10); }),
    out_of_range("LengthDecay", tree + "length-decay = @\n", "length-decay", "-0.5", "0.0",
                 "length-decay -0.5 is below 0; using 0.9",
                 [](block_base_t& b) { EXPECT_EQ(lsystem(b).length_decay.value, 0.9f); }),
    out_of_range("SizeDecay", tree + "size-decay = @\n", "size-decay", "-1.0", "0.0",
                 "size-decay -1 is below 0; using 0.9",
                 [](block_base_t& b) { EXPECT_EQ(lsystem(b).size_decay.value, 0.9f); }),

    out_of_range("GpuParticlesNone", fountain + "max-particles" + int_variable, "max-particles", "0", "1",
                 "max-particles 0 is below 1; using 1", [](block_base_t&) {}),
    out_of_range("GpuParticlesPastTheirBuffers", fountain + "max-particles" + int_variable, "max-particles",
                 "10001", "10000", "max-particles 10001 is above 10000; using 10000", [](block_base_t&) {}),
    out_of_range("GpuParticlesPerFrame", fountain + "particles-per-frame" + int_variable,
                 "particles-per-frame", "-1", "0", "particles-per-frame -1 is below 0; using 200",
                 [](block_base_t& b) {
                   // A count of -1 is replaced by 200, read straight from the block's int32
                   // variable.
                   EXPECT_EQ(std::get<int32_t>(
                                 dynamic_cast<block_particle_system_t&>(b).particles_per_frame->value.value),
                             200);
                 }),

    // Values of the wrong kind read as a missing key would, and say so.
    out_of_range("MistypedBlendMode", "class-name = \"dummy\"\nblend-mode = @\n", "blend-mode", "\"add\"",
                 "1", "blend-mode \"add\" is not a number; using 0",
                 [](block_base_t& b) { EXPECT_EQ(b.blend_mode, 0); }),
    out_of_range("MistypedStartTime", "class-name = \"dummy\"\nstart-time = @\nend-time = 40.0\n",
                 "start-time", "\"twelve\"", "12", "start-time \"twelve\" is not a number; using 0",
                 [](block_base_t& b) { EXPECT_EQ(b.start_time, 0.0f); }),
    out_of_range("MistypedCameraScene", "class-name = \"dummy\"\ncamera-scene = @\n", "camera-scene", "5",
                 "\"\"", "camera-scene 5 is not a string; using \"\"",
                 [](block_base_t& b) { EXPECT_TRUE(b.camera_scene.empty()); }),
    out_of_range("MistypedSetting", tree + "segment_length = @\n", "segment_length", "\"long\"", "12.0",
                 "segment_length \"long\" is not a number; using 10",
                 [](block_base_t& b) { EXPECT_EQ(lsystem(b).segment_length.value, 10.0f); }),
    out_of_range("MistypedEmitterSetting", sparks + "velocity = @\n", "velocity", "\"fast\"", "0.4",
                 "velocity \"fast\" is not a number; using 0",
                 [](block_base_t& b) { EXPECT_EQ(emitter(b).velocity.value, 0.0f); }),
    out_of_range(
        "MistypedVariableValue",
        "class-name = \"dummy\"\nbrightness = {name = \"brightness\", flags = 0, type = 6, default = {type = "
        "6, value = @}, has-animation = false}\n",
        "value", "\"x\"", "0.5", "brightness: value \"x\" is not a number; using zero",
        [](block_base_t& b) { EXPECT_EQ(std::get<float>(b.brightness->default_value), 0.0f); }),
    out_of_range(
        "MistypedColour",
        "class-name = \"dummy\"\nclear-color = {name = \"clear-color\", flags = 0, type = 10, default = "
        "{type = 10, value = @}, has-animation = false}\n",
        "value", "5", "color(0.1, 0.2, 0.3, 1.0)", "clear-color: value 5 is not a colour; using zero",
        [](block_base_t&) {}),
    out_of_range(
        "MistypedRenderPassTable", "class-name = \"shader\"\nrenderpass = @\n", "renderpass", "3",
        "{rp-name = \"p\", type = 1, ps = {type = 4, filename = \"shaders/demo/flash.hlsl\", entrypoint = "
        "\"PsFlash\"}}",
        "renderpass 3 is not a table; using none",
        [](block_base_t& b) { EXPECT_FALSE(dynamic_cast<block_shader_effect_t&>(b).pass->ps); }),
    out_of_range("ChannelNotAList", with_value(animated, "interpolation = 3, channel_0 = @"), "channel_0",
                 "5", "[{time = 0.0, value = 0.25}]",
                 "brightness: channel_0 holds no keys; using the variable's value",
                 [](block_base_t& b) { EXPECT_EQ(brightness(b), 0.75f); }),
    out_of_range("KeyValueNotANumber",
                 with_value(animated,
                            "interpolation = 3, channel_0 = [{time = 0.0, value = 0.25}, {time = 2.0, "
                            "value = @}]"),
                 "channel_0", "\"x\"", "0.5",
                 "brightness: channel_0 key value \"x\" is not a number; the key is skipped",
                 [](block_base_t& b) { EXPECT_EQ(animation(b).keys[0].size(), 1u); }),
    out_of_range(
        "AnimationWithoutItsTable",
        "class-name = \"dummy\"\nbrightness = {name = \"brightness\", flags = 0, type = 6, default = {type = "
        "6, value = 0.75}, has-animation = @}\n",
        "has-animation", "true", "false",
        "brightness: has-animation true has no anim table; using the variable's value",
        [](block_base_t& b) { EXPECT_EQ(brightness(b), 0.75f); }),

    // Codes and tables that leave a pass with nothing to draw.
    out_of_range("Topology",
                 "class-name = \"shader\"\n[blocks.renderpass]\nrp-name = \"p\"\ntype = 1\ntopology = @\n"
                 "[blocks.renderpass.ps]\ntype = 4\nfilename = \"shaders/demo/flash.hlsl\"\nentrypoint = "
                 "\"PsFlash\"\n",
                 "topology", "99", "5", "render pass p: topology 99 is not a topology; using 4",
                 [](block_base_t& b) {
                   // Topology 99 is replaced by 4, the code the warning names.
                   EXPECT_EQ(dynamic_cast<block_shader_effect_t&>(b).pass->geometry.topology, 4);
                 }),
    out_of_range(
        "StageType",
        "class-name = \"shader\"\n[blocks.renderpass]\nrp-name = \"p\"\ntype = 1\n[blocks.renderpass.ps]\n"
        "type = @\nfilename = \"shaders/demo/flash.hlsl\"\nentrypoint = \"PsFlash\"\n",
        "stage type", "99", "4",
        "stage type 99 is not 1, 2, 4 or 8; using no shader for shaders/demo/flash.hlsl",
        [](block_base_t& b) { EXPECT_FALSE(dynamic_cast<block_shader_effect_t&>(b).pass->ps); }),
    out_of_range(
        "PassOfNoKind",
        "class-name = \"shader\"\n[blocks.renderpass]\nrp-name = \"p\"\ntype = @\n[blocks.renderpass.ps]\n"
        "type = 4\nfilename = \"shaders/demo/flash.hlsl\"\nentrypoint = \"PsFlash\"\n",
        "type", "0", "1",
        "render pass p: type 0 is not 1 (graphics) or 2 (compute); its stages' variables are not animated",
        [](block_base_t& b) {
          // The pass keeps its stage and draws with it; only its variables are not published.
          const render_pass_t& pass = *dynamic_cast<block_shader_effect_t&>(b).pass;
          // Kind 0 is kept as given, not replaced; only the publishing of the stage's variables is
          // affected.
          EXPECT_EQ(pass.kind, 0);
          // The pixel stage is still loaded and drawn with, despite the unknown pass kind.
          EXPECT_TRUE(pass.ps);
        }),
    {"ProjectCutShort",
     "class-name = \"dummy\"\nbound-inputs = [{displayname = \"source\", type = 2",
     "The project ends inside an array or inline table; it may be cut short",
     [](block_base_t& b) { EXPECT_EQ(b.bound_inputs.size(), 1u); },
     {},
     {},
     {},
     {},
     "The project"},
    {"PassWithoutStages", "class-name = \"shader\"\n[blocks.renderpass]\nrp-name = \"p\"\ntype = 1\n",
     "render pass p: no shader stage; the pass draws nothing", [](block_base_t&) {}},
    {"RenderPassMissing", "class-name = \"shader\"\n[blocks.renderpas]\nrp-name = \"p\"\n",
     "renderpass is missing; the block draws nothing", [](block_base_t&) {}},
    {"ConstantNamedWrong",
     "class-name = \"shader\"\n[blocks.renderpass]\nrp-name = \"p\"\ntype = 1\n[blocks.renderpass.ps]\ntype "
     "= "
     "4\nfilename = \"shaders/demo/flash.hlsl\"\nentrypoint = \"PsFlash\"\n[blocks.renderpass.ps.vars]\n"
     "Flash:strenght = {name = \"strength\", flags = 0, type = 6, default = {type = 6, value = 1.0}}\n",
     "render pass p: vars entry Flash:strenght names no constant of shader shaders/demo/flash.hlsl, entry "
     "point "
     "PsFlash; it is dropped",
     [](block_base_t&) {}},
    out_of_range("TextPastTheThree",
                 "class-name = \"sdf-text\"\ntext-select = {name = \"text-select\", flags = 6, "
                 "type = 2, default = {type = 2, value = @}, min = {type = 2, value = 0}, max = {type = 2, "
                 "value = 2}}\n",
                 "text-select", "3", "2",
                 "text-select 3 is not a text (0 intro, 1 greetings, 2 credits); using 0",
                 [](block_base_t&) {}),
    out_of_range(
        "CameraSpanEndingBeforeTheBlock",
        "class-name = \"dummy\"\ncameras = [{name = \"lens\", id = 3}]\ncamera-spans = [{id = 3, end = @}]\n",
        "camera-spans id 3 end", "-5.0", "0.0",
        "camera-spans id 3 end -5 is below 0; the span never shows its camera",
        [](block_base_t& b) { EXPECT_EQ(b.camera_spans.size(), 1u); }),

    settings_out_of_range(
        "SoundFadeOut", "sound-fade-out", "-1.0", "0.0", "sound-fade-out -1 is below 0; using 2",
        [](block_base_t&) { EXPECT_EQ(current_engine()->get_settings().sound_fade_out, 2.0f); }),
    settings_out_of_range("StartTime", "cur-time", "-5.0", "0.0", "cur-time -5 is below 0; using 0",
                          [](block_base_t&) { EXPECT_EQ(current_engine()->get_settings().cur_time, 0.0f); }),
};

// Keeps only cases with a key. For an empty key, text.find("") returns 0, so every WRN naming the
// owner would fail MeantValuesTest; those cases also have no meant table to load.
std::vector<silent_change_t> with_meant_values() {
  std::vector<silent_change_t> meant;
  for (const silent_change_t& change : silent_changes)
    if (!change.key.empty()) meant.push_back(change);
  return meant;
}

// The name generator returns each case's name field, which gtest requires to be unique within the
// suite.
INSTANTIATE_TEST_SUITE_P(Values, SilentChangesTest, ::testing::ValuesIn(silent_changes),
                         [](const ::testing::TestParamInfo<silent_change_t>& info) { return info.param.name; });
// Both suites use the prefix "Values", but their fixture names differ, so the full test names do
// not collide.
INSTANTIATE_TEST_SUITE_P(Values, MeantValuesTest, ::testing::ValuesIn(with_meant_values()),
                         [](const ::testing::TestParamInfo<silent_change_t>& info) { return info.param.name; });

}  // namespace
// Not parameterized; this case needs an exact, word-for-word check of the one warning line.
class EmitterTypeTest : public content_test::content_engine_fixture_t {};

// A table where the type's number belongs is named once, with the type the block then has.
TEST_F(EmitterTypeTest, OfAnotherKindIsNamedOnceWithTheTypeUsed) {
  log_capture_t log;
  // emitter-type is given as a variable table, with default value 3, where a plain number is read.
  ASSERT_TRUE(start_blocks(project_blocks(
      "class-name = \"simple-particlesystem\"\nemitter-type = {name = \"emitter-type\", flags = 0, type = 2, "
      "default = {type = 2, value = 3}}\n")));
  ASSERT_EQ(current_engine()->get_blocks().size(), 1u);
  std::vector<std::string> lines;
  for (const auto& [level, text] : log.lines)
    if (level >= LOG_LEVEL_WRN && text.find("emitter-type") != std::string::npos) lines.push_back(text);
  // Comparing the whole vector proves there is exactly one line and that it names the block, the
  // key, the kind of value found and the fallback.
  EXPECT_EQ(lines, std::vector<std::string>{"mistyped: emitter-type (a table) is not a number; using 1"});
  // The 3 inside the table is not used; the block takes type 1.
  EXPECT_EQ(emitter(*current_engine()->get_blocks()[0]).type, 1);
}

// Shared fixture for the two tile-count tests; both load block classes built on block_quad_grid_t.
class TileCountKeyTest : public content_test::content_engine_fixture_t {};

// A missing tile count is named by its key, once, and the grid keeps the default 10; the other
// count, given, is used as it is.
TEST_F(TileCountKeyTest, MissingCountIsNamedByItsKeyAndKeepsTheDefault) {
  // Both classes are expected to behave alike, since each is cast to block_quad_grid_t below.
  for (const char* class_name : {"grid-deform", "tile-transition"}) {
    // Labels every failure in this iteration with the class name being tested.
    SCOPED_TRACE(class_name);
    // A fresh capture each iteration, so lines from the first class do not count against the
    // second.
    log_capture_t log;
    // Only num-tiles-y is given, as an int variable with value 7; num-tiles-x is left out.
    ASSERT_TRUE(start_blocks(project_blocks(std::string("class-name = \"") + class_name +
                                            "\"\nnum-tiles-y = {name = \"num-tiles-y\", flags = 16, type = "
                                            "2, default = {type = 2, value = 7}}\n")));
    ASSERT_EQ(current_engine()->get_blocks().size(), 1u);
    std::vector<std::string> lines;
    // Lines mentioning "unsupported type" are kept too, so any generic line about the missing
    // count makes the comparison fail.
    for (const auto& [level, text] : log.lines)
      if (level >= LOG_LEVEL_WRN &&
          (text.find("num-tiles") != std::string::npos || text.find("unsupported type") != std::string::npos))
        lines.push_back(text);
    // The line is prefixed with the class and the quoted block name, and must be the only matching
    // one.
    EXPECT_EQ(lines, std::vector<std::string>{std::string(class_name) +
                                              " \"mistyped\": num-tiles-x is missing; using 10"});
    const auto& grid = dynamic_cast<block_quad_grid_t&>(*current_engine()->get_blocks()[0]);
    // The missing x count falls back to 10 columns, while the given y count of 7 is used as it is.
    EXPECT_EQ(grid.built_columns, 10);
    EXPECT_EQ(grid.built_rows, 7);
    // Even when missing, the block holds a num-tiles-x variable carrying the key as its name.
    ASSERT_TRUE(grid.num_tiles_x);
    EXPECT_EQ(grid.num_tiles_x->name, "num-tiles-x");
    // Shuts the engine down so the next iteration's start_blocks starts from no blocks.
    stop();
  }
}

// A count's table whose value tables hold no int or float (none at all, "{}", a type the loader
// refuses) is named by its block and key before anything else reads it, and keeps the default 10;
// no line without a key comes first.
TEST_F(TileCountKeyTest, CountWithoutANumberTypeIsNamedByItsKey) {
  // One malformed or valid num-tiles-x table with the column count and warning it should produce.
  struct case_t {
    const char* what;
    std::string count;  // the table of num-tiles-x
    // The number of columns the grid is built with from this table.
    int columns;
    std::string line;  // after "CLASS \"mistyped\": "; empty for none
  };
  // A variable table's opening fields ending in ", ", so a default can be appended directly;
  // substr(0, size - 2) cuts that separator to close the table with no default.
  const std::string named = "name = \"num-tiles-x\", flags = 16, type = 2, ";
  // The first seven cases each lack a usable int or float in default, value, min or max and fall
  // back to 10 columns. A float default of 5.5 builds 5 columns. Type 258 is 256 + 2, whose low 8
  // bits give 2 (int), so value 3 builds 3 columns without a warning.
  const case_t cases[] = {
      {"an empty table", "{}", 10, "num-tiles-x has no \"default\" of type 2 (int) or 6 (float); using 10"},
      {"a table without a default", "{" + named.substr(0, named.size() - 2) + "}", 10,
       "num-tiles-x has no \"default\" of type 2 (int) or 6 (float); using 10"},
      {"a default without a type", "{" + named + "default = {value = 4}}", 10,
       "num-tiles-x has no \"default\" of type 2 (int) or 6 (float); using 10"},
      {"a default of a refused type", "{" + named + "default = {type = 12, value = 4}}", 10,
       "num-tiles-x has no \"default\" of type 2 (int) or 6 (float); using 10"},
      {"a value without a type", "{" + named + "default = {type = 2, value = 4}, value = {value = 5}}", 10,
       "num-tiles-x has no \"value\" of type 2 (int) or 6 (float); using 10"},
      {"a min asked for and missing",
       "{name = \"num-tiles-x\", flags = 18, type = 2, default = {type = 2, value = 4}}", 10,
       "num-tiles-x has no \"min\" of type 2 (int) or 6 (float); using 10"},
      {"a max asked for of a refused type",
       "{name = \"num-tiles-x\", flags = 4, type = 2, default = {type = 2, value = 4}, max = {type = 0}}", 10,
       "num-tiles-x has no \"max\" of type 2 (int) or 6 (float); using 10"},
      {"an int count", "{" + named + "default = {type = 2, value = 4}}", 4, ""},
      {"a float count", "{" + named + "default = {type = 6, value = 5.5}}", 5, ""},
      {"a type code read to its low 8 bits", "{" + named + "default = {type = 258, value = 3}}", 3, ""},
  };
  // Every case runs for both classes, each with a fresh engine and log.
  for (const char* class_name : {"grid-deform", "tile-transition"}) {
    for (const case_t& c : cases) {
      SCOPED_TRACE(std::string(class_name) + ": " + c.what);
      log_capture_t log;
      // num-tiles-y is always a valid 7, so only the x count's table varies between cases.
      ASSERT_TRUE(start_blocks(
          project_blocks(std::string("class-name = \"") + class_name + "\"\nnum-tiles-x = " + c.count +
                         "\nnum-tiles-y = {name = \"num-tiles-y\", flags = 16, type = 2, default = {type = "
                         "2, value = 7}}\n")));
      ASSERT_EQ(current_engine()->get_blocks().size(), 1u);
      std::vector<std::string> lines;
      // Same filter as the previous test, so a generic "unsupported type" line counts as an
      // unexpected line.
      for (const auto& [level, text] : log.lines)
        if (level >= LOG_LEVEL_WRN && (text.find("num-tiles") != std::string::npos ||
                                       text.find("unsupported type") != std::string::npos))
          lines.push_back(text);
      std::vector<std::string> expected;
      // Valid cases expect no line at all; the others expect exactly one, with the class and block
      // prefix.
      if (!c.line.empty()) expected.push_back(std::string(class_name) + " \"mistyped\": " + c.line);
      // Whole-vector equality also proves the named line is the only one, so no line without a key
      // precedes it.
      EXPECT_EQ(lines, expected);
      const auto& grid = dynamic_cast<block_quad_grid_t&>(*current_engine()->get_blocks()[0]);
      // Checks the count actually used to build the grid, not just the variable's stored value.
      EXPECT_EQ(grid.built_columns, c.columns);
      EXPECT_EQ(grid.built_rows, 7);
      // Each case needs a fresh engine before the next start_blocks.
      stop();
    }
  }
}
