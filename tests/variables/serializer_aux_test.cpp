/*
 * Exercises the loaders and savers of serializer_aux and range_value on tables parsed from inline
 * text, capturing every log record through a sink installed as the current logger. SetUp swaps in
 * the fixture's logger and TearDown puts the previous one back, so each test sees only its own
 * messages. parse keeps each parsed root alive in roots_, so the references it returns stay valid
 * for the whole test. The tests fix the handling of type codes, defaults and warnings for values,
 * variables and animations, the one-time warnings of expression channels, range-value number
 * handling, and owner_path naming.
 */
#include <gtest/gtest.h>

#include <fmt/printf.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/log.h"
#include "text/serial_reader.h"
#include "variables/range_value.h"
#include "variables/serializer_aux.h"

namespace {

// Keeps "LEVEL message" strings and record locations in two parallel vectors, so index i of each
// refers to the same record.
class capture_sink_t : public logger::log_sink_t {
 public:
  void write(const logger::log_record_t& record) override {
    messages.push_back(fmt::sprintf("%s %s", record.level_name, record.message));
    locations.push_back(record.location);
  }
  std::vector<std::string> messages;
  std::vector<std::string> locations;
};

// Parses the text of a table and captures what the loaders log.
class SerializerAuxTest : public testing::Test {
 protected:
  // The sink is added before the logger becomes current, and the old current logger is remembered
  // so TearDown can restore it even when a test fails.
  void SetUp() override {
    logger_.sinks.push_back({&sink_, -1});
    previous_ = logger::current_logger();
    logger::set_current_logger(&logger_);
  }
  void TearDown() override { logger::set_current_logger(previous_); }

  // A failed parse is reported and replaced by an empty value, so the test goes on with an empty
  // table. Roots are held by unique_ptr, so growing the vector moves only the pointers and earlier
  // references stay valid.
  const serial::value_t& parse(const std::string& text) {
    auto parsed = serial::parse_text(text, "");
    EXPECT_TRUE(parsed.has_value()) << text << ": " << (parsed ? "" : parsed.error());
    roots_.push_back(parsed ? std::move(*parsed) : std::make_unique<serial::value_t>());
    return *roots_.back();
  }

  // The float variable "fade" of the block "tunnel", animated by one expression channel.
  void load_expression_fade(const char* expression, variable_t& v) {
    // "fade" sits inside a root table named "tunnel", which is why the warnings below are prefixed
    // "tunnel/fade" through owner_path.
    const serial::value_t& root = parse(fmt::sprintf(
        "name = \"tunnel\"\nfade = {name = \"fade\", type = 6, default = {type = 6, value = 0.5}, "
        "has-animation = true, anim = {type = 6, interpolation = 5, expr_0 = \"%s\"}}",
        expression));
    load_variable(root.get("fade", serial::value_kind_t::table), v);
  }

  // Loads the expression with nothing logged before; the channel keeps an expression (`kept` says
  // what of it), and the load logs `warning` alone, or nothing when it is empty.
  void load_expression_logging(const char* expression, variable_t& v, const char* kept, const std::string& warning) {
    // Only messages are cleared, so sink_.locations keeps earlier entries and its indices no
    // longer match messages after this point.
    sink_.messages.clear();
    load_expression_fade(expression, v);
    ASSERT_NE(v.animation, nullptr);
    ASSERT_NE(v.animation->expressions[0], nullptr) << kept;
    if (!warning.empty()) {
      ASSERT_EQ(sink_.messages.size(), 1u);
      EXPECT_EQ(sink_.messages[0], warning);
    } else {
      // The streamed message is evaluated only when the expectation fails, and that happens only
      // when messages[0] exists.
      EXPECT_TRUE(sink_.messages.empty()) << sink_.messages[0];
    }
  }

  // Receives every record routed through logger_ while the test runs.
  capture_sink_t sink_;
  logger::logger_t logger_{-1};
  logger::logger_t* previous_ = nullptr;
  // Owns every tree parse returns, for the lifetime of the test.
  std::vector<std::unique_ptr<serial::value_t>> roots_;
};

// Type codes used here: 1 bool, 2 int, 3 to 5 int2 to int4, 6 float, 7 to 9 float2 to float4, 10
// color, 11 string. Numbers convert by truncation toward zero (2.9 to 2, -2.9 to -2, even for the
// code 2.7), a missing value gives the type's zero, and a three-part color gets alpha 1. The case
// 257 loads as a bool, like code 1.
TEST_F(SerializerAuxTest, TypedValueTablesLoadByTheirTypeCode) {
  struct load_case_t {
    const char* text;
    typed_value_t expected;
    // A value of another kind than its code reads as zeros, with this warning.
    const char* warning = nullptr;
  };
  const std::vector<load_case_t> cases = {
      {"type = 6\nvalue = 2", 2.0f},
      {"type = 6\nvalue = 2.5", 2.5f},
      {"type = 6", 0.0f},
      {"type = 2\nvalue = 2.9", int32_t{2}},
      {"type = 2\nvalue = -2.9", int32_t{-2}},
      {"type = 2.7\nvalue = 5", int32_t{5}},  // a float code is truncated
      {"type = 3\nvalue = float2(1, 2)", int2{0, 0},
       "WRN project: value (a vector) is not a vector of the variable's type; using zero"},
      {"type = 3\nvalue = int2(1, 2)", int2{1, 2}},
      {"type = 4\nvalue = int3(1, 2, 3)", int3{1, 2, 3}},
      {"type = 5\nvalue = int4(1, 2, 3, 4)", int4{1, 2, 3, 4}},
      {"type = 7\nvalue = float2(1.5, 2)", float2{1.5f, 2}},
      {"type = 8\nvalue = float3(1, 2, 3)", float3{1, 2, 3}},
      {"type = 9\nvalue = float4(1, 2, 3, 4)", float4{1, 2, 3, 4}},
      {"type = 9\nvalue = color(1, 2, 3, 4)", float4{0, 0, 0, 0},
       "WRN project: value (a vector) is not a vector of the variable's type; using zero"},
      {"type = 10", color_t{0, 0, 0, 0}},
      {"type = 10\nvalue = color(1, 0.5, 0)", color_t{1, 0.5f, 0, 1}},
      {"type = 11\nvalue = \"some text\"", std::string("some text")},
      {"type = 11\nvalue = 3", std::string(), "WRN project: value 3 is not a string; using zero"},
      {"type = 1\nvalue = true", true},
      {"type = 1\nvalue = 1", false, "WRN project: value 1 is not true or false; using zero"},
      {"type = 1", false},
      {"type = 257\nvalue = true", true},
  };
  for (const load_case_t& c : cases) {
    sink_.messages.clear();
    // Starting each case from a string means that a passing load must replace the variant's kind,
    // not just its value.
    typed_value_t value = std::string("before");
    EXPECT_TRUE(load_typed_value(parse(c.text), value)) << c.text;
    EXPECT_EQ(value.index(), c.expected.index()) << c.text;
    EXPECT_TRUE(value_equals(value, c.expected)) << c.text;
    EXPECT_EQ(sink_.messages, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{})
        << c.text;
  }
}

// Codes 12, 13, 14 and 0, a negative code and a missing type all make the load return false and
// leave the target untouched, with one warning each.
TEST_F(SerializerAuxTest, UnsupportedTypeCodesWarnAndKeepTheValue) {
  for (const char* text : {"type = 12", "type = 13", "type = 0\nvalue = 1", "", "type = 14", "type = -1"}) {
    sink_.messages.clear();
    typed_value_t value = 7.0f;
    EXPECT_FALSE(load_typed_value(parse(text), value)) << text;
    EXPECT_TRUE(value_equals(value, 7.0f)) << text;
    ASSERT_EQ(sink_.messages.size(), 1u) << text;
    EXPECT_EQ(sink_.messages[0].substr(0, 40), "WRN attempting to load unsupported type:") << text;
  }
  sink_.messages.clear();
  typed_value_t value;
  load_typed_value(parse("type = 12"), value);
  EXPECT_EQ(sink_.messages[0], "WRN attempting to load unsupported type: 12");
  // The location shows the warning is issued inside serializer_aux itself, not by the caller.
  EXPECT_NE(sink_.locations[0].find("serializer_aux"), std::string::npos);
  load_typed_value(parse("type = 511"), value);
  // Code 511 is reported as 255, which matches 257 loading as code 1 above: only the low byte of
  // the code is used.
  EXPECT_EQ(sink_.messages[1], "WRN attempting to load unsupported type: 255");
}

// A table without a value key takes its default and marks changed. A value key equal to the
// default still counts as found, so changed stays false.
TEST_F(SerializerAuxTest, VariableTablesTakeTheirDefaults) {
  variable_t without_value;
  load_variable(parse("name = \"gain\"\nflags = 0\ntype = 6\ndefault = {type = 6, value = 0.5}"),
                without_value);
  EXPECT_EQ(without_value.name, "gain");
  EXPECT_EQ(without_value.type, VT_FLOAT);
  EXPECT_TRUE(value_equals(without_value.value.value, 0.5f));
  EXPECT_TRUE(without_value.value.changed);

  variable_t equal_value;
  load_variable(parse("type = 6\ndefault = {type = 6, value = 0.5}\nvalue = {type = 6, value = 0.5}"),
                equal_value);
  EXPECT_TRUE(value_equals(equal_value.value.value, 0.5f));
  EXPECT_FALSE(equal_value.value.changed);

  const std::string ranged =
      "type = 2\ndefault = {type = 2, value = 3}\nmin = {type = 2, value = 1}\n"
      "max = {type = 2, value = 9}\n";
  // min and max are kept only when the flags ask for them, whatever the table holds: flags 6 keep
  // both, 4 keeps only max, and 0 keeps neither.
  variable_t no_range;
  load_variable(parse(ranged + "flags = 0"), no_range);
  EXPECT_EQ(no_range.min.index(), TV_EMPTY);
  EXPECT_EQ(no_range.max.index(), TV_EMPTY);
  variable_t with_range;
  load_variable(parse(ranged + "flags = 6"), with_range);
  EXPECT_TRUE(value_equals(with_range.min, int32_t{1}));
  EXPECT_TRUE(value_equals(with_range.max, int32_t{9}));
  variable_t only_max;
  load_variable(parse(ranged + "flags = 4"), only_max);
  EXPECT_EQ(only_max.min.index(), TV_EMPTY);
  EXPECT_TRUE(value_equals(only_max.max, int32_t{9}));

  EXPECT_TRUE(sink_.messages.empty());

  // "has-animation" must be a bool holding true; another kind is said.
  variable_t not_animated;
  load_variable(parse("type = 6\ndefault = {type = 6}\nhas-animation = 1\nanim = {type = 6}"), not_animated);
  EXPECT_EQ(not_animated.animation, nullptr);
  EXPECT_EQ(sink_.messages,
            std::vector<std::string>{"WRN project: has-animation 1 is not true or false; using false"});
}

// Of the six entries in channel_0, three survive, in file order and unsorted. An entry without a
// time gets time 0, while an entry without a value, a bare number and a string value are all
// dropped. interpolation 1.9 truncates to 1, and easing, absent, takes 3.
TEST_F(SerializerAuxTest, AnimationTablesReadTheirKeysInFileOrder) {
  variable_t v;
  const char* text =
      "type = 6\ndefault = {type = 6, value = 4}\nhas-animation = true\n"
      "anim = {type = 6, repeat = 2, interpolation = 1.9, speed = 3, channel_0 = ["
      "{time = 2, value = 1}, {value = 5}, {time = 1}, 7, {time = 0.5, value = 2.5}, {time = 3, value = "
      "\"x\"}], "
      "channel_1 = [{time = 1, value = 1}], expr_0 = \"t*2\"}";
  load_variable(parse(text), v);
  ASSERT_NE(v.animation, nullptr);
  const animation_t& a = *v.animation;
  EXPECT_EQ(a.owner, &v);
  EXPECT_EQ(a.repeat, 2);
  EXPECT_EQ(a.interpolation, 1);
  EXPECT_EQ(a.easing_type, 3);
  EXPECT_EQ(a.speed, 3.0f);
  ASSERT_EQ(a.keys[0].size(), 3u);
  EXPECT_EQ(a.keys[0][0].time, 2.0f);
  EXPECT_EQ(a.keys[0][0].value, 1.0f);
  EXPECT_EQ(a.keys[0][1].time, 0.0f);
  EXPECT_EQ(a.keys[0][1].value, 5.0f);
  EXPECT_EQ(a.keys[0][2].time, 0.5f);
  EXPECT_TRUE(a.keys[1].empty());  // beyond the channel count of a float
  EXPECT_EQ(a.expression_texts[0], "t*2");
  ASSERT_NE(a.expressions[0], nullptr);

  // Defaults of a bare table; an empty text keeps an earlier expression.
  animation_t b;
  set_channel_expression(b, 0, "1+1");
  b.keys[0] = {{0, 1}};
  load_animation(parse("expr_0 = \"\""), b);
  EXPECT_EQ(b.type, VT_NONE);
  EXPECT_EQ(b.repeat, 0);
  EXPECT_EQ(b.interpolation, 3);
  EXPECT_EQ(b.easing_type, 3);
  EXPECT_EQ(b.speed, 1.0f);
  EXPECT_TRUE(b.keys[0].empty());
  EXPECT_EQ(b.expression_texts[0], "1+1");
}

// An expression the parser read only in part (an operator with nothing it can read after it) is
// checked for unknown functions without reading the missing part, and evaluates.
TEST_F(SerializerAuxTest, ExpressionReadInPartLoadsAndEvaluates) {
  variable_t v;
  load_variable(parse("type = 6\ndefault = {type = 6, value = 4}\nhas-animation = true\n"
                      "anim = {type = 6, interpolation = 5, expr_0 = \"sin/'(t)\"}"),
                v);
  ASSERT_NE(v.animation, nullptr);
  EXPECT_STREQ(animation_driver(*v.animation), "an expression");
  for (float t : {0.0f, 1.0f}) evaluate_variable_at(v, t);
}

// A name an expression reads that is not "t" reads 0; the load names it once with the block and
// the key, and the frames after it add nothing. Called names are functions, and "t" is the time.
TEST_F(SerializerAuxTest, ExpressionReadingAnUnknownVariableIsNamedOnceAtLoad) {
  struct case_t {
    const char* expression;
    const char* named;  // the end of the warning, or null for none
    float at_two;       // the channel's value at t = 2
  };
  const case_t cases[] = {
      {"t + lag", "names lag, not a variable of an expression (its only one is t); it reads 0", 2.0f},
      {"speed * t + phase - speed",
       "names speed, phase, not variables of an expression (its only one is t); they read 0", 0.0f},
      {"t > 1 ? a : 3", "names a, not a variable of an expression (its only one is t); it reads 0", 0.0f},
      {"-rate + max(t, lo)", "names rate, lo, not variables of an expression (its only one is t); they read 0",
       2.0f},
      {"T * 2", "names T, not a variable of an expression (its only one is t); it reads 0", 0.0f},
      {"sin(t) * 0 + clamp(t, 0, 1)", nullptr, 1.0f},
      {"(max)(t, 1) + t", nullptr, 4.0f},
      {"t * 2", nullptr, 4.0f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.expression);
    variable_t v;
    ASSERT_NO_FATAL_FAILURE(load_expression_logging(
        c.expression, v, "the channel keeps its expression",
        c.named ? fmt::sprintf("WRN tunnel/fade: expr_0 \"%s\" %s", c.expression, c.named) : ""));
    const size_t logged = sink_.messages.size();
    // Three evaluations of the same time must keep giving the same value and add no log lines, so
    // the warning belongs to the load alone.
    for (int frame = 0; frame < 3; ++frame) EXPECT_FLOAT_EQ(std::get<float>(variable_value_at(v, 2.0f)), c.at_two);
    EXPECT_EQ(sink_.messages.size(), logged) << "frames log nothing";
  }
}

// The parser drops a call or group that a text leaves open and reads the rest: the load names it once,
// the channel keeps the part it read. A text whose parentheses close, or that ends its tokens (at a
// character no token starts with) before a '(', is read whole.
TEST_F(SerializerAuxTest, ExpressionLeavingAParenthesisOpenIsNamedOnceAtLoad) {
  struct case_t {
    const char* expression;
    bool named;
    float at_two;  // the channel's value at t = 2
  };
  const case_t cases[] = {
      {"1.5 + sin(t*0.5", true, 1.5f},
      {"t + 2*(t - 1", true, 2.0f},
      {"t + max(1, (t)", true, 2.0f},
      {"t + (1 + max(t, 3)", true, 2.0f},
      {"1.5 + sin(t*0.5)", false, 1.5f + std::sin(1.0f)},
      {"t + 2*(t - 1)", false, 4.0f},
      {"t + 1) + (", false, 3.0f},
      {"t + 1 $ (", false, 3.0f},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.expression);
    variable_t v;
    ASSERT_NO_FATAL_FAILURE(load_expression_logging(
        c.expression, v, "the channel keeps what the parser read",
        c.named ? fmt::sprintf("WRN tunnel/fade: expr_0 \"%s\" leaves a ( unclosed; the call or group it opens "
                               "reads 0",
                               c.expression)
                : ""));
    EXPECT_FLOAT_EQ(std::get<float>(variable_value_at(v, 2.0f)), c.at_two);
  }
}

// What moves a variable: keys under an interpolation that follows them, or an expression.
TEST_F(SerializerAuxTest, AnimationDriverNamesKeysOrAnExpression) {
  struct case_t {
    const char* anim;
    const char* driver;
  };
  const case_t cases[] = {
      {"{type = 6, channel_0 = [{time = 0, value = 1}]}", "keys"},
      {"{type = 8, channel_2 = [{time = 0, value = 1}]}", "keys"},
      {"{type = 6, interpolation = 0, channel_0 = [{time = 0, value = 1}]}", nullptr},
      {"{type = 6, channel_1 = [{time = 0, value = 1}]}", nullptr},
      {"{type = 6}", nullptr},
      {"{type = 6, interpolation = 5, expr_0 = \"t\"}", "an expression"},
  };
  for (const case_t& c : cases) {
    variable_t v;
    load_variable(
        parse(std::string("type = 6\ndefault = {type = 6, value = 4}\nhas-animation = true\nanim = ") +
              c.anim),
        v);
    ASSERT_NE(v.animation, nullptr) << c.anim;
    const char* driver = animation_driver(*v.animation);
    EXPECT_EQ(driver ? std::string(driver) : "none", c.driver ? std::string(c.driver) : "none") << c.anim;
  }
}

// Without a type, the keys are still loaded, but evaluation gives the variable's own value (1, 2,
// 3) at every time.
TEST_F(SerializerAuxTest, AnimationWithoutTypeGivesTheCurrentValue) {
  variable_t v;
  load_variable(parse("type = 8\ndefault = {type = 8, value = float3(1, 2, 3)}\nhas-animation = true\n"
                      "anim = {channel_0 = [{time = 0, value = 9}, {time = 1, value = 10}]}"),
                v);
  ASSERT_NE(v.animation, nullptr);
  EXPECT_EQ(v.animation->type, VT_NONE);
  EXPECT_EQ(v.animation->keys[0].size(), 2u);
  for (float t : {0.0f, 0.5f, 4.0f}) {
    const float3 value = std::get<float3>(variable_value_at(v, t));
    EXPECT_EQ(value.x, 1.0f);
    EXPECT_EQ(value.z, 3.0f);
  }
}

// A float3 animation on a float variable makes evaluate_variable_at report false and leaves the
// float at 1, instead of replacing it with a value of another kind.
TEST_F(SerializerAuxTest, AnimationOfAnotherTypeNeverChangesTheValuesType) {
  variable_t v;
  load_variable(parse("type = 6\ndefault = {type = 6, value = 1}\nhas-animation = true\n"
                      "anim = {type = 8, channel_0 = [{time = 0, value = 9}]}"),
                v);
  v.value.changed = false;
  EXPECT_FALSE(evaluate_variable_at(v, 0.0f));
  EXPECT_TRUE(value_equals(v.value.value, 1.0f));
}

// Only table entries are loaded. The plain number under count is treated as missing, which is
// logged at info level from range_value and leaves count's object unchanged.
TEST_F(SerializerAuxTest, LoadVariablesReplacesFoundMembersOnly) {
  variable_ptr_t gain = construct_variable("gain", VT_FLOAT, 1.0f);
  variable_ptr_t count = construct_variable("count", VT_INT, int32_t{2});
  variable_ptr_t old_gain = gain;
  variable_ptr_t* members[] = {&gain, &count};
  load_variables(parse("gain = {name = \"gain\", type = 6, default = {type = 6, value = 0.25}}\n"
                       "count = 5\n"),
                 members);
  EXPECT_NE(gain, old_gain);
  EXPECT_TRUE(value_equals(gain->value.value, 0.25f));
  EXPECT_TRUE(value_equals(old_gain->value.value, 1.0f));  // its other holders keep the old object
  EXPECT_TRUE(value_equals(count->value.value, int32_t{2}));
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0], "INF Unable to find count, using default values");
  EXPECT_NE(sink_.locations[0].find("range_value"), std::string::npos);
}

// A missing key yields a fresh empty variable with changed set, and the absent table reads as type
// 0, which gives the unsupported-type warning.
TEST_F(SerializerAuxTest, LoadVariableAtAMissingKey) {
  const serial::value_t& table =
      parse("pos = {name = \"pos\", type = 8, default = {type = 8, value = float3(1, 2, 3)}}");
  variable_ptr_t pos = load_variable_at(table, "pos");
  EXPECT_EQ(pos->name, "pos");
  EXPECT_TRUE(value_equals(pos->value.value, float3{1, 2, 3}));
  EXPECT_TRUE(sink_.messages.empty());

  variable_ptr_t missing = load_variable_at(table, "dir");
  EXPECT_TRUE(missing->name.empty());
  EXPECT_EQ(missing->type, VT_NONE);
  EXPECT_EQ(missing->value.value.index(), TV_EMPTY);
  EXPECT_TRUE(missing->value.changed);
  ASSERT_EQ(sink_.messages.size(), 1u);
  EXPECT_EQ(sink_.messages[0], "WRN attempting to load unsupported type: 0");

  // The keeping form leaves the caller's variable, so its value keeps its type.
  variable_ptr_t dir = construct_variable("dir", VT_FLOAT3, float3{0, 0, 1});
  // When the key is missing the given variable itself comes back; when it is found a new object is
  // returned.
  EXPECT_EQ(load_variable_at(table, "dir", dir), dir);
  EXPECT_NE(load_variable_at(table, "pos", dir), dir);
  // Without a variable to keep, a missing table still gives a fresh empty one.
  variable_ptr_t fresh = load_variable_at(table, "dir", nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->type, VT_NONE);
  EXPECT_EQ(fresh->value.value.index(), TV_EMPTY);
}

// Numbers convert in both directions, ints truncating toward zero. Strings, bools and a missing
// key leave the previous value in place. Saving through the base reference writes the int as an
// int kind and the float as a float kind.
TEST_F(SerializerAuxTest, RangeValuesLoadNumbersOnly) {
  range_value_t<int> count("count", 4);
  range_value_t<float> gain("gain", 0.5f);
  count.load(parse("count = 2.9\ngain = 3"));
  gain.load(parse("count = 2.9\ngain = 3"));
  EXPECT_EQ(count.value, 2);
  EXPECT_EQ(gain.value, 3.0f);
  count.load(parse("count = \"seven\"\ngain = true"));
  gain.load(parse("count = \"seven\"\ngain = true"));
  EXPECT_EQ(count.value, 2);
  EXPECT_EQ(gain.value, 3.0f);
  count.load(parse(""));
  EXPECT_EQ(count.value, 2);
  count.load(parse("count = -2.9"));
  EXPECT_EQ(count.value, -2);

  serial::value_t table;
  const range_value_base_t& base = count;
  base.save(table);
  gain.save(table);
  EXPECT_EQ(table.get("count", serial::value_kind_t::int_).payload.i[0], -2);
  EXPECT_EQ(table.get("gain", serial::value_kind_t::float_).payload.f[0], 3.0f);
}

// A null entry in the array and a null variable_ptr_t are both skipped without logging, so no
// "Unable to find" line appears for them.
TEST_F(SerializerAuxTest, LoadVariablesSkipsEmptyMembers) {
  variable_ptr_t none;
  variable_ptr_t gain = construct_variable("gain", VT_FLOAT, 1.0f);
  variable_ptr_t* members[] = {nullptr, &none, &gain};
  load_variables(parse("gain = {name = \"gain\", type = 6, default = {type = 6, value = 0.25}}\n"), members);
  EXPECT_EQ(none, nullptr);
  ASSERT_NE(gain, nullptr);
  EXPECT_TRUE(value_equals(gain->value.value, 0.25f));
  EXPECT_TRUE(sink_.messages.empty());
}

// Ints above 2^24 have no exact float: they must not pass through one.
TEST_F(SerializerAuxTest, RangeIntsKeepEveryBitThroughSaveAndLoad) {
  // 16777217 is 2^24 + 1, the first int a float cannot hold; the other values are the int32
  // extremes and a large ordinary value.
  for (int32_t v : {16777217, -16777217, 2147483647, -2147483647 - 1, 123456789}) {
    range_value_t<int> saved("count", v);
    serial::value_t table;
    saved.save(table);
    range_value_t<int> loaded("count", 0);
    loaded.load(table);
    EXPECT_EQ(loaded.value, v);
  }
  // The same holds when the int comes from parsed text rather than a saved table.
  range_value_t<int> read("count", 0);
  read.load(parse("count = 16777217"));
  EXPECT_EQ(read.value, 16777217);
}

// The saved table's keys, each holding its own field (the fft pair is written though never read).
TEST_F(SerializerAuxTest, SavedAnimationTablesNameEveryField) {
  animation_t a;
  a.type = VT_FLOAT2;
  a.repeat = 2;
  a.interpolation = 3;
  a.easing_type = 4;
  a.speed = 1.5f;
  a.fft_band = 5;
  a.fft_factor = 0.25f;
  a.keys[1].push_back({0.5f, 7.0f});
  serial::value_t table;
  // The saver writes hyphenated keys, skips an empty channel (channel_0 is absent) and writes
  // expr_ keys as empty strings even when no expression is set.
  save_animation(table, a);
  using serial::value_kind_t;
  const struct {
    const char* key;
    int32_t value;
  } ints[] = {{"type", VT_FLOAT2}, {"repeat", 2}, {"interpolation", 3}, {"easing-type", 4}, {"fft-band", 5}};
  for (const auto& c : ints) EXPECT_EQ(table.get(c.key, value_kind_t::int_).payload.i[0], c.value) << c.key;
  EXPECT_EQ(table.get("speed", value_kind_t::float_).payload.f[0], 1.5f);
  EXPECT_EQ(table.get("fft-factor", value_kind_t::float_).payload.f[0], 0.25f);
  EXPECT_FALSE(table.get("channel_0", value_kind_t::array).valid);
  ASSERT_EQ(table.get_array("channel_1").size(), 1u);
  EXPECT_EQ(table.get_array("channel_1")[0].get_float("time", 0.0f), 0.5f);
  EXPECT_EQ(table.get_array("channel_1")[0].get_float("value", 0.0f), 7.0f);
  EXPECT_EQ(table.get_string("expr_0", "none"), "");
  EXPECT_EQ(table.get_string("expr_1", "none"), "");
}

// Named tables from the root down, joined by slashes; unnamed levels are skipped. Without a name on
// the way, a table of the root, or one inside it, goes by the root table's key; an item of a root
// array, by "project".
TEST_F(SerializerAuxTest, OwnerPathNamesTheTablesFromTheRootDown) {
  // c's path skips the unnamed b. soundsystem has no name, so it and its child beat-params both go
  // by the root key "soundsystem". The root and an item of the root array blocks both give
  // "project".
  const serial::value_t& root = parse(
      "[a]\nname = \"outer\"\n[a.b]\n[a.b.c]\nname = \"inner\"\n[soundsystem]\nvolume = \"0.7\"\n"
      "[soundsystem.beat-params]\nc = 1\n[[blocks]]\nid = 1\n");
  using serial::value_kind_t;
  const serial::value_t& a = root.get("a", value_kind_t::table);
  const serial::value_t& c = a.get("b", value_kind_t::table).get("c", value_kind_t::table);
  ASSERT_TRUE(c.valid);
  EXPECT_EQ(owner_path(c), "outer/inner");
  EXPECT_EQ(owner_path(a), "outer");
  EXPECT_EQ(owner_path(root), "project");
  const serial::value_t& sound = root.get("soundsystem", value_kind_t::table);
  EXPECT_EQ(owner_path(sound), "soundsystem");
  EXPECT_EQ(owner_path(sound.get("beat-params", value_kind_t::table)), "soundsystem");
  EXPECT_EQ(owner_path(root.get_array("blocks")[0]), "project");
}

}  // namespace
