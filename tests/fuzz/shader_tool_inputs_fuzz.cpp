// Arbitrary bytes through the shader tool's readers of an author's files and of what glslang makes of
// them: the reader of shader description files, the scan of preprocessed HLSL and the walk of SPIR-V
// for the memory an invocation asks. No crash, no undefined behaviour, no stack run out on any
// nesting or length, and every entry named by a description is of a known stage.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hlsl_declarations.h"
#include "memory_limits.h"
#include "shader_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto entries = parse_shader_description(text, "shaders/fuzz.toml")) {
    for (const shader_entry_t& entry : *entries)
      if (std::string(stage_word(entry.stage)).empty() || entry.entry_point.empty()) std::abort();
  }
  const hlsl_declarations_t declarations = scan_preprocessed_hlsl(text, "shaders/fuzz.hlsl");
  for (const auto& [name, declaration] : declarations.resources)
    if (name.empty() || declaration.type.empty()) std::abort();
  std::vector<uint32_t> words(size / 4);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
  (void)memory_limits_passed(words);
  return 0;
}
