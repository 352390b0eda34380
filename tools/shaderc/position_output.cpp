/*
 * Patches a vertex module in place so that an output variable carrying the SV_Position user
 * semantic becomes the built-in Position instead of a located output. One walk collects the output
 * variables, those already decorated BuiltIn, each variable's Location decoration offset and those
 * whose semantic reads SV_Position. A second pass then rewrites the matching Location decorations
 * word for word, so the module's length never changes.
 */
#include "position_output.h"

#include <spirv_cross/spirv.h>

#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

constexpr size_t header_words = 5;

// The literal string starting at `first`, within the instruction's words.
std::string literal(const std::vector<uint32_t>& words, size_t first, size_t end) {
  // The string's bytes are uppercased, so the semantic matches whatever case the source used. The
  // text stops at the first zero byte or at the end of the instruction.
  std::string text;
  for (size_t i = first; i < end; ++i) {
    char bytes[4];
    std::memcpy(bytes, &words[i], 4);
    for (char c : bytes) {
      if (c == 0) return text;
      text.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
  }
  return text;
}

}  // namespace

size_t mark_position_outputs(std::vector<uint32_t>& words) {
  if (words.size() < header_words || words[0] != SpvMagicNumber) return 0;
  bool vertex = false;
  std::set<uint32_t> outputs, builtins, positions;
  std::map<uint32_t, size_t> locations;  // variable → its Location decoration's first word
  for (size_t i = header_words; i < words.size();) {
    const size_t count = words[i] >> SpvWordCountShift;
    const uint32_t opcode = words[i] & SpvOpCodeMask;
    // A zero count or one that runs past the end leaves the module untouched and returns 0.
    if (count == 0 || count > words.size() - i) return 0;
    // Any entry point with the Vertex model marks the whole module as vertex.
    if (opcode == SpvOpEntryPoint && count > 1) vertex = vertex || words[i + 1] == SpvExecutionModelVertex;
    if (opcode == SpvOpVariable && count > 3 && words[i + 3] == SpvStorageClassOutput)
      outputs.insert(words[i + 2]);
    if (opcode == SpvOpDecorate && count > 2) {
      if (words[i + 2] == SpvDecorationBuiltIn) builtins.insert(words[i + 1]);
      // Only a four-word Location decoration is recorded, because it can be reused as OpDecorate
      // id BuiltIn Position without resizing.
      if (words[i + 2] == SpvDecorationLocation && count == 4) locations[words[i + 1]] = i;
    }
    if (opcode == SpvOpDecorateString && count > 3 && words[i + 2] == SpvDecorationUserSemantic &&
        literal(words, i + 3, i + count) == "SV_POSITION")
      positions.insert(words[i + 1]);
    i += count;
  }
  if (!vertex) return 0;
  size_t rewritten = 0;
  for (const uint32_t id : positions) {
    auto location = locations.find(id);
    // A variable is skipped unless it is an output, has no BuiltIn decoration yet and carries a
    // Location decoration to overwrite.
    if (!outputs.contains(id) || builtins.contains(id) || location == locations.end()) continue;
    // Same length: OpDecorate %id Location n becomes OpDecorate %id BuiltIn Position.
    words[location->second + 2] = SpvDecorationBuiltIn;
    words[location->second + 3] = SpvBuiltInPosition;
    ++rewritten;
  }
  return rewritten;
}
