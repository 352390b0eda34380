/*
 * Rewrites a SPIR-V module so that each 32-bit float to 32-bit integer conversion gets Direct3D's
 * saturating results. saturate_float_to_integer_conversions parses the module with SPIRV-Tools.
 * Through record_instruction it lists every instruction's offset, size, opcode and ids in a
 * scan_t, and it stops early when there is no conversion. rewriter_t first indexes the module's
 * types and value types from that list. Inside functions it replaces each suitable conversion with
 * a bitcast, integer comparisons and selects, and gathers the bool types and constants they need.
 * rewrite then assembles the header, the unchanged instructions before the first function, the new
 * declarations and the rewritten functions, and raises the id bound to cover every new id.
 */
#include "platform/d3d11/spirv_saturating_conversions.h"

#include <spirv-tools/libspirv.h>
#include <spirv_cross/spirv.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The SPIR-V header is five words: magic, version, generator, id bound and schema. The bound is
// word 3.
constexpr uint32_t header_words = 5;
constexpr uint32_t bound_word = 3;

struct instruction_t {
  // instruction_t is one parsed instruction, located by its offset and word count so it can be
  // copied or read from the original words.
  uint32_t offset = 0;  // first word in the module
  uint32_t words = 0;
  uint32_t opcode = 0;
  uint32_t type_id = 0;
  uint32_t result_id = 0;
};

struct scan_t {
  std::vector<instruction_t> instructions;
  // Starts right after the header, because the parser reports instructions, not header words.
  uint32_t next_offset = header_words;
};

spv_result_t record_instruction(void* user_data, const spv_parsed_instruction_t* parsed) {
  auto& scan = *static_cast<scan_t*>(user_data);
  // spvBinaryParse calls this in module order, so the running next_offset is the start of each
  // instruction.
  scan.instructions.push_back(
      {scan.next_offset, parsed->num_words, parsed->opcode, parsed->type_id, parsed->result_id});
  scan.next_offset += parsed->num_words;
  return SPV_SUCCESS;
}

// The bit patterns the guards compare with, and the results they choose.
constexpr uint32_t positive_infinity = 0x7F800000u;  // above it: NaN, or a negative number
constexpr uint32_t two_to_32 = 0x4F800000u;
constexpr uint32_t two_to_31 = 0x4F000000u;
constexpr uint32_t magnitude_mask = 0x7FFFFFFFu;
constexpr uint32_t uint_max = 0xFFFFFFFFu;
constexpr uint32_t int_max = 0x7FFFFFFFu;
constexpr uint32_t int_min = 0x80000000u;

// Holds references to the input words and instruction list, so it must not outlive them. bound_
// starts at the module's bound, and each new id is drawn from it.
class rewriter_t {
 public:
  rewriter_t(const std::vector<uint32_t>& words, const std::vector<instruction_t>& instructions)
      : in_(words), instructions_(instructions), bound_(words[bound_word]) {
    // A single pass records the bool type, the integer and float widths, the vector shapes and the
    // result type of every value that has both a type and a result id.
    for (const instruction_t& i : instructions_) {
      const uint32_t* w = &in_[i.offset];
      switch (i.opcode) {
        case SpvOpTypeBool:
          bool_type_ = i.result_id;
          break;
        case SpvOpTypeInt:
          if (i.words >= 3) int_widths_[i.result_id] = w[2];
          break;
        case SpvOpTypeFloat:
          if (i.words >= 3) float_widths_[i.result_id] = w[2];
          break;
        case SpvOpTypeVector:
          if (i.words >= 4) vectors_[i.result_id] = {w[2], w[3]};
          break;
        default:
          break;
      }
      if (i.type_id && i.result_id) value_types_[i.result_id] = i.type_id;
    }
    // Existing bool vectors are indexed by their component count, so bool_type_of reuses them:
    // declaring the same type twice is invalid.
    for (const auto& [id, vector] : vectors_)
      if (bool_type_ && vector.first == bool_type_) bool_vectors_[vector.second] = id;
  }

  std::vector<uint32_t> rewrite() {
    std::vector<uint32_t> body;
    // first_function stays at size() when the module has no function; then nothing is rewritten.
    size_t first_function = instructions_.size();
    for (size_t k = 0; k < instructions_.size(); ++k) {
      const instruction_t& i = instructions_[k];
      // Only the first OpFunction is recorded. Everything before it is copied unchanged, and
      // conversions are looked for only from there on.
      if (i.opcode == SpvOpFunction && first_function == instructions_.size()) first_function = k;
      if (k < first_function) continue;
      // The body is built first, so declarations_ and bound_ are complete before the output is
      // assembled.
      if (!rewrite_conversion(i, body)) copy(i, body);
    }
    std::vector<uint32_t> out(in_.begin(), in_.begin() + header_words);
    for (size_t k = 0; k < first_function; ++k) copy(instructions_[k], out);
    // New types and constants go after all instructions that precede the first function and before
    // any function, where declarations are allowed.
    out.insert(out.end(), declarations_.begin(), declarations_.end());
    out.insert(out.end(), body.begin(), body.end());
    // Written last, because fresh() has been advancing bound_ all through the rewrite.
    out[bound_word] = bound_;
    return out;
  }

 private:
  struct conversion_t {
    // conversion_t describes one conversion's integer result: its type, its scalar component type
    // and how many components it has.
    uint32_t type = 0;        // the integer result type, scalar or vector
    uint32_t component = 0;   // its scalar type
    uint32_t components = 1;  // 1 for a scalar
  };

  // What a 32-bit float to 32-bit integer conversion converts into; nothing for other widths.
  std::optional<conversion_t> conversion_of(uint32_t result_type, uint32_t operand) const {
    // A scalar result is its own component type with one component. A vector result overwrites
    // both fields from vectors_.
    conversion_t c;
    c.type = c.component = result_type;
    if (auto v = vectors_.find(result_type); v != vectors_.end()) {
      c.component = v->second.first;
      c.components = v->second.second;
    }
    if (c.components > 16) return std::nullopt;
    auto width = int_widths_.find(c.component);
    // Only 32-bit integer results are guarded. For example, a float4 to uint4 conversion passes,
    // while a conversion from a double is left alone at the float-width test.
    if (width == int_widths_.end() || width->second != 32) return std::nullopt;
    auto operand_type = value_types_.find(operand);
    if (operand_type == value_types_.end()) return std::nullopt;
    uint32_t float_type = operand_type->second, float_components = 1;
    if (auto v = vectors_.find(float_type); v != vectors_.end()) {
      float_type = v->second.first;
      float_components = v->second.second;
    }
    auto float_width = float_widths_.find(float_type);
    // The operand must be a 32-bit float, scalar or vector, with as many components as the result.
    if (float_width == float_widths_.end() || float_width->second != 32 || float_components != c.components)
      return std::nullopt;
    return c;
  }

  bool rewrite_conversion(const instruction_t& i, std::vector<uint32_t>& out) {
    // Only the four-word form is handled: opcode word, result type, result id and operand.
    if ((i.opcode != SpvOpConvertFToU && i.opcode != SpvOpConvertFToS) || i.words != 4) return false;
    const uint32_t type = in_[i.offset + 1], result = in_[i.offset + 2], value = in_[i.offset + 3];
    const std::optional<conversion_t> c = conversion_of(type, value);
    if (!c) return false;
    const uint32_t condition = bool_type_of(c->components);
    const uint32_t bits = fresh();
    // Reinterprets the float bits as the integer result type, so the guards work only on integer
    // compares.
    emit(out, SpvOpBitcast, {type, bits, value});
    const uint32_t converted = fresh(), in_range = fresh();
    if (i.opcode == SpvOpConvertFToU) {
      // Any bit pattern above +inf's is a NaN or has the sign set: 0. From 2^32 on: all ones.
      const uint32_t nan_or_negative = fresh(), too_large = fresh();
      emit(out, SpvOpUGreaterThan, {condition, nan_or_negative, bits, constant(*c, positive_infinity)});
      emit(out, SpvOpUGreaterThanEqual, {condition, too_large, bits, constant(*c, two_to_32)});
      // The plain conversion is still computed, but the selects discard its undefined result for
      // any input out of range.
      emit(out, SpvOpConvertFToU, {type, converted, value});
      // Example: 5e9 is at least 2^32, so too_large is set and the result is 0xFFFFFFFF. For 3.7
      // neither flag is set, and the result is the converted 3.
      emit(out, SpvOpSelect, {type, in_range, too_large, constant(*c, uint_max), converted});
      // This select is applied last because a negative value's bits, such as those of -1.0, also
      // pass the too_large test. Applying it last gives 0 rather than all ones.
      emit(out, SpvOpSelect, {type, result, nan_or_negative, constant(*c, 0), in_range});
    } else {
      // NaN: 0. A magnitude of 2^31 or more: INT_MIN or INT_MAX by the sign (-2^31 itself is INT_MIN).
      const uint32_t magnitude = fresh(), is_nan = fresh(), too_large = fresh(), negative = fresh();
      const uint32_t limit = fresh();
      // Clearing the sign bit leaves the magnitude's bits, so one compare covers both signs.
      emit(out, SpvOpBitwiseAnd, {type, magnitude, bits, constant(*c, magnitude_mask)});
      emit(out, SpvOpUGreaterThan, {condition, is_nan, magnitude, constant(*c, positive_infinity)});
      emit(out, SpvOpUGreaterThanEqual, {condition, too_large, magnitude, constant(*c, two_to_31)});
      // Reading the bits as signed tests the sign bit. This also holds for -0.0, which still
      // converts to 0 because it is not too large.
      emit(out, SpvOpSLessThan, {condition, negative, bits, constant(*c, 0)});
      emit(out, SpvOpSelect, {type, limit, negative, constant(*c, int_min), constant(*c, int_max)});
      emit(out, SpvOpConvertFToS, {type, converted, value});
      // Example: -3e9 has a magnitude of at least 2^31 and is negative, so it becomes INT_MIN.
      // -2^31 itself also takes this path and gets INT_MIN, its exact value.
      emit(out, SpvOpSelect, {type, in_range, too_large, limit, converted});
      // The NaN select comes last, so a NaN gives 0 whatever the sign and range tests chose.
      emit(out, SpvOpSelect, {type, result, is_nan, constant(*c, 0), in_range});
    }
    return true;
  }

  // The module's bool type or boolean vector of `components`, declared when it has none: a second
  // declaration of the same type is invalid.
  uint32_t bool_type_of(uint32_t components) {
    if (!bool_type_) {
      bool_type_ = fresh();
      emit(declarations_, SpvOpTypeBool, {bool_type_});
    }
    if (components == 1) return bool_type_;
    // A reference into the map, so giving it a new id also stores that id.
    uint32_t& id = bool_vectors_[components];
    if (!id) {
      id = fresh();
      emit(declarations_, SpvOpTypeVector, {id, bool_type_, components});
    }
    return id;
  }

  // `value` in every component of the conversion's type.
  uint32_t constant(const conversion_t& c, uint32_t value) {
    // Constants are cached by (type, value). The scalar key uses the component type and the
    // composite key uses the vector type, so repeated guards share one declaration.
    uint32_t& scalar = constants_[{c.component, value}];
    if (!scalar) {
      scalar = fresh();
      // The value is emitted as the 32-bit literal of the integer component type, signed or
      // unsigned, as the conversion needs.
      emit(declarations_, SpvOpConstant, {c.component, scalar, value});
    }
    if (c.components == 1) return scalar;
    uint32_t& composite = constants_[{c.type, value}];
    if (!composite) {
      composite = fresh();
      std::vector<uint32_t> operands = {c.type, composite};
      // The composite repeats the scalar id once per component, so each lane compares against the
      // same value.
      operands.insert(operands.end(), c.components, scalar);
      emit(declarations_, SpvOpConstantComposite, operands);
    }
    return composite;
  }

  // The bound is greater than every id in the module, so each id returned here is new.
  uint32_t fresh() { return bound_++; }

  static void emit(std::vector<uint32_t>& out, SpvOp op, const std::vector<uint32_t>& operands) {
    // First word of an instruction: word count in the high 16 bits, opcode in the low 16.
    out.push_back(uint32_t(operands.size() + 1) << 16 | uint32_t(op));
    out.insert(out.end(), operands.begin(), operands.end());
  }
  static void emit(std::vector<uint32_t>& out, SpvOp op, std::initializer_list<uint32_t> operands) {
    emit(out, op, std::vector<uint32_t>(operands));
  }
  void copy(const instruction_t& i, std::vector<uint32_t>& out) const {
    out.insert(out.end(), in_.begin() + i.offset, in_.begin() + i.offset + i.words);
  }

  const std::vector<uint32_t>& in_;
  const std::vector<instruction_t>& instructions_;
  uint32_t bound_;
  uint32_t bool_type_ = 0;
  std::unordered_map<uint32_t, uint32_t> int_widths_, float_widths_, value_types_;
  std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> vectors_;  // component type, count
  std::map<uint32_t, uint32_t> bool_vectors_;                            // count -> type
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> constants_;          // (type, value) -> id
  std::vector<uint32_t> declarations_;
};

}  // namespace


bool saturate_float_to_integer_conversions(std::vector<uint32_t>& words) {
  // Shorter than a header: reported as unparsable, with words left as they were.
  if (words.size() < header_words) return false;
  std::unique_ptr<spv_context_t, decltype(&spvContextDestroy)> context(spvContextCreate(SPV_ENV_UNIVERSAL_1_5),
                                                                      spvContextDestroy);
  if (!context) return false;
  scan_t scan;
  // A parse error, or a parse that stops short of the last word, returns false before anything is
  // changed.
  if (spvBinaryParse(context.get(), &scan, words.data(), words.size(), nullptr, record_instruction, nullptr) !=
          SPV_SUCCESS ||
      scan.next_offset != words.size())
    return false;
  bool any = false;
  for (const instruction_t& i : scan.instructions)
    any = any || i.opcode == SpvOpConvertFToU || i.opcode == SpvOpConvertFToS;
  // A module without conversions is reported as handled and left untouched.
  if (!any) return true;
  // words is replaced only once the rewrite has finished.
  words = rewriter_t(words, scan.instructions).rewrite();
  return true;
}
