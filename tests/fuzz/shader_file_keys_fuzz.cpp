// Feeds arbitrary bytes to the text reader and the tree it gives to the check of a shader file's
// keys, which walks every table either reader of a shader file walks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shaders/shader_file_keys.h"
#include "text/serial_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const std::string path = "shaders/fuzz.toml";
  auto result = serial::parse_text(text, path);
  if (!result) return 0;
  for (const std::string& line : unknown_shader_file_keys(**result, path))
    if (line.compare(0, path.size(), path) != 0) __builtin_trap();
  return 0;
}
