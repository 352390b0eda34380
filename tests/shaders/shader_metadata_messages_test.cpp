// What a shader's metadata file, or its absence, changes is said: a shader that reads what only a
// metadata file feeds and has none, an empty file at load and on reload, a file deleted while the
// shader plays, and a cache entry whose reflection belongs to other bytecode. A version that fails
// leaves the last good one drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/shader_manager_fixture.h"
#include "graphics/render_target.h"
#include "shaders/render_context.h"
#include "shaders/render_pass.h"

namespace {

using shader_test::shader_manager_fixture_t;

constexpr int W = 4, H = 2;
const char* metadata_file = "shaders/test.toml";
const char* good_metadata =
    R"(cbuffers = [ { Params = [ { name = "tint", var = "tint", default = float4(0, 0.5, 0.25, 1) },
                                 { name = "speed", var = "speed", default = 0.5 } ] } ]
)";
// PsTinted draws input / 2 + tint × speed; the input is (0.5, 0.25, 1, 1).
const float4 drawn_with_metadata = {0.25f, 0.375f, 0.625f, 1.0f};
const float4 drawn_without = {0.25f, 0.125f, 0.5f, 0.5f};

// A metadata file, the warnings a load of it logs and what the pass then draws.
struct metadata_case_t {
  const char* what;
  std::string metadata;
  std::vector<std::string> warnings;
  float4 drawn;
};

class ShaderMetadataMessagesTest : public shader_manager_fixture_t {
 protected:
  void SetUp() override {
    shader_manager_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    start_manager();
    input = target();
    const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    runtime->set_render_target(input.get(), colour, false);
    runtime->set_render_target(nullptr, nullptr, false);
  }

  std::shared_ptr<render_target_t> target() {
    return resources->create_render_target(RT_SIZE_EXPLICIT, W, H, DXGI_FORMAT_R32G32B32A32_FLOAT, RT_SRV);
  }

  std::shared_ptr<shader_t> load(int32_t stage, const char* entry) {
    return manager->load_shader(shader_request_t(stage, "shaders/test.hlsl", entry, 1));
  }

  // One frame as a shader block draws it: its input bound, the newest ready versions in use.
  float4 play_frame(render_pass_t& pass) {
    use_newest_shader_versions();
    render_context_t context;
    context.input_targets = {input.get()};
    pass.bind_input_textures(context);
    auto out = target();
    const float black[4] = {0, 0, 0, 0};
    render_target_t* previous = runtime->set_render_target(out.get(), black, false);
    EXPECT_TRUE(pass.is_ready());
    pass.draw_fullscreen();
    runtime->set_render_target(previous, nullptr, false);
    const auto texels = read_texels<float4>(out->texture);
    for (const float4& t : texels) EXPECT_EQ(t.x, texels[0].x);
    return texels[0];
  }

  // A new manager with this metadata file: a load of the file as the player's start makes it.
  void restart_with(const std::string& metadata) {
    manager.reset();
    start_manager();
    write(metadata_file, metadata);
  }

  // The manager's reload path: the watcher reported the file, the next tick reloads.
  void report_changed(const std::string& path) {
    files->changed = {path};
    manager->reload_changed_files();
    scheduler.WaitforAll();
  }

  std::vector<std::string> lines_at(const log_capture_t& log, int level) {
    std::vector<std::string> out;
    for (const auto& [l, text] : log.lines)
      if (l == level) out.push_back(text);
    return out;
  }

  std::shared_ptr<render_target_t> input;
};

void expect_near(const float4& a, const float4& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
  EXPECT_NEAR(a.w, b.w, 1e-5f) << what;
}

}  // namespace

// Without a metadata file a shader's constants are variables at zero and a vertex shader's texture
// has no view; a pixel shader's textures are its pass's inputs, and a shader that reads nothing
// else needs no file.
TEST_F(ShaderMetadataMessagesTest, AShaderWithoutMetadataNamesWhatOnlyMetadataFeeds) {
  struct case_t {
    int32_t stage;
    const char* entry;
    int level;
    const char* message;
  };
  const case_t cases[] = {
      {SHADER_STAGE_PIXEL, "PsTinted", LOG_LEVEL_WRN,
       "No meta file found for shaders/test.hlsl:PsTinted; the constants Params:tint and Params:speed get "
       "only what the project's vars give them (no default, range, system value or sync track)"},
      {SHADER_STAGE_COMPUTE, "CsMain", LOG_LEVEL_WRN,
       "No meta file found for shaders/test.hlsl:CsMain; the constants Params:speed get only what the "
       "project's vars give them (no default, range, system value or sync track)"},
      {SHADER_STAGE_VERTEX, "VsHeights", LOG_LEVEL_WRN,
       "No meta file found for shaders/test.hlsl:VsHeights; nothing feeds the textures t2 "
       "(heights)"},
      {SHADER_STAGE_PIXEL, "PsSampled", LOG_LEVEL_INF,
       "No meta file found for shaders/test.hlsl. This is fine."},
      {SHADER_STAGE_VERTEX, "VsLayout", LOG_LEVEL_INF,
       "No meta file found for shaders/test.hlsl. This is fine."},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.entry);
    log_capture_t log;
    auto shader = load(c.stage, c.entry);
    EXPECT_EQ(shader->state, SHADER_STATE_READY);
    EXPECT_TRUE(log.contains(c.level, c.message));
    const auto warnings = lines_at(log, LOG_LEVEL_WRN);
    EXPECT_EQ(warnings.size(), c.level == LOG_LEVEL_WRN ? 1u : 0u);
  }
}

// The built-in shaders' textures and constants are bound by blit and blend.
TEST_F(ShaderMetadataMessagesTest, TheBuiltInShadersNeedNoMetadata) {
  log_capture_t log;
  manager.reset();
  start_manager();
  EXPECT_TRUE(lines_at(log, LOG_LEVEL_WRN).empty());
  const auto infos = lines_at(log, LOG_LEVEL_INF);
  EXPECT_EQ(
      std::count(infos.begin(), infos.end(), "No meta file found for shaders/default.hlsl. This is fine."),
      11);
}

TEST_F(ShaderMetadataMessagesTest, AnEmptyFileIsNamedAtLoadAndOnReloadAndNothingOfItApplies) {
  const std::vector<std::string> warning = {
      "Metadata file shaders/test.toml of shaders/test.hlsl:PsTinted is empty; nothing of it is applied"};
  write(metadata_file, "");
  log_capture_t log;
  auto pass = make_render_pass();
  ASSERT_TRUE(pass->load_fullscreen_shaders("shaders/test.hlsl", "PsTinted"));
  EXPECT_EQ(lines_at(log, LOG_LEVEL_WRN), warning);
  expect_near(play_frame(*pass), drawn_without, "loaded empty");

  for (const char* empty : {"", " \n\t\r\n"}) {
    SCOPED_TRACE(testing::Message() << "\"" << empty << "\"");
    write(metadata_file, good_metadata);
    report_changed(metadata_file);
    expect_near(play_frame(*pass), drawn_with_metadata, "filled");

    log.lines.clear();
    write(metadata_file, empty);
    report_changed(metadata_file);
    EXPECT_EQ(lines_at(log, LOG_LEVEL_WRN), warning);
    expect_near(play_frame(*pass), drawn_without, "emptied while playing");
  }
}

// The format accepts a file that ends inside its arrays, so a save cut short applies what it holds;
// what it lost changes the picture, and that is said.
TEST_F(ShaderMetadataMessagesTest, AFileCutShortIsNamed) {
  const std::string text = good_metadata;
  write(metadata_file, text.substr(0, text.find("{ name = \"speed\"")));
  log_capture_t log;
  auto pass = make_render_pass();
  ASSERT_TRUE(pass->load_fullscreen_shaders("shaders/test.hlsl", "PsTinted"));
  EXPECT_EQ(
      lines_at(log, LOG_LEVEL_WRN),
      std::vector<std::string>{"Metadata file shaders/test.toml of shaders/test.hlsl:PsTinted ends inside an "
                               "array or inline table; it may be cut short"});

  log.lines.clear();
  write(metadata_file, good_metadata);
  report_changed(metadata_file);
  EXPECT_TRUE(lines_at(log, LOG_LEVEL_WRN).empty()) << "a whole file";
  expect_near(play_frame(*pass), drawn_with_metadata, "whole");
}

TEST_F(ShaderMetadataMessagesTest, AFileDeletedWhilePlayingIsNamedAndTheLastGoodVersionDraws) {
  write(metadata_file, good_metadata);
  auto pass = make_render_pass();
  ASSERT_TRUE(pass->load_fullscreen_shaders("shaders/test.hlsl", "PsTinted"));
  expect_near(play_frame(*pass), drawn_with_metadata, "before");
  const int32_t good_version = pass->ps->version;

  log_capture_t log;
  std::filesystem::remove(base / metadata_file);
  report_changed(metadata_file);
  EXPECT_TRUE(
      log.contains(LOG_LEVEL_WRN,
                   "Error applying metadata for: shaders/test.hlsl, err: Unable to load metadata for shader: "
                   "shaders/test.toml"));
  expect_near(play_frame(*pass), drawn_with_metadata, "deleted");
  EXPECT_EQ(pass->ps->version, good_version);

  write(metadata_file, good_metadata);
  report_changed(metadata_file);
  expect_near(play_frame(*pass), drawn_with_metadata, "restored");
  EXPECT_GT(pass->ps->version, good_version);
}

TEST_F(ShaderMetadataMessagesTest, AnotherShadersReflectionFailsTheVersionAtLoad) {
  shader_cache_entry_t* tinted = manager->find_cache_entry("shaders/test.hlsl:PsTinted");
  shader_cache_entry_t* plain = manager->find_cache_entry("shaders/test.hlsl:PsTest");
  ASSERT_TRUE(tinted && plain);
  tinted->reflection = plain->reflection;
  write(metadata_file, good_metadata);
  log_capture_t log;
  auto pass = make_render_pass();
  EXPECT_FALSE(pass->load_fullscreen_shaders("shaders/test.hlsl", "PsTinted"));
  EXPECT_EQ(pass->ps->state, SHADER_STATE_FAILED);
  EXPECT_TRUE(log.contains(
      LOG_LEVEL_WRN,
      "Error reading reflection for: shaders/test.hlsl, entry point: PsTinted, err: the bytecode "
      "binds source at t0, the reflection does not list it"));
  EXPECT_EQ(manager->current_version(pass->ps->id), nullptr);
}

// A reload that meets mismatched bytecode and reflection, or bytecode of another stage, fails; the
// version drawn so far goes on drawing.
TEST_F(ShaderMetadataMessagesTest, ABadReloadLeavesTheLastGoodVersionDrawing) {
  struct case_t {
    const char* what;
    bool swap_code;  // else the reflection
    const char* from;
    const char* warning;
  };
  const case_t cases[] = {
      {"another shader's reflection", false, "shaders/test.hlsl:PsTest",
       "Error reading reflection for: shaders/test.hlsl, entry point: PsTinted, err: the bytecode binds "
       "source at t0, "
       "the reflection does not list it"},
      {"another shader's bytecode", true, "shaders/test.hlsl:PsSampled",
       "Error reading reflection for: shaders/test.hlsl, entry point: PsTinted, err: the reflection lists "
       "Params at b0, "
       "the bytecode does not bind it"},
      {"another stage's bytecode", true, "shaders/test.hlsl:VsLayout",
       "Error compiling shader: shaders/test.hlsl, entry point: PsTinted"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    shader_cache_entry_t* tinted = manager->find_cache_entry("shaders/test.hlsl:PsTinted");
    const shader_cache_entry_t* other = manager->find_cache_entry(c.from);
    ASSERT_TRUE(tinted && other);
    const shader_cache_entry_t good = *tinted;
    write(metadata_file, good_metadata);
    auto pass = make_render_pass();
    ASSERT_TRUE(pass->load_fullscreen_shaders("shaders/test.hlsl", "PsTinted"));
    expect_near(play_frame(*pass), drawn_with_metadata, "before");
    const int32_t good_version = pass->ps->version;

    (c.swap_code ? tinted->code : tinted->reflection) = c.swap_code ? other->code : other->reflection;
    log_capture_t log;
    report_changed(metadata_file);
    EXPECT_TRUE(log.contains(LOG_LEVEL_WRN, c.warning));
    expect_near(play_frame(*pass), drawn_with_metadata, "after the bad reload");
    EXPECT_EQ(pass->ps->version, good_version);
    *tinted = good;
  }
}

// A cbuffer the shader reads that the metadata leaves out, and one the metadata describes that no
// entry point of the file reads, are named once a load of the file, and on each reload; what draws
// is what the metadata applies.
TEST_F(ShaderMetadataMessagesTest, CbuffersLeftOutOrNotReadAreNamedOnceALoad) {
  const std::string left_out =
      "Shader shaders/test.hlsl reads cbuffer Params, which its metadata file shaders/test.toml does not "
      "describe; its constants get only what the project's vars give them (no default, range, system value "
      "or "
      "sync track)";
  const auto not_read = [](const std::string& name) {
    return "Metadata file shaders/test.toml describes cbuffer " + name +
           ", which no entry point of shaders/test.hlsl reads; it is ignored";
  };
  const metadata_case_t cases[] = {
      {"described", good_metadata, {}, drawn_with_metadata},
      {"described without entries", "cbuffers = [{Params = []}]\n", {}, drawn_without},
      {"misspelt",
       "cbuffers = [{Parms = [{name = \"speed\", var = \"speed\", default = 0.5}]}]\n",
       {left_out, not_read("Parms")},
       drawn_without},
      {"in two tables, with one the file does not read",
       "cbuffers = [{Params = [{name = \"tint\", var = \"tint\", default = float4(0, 0.5, 0.25, 1)},\n"
       "                       {name = \"speed\", var = \"speed\", default = 0.5}]},\n"
       "            {Other = [], Params = []}]\n",
       {not_read("Other")},
       drawn_with_metadata},
      {"no cbuffers at all", "shaders = []\n", {left_out}, drawn_without},
  };
  for (const metadata_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    restart_with(c.metadata);
    log_capture_t log;
    // Two entry points that read Params, and one that reads no cbuffer.
    auto pass = make_render_pass();
    ASSERT_TRUE(pass->load_fullscreen_shaders("shaders/test.hlsl", "PsTinted"));
    EXPECT_EQ(load(SHADER_STAGE_PIXEL, "PsTest")->state, SHADER_STATE_READY);
    EXPECT_EQ(load(SHADER_STAGE_PIXEL, "PsSampled")->state, SHADER_STATE_READY);
    std::vector<std::string> warnings = lines_at(log, LOG_LEVEL_WRN);
    std::sort(warnings.begin(), warnings.end());
    std::vector<std::string> expected = c.warnings;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(warnings, expected);
    expect_near(play_frame(*pass), c.drawn, "drawn");

    log.lines.clear();
    report_changed(metadata_file);
    warnings = lines_at(log, LOG_LEVEL_WRN);
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, expected) << "reloaded";
    expect_near(play_frame(*pass), c.drawn, "reloaded");
  }
}

// Past the first 16 cbuffers that no entry point reads, one line counts the rest.
TEST_F(ShaderMetadataMessagesTest, CbuffersNotReadAreNamedUpToABound) {
  struct case_t {
    int described;
    size_t named;
    const char* counted;  // empty: no count line
  };
  const case_t cases[] = {
      {16, 16, ""},
      {17, 16,
       "Metadata file shaders/test.toml describes 1 more cbuffers that no entry point of shaders/test.hlsl "
       "reads; they are not named one by one"},
      {5000, 16,
       "Metadata file shaders/test.toml describes 4984 more cbuffers that no entry point of "
       "shaders/test.hlsl reads; they are not named one by one"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.described);
    std::string text = "cbuffers = [{Params = []";
    for (int i = 0; i < c.described; ++i) text += ", Unread" + std::to_string(10000 + i) + " = []";
    write(metadata_file, text + "}]\n");
    manager.reset();
    start_manager();
    log_capture_t log;
    EXPECT_EQ(load(SHADER_STAGE_PIXEL, "PsTinted")->state, SHADER_STATE_READY);
    const auto warnings = lines_at(log, LOG_LEVEL_WRN);
    const size_t named = std::count_if(warnings.begin(), warnings.end(), [](const std::string& line) {
      return line.find("describes cbuffer Unread1") != std::string::npos;
    });
    EXPECT_EQ(named, c.named);
    EXPECT_EQ(warnings.size(), c.named + (std::string(c.counted).empty() ? 0 : 1));
    if (!std::string(c.counted).empty()) {
      EXPECT_TRUE(log.contains(LOG_LEVEL_WRN, c.counted));
    }
  }
}

// A "sys" name that is neither a system value nor an engine variable feeds nothing: named once, at
// the constant, which reads 0. A name of a system value is no mistake, whether or not it has a value
// yet.
TEST_F(ShaderMetadataMessagesTest, ASysNameOfNothingIsNamedOnceAndReadsZero) {
  struct case_t {
    const char* speed;
    std::vector<std::string> warnings;
    float4 drawn;
  };
  const case_t cases[] = {
      {R"({ name = "speed", sys = "tiem" })",
       {"shaders/test.hlsl:PsTinted constant Params:speed: sys tiem is not a system value or an engine "
        "variable; it reads 0"},
       drawn_without},
      {R"({ name = "speed", sys = "time" })", {}, drawn_without},
      {R"({ name = "speed", var = "speed", default = 0.5 })", {}, drawn_with_metadata},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.speed);
    write(metadata_file, std::string(R"(cbuffers = [ { Params = [ { name = "tint", var = "tint", )"
                                     R"(default = float4(0, 0.5, 0.25, 1) }, )") +
                             c.speed + " ] } ]\n");
    log_capture_t log;
    auto pass = make_render_pass();
    ASSERT_TRUE(pass->load_fullscreen_shaders("shaders/test.hlsl", "PsTinted"));
    const float4 drawn = play_frame(*pass);
    play_frame(*pass);
    EXPECT_EQ(lines_at(log, LOG_LEVEL_WRN), c.warnings);
    expect_near(drawn, c.drawn, c.speed);
  }
}

// An entry named for no member of its cbuffer, a "type" that names no type and an output "format"
// that names no render-target type are named once a load of the file, with a close name when there
// is one; the entry, the type and the output are not used. An entry for a member that one entry point
// does not read (CsMain reads speed alone) is no mistake.
TEST_F(ShaderMetadataMessagesTest, EntriesTypesAndFormatsOfNothingAreNamedOnceALoad) {
  const std::string tint = R"({ name = "tint", var = "tint", default = float4(0, 0.5, 0.25, 1) })";
  const auto metadata = [&](const std::string& speed, const std::string& format) {
    return "cbuffers = [ { Params = [ " + tint + ", " + speed + " ] } ]\n"
           "shaders = [ { pixelshader = \"PsTinted\", outputs = [ { index = 0, format = \"" + format +
           "\" } ] } ]\n";
  };
  const metadata_case_t cases[] = {
      {"misspelt name", metadata(R"({ name = "speeed", var = "speed", default = 0.5 })", "hdr16"),
       {"Metadata file shaders/test.toml names Params:speeed, not a member of that cbuffer in shaders/test.hlsl; "
        "the entry is ignored; did you mean speed?"},
       drawn_without},
      {"name of nothing near", metadata(R"({ name = "velocity", var = "speed", default = 0.5 })", "hdr16"),
       {"Metadata file shaders/test.toml names Params:velocity, not a member of that cbuffer in "
        "shaders/test.hlsl; the entry is ignored"},
       drawn_without},
      {"misspelt type", metadata(R"({ name = "speed", var = "speed", type = "flaot", default = 0.5 })", "hdr16"),
       {"shaders/test.toml, Params speed: type flaot is not a type name; the constant reads only what the "
        "project's vars give it; did you mean float?"},
       drawn_without},
      {"format of nothing", metadata(R"({ name = "speed", var = "speed", default = 0.5 })", "hdr61"),
       {"shaders/test.toml, shaders item 1 (PsTinted), outputs item 1: format hdr61 is not a render-target type "
        "(hdr16, hdr32, ldr, bloom, depth or occlusion); the output is not described"},
       drawn_with_metadata},
      {"as meant", metadata(R"({ name = "speed", var = "speed", type = "float", default = 0.5 })", "hdr16"), {},
       drawn_with_metadata},
  };
  for (const metadata_case_t& c : cases) {
    SCOPED_TRACE(c.what);
    restart_with(c.metadata);
    log_capture_t log;
    auto pass = make_render_pass();
    ASSERT_TRUE(pass->load_fullscreen_shaders("shaders/test.hlsl", "PsTinted"));
    EXPECT_EQ(load(SHADER_STAGE_PIXEL, "PsTest")->state, SHADER_STATE_READY);
    EXPECT_EQ(load(SHADER_STAGE_COMPUTE, "CsMain")->state, SHADER_STATE_READY);
    expect_near(play_frame(*pass), c.drawn, "drawn");
    EXPECT_EQ(lines_at(log, LOG_LEVEL_WRN), c.warnings);
  }
}
