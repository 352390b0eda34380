// The shader tool's walk of #include lines names a loop that glslang would follow without end, with
// its chain, and only a loop: a guard, a branch not taken or a condition it cannot decide stops it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/scratch_directory.h"
#include "include_loops.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a scratch directory named include_loops. write puts files below base/content.
class IncludeLoopsTest : public test_support::scratch_directory_test_t {
 protected:
  IncludeLoopsTest() : scratch_directory_test_t("include_loops") {}

  void write(const std::string& name, const std::string& text) {
    const fs::path path = base / "content" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  // The loop from shaders/t.hlsl, its files named below the content; empty when there is none.
  std::string loop_of(include_walker_t& walker) {
    // find_loop returns the chain of inclusions. include_loop_text formats it, naming each file
    // through the given function, here as a path relative to the content.
    const auto chain = walker.find_loop(base / "content/shaders/t.hlsl");
    if (chain.empty()) return {};
    const fs::path content = base / "content";
    return include_loop_text(
        chain, [&](const std::string& file) { return fs::path(file).lexically_relative(content).string(); });
  }
};

TEST_F(IncludeLoopsTest, ALoopIsNamedWithItsChainAndOnlyALoop) {
  struct case_t {
    const char* what;
    std::map<std::string, std::string> files;
    const char* expected;  // empty: no loop
  };
  const std::string body = "float4 PsMain() : SV_Target { return 1; }\n";
  // In "a define on the way", the first re-inclusion comes with A newly defined, so only the
  // second meets the same macros, which gives a chain of two steps. In "beside the file that
  // included its includer", lib/b.hlsli's "t.hlsl" is found in shaders. In the outside-content
  // case, "../../t.hlsl" is base/t.hlsl, which includes the source back.
  const case_t cases[] = {
      {"a file that includes itself",
       {{"shaders/t.hlsl", "#include \"t.hlsl\"\n" + body}},
       "shaders/t.hlsl:1 includes shaders/t.hlsl again"},
      {"a loop of two headers below the source",
       {{"shaders/t.hlsl", "#include \"a.hlsli\"\n" + body},
        {"shaders/a.hlsli", "// a\n#include \"lib/b.hlsli\"\n"},
        {"shaders/lib/b.hlsli", "#include \"../a.hlsli\"\n"}},
       "shaders/t.hlsl:1 includes shaders/a.hlsli, shaders/a.hlsli:2 includes shaders/lib/b.hlsli, "
       "shaders/lib/b.hlsli:1 includes shaders/a.hlsli again"},
      {"a header found beside the file that included its includer",
       {{"shaders/t.hlsl", "#include \"lib/b.hlsli\"\n" + body},
        {"shaders/lib/b.hlsli", "#include \"t.hlsl\"\n"}},
       "shaders/t.hlsl:1 includes shaders/lib/b.hlsli, shaders/lib/b.hlsli:1 includes shaders/t.hlsl again"},
      // glslang does not know "#pragma once".
      {"#pragma once",
       {{"shaders/t.hlsl", "#pragma once\n#include \"t.hlsl\"\n" + body}},
       "shaders/t.hlsl:2 includes shaders/t.hlsl again"},
      {"a define on the way, met again with the same macros",
       {{"shaders/t.hlsl", "#define A 1\n#include \"t.hlsl\"\n" + body}},
       "shaders/t.hlsl:2 includes shaders/t.hlsl, shaders/t.hlsl:2 includes shaders/t.hlsl again"},
      {"an include behind a comment and a continued line",
       {{"shaders/t.hlsl", "/* #include \"x.hlsli\"\n*/ #include \\\n \"t.hlsl\"\n" + body}},
       "shaders/t.hlsl:2 includes shaders/t.hlsl again"},
      {"a guard", {{"shaders/t.hlsl", "#ifndef T\n#define T\n#include \"t.hlsl\"\n#endif\n" + body}}, ""},
      {"guarded headers that include each other",
       {{"shaders/t.hlsl", "#include \"a.hlsli\"\n" + body},
        {"shaders/a.hlsli", "#if !defined(A)\n#define A\n#include \"b.hlsli\"\n#endif\n"},
        {"shaders/b.hlsli", "#ifndef B\n#define B\n#include \"a.hlsli\"\n#endif\n"}},
       ""},
      {"an include in a branch not taken",
       {{"shaders/t.hlsl",
         "#ifdef NEVER\n#include \"t.hlsl\"\n#elif 0\n#include \"t.hlsl\"\n#else\n#endif\n" + body}},
       ""},
      {"an include in the branch taken",
       {{"shaders/t.hlsl", "#if 0\n#elif defined X\n#else\n#include \"t.hlsl\"\n#endif\n" + body}},
       "shaders/t.hlsl:4 includes shaders/t.hlsl again"},
      {"an include behind a condition the walk cannot decide",
       {{"shaders/t.hlsl", "#if 2 > 3\n#include \"t.hlsl\"\n#endif\n" + body}},
       ""},
      {"a macro defined behind such a condition",
       {{"shaders/t.hlsl", "#if 2 > 3\n#define A\n#endif\n#ifndef A\n#include \"t.hlsl\"\n#endif\n" + body}},
       ""},
      {"a header outside the content", {{"shaders/t.hlsl", "#include \"../../t.hlsl\"\n" + body}}, ""},
      {"a header that is not there", {{"shaders/t.hlsl", "#include \"none.hlsli\"\n" + body}}, ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty content directory, so no file from an earlier case is left
    // behind.
    fs::remove_all(base / "content");
    for (const auto& [name, text] : c.files) write(name, text);
    // base/t.hlsl would close a loop if the walk followed a header outside the content.
    std::ofstream(base / "t.hlsl") << "#include \"content/shaders/t.hlsl\"\n";
    // Each case gets a new walker, so nothing read for one case carries into the next.
    include_walker_t walker(base / "content");
    EXPECT_EQ(loop_of(walker), c.expected);
  }
}

TEST_F(IncludeLoopsTest, AHeaderIncludedManyTimesIsReadOnce) {
  std::string source;
  // 4000 include lines, all of them reaching the same two guarded headers.
  for (int i = 0; i < 2000; ++i) source += "#include \"common.hlsli\"\n#include \"lib/other.hlsli\"\n";
  write("shaders/t.hlsl", source);
  write("shaders/common.hlsli", "#ifndef COMMON\n#define COMMON\n#include \"lib/other.hlsli\"\n#endif\n");
  write("shaders/lib/other.hlsli", "#ifndef OTHER\n#define OTHER\nstatic const float k = 1;\n#endif\n");
  include_walker_t walker(base / "content");
  EXPECT_EQ(loop_of(walker), "");
  // Three files are read: t.hlsl, common.hlsli and other.hlsli. A second walk on the same walker
  // reads none anew.
  EXPECT_EQ(walker.files_read(), 3u);
  EXPECT_EQ(loop_of(walker), "");
  EXPECT_EQ(walker.files_read(), 3u);
}

TEST_F(IncludeLoopsTest, TheWalkEndsWithinItsSteps) {
  // A source of n defines and an include of itself meets itself again after 2n + 2 directives.
  const auto loop_after_defines = [&](size_t n) {
    std::string text;
    text.reserve(n * 10 + 32);
    for (size_t i = 0; i < n; ++i) text += "#define A\n";
    write("shaders/t.hlsl", text + "#include \"t.hlsl\"\n");
    include_walker_t walker(base / "content");
    return loop_of(walker);
  };
  // With n = (max_include_walk_steps - 2) / 2, the 2n + 2 directives fit within the bound, so the
  // loop is named. One define more adds two directives, passes the bound, and gives no loop.
  const size_t at_bound = (max_include_walk_steps - 2) / 2;
  EXPECT_NE(loop_after_defines(at_bound), "");
  EXPECT_EQ(loop_after_defines(at_bound + 1), "");

  // Forty levels of headers that each include the next twice, unguarded: 2^40 inclusions and no loop;
  // the walk gives up at its bound.
  for (int level = 0; level < 40; ++level) {
    const std::string next = "l" + std::to_string(level + 1) + ".hlsli";
    write("shaders/l" + std::to_string(level) + ".hlsli",
          "#include \"" + next + "\"\n#include \"" + next + "\"\n");
  }
  write("shaders/l40.hlsli", "");
  // l0 to l39 each include the next level twice, and l40 is empty.
  write("shaders/t.hlsl", "#include \"l0.hlsli\"\n");
  include_walker_t walker(base / "content");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(loop_of(walker), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // 42 files: t.hlsl and l0 to l40, each read once even though the walk stops at its bound within
  // the 20 seconds.
  EXPECT_EQ(walker.files_read(), 42u);
}

}  // namespace
