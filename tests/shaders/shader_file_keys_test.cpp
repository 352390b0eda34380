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

// Parses the text under the given path and returns the lines the key check gives for it; on a
// failed parse it records a test failure and returns no lines, so a case that expects no lines
// still fails through the EXPECT above.
std::vector<std::string> lines_of(const std::string& text, const std::string& path = "shaders/x.toml") {
  // The same path is given to the parser and to the check, so every expected line starts with that
  // path.
  auto parsed = serial::parse_text(text, path);
  // The error is only streamed when the parse failed, since error() is read only on the failing
  // branch.
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error());
  return parsed ? unknown_shader_file_keys(**parsed, path) : std::vector<std::string>{};
}

// Keeps only the warning-level texts from a capture, in the order they were logged, so other
// levels logged by the same calls do not disturb the counts below.
std::vector<std::string> warnings(const log_capture_t& log) {
  std::vector<std::string> out;
  // Each captured line is a level and its text.
  for (const auto& [level, text] : log.lines)
    if (level == LOG_LEVEL_WRN) out.push_back(text);
  return out;
}

}  // namespace

// Each table either reader walks, with the name the file gives the table.
TEST(ShaderFileKeysTest, EachTableIsNamedWithItsFile) {
  // One file text with the exact lines expected for it, in order; what names the case in the
  // trace.
  struct case_t {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  // The cases go from the root down to the slot tables of a pass, showing how each level is
  // labelled: the file alone, a buffer and a constant's name, an item number when the name is
  // missing, or an item number with the pass name in parentheses.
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
  // Each case is checked on its own; the trace names the case when its lines differ.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the whole list, so an extra, missing or reordered line fails as well.
    EXPECT_EQ(lines_of(c.text), c.lines);
  }
}

// Every compile task of every entry point reads the file again, and the description reader reads
// it once more: a mistake is named once, and again only when the file is saved with it again.
TEST(ShaderFileKeysTest, NamedOnceForEachTextOfTheFile) {
  // Dereferences the parse result without a check; every text given here is valid TOML.
  auto parse = [](const std::string& text) { return *serial::parse_text(text, "shaders/y.toml"); };
  // blend_state stands for a misspelt blendstate, which should be named with a suggestion.
  const auto misspelt = parse("[[shaders]]\npixelshader = \"PsA\"\nblend_state = \"oneone\"\n");
  const auto fixed = parse("[[shaders]]\npixelshader = \"PsA\"\nblendstate = \"oneone\"\n");
  // The one line the misspelt text is expected to give; the label uses the pixel shader's name
  // because the pass has no displayname.
  const std::vector<std::string> line = {
      "shaders/y.toml, shaders item 1 (PsA): blend_state is not a key of a shaders table; did you mean "
      "blendstate?"};
  // Created before any check so that the warnings they log are captured.
  log_capture_t log;
  warn_unknown_shader_file_keys(*misspelt, "shaders/y.toml");
  // The same text for the same path a second time adds no line, as a compile task reading the file
  // again would.
  warn_unknown_shader_file_keys(*misspelt, "shaders/y.toml");
  EXPECT_EQ(warnings(log), line);
  // Another file with the same text has its own line.
  warn_unknown_shader_file_keys(*misspelt, "shaders/z.toml");
  // The same text under another path is logged again, so what has been seen is kept per path: two
  // lines in all.
  EXPECT_EQ(warnings(log).size(), 2u);

  // Emptying the capture lets the next expectations count from zero.
  log.lines.clear();
  // The corrected text gives no lines, and it becomes the text now seen for y.toml.
  warn_unknown_shader_file_keys(*fixed, "shaders/y.toml");
  EXPECT_TRUE(warnings(log).empty());
  warn_unknown_shader_file_keys(*misspelt, "shaders/y.toml");
  // The misspelt text again, after the corrected one, counts as a new save and is named once more.
  EXPECT_EQ(warnings(log), line);
}

// A key of a kind its reader does not take reads as what a missing key reads, and is named with the
// file, the table, the value and what is used instead, at every level either reader walks.
TEST(ShaderFileKeysTest, EachValueOfAnotherKindIsNamed) {
  // Same shape as the cases of the first test: a text and its exact lines in order.
  struct case_t {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  // Opens a constant named fade inside cbMain; each case finishes the entry and closes the arrays,
  // so its lines are labelled "cbMain fade".
  const std::string entry = "cbuffers = [{cbMain = [{name = \"fade\", ";
  // Each expected line names the key, shows the value, or its kind when it is a table, array or
  // vector, and says what is used in its place; the fallback varies by key, for example none, "",
  // false, -1, zero or a pass default.
  const case_t cases[] = {
      {"a sync track as a number",
       entry + "sync = 3}]}]\n",
       {"shaders/x.toml, cbMain fade: sync 3 is not a string; using none"}},
      {"a sync track as a table",
       entry + "sync = {track = \"fade\"}}]}]\n",
       {"shaders/x.toml, cbMain fade: sync (a table) is not a string; using none"}},
      {"the other strings of a constant",
       "cbuffers = [{cbMain = [{name = 4, sys = 1, var = true, type = 6}]}]\n",
       {"shaders/x.toml, cbMain item 1: name 4 is not a string; using \"\"",
        "shaders/x.toml, cbMain item 1: sys 1 is not a string; using none",
        "shaders/x.toml, cbMain item 1: var true is not a string; using none",
        "shaders/x.toml, cbMain item 1: type 6 is not a string; using the shader's type"}},
      {"numbers and flags of a constant",
       entry + "var = \"f\", min = \"0\", max = [1], normalized = 1, hidden = \"no\", external = 0}]}]\n",
       {"shaders/x.toml, cbMain fade: min \"0\" is not a number; using none",
        "shaders/x.toml, cbMain fade: max (an array) is not a number; using none",
        "shaders/x.toml, cbMain fade: normalized 1 is not true or false; using false",
        "shaders/x.toml, cbMain fade: hidden \"no\" is not true or false; using false",
        "shaders/x.toml, cbMain fade: external 0 is not true or false; using false"}},
      {"a default of another type than the type given",
       entry + "var = \"f\", type = \"float3\", default = 1.0}]}]\n",
       {"shaders/x.toml, cbMain fade: default 1 is not of type float3; using zero"}},
      {"a colour default of another type",
       entry + "var = \"f\", type = \"color\", default = float4(1.0, 0.0, 0.0, 1.0)}]}]\n",
       {"shaders/x.toml, cbMain fade: default (a vector) is not of type color; using zero"}},
      {"a number default as a string",
       entry + "var = \"f\", type = \"float\", default = \"1\"}]}]\n",
       {"shaders/x.toml, cbMain fade: default \"1\" is not a number; using zero"}},
      {"a default without a type that no type takes",
       entry + "var = \"f\", default = \"1\"}]}]\n",
       {"shaders/x.toml, cbMain fade: default \"1\" is not a number, vector or colour; using zero"}},
      {"an int default for a float and a vector without a type",
       entry + "var = \"f\", type = \"float\", "
               "default = 1}, {name = \"g\", var = \"g\", default = float2(1.0, 2.0)}]}]\n",
       {}},
      {"the root's arrays",
       "cbuffers = 1\nshaders = {a = 1}\n",
       {"shaders/x.toml: cbuffers 1 is not an array; using none",
        "shaders/x.toml: shaders (a table) is not an array; using none"}},
      {"a constant buffer that is not an array",
       "cbuffers = [{cbMain = 2}]\n",
       {"shaders/x.toml, cbuffers item 1: cbMain 2 is not an array; using none"}},
      {"the keys of a pass",
       "[[shaders]]\npixelshader = \"PsA\"\nfullscreen = \"yes\"\npixelshader_filename = 3\ntopology = 4\n"
       "layout = \"VF_POS\"\nposteffect = 1\nblendstate = false\n",
       {"shaders/x.toml, shaders item 1 (PsA): layout \"VF_POS\" is not an array; using none",
        "shaders/x.toml, shaders item 1 (PsA): fullscreen \"yes\" is not true or false; using false",
        "shaders/x.toml, shaders item 1 (PsA): pixelshader_filename 3 is not a string; using "
        "\"shaders/x.hlsl\"",
        "shaders/x.toml, shaders item 1 (PsA): posteffect 1 is not true or false; using false",
        "shaders/x.toml, shaders item 1 (PsA): blendstate false is not a string; using \"default\"",
        "shaders/x.toml, shaders item 1 (PsA): topology 4 is not a string; using \"trianglelist\""}},
      {"a pass's entry point",
       "[[shaders]]\nvertexshader = 1\ndisplayname = 2\n",
       {"shaders/x.toml, shaders item 1: displayname 2 is not a string; using \"\"",
        "shaders/x.toml, shaders item 1: vertexshader 1 is not a string; using \"\""}},
      {"the slot tables",
       "[[shaders]]\nvertexshader = \"VsA\"\ninputs = [{slot = \"0\", format = \"hdr16\"}]\n"
       "outputs = [{index = 0, format = 1}]\nresources = [{slot = 0, filename = 2, sys = 3, displayname = "
       "4}]\n",
       {"shaders/x.toml, shaders item 1 (VsA), inputs item 1: slot \"0\" is not a number; using -1",
        "shaders/x.toml, shaders item 1 (VsA), outputs item 1: format 1 is not a string; using \"\"",
        "shaders/x.toml, shaders item 1 (VsA), resources item 1: displayname 4 is not a string; using \"\"",
        "shaders/x.toml, shaders item 1 (VsA), resources item 1: filename 2 is not a string; using \"\"",
        "shaders/x.toml, shaders item 1 (VsA), resources item 1: sys 3 is not a string; using \"\""}},
  };
  // As before, each case is checked apart and its whole list compared.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lines_of(c.text), c.lines);
  }
}

// The unknown keys of one table are named as the project's are: 16, then one line with the count.
TEST(ShaderFileKeysTest, ManyUnknownKeysOfOneTableAreCounted) {
  // One pass with a known pixel shader, so its lines are labelled "(PsA)".
  std::string text = "[[shaders]]\npixelshader = \"PsA\"\n";
  // 20000 keys numbered from 100000, so every name has six digits and string order matches numeric
  // order.
  for (int i = 0; i < 20000; ++i) text += "k" + std::to_string(100000 + i) + " = 1\n";
  const std::vector<std::string> lines = lines_of(text);
  // 16 named keys plus one line for the rest gives 17.
  ASSERT_EQ(lines.size(), 17u);
  // The first named key is the first one written.
  EXPECT_EQ(lines[0], "shaders/x.toml, shaders item 1 (PsA): k100000 is not a key of a shaders table");
  // Index 15, the sixteenth and last named key, is k100015.
  EXPECT_EQ(lines[15], "shaders/x.toml, shaders item 1 (PsA): k100015 is not a key of a shaders table");
  // The rest is 20000 minus 16 named, so 19984.
  EXPECT_EQ(
      lines[16],
      "shaders/x.toml, shaders item 1 (PsA): 19984 more keys are not keys of a shaders table; they are not "
      "named one by one");
}

// The same text read again, as each compile task reads it, is not checked again, whatever order its
// reader gives the keys; a text changed in a value the lines do not show is checked and logs nothing.
TEST(ShaderFileKeysTest, TheSameTextReadAgainIsNotNamedAgain) {
  // A path of its own, so nothing seen for other paths in this test binary affects the counts.
  auto parse = [](const std::string& text) { return *serial::parse_text(text, "shaders/w.toml"); };
  // Two mistakes: blend_state, unknown, and topology 1, not a string; so two lines.
  const std::string text = "[[shaders]]\npixelshader = \"PsA\"\nblend_state = \"oneone\"\ntopology = 1\n";
  log_capture_t log;
  // The first check of this text logs both lines.
  warn_unknown_shader_file_keys(*parse(text), "shaders/w.toml");
  EXPECT_EQ(warnings(log).size(), 2u);
  // The same text parsed again adds nothing.
  warn_unknown_shader_file_keys(*parse(text), "shaders/w.toml");
  // The same keys in another order give the same lines, so they are not logged again either.
  warn_unknown_shader_file_keys(
      *parse("[[shaders]]\ntopology = 1\nblend_state = \"oneone\"\npixelshader = \"PsA\"\n"),
      "shaders/w.toml");
  // Still only the two lines from the first check.
  EXPECT_EQ(warnings(log).size(), 2u);
  // The added displayname PsA leaves the label "(PsA)" as it was, so the lines are the same and
  // nothing is logged.
  warn_unknown_shader_file_keys(*parse(text + "displayname = \"PsA\"\n"), "shaders/w.toml");
  // The count stays at two although the text changed.
  EXPECT_EQ(warnings(log).size(), 2u);
  // Another value of the mistyped key is another line.
  warn_unknown_shader_file_keys(
      *parse("[[shaders]]\npixelshader = \"PsA\"\nblend_state = \"oneone\"\ntopology = 2\n"),
      "shaders/w.toml");
  // topology 2 changes one line, and both lines are logged again, so the count goes from two to
  // four.
  EXPECT_EQ(warnings(log).size(), 4u);
}

// Two texts that differ in one place, however small (a value, a key's table, the order of two
// items), are two texts: each is checked when it follows the other.
TEST(ShaderFileKeysTest, TextsThatDifferInOnePlaceAreEachChecked) {
  // Two texts for the same path that must each be checked when the second follows the first.
  struct case_t {
    const char* what;
    std::string first, second;
  };
  // Each pair differs in one place, and each difference shows in the lines: a shown value, a
  // value's kind, the item numbers that go with the pass names, or a key's name.
  const case_t cases[] = {
      {"a number", "[[shaders]]\npixelshader = \"A\"\ntopology = 1\n",
       "[[shaders]]\npixelshader = \"A\"\ntopology = 2\n"},
      {"a flag", "[[shaders]]\npixelshader = \"A\"\ntopology = true\n",
       "[[shaders]]\npixelshader = \"A\"\ntopology = false\n"},
      {"a value's kind", "[[shaders]]\npixelshader = \"A\"\ntopology = 1\n",
       "[[shaders]]\npixelshader = \"A\"\ntopology = true\n"},
      {"the order of two items",
       "[[shaders]]\npixelshader = \"A\"\ntopolgy = 1\n[[shaders]]\npixelshader = \"B\"\ntopolgy = 1\n",
       "[[shaders]]\npixelshader = \"B\"\ntopolgy = 1\n[[shaders]]\npixelshader = \"A\"\ntopolgy = 1\n"},
      {"the table a key is in",
       "[[shaders]]\npixelshader = \"A\"\n[[shaders]]\npixelshader = \"B\"\ntopolgy = 1\n",
       "[[shaders]]\npixelshader = \"A\"\ntopolgy = 1\n[[shaders]]\npixelshader = \"B\"\n"},
      {"a key's name", "[[shaders]]\npixelshader = \"A\"\ntopolgy = 1\n",
       "[[shaders]]\npixelshader = \"A\"\ntoplogy = 1\n"},
  };
  // Counts the cases so each gets a path of its own and what was seen for one case cannot hold
  // back the next.
  int file = 0;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "shaders/v" + std::to_string(++file) + ".toml";
    // Both texts are parsed under the same path, as two saves of one file.
    auto first = serial::parse_text(c.first, path), second = serial::parse_text(c.second, path);
    ASSERT_TRUE(first && second);
    // A precondition: if both texts gave the same lines, the second check would not be expected to
    // log.
    ASSERT_NE(unknown_shader_file_keys(**first, path), unknown_shader_file_keys(**second, path));
    // A fresh capture per case, so the counts are of this case alone.
    log_capture_t log;
    warn_unknown_shader_file_keys(**first, path);
    const size_t after_first = warnings(log).size();
    // The first text must log something, or the next expectation would prove nothing.
    EXPECT_GT(after_first, 0u);
    warn_unknown_shader_file_keys(**second, path);
    // The second text, read right after the first under the same path, is checked and adds lines.
    EXPECT_GT(warnings(log).size(), after_first);
  }
}

// The shader files of the bundled production and of the authoring guide's examples.
TEST(ShaderFileKeysTest, TheBundledShaderFilesHaveOnlyKnownKeys) {
  // The repository root, three folders above the test data folder.
  const fs::path root = fs::path(PUMBLECRISP_TEST_DATA) / ".." / ".." / "..";
  // Counts the TOML files checked, for the lower bound at the end.
  int files = 0;
  for (const fs::path& folder : {root / "content" / "shaders", root / "docs" / "examples"}) {
    // A missing folder fails at once instead of letting the walk find nothing.
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      // Only .toml files are checked, and any whose folder is named projects is skipped.
      if (entry.path().extension() != ".toml" || entry.path().parent_path().filename() == "projects")
        continue;
      std::ifstream in(entry.path());
      // Reads the whole file into a string.
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      SCOPED_TRACE(entry.path().string());
      // Only the file name is passed as the path, so any line would start with it; no lines are
      // expected.
      EXPECT_EQ(lines_of(text, entry.path().filename().string()), std::vector<std::string>{});
      ++files;
    }
  }
  // More than 20 files must have been checked, so a walk that finds too few cannot pass.
  EXPECT_GT(files, 20);
}
