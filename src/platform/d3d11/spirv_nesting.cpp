#include "platform/d3d11/spirv_nesting.h"

#include <algorithm>

namespace {

constexpr uint32_t op_function_end = 56;
constexpr uint32_t op_loop_merge = 246;
constexpr uint32_t op_selection_merge = 247;
constexpr uint32_t op_label = 248;
constexpr size_t header_words = 5;

}  // namespace

size_t flow_control_nesting_depth(const std::vector<uint32_t>& words) {
  // A construct is open from its header's merge instruction until its merge block's label. The
  // stack never holds more than one entry past the limit, so each label's search is bounded too.
  std::vector<uint32_t> open_merges;
  open_merges.reserve(max_flow_control_nesting + 1);
  size_t deepest = 0;
  for (size_t at = header_words; at < words.size();) {
    const uint32_t count = words[at] >> 16;
    const uint32_t opcode = words[at] & 0xFFFFu;
    if (count == 0 || count > words.size() - at) break;
    if (opcode == op_function_end) {
      open_merges.clear();
    } else if (opcode == op_label && count >= 2) {
      const auto found = std::find(open_merges.begin(), open_merges.end(), words[at + 1]);
      if (found != open_merges.end()) open_merges.erase(found, open_merges.end());
    } else if ((opcode == op_selection_merge || opcode == op_loop_merge) && count >= 2) {
      open_merges.push_back(words[at + 1]);
      deepest = std::max(deepest, open_merges.size());
      if (deepest > max_flow_control_nesting) return deepest;
    }
    at += count;
  }
  return deepest;
}
