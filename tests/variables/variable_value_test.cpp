/*
 * Tests the variable value layer, mostly as tables of cases walked in a loop. It covers equality
 * through value_equals, change tracking through tracked_value_t::set, type-name parsing and
 * default values. It also covers byte packing in the plain and constant-buffer layouts, evaluation
 * of animated variables, cloning, and the text a value is shown as. Each test builds its own
 * variables, so no state passes between tests. In the packing tests, destination buffers are
 * pre-filled with 0xCD so any byte written past the reported end shows up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "variables/animation.h"
#include "variables/value_range.h"
#include "variables/variable.h"

namespace {

// Used to pin that NaN never equals itself, both as a scalar and as one component of a vector.
const float nan_f = std::numeric_limits<float>::quiet_NaN();

// One row of the equality table; equal is the result value_equals(a, b) must give.
struct equals_case_t {
  const char* name;
  typed_value_t a;
  typed_value_t b;
  bool equal;
};

// The table pins the rule: two empty values are unequal, and different alternatives are unequal
// even when numerically the same (int 1 vs float 1, color vs float4). Floats compare by IEEE
// value, so NaN differs and 0 equals -0. Matrices are never equal, even two identical defaults.
TEST(VariableValueTest, ValueEqualsFollowsTheOneComparisonRule) {
  const std::vector<equals_case_t> cases = {
      {"empty never equal", typed_value_t{}, typed_value_t{}, false},
      {"bool", true, true, true},
      {"bool differs", true, false, false},
      {"int", int32_t{3}, int32_t{3}, true},
      {"int vs float", int32_t{1}, 1.0f, false},
      {"float", 2.5f, 2.5f, true},
      {"float nan", nan_f, nan_f, false},
      {"float signed zero", 0.0f, -0.0f, true},
      {"int2", int2{1, 2}, int2{1, 2}, true},
      {"int3 differs", int3{1, 2, 3}, int3{1, 2, 4}, false},
      {"int4", int4{1, 2, 3, 4}, int4{1, 2, 3, 4}, true},
      {"float2", float2{1, 2}, float2{1, 2}, true},
      {"float3 differs", float3{1, 2, 3}, float3{1, 2, 3.5f}, false},
      {"float4 nan", float4{1, 2, 3, nan_f}, float4{1, 2, 3, nan_f}, false},
      {"color", color_t{1, 0, 0, 1}, color_t{1, 0, 0, 1}, true},
      {"color vs float4", color_t{1, 0, 0, 1}, float4{1, 0, 0, 1}, false},
      {"string", std::string("abc"), std::string("abc"), true},
      {"string differs", std::string("abc"), std::string("abd"), false},
      {"float3x3 identity", float3x3{}, float3x3{}, false},
      {"float4x4", make_default_value(VT_FLOAT4X4), make_default_value(VT_FLOAT4X4), false},
  };
  for (const equals_case_t& c : cases) {
    // The case name goes into the failure message so a failing row can be found in the table.
    EXPECT_EQ(value_equals(c.a, c.b), c.equal) << c.name;
  }
}

// A vector whose one component (any of them) differs by 1 from the base's.
template <typename vector_t, typename component_t>
void expect_each_component_to_count(const char* name) {
  // Derives the component count from sizes, e.g. int3 is 12 bytes over 4-byte int32_t, giving 3.
  // This assumes the vector is tightly packed components with no padding.
  constexpr size_t count = sizeof(vector_t) / sizeof(component_t);
  // Value-initialised, so every component starts at zero.
  const vector_t base{};
  for (size_t k = 0; k < count; ++k) {
    component_t components[count];
    // Going through a plain array lets one template bump component k without knowing its member
    // name (x/y/z/w or r/g/b/a).
    std::memcpy(components, &base, sizeof(vector_t));
    // For float3 and k = 1 this gives {0, 1, 0} against the base {0, 0, 0}.
    components[k] += 1;
    vector_t other;
    std::memcpy(&other, components, sizeof(vector_t));
    // Both argument orders are checked, so a comparison that only looks at one side's components
    // would fail.
    EXPECT_FALSE(value_equals(typed_value_t{base}, typed_value_t{other})) << name << " component " << k;
    EXPECT_FALSE(value_equals(typed_value_t{other}, typed_value_t{base})) << name << " component " << k;
  }
}

TEST(VariableValueTest, ADifferenceInAnyOneComponentMakesVectorsUnequal) {
  expect_each_component_to_count<int2, int32_t>("int2");
  expect_each_component_to_count<int3, int32_t>("int3");
  expect_each_component_to_count<int4, int32_t>("int4");
  expect_each_component_to_count<float2, float>("float2");
  expect_each_component_to_count<float3, float>("float3");
  expect_each_component_to_count<float4, float>("float4");
  expect_each_component_to_count<color_t, float>("color");
}

// set reports whether it assigned. Equal values of the same alternative are skipped, while a
// different alternative counts as different. Matrices and empty values always assign. The changed
// flag can be raised by set but is never lowered.
TEST(VariableValueTest, SetAssignsOnlyDifferentValuesAndNeverClearsTheFlag) {
  struct set_case_t {
    const char* name;
    typed_value_t held;
    bool changed_before;
    typed_value_t assigned;
    bool assigns;
    bool changed_after;
  };
  const std::vector<set_case_t> cases = {
      {"equal keeps false", 1.0f, false, 1.0f, false, false},
      {"equal keeps true", 1.0f, true, 1.0f, false, true},
      {"different sets", 1.0f, false, 2.0f, true, true},
      {"other alternative sets", int32_t{1}, false, 1.0f, true, true},
      {"matrix always sets", float3x3{}, false, float3x3{}, true, true},
      {"empty always sets", typed_value_t{}, false, typed_value_t{}, true, true},
  };
  for (const set_case_t& c : cases) {
    // Aggregate order is {changed, value}.
    tracked_value_t tracked{c.changed_before, c.held};
    EXPECT_EQ(tracked.set(c.assigned), c.assigns) << c.name;
    EXPECT_EQ(tracked.changed, c.changed_after) << c.name;
    // In every row the held alternative afterwards matches the assigned one, including rows where
    // assignment was skipped because they were already equal.
    EXPECT_EQ(tracked.value.index(), c.assigned.index()) << c.name;
    // destroy_tracked_value empties the value but leaves the changed flag as it was.
    destroy_tracked_value(tracked);
    EXPECT_EQ(tracked.value.index(), size_t{TV_EMPTY}) << c.name;
    EXPECT_EQ(tracked.changed, c.changed_after) << c.name;
  }
}

// Matching is exact: case-sensitive, with no trimming, and the empty string gives VT_NONE.
TEST(VariableValueTest, ParseVariableTypeIsExact) {
  EXPECT_EQ(parse_variable_type("float4x4"), VT_FLOAT4X4);
  EXPECT_EQ(parse_variable_type("color"), VT_COLOR);
  EXPECT_EQ(parse_variable_type("bool"), VT_BOOL);
  EXPECT_EQ(parse_variable_type("float3x3"), VT_FLOAT3X3);
  EXPECT_EQ(parse_variable_type("Float"), VT_NONE);
  EXPECT_EQ(parse_variable_type("float "), VT_NONE);
  EXPECT_EQ(parse_variable_type(""), VT_NONE);
  // Round-trips every code from 1 to VT_FLOAT4X4 through its name, which relies on the codes in
  // that range being contiguous.
  for (int code = 1; code <= VT_FLOAT4X4; ++code) {
    const auto type = static_cast<variable_type_t>(code);
    EXPECT_EQ(parse_variable_type(variable_type_name(type)), type) << code;
  }
}

TEST(VariableValueTest, DefaultValuesHoldTheirTypesAlternative) {
  for (int code = 1; code <= VT_FLOAT4X4; ++code) {
    const auto type = static_cast<variable_type_t>(code);
    EXPECT_TRUE(value_matches_type(make_default_value(type), type)) << code;
  }
  // The bool default is true, not false.
  EXPECT_TRUE(std::get<bool>(make_default_value(VT_BOOL)));
  const color_t color = std::get<color_t>(make_default_value(VT_COLOR));
  // The colour default is opaque black: red 0, alpha 1.
  EXPECT_EQ(color.r, 0.0f);
  EXPECT_EQ(color.a, 1.0f);
  // VT_NONE and an unknown code such as 200 both fall back to an int 0.
  EXPECT_EQ(make_default_value(VT_NONE).index(), TV_INT);
  EXPECT_EQ(std::get<int32_t>(make_default_value(static_cast<variable_type_t>(200))), 0);
  const float4x4 m = std::get<float4x4>(make_default_value(VT_FLOAT4X4));
  const float3x3 m3 = std::get<float3x3>(make_default_value(VT_FLOAT3X3));
  // Both matrix defaults must be identity: 1 on the diagonal, 0 elsewhere.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f);
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m3.m[r][c], r == c ? 1.0f : 0.0f);
  }
}

TEST(VariableValueTest, FloatVariableNormalizesIntDefaultAndRange) {
  // The int default and int range given to a float variable are converted to float. The trailing
  // 0x100 is kept in flags alongside the two range bits that construction adds.
  variable_ptr_t v = construct_ranged_variable("gain", VT_FLOAT, int32_t{3}, int32_t{1}, int32_t{5}, 0x100);
  EXPECT_EQ(std::get<float>(v->default_value), 3.0f);
  EXPECT_EQ(std::get<float>(v->value.value), 3.0f);
  // A newly constructed variable starts with its changed flag raised.
  EXPECT_TRUE(v->value.changed);
  EXPECT_EQ(std::get<float>(v->min), 1.0f);
  EXPECT_EQ(std::get<float>(v->max), 5.0f);
  EXPECT_EQ(v->flags, 0x100 | VAR_FLAG_HAS_MIN | VAR_FLAG_HAS_MAX);

  // Other types keep what they were given.
  variable_ptr_t i = construct_variable("count", VT_INT, int32_t{3});
  EXPECT_EQ(std::get<int32_t>(i->value.value), 3);
  // Without a range, min and max stay empty.
  EXPECT_TRUE(i->min.index() == TV_EMPTY && i->max.index() == TV_EMPTY);
  // The variable is owned by the shared pointer it was returned in, so shared_from_this hands back
  // that same owner.
  EXPECT_EQ(i->shared_from_this(), i);
}

TEST(VariableValueTest, EmptyVariable) {
  variable_ptr_t v = make_empty_variable();
  EXPECT_TRUE(v->name.empty());
  EXPECT_EQ(v->flags, 0);
  EXPECT_EQ(v->type, VT_NONE);
  EXPECT_FALSE(v->value.changed);
  EXPECT_EQ(v->value.value.index(), TV_EMPTY);
  EXPECT_EQ(v->default_value.index(), TV_EMPTY);
  EXPECT_EQ(v->animation, nullptr);
}

// Each type writes its natural bytes: bool as one byte, vectors and matrices as their raw floats
// or ints. Strings and VT_NONE write nothing, and a value held as the wrong alternative writes the
// type's default instead.
TEST(VariableValueTest, PackWritesEachTypesBytes) {
  struct pack_case_t {
    variable_type_t type;
    typed_value_t value;
    std::vector<uint8_t> expected;
  };
  // Copies the first size bytes, so a prefix of ints gives int2 {-1, 2} as 8 bytes and int4 as all
  // 16.
  auto bytes_of = [](const auto& value, size_t size) {
    std::vector<uint8_t> out(size);
    std::memcpy(out.data(), &value, size);
    return out;
  };
  const int32_t ints[4] = {-1, 2, 3, 4};
  const float floats[4] = {1.5f, -2.0f, 3.25f, 4.0f};
  float4x4 m4;
  // Filled through data() so the expected bytes are the matrix's own memory, whatever its row
  // order.
  for (int i = 0; i < 16; ++i) m4.data()[i] = static_cast<float>(i);
  float3x3 m3;
  for (int i = 0; i < 9; ++i) m3.data()[i] = static_cast<float>(i) + 0.5f;
  const std::vector<pack_case_t> cases = {
      {VT_BOOL, true, {1}},
      {VT_BOOL, false, {0}},
      {VT_INT, int32_t{-1}, bytes_of(ints, 4)},
      {VT_INT2, int2{-1, 2}, bytes_of(ints, 8)},
      {VT_INT3, int3{-1, 2, 3}, bytes_of(ints, 12)},
      {VT_INT4, int4{-1, 2, 3, 4}, bytes_of(ints, 16)},
      {VT_FLOAT, 1.5f, bytes_of(floats, 4)},
      {VT_FLOAT2, float2{1.5f, -2.0f}, bytes_of(floats, 8)},
      {VT_FLOAT3, float3{1.5f, -2.0f, 3.25f}, bytes_of(floats, 12)},
      {VT_FLOAT4, float4{1.5f, -2.0f, 3.25f, 4.0f}, bytes_of(floats, 16)},
      {VT_COLOR, color_t{1.5f, -2.0f, 3.25f, 4.0f}, bytes_of(floats, 16)},
      {VT_FLOAT3X3, m3, bytes_of(m3, 36)},
      {VT_FLOAT4X4, m4, bytes_of(m4, 64)},
      {VT_STRING, std::string("text"), {}},
      {VT_NONE, int32_t{7}, {}},
      // A value of another alternative is never reinterpreted: the type's default goes out.
      {VT_FLOAT, int32_t{7}, bytes_of(0.0f, 4)},
  };
  for (const pack_case_t& c : cases) {
    variable_t v;
    v.type = c.type;
    v.value.value = c.value;
    // 80 bytes leaves room past the largest case (64 bytes for float4x4), and the 0xCD filler
    // marks any overrun.
    std::vector<uint8_t> buffer(80, 0xCD);
    uint8_t* end = pack_variable_value(v, buffer.data());
    // The returned pointer is one past the last byte written. ASSERT stops the case before the
    // comparisons below could index past a wrong size.
    ASSERT_EQ(static_cast<size_t>(end - buffer.data()), c.expected.size()) << int(c.type);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.expected.size()), c.expected)
        << int(c.type);
    // The byte just after the packed value must still hold the filler.
    EXPECT_EQ(buffer[c.expected.size()], 0xCD) << int(c.type);
    // packed_value_size must agree with what packing actually wrote.
    EXPECT_EQ(packed_value_size(c.type), c.expected.size()) << int(c.type);
  }
}

// In a constant buffer every row of a float3x3 begins a 16-byte register; the other types take
// the bytes pack_variable_value gives them. Expected words are written out by hand; 0xCDCDCDCD
// marks a word the packing must leave as it found it.
TEST(VariableValueTest, PackConstantLaysEachTypeOutAsTheBufferDoes) {
  constexpr uint32_t untouched = 0xCDCDCDCDu;
  // Gives a float's bit pattern as a word, so expected words compare exactly.
  auto f = [](float value) {
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    return word;
  };
  // Converts modulo 2^32, so -3 becomes 0xFFFFFFFD.
  auto i = [](int32_t value) { return static_cast<uint32_t>(value); };
  float3x3 m3;
  const float nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::memcpy(m3.data(), nine, sizeof(nine));
  float4x4 m4;
  for (int k = 0; k < 16; ++k) m4.data()[k] = static_cast<float>(k + 10);
  std::vector<uint32_t> m4_words;
  for (int k = 0; k < 16; ++k) m4_words.push_back(f(static_cast<float>(k + 10)));
  struct case_t {
    variable_type_t type;
    typed_value_t value;
    std::vector<uint32_t> words;  // what the first words of the destination hold afterwards
    // Bytes the packer reports consuming. For float3x3 this is three 16-byte rows minus the last
    // row's unused word: 48 - 4 = 44.
    size_t span;
  };
  // A bool writes one byte, so on a little-endian host only the low byte of the first word becomes
  // 01.
  const std::vector<case_t> cases = {
      {VT_BOOL, true, {0xCDCDCD01u}, 1},
      {VT_INT, int32_t{-3}, {i(-3), untouched}, 4},
      {VT_INT2, int2{5, -6}, {i(5), i(-6), untouched}, 8},
      {VT_INT3, int3{7, 8, -9}, {i(7), i(8), i(-9), untouched}, 12},
      {VT_INT4, int4{1, -2, 3, -4}, {i(1), i(-2), i(3), i(-4), untouched}, 16},
      {VT_FLOAT, 0.25f, {f(0.25f), untouched}, 4},
      {VT_FLOAT2, float2{1.5f, -2.5f}, {f(1.5f), f(-2.5f), untouched}, 8},
      {VT_FLOAT3, float3{1, 2, 3}, {f(1), f(2), f(3), untouched}, 12},
      {VT_FLOAT4, float4{4, 3, 2, 1}, {f(4), f(3), f(2), f(1), untouched}, 16},
      {VT_COLOR, color_t{0.1f, 0.2f, 0.3f, 0.4f}, {f(0.1f), f(0.2f), f(0.3f), f(0.4f), untouched}, 16},
      {VT_FLOAT3X3,
       m3,
       {f(1), f(2), f(3), untouched, f(4), f(5), f(6), untouched, f(7), f(8), f(9), untouched},
       44},
      {VT_FLOAT3X3,
       float3x3{},
       {f(1), f(0), f(0), untouched, f(0), f(1), f(0), untouched, f(0), f(0), f(1), untouched},
       44},
      {VT_FLOAT4X4, m4, m4_words, 64},
      {VT_STRING, std::string("text"), {untouched}, 0},
      // A value of another alternative is never reinterpreted: the type's default rows go out.
      {VT_FLOAT3X3,
       float4{9, 9, 9, 9},
       {f(1), f(0), f(0), untouched, f(0), f(1), f(0), untouched, f(0), f(0), f(1), untouched},
       44},
  };
  for (const case_t& c : cases) {
    // Names the type in every failure from this case.
    SCOPED_TRACE(variable_type_name(c.type));
    variable_t v;
    v.type = c.type;
    v.value.value = c.value;
    // 96 bytes exceeds the 64-byte float4x4, so there is always filler after the value to check.
    std::vector<uint8_t> buffer(96, 0xCD);
    const uint8_t* end = pack_variable_constant(v, buffer.data());
    EXPECT_EQ(static_cast<size_t>(end - buffer.data()), c.span);
    EXPECT_EQ(constant_value_size(c.type), c.span);
    std::vector<uint32_t> words(c.words.size());
    // Reads back only as many words as the case lists; the rest of the buffer is checked next.
    std::memcpy(words.data(), buffer.data(), words.size() * 4);
    EXPECT_EQ(words, c.words);
    // Every byte past the listed words must still be filler.
    EXPECT_TRUE(std::all_of(buffer.begin() + long(c.words.size() * 4), buffer.end(),
                            [](uint8_t b) { return b == 0xCD; }));
  }
}

// evaluate_variable_at returns whether the value changed and raises the flag only then. A matrix
// always counts as changed, matching set always assigning matrices.
TEST(VariableValueTest, EvaluationFlagsOnlyRealChanges) {
  variable_ptr_t still = construct_variable("still", VT_FLOAT, 2.0f);
  still->value.changed = false;
  EXPECT_FALSE(evaluate_variable_at(*still, 5.0f));
  EXPECT_FALSE(still->value.changed);

  variable_ptr_t matrix = construct_variable("m", VT_FLOAT4X4, make_default_value(VT_FLOAT4X4));
  matrix->value.changed = false;
  EXPECT_TRUE(evaluate_variable_at(*matrix, 5.0f));
  EXPECT_TRUE(matrix->value.changed);

  variable_ptr_t moving = construct_variable("moving", VT_FLOAT, 0.0f);
  moving->animation = construct_animation(moving.get());
  // Channel 0 keys as (time, value) pairs; halfway between (0, 0) and (1, 10) the expected value
  // is 5.
  moving->animation->keys[0] = {{0, 0}, {1, 10}};
  moving->value.changed = false;
  // variable_value_at only computes the value; it stores nothing on the variable.
  EXPECT_EQ(std::get<float>(variable_value_at(*moving, 0.5f)), 5.0f);
  EXPECT_FALSE(moving->value.changed);  // asking for a value changes nothing
  EXPECT_TRUE(evaluate_variable_at(*moving, 0.5f));
  EXPECT_EQ(std::get<float>(moving->value.value), 5.0f);
  moving->value.changed = false;
  // The same time gives an equal value, so a second evaluation reports no change.
  EXPECT_FALSE(evaluate_variable_at(*moving, 0.5f));

  // An animated string returns its current value, so it is never flagged.
  variable_ptr_t text = construct_variable("text", VT_STRING, std::string("a"));
  text->animation = construct_animation(text.get());
  text->value.changed = false;
  EXPECT_FALSE(evaluate_variable_at(*text, 1.0f));
}

// A clone carries the source's own minimum and maximum, each in its place, and no range when the
// source has none.
TEST(VariableValueTest, CloneCarriesMinimumAndMaximum) {
  struct case_t {
    const char* name;
    variable_type_t type;
    typed_value_t default_value, min, max;
  };
  const std::vector<case_t> cases = {
      {"float", VT_FLOAT, 2.0f, -1.5f, 7.25f},
      {"int", VT_INT, int32_t{3}, int32_t{-4}, int32_t{9}},
      {"int2", VT_INT2, int2{1, 1}, int2{-1, -2}, int2{5, 6}},
      {"float3", VT_FLOAT3, float3{0, 0, 0}, float3{-1, -2, -3}, float3{4, 5, 6}},
      {"color", VT_COLOR, color_t{0.5f, 0.5f, 0.5f, 1}, color_t{0, 0.1f, 0.2f, 0.3f},
       color_t{1, 0.9f, 0.8f, 0.7f}},
      {"string", VT_STRING, std::string("mid"), std::string("a"), std::string("z")},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    variable_ptr_t source = construct_ranged_variable(c.name, c.type, c.default_value, c.min, c.max);
    variable_ptr_t clone = clone_variable(*source);
    EXPECT_TRUE(value_equals(clone->min, c.min));
    EXPECT_TRUE(value_equals(clone->max, c.max));
    // This mask is expected fully set on a clone of a ranged source and clear on a plain one.
    EXPECT_EQ(clone->flags & 6, 6);
    // A later change of the source's range does not reach the clone.
    source->min = c.max;
    EXPECT_TRUE(value_equals(clone->min, c.min));
  }
  variable_ptr_t plain = construct_variable("plain", VT_FLOAT, 1.0f);
  variable_ptr_t clone = clone_variable(*plain);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(clone->min));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(clone->max));
  EXPECT_EQ(clone->flags & 6, 0);
}

// The clone must copy the current value and flag, the range, and a fresh animation whose owner and
// expressions are its own.
TEST(VariableValueTest, CloneIsDeepAndEvaluatesLikeItsSource) {
  variable_ptr_t source =
      construct_ranged_variable("pos", VT_FLOAT2, float2{1, 2}, float2{0, 0}, float2{5, 5}, 0x40);
  // The value is set directly and the flag cleared, so the clone must copy the present state
  // rather than rebuild it from the default.
  source->value.changed = false;
  source->value.value = float2{3, 4};
  source->animation = construct_animation(source.get());
  source->animation->keys[0] = {{0, 0}, {1, 1}, {2, 0}};
  source->animation->interpolation = INTERPOLATION_SPLINE;
  // Channel 1 gets its own expression, used once the animation switches to expression
  // interpolation.
  set_channel_expression(*source->animation, 1, "2*t");

  variable_ptr_t clone = clone_variable(*source);
  EXPECT_EQ(clone->name, "pos");
  EXPECT_EQ(clone->flags, source->flags);
  EXPECT_FALSE(clone->value.changed);
  EXPECT_TRUE(std::get<float2>(clone->value.value).x == 3 && std::get<float2>(clone->value.value).y == 4);
  EXPECT_EQ(std::get<float2>(clone->max).x, 5.0f);
  ASSERT_NE(clone->animation, nullptr);
  // The copied animation must point back at the clone, not at the source.
  EXPECT_EQ(clone->animation->owner, clone.get());
  // The expression objects are distinct, so the clone does not share them with the source.
  EXPECT_NE(clone->animation->expressions[1].get(), source->animation->expressions[1].get());
  // The times fall before, between and after the spline keys, so both interpolation and the
  // behaviour outside the key span must match.
  for (float t : {-1.0f, 0.0f, 0.3f, 0.5f, 1.7f, 2.5f}) {
    const float2 a = std::get<float2>(variable_value_at(*source, t));
    const float2 b = std::get<float2>(variable_value_at(*clone, t));
    EXPECT_EQ(a.x, b.x) << t;
  }
  // Expression channels follow when the whole animation switches to them.
  source->animation->interpolation = INTERPOLATION_EXPRESSION;
  clone->animation->interpolation = INTERPOLATION_EXPRESSION;
  // With the expression 2*t at t = 1.5 the expected value is 3.
  EXPECT_EQ(std::get<float2>(variable_value_at(*clone, 1.5f)).y, 3.0f);
  // Destroying the source shows the clone still evaluates on its own; 2*t at t = 2 gives 4.
  source.reset();
  EXPECT_EQ(std::get<float2>(variable_value_at(*clone, 2.0f)).y, 4.0f);
}

}  // namespace

namespace {

// Each kind of value as a warning words it.
TEST(VariableValueTextTest, EachKindAsAWarningWordsIt) {
  // The expected wording: an empty value reads "none". Floats are printed short (0.04), with no
  // decimals when whole. Tuples go in parentheses separated by comma and space. Strings are quoted
  // with the newline escaped, and both matrix types read "a matrix".
  const std::pair<typed_value_t, const char*> cases[] = {
      {typed_value_t{}, "none"},
      {true, "true"},
      {int32_t{-3}, "-3"},
      {false, "false"},
      {int2{1, 2}, "(1, 2)"},
      {int3{1, 2, 3}, "(1, 2, 3)"},
      {int4{1, 2, 3, 4}, "(1, 2, 3, 4)"},
      {0.04f, "0.04"},
      {float2{0.5f, -1.0f}, "(0.5, -1)"},
      {float3{0.5f, 0.0f, -2.0f}, "(0.5, 0, -2)"},
      {float4{1.0f, 2.0f, 3.0f, 4.5f}, "(1, 2, 3, 4.5)"},
      {color_t{0.15f, 0.4f, 1.0f, 1.0f}, "(0.15, 0.4, 1, 1)"},
      {std::string("a\nb"), "\"a\\nb\""},
      {float3x3{}, "a matrix"},
      {float4x4{}, "a matrix"},
  };
  // The expected text doubles as the failure label.
  for (const auto& [value, text] : cases) EXPECT_EQ(variable_value_text(value), text) << text;
}

}  // namespace
