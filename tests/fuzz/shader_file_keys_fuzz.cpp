// Feeds arbitrary bytes to the text reader and the tree it gives to the check of a shader file's
// keys and value kinds, which walks every table either reader of a shader file walks, and to the
// logging check that first takes the text's fingerprint.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shaders/shader_file_keys.h"
#include "support/log.h"
#include "text/serial_reader.h"

namespace {

// The check warns on bad input; the fuzzer only cares that it stays safe.
struct quiet_logger_t {
  quiet_logger_t() { logger::set_current_logger(&logger); }
  logger::logger_t logger{-1};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static quiet_logger_t quiet;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const std::string path = "shaders/fuzz.toml";
  auto result = serial::parse_text(text, path);
  if (!result) return 0;
  for (const std::string& line : unknown_shader_file_keys(**result, path))
    if (line.compare(0, path.size(), path) != 0) __builtin_trap();
  warn_unknown_shader_file_keys(**result, path);
  return 0;
}
