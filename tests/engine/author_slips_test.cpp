// Slips of an author that leave a value the player can never use as meant: a camera span that ends
// before the span it follows, animation keys written out of time order, a loop whose keys give it no
// period, a system texture named wrong, a variable of another type than its constant, a vertex layout
// code of no format. Each is named once where it is written, and the show goes on as the
// line says; the same project written as meant loads without a word.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/content_engine_fixture.h"
#include "common/log_capture.h"
#include "engine/block_base.h"
#include "engine/block_camera.h"
#include "engine/engine.h"
#include "support/log.h"

namespace {

// The flash shader, its strength the given variable table, over the given keys of the block.
std::string flash(const std::string& keys, const std::string& strength) {
  return "[[blocks]]\nclass-name = \"shader\"\nname = \"flash\"\nstart-time = 0.0\nend-time = 10.0\n" + keys +
         "[blocks.renderpass]\nrp-name = \"flash\"\ntype = 1\n"
         "[blocks.renderpass.vs]\ntype = 1\nfilename = \"shaders/default.hlsl\"\nentrypoint = \"VsQuad\"\n"
         "[blocks.renderpass.ps]\ntype = 4\nfilename = \"shaders/demo/flash.hlsl\"\nentrypoint = \"PsFlash\"\n"
         "[blocks.renderpass.ps.vars]\nFlash:strength = " +
         strength + "\n";
}

const std::string full = "{name = \"strength\", flags = 0, type = 6, default = {type = 6, value = 1.0}}";

// The strength animated by the keys of one channel.
std::string keyed(int repeat, const std::string& channel) {
  return "{name = \"strength\", flags = 0, type = 6, default = {type = 6, value = 1.0}, has-animation = true, "
         "anim = {type = 6, repeat = " +
         std::to_string(repeat) + ", interpolation = 3, channel_0 = [" + channel + "]}}";
}

// A camera whose only difference is its name.
std::string camera(int id, const std::string& name) {
  auto variable = [](const char* key, int type, const char* value) {
    return std::string(key) + " = {name = \"" + key + "\", flags = 0, type = " + std::to_string(type) +
           ", default = {type = " + std::to_string(type) + ", value = " + value + "}}";
  };
  return "{name = \"" + name + "\", id = " + std::to_string(id) + ", " +
         variable("pos", 8, "float3(0.0, 0.0, 0.0)") + ", " + variable("dir", 8, "float3(0.0, 0.0, 1.0)") +
         ", " + variable("up", 8, "float3(0.0, 1.0, 0.0)") + ", " + variable("fov", 6, "1.2") + ", " +
         variable("near-plane", 6, "0.1") + ", " + variable("far-plane", 6, "1000.0") + "}";
}

const std::string two_cameras = "cameras = [" + camera(1, "near") + ", " + camera(2, "far") + "]\n";

// The flash with the built-in PsAdd over it, whose unfed weight is 0: its second input shows.
std::string summed(const std::string& second) {
  return flash("", full) +
         "[[blocks]]\nclass-name = \"shader\"\nname = \"sum\"\nstart-time = 0.0\nend-time = 10.0\nlayer = 1\n"
         "bound-inputs = [{displayname = \"firstTexture\", type = 2, layer_offset = 1}, "
         "{displayname = \"secondTexture\", type = 5, system-texture = \"" +
         second +
         "\"}]\n[blocks.renderpass]\nrp-name = \"sum\"\ntype = 1\n"
         "[blocks.renderpass.vs]\ntype = 1\nfilename = \"shaders/default.hlsl\"\nentrypoint = \"VsQuad\"\n"
         "[blocks.renderpass.ps]\ntype = 4\nfilename = \"shaders/default.hlsl\"\nentrypoint = \"PsAdd\"\n";
}

// The flash with a grid deform over it whose vertex layout is the given codes.
std::string rippled(const std::string& layout) {
  return flash("", full) +
         "[[blocks]]\nclass-name = \"grid-deform\"\nname = \"ripple\"\nstart-time = 0.0\nend-time = 10.0\n"
         "layer = 1\nbound-inputs = [{displayname = \"sourceTexture\", type = 2, layer_offset = 1}]\n"
         "num-tiles-x = {name = \"num-tiles-x\", flags = 0, type = 2, default = {type = 2, value = 4}}\n"
         "num-tiles-y = {name = \"num-tiles-y\", flags = 0, type = 2, default = {type = 2, value = 4}}\n"
         "[blocks.rp]\nrp-name = \"grid-deform\"\ntype = 1\nrasterizer-state = 2\ndepth-stencil-state = 2\n"
         "samplers = [2]\n[blocks.rp.vs]\ntype = 1\nfilename = \"shaders/grid-deform.hlsl\"\n"
         "entrypoint = \"VsMain\"\nvs-layout = [" +
         layout +
         "]\n[blocks.rp.ps]\ntype = 4\nfilename = \"shaders/grid-deform.hlsl\"\nentrypoint = \"PsMain\"\n";
}

struct slip_t {
  const char* name;
  std::string mistaken;
  std::vector<std::string> warnings;  // the whole WRN lines it logs
  std::string meant;
  float time;
  // What the show does at `time`, as written or as meant.
  std::function<void(const std::vector<uint32_t>& frame, const block_base_t& first, bool as_meant)> check;
};

void PrintTo(const slip_t& slip, std::ostream* out) { *out << slip.name; }

int lit(const std::vector<uint32_t>& frame) {
  int count = 0;
  for (uint32_t p : frame) count += ((p & 0xff) > 200 || ((p >> 8) & 0xff) > 200 || ((p >> 16) & 0xff) > 200);
  return count;
}

const slip_t slips[] = {
    {"CameraSpansOutOfOrder",
     flash("camera-spans = [{id = 2, end = 8.0}, {id = 1, end = 4.0}]\n" + two_cameras, full),
     {"Block flash: camera-spans id 1 end 4 is not after the end 8 of the span before it; the span never "
      "shows its camera"},
     flash("camera-spans = [{id = 1, end = 4.0}, {id = 2, end = 8.0}]\n" + two_cameras, full),
     5.0f,
     [](const std::vector<uint32_t>&, const block_base_t& first, bool) {
       ASSERT_NE(first.get_active_camera(), nullptr);
       EXPECT_EQ(first.get_active_camera()->name, "far");
     }},
    {"CameraSpanEndingWithTheOneBefore",
     flash("camera-spans = [{id = 1, end = 4.0}, {id = 2, end = 4.0}, {id = 1, end = 8.0}]\n" + two_cameras,
           full),
     {"Block flash: camera-spans id 2 end 4 is not after the end 4 of the span before it; the span never "
      "shows its camera"},
     flash("camera-spans = [{id = 1, end = 4.0}, {id = 1, end = 8.0}]\n" + two_cameras, full),
     5.0f,
     [](const std::vector<uint32_t>&, const block_base_t& first, bool) {
       ASSERT_NE(first.get_active_camera(), nullptr);
       EXPECT_EQ(first.get_active_camera()->name, "near");
     }},
    // Played as written, the first key's value holds until its time.
    {"KeysOutOfTimeOrder",
     flash("", keyed(0, "{time = 2.0, value = 0.0}, {time = 0.0, value = 1.0}")),
     {"flash/strength: channel_0 has a key at time 0 after one at time 2, out of time order; using its "
      "keys as written"},
     flash("", keyed(0, "{time = 0.0, value = 1.0}, {time = 2.0, value = 0.0}")),
     0.2f,
     [](const std::vector<uint32_t>& frame, const block_base_t&, bool as_meant) {
       EXPECT_EQ(lit(frame) > 0, as_meant);
     }},
    {"KeysOutOfTimeOrderInTheMiddle",
     flash("", keyed(0,
                     "{time = 0.0, value = 1.0}, {time = 3.0, value = 0.0}, {time = 1.0, value = 1.0}, "
                     "{time = 4.0, value = 1.0}")),
     {"flash/strength: channel_0 has a key at time 1 after one at time 3, out of time order; using its "
      "keys as written"},
     flash("", keyed(0,
                     "{time = 0.0, value = 1.0}, {time = 1.0, value = 1.0}, {time = 3.0, value = 0.0}, "
                     "{time = 4.0, value = 1.0}")),
     1.1f,
     [](const std::vector<uint32_t>&, const block_base_t&, bool) {}},
    // A ping-pong over keys out of order is named for their order alone.
    {"PingPongOfKeysOutOfOrder",
     flash("", keyed(2, "{time = 2.0, value = 0.0}, {time = -1.0, value = 1.0}")),
     {"flash/strength: channel_0 has a key at time -1 after one at time 2, out of time order; using its "
      "keys as written"},
     flash("", keyed(2, "{time = -1.0, value = 1.0}, {time = 2.0, value = 0.0}")),
     0.5f,
     [](const std::vector<uint32_t>&, const block_base_t&, bool) {}},
    // Without a period the keys hold their last value, as without the loop.
    {"LoopOfKeysAllAtTimeZero",
     flash("", keyed(1, "{time = 0.0, value = 1.0}, {time = 0.0, value = 0.0}")),
     {"flash/strength: repeat 1 needs a last key after time 0, the period, and "
      "channel_0 has none; using 0"},
     flash("", keyed(0, "{time = 0.0, value = 1.0}, {time = 0.0, value = 0.0}")),
     0.5f,
     [](const std::vector<uint32_t>& frame, const block_base_t&, bool) { EXPECT_EQ(lit(frame), 0); }},
    {"PingPongOfKeysBeforeTheStart",
     flash("", keyed(2, "{time = -2.0, value = 1.0}, {time = -1.0, value = 0.0}")),
     {"flash/strength: repeat 2 needs a last key after time 0, the period, and "
      "channel_0 has none; using 0"},
     flash("", keyed(0, "{time = -2.0, value = 1.0}, {time = -1.0, value = 0.0}")),
     0.5f,
     [](const std::vector<uint32_t>& frame, const block_base_t&, bool) { EXPECT_EQ(lit(frame), 0); }},
    // A colour packed into the float strength would also fill what follows it.
    {"VariableOfAnotherTypeThanItsConstant",
     flash("", "{name = \"strength\", flags = 0, type = 10, default = {type = 10, value = color(1.0, 0.0, 0.0, "
               "1.0)}}"),
     {"flash, render pass flash: vars entry Flash:strength has type 10, not the constant's float (6); it is "
      "dropped and the constant keeps its metadata default"},
     flash("", full),
     1.0f,
     [](const std::vector<uint32_t>& frame, const block_base_t&, bool as_meant) {
       EXPECT_EQ(lit(frame) > 0, as_meant);
     }},
    {"VertexLayoutCodeOfNoFormat",
     rippled("2, 99"),
     // The layout then lacks what the shader reads, and the stage fails as the next line says.
     {"ripple: vs-layout code 99 is not a vertex format (1 to 13); using no element for it",
      "Error compiling shader: shaders/grid-deform.hlsl, entry point: VsMain"},
     rippled("2, 9"),
     1.0f,
     [](const std::vector<uint32_t>&, const block_base_t&, bool) {}},
    {"SystemTextureMisspelt",
     summed("random_uniform"),
     {"sum: bound input secondTexture system-texture random_uniform is not a system texture (random, "
      "random-uniform, random-gauss or perlin-noise); the block is not drawn"},
     summed("random-uniform"),
     1.0f,
     // Not drawn, the block leaves its target black; as meant the noise shows.
     [](const std::vector<uint32_t>& frame, const block_base_t&, bool as_meant) {
       EXPECT_EQ(lit(frame) > 0, as_meant);
     }},
};

class AuthorSlipsTest : public content_test::content_engine_fixture_t,
                        public ::testing::WithParamInterface<slip_t> {
 protected:
  std::vector<std::string> played(const std::string& project, float t, std::vector<uint32_t>& frame) {
    log_capture_t log;
    EXPECT_TRUE(start_blocks(project));
    frame = frame_at(t);
    frame_at(t);  // a second frame: a line of the frame path comes once
    std::vector<std::string> warned;
    for (const auto& [level, text] : log.lines)
      if (level == LOG_LEVEL_WRN) warned.push_back(text);
    return warned;
  }
};

TEST_P(AuthorSlipsTest, NamedOnceWhereWritten) {
  const slip_t& slip = GetParam();
  std::vector<uint32_t> frame;
  EXPECT_EQ(played(slip.mistaken, slip.time, frame), slip.warnings);
  ASSERT_FALSE(current_engine()->get_blocks().empty());
  slip.check(frame, *current_engine()->get_blocks().front(), false);
}

TEST_P(AuthorSlipsTest, AsMeantLoadsWithoutAWord) {
  const slip_t& slip = GetParam();
  std::vector<uint32_t> frame;
  EXPECT_EQ(played(slip.meant, slip.time, frame), std::vector<std::string>{});
  ASSERT_FALSE(current_engine()->get_blocks().empty());
  slip.check(frame, *current_engine()->get_blocks().front(), true);
}

INSTANTIATE_TEST_SUITE_P(Projects, AuthorSlipsTest, ::testing::ValuesIn(slips),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
