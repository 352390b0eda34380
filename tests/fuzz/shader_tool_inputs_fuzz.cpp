// Arbitrary bytes through the shader tool's readers of an author's files and of what glslang makes of
// them: the reader of shader description files, the walk of a source's includes, the scan of
// preprocessed HLSL and the walk of SPIR-V for the memory an invocation asks. No crash, no undefined
// behaviour, no stack run out on any nesting or length, every entry named by a description is of a
// known stage, and a loop found ends at a file met before in its chain.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hlsl_declarations.h"
#include "include_loops.h"
#include "memory_limits.h"
#include "shader_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto entries = parse_shader_description(text, "shaders/fuzz.toml")) {
    for (const shader_entry_t& entry : *entries)
      if (std::string(stage_word(entry.stage)).empty() || entry.entry_point.empty()) std::abort();
  }
  {
    // The bytes as a source that may include itself, or headers that are not there.
    static const std::filesystem::path content = [] {
      std::string pattern = (std::filesystem::temp_directory_path() / "include_fuzz_XXXXXX").string();
      if (!mkdtemp(pattern.data())) std::abort();
      std::filesystem::create_directories(std::filesystem::path(pattern) / "shaders");
      static const std::string made = pattern;
      std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(made, error);
      });
      return std::filesystem::path(pattern);
    }();
    const std::filesystem::path source = content / "shaders/t.hlsl";
    std::ofstream(source, std::ios::binary | std::ios::trunc) << text;
    include_walker_t walker(content);
    const std::vector<include_step_t> loop = walker.find_loop(source);
    if (!loop.empty()) {
      bool met_before = false;
      for (size_t i = 0; i + 1 < loop.size(); ++i)
        met_before = met_before || loop[i].file == loop.back().file;
      if (loop.front().file != source.string() || !met_before) std::abort();
    }
  }
  const hlsl_declarations_t declarations = scan_preprocessed_hlsl(text, "shaders/fuzz.hlsl");
  for (const auto& [name, declaration] : declarations.resources)
    if (name.empty() || declaration.type.empty()) std::abort();
  std::vector<uint32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  (void)memory_limits_passed(words);
  return 0;
}
