/*
 * Wraps the lenient getters of a serial table with a kind check. mistyped finds a child that is
 * present but of a kind the reader does not accept, and warn_mistyped logs one warning for it. The
 * getter then supplies the result, which for such a child is the fallback. Each reader checks
 * before it reads, so a wrong kind is reported even though the result matches a missing key.
 * value_for_log renders the offending value for that warning.
 */
#include "variables/checked_read.h"

#include "support/log.h"
#include "support/log_text.h"
#include "variables/serializer_aux.h"
#include "variables/value_range.h"

using serial::value_kind_t;
using serial::value_t;

namespace {

// The child under key when it is there but of none of the kinds; null otherwise.
const value_t* mistyped(const value_t& table, std::string_view key,
                        std::initializer_list<value_kind_t> kinds) {
  // An invalid node, a node that is not a table, a missing key and a null child all count as not
  // mistyped, so they pass silently and the getter falls back.
  if (!table.valid || table.kind != value_kind_t::table) return nullptr;
  auto found = table.children.find(std::string(key));
  if (found == table.children.end() || !found->second) return nullptr;
  for (value_kind_t kind : kinds)
    if (found->second->kind == kind) return nullptr;
  return found->second.get();
}

void warn_mistyped(const value_t& table, std::string_view key, const value_t& value, const char* wanted,
                   const std::string& used) {
  // The reason reads "is not a number", "is not a string" and so on, and the replacement value is
  // escaped for the log.
  warn_value_used_instead(owner_path(table), std::string(key), value_for_log(value),
                          std::string("is not ") + wanted, escape_for_log(used));
}

}  // namespace

std::string value_for_log(const value_t& value) {
  switch (value.kind) {
    case value_kind_t::bool_:
      // Any payload other than 1 logs as false.
      return value.payload.i[0] == 1 ? "true" : "false";
    case value_kind_t::int_:
      return value_text(value.payload.i[0]);
    case value_kind_t::float_:
      return value_text(value.payload.f[0]);
    case value_kind_t::string:
      return "\"" + escape_for_log(value.text, 64) + "\"";
    case value_kind_t::array:
      return "(an array)";
    case value_kind_t::table:
      return "(a table)";
    case value_kind_t::null:
      return "(nothing)";
    // Every kind not named above logs as "(a vector)".
    default:
      return "(a vector)";
  }
}

bool check_kind(const value_t& table, std::string_view key, std::initializer_list<value_kind_t> kinds,
                const char* wanted, const std::string& used) {
  const value_t* bad = mistyped(table, key, kinds);
  if (bad) warn_mistyped(table, key, *bad, wanted, used);
  // True also when the key is missing or the node is not a table.
  return !bad;
}

int32_t read_int(const value_t& table, std::string_view key, int32_t fallback) {
  // A float is accepted for an int key, so 2.5 passes without a warning and the getter reads it.
  if (const value_t* bad = mistyped(table, key, {value_kind_t::int_, value_kind_t::float_}))
    warn_mistyped(table, key, *bad, "a number", value_text(fallback));
  return table.get_int(key, fallback);
}

float read_float(const value_t& table, std::string_view key, float fallback) {
  if (const value_t* bad = mistyped(table, key, {value_kind_t::int_, value_kind_t::float_}))
    warn_mistyped(table, key, *bad, "a number", value_text(fallback));
  return table.get_float(key, fallback);
}

std::string read_string(const value_t& table, std::string_view key, const std::string& fallback) {
  if (const value_t* bad = mistyped(table, key, {value_kind_t::string}))
    warn_mistyped(table, key, *bad, "a string", "\"" + fallback + "\"");
  return table.get_string(key, fallback);
}

bool read_bool(const value_t& table, std::string_view key, bool fallback) {
  if (const value_t* bad = mistyped(table, key, {value_kind_t::bool_}))
    warn_mistyped(table, key, *bad, "true or false", fallback ? "true" : "false");
  return table.get_bool(key, fallback);
}

const value_t& read_table(const value_t& table, std::string_view key) {
  if (const value_t* bad = mistyped(table, key, {value_kind_t::table}))
    warn_mistyped(table, key, *bad, "a table", "none");
  return table.get(key, value_kind_t::table);
}

serial::array_view_t read_array(const value_t& table, std::string_view key) {
  if (const value_t* bad = mistyped(table, key, {value_kind_t::array}))
    warn_mistyped(table, key, *bad, "an array", "none");
  return table.get_array(key);
}
