// The keys of a shader's TOML file that neither of its readers takes (the description of its passes,
// the metadata of the shader beside it): named with the file and the table, once for each text of
// the file however many readers meet it; the bundled productions' files have none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/log_capture.h"
#include "shaders/shader_file_keys.h"
#include "text/serial_reader.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text, const std::string& path = "shaders/x.toml") {
  auto parsed = serial::parse_text(text, path);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
  return parsed ? unknown_shader_file_keys(**parsed, path) : std::vector<std::string>{};
}

std::vector<std::string> warnings(const log_capture_t& log) {
  std::vector<std::string> out;
  for (const auto& [level, text] : log.lines)
    if (level == LOG_LEVEL_WRN) out.push_back(text);
  return out;
}

}  // namespace

// Each table either reader walks, with the name the file gives the table.
TEST(ShaderFileKeysTest, EachTableIsNamedWithItsFile) {
  struct case_t {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  const case_t cases[] = {
      {"the root",
       "shader = []\n",
       {"shaders/x.toml: shader is not a key of a shader file; did you mean shaders?"}},
      {"a constant by its buffer and name",
       "cbuffers = [{cbMain = [{name = \"speed\", var = \"speed\"}, {name = \"gain\", var = \"gain\", "
       "Default = 1.0, step = 0.1}]}]\n",
       {"shaders/x.toml, cbMain gain: Default is not a key of a constant-buffer entry; did you mean default?",
        "shaders/x.toml, cbMain gain: step is not a key of a constant-buffer entry"}},
      {"a constant without a name by its position",
       "cbuffers = [{cbMain = [{name = \"speed\", sys = \"time\"}, {nmae = \"gain\", var = \"gain\"}]}]\n",
       {"shaders/x.toml, cbMain item 2: nmae is not a key of a constant-buffer entry; did you mean name?"}},
      {"a shaders table by its position and pass name",
       "[[shaders]]\npixelshader = \"PsA\"\n[[shaders]]\ndisplayname = \"b\"\npixelshader = \"PsB\"\n"
       "pixelshader_file = \"b.hlsl\"\n[[shaders]]\nfullscreen_ = true\n",
       {"shaders/x.toml, shaders item 2 (b): pixelshader_file is not a key of a shaders table; did you mean "
        "pixelshader_filename?",
        "shaders/x.toml, shaders item 3: fullscreen_ is not a key of a shaders table; did you mean "
        "fullscreen?"}},
      {"the slot tables inside a shaders table",
       "[[shaders]]\nvertexshader = \"VsA\"\ninputs = [{slot = 0, fromat = \"hdr16\"}]\n"
       "outputs = [{index = 0, format = \"hdr16\"}, {indx = 1, slot = 1, format = \"depth\"}]\n"
       "resources = [{slot = 0, file = \"t.png\"}]\n",
       {"shaders/x.toml, shaders item 1 (VsA), inputs item 1: fromat is not a key of an input; did you mean "
        "format?",
        "shaders/x.toml, shaders item 1 (VsA), outputs item 2: indx is not a key of an output; did you mean "
        "index?",
        "shaders/x.toml, shaders item 1 (VsA), resources item 1: file is not a key of a resource; did you "
        "mean filename?"}},
      // Either reader's keys are known wherever the other's are: the file is both.
      {"every key of both readers",
       "cbuffers = [{cbMain = [{name = \"a\", var = \"a\", type = \"float\", default = 1.0, min = 0.0, max = "
       "2.0, normalized = false, hidden = false, external = false}, {name = \"b\", sys = \"time\"}, {name = "
       "\"c\", sync = \"fade\"}], notDeclared = [{name = \"d\", var = \"d\"}]}]\n"
       "[[shaders]]\ndisplayname = \"p\"\nvertexshader = \"V\"\nlayout = [\"VF_POS\"]\nvertexshader_filename "
       "= \"a.hlsl\"\ngeometryshader = \"G\"\ngeometryshader_filename = \"a.hlsl\"\npixelshader = \"P\"\n"
       "fullscreen = false\npixelshader_filename = \"a.hlsl\"\nposteffect = false\ncomputeshader = \"C\"\n"
       "computeshader_filename = \"a.hlsl\"\ninputs = [{slot = 0, format = \"ldr\"}]\noutputs = [{slot = 0, "
       "index = 0, format = \"ldr\"}]\nblendstate = \"default\"\nrasterizerstate = \"default\"\n"
       "depthstencilstate = \"default\"\ntopology = \"trianglelist\"\nresources = [{slot = 0, displayname = "
       "\"t\", filename = \"t.png\"}, {slot = 1, sys = \"fft\"}]\n",
       {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lines_of(c.text), c.lines);
  }
}

// Every compile task of every entry point reads the file again, and the description reader reads
// it once more: a mistake is named once, and again only when the file is saved with it again.
TEST(ShaderFileKeysTest, NamedOnceForEachTextOfTheFile) {
  auto parse = [](const std::string& text) { return *serial::parse_text(text, "shaders/y.toml"); };
  const auto misspelt = parse("[[shaders]]\npixelshader = \"PsA\"\nblend_state = \"oneone\"\n");
  const auto fixed = parse("[[shaders]]\npixelshader = \"PsA\"\nblendstate = \"oneone\"\n");
  const std::vector<std::string> line = {
      "shaders/y.toml, shaders item 1 (PsA): blend_state is not a key of a shaders table; did you mean "
      "blendstate?"};
  log_capture_t log;
  warn_unknown_shader_file_keys(*misspelt, "shaders/y.toml");
  warn_unknown_shader_file_keys(*misspelt, "shaders/y.toml");
  EXPECT_EQ(warnings(log), line);
  // Another file with the same text has its own line.
  warn_unknown_shader_file_keys(*misspelt, "shaders/z.toml");
  EXPECT_EQ(warnings(log).size(), 2u);

  log.lines.clear();
  warn_unknown_shader_file_keys(*fixed, "shaders/y.toml");
  EXPECT_TRUE(warnings(log).empty());
  warn_unknown_shader_file_keys(*misspelt, "shaders/y.toml");
  EXPECT_EQ(warnings(log), line);
}

// The shader files of the bundled production and of the authoring guide's examples.
TEST(ShaderFileKeysTest, TheBundledShaderFilesHaveOnlyKnownKeys) {
  const fs::path root = fs::path(PUMBLECRISP_TEST_DATA) / ".." / ".." / "..";
  int files = 0;
  for (const fs::path& folder : {root / "content" / "shaders", root / "docs" / "examples"}) {
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.path().extension() != ".toml" || entry.path().parent_path().filename() == "projects")
        continue;
      std::ifstream in(entry.path());
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      SCOPED_TRACE(entry.path().string());
      EXPECT_EQ(lines_of(text, entry.path().filename().string()), std::vector<std::string>{});
      ++files;
    }
  }
  EXPECT_GT(files, 20);
}
