/*
 * Writes variables, their typed values and their animations into serial tables, and reads them
 * back, logging a warning wherever a table holds something that would otherwise be read silently
 * as a default. save_variable and load_variable are the entry points: each hands its "default",
 * "value", "min" and "max" subtables to save_typed_value or load_typed_value, and its "anim" table
 * to save_animation or load_animation. The three loaders name the table they read through
 * owner_path, which follows the parent links of the serial tree, so each warning says where in the
 * project it comes from.
 */
#include "variables/serializer_aux.h"

#include <fmt/printf.h>

#include <algorithm>
#include <iterator>

#include "support/log.h"
#include "support/log_text.h"
#include "variables/checked_read.h"
#include "variables/expression.h"
#include "variables/expression_context.h"
#include "variables/expression_names.h"
#include "variables/known_keys.h"
#include "variables/value_range.h"

using serial::value_kind_t;
using serial::value_t;

namespace {

void add_int(value_t& table, const std::string& name, int32_t value) {
  table.add(name, value_kind_t::int_)->payload.i[0] = value;
}

// A bool takes the first int slot as 1 or 0; load_typed_value reads it back by comparing with 1.
void add_bool(value_t& table, const std::string& name, bool value) {
  table.add(name, value_kind_t::bool_)->payload.i[0] = value ? 1 : 0;
}

// Values fill the payload slots from 0 upward under the key "value", one slot per component;
// callers pass two to four of them.
void add_ints(value_t& table, value_kind_t kind, std::initializer_list<int32_t> values) {
  value_t* node = table.add("value", kind);
  int i = 0;
  for (int32_t v : values) node->payload.i[i++] = v;
}

void add_floats(value_t& table, value_kind_t kind, std::initializer_list<float> values) {
  value_t* node = table.add("value", kind);
  int i = 0;
  for (float v : values) node->payload.f[i++] = v;
}

// "type" read as an int, reduced to its low 8 bits.
uint8_t read_type_code(const value_t& table) { return static_cast<uint8_t>(table.get_int("type", 0)); }

// The payload of a child of exactly that kind, zeros otherwise.
serial::payload_t payload_of(const value_t& table, value_kind_t kind) {
  return table.get("value", kind).payload;
}

// The first function an expression calls that the context does not have; empty when none. A part
// the parser left empty (text it could not read after an operator) calls nothing.
std::string unknown_function(const parser::expression_t* expression, const expression_context_t& context) {
  using namespace parser;
  if (!expression) return {};
  // The search is depth first and left to right, and a callee is checked before its arguments: in
  // f(g(x)) + h() with none of them known, f is returned.
  switch (expression->kind()) {
    case EXPR_PREFIX:
      return unknown_function(static_cast<const prefix_expression_t&>(*expression).operand.get(), context);
    case EXPR_BINOP: {
      const auto& binop = static_cast<const binop_expression_t&>(*expression);
      std::string found = unknown_function(binop.left.get(), context);
      return found.empty() ? unknown_function(binop.right.get(), context) : found;
    }
    // Both sides of an assignment are searched here, while the name walk in expression_names reads
    // neither side.
    case EXPR_ASSIGNMENT: {
      const auto& assignment = static_cast<const assignment_expression_t&>(*expression);
      std::string found = unknown_function(assignment.left.get(), context);
      return found.empty() ? unknown_function(assignment.right.get(), context) : found;
    }
    case EXPR_TERNARY: {
      const auto& ternary = static_cast<const ternary_expression_t&>(*expression);
      for (const expression_ptr_t* part : {&ternary.condition, &ternary.then_part, &ternary.else_part}) {
        std::string found = unknown_function(part->get(), context);
        if (!found.empty()) return found;
      }
      return {};
    }
    case EXPR_CALL: {
      const auto& call = static_cast<const call_expression_t&>(*expression);
      // A callee that is not a plain name cannot be looked up, so this text is returned as though
      // it were an unknown name, and the caller then drops the expression.
      if (!call.callee || call.callee->kind() != EXPR_NAME) return "(a call of an expression)";
      const std::string& name = static_cast<const name_expression_t&>(*call.callee).name;
      if (!context.find_function(name)) return name;
      for (const expression_ptr_t& argument : call.arguments) {
        std::string found = unknown_function(argument.get(), context);
        if (!found.empty()) return found;
      }
      return {};
    }
    // Names and numbers call nothing.
    default:
      return {};
  }
}

// The node kinds a value of a type code is read from (a second kind only for numbers), by code; null
// for codes that have none.
const value_kind_t* value_kinds_of(uint8_t code) {
  using k = value_kind_t;
  // Rows are indexed by the type code itself, so their order must follow the numbering of the VT_
  // codes; both number rows accept an int or a float node.
  static const value_kind_t kinds[][2] = {
      {k::null, k::null},     {k::bool_, k::bool_},   {k::int_, k::float_}, {k::int2, k::int2},
      {k::int3, k::int3},     {k::int4, k::int4},     {k::int_, k::float_}, {k::float2, k::float2},
      {k::float3, k::float3}, {k::float4, k::float4}, {k::color, k::color}, {k::string, k::string}};
  // Any code outside the span from VT_BOOL to VT_STRING gets null, and load_typed_value then skips
  // the kind check.
  return code >= VT_BOOL && code <= VT_STRING ? kinds[code] : nullptr;
}

// This is the wording check_kind puts in its warning for what "value" should hold; every code not
// named here, vectors included, falls to the last phrase.
const char* value_kind_text(uint8_t code) {
  switch (code) {
    case VT_BOOL:
      return "true or false";
    case VT_INT:
    case VT_FLOAT:
      return "a number";
    case VT_COLOR:
      return "a colour";
    case VT_STRING:
      return "a string";
    default:
      return "a vector of the variable's type";
  }
}

}  // namespace

// Each table on the way up that has a string "name" is put in front, outermost first: a table
// named "speed" inside one named "blur" gives "blur/speed". Unnamed tables and non-table nodes add
// nothing.
std::string owner_path(const value_t& table) {
  std::string path;
  for (const value_t* node = &table; node; node = node->parent) {
    if (node->kind != value_kind_t::table) continue;
    const value_t& name = node->get("name", value_kind_t::string);
    if (!name.valid) continue;
    path = path.empty() ? name.text : name.text + "/" + path;
  }
  if (!path.empty()) return path;
  // No table on the way names itself: a table of the root ("settings", "soundsystem") or one inside
  // it goes by that table's key, so that a line about "volume" says where it is.
  const value_t* top = &table;
  while (top->parent && top->parent->parent) top = top->parent;
  // top ends one level below the root, and the key returned is the one the root holds it under.
  // The root itself, or a top that is not a table, gives "project".
  if (top->parent && top->parent->kind == value_kind_t::table && top->kind == value_kind_t::table)
    for (const auto& [key, child] : top->parent->children)
      if (child.get() == top) return key;
  return "project";
}

void save_typed_value(value_t& table, const typed_value_t& value) {
  const variable_type_t type = variable_type_of_value(value);
  // A value of type VT_NONE writes nothing at all, not even "type".
  if (type == VT_NONE) return;
  add_int(table, "type", type);
  // Each alternative writes the node kind that value_kinds_of expects for its type code, so saving
  // and loading must change together.
  std::visit(
      [&](const auto& v) {
        using held_t = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<held_t, bool>) {
          add_bool(table, "value", v);
        } else if constexpr (std::is_same_v<held_t, int32_t>) {
          add_int(table, "value", v);
        } else if constexpr (std::is_same_v<held_t, int2>) {
          add_ints(table, value_kind_t::int2, {v.x, v.y});
        } else if constexpr (std::is_same_v<held_t, int3>) {
          add_ints(table, value_kind_t::int3, {v.x, v.y, v.z});
        } else if constexpr (std::is_same_v<held_t, int4>) {
          add_ints(table, value_kind_t::int4, {v.x, v.y, v.z, v.w});
        } else if constexpr (std::is_same_v<held_t, float>) {
          table.add_float("value", v);
        } else if constexpr (std::is_same_v<held_t, float2>) {
          add_floats(table, value_kind_t::float2, {v.x, v.y});
        } else if constexpr (std::is_same_v<held_t, float3>) {
          add_floats(table, value_kind_t::float3, {v.x, v.y, v.z});
        } else if constexpr (std::is_same_v<held_t, float4>) {
          add_floats(table, value_kind_t::float4, {v.x, v.y, v.z, v.w});
        } else if constexpr (std::is_same_v<held_t, color_t>) {
          add_floats(table, value_kind_t::color, {v.r, v.g, v.b, v.a});
        } else if constexpr (std::is_same_v<held_t, std::string>) {
          table.add_string("value", v);
        }
        // Matrices have no node kind: only their type is written.
      },
      value);
}

// Returns false, with value untouched, only for a code that has no case below, such as VT_NONE or
// a matrix type, and only after a warning; a missing or mistyped "value" still returns true, with
// zero used.
bool load_typed_value(const value_t& table, typed_value_t& value) {
  warn_unknown_keys(table, owner_path(table), "a typed value", typed_value_table_keys);
  // Only the low 8 bits count here, so a stored code of 256 reads as 0.
  const uint8_t code = read_type_code(table);
  if (const value_kind_t* kinds = value_kinds_of(code))
    check_kind(table, "value", {kinds[0], kinds[1]}, value_kind_text(code), "zero");
  switch (code) {
    case VT_BOOL:
      // Only a stored 1 reads as true; any other int in that slot reads as false.
      value = table.get("value", value_kind_t::bool_).payload.i[0] == 1;
      return true;
    case VT_INT:
      value = table.get_int("value", 0);
      return true;
    case VT_FLOAT:
      value = table.get_float("value", 0.0f);
      return true;
    case VT_INT2: {
      const serial::payload_t p = payload_of(table, value_kind_t::int2);
      value = int2{p.i[0], p.i[1]};
      return true;
    }
    case VT_INT3: {
      const serial::payload_t p = payload_of(table, value_kind_t::int3);
      value = int3{p.i[0], p.i[1], p.i[2]};
      return true;
    }
    case VT_INT4: {
      const serial::payload_t p = payload_of(table, value_kind_t::int4);
      value = int4{p.i[0], p.i[1], p.i[2], p.i[3]};
      return true;
    }
    case VT_FLOAT2: {
      const serial::payload_t p = payload_of(table, value_kind_t::float2);
      value = float2{p.f[0], p.f[1]};
      return true;
    }
    case VT_FLOAT3: {
      const serial::payload_t p = payload_of(table, value_kind_t::float3);
      value = float3{p.f[0], p.f[1], p.f[2]};
      return true;
    }
    case VT_FLOAT4: {
      const serial::payload_t p = payload_of(table, value_kind_t::float4);
      value = float4{p.f[0], p.f[1], p.f[2], p.f[3]};
      return true;
    }
    case VT_COLOR: {
      const serial::payload_t p = payload_of(table, value_kind_t::color);
      value = color_t{p.f[0], p.f[1], p.f[2], p.f[3]};
      return true;
    }
    case VT_STRING:
      value = table.get("value", value_kind_t::string).text;
      return true;
    default:
      LOG_WRN("attempting to load unsupported type: %d", code);
      return false;
  }
}

void save_variable(value_t& table, const variable_t& variable) {
  table.add_string("name", variable.name);
  add_int(table, "flags", variable.flags);
  add_int(table, "type", variable.type);
  // "value" is written only when it differs from the default; on load, a missing "value" takes the
  // default's.
  if (!value_equals(variable.value.value, variable.default_value)) {
    save_typed_value(*table.add("value", value_kind_t::table), variable.value.value);
  }
  save_typed_value(*table.add("default", value_kind_t::table), variable.default_value);
  // min and max are written when they hold something, but load_variable reads them back only when
  // VAR_FLAG_HAS_MIN or VAR_FLAG_HAS_MAX is set in "flags".
  if (variable.min.index() != TV_EMPTY)
    save_typed_value(*table.add("min", value_kind_t::table), variable.min);
  if (variable.max.index() != TV_EMPTY)
    save_typed_value(*table.add("max", value_kind_t::table), variable.max);
  add_bool(table, "has-animation", variable.animation != nullptr);
  if (variable.animation) save_animation(*table.add("anim", value_kind_t::table), *variable.animation);
}

// This always returns true; every problem is logged, and the field keeps a fallback.
bool load_variable(const value_t& table, variable_t& variable) {
  warn_unknown_keys(table, owner_path(table), "a variable", variable_table_keys);
  variable.name = read_string(table, "name", "");
  variable.flags = read_int(table, "flags", 0);
  const variable_type_t previous_type = variable.type;
  // The full int is range-checked, while variable.type receives only its low 8 bits, so a code
  // such as 300 is judged as 300, not as the 44 those bits give.
  const int32_t type_code = read_int(table, "type", 0);
  variable.type = static_cast<variable_type_t>(read_type_code(table));
  // The default is read before the type check, so its own type can serve as the fallback there.
  load_typed_value(table.get("default", value_kind_t::table), variable.default_value);
  if (type_code < VT_NONE || type_code > VT_FLOAT4X4) {
    // The default's own type says what the variable holds; a fresh variable has nothing else.
    const variable_type_t fallback = variable_type_of_value(variable.default_value) != VT_NONE
                                         ? variable_type_of_value(variable.default_value)
                                         : previous_type;
    // previous_type is whatever the variable held before this call; load_variables always passes a
    // fresh one from make_empty_variable.
    LOG_WRN("%s: type %d is not a variable type; using %d", escape_for_log(owner_path(table)).c_str(),
            type_code, int(fallback));
    variable.type = fallback;
  }
  const value_t& value = table.get("value", value_kind_t::table);
  if (value.valid) {
    load_typed_value(value, variable.value.value);
  } else if (!value_equals(variable.value.value, variable.default_value)) {
    variable.value.value = variable.default_value;
    variable.value.changed = true;
  }
  if (variable.flags & VAR_FLAG_HAS_MIN)
    load_typed_value(table.get("min", value_kind_t::table), variable.min);
  if (variable.flags & VAR_FLAG_HAS_MAX)
    load_typed_value(table.get("max", value_kind_t::table), variable.max);
  if (read_bool(table, "has-animation", false)) {
    // The animation is built for this variable before its table is read, and load_animation is
    // called even when "anim" is missing.
    variable.animation = construct_animation(&variable);
    const value_t& anim = read_table(table, "anim");
    // Without its table the animation holds the value still, which is not what "has-animation" asks.
    if (!anim.valid)
      warn_value_used_instead(owner_path(table), "has-animation", "true", "has no anim table",
                              "the variable's value");
    load_animation(anim, *variable.animation);
  }
  return true;
}

// Only the channels the animation's type has are written; a channel with no keys gets no array,
// while each channel's "expr_" text is written even when it is empty.
void save_animation(value_t& table, const animation_t& animation) {
  add_int(table, "type", animation.type);
  add_int(table, "repeat", animation.repeat);
  add_int(table, "interpolation", animation.interpolation);
  add_int(table, "easing-type", animation.easing_type);
  table.add_float("speed", animation.speed);
  const int channels = value_component_count(animation.type);
  for (int c = 0; c < channels; ++c) {
    if (animation.keys[c].empty()) continue;
    value_t* array = table.add(fmt::sprintf("channel_%d", c), value_kind_t::array);
    for (const animation_key_t& key : animation.keys[c]) {
      value_t* item = array->append(value_kind_t::table);
      item->add_float("time", key.time);
      item->add_float("value", key.value);
    }
  }
  for (int c = 0; c < channels; ++c)
    table.add_string(fmt::sprintf("expr_%d", c), animation.expression_texts[c]);
  add_int(table, "fft-band", animation.fft_band);
  table.add_float("fft-factor", animation.fft_factor);
}

// This always returns true; each bad field is logged and replaced, as below.
bool load_animation(const value_t& table, animation_t& animation) {
  // The animation's own "type" decides, through value_component_count, how many channels are read
  // below.
  animation.type = static_cast<variable_type_t>(read_type_code(table));
  animation.repeat = read_int(table, "repeat", REPEAT_CLAMP);
  animation.interpolation = read_int(table, "interpolation", INTERPOLATION_LINEAR);
  animation.easing_type = read_int(table, "easing-type", EASING_CUBIC_IN_OUT);
  animation.speed = read_float(table, "speed", 1.0f);
  // Codes past the named ones evaluate as the first: say so, and hold the code that is used.
  const std::string owner = owner_path(table);
  warn_unknown_keys(table, owner, "an animation", animation_table_keys);
  keep_in_range(owner, "repeat", animation.repeat,
                code_between(REPEAT_CLAMP, REPEAT_PING_PONG, "a repeat mode"), int32_t{REPEAT_CLAMP});
  keep_in_range(owner, "interpolation", animation.interpolation,
                code_between(INTERPOLATION_NONE, INTERPOLATION_EXPRESSION, "an interpolation"),
                int32_t{INTERPOLATION_NONE});
  keep_in_range(owner, "easing-type", animation.easing_type,
                code_between(0, EASING_ELASTIC_IN_OUT, "an easing"), 0);
  // Key arrays are played only for interpolations other than none and expression, so the
  // empty-channel and loop checks below apply only when keyed.
  const bool keyed =
      animation.interpolation != INTERPOLATION_NONE && animation.interpolation != INTERPOLATION_EXPRESSION;
  const int channels = value_component_count(animation.type);
  const auto by_time = [](const animation_key_t& a, const animation_key_t& b) { return a.time < b.time; };
  for (int c = 0; c < channels; ++c) {
    std::vector<animation_key_t>& keys = animation.keys[c];
    // Keys already held are dropped first, so loading twice does not append.
    keys.clear();
    const std::string key = fmt::sprintf("channel_%d", c);
    for (const value_t& item : table.get_array(key)) {
      // Array items that are not tables hold no key and are passed over without a warning.
      if (!item.valid || item.kind != value_kind_t::table) continue;
      warn_unknown_keys(item, owner, "an animation key", animation_key_keys);
      // A key whose value is not a number is skipped; one that is there but mistyped is reported.
      if (!item.get_any("value", {value_kind_t::int_, value_kind_t::float_}).valid) {
        // A missing "value" is skipped silently; only a present one of another kind is logged,
        // shown through its own kind.
        if (item.children.contains("value"))
          LOG_WRN("%s: %s key value %s is not a number; the key is skipped", escape_for_log(owner).c_str(),
                  key.c_str(),
                  value_for_log(item.get_any("value", {item.children.at("value")->kind})).c_str());
        continue;
      }
      // A missing "time" falls back to 0, so several such keys all sit at time 0.
      keys.push_back({read_float(item, "time", 0.0f), item.get_float("value", 0.0f)});
    }
    // An empty channel is reported only when its array was written; a channel absent from the
    // table is not reported.
    if (keys.empty() && keyed && table.children.contains(key))
      warn_value_used_instead(owner, key, "", "holds no keys", "the variable's value");
    // Playing looks for a key's bracket in time order: keys written out of it are not reached as meant.
    const auto later = std::is_sorted_until(keys.begin(), keys.end(), by_time);
    // Keys stay in the order written, and only the first pair out of order is named: for times 0,
    // 2, 1 the warning names 1 after 2.
    if (later != keys.end())
      warn_value_used_instead(owner, key, "",
                              fmt::sprintf("has a key at time %s after one at time %s, out of time order",
                                           value_text(later->time), value_text(std::prev(later)->time)),
                              "its keys as written");
  }
  // A loop's period is its last key's time: without one after 0 there is nothing to repeat. Keys out
  // of order are named above already.
  if (keyed && animation.repeat != REPEAT_CLAMP) {
    for (int c = 0; c < channels; ++c) {
      const std::vector<animation_key_t>& keys = animation.keys[c];
      // Only a channel that has at least two keys in time order, the last at 0 or earlier, trips
      // this: keys at -1 and 0 give a period of 0. Repeat then falls back to clamp once for the
      // whole animation.
      if (keys.size() < 2 || keys.back().time > 0.0f || !std::is_sorted(keys.begin(), keys.end(), by_time)) continue;
      warn_value_used_instead(owner, "repeat", value_text(animation.repeat),
                              fmt::sprintf("needs a last key after time 0, the period, and channel_%d has none", c),
                              "0");
      animation.repeat = REPEAT_CLAMP;
      break;
    }
  }
  for (int c = 0; c < channels; ++c) {
    const std::string key = fmt::sprintf("expr_%d", c);
    const std::string text = table.get_string(key, "");
    // An empty or missing text is neither parsed nor reported.
    if (text.empty()) continue;
    set_channel_expression(animation, c, text);
    // The text is kept (and saved) as written; the channel reads its default instead.
    std::string problem;
    // A null tree after set_channel_expression means the text did not parse.
    if (!animation.expressions[c]) {
      problem = "does not parse";
    } else if (std::string unknown =
                   unknown_function(animation.expressions[c].get(), global_expression_context());
               !unknown.empty()) {
      problem = fmt::sprintf("calls %s, which is not a function", unknown);
    }
    // An expression that only reads unknown names or leaves a ( open is kept and used; those
    // problems are logged but do not reset the channel.
    if (problem.empty()) {
      // A name the context does not hold reads 0 every frame without a word: named once here.
      if (std::string unknown = unknown_variables(animation.expressions[c].get(), {"t"}); !unknown.empty())
        LOG_WRN("%s: %s \"%s\" %s", escape_for_log(owner).c_str(), escape_for_log(key).c_str(),
                escape_for_log(text).c_str(), unknown_variables_warning(unknown, "an expression").c_str());
      // The parser drops a call or group left open and reads the rest: "1.5 + sin(t" is 1.5.
      if (leaves_parenthesis_open(text))
        LOG_WRN("%s: %s \"%s\" leaves a ( unclosed; the call or group it opens reads 0",
                escape_for_log(owner).c_str(), escape_for_log(key).c_str(), escape_for_log(text).c_str());
      continue;
    }
    // Both a parse failure and an unknown function land here, so the checks on names and
    // parentheses above are never run for them.
    LOG_WRN("%s: %s \"%s\" %s; the channel keeps its default", escape_for_log(owner_path(table)).c_str(),
            escape_for_log(key).c_str(), escape_for_log(text).c_str(), escape_for_log(problem).c_str());
    animation.expressions[c] = nullptr;
  }
  return true;
}
