// The stages the shader tool finds in a content tree: beside the description files, every
// render-pass table a project file holds, whatever key its block keeps it under, so that a stage
// named only by a project is compiled too.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::slurp;

// Lists stages with the real tool against a fresh content tree under `base`.
class ShaderEntriesTest : public test_support::scratch_directory_test_t {
 protected:
  ShaderEntriesTest() : scratch_directory_test_t("shader_entries") {}

  // Writes under the content directory, creating parents and truncating any existing file.
  void write(const std::string& relative, const std::string& text) {
    const fs::path path = base / "content" / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  // `shaderc --list` over the content: its exit code; its lines in `entries`, all it printed in `output`.
  int list() {
    // stdout and stderr share one log, so error text also lands in `entries`.
    const fs::path log = base / "list.log";
    const std::string command = std::string(PUMBLECRISP_SHADERC) + " --list --content '" +
                                (base / "content").string() + "' > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    output = slurp(log);
    // A set, so repeated lines collapse and order is ignored.
    entries.clear();
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) entries.insert(line);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string output;
  std::set<std::string> entries;
};

// Stages are placed in three ways: a `renderpass` table, an array `shaderdesc.renderpass` and
// `rp-` keys as inline tables or tables. The `type` keys of 1, 4, 8 and 2 give vertex, pixel,
// compute and geometry, as the listing below shows.
const char* project = R"(
[settings]
project-name = "t"

[[blocks]]
class-name = "shader"
[blocks.renderpass]
type = 1
[blocks.renderpass.vs]
type = 1
filename = "shaders/default.hlsl"
entrypoint = "VsQuad"
[blocks.renderpass.ps]
type = 4
filename = "Shaders/Scene.HLSL"
entrypoint = "PsScene"
[blocks.renderpass.ps.vars]
Params:speed = {name = "speed", type = 6, default = {type = 6, value = 1.0}}

[[blocks]]
class-name = "bloom"
[[blocks.shaderdesc.renderpass]]
rp-name = "pre-filter"
ps = {type = 4, filename = "shaders/bloom.hlsl", entrypoint = "PsPreFilter"}
[[blocks.shaderdesc.renderpass]]
rp-name = "spread"
cs = {type = 8, filename = "shaders/bloom.hlsl", entrypoint = "CsSpread"}
gs = {type = 2, filename = "shaders/bloom.hlsl", entrypoint = "GsSprites"}

[[blocks]]
class-name = "tonemapping"
rp-fxaa = {type = 1, ps = {type = 4, filename = "shaders/posteffects/fxaa.post.hlsl", entrypoint = "FxaaPS"}}
[blocks.rp-reinhard]
ps = {type = 4, filename = "shaders/tonemapping.hlsl", entrypoint = "PsReinhard"}
# A stage of no known type loads nothing, and one without a file or entry point fails by itself.
vs = {type = 16, filename = "shaders/tonemapping.hlsl", entrypoint = "VsNever"}
[blocks.rp-filmic]
ps = {type = 4, filename = "shaders/tonemapping.hlsl"}
)";

TEST_F(ShaderEntriesTest, ProjectRenderPassTablesAddTheirStagesBesideTheDescriptions) {
  write("projects/t.proj.toml", project);
  write("shaders/glow.toml", "[[shaders]]\npixelshader = \"PsGlow\"\nfullscreen = true\n");
  ASSERT_EQ(list(), 0) << output;
  // "Shaders/Scene.HLSL" is listed lowercased. VsNever, whose type is 16, and the filmic stage
  // without an entry point are absent, while the listing still exits 0.
  EXPECT_EQ(entries, (std::set<std::string>{
                         "vertex shaders/default.hlsl VsQuad",
                         "pixel shaders/glow.hlsl PsGlow",
                         "pixel shaders/scene.hlsl PsScene",
                         "pixel shaders/bloom.hlsl PsPreFilter",
                         "compute shaders/bloom.hlsl CsSpread",
                         "geometry shaders/bloom.hlsl GsSprites",
                         "pixel shaders/posteffects/fxaa.post.hlsl FxaaPS",
                         "pixel shaders/tonemapping.hlsl PsReinhard",
                     }))
      << output;
}

TEST_F(ShaderEntriesTest, ProjectFaultsNameTheProjectAndTheTable) {
  struct case_t {
    const char* what;
    const char* text;
    const char* expected;
  };
  // The first project names VsGlow as a pixel stage, while glow.toml declares it a vertex shader;
  // the second leaves a string unterminated.
  const case_t cases[] = {
      {"a stage of two kinds",
       "[[blocks]]\n[blocks.renderpass]\nps = {type = 4, filename = \"shaders/glow.hlsl\", entrypoint = "
       "\"VsGlow\"}\n",
       "projects/bad.proj.toml: blocks[0].renderpass.ps: error: shaders/glow.hlsl:VsGlow is a pixel shader"},
      {"text the reader refuses", "[[blocks]]\nclass-name = \"shader\n", "projects/bad.proj.toml: error:"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base / "content");
    // Rewritten after each clear, so every case sees the same description.
    write("shaders/glow.toml", "[[shaders]]\nvertexshader = \"VsGlow\"\npixelshader = \"PsGlow\"\n");
    write("projects/bad.proj.toml", c.text);
    EXPECT_EQ(list(), 1);
    EXPECT_NE(output.find(c.expected), std::string::npos) << output;
  }
}

}  // namespace

// A count of zero or less gives an empty string.
std::string repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// A description of `count` compute passes of one file, each its own entry point.
std::string passes(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "[[shaders]]\ncomputeshader = \"Cs" + std::to_string(i) + "\"\n";
  return out;
}

TEST_F(ShaderEntriesTest, DescriptionFaultsAreRefusedNamingTheDescription) {
  struct case_t {
    const char* what;
    std::string text;
    const char* expected;
  };
  const std::string pass = "[[shaders]]\npixelshader = \"PsGlow\"\n";
  // 129 opening brackets is one more than the 128 levels accepted below. The NUL is written into
  // the file because the string keeps it, and both control characters are printed as \x escapes.
  const case_t cases[] = {
      {"arrays nested past the bound", "x = " + std::string(129, '[') + "\n" + pass,
       "shaders/glow.toml:1: error: values nested too deeply"},
      {"inline tables nested past the bound", "x = " + repeat("{a = ", 129) + "1\n" + pass,
       "shaders/glow.toml:1: error: values nested too deeply"},
      {"a file that climbs out", pass + "pixelshader_filename = \"shaders/../../outside.hlsl\"\n",
       "shaders/glow.toml: error: shader file shaders/../../outside.hlsl climbs out of the content with "
       "'..'"},
      {"a control character in the entry point", "[[shaders]]\npixelshader = \"Ps\nGlow\"\n",
       "shaders/glow.toml: error: a control character in shader file or entry point "
       "shaders/glow.hlsl:Ps\\x0aGlow"},
      {"a NUL in the file", pass + "pixelshader_filename = \"glow" + std::string(1, '\0') + ".hlsl\"\n",
       "shaders/glow.toml: error: a control character in shader file or entry point glow\\x00.hlsl:PsGlow"},
      {"more entry points of one file than the bound", passes(65) + passes(65),
       "shaders/glow.toml: error: shaders/glow.hlsl has more than 64 entry points"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(base / "content");
    write("shaders/glow.toml", c.text);
    EXPECT_EQ(list(), 1);
    EXPECT_NE(output.find(c.expected), std::string::npos) << output;
  }
  // 128 levels are read, and 64 entry points of a file, however often they are named.
  fs::remove_all(base / "content");
  // 64 pairs of "{a = [" nest exactly 128 levels.
  write("shaders/glow.toml",
        "x = " + repeat("{a = [", 64) + repeat("]}", 64) + "\n" + passes(64) + passes(64));
  EXPECT_EQ(list(), 0) << output;
  // passes(64) twice still gives 64 distinct entries, since the set drops the repeated lines.
  EXPECT_EQ(entries.size(), 64u);
}
