/*
 * Estimates from a SPIR-V module how much group-shared and private memory it declares, and how
 * many threads a compute group asks for, and returns a message for the first bound it passes. One
 * forward walk records each type's byte size, each integer constant's value and each pointer
 * type's storage class and pointee size, so a later variable can be sized from types declared
 * before it. Sizes add up member bytes with no padding, and every sum or product saturates rather
 * than overflowing.
 */
#include "memory_limits.h"

#include <spirv_cross/spirv.h>

#include <fmt/printf.h>

#include <algorithm>
#include <map>

namespace {

// The SPIR-V header is five words: magic, version, generator, bound and schema.
constexpr size_t header_words = 5;
constexpr uint64_t max_group_shared_bytes = 32768;
constexpr uint64_t max_private_bytes = 65536;
constexpr uint64_t max_group_threads = 1024;
constexpr uint64_t max_group_z = 64;
// Sizes past this are all "too large"; it keeps every product below overflow.
constexpr uint64_t saturated = uint64_t{1} << 40;

// Saturating product: it returns `saturated` whenever a*b would exceed it. For example,
// times(2^30, 2^20) gives 2^40 because 2^30 > 2^40 / 2^20. Every input is at most 2^40, so the
// product itself can never overflow 64 bits.
uint64_t times(uint64_t a, uint64_t b) {
  return a == 0 || b == 0 ? 0 : a > saturated / b ? saturated : a * b;
}

}  // namespace

std::string memory_limits_passed(const std::vector<uint32_t>& words) {
  // A short or foreign module yields an empty text, which means it passes.
  if (words.size() < header_words || words[0] != SpvMagicNumber) return {};
  std::map<uint32_t, uint64_t> sizes;                          // type → bytes
  std::map<uint32_t, uint64_t> constants;                      // 32-bit integer constant → value
  std::map<uint32_t, std::pair<uint32_t, uint64_t>> pointers;  // pointer type → storage class, bytes
  uint64_t group_shared = 0, private_bytes = 0;
  std::string passed;
  auto size_of = [&](uint32_t id) {
    const auto it = sizes.find(id);
    return it == sizes.end() ? uint64_t{0} : it->second;
  };
  // Each instruction's first word holds its word count in the high half and its opcode in the low
  // half.
  for (size_t i = header_words; i < words.size();) {
    const size_t count = words[i] >> SpvWordCountShift;
    const uint32_t opcode = words[i] & SpvOpCodeMask;
    // A zero count would loop forever, and a count running past the end would read outside the
    // vector, so both give up with a pass.
    if (count == 0 || count > words.size() - i) return {};
    const uint32_t* w = &words[i];
    switch (opcode) {
      case SpvOpTypeBool:
        // A bool is counted as 4 bytes.
        if (count >= 2) sizes[w[1]] = 4;
        break;
      case SpvOpTypeInt:
      case SpvOpTypeFloat:
        // The width is in bits, with a floor of 8, so a 32-bit float is 4 bytes and an 8-bit int
        // is 1.
        if (count >= 3) sizes[w[1]] = std::max<uint32_t>(w[2], 8) / 8;
        break;
      case SpvOpTypeVector:
      case SpvOpTypeMatrix:
        // A vector or matrix is its component size times its count; for example, a float4 is 4 × 4
        // = 16 bytes.
        if (count >= 4) sizes[w[1]] = times(size_of(w[2]), w[3]);
        break;
      case SpvOpTypeArray:
        if (count >= 4) {
          const auto length = constants.find(w[3]);
          // An array whose length is not a known constant counts as one element. For example,
          // float4[1024] is 16 × 1024 = 16384 bytes.
          sizes[w[1]] = times(size_of(w[2]), length == constants.end() ? 1 : length->second);
        }
        break;
      case SpvOpTypeStruct: {
        uint64_t total = 0;
        for (size_t m = 2; m < count; ++m) total = std::min(saturated, total + size_of(w[m]));
        sizes[w[1]] = total;
        break;
      }
      case SpvOpConstant:
        // Only the first literal word is taken as the value.
        if (count >= 4) constants[w[2]] = w[3];
        break;
      case SpvOpTypePointer:
        // Types are declared before use, so the pointee's size is already known here; an unknown
        // pointee counts as 0.
        if (count >= 4) pointers[w[1]] = {w[2], size_of(w[3])};
        break;
      case SpvOpVariable:
        if (count >= 4) {
          const auto pointer = pointers.find(w[1]);
          const uint64_t bytes = pointer == pointers.end() ? 0 : pointer->second.second;
          // Workgroup variables add to the group-shared total, while Private and Function
          // variables add to the private total.
          if (w[3] == SpvStorageClassWorkgroup) group_shared = std::min(saturated, group_shared + bytes);
          if (w[3] == SpvStorageClassPrivate || w[3] == SpvStorageClassFunction)
            private_bytes = std::min(saturated, private_bytes + bytes);
        }
        break;
      case SpvOpExecutionMode:
        if (count >= 6 && w[2] == SpvExecutionModeLocalSize) {
          // A local size of 32 × 32 × 2 makes 2048 threads, which is more than 1024. A size of 1 ×
          // 1 × 128 passes the total but not the z bound of 64.
          const uint64_t threads = times(times(w[3], w[4]), w[5]);
          if (threads > max_group_threads || w[3] > max_group_threads || w[4] > max_group_threads ||
              w[5] > max_group_z)
            passed = fmt::sprintf("%d x %d x %d threads a group, more than %d (and %d along z)", w[3], w[4],
                                  w[5], static_cast<int>(max_group_threads), static_cast<int>(max_group_z));
        }
        break;
    }
    i += count;
  }
  // A thread-count message wins over the memory checks, and a later LocalSize mode overwrites an
  // earlier message.
  if (!passed.empty()) return passed;
  if (group_shared > max_group_shared_bytes)
    return fmt::sprintf("group-shared memory of %d bytes, more than %d", static_cast<long long>(group_shared),
                        static_cast<long long>(max_group_shared_bytes));
  if (private_bytes > max_private_bytes)
    return fmt::sprintf("private and function variables of %d bytes, more than %d",
                        static_cast<long long>(private_bytes), static_cast<long long>(max_private_bytes));
  return {};
}
