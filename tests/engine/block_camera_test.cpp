// Block cameras, camera spans, the active camera lookup and camera scenes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/engine_test_support.h"
#include "common/log_capture.h"
#include "engine/block_base.h"
#include "engine/e3d.h"
#include "files/filesystem.h"
#include "support/log.h"
#include "support/math.h"
#include "support/systems.h"

namespace {

using BlockCameraTest = engine_fixture_t;

camera_ptr_t default_camera() {
  auto camera = std::make_shared<block_camera_t>();
  camera->init_defaults();
  return camera;
}

TEST_F(BlockCameraTest, DefaultsDrawIdsFromTheCounterAndTablesRaiseIt) {
  camera_id_counter() = 1;
  camera_ptr_t first = default_camera();
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(first->name, "Camera 1");
  EXPECT_EQ(default_camera()->id, 2);

  block_camera_t loaded;
  loaded.load(parse("id = 7"));
  EXPECT_EQ(loaded.name, "");
  EXPECT_EQ(default_camera()->id, 8);
  block_camera_t no_id;
  no_id.load(parse("name = \"x\""));
  EXPECT_EQ(no_id.id, -1);
  EXPECT_EQ(default_camera()->id, 9);

  // The table's variables replace the defaults; absent ones read as the getter's default.
  EXPECT_FLOAT_EQ(no_id.get_pos(0).z, -20.0f);
  EXPECT_FLOAT_EQ(no_id.get_fov(0), 1.0471976f);
}

// A variable left out, or given as something else than a variable table, keeps the camera's default
// variable (its type, value and range, as whoever reads the variable itself sees it), and one line
// names the camera and the key.
// A variable table of another type, or of none (`{}`), would load a variable the camera cannot read:
// the camera keeps its default and one line names the block, the camera and the key. An unnamed
// camera is named by its id.
TEST_F(BlockCameraTest, AVariableTableOfAnotherTypeKeepsTheDefaultAndIsNamed) {
  struct case_t {
    const char* table;
    std::string warning;
  };
  const std::string fov = "fov = {name = \"fov\", flags = 0, type = 6, default = {type = 6, value = 1.2}}\n";
  const case_t cases[] = {
      {"name = \"eye\"\npos = {}\n",
       "tunnel/eye: pos {} holds no float3 variable (its type is 0); the camera keeps its default (0, 0, "
       "-20)"},
      {"name = \"eye\"\npos = {name = \"pos\", type = 6, default = {type = 6, value = 2.0}}\n",
       "tunnel/eye: pos (a table) holds no float3 variable (its type is 6); the camera keeps its default (0, "
       "0, "
       "-20)"},
      {"id = 3\npos = {}\n",
       "tunnel, camera id 3: pos {} holds no float3 variable (its type is 0); the camera keeps its default "
       "(0, 0, "
       "-20)"},
      {"pos = {}\n",
       "tunnel, a camera without id: pos {} holds no float3 variable (its type is 0); the camera keeps its "
       "default (0, 0, -20)"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.table);
    const serial::value_t& block = parse(
        std::string("name = \"tunnel\"\n[[cameras]]\n") + c.table + fov +
        "dir = {name = \"dir\", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 0.0, 1.0)}}\n"
        "up = {name = \"up\", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 1.0, 0.0)}}\n"
        "near-plane = {name = \"near\", flags = 0, type = 6, default = {type = 6, value = 0.1}}\n"
        "far-plane = {name = \"far\", flags = 0, type = 6, default = {type = 6, value = 1000.0}}\n");
    log_capture_t log;
    block_camera_t camera;
    camera.load(*block.get_array("cameras").begin());
    std::vector<std::string> warned;
    for (const auto& [level, text] : log.lines)
      if (level == LOG_LEVEL_WRN) warned.push_back(text);
    EXPECT_EQ(warned, std::vector<std::string>{c.warning});
    EXPECT_FLOAT_EQ(camera.get_pos(0).z, -20.0f);
    EXPECT_EQ(camera.pos->type, VT_FLOAT3);
    EXPECT_FLOAT_EQ(camera.get_fov(0), 1.2f);
  }
}

TEST_F(BlockCameraTest, VariablesLeftOutOrOfAnotherKindKeepTheirDefaultsAndAreNamed) {
  log_capture_t log;
  block_camera_t camera;
  camera.load(parse(
      "name = \"drift\"\npos = 1\nfov = \"wide\"\n"
      "dir = {name = \"dir\", flags = 0, type = 8, default = {type = 8, value = float3(1.0, 0.0, 0.0)}}\n"));
  std::vector<std::string> warned;
  for (const auto& [level, text] : log.lines)
    if (level == LOG_LEVEL_WRN) warned.push_back(text);
  EXPECT_EQ(warned, (std::vector<std::string>{
                        "drift: pos 1 is not a variable table; the camera keeps its default (0, 0, -20)",
                        "drift: up is missing; the camera keeps its default (0, 1, 0)",
                        "drift: fov \"wide\" is not a variable table; the camera keeps its default 1.0472",
                        "drift: near-plane is missing; the camera keeps its default 0.1",
                        "drift: far-plane is missing; the camera keeps its default 1000",
                    }));
  struct kept_t {
    const variable_ptr_t& variable;
    variable_type_t type;
    typed_value_t value;
  };
  const kept_t kept[] = {
      {camera.pos, VT_FLOAT3, float3{0, 0, -20}}, {camera.dir, VT_FLOAT3, float3{1, 0, 0}},
      {camera.up, VT_FLOAT3, float3{0, 1, 0}},    {camera.fov, VT_FLOAT, 1.0471976f},
      {camera.near_plane, VT_FLOAT, 0.1f},        {camera.far_plane, VT_FLOAT, 1000.0f},
  };
  for (const kept_t& k : kept) {
    ASSERT_TRUE(k.variable);
    SCOPED_TRACE(k.variable->name);
    EXPECT_EQ(k.variable->type, k.type);
    EXPECT_TRUE(value_equals(k.variable->value.value, k.value));
  }
  EXPECT_EQ(camera.pos->name, "pos");
}

// The largest id a table can hold leaves the counter nowhere to go: it stays there instead of
// overflowing, and cameras given defaults afterwards share that id.
// A key no camera takes names an unnamed camera by its id, as its variables' lines do.
TEST_F(BlockCameraTest, AnUnknownKeyOfAnUnnamedCameraNamesItsId) {
  const serial::value_t& block = parse("name = \"tunnel\"\n[[cameras]]\nid = 3\nzoom = 2\n");
  log_capture_t log;
  block_camera_t camera;
  camera.load(*block.get_array("cameras").begin());
  EXPECT_EQ(count_lines(log, LOG_LEVEL_WRN, "tunnel, camera id 3: zoom is not a key of a camera"), 1);
}

TEST_F(BlockCameraTest, LargestTableIdKeepsTheCounterInRange) {
  camera_id_counter() = 1;
  block_camera_t loaded;
  loaded.load(parse("id = 2147483647"));
  EXPECT_EQ(loaded.id, INT32_MAX);
  EXPECT_EQ(default_camera()->id, INT32_MAX);
  EXPECT_EQ(default_camera()->id, INT32_MAX);
  EXPECT_EQ(camera_id_counter(), INT32_MAX);
  camera_id_counter() = 1;
}

TEST_F(BlockCameraTest, GettersAnimateOnlyWhileRunningAndMatricesUseTimeZero) {
  block_camera_t camera;
  camera.load(
      parse("pos = {name = \"pos\", type = 8, default = {type = 8, value = float3(0, 0, -5)},"
            " has-animation = true, anim = {type = 8, interpolation = 3,"
            " channel_0 = [{time = 0, value = 0}, {time = 4, value = 8}],"
            " channel_1 = [{time = 0, value = 0}], channel_2 = [{time = 0, value = -5}]}}\n"
            "dir = {name = \"dir\", type = 8, default = {type = 8, value = float3(0, 0, 1)}}\n"
            "up = {name = \"up\", type = 8, default = {type = 8, value = float3(0, 1, 0)}}\n"));
  EXPECT_FLOAT_EQ(camera.get_pos(2).x, 0.0f) << "stopped: the current value";
  engine->set_running(true);
  EXPECT_FLOAT_EQ(camera.get_pos(2).x, 4.0f);
  // The view matrix takes the eye at time 0: (0, 0, -5) looking down +z puts the origin at z = 5.
  float4x4 view = camera.get_view_matrix();
  EXPECT_NEAR(view.m[3][0], 0.0f, 1e-5f);
  EXPECT_NEAR(view.m[3][2], 5.0f, 1e-5f);
  engine->set_running(false);
}

// The projection follows the lens's keys at the time asked for: field of view, near and far plane.
TEST_F(BlockCameraTest, TheProjectionPlaysTheLensKeysAtItsTime) {
  auto keyed = [](const char* key, float from, float to) {
    return fmt::format(
        "{} = {{name = \"{}\", type = 6, default = {{type = 6, value = {}}}, has-animation = true, "
        "anim = {{type = 6, interpolation = 3, channel_0 = [{{time = 0, value = {}}}, {{time = 4, value = "
        "{}}}]}}}}\n",
        key, key, from, from, to);
  };
  block_camera_t camera;
  camera.load(
      parse(keyed("fov", 1.0f, 2.0f) + keyed("near-plane", 0.1f, 0.5f) + keyed("far-plane", 100.0f, 200.0f)));
  engine->set_running(true);
  const float4x4 at_zero = camera.get_projection_matrix(0.0f);
  const float aspect = at_zero.m[1][1] / at_zero.m[0][0];
  const float4x4 expected = perspective_fov_lh(1.5f, aspect, 0.3f, 150.0f);
  const float4x4 at_two = camera.get_projection_matrix(2.0f);
  engine->set_running(false);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(at_two.m[r][c], expected.m[r][c], 1e-4f) << r << "," << c;
}

// A lens value its keys or expression take out of range while playing reaches no projection: the
// camera gives the value a plain one out of range is replaced by at the load, and names the camera,
// the key, the value, the block time and the value used, once per camera and key.
TEST_F(BlockCameraTest, LensValuesPlayedOutOfRangeAreNamedOnceAndReplaced) {
  auto keyed = [](const char* key, float to) {
    return fmt::format(
        "{} = {{name = \"{}\", type = 6, default = {{type = 6, value = 0.5}}, has-animation = true, "
        "anim = {{type = 6, interpolation = 3, channel_0 = [{{time = 0, value = 0.5}}, {{time = 1, value = "
        "{}}}]}}}}\n",
        key, key, to);
  };
  enum lens_t { FOV, NEAR_PLANE, FAR_PLANE };
  struct case_t {
    const char* name;
    std::string lens;     // the camera's lens keys
    lens_t key;           // the value looked at, from 2 s on, past the last key
    float expected;       // what the camera gives
    std::string warning;  // its one line, or empty
  };
  const std::string far_at_near = keyed("near-plane", 20.0f) + keyed("far-plane", 20.0f);
  const case_t cases[] = {
      {"FovAtAHalfTurn", keyed("fov", 3.14159f), FOV, 3.14159f, ""},
      {"FovJustPastAHalfTurn", keyed("fov", 3.1416f), FOV, 1.0471976f,
       "tunnel/eye: fov from its keys is 3.1416 at 2 s of the block, which is above 3.14159; using 1.0472 "
       "while it is"},
      {"FovKeyedToFour", keyed("fov", 4.0f), FOV, 1.0471976f,
       "tunnel/eye: fov from its keys is 4 at 2 s of the block, which is above 3.14159; using 1.0472 while "
       "it "
       "is"},
      {"FovClosed", keyed("fov", 0.0f), FOV, 1.0471976f,
       "tunnel/eye: fov from its keys is 0 at 2 s of the block, which is not above 0; using 1.0472 while it "
       "is"},
      {"NearPlaneAtTheEye", keyed("near-plane", 0.0f), NEAR_PLANE, 0.1f,
       "tunnel/eye: near-plane from its keys is 0 at 2 s of the block, which is not above 0; using 0.1 while "
       "it is"},
      {"NearPlaneJustBeforeTheEye", keyed("near-plane", 0.001f), NEAR_PLANE, 0.001f, ""},
      {"FarPlaneAtTheNearPlane", far_at_near, FAR_PLANE, 1000.0f,
       "tunnel/eye: far-plane from its keys is 20 at 2 s of the block, which is not above 20; using 1000 "
       "while it is"},
      {"FarPlaneJustBeyondTheNearPlane", keyed("near-plane", 20.0f) + keyed("far-plane", 20.01f), FAR_PLANE,
       20.01f, ""},
      // Dividing by zero gives 0 in an expression.
      {"FarPlaneComputedByADivisionByZero",
       "far-plane = {name = \"far-plane\", type = 6, default = {type = 6, value = 1000.0}, has-animation = "
       "true, anim = {type = 6, interpolation = 5, expr_0 = \"100/(t-t)\"}}\n",
       FAR_PLANE, 1000.0f,
       "tunnel/eye: far-plane from its expression is 0 at 2 s of the block, which is not above 0.1; using "
       "1000 while it is"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const serial::value_t& block = parse("name = \"tunnel\"\n[[cameras]]\nname = \"eye\"\n" + c.lens);
    block_camera_t camera;
    camera.load(*block.get_array("cameras").begin());
    log_capture_t log;
    engine->set_running(true);
    auto value = [&](float t) {
      return c.key == FOV          ? camera.get_fov(t)
             : c.key == NEAR_PLANE ? camera.get_near_plane(t)
                                   : camera.get_far_plane(t);
    };
    // Every frame gets the value used; the line comes once.
    for (const float t : {2.0f, 2.5f, 3.0f}) EXPECT_FLOAT_EQ(value(t), c.expected) << t;
    const float4x4 projection = camera.get_projection_matrix(2.0f);
    engine->set_running(false);
    std::vector<std::string> warned;
    for (const auto& [level, text] : log.lines)
      if (level == LOG_LEVEL_WRN) warned.push_back(text);
    EXPECT_EQ(warned, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(projection.m[r][k])) << r << "," << k;
  }
}

// The same keys on another camera are named for that camera too; stopped, the current value is
// given, and the table's own value was checked at the load.
TEST_F(BlockCameraTest, EachCameraNamesItsOwnLensValues) {
  const std::string lens =
      "fov = {name = \"fov\", type = 6, default = {type = 6, value = 1.0}, has-animation = true, anim = "
      "{type = "
      "6, interpolation = 3, channel_0 = [{time = 0, value = 1.0}, {time = 1, value = 4.0}]}}\n";
  const serial::value_t& block = parse("name = \"tunnel\"\n[[cameras]]\nname = \"eye\"\n" + lens +
                                       "[[cameras]]\nname = \"rush\"\n" + lens);
  std::vector<block_camera_t> cameras(2);
  size_t i = 0;
  for (const serial::value_t& table : block.get_array("cameras")) cameras[i++].load(table);
  log_capture_t log;
  EXPECT_FLOAT_EQ(cameras[0].get_fov(2.0f), 1.0f) << "stopped: the current value";
  engine->set_running(true);
  for (int frame = 0; frame < 3; ++frame)
    for (block_camera_t& camera : cameras) EXPECT_FLOAT_EQ(camera.get_fov(2.0f), 1.0471976f);
  engine->set_running(false);
  std::vector<std::string> warned;
  for (const auto& [level, text] : log.lines)
    if (level == LOG_LEVEL_WRN) warned.push_back(text);
  EXPECT_EQ(warned, (std::vector<std::string>{
                        "tunnel/eye: fov from its keys is 4 at 2 s of the block, which is above "
                        "3.14159; using 1.0472 while it is",
                        "tunnel/rush: fov from its keys is 4 at 2 s of the block, which is above "
                        "3.14159; using 1.0472 while it is"}));
}

TEST_F(BlockCameraTest, SpansPickTheCameraAndPastTheLastSpanGiveIndexZero) {
  auto block = make_test_block(1, 0, 10);
  camera_ptr_t a = default_camera(), b = default_camera();
  block->cameras = {a, b};
  block->camera_spans = {{2, a}, {5, b}};
  struct case_t {
    float t;
    int span;
    block_camera_t* camera;
  };
  // A span ends before its end time: at 2 s the second span has begun, at 5 s the last has ended.
  for (const case_t& c : {case_t{1, 0, a.get()}, case_t{2, 1, b.get()}, case_t{3, 1, b.get()},
                          case_t{5, 0, a.get()}, case_t{6, 0, a.get()}}) {
    music.position = c.t;
    EXPECT_EQ(block->get_active_span_index(), c.span) << c.t;
    EXPECT_EQ(block->get_active_camera(), c.camera) << c.t;
  }
  // A span without camera is skipped by the camera lookup but counted by the span index.
  block->camera_spans = {{2, nullptr}, {5, b}};
  music.position = 1;
  EXPECT_EQ(block->get_active_span_index(), 0);
  EXPECT_EQ(block->get_active_camera(), b.get());
  block->cameras.clear();
  EXPECT_EQ(block->get_active_camera(), nullptr);
}

TEST_F(BlockCameraTest, PostEffectUsesTheSourceSpansAtItsOwnLocalTime) {
  auto source = make_test_block(1, 0, 30, 0);
  auto post = make_test_block(2, 10, 30, 1);
  camera_ptr_t early = default_camera(), late = default_camera(), own = default_camera();
  source->cameras = {early, late};
  source->camera_spans = {{5, early}, {30, late}};
  post->cameras = {own};
  post->camera_spans = {{20, own}};
  post->sources = {source.get()};
  music.position = 12;  // post local time 2, source local time 12
  EXPECT_EQ(post->get_active_camera(), early.get());
  EXPECT_EQ(post->get_active_span_index(), 0);
  post->camera_override = true;
  EXPECT_EQ(post->get_active_camera(), own.get());
}

std::vector<std::string> warnings_of(const log_capture_t& log) {
  std::vector<std::string> out;
  for (const auto& [level, line] : log.lines)
    if (level == LOG_LEVEL_WRN) out.push_back(line);
  return out;
}

// Writes e3d files into a temp dir reached through a real file system.
class CameraSceneTest : public engine_fixture_t {
 protected:
  void SetUp() override {
    engine_fixture_t::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "e3d_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    auto created = create_filesystem_at(dir_ + "/player");
    ASSERT_TRUE(created.has_value());
    fs_.reset(*created);
    systems_.filesystem = fs_.get();
    saved_systems_ = g_systems;
    g_systems = &systems_;
  }
  void TearDown() override {
    g_systems = saved_systems_;
    fs_.reset();
    std::filesystem::remove_all(dir_);
    engine_fixture_t::TearDown();
  }
  void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
  }
  void put_f32(std::string& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put_u32(out, bits);
  }
  void chunk(std::string& file, const char* tag, const std::string& payload) {
    file.append(tag, 4);
    put_u32(file, uint32_t(payload.size()));
    file += payload;
  }
  std::string camera(const std::string& name, int id, float fov, float near_plane = 0.5f, float far_plane = 700.0f) {
    std::string p;
    put_u32(p, uint32_t(name.size()));
    p += name;
    put_u32(p, uint32_t(id));
    for (float f : {1.0f, 2.0f, 3.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) put_f32(p, f);
    for (float f : {fov, 0.0f, near_plane, far_plane}) put_f32(p, f);
    put_u32(p, 0);
    return p;
  }
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    return name;
  }

  std::string dir_;
  std::unique_ptr<filesystem_t> fs_;
  systems_t systems_;
  systems_t* saved_systems_ = nullptr;
};

TEST_F(CameraSceneTest, SceneWithoutSwitchesGivesOneSpanToTheBlockEnd) {
  std::string file;
  for (int id : {11, 12, 13}) chunk(file, "CAMR", camera(fmt::sprintf("cam%d", id), id, 0.7f));
  // A track for camera 12: position (0,0,0) at 0 s and (4,0,0) at 4 s.
  std::string anim;
  put_u32(anim, 1);
  put_u32(anim, 12);
  put_u32(anim, 2);
  for (float time : {0.0f, 4.0f}) {
    put_f32(anim, time);
    for (float f : {time, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) put_f32(anim, f);
  }
  chunk(file, "ANIM", anim);
  auto block = make_test_block(1, 0, 20);
  block->load_camera_scene(write("three.e3d", file));
  ASSERT_EQ(block->cameras.size(), 3u);
  EXPECT_EQ(block->cameras[1]->name, "cam12");
  ASSERT_EQ(block->camera_spans.size(), 1u);
  EXPECT_EQ(block->camera_spans[0].end, 20.0f);
  EXPECT_EQ(block->camera_spans[0].camera, block->cameras[0]);
  EXPECT_FLOAT_EQ(block->cameras[1]->get_pos(2.5f).x, 2.5f) << "the track at block-local time";
  EXPECT_FLOAT_EQ(block->cameras[1]->get_fov(2.5f), 0.7f);
  EXPECT_FLOAT_EQ(block->cameras[0]->get_pos(2.5f).y, 2.0f) << "no track: the stored position";
  EXPECT_FLOAT_EQ(block->cameras[0]->get_up(0).y, 1.0f);
  EXPECT_FLOAT_EQ(block->cameras[0]->get_dir(0).z, 1.0f);
}

TEST_F(CameraSceneTest, SwitchesBecomeSpansAndBadFilesChangeNothing) {
  std::string file;
  chunk(file, "CAMR", camera("a", 1, 0.7f));
  chunk(file, "CAMR", camera("b", 2, 0.7f));
  std::string stag;
  put_u32(stag, 3);
  for (auto [start, id] : {std::pair{0.0f, 1}, std::pair{4.0f, 2}, std::pair{9.0f, 5}}) {
    put_f32(stag, start);
    put_u32(stag, uint32_t(id));
  }
  chunk(file, "STAG", stag);
  auto block = make_test_block(1, 0, 20);
  block->load_camera_scene(write("switch.e3d", file));
  ASSERT_EQ(block->camera_spans.size(), 3u);
  EXPECT_EQ(block->camera_spans[0].end, 4.0f);
  EXPECT_EQ(block->camera_spans[1].end, 9.0f);
  EXPECT_EQ(block->camera_spans[2].end, 3.4028235e38f);
  EXPECT_EQ(block->camera_spans[1].camera, block->cameras[1]);
  EXPECT_EQ(block->camera_spans[2].camera, nullptr) << "the scene has no camera 5";

  // A file that is missing or does not read is named with the block and the key, beside the file.
  block->name = "tunnel";
  for (const std::string& bad : {write("bad.e3d", "CAMR\xff\xff"), std::string("missing.e3d")}) {
    SCOPED_TRACE(bad);
    log_capture_t log;
    block->load_camera_scene(bad);
    EXPECT_EQ(warnings_of(log),
              (std::vector<std::string>{"Unable to load scene for camera: " + bad,
                                        "Block tunnel: camera-scene " + bad +
                                            " does not load (missing, or not an .e3d scene); the block keeps "
                                            "its own cameras"}));
    EXPECT_EQ(block->cameras.size(), 2u);
  }
  std::string dummy_only;
  std::string payload = camera("d", 3, 0.1f).substr(0, 4 + 1 + 4 + 48);
  chunk(dummy_only, "DUMY", payload);
  block->load_camera_scene(write("nocam.e3d", dummy_only));
  EXPECT_EQ(block->cameras.size(), 2u) << "a scene without cameras keeps the block's";
  EXPECT_EQ(block->camera_spans.size(), 3u);
}

// A scene camera's field of view, near or far plane that no projection can use is named once, with
// the block, the file and the camera, and replaced as a table's value is; each bound at it and past it.
TEST_F(CameraSceneTest, SceneLensValuesOutOfRangeAreNamedAndReplaced) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct case_t {
    const char* name;
    float fov, near_plane, far_plane;
    float fov_used, near_used, far_used;
    std::vector<std::string> warnings;  // after "Block tunnel: camera-scene lens.e3d, camera eye: "
  };
  const case_t cases[] = {
      {"within", 0.7f, 0.5f, 700.0f, 0.7f, 0.5f, 700.0f, {}},
      {"at the bounds", 3.14159f, 1e-6f, 1.5e-6f, 3.14159f, 1e-6f, 1.5e-6f, {}},
      {"fov 0", 0.0f, 0.5f, 700.0f, 1.0471976f, 0.5f, 700.0f, {"fov 0 is not above 0; using 1.0472"}},
      {"fov just past", 3.1416f, 0.5f, 700.0f, 1.0471976f, 0.5f, 700.0f,
       {"fov 3.1416 is above 3.14159; using 1.0472"}},
      {"fov not a number, far past", nan, -1.0f, 0.05f, 1.0471976f, 0.1f, 1000.0f,
       {"fov nan is not a finite number; using 1.0472", "near-plane -1 is not above 0; using 0.1",
        "far-plane 0.05 is not above 0.1; using 1000"}},
      {"far at near", 0.7f, 600.0f, 600.0f, 0.7f, 600.0f, 1200.0f, {"far-plane 600 is not above 600; using 1200"}},
      {"far infinite", 0.7f, 0.5f, inf, 0.7f, 0.5f, 1000.0f, {"far-plane inf is not a finite number; using 1000"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file;
    chunk(file, "CAMR", camera("eye", 1, c.fov, c.near_plane, c.far_plane));
    chunk(file, "CAMR", camera("side", 2, 0.7f));
    auto block = make_test_block(1, 0, 20);
    block->name = "tunnel";
    log_capture_t log;
    block->load_camera_scene(write("lens.e3d", file));
    ASSERT_EQ(block->cameras.size(), 2u);
    // Drawn many times, named once.
    for (float t : {0.0f, 5.0f, 10.0f}) {
      EXPECT_FLOAT_EQ(block->cameras[0]->get_fov(t), c.fov_used);
      EXPECT_FLOAT_EQ(block->cameras[0]->get_near_plane(t), c.near_used);
      EXPECT_FLOAT_EQ(block->cameras[0]->get_far_plane(t), c.far_used);
      EXPECT_FLOAT_EQ(block->cameras[1]->get_fov(t), 0.7f);
    }
    std::vector<std::string> expected;
    for (const std::string& warning : c.warnings)
      expected.push_back("Block tunnel: camera-scene lens.e3d, camera eye: " + warning);
    EXPECT_EQ(warnings_of(log), expected);
  }
}

}  // namespace
