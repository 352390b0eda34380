// Shader metadata files applied to a version whose tables look as the reflection leaves them:
// constant-buffer entries fed by system values, sync tracks and variables, texture slots from
// files and system textures, output types, and every message of a file that does not fit.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "files/filesystem.h"
#include "shaders/shader_compile_task.h"
#include "support/log_text.h"
#include "support/systems.h"
#include "media/texture_manager.h"
#include "common/filesystem_fixture.h"
#include "common/log_capture.h"

namespace {

// Knows one texture file and one system texture.
class fake_texture_manager_t final : public texture_manager_t {
 public:
  void reload_changed_files() override {}
  // The texture a file slot receives when its file cannot be loaded;
  // MissingTexturesFallBackOrStayEmpty expects this address.
  texture_t* default_texture() override { return &default_tex; }
  // Records each path it is asked for, in call order, so a test can check which texture entries
  // reached the loader. Only textures/known.png succeeds; any other path gives an error text that
  // reappears inside the warning checked in MissingTexturesFallBackOrStayEmpty.
  tl::expected<texture_t*, std::string> load_texture(const std::string& path) override {
    loaded_paths.push_back(path);
    if (path == "textures/known.png") return &file_tex;
    return tl::unexpected("Unable to load image: " + path);
  }
  // The overrides from here on return a failure, null or E_NOTIMPL, so any texture the tests
  // expect must come from load_texture, find_texture or default_texture.
  tl::expected<texture_t*, std::string> create_texture_from_pixels(const uint8_t*, int, int, int) override {
    return tl::unexpected(std::string("unused"));
  }
  // Only "random" resolves. "fft" is listed by list_texture_names but not found here, so a sys
  // entry naming it leaves its slot empty.
  texture_t* find_texture(const std::string& name) override { return name == "random" ? &system_tex : nullptr; }
  std::vector<std::string> list_texture_names() override { return {"fft", "random"}; }
  std::unique_ptr<texture_t> create_texture_2d(int, int, DXGI_FORMAT, const void*) override { return nullptr; }
  HRESULT update_texture(texture_t&, const void*) override { return E_NOTIMPL; }
  std::unique_ptr<texture_t> create_texture_3d(int, int, int, DXGI_FORMAT, const void*) override { return nullptr; }
  tl::expected<texture_t*, std::string> load_picture_texture(const std::string&, const uint8_t*,
                                                             size_t) override {
    return tl::unexpected(std::string("unused"));
  }

  // Three distinct objects, so a test can tell by address which one a resource slot was given.
  texture_t default_tex, file_tex, system_tex;
  std::vector<std::string> loaded_paths;
};

// Builds a version of shaders/effect.hlsl for entry point PsMain. It has one constant buffer
// "params" at index 1, texture registers t1 and t2, and a structured buffer in register 3. The
// task points at shaders/effect.toml, so apply() can write that file and run the metadata step on
// it.
class ShaderMetadataTest : public filesystem_fixture_t {
 protected:
  void SetUp() override {
    filesystem_fixture_t::SetUp();
    // Stops when the base setup failed, so nothing below runs on a filesystem that was not made.
    if (HasFatalFailure()) return;
    // The global systems and texture manager are swapped for the fixture's own and restored in
    // TearDown, so other tests see what was there before.
    previous_systems = g_systems;
    systems.filesystem = fs.get();
    g_systems = &systems;
    previous_textures = engine_context->texture_manager;
    engine_context->texture_manager = &textures;
    // The textures' views are only compared, never used.
    textures.file_tex.srv.p = reinterpret_cast<ID3D11ShaderResourceView*>(0x5a5b0);
    // A different address from the file texture's, so the view() checks can tell the two apart.
    textures.system_tex.srv.p = reinterpret_cast<ID3D11ShaderResourceView*>(0x5a5a0);

    // The path and entry point reappear in the warnings checked below, as
    // shaders/effect.hlsl:PsMain.
    task.shader = std::make_shared<shader_t>(4, path_info_t("shaders/effect.hlsl"), "PsMain");
    shader_t& version = *task.shader;
    // Index 0 stays empty; entry() finds the buffer by its name "params", not by its index.
    version.cbuffers.resize(2);
    // Each entry gets its reflected type and that type's default value. The tests compare against
    // these values whenever the metadata leaves an entry unchanged.
    version.cbuffers[1] = make_buffer("params", 1,
                                      {{"speed", VT_FLOAT},
                                       {"count", VT_INT},
                                       {"tint", VT_COLOR},
                                       {"direction", VT_FLOAT3},
                                       {"amount", VT_FLOAT},
                                       {"offset", VT_INT2},
                                       {"enabled", VT_BOOL},
                                       {"matrix", VT_FLOAT4X4}});
    // Registers 1 and 2 are the t1 and t2 listed in the slot-3 warning. Register 1 starts with the
    // display name "tex1", so a test can see that it is left unchanged when its metadata is
    // ignored.
    version.resources[1].input_type = D3D_SIT_TEXTURE;
    version.resources[1].binding.bind_point = 1;
    version.resources[1].display_name = "tex1";
    version.resources[1].needs_texture = true;
    version.resources[2].input_type = D3D_SIT_TEXTURE;
    version.resources[2].binding.bind_point = 2;
    // A structured buffer, not a texture: the metadata entry for slot 3 must be rejected.
    version.resources[3].input_type = D3D_SIT_STRUCTURED;
    version.resources[3].binding.bind_point = 3;
    // apply() writes the file at this path; UnreadableEmptyAndBrokenFiles first calls
    // apply_metadata before anything has been written here.
    task.metadata_path = "shaders/effect.toml";
  }
  void TearDown() override {
    // The addresses set in SetUp point at no real view; they are cleared before the fixture's
    // textures go away.
    textures.file_tex.srv.p = nullptr;
    textures.system_tex.srv.p = nullptr;
    engine_context->texture_manager = previous_textures;
    g_systems = previous_systems;
    // Releases the version before the base fixture tears down the filesystem.
    task.shader.reset();
    filesystem_fixture_t::TearDown();
  }

  // Lays the entries one 16-byte register apart, in the given order. For the list in SetUp, speed
  // is at 0, count at 16, and so on up to matrix at 112.
  static std::unique_ptr<cbuffer_t> make_buffer(const std::string& name, int32_t slot,
                                                const std::vector<std::pair<std::string, uint8_t>>& entries) {
    auto buffer = std::make_unique<cbuffer_t>();
    buffer->name = name;
    buffer->slot = slot;
    int32_t offset = 0;
    for (const auto& [entry_name, type] : entries) {
      cb_entry_t& entry = buffer->entries.emplace_back();
      // var_name starts equal to name. The tests check whether metadata replaces it (count becomes
      // particles) or keeps it (the sys entry speed).
      entry.name = entry.var_name = entry_name;
      entry.type = type;
      entry.offset = offset;
      // Every entry starts with its type's zero form, which is what the tests expect after a
      // default that is missing or has the wrong kind.
      entry.default_value = make_default_value(variable_type_t(type));
      offset += 16;
    }
    // As the reflection lists them: the members read, and one the shader does not read.
    for (const cb_entry_t& entry : buffer->entries) buffer->members.push_back(entry.name);
    // "unread" is listed as a member but has no entry. Metadata naming it therefore gives the info
    // line, not the warning given for a name that is no member at all.
    buffer->members.push_back("unread");
    return buffer;
  }

  // Rewrites the file on each call, so a test can run the step again on new text.
  tl::expected<void, std::string> apply(const std::string& text) {
    write("shaders/effect.toml", text);
    return task.apply_metadata();
  }
  // The result is dereferenced unchecked, so every name passed in must be one of the eight
  // entries.
  cb_entry_t& entry(const std::string& name) { return *task.shader->find_cb_entry("params", name); }

  systems_t systems;
  systems_t* previous_systems = nullptr;
  texture_manager_t* previous_textures = nullptr;
  fake_texture_manager_t textures;
  compile_task_t task{nullptr};
};

// Wraps entry objects into the params array of one cbuffers table. For example, the entries { name
// = "speed" } give cbuffers = [ { params = [ { name = "speed" } ] } ] followed by a newline.
std::string cbuffer_file(const std::string& entries) { return "cbuffers = [ { params = [ " + entries + " ] } ]\n"; }

TEST_F(ShaderMetadataTest, SystemValuesAndSyncTracksReadNothingElse) {
  // A sys or sync key decides the entry: var, type, min and max beside it are not read.
  ASSERT_TRUE(apply(cbuffer_file(R"({ name = "speed", sys = "time", var = "ignored", type = "int", min = 0, max = 1 },
    { name = "amount", sync = "fade", var = "ignored" })")));
  const cb_entry_t& speed = entry("speed");
  EXPECT_EQ(speed.flags, uint32_t(CB_FLAG_SYS));
  EXPECT_EQ(speed.sys_name, "time");
  EXPECT_EQ(speed.var_name, "speed");
  EXPECT_EQ(speed.type, VT_FLOAT);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(speed.min_value));
  const cb_entry_t& amount = entry("amount");
  EXPECT_EQ(amount.flags, uint32_t(CB_FLAG_SYNC));
  EXPECT_EQ(amount.sync_name, "fade");
}

TEST_F(ShaderMetadataTest, VariableDefaultsAndRangesFollowTheEntryType) {
  ASSERT_TRUE(apply(cbuffer_file(R"(
    { name = "count", var = "particles", default = 2.9, min = 0 },
    { name = "speed", var = "speed", default = 3, min = 0, max = 1 },
    { name = "amount", var = "amount", max = 340282350000000000000000000000000000000.0 },
    { name = "offset", var = "offset", default = int2(4, 5), min = -2, max = 7.8 },
    { name = "tint", var = "tint", default = color(0.5, 1, 0, 0.25) },
    { name = "direction", var = "direction", default = [1, 2, 3] },
    { name = "enabled", var = "enabled", default = true },
    { name = "matrix", var = "view", default = 4 })")));

  const cb_entry_t& count = entry("count");
  EXPECT_EQ(count.var_name, "particles");
  EXPECT_EQ(count.flags, uint32_t(CB_FLAG_VAR));
  // The reflected int truncates 2.9 to 2. A min with no max sets no range flag.
  EXPECT_EQ(std::get<int32_t>(count.default_value), 2);

  const cb_entry_t& speed = entry("speed");
  // Both bounds are given, so the range flag is set and the bounds are read as floats.
  EXPECT_EQ(speed.flags, uint32_t(CB_FLAG_VAR | CB_FLAG_RANGE));
  EXPECT_EQ(std::get<float>(speed.default_value), 3.0f);
  EXPECT_EQ(std::get<float>(speed.min_value), 0.0f);
  EXPECT_EQ(std::get<float>(speed.max_value), 1.0f);

  const cb_entry_t& amount = entry("amount");
  EXPECT_EQ(amount.flags, uint32_t(CB_FLAG_VAR));
  // Only a max is given, so no range flag is set, and with no default the float zero stays.
  EXPECT_EQ(std::get<float>(amount.default_value), 0.0f);

  const cb_entry_t& offset = entry("offset");
  EXPECT_EQ(offset.flags, uint32_t(CB_FLAG_VAR | CB_FLAG_RANGE));
  EXPECT_EQ(std::get<int2>(offset.default_value).y, 5);
  // Int bounds, also for vector types.
  EXPECT_EQ(std::get<int32_t>(offset.min_value), -2);
  // 7.8 is truncated to 7.
  EXPECT_EQ(std::get<int32_t>(offset.max_value), 7);

  // A float3 default is read only from a float3; an int array is another kind.
  const float3 direction = std::get<float3>(entry("direction").default_value);
  EXPECT_EQ(direction.x, 0.0f);
  const color_t tint = std::get<color_t>(entry("tint").default_value);
  // The four arguments of color(0.5, 1, 0, 0.25) fill r, g, b and a in that order.
  EXPECT_EQ(tint.g, 1.0f);
  EXPECT_EQ(tint.a, 0.25f);
  EXPECT_EQ(std::get<bool>(entry("enabled").default_value), true);
  // Matrices read no default: the reflected one stays.
  EXPECT_TRUE(std::holds_alternative<float4x4>(entry("matrix").default_value));
  // var still renames the matrix entry even though its default is skipped.
  EXPECT_EQ(entry("matrix").var_name, "view");
}

TEST_F(ShaderMetadataTest, MissingOrMistypedDefaultsGiveTheTypesZero) {
  ASSERT_TRUE(apply(cbuffer_file(R"(
    { name = "tint", var = "tint", default = 1.0 },
    { name = "enabled", var = "enabled", default = 1 },
    { name = "direction", var = "direction", default = float3(0.5, 1.5, 2.5) },
    { name = "count", var = "count", default = "many", min = 0, max = 2147483647 },
    { name = "speed", var = "speed", min = 340282350000000000000000000000000000000.0, max = 1.0 })")));
  // A bare number is no colour, so the zero form stays: r is 0 and alpha is 1.
  const color_t tint = std::get<color_t>(entry("tint").default_value);
  EXPECT_EQ(tint.r, 0.0f);
  EXPECT_EQ(tint.a, 1.0f);
  // The integer 1 is not taken as a bool.
  EXPECT_EQ(std::get<bool>(entry("enabled").default_value), false);
  // float3(...) is the form a float3 default is read from.
  EXPECT_EQ(std::get<float3>(entry("direction").default_value).z, 2.5f);
  // A string gives the int zero, yet the two bounds still set the range flag, including a max
  // equal to the largest int32.
  EXPECT_EQ(std::get<int32_t>(entry("count").default_value), 0);
  EXPECT_EQ(entry("count").flags, uint32_t(CB_FLAG_VAR | CB_FLAG_RANGE));
  // A stored bound equal to the missing value counts as missing.
  EXPECT_EQ(entry("speed").flags, uint32_t(CB_FLAG_VAR));
}

TEST_F(ShaderMetadataTest, AGivenTypeReplacesTheReflectedOne) {
  ASSERT_TRUE(apply(cbuffer_file(R"(
    { name = "speed", var = "steps", type = "int", default = 7 },
    { name = "amount", var = "amount", type = "float9", default = 7 },
    { name = "tint", var = "tint", default = color(0.25, 0.5, 0.75) })")));
  EXPECT_EQ(entry("speed").type, VT_INT);
  // With type "int", the default 7 is stored as an int32, not as the reflected float.
  EXPECT_EQ(std::get<int32_t>(entry("speed").default_value), 7);
  // An unknown name gives type 0, whose default is not read.
  EXPECT_EQ(entry("amount").type, VT_NONE);
  EXPECT_EQ(entry("amount").default_value.index(), make_default_value(VT_NONE).index());
  // No type: a reflected float4 with "col" in its name is a colour and reads a colour only.
  EXPECT_EQ(entry("tint").type, VT_COLOR);
  EXPECT_EQ(std::get<color_t>(entry("tint").default_value).r, 0.25f);
  // color() with three arguments leaves alpha at 1.
  EXPECT_EQ(std::get<color_t>(entry("tint").default_value).a, 1.0f);
}

TEST_F(ShaderMetadataTest, DisplayFlagsAndExternalVariables) {
  // Both entries start with a variable, so the test can see which of them the metadata releases.
  entry("speed").variable = construct_variable("speed", VT_FLOAT, 0.0f);
  entry("amount").variable = construct_variable("amount", VT_FLOAT, 0.0f);
  log_capture_t log;
  ASSERT_TRUE(apply(cbuffer_file(R"(
    { name = "direction", var = "direction", normalized = true, hidden = true },
    { name = "amount", var = "amount", normalized = true, hidden = false, external = true },
    { name = "speed", var = "speed", external = true })")));
  // direction is a float3, so normalized is taken; hidden = true adds the hidden flag.
  EXPECT_EQ(entry("direction").flags, uint32_t(CB_FLAG_VAR | CB_FLAG_NORMALIZED | CB_FLAG_HIDDEN));
  // amount is a float scalar, so its normalized key is refused with the info line below; its flags
  // stay var only and it keeps its variable.
  EXPECT_EQ(entry("amount").flags, uint32_t(CB_FLAG_VAR));
  EXPECT_NE(entry("amount").variable, nullptr);
  EXPECT_EQ(entry("speed").flags, uint32_t(CB_FLAG_VAR | CB_FLAG_EXTERNAL));
  EXPECT_EQ(entry("speed").variable, nullptr);
  EXPECT_TRUE(log.contains(LOG_LEVEL_INF, "Normalized attribute found on non vector floating point type (amount). Ingoring"));
}

TEST_F(ShaderMetadataTest, EntriesThatDoNotFitAreReported) {
  log_capture_t log;
  ASSERT_TRUE(apply(R"(cbuffers = [ { params = [ 5, { name = "missing", var = "x" }, { name = "speed" },
                                    { name = "unread", var = "x" } ],
  undeclared = [ { name = "speed", sys = "time" } ] } ]
)"));
  // The bare 5 in the params array.
  EXPECT_TRUE(log.contains(LOG_LEVEL_WRN, "Element in cbuffer array isn't an object!"));
  // A name of no member is a mistake; a member the compiled shader does not read is not.
  EXPECT_TRUE(log.contains(LOG_LEVEL_WRN,
                           "Metadata file shaders/effect.toml names params:missing, not a member of that cbuffer in "
                           "shaders/effect.hlsl; the entry is ignored"));
  EXPECT_TRUE(log.contains(LOG_LEVEL_INF, "cb entry: unread not found in shader"));
  // An entry with only a name gets neither var nor sys, so its flags stay 0.
  EXPECT_TRUE(log.contains(LOG_LEVEL_INF, "cb entry: speed is not a var or a sys"));
  EXPECT_EQ(entry("speed").flags, 0u);
  // Exactly four lines: the table for the undeclared buffer adds none.
  EXPECT_EQ(log.lines.size(), 4u);
}

TEST_F(ShaderMetadataTest, TextureSlotsTakeFilesAndSystemTextures) {
  log_capture_t log;
  // Slot 2.7 is read as 2. The entry with no slot gives no line, and the PsOther and vertexshader
  // blocks do not touch this version.
  ASSERT_TRUE(apply(R"(
cbuffers = [ { params = [] } ]
shaders = [
  { pixelshader = "PsMain", resources = [ { slot = 1, displayname = "Noise", filename = "textures/known.png" },
                                          { slot = 2.7, sys = "random" },
                                          { slot = 3, filename = "textures/known.png" },
                                          { displayname = "no slot" } ] },
  { pixelshader = "PsOther", resources = [ { slot = 1, displayname = "other" } ] },
  { vertexshader = "PsMain", resources = [ { slot = 1, displayname = "vertex" } ] }
]
)"));
  const shader_t& version = *task.shader;
  EXPECT_EQ(version.resources[1].display_name, "Noise");
  EXPECT_EQ(version.resources[1].file_name, "textures/known.png");
  EXPECT_EQ(version.resources[1].texture, &textures.file_tex);
  EXPECT_EQ(version.resources[2].sys_name, "random");
  EXPECT_EQ(version.resources[2].texture, &textures.system_tex);
  // Both are bound through the texture, so a reloaded file binds its new view.
  EXPECT_EQ(version.resources[1].view(), textures.file_tex.srv.p);
  EXPECT_EQ(version.resources[2].view(), textures.system_tex.srv.p);
  EXPECT_EQ(version.resources[2].srv, nullptr);
  // Not a texture register.
  EXPECT_EQ(version.resources[3].texture, nullptr);
  // The slot-3 entry names the same file but is rejected before anything is loaded, so the loader
  // sees the path once.
  EXPECT_EQ(textures.loaded_paths, std::vector<std::string>{"textures/known.png"});
  // The entry for it is named, with the registers the shader reads; the others give no line.
  EXPECT_EQ(log.lines, (std::vector<std::pair<int, std::string>>{
                           {LOG_LEVEL_WRN,
                            "Metadata file shaders/effect.toml, resources of shaders/effect.hlsl:PsMain: slot 3 is not "
                            "a texture register the shader reads (it reads t1, t2); the entry is ignored"}}));
}

TEST_F(ShaderMetadataTest, MissingTexturesFallBackOrStayEmpty) {
  log_capture_t log;
  ASSERT_TRUE(apply(R"(
shaders = [
  { pixelshader = "PsMain", resources = [ { slot = 1, filename = "textures/lost.png" } ] },
  { pixelshader = "PsMain", resources = [ { slot = 2, sys = "fft" }, { slot = 1, displayname = "second" } ] }
]
)"));
  const shader_t& version = *task.shader;
  // The missing file gives the default texture.
  EXPECT_EQ(version.resources[1].texture, &textures.default_tex);
  EXPECT_TRUE(
      log.contains(LOG_LEVEL_WRN,
                   "Unable to load texture: textures/lost.png (Unable to load image: textures/lost.png), "
                   "using default where no block input binds the slot"));
  // An unknown system texture leaves the slot empty and logs only at info level.
  EXPECT_EQ(version.resources[2].texture, nullptr);
  EXPECT_EQ(version.resources[2].view(), nullptr);
  EXPECT_TRUE(log.contains(LOG_LEVEL_INF, "Unable to find system texture: fft"));
  // Both elements for the entry point apply, in order.
  EXPECT_EQ(version.resources[1].display_name, "second");
}

TEST_F(ShaderMetadataTest, OutputsTakeRenderTargetTypes) {
  log_capture_t log;
  ASSERT_TRUE(apply(R"(
shaders = [ { pixelshader = "PsMain", outputs = [ { index = 0, format = "hdr16" }, { index = 1.9, format = "ldr" },
                                                  { index = 8, format = "hdr32" }, { index = 2, format = "HDR16" },
                                                  { format = "bloom" } ] } ]
)"));
  const shader_t& version = *task.shader;
  // The format numbers are checked as stored, next to the name that was given.
  EXPECT_EQ(version.outputs[0].format, 1);
  EXPECT_EQ(version.outputs[0].format_name, "hdr16");
  // Index 1.9 is read as 1.
  EXPECT_EQ(version.outputs[1].format, 3);
  // "HDR16" matches no name, so output 2 keeps 0 and the message below is logged.
  EXPECT_EQ(version.outputs[2].format, 0);
  EXPECT_TRUE(log.contains(LOG_LEVEL_INF, "Unable to find matching output for: hdr32 (8)"));
  EXPECT_TRUE(log.contains(LOG_LEVEL_INF, "Unable to find matching output for: HDR16 (2)"));
  // An output with no index is reported with -1.
  EXPECT_TRUE(log.contains(LOG_LEVEL_INF, "Unable to find matching output for: bloom (-1)"));
}

TEST_F(ShaderMetadataTest, UnreadableEmptyAndBrokenFiles) {
  // Nothing has been written to the metadata path yet, so reading fails and the error names the
  // file.
  auto unreadable = task.apply_metadata();
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), "Unable to load metadata for shader: shaders/effect.toml");

  // An empty file is accepted and changes nothing.
  EXPECT_TRUE(apply("").has_value());

  log_capture_t log;
  auto broken = apply("cbuffers = [ { params = [ { name = \"speed\", sys = \"time\" } ] } ]\nbroken = -\n");
  ASSERT_FALSE(broken.has_value());
  // The parse error is the only line logged.
  ASSERT_EQ(log.lines.size(), 1u);
  // The reader's message spans two lines; the log keeps it to one.
  EXPECT_EQ(log.lines[0].second, "Error parsing meta data: " + escape_for_log(broken.error()));
  EXPECT_EQ(log.lines[0].second.find('\n'), std::string::npos);
  // Nothing of a file that does not parse is applied.
  EXPECT_EQ(entry("speed").flags, 0u);
}

// A key the reader does not take is named with the file and the table; the entry reads as it did
// without the key, and the next version made from the same file says nothing more.
TEST_F(ShaderMetadataTest, KeysNoReaderTakesAreNamedOnceAndChangeNothing) {
  struct case_t {
    const char* what;
    std::string text;
    std::string warning;
    std::function<void(const shader_t&)> check;
  };
  // Each case names what is misspelt, the single warning expected, and a check that the entry is
  // as it would be without the key.
  const case_t cases[] = {
      {"a default", cbuffer_file(R"({ name = "speed", var = "speed", defualt = 0.5, min = 0, max = 1 })"),
       "shaders/effect.toml, params speed: defualt is not a key of a constant-buffer entry; did you mean "
       "default?",
       [&](const shader_t&) {
         // The misspelt key is not read as a default, so the float zero stays; min and max still
         // set the range.
         EXPECT_EQ(std::get<float>(entry("speed").default_value), 0.0f);
         EXPECT_EQ(entry("speed").flags, uint32_t(CB_FLAG_VAR | CB_FLAG_RANGE));
       }},
      {"an output's format",
       R"(cbuffers = [ { params = [] } ]
shaders = [ { pixelshader = "PsMain", outputs = [ { index = 0, fromat = "hdr16" } ] } ])",
       "shaders/effect.toml, shaders item 1 (PsMain), outputs item 1: fromat is not a key of an output; did "
       "you mean format?",
       [](const shader_t& version) { EXPECT_EQ(version.outputs[0].format, 0); }},
      {"a resource table's key",
       R"(cbuffers = [ { params = [] } ]
shaders = [ { pixelshader = "PsMain", resource = [ { slot = 1, displayname = "Noise" } ] } ])",
       "shaders/effect.toml, shaders item 1 (PsMain): resource is not a key of a shaders table; did you mean "
       "resources?",
       [](const shader_t& version) { EXPECT_EQ(version.resources[1].display_name, "tex1"); }},
  };
  // Each case applies the same file twice. The warnings from both calls must be exactly the one
  // expected, so the second call adds none.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    log_capture_t log;
    ASSERT_TRUE(apply(c.text));
    ASSERT_TRUE(task.apply_metadata()) << "a second entry point's version";
    std::vector<std::string> warnings;
    for (const auto& [level, text] : log.lines)
      if (level == LOG_LEVEL_WRN) warnings.push_back(text);
    EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
    c.check(*task.shader);
  }
}

}  // namespace
