// The content build as ./scripts/play runs it on a production folder: the folder staged beside the
// player's shaders (tools/stager), the staged copy compiled by shaderc. The author
// edits the folder's files, so the build's messages name those, and a source saved or copied without
// a change leaves bytecode no older than it (the player refuses older bytecode as an unbuilt edit).

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char* photo =
    "cbuffer Main : register(b0) {\n"
    "  float4 tint;\n"
    "};\n"
    "float4 PsPhoto() : SV_Target { return tint * 0.5; }\n";

class StagedSourcesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "staged_sources_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base = pattern;
    show = base / "show";
    fs::create_directories(base / "player");
    // A copy of the tool two hours old: outputs dated after it count as built by it.
    tool = base / "shaderc";
    fs::copy_file(PUMBLECRISP_SHADERC, tool);
    fs::last_write_time(tool, fs::file_time_type::clock::now() - 2h);
    write("shaders/entrypoints.txt", "pixel shaders/trial/photo.hlsl PsPhoto\n");
    write("shaders/trial/photo.hlsl", photo);
  }
  void TearDown() override { fs::remove_all(base); }

  void write(const std::string& relative, const std::string& text) {
    const fs::path path = show / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  int run(const std::string& command) {
    const int status = std::system((command + " > '" + (base / "log").string() + "' 2>&1").c_str());
    output = slurp(base / "log");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Stages the folder and compiles the staged copy; the tool's exit code.
  int build(const std::string& glslang = "glslangValidator") {
    const int staged =
        run(std::string(PUMBLECRISP_STAGER) + " --player-shaders '" + (base / "player").string() +
            "' --source '" + show.string() + "' --stage '" + stage().string() + "' --stamp '" +
            (base / "stage.stamp").string() + "' --origins '" + (base / "origins.txt").string() + "'");
    EXPECT_EQ(staged, 0) << output;
    return run(tool.string() + " --jobs 1 --glslang '" + glslang + "' --content '" + stage().string() +
               "' --out '" + (base / "out").string() + "' --state '" + (base / "state").string() +
               "' --stamp '" + (base / "state/shaders.stamp").string() + "' --depfile '" +
               (base / "state/shaders.d").string() + "' --origins '" + (base / "origins.txt").string() + "'");
  }

  fs::path stage() const { return base / "stage"; }
  fs::path code() const { return base / "out/shaders/cache/shaders.trial.photo.hlsl.psphoto.spv"; }
  fs::path source() const { return show / "shaders/trial/photo.hlsl"; }

  fs::path base, show, tool;
  std::string output;
};

// A touch, an editor's save without a change or a fresh copy of the folder: the staged copy and the
// bytecode stay as they were, and the bytecode's time comes up to the source's without compiling
// (the second build has no compiler). A change of the bytes is compiled.
TEST_F(StagedSourcesTest, ASourceSavedUnchangedLeavesNoOlderBytecodeAndAChangeIsCompiled) {
  ASSERT_EQ(build(), 0) << output;
  const std::string first = slurp(code());
  const auto now = fs::file_time_type::clock::now();
  for (const fs::path& built :
       {code(), fs::path(base / "out/shaders/cache/shaders.trial.photo.hlsl.psphoto.refl"),
        stage() / "shaders/trial/photo.hlsl", stage() / "shaders/entrypoints.txt"})
    fs::last_write_time(built, now - 1h);
  fs::last_write_time(source(), now - 30min);

  ASSERT_EQ(build("/nonexistent/glslang"), 0) << output;
  EXPECT_GE(fs::last_write_time(code()), fs::last_write_time(source()));
  EXPECT_GE(fs::last_write_time(base / "out/shaders/cache/shaders.trial.photo.hlsl.psphoto.refl"),
            fs::last_write_time(source()));
  EXPECT_EQ(slurp(code()), first);
  // The build system runs the step again for the folder's own file, which is not copied again.
  EXPECT_NE(slurp(base / "state/shaders.d").find(source().string()), std::string::npos)
      << slurp(base / "state/shaders.d");

  write("shaders/trial/photo.hlsl", std::string(photo).replace(std::string(photo).find("0.5"), 3, "0.25"));
  ASSERT_EQ(build(), 0) << output;
  EXPECT_NE(slurp(code()), first);
}

// Each message begins with the folder's file and line, never the staged copy's.
TEST_F(StagedSourcesTest, ErrorsNameTheFoldersFile) {
  struct case_t {
    const char* what;
    const char* source;
    std::string begins;  // the first line's start
    std::string holds;   // further on
  };
  const std::string file = (show / "shaders/trial/photo.hlsl").string();
  const case_t cases[] = {
      {"a float3 that std140 would move",
       "cbuffer Packed : register(b0) {\n  float weight;\n  float3 direction;\n};\n"
       "float4 PsPhoto() : SV_Target { return float4(direction, weight); }\n",
       file + ":3: error: cbuffer Packed, member direction",
       "(in " + file + " (pixel shader PsPhoto, named in " + (show / "shaders/entrypoints.txt").string()},
      {"a syntax error",
       "float4 PsPhoto() : SV_Target {\n  float4 c = float4(1, 1, 1, 1);\n  return c +;\n}\n",
       file + " (pixel shader PsPhoto, named in " + (show / "shaders/entrypoints.txt").string(),
       file + ":3:"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    write("shaders/trial/photo.hlsl", c.source);
    EXPECT_EQ(build(), 1);
    EXPECT_EQ(output.rfind(c.begins, 0), 0u) << output;
    EXPECT_NE(output.find(c.holds), std::string::npos) << output;
    EXPECT_EQ(output.find(stage().string()), std::string::npos) << output;
  }
}

}  // namespace
