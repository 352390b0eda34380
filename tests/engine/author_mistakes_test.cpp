// The mistakes a person makes while writing a production, each a small edit of one project: a key
// spelt the way the reader does not take it, a dotted key through a key holding a value, a table put
// where no reader looks, a block without its class, a texture input whose file does not load, an
// input of the layer below where no block is below, music without a volume, a shader edited and not
// rebuilt. Each is named by one warning that says where and what, and the frame shows what the
// warning says; the same project written as meant loads without the warning and draws the other
// frame.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/content_engine_fixture.h"
#include "common/forwarding_filesystem.h"
#include "common/log_capture.h"
#include "common/value_tree_writer.h"
#include "engine/engine.h"
#include "media/soundsystem.h"
#include "support/log.h"
#include "support/systems.h"
#include "variables/engine_context.h"

namespace {

// The flash shader at full strength: a bright frame while the block is active.
std::string flash_block(const std::string& name, const std::string& keys) {
  return "[[blocks]]\nclass-name = \"shader\"\nname = \"" + name + "\"\n" + keys +
         "[blocks.renderpass]\nrp-name = \"flash\"\ntype = 1\n"
         "[blocks.renderpass.vs]\ntype = 1\nfilename = \"shaders/default.hlsl\"\nentrypoint = \"VsQuad\"\n"
         "[blocks.renderpass.ps]\ntype = 4\nfilename = \"shaders/demo/flash.hlsl\"\nentrypoint = "
         "\"PsFlash\"\n"
         "[blocks.renderpass.ps.vars]\nFlash:strength = {name = \"strength\", flags = 0, type = 6, default = "
         "{type = 6, value = 1.0}}\n";
}

// The six variables of a camera at the origin, looking along z.
std::string camera_variables() {
  auto variable = [](const char* name, int type, const char* value) {
    return std::string(name) + " = {name = \"" + name + "\", flags = 0, type = " + std::to_string(type) +
           ", default = {type = " + std::to_string(type) + ", value = " + value + "}}";
  };
  return variable("pos", 8, "float3(0.0, 0.0, 0.0)") + ", " + variable("dir", 8, "float3(0.0, 0.0, 1.0)") +
         ", " + variable("up", 8, "float3(0.0, 1.0, 0.0)") + ", " + variable("fov", 6, "1.2") + ", " +
         variable("near-plane", 6, "0.1") + ", " + variable("far-plane", 6, "1000.0");
}

// The bundled tunnel reading its rock texture through a bound input of the given path.
std::string tunnel_block(const std::string& texture_path) {
  return "[[blocks]]\nclass-name = \"shader\"\nname = \"tunnel\"\nstart-time = 0.0\nend-time = 10.0\n"
         "cameras = [{name = \"eye\", id = 1, " +
         camera_variables() +
         "}]\ncamera-spans = [{id = 1, end = 10.0}]\n"
         "bound-inputs = [{displayname = \"rockTexture\", type = 4, texture-path = \"" +
         texture_path +
         "\"}]\n"
         "[blocks.renderpass]\nrp-name = \"PsTunnel\"\ntype = 1\nsamplers = [3]\n"
         "[blocks.renderpass.vs]\ntype = 1\nfilename = \"shaders/default.hlsl\"\nentrypoint = \"VsQuad\"\n"
         "[blocks.renderpass.ps]\ntype = 4\nfilename = \"shaders/demo/tunnel.hlsl\"\nentrypoint = "
         "\"PsTunnel\"\n";
}

// The bundled knot seen from 5.5 units before it, its scene file at the given path.
std::string knot_block(const std::string& scene_path) {
  std::string camera = camera_variables();
  const std::string origin = "float3(0.0, 0.0, 0.0)";
  camera.replace(camera.find(origin), origin.size(), "float3(0.0, 0.0, -5.5)");
  return "[[blocks]]\nclass-name = \"mesh\"\nname = \"knot\"\nstart-time = 0.0\nend-time = 10.0\n"
         "cameras = [{name = \"orbit\", id = 1, " +
         camera + "}]\ncamera-spans = [{id = 1, end = 10.0}]\n[blocks.scene]\nfilename = \"" + scene_path +
         "\"\n";
}

// The flash with a shader block over it that adds its two texture inputs (the built-in PsAdd, whose
// unfed weight is 0: the second input shows), given the inputs listed.
std::string summed(const std::string& inputs) {
  return flash_block("flash", "start-time = 0.0\nend-time = 10.0\n") +
         "[[blocks]]\nclass-name = \"shader\"\nname = \"sum\"\nstart-time = 0.0\nend-time = 10.0\nlayer = 1\n"
         "bound-inputs = [" +
         inputs +
         "]\n[blocks.renderpass]\nrp-name = \"sum\"\ntype = 1\n"
         "[blocks.renderpass.vs]\ntype = 1\nfilename = \"shaders/default.hlsl\"\nentrypoint = \"VsQuad\"\n"
         "[blocks.renderpass.ps]\ntype = 4\nfilename = \"shaders/default.hlsl\"\nentrypoint = \"PsAdd\"\n";
}

const std::string below = "{displayname = \"firstTexture\", type = 2, layer_offset = 1}";

// A filmic tonemap over the flash, its pass under the given key.
std::string graded(const std::string& pass_key) {
  const std::string pass = "[blocks." + pass_key + "]";
  return flash_block("flash", "start-time = 0.0\nend-time = 10.0\n") +
         "[[blocks]]\nclass-name = \"tonemapping\"\nname = \"grade\"\nstart-time = 0.0\nend-time = 10.0\n"
         "layer = 1\ntonemapper = 3\nbound-inputs = [{displayname = \"Input\", type = 2, layer_offset = "
         "1}]\n" +
         pass +
         "\nrp-name = \"filmic-hejl\"\ntype = 1\nrasterizer-state = 2\ndepth-stencil-state = 2\nsamplers = "
         "[5]\n"
         "[blocks." +
         pass_key +
         ".vs]\ntype = 1\nfilename = \"shaders/default.hlsl\"\nentrypoint = \"VsQuad\"\n"
         "[blocks." +
         pass_key +
         ".ps]\ntype = 4\nfilename = \"shaders/tonemapping.hlsl\"\nentrypoint = \"PsFilmicHejl\"\n";
}

// The text with its first `from` replaced by `to`.
std::string edited(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

const std::string flash_2_to_4 = flash_block("tunnel", "start-time = 2.0\nend-time = 4.0\n");

struct mistake_t {
  const char* name;
  std::string mistaken;               // the project as written
  std::vector<std::string> warnings;  // the whole WRN lines it logs
  std::string meant;                  // the project as meant
  float time;                         // when the two frames differ
  bool lit_as_written;                // whether the frame as written shows the block's light
  bool same_frame = false;            // the key's default draws as the meant value does
  int threshold = 200;  // a channel above it is the block's light (the empty timeline's blue is not)
};

void PrintTo(const mistake_t& mistake, std::ostream* out) { *out << mistake.name; }

const mistake_t mistakes[] = {
    {"StartTimeWithUnderscore",
     flash_block("tunnel", "start_time = 2.0\nend-time = 4.0\n"),
     {"tunnel: start_time is not a key of a block; did you mean start-time?"},
     flash_2_to_4,
     1.0f,
     true},
    {"EndTimeWithUnderscore",
     flash_block("tunnel", "start-time = 2.0\nend_time = 4.0\n"),
     {"tunnel: end_time is not a key of a block; did you mean end-time?"},
     flash_2_to_4,
     10.0f,
     true},
    {"CapitalisedKey",
     flash_block("tunnel", "Start-Time = 2.0\nend-time = 4.0\n"),
     {"tunnel: Start-Time is not a key of a block; did you mean start-time?"},
     flash_2_to_4,
     1.0f,
     true},
    // A dotted key through a key holding a value: the value stays (the block starts at 2, so the
    // frame at 1 is dark, where a start-time read as missing would light it) and the entry is named.
    {"DottedKeyThroughStartTime",
     flash_block("tunnel", "start-time = 2.0\nstart-time.offset = 30.0\nend-time = 4.0\n"),
     {"tunnel: start-time.offset is not a key of a block; did you mean start-time?"},
     flash_2_to_4,
     1.0f,
     false,
     true},
    {"DottedKeyBeforeStartTime",
     flash_block("tunnel", "start-time.offset = 30.0\nstart-time = 2.0\nend-time = 4.0\n"),
     {"tunnel: start-time.offset is not a key of a block; did you mean start-time?"},
     flash_2_to_4,
     1.0f,
     false,
     true},
    {"HeaderThroughStartTime",
     flash_2_to_4 + "[blocks.start-time]\noffset = 30.0\n",
     {"tunnel: start-time.offset is not a key of a block; did you mean start-time?"},
     flash_2_to_4,
     1.0f,
     false,
     true},
    {"PassTableUnderAShortenedKey",
     graded("rp-filmic"),
     {"grade: rp-filmic-hejl is missing; the block draws nothing",
      "grade: rp-filmic is not a key of a block; did you mean rp-filmic-hejl?"},
     graded("rp-filmic-hejl"),
     3.0f,
     false},
    {"OperatorWithAnotherOperatorsPassTable",
     graded("rp-reinhard"),
     {"grade: rp-filmic-hejl is missing; the block draws nothing"},
     graded("rp-filmic-hejl"),
     3.0f,
     false},
    {"ClassForClassName",
     "[[blocks]]\nclass = \"shader\"\nname = \"tunnel\"\nstart-time = 0.0\nend-time = 4.0\n",
     {"tunnel: class is not a key of a block; did you mean class-name?",
      "tunnel: the block has no class-name; it is skipped"},
     flash_block("tunnel", "start-time = 0.0\nend-time = 4.0\n"),
     3.0f,
     false},
    {"ClassNameOfNoClass",
     edited(flash_block("tunnel", "start-time = 0.0\nend-time = 4.0\n"), "\"shader\"", "\"shadr\""),
     {"Trying to create unsupported class id: shadr",
      "tunnel: class-name shadr is not a block class and the block is skipped; did you mean shader?"},
     flash_block("tunnel", "start-time = 0.0\nend-time = 4.0\n"),
     3.0f,
     false},
    {"UnnamedBlockOfNoClass",
     flash_2_to_4 + edited(flash_block("", "start-time = 0.0\nend-time = 2.0\n"), "\"shader\"", "\"shadr\""),
     {"Trying to create unsupported class id: shadr",
      "block 2: class-name shadr is not a block class and the block is skipped; did you mean shader?"},
     flash_2_to_4 + flash_block("", "start-time = 0.0\nend-time = 2.0\n"),
     1.0f,
     false},
    {"BoundTextureFileMissing",
     tunnel_block("data/textures/rocks.png"),
     {"tunnel: bound input rockTexture texture-path data/textures/rocks.png does not load; the block is not "
      "drawn while it does not"},
     tunnel_block("data/textures/rock.png"),
     3.0f,
     false,
     false,
     0},
    {"MeshSceneFileMissing",
     knot_block("data/meshes/knots.glb"),
     {"knot: scene.filename data/meshes/knots.glb: error loading mesh file; the block draws nothing"},
     knot_block("data/meshes/knot.glb"),
     3.0f,
     false,
     false,
     60},
    {"CameraKeyOfAnotherTable",
     flash_block("tunnel", "start-time = 2.0\nend-time = 4.0\ncameras = [{name = \"eye\", id = 1, " +
                               edited(camera_variables(), "fov =", "fov_ =") + "}]\n"),
     {"tunnel/eye: fov_ is not a key of a camera; did you mean fov?",
      "tunnel/eye: fov is missing; the camera keeps its default 1.0472"},
     flash_block("tunnel", "start-time = 2.0\nend-time = 4.0\ncameras = [{name = \"eye\", id = 1, " +
                               camera_variables() + "}]\n"),
     3.0f,
     true,
     true},
    {"CameraWithoutItsVariables",
     flash_block("tunnel",
                 "start-time = 2.0\nend-time = 4.0\ncameras = [{name = \"drift\", id = 1, "
                 "fov = {name = \"fov\", flags = 0, type = 6, default = {type = 6, value = 1.2}}}]\n"),
     {"tunnel/drift: pos is missing; the camera keeps its default (0, 0, -20)",
      "tunnel/drift: dir is missing; the camera keeps its default (0, 0, 1)",
      "tunnel/drift: up is missing; the camera keeps its default (0, 1, 0)",
      "tunnel/drift: near-plane is missing; the camera keeps its default 0.1",
      "tunnel/drift: far-plane is missing; the camera keeps its default 1000"},
     flash_2_to_4,
     3.0f,
     true,
     true},
    {"RenderPassKey",
     edited(flash_2_to_4, "type = 1\n[blocks.renderpass.vs]",
            "blend_state = 1\ntype = 1\n[blocks.renderpass.vs]"),
     {"tunnel, render pass flash: blend_state is not a key of a render pass; did you mean blend-state?"},
     flash_2_to_4,
     3.0f,
     true,
     true},
    {"ShaderStageKey",
     edited(flash_2_to_4, "entrypoint = \"PsFlash\"", "entry-point = \"PsFlash\""),
     {"tunnel: entry-point is not a key of a shader stage; did you mean entrypoint?"},
     flash_2_to_4,
     3.0f,
     false},
    {"AnimationChannelKey",
     edited(flash_2_to_4, "value = 1.0}}",
            "value = 1.0}, has-animation = true, anim = {type = 6, channel0 = [{time = 0.0, value = 0.0}]}}"),
     {"tunnel/strength: channel0 is not a key of an animation; did you mean channel_0?"},
     edited(
         flash_2_to_4, "value = 1.0}}",
         "value = 1.0}, has-animation = true, anim = {type = 6, channel_0 = [{time = 0.0, value = 0.0}]}}"),
     3.0f,
     true},
    {"VariableKey",
     edited(flash_2_to_4, "value = 1.0}}", "value = 1.0}, valeu = {type = 6, value = 0.5}}"),
     {"tunnel/strength: valeu is not a key of a variable; did you mean value?"},
     flash_2_to_4,
     3.0f,
     true,
     true},
    {"BoundInputKey",
     edited(tunnel_block("data/textures/rock.png"), "texture-path", "texture_path"),
     {"tunnel: texture_path is not a key of a bound input; did you mean texture-path?",
      "tunnel: bound input rockTexture texture-path  does not load; the block is not drawn while it does "
      "not"},
     tunnel_block("data/textures/rock.png"),
     3.0f,
     false,
     false,
     0},
    {"LayerInputWithNothingBelow",
     edited(graded("rp-filmic-hejl"), "end-time = 10.0\n", "end-time = 2.0\n"),
     {"grade: bound input Input layer_offset 1 finds no block below it in its chain; the block is not drawn "
      "while it finds none"},
     graded("rp-filmic-hejl"),
     3.0f,
     false},
    {"UnnamedLayerInputOnTheChainsFirstBlock",
     flash_block("tunnel",
                 "start-time = 2.0\nend-time = 4.0\nbound-inputs = [{type = 2, layer_offset = 1}]\n"),
     {"tunnel: bound input 0 layer_offset 1 finds no block below it in its chain; the block is not drawn "
      "while it finds none"},
     flash_2_to_4,
     3.0f,
     false},
    {"UnnamedBlocksTextureThatDoesNotLoad",
     flash_block(
         "", "start-time = 2.0\nend-time = 4.0\nbound-inputs = [{type = 4, texture-path = \"none.png\"}]\n"),
     {"shader block: bound input 0 texture-path none.png does not load; the block is not drawn while it does "
      "not"},
     flash_2_to_4,
     3.0f,
     false},
    {"ShaderTextureRegisterWithoutInput",
     summed(below),
     {"sum: bound input secondTexture (t1) is fed by no bound-inputs entry and no resources entry of the "
      "shader's metadata; the block is not drawn"},
     summed(below + ", " + edited(below, "firstTexture", "secondTexture")),
     3.0f,
     false},
    // One shader file serves two blocks: each block whose vars hold the entry is named, once.
    {"VarsEntryOfNoConstantInTwoBlocksOfOneShader",
     edited(flash_block("dim", "start-time = 0.0\nend-time = 2.0\n"), "Flash:strength", "Flash:Strength") +
         edited(flash_2_to_4, "Flash:strength", "Flash:Strength"),
     {"dim, render pass flash: vars entry Flash:Strength names no constant of shader "
      "shaders/demo/flash.hlsl, "
      "entry point PsFlash; it is dropped",
      "tunnel, render pass flash: vars entry Flash:Strength names no constant of shader "
      "shaders/demo/flash.hlsl, entry point PsFlash; it is dropped"},
     flash_block("dim", "start-time = 0.0\nend-time = 2.0\n") + flash_2_to_4,
     3.0f,
     false},
};

class AuthorMistakesTest : public content_test::content_engine_fixture_t,
                           public ::testing::WithParamInterface<mistake_t> {
 protected:
  // Each WRN line that names a key no reader takes, or a block that is not built.
  static std::vector<std::string> key_warnings(const log_capture_t& log) {
    std::vector<std::string> out;
    for (const auto& [level, text] : log.lines) {
      if (level != LOG_LEVEL_WRN) continue;
      if (text.find(" is not a key of ") != std::string::npos ||
          text.find("class-name") != std::string::npos ||
          text.find("unsupported class id") != std::string::npos ||
          text.find("unsupported type") != std::string::npos ||
          text.find("; the camera keeps its default") != std::string::npos ||
          text.find("; the block draws nothing") != std::string::npos ||
          text.find("; the block is not drawn") != std::string::npos ||
          text.find(" names no constant ") != std::string::npos)
        out.push_back(text);
    }
    return out;
  }
};

TEST_P(AuthorMistakesTest, NamedWhereMadeAndTheFrameShowsIt) {
  const mistake_t& mistake = GetParam();
  log_capture_t log;
  ASSERT_TRUE(start_blocks(mistake.mistaken));
  const std::vector<uint32_t> frame = frame_at(mistake.time);
  frame_at(mistake.time);  // a second frame: a warning of the frame path comes once
  EXPECT_EQ(key_warnings(log), mistake.warnings);
  EXPECT_EQ(lit_pixels(frame, mistake.threshold) > 0, mistake.lit_as_written);
}

TEST_P(AuthorMistakesTest, AsMeantLoadsWithoutAWordAndDrawsTheOtherFrame) {
  const mistake_t& mistake = GetParam();
  log_capture_t log;
  ASSERT_TRUE(start_blocks(mistake.meant));
  const std::vector<uint32_t> frame = frame_at(mistake.time);
  EXPECT_EQ(key_warnings(log), std::vector<std::string>{});
  EXPECT_EQ(lit_pixels(frame, mistake.threshold) > 0, mistake.lit_as_written == mistake.same_frame);
}

INSTANTIATE_TEST_SUITE_P(Projects, AuthorMistakesTest, ::testing::ValuesIn(mistakes),
                         [](const auto& info) { return std::string(info.param.name); });

// Mistakes of the timeline as a whole: what an input names by id, a block's span and layer. Each is
// named once, at the load, by the block where it was written; no line of a later frame blames
// another block or input for it.
std::string dummy_block(const std::string& name, const std::string& keys) {
  return "[[blocks]]\nclass-name = \"dummy\"\nname = \"" + name + "\"\n" + keys;
}

// The built-in PsAdd over the given inputs: its first input's weight is unfed, 0, so the second shows.
std::string sum_block(const std::string& name, const std::string& keys, const std::string& inputs) {
  return "[[blocks]]\nclass-name = \"shader\"\nname = \"" + name + "\"\n" + keys + "bound-inputs = [" +
         inputs +
         "]\n[blocks.renderpass]\nrp-name = \"sum\"\ntype = 1\n"
         "[blocks.renderpass.vs]\ntype = 1\nfilename = \"shaders/default.hlsl\"\nentrypoint = \"VsQuad\"\n"
         "[blocks.renderpass.ps]\ntype = 4\nfilename = \"shaders/default.hlsl\"\nentrypoint = \"PsAdd\"\n";
}

std::string by_id(const std::string& name, int id) {
  return "{displayname = \"" + name + "\", type = 3, block-id = " + std::to_string(id) +
         ", is-dynamic = true}";
}

// A filmic tonemap, a post effect, of the layer below.
std::string grade_block(const std::string& name, const std::string& keys) {
  return "[[blocks]]\nclass-name = \"tonemapping\"\nname = \"" + name + "\"\n" + keys +
         "tonemapper = 3\nbound-inputs = [{displayname = \"Input\", type = 2, layer_offset = 1}]\n"
         "[blocks.rp-filmic-hejl]\nrp-name = \"filmic-hejl\"\ntype = 1\nrasterizer-state = 2\n"
         "depth-stencil-state = 2\nsamplers = [5]\n"
         "[blocks.rp-filmic-hejl.vs]\ntype = 1\nfilename = \"shaders/default.hlsl\"\nentrypoint = "
         "\"VsQuad\"\n"
         "[blocks.rp-filmic-hejl.ps]\ntype = 4\nfilename = \"shaders/tonemapping.hlsl\"\nentrypoint = "
         "\"PsFilmicHejl\"\n";
}

// A tile transition "turn" (id 5, 0 to 10 s) of 4 x 2 tiles from one block's image to another's.
std::string turn_block(int from, int to) {
  const std::string count = "flags = 16, type = 2, default = {type = 2, value = @}, has-animation = false}\n";
  auto tiles = [&](const char* key, const char* value) {
    return std::string(key) + " = {name = \"" + key + "\", " + edited(count, "@", value);
  };
  return "[[blocks]]\nclass-name = \"tile-transition\"\nname = \"turn\"\nid = 5\nstart-time = 0.0\nend-time "
         "= "
         "10.0\nbound-inputs = [" +
         by_id("fromTexture", from) + ", " + by_id("toTexture", to) + "]\n" + tiles("num-tiles-x", "4") +
         tiles("num-tiles-y", "2") +
         "[blocks.rp]\nrp-name = \"tile-transition\"\ntype = 1\ntopology = 4\nrasterizer-state = 2\n"
         "blend-state = 1\ndepth-stencil-state = 1\nsamplers = [5]\n"
         "[blocks.rp.vs]\ntype = 1\nfilename = \"shaders/tile-transition.hlsl\"\nentrypoint = \"VsMain\"\n"
         "vs-layout = [2, 11, 9]\n"
         "[blocks.rp.ps]\ntype = 4\nfilename = \"shaders/tile-transition.hlsl\"\nentrypoint = \"PsMain\"\n";
}

const std::string first_ten = "start-time = 0.0\nend-time = 10.0\n";
const std::string over_first_ten = "id = 5\nstart-time = 0.0\nend-time = 10.0\nlayer = 1\n";
// Drawn only when an input names it: the flash of id 9, after the frames looked at.
const std::string bright = flash_block("bright", "id = 9\nstart-time = 20.0\nend-time = 30.0\n");
const std::string base = dummy_block("base", first_ten);

struct timeline_mistake_t {
  const char* name;
  std::string mistaken;
  std::vector<std::string> warnings;  // every WRN line of the load and two frames, in order
  std::string meant;
  float time;
  bool lit_as_written;
  bool same_frame = false;  // the meant project draws as the mistaken one does
  int threshold = 200;
};

void PrintTo(const timeline_mistake_t& mistake, std::ostream* out) { *out << mistake.name; }

const timeline_mistake_t timeline_mistakes[] = {
    // "dark" is a chain of its own drawn before the sum's: its output must not pass for the id's.
    {"InputByAnIdTwoBlocksHave",
     bright + dummy_block("dark", "id = 9\nstart-time = 2.0\nend-time = 8.0\n") + base +
         sum_block("sum", over_first_ten, below + ", " + by_id("secondTexture", 9)),
     {"Block 5 (sum): bound input secondTexture has block-id 9, which 2 blocks have (bright, dark); the "
      "first, "
      "bright, is used"},
     bright + dummy_block("dark", "id = 19\nstart-time = 2.0\nend-time = 8.0\n") + base +
         sum_block("sum", over_first_ten, below + ", " + by_id("secondTexture", 9)),
     3.0f,
     true,
     true},
    {"InputNamingItsOwnBlock",
     bright + base + sum_block("sum", over_first_ten, below + ", " + by_id("secondTexture", 5)),
     {"Block 5 (sum): bound input secondTexture has block-id 5, the block's own; a block cannot read its own "
      "output, so it is not drawn"},
     bright + base + sum_block("sum", over_first_ten, below + ", " + by_id("secondTexture", 9)),
     3.0f,
     false},
    {"TwoBlocksReadingEachOther",
     bright + base + sum_block("a", over_first_ten, below + ", " + by_id("secondTexture", 6)) +
         sum_block("b", "id = 6\nstart-time = 20.0\nend-time = 30.0\n",
                   by_id("firstTexture", 5) + ", " + by_id("secondTexture", 5)),
     {"Block 5 (a): bound input secondTexture has block-id 6, and block 6 reads this block's output in turn "
      "(b: bound input firstTexture has block-id 5); blocks that read each other's output are not drawn"},
     bright + base + sum_block("a", over_first_ten, below + ", " + by_id("secondTexture", 6)) +
         sum_block("b", "id = 6\nstart-time = 20.0\nend-time = 30.0\n",
                   by_id("firstTexture", 9) + ", " + by_id("secondTexture", 9)),
     3.0f,
     false},
    // The post effect's own chain would hold only the grade above it, finding no image below.
    {"TransitionFromAPostEffect",
     bright + grade_block("grade", "id = 2\nstart-time = 20.0\nend-time = 30.0\nlayer = 1\n") +
         grade_block("regrade", "start-time = 20.0\nend-time = 30.0\nlayer = 2\n") + turn_block(2, 9),
     {"Block 5 (turn): bound input fromTexture has block-id 2, which is grade, a post effect of class "
      "tonemapping: it draws only over the block below it and has no image of its own to give; the block is "
      "not drawn"},
     bright + grade_block("grade", "id = 2\nstart-time = 20.0\nend-time = 30.0\nlayer = 1\n") +
         grade_block("regrade", "start-time = 20.0\nend-time = 30.0\nlayer = 2\n") + turn_block(9, 9),
     3.0f,
     false,
     false,
     60},
    // Early in the transition every tile still shows the image before.
    {"TransitionFromADummy",
     bright + dummy_block("blank", "id = 3\nstart-time = 20.0\nend-time = 30.0\n") + turn_block(3, 9),
     {"Block 5 (turn): bound input fromTexture has block-id 3, which is blank, of class dummy: it draws "
      "nothing of its own and no block lies above it; the input shows only its clear-color"},
     bright + dummy_block("blank", "id = 3\nstart-time = 20.0\nend-time = 30.0\n") + turn_block(9, 9),
     0.2f,
     false},
    {"StartAtTheEnd",
     flash_block("scene", "start-time = 2.0\nend-time = 2.0\n") +
         grade_block("grade", "start-time = 0.0\nend-time = 4.0\nlayer = 1\n"),
     {"Block -1 (scene): start-time 2 equals end-time 2; the block is never active",
      "grade: bound input Input layer_offset 1 finds no block below it in its chain; the block is not drawn "
      "while it finds none"},
     flash_block("scene", "start-time = 0.0\nend-time = 4.0\n") +
         grade_block("grade", "start-time = 0.0\nend-time = 4.0\nlayer = 1\n"),
     3.0f,
     false,
     false,
     150},
    // Put on layer 0, the scene lies below the grade of layer 1, which then finds it.
    {"NegativeLayer",
     flash_block("scene", "start-time = 0.0\nend-time = 4.0\nlayer = -1\n") +
         grade_block("grade", "start-time = 0.0\nend-time = 4.0\nlayer = 1\n"),
     {"Block -1 (scene): layer -1 is below 0; using 0"},
     flash_block("scene", "start-time = 0.0\nend-time = 4.0\n") +
         grade_block("grade", "start-time = 0.0\nend-time = 4.0\nlayer = 1\n"),
     3.0f,
     true,
     true,
     60},
};

class TimelineMistakesTest : public content_test::content_engine_fixture_t,
                             public ::testing::WithParamInterface<timeline_mistake_t> {
 protected:
  static std::vector<std::string> warnings(const log_capture_t& log) {
    std::vector<std::string> out;
    for (const auto& [level, text] : log.lines)
      if (level == LOG_LEVEL_WRN) out.push_back(text);
    return out;
  }
};

TEST_P(TimelineMistakesTest, NamedOnceAtItsCauseAndTheFrameShowsIt) {
  const timeline_mistake_t& mistake = GetParam();
  log_capture_t log;
  ASSERT_TRUE(start_blocks(mistake.mistaken));
  frame_at(mistake.time);
  const std::vector<uint32_t> frame = frame_at(mistake.time);
  EXPECT_EQ(warnings(log), mistake.warnings);
  EXPECT_EQ(lit_pixels(frame, mistake.threshold) > 0, mistake.lit_as_written);
}

TEST_P(TimelineMistakesTest, AsMeantLoadsWithoutAWordAndDrawsTheOtherFrame) {
  const timeline_mistake_t& mistake = GetParam();
  log_capture_t log;
  ASSERT_TRUE(start_blocks(mistake.meant));
  frame_at(mistake.time);
  const std::vector<uint32_t> frame = frame_at(mistake.time);
  EXPECT_EQ(warnings(log), std::vector<std::string>{});
  EXPECT_EQ(lit_pixels(frame, mistake.threshold) > 0, mistake.lit_as_written == mistake.same_frame);
}

INSTANTIATE_TEST_SUITE_P(Projects, TimelineMistakesTest, ::testing::ValuesIn(timeline_mistakes),
                         [](const auto& info) { return std::string(info.param.name); });

class EmptyTimelineTest : public content_test::content_engine_fixture_t {};

// Without blocks the timeline has no end: the show goes on, drawing nothing, until it is closed.
TEST_F(EmptyTimelineTest, IsNamedOnceAndNeverEndsByItself) {
  log_capture_t log;
  ASSERT_TRUE(start_blocks(""));
  bool playing = false;
  for (const float t : {0.0f, 30.0f, 3600.0f}) {
    frame_at(t, &playing);
    EXPECT_TRUE(playing) << t;
  }
  std::vector<std::string> warned;
  for (const auto& [level, text] : log.lines)
    if (level == LOG_LEVEL_WRN) warned.push_back(text);
  EXPECT_EQ(warned, std::vector<std::string>{
                        "Project has no blocks: nothing is drawn, and the show does not end by itself"});
}

// Tables outside the blocks: the project's settings, its sound system and its top level, and an
// item of its blocks that is not a table.
struct table_mistake_t {
  const char* name;
  std::string mistaken;  // lines before the block
  std::string warning;
  std::string meant;
  std::function<void(engine_t&, bool as_meant)> check;
};

void PrintTo(const table_mistake_t& mistake, std::ostream* out) { *out << mistake.name; }

const std::string settings_head = "[settings]\nfade-mode = 0\nblock-fade-in = 0.0\ncamera-fade-in = 0.0\n";
const std::string music = "data/music/demo-final.ogg";

const table_mistake_t table_mistakes[] = {
    {"SoundTrackWithAHyphen",
     settings_head + "[soundsystem]\nsound-track = \"" + music + "\"\nvolume = 0.8\n",
     "soundsystem: sound-track is not a key of soundsystem; did you mean soundtrack?",
     settings_head + "[soundsystem]\nsoundtrack = \"" + music + "\"\nvolume = 0.8\n",
     [](engine_t&, bool as_meant) { EXPECT_EQ(engine_context->soundsystem->has_music(), as_meant); }},
    {"CurTimeWithUnderscore", settings_head + "cur_time = 1.5\n",
     "settings: cur_time is not a key of settings; did you mean cur-time?",
     settings_head + "cur-time = 1.5\n",
     [](engine_t& engine, bool as_meant) {
       EXPECT_EQ(engine.get_settings().cur_time, as_meant ? 1.5f : 0.0f);
     }},
    {"SettingsTableMisspelt", "[setting]\nfade-mode = 1\n",
     "project: setting is not a key of the project; did you mean settings?", "[settings]\nfade-mode = 1\n",
     [](engine_t& engine, bool as_meant) { EXPECT_EQ(engine.get_settings().fade_mode, as_meant ? 1 : 0); }},
    {"BeatParameterMisspelt", settings_head + "[soundsystem]\nbeat-params = {deadzon = 0.5}\n",
     "soundsystem beat-params: deadzon is not a key of beat-params; did you mean deadzone?",
     settings_head + "[soundsystem]\nbeat-params = {deadzone = 0.5}\n", [](engine_t&, bool) {}},
    // The [[blocks]] table below is the array's next item.
    {"BlocksItemNotATable", "blocks = [\"tunnel\"]\n",
     "project: blocks item 1 is \"tunnel\", not a block table; it is skipped", "",
     [](engine_t& engine, bool) {
       ASSERT_EQ(engine.get_blocks().size(), 1u);
       EXPECT_EQ(engine.get_blocks().front()->name, "tunnel");
     }},
    {"MusicWithoutVolume", settings_head + "[soundsystem]\nsoundtrack = \"" + music + "\"\n",
     "soundsystem: volume is missing; the music plays at volume 0",
     settings_head + "[soundsystem]\nsoundtrack = \"" + music + "\"\nvolume = 0.8\n",
     [](engine_t&, bool as_meant) {
       EXPECT_TRUE(engine_context->soundsystem->has_music());
       EXPECT_EQ(engine_context->soundsystem->get_volume(), as_meant ? 0.8f : 0.0f);
     }},
};

class TableMistakesTest : public content_test::content_engine_fixture_t,
                          public ::testing::WithParamInterface<table_mistake_t> {
 protected:
  void play(const std::string& head, bool as_meant) {
    log_capture_t log;
    ASSERT_TRUE(start(head + flash_2_to_4));
    std::vector<std::string> warned;
    for (const auto& [level, text] : log.lines)
      if (level == LOG_LEVEL_WRN) warned.push_back(text);
    EXPECT_EQ(warned, as_meant ? std::vector<std::string>{} : std::vector<std::string>{GetParam().warning});
    GetParam().check(*current_engine(), as_meant);
  }
};

TEST_P(TableMistakesTest, AsWritten) { play(GetParam().mistaken, false); }
TEST_P(TableMistakesTest, AsMeant) { play(GetParam().meant, true); }

INSTANTIATE_TEST_SUITE_P(Projects, TableMistakesTest, ::testing::ValuesIn(table_mistakes),
                         [](const auto& info) { return std::string(info.param.name); });

class WrittenVolumeTest : public content_test::content_engine_fixture_t {};

// Silent music written so is the author's choice, not a mistake.
TEST_F(WrittenVolumeTest, ZeroWrittenSoPlaysSilentWithoutAWord) {
  log_capture_t log;
  ASSERT_TRUE(
      start(settings_head + "[soundsystem]\nsoundtrack = \"" + music + "\"\nvolume = 0\n" + flash_2_to_4));
  EXPECT_TRUE(engine_context->soundsystem->has_music());
  EXPECT_EQ(engine_context->soundsystem->get_volume(), 0.0f);
  for (const auto& [level, text] : log.lines) EXPECT_LT(level, LOG_LEVEL_WRN) << text;
}

// A shader source (the flash shader's unless a test names another) seen as edited after the content
// build: newer than its bytecode from the start, or from a moment while playing, when its change is
// also reported once, with its metadata file's (an editor saving both).
class edited_source_filesystem_t : public test_support::forwarding_filesystem_t {
 public:
  using forwarding_filesystem_t::forwarding_filesystem_t;
  std::string source = "shaders/demo/flash.hlsl";

  void edit() {
    edited_ = true;
    unreported_ = true;
  }
  int64_t get_file_time(const std::string& path) override {
    const int64_t time = real_.get_file_time(path);
    return edited_ && path == source ? time + 3600 : time;
  }
  void get_changed_files(const void* owner, std::vector<std::string>& out) override {
    real_.get_changed_files(owner, out);
    if (unreported_ && owners_.size() > 0 && owner == owners_.front()) {
      out.push_back(source);
      out.push_back(source.substr(0, source.rfind('.')) + ".toml");
      unreported_ = false;
    }
  }
  int watch_file(const void* owner, const std::string& path) override {
    if (path == source) owners_.push_back(owner);
    return real_.watch_file(owner, path);
  }

 private:
  bool edited_ = false;
  bool unreported_ = false;
  std::vector<const void*> owners_;
};

class StaleBytecodeTest : public content_test::content_engine_fixture_t {
 protected:
  edited_source_filesystem_t* edited_files() {
    auto wrapper = std::make_unique<edited_source_filesystem_t>(files());
    edited_source_filesystem_t* raw = wrapper.get();
    read_through(std::move(wrapper));
    return raw;
  }
  static int stale_warnings(const log_capture_t& log, const std::string& line) {
    int count = 0;
    for (const auto& [level, text] : log.lines) count += level == LOG_LEVEL_WRN && text == line;
    return count;
  }
  const std::string project = flash_block("flash", "start-time = 0.0\nend-time = 10.0\n");
};

TEST_F(StaleBytecodeTest, AtTheStartTheSourceIsNamedAndTheBlockDrawsNothing) {
  edited_files()->edit();
  log_capture_t log;
  ASSERT_TRUE(start_blocks(project));
  EXPECT_TRUE(log.contains(LOG_LEVEL_INF, "Shader cached: skipping modified file: shaders/demo/flash.hlsl"));
  EXPECT_EQ(stale_warnings(log,
                           "shaders/demo/flash.hlsl is newer than its bytecode; its shaders fail to load "
                           "until the content build (shaderc) is run again"),
            1);
  EXPECT_EQ(lit_pixels(frame_at(1.0f), 100), 0);
}

// A file of several entry points is named once; the shaders of other files load.
TEST_F(StaleBytecodeTest, AFileOfSeveralEntryPointsIsNamedOnce) {
  edited_source_filesystem_t* files = edited_files();
  files->source = "shaders/tonemapping.hlsl";
  files->edit();
  log_capture_t log;
  ASSERT_TRUE(start_blocks(project));
  EXPECT_EQ(stale_warnings(log,
                           "shaders/tonemapping.hlsl is newer than its bytecode; its shaders fail to load "
                           "until the content build (shaderc) is run again"),
            1);
  EXPECT_GT(lit_pixels(frame_at(1.0f), 100), 0);
}

TEST_F(StaleBytecodeTest, WhilePlayingTheEditIsNamedAndTheLastGoodVersionDraws) {
  edited_source_filesystem_t* files = edited_files();
  ASSERT_TRUE(start_blocks(project));
  ASSERT_GT(lit_pixels(frame_at(1.0f), 100), 0);
  log_capture_t log;
  files->edit();
  frame_at(1.5f);
  // The metadata is read again as it is: only the source is named.
  std::vector<std::string> changed;
  for (const auto& [level, text] : log.lines)
    if (level == LOG_LEVEL_WRN && text.find(" changed while playing") != std::string::npos)
      changed.push_back(text);
  EXPECT_EQ(changed, std::vector<std::string>{
                         "shaders/demo/flash.hlsl changed while playing; shaders are compiled only by the "
                         "content build: run it (shaderc) and start the player again to see the edit; a "
                         "shader keeps its last good version"});
  EXPECT_GT(lit_pixels(frame_at(2.0f), 100), 0);
}

// A file the tunnel's metadata names, gone from the content.
class lost_texture_filesystem_t : public test_support::forwarding_filesystem_t {
 public:
  using forwarding_filesystem_t::forwarding_filesystem_t;
  static constexpr const char* lost = "data/textures/rock.png";
  bool exists(const std::string& path) override { return path != lost && real_.exists(path); }
  bool read_file_at_most(const std::string& path, uint64_t max_bytes, byte_vector_t& bytes, uint64_t& size) override {
    size = 0;
    return path != lost && real_.read_file_at_most(path, max_bytes, bytes, size);
  }
};

class LostTextureTest : public content_test::content_engine_fixture_t {};

// The shader's slot falls back to the default texture, but the block's input of the same file is
// what the block draws with: the block is not drawn, and the lines say so.
TEST_F(LostTextureTest, TheMetadatasFileMissingLeavesTheBlockUndrawnAndSaysSo) {
  read_through(std::make_unique<lost_texture_filesystem_t>(files()));
  log_capture_t log;
  // Without bound inputs of its own: the block takes the one the metadata names.
  ASSERT_TRUE(start_blocks(
      edited(tunnel_block(""),
             "bound-inputs = [{displayname = \"rockTexture\", type = 4, texture-path = \"\"}]\n", "")));
  // The first frame draws before the block takes the slot as an input: with the default texture.
  frame_at(3.0f);
  const std::vector<uint32_t> frame = frame_at(3.5f);
  frame_at(4.0f);
  std::vector<std::string> texture_lines;
  for (const auto& [level, text] : log.lines)
    if (level == LOG_LEVEL_WRN && text.find("rock.png") != std::string::npos) texture_lines.push_back(text);
  ASSERT_EQ(texture_lines.size(), 3u) << ::testing::PrintToString(texture_lines);
  EXPECT_EQ(texture_lines[0].rfind("Unable to load texture data/textures/rock.png: ", 0), 0u);
  EXPECT_EQ(texture_lines[1].rfind("Unable to load texture: data/textures/rock.png (", 0), 0u);
  EXPECT_NE(texture_lines[1].find("), using default where no block input binds the slot"), std::string::npos);
  EXPECT_EQ(texture_lines[2],
            "tunnel: bound input rockTexture texture-path data/textures/rock.png does not load; the block is "
            "not drawn "
            "while it does not");
  EXPECT_EQ(lit_pixels(frame, 0), 0);
}

// The bundled production, and the project the player saves of it, name no key as unknown or missing.
class KnownKeysTest : public content_test::content_engine_fixture_t {
 protected:
  static std::vector<std::string> key_warnings(const log_capture_t& log) {
    std::vector<std::string> out;
    for (const auto& [level, text] : log.lines)
      if (level == LOG_LEVEL_WRN && (text.find(" is not a key of ") != std::string::npos ||
                                     text.find(" is missing") != std::string::npos))
        out.push_back(text);
    return out;
  }
};

// Serves one project text from memory under a path of its own.
class saved_project_filesystem_t : public test_support::forwarding_filesystem_t {
 public:
  saved_project_filesystem_t(filesystem_t& real, std::string text)
      : forwarding_filesystem_t(real), text_(std::move(text)) {}
  static constexpr const char* path = "projects/saved.proj.toml";
  bool read_text_file(const std::string& asked, std::string& text) override {
    if (asked != path) return real_.read_text_file(asked, text);
    text = text_;
    return true;
  }

 private:
  std::string text_;
};

TEST_F(KnownKeysTest, TheBundledProductionAndItsSavedFormLoadWithoutUnknownOrMissingKeys) {
  std::string bundled;
  ASSERT_TRUE(files().read_text_file("projects/demo-final.proj.toml", bundled));
  {
    log_capture_t log;
    ASSERT_TRUE(start(bundled));
    EXPECT_EQ(key_warnings(log), std::vector<std::string>{});
  }
  engine_t& engine = *current_engine();
  ASSERT_EQ(engine.get_blocks().size(), 32u);
  serial::value_t root(serial::value_kind_t::table);
  serial::value_t* blocks = root.add("blocks", serial::value_kind_t::array);
  for (block_base_t* block : engine.get_blocks()) block->save(*blocks->append(serial::value_kind_t::table));
  engine_context->soundsystem->save(root);
  const std::string saved = test_writer::document_text(root);
  read_through(std::make_unique<saved_project_filesystem_t>(files(), saved));
  log_capture_t log;
  ASSERT_TRUE(engine.load_project(saved_project_filesystem_t::path).has_value());
  EXPECT_EQ(engine.get_blocks().size(), 32u);
  EXPECT_EQ(key_warnings(log), std::vector<std::string>{});
}

}  // namespace
