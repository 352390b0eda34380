// The shader tool's runs of glslang are bounded: a run that hangs, prints without end, crashes or
// reads a file outside the content fails the build with a line naming the shader, and each run gets
// a bounded address space. The misbehaving runs are played by small stand-in programs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using test_support::slurp;

// Each test gets a scratch directory named glslang_bounds whose root is base. Content, out, state,
// the log and any script glslang all go below it.
class GlslangBoundsTest : public test_support::scratch_directory_test_t {
 protected:
  GlslangBoundsTest() : scratch_directory_test_t("glslang_bounds") {}

  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool can read the file.
    std::ofstream(path) << text;
  }

  // Builds the content below base/content with `glslang` (a program, or a shell script written for
  // the case): the tool's exit code; all it printed in `output`.
  int build(const std::string& glslang) {
    std::string program = glslang;
    // Text that starts with "#!" is a script body. It is written to base/glslang.sh, made runnable
    // by its owner, and that path is passed to --glslang. Any other text is passed as a program
    // name.
    if (glslang.rfind("#!", 0) == 0) {
      program = (base / "glslang.sh").string();
      write(program, glslang);
      fs::permissions(program, fs::perms::owner_all);
    }
    const fs::path log = base / "build.log";
    // Paths are single-quoted for the shell. --time-limit 1 is where the one second comes from in
    // the expected "longer than 1 s" messages. Both stdout and stderr go to build.log.
    const std::string command = std::string(PUMBLECRISP_SHADERC) + " --content '" +
                                (base / "content").string() + "' --out '" + (base / "out").string() +
                                "' --state '" + (base / "state").string() + "' --glslang '" + program +
                                "' --time-limit 1 > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    output = slurp(log);
    // A tool ended by a signal gives -1, which can match neither 0 nor 1 in the tests.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Builds the content anew with glslangValidator: it builds when `expected` is empty, else it fails
  // with `expected` named at CsMain's shader.
  void expect_build(const std::string& expected) {
    // Removing out makes each build start without the previous build's output.
    fs::remove_all(base / "out");
    const int status = build("glslangValidator");
    if (expected.empty()) {
      EXPECT_EQ(status, 0) << output;
    } else {
      // Exit code 1 is how the tool reports a failed build. 0 means it built.
      EXPECT_EQ(status, 1);
      // Each error line names the source, the stage and entry point, and the description file that
      // named it.
      EXPECT_NE(output.find("shaders/t.hlsl (compute shader CsMain, named in shaders/t.toml): error: " + expected),
                std::string::npos)
          << output;
    }
  }

  // All that the last build printed, shown when an expectation fails.
  std::string output;
};

const char* compute_description = "[[shaders]]\ncomputeshader = \"CsMain\"\n";
// The source uses g and k without declaring them, so each test must define them before it. Script
// runs never compile it.
const char* compute_source = "[numthreads(1, 1, 1)] void CsMain(uint3 id : SV_DispatchThreadID) { g = k; }\n";

TEST_F(GlslangBoundsTest, ARunPastItsBoundsFailsNamingTheShader) {
  struct case_t {
    const char* what;
    const char* glslang;
    const char* expected;
  };
  // "exec sleep 30" lasts far past the one-second limit. "yes" prints until the tool stops it past
  // 64 MiB. "kill -SEGV $$" ends the shell itself with signal 11. "ulimit -v" prints the address
  // space limit in KiB, so 1048576 means 1 GiB. "exit 1" makes that run fail so its output follows
  // "glslang failed:".
  const case_t cases[] = {
      {"a run that hangs", "#!/bin/sh\nexec sleep 30\n", "glslang ran longer than 1 s: stopped"},
      // Its output closed, the run is still waited for only until its time is up.
      {"a run that closes its output and hangs", "#!/bin/sh\nexec >&- 2>&-\nexec sleep 5\n",
       "glslang ran longer than 1 s: stopped"},
      {"a run that prints without end", "#!/bin/sh\nexec yes\n", "glslang printed more than 64 MiB: stopped"},
      {"a run that crashes", "#!/bin/sh\nkill -SEGV $$\n", "glslang ended by signal 11 (Segmentation fault)"},
      {"the address space each run gets", "#!/bin/sh\nsleep 0.3\nulimit -v\nexit 1\n",
       "glslang failed:\n1048576\n"},
  };
  // The content is written once, and each case swaps only the program run as glslang.
  write(base / "content/shaders/t.toml", compute_description);
  write(base / "content/shaders/t.hlsl", compute_source);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(build(c.glslang), 1);
    EXPECT_NE(
        output.find(std::string("shaders/t.hlsl (compute shader CsMain, named in shaders/t.toml): error: ") +
                    c.expected),
        std::string::npos)
        << output.substr(0, 400);
  }
}

TEST_F(GlslangBoundsTest, AnIncludeOutsideTheContentFailsAndOneInsideBuilds) {
  write(base / "content/shaders/t.toml", compute_description);
  // From content/shaders, "../../k.hlsli" resolves to base/k.hlsli, one level above the content.
  write(base / "content/shaders/t.hlsl", std::string("#include \"../../k.hlsli\"\n") + compute_source);
  // The header declares k and a macro g that writes out_g, so the source compiles once it is
  // included.
  write(base / "k.hlsli",
        "static const float k = 1; RWStructuredBuffer<float> out_g; \n#define g out_g[id.x]\n");
  EXPECT_EQ(build("glslangValidator"), 1);
  EXPECT_NE(output.find("shaders/t.hlsl (compute shader CsMain, named in shaders/t.toml): error: includes " +
                        (base / "k.hlsli").string() + ", outside the content"),
            std::string::npos)
      << output;

  // The same header moved inside the content and included as "../k.hlsli" builds. The refusal
  // depends on where the file lies, not on the include.
  fs::rename(base / "k.hlsli", base / "content/k.hlsli");
  write(base / "content/shaders/t.hlsl", std::string("#include \"../k.hlsli\"\n") + compute_source);
  EXPECT_EQ(build("glslangValidator"), 0) << output;
}

TEST_F(GlslangBoundsTest, AnIncludeLoopIsNamedBeforeGlslangRuns) {
  struct case_t {
    const char* what;
    const char* source_include;
    const char* header;
    const char* expected;  // empty: the shader builds
  };
  const case_t cases[] = {
      {"a loop", "#include \"k.hlsli\"\n", "#include \"t.hlsl\"\n",
       "#include loop: shaders/t.hlsl:1 includes shaders/k.hlsli, shaders/k.hlsli:1 includes shaders/t.hlsl "
       "again"},
      {"a guarded header included twice", "#include \"k.hlsli\"\n#include \"k.hlsli\"\n",
       "#ifndef K\n#define K\n#include \"t.hlsl\"\n#endif\n", ""},
  };
  write(base / "content/shaders/t.toml", compute_description);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // The source's own guard T starts after its include line. In the first case k.hlsli includes
    // t.hlsl, which includes k.hlsli again without end. In the second case K stops the second
    // inclusion.
    write(base / "content/shaders/t.hlsl", std::string(c.source_include) +
                                               "#ifndef T\n#define T\nstatic const float k = 1; "
                                               "RWStructuredBuffer<float> out_g;\n#define g out_g[id.x]\n" +
                                               compute_source + "#endif\n");
    write(base / "content/shaders/k.hlsli", c.header);
    // Each case runs the real glslangValidator with out emptied first.
    expect_build(c.expected);
  }
}

TEST_F(GlslangBoundsTest, AnEntryWhoseCacheFileNameWouldBeTooLongIsRefused) {
  // "shaders.t.hlsl." + the entry point in lower case + ".spv" + ".spv.tmp": 27 bytes around it.
  const auto build_entry = [&](size_t length) {
    // The entry point is `length` bytes long: "Cs" and then x's.
    const std::string entry = "Cs" + std::string(length - 2, 'x');
    write(base / "content/shaders/t.toml", "[[shaders]]\ncomputeshader = \"" + entry + "\"\n");
    write(base / "content/shaders/t.hlsl", "RWStructuredBuffer<float> o;\n[numthreads(1, 1, 1)] void " +
                                               entry + "(uint3 id : SV_DispatchThreadID) { o[id.x] = 1; }\n");
    fs::remove_all(base / "out");
    return build("glslangValidator");
  };
  // 15 bytes of "shaders.t.hlsl.", 4 of ".spv" and 8 of ".spv.tmp" make 27. An entry of 228 bytes
  // gives a 255-byte name, which builds, and one byte more gives 256, which is refused.
  EXPECT_EQ(build_entry(255 - 27), 0) << output;
  EXPECT_EQ(build_entry(256 - 27), 1);
  // The refusal is reported against the description file, naming the source and the entry point.
  EXPECT_NE(output.find("shaders/t.toml: error: shaders/t.hlsl:Cs"), std::string::npos) << output;
  EXPECT_NE(output.find("makes a cache file name of 256 bytes, more than 255"), std::string::npos) << output;
}

TEST_F(GlslangBoundsTest, WhatAnInvocationAsksOfMemoryIsBounded) {
  struct case_t {
    const char* what;
    const char* declarations;
    const char* use;
    const char* threads;
    const char* expected;  // empty: the shader builds
  };
  // 8192 floats are 32768 bytes, and a uint adds 4 to make 32772. 16 x 1 x 64 is 1024 threads with
  // 64 along z. 4096 float4s are 65536 bytes, and a float2x2 adds 16 to make 65552, as does
  // t[4097]. 2048 + 2049 float4s also make 65552. 16777216 float4s are 268435456 bytes.
  const case_t cases[] = {
      {"group-shared memory at the bound", "groupshared float g[8192];", "g[id.y]", "1, 1, 1", ""},
      {"group-shared memory past the bound", "groupshared float g[8192]; groupshared uint h;", "g[id.y] + h",
       "1, 1, 1", "group-shared memory of 32772 bytes, more than 32768"},
      {"threads at the bound", "", "1", "16, 1, 64", ""},
      {"threads past the bound", "", "1", "1025, 1, 1",
       "1025 x 1 x 1 threads a group, more than 1024 (and 64 along z)"},
      {"threads past the bound along z", "", "1", "1, 1, 65", "1 x 1 x 65 threads a group"},
      {"private memory at the bound", "static float4 table[4096];", "table[id.y].x", "1, 1, 1", ""},
      {"private memory past the bound", "static float4 table[4096]; static float2x2 more[1];",
       "table[id.y].x + more[0][0][0]", "1, 1, 1",
       "private and function variables of 65552 bytes, more than 65536"},
      {"private memory far past the bound", "static float4 table[16777216];", "table[id.y].x", "1, 1, 1",
       "private and function variables of 268435456 bytes, more than 65536"},
      // A function's own array is function memory of every invocation that calls it.
      {"a function's array at the bound", "float f(uint i) { float4 t[4096]; t[i] = i; return t[i ^ 1].x; }",
       "f(id.y)", "1, 1, 1", ""},
      {"a function's array past the bound",
       "float f(uint i) { float4 t[4097]; t[i] = i; return t[i ^ 1].x; }", "f(id.y)", "1, 1, 1",
       "private and function variables of 65552 bytes, more than 65536"},
      {"a function's array far past the bound",
       "float f(uint i) { float4 t[16777216]; t[i] = i; return t[i ^ 1].x; }", "f(id.y)", "1, 1, 1",
       "private and function variables of 268435456 bytes, more than 65536"},
      {"private and function memory together past the bound",
       "static float4 table[2048];\nfloat f(uint i) { float4 t[2049]; t[i] = i; return t[i ^ 1].x; }",
       "table[id.y].x + f(id.z)", "1, 1, 1",
       "private and function variables of 65552 bytes, more than 65536"},
  };
  write(base / "content/shaders/t.toml", compute_description);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    write(base / "content/shaders/t.hlsl",
          std::string("RWStructuredBuffer<float> o;\n") + c.declarations + "\n[numthreads(" + c.threads +
              ")] void CsMain(uint3 id : SV_DispatchThreadID) { o[id.x] = " + c.use + "; }\n");
    expect_build(c.expected);
  }
}

}  // namespace
