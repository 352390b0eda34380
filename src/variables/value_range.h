#pragma once
// Project values no user means: the range a loaded value must lie in to mean something, and the
// one warning that names where the value sits, the key, the value read and the value used instead.

#include <cstdint>
#include <optional>
#include <string>

#include "variables/range_value.h"

template <typename T>
struct value_range_t {
  std::optional<T> min;
  std::optional<T> max;
  bool min_excluded = false;
  // For codes: what the value is not when it lies outside, as in "is not an emitter type".
  const char* code_name = nullptr;

  // Floats must also be finite.
  bool holds(T value) const;
  // Why a value that does not hold means nothing: "is below 1", "is not above 0".
  std::string why(T value) const;
};

template <typename T>
value_range_t<T> at_least(T min) {
  return {min, {}, false, nullptr};
}
template <typename T>
value_range_t<T> above(T min) {
  return {min, {}, true, nullptr};
}
template <typename T>
value_range_t<T> between(T min, T max) {
  return {min, max, false, nullptr};
}
// Any finite float.
inline value_range_t<float> finite() { return {}; }
inline value_range_t<int32_t> code_between(int32_t first, int32_t last, const char* name) {
  return {first, last, false, name};
}

std::string value_text(int32_t value);
std::string value_text(float value);
// Any variable value as a warning shows it: "0.3", "(1, 0, 0)", "true", "\"text\"".
std::string variable_value_text(const typed_value_t& value);

// "<owner>: <key> <read> <why>; using <used>" at WRN.
void warn_value_used_instead(const std::string& owner, const std::string& key, const std::string& read,
                             const std::string& why, const std::string& used);

// Keeps a value inside its range; otherwise warns once and the value becomes `instead`. True when
// the value was kept.
template <typename T>
bool keep_in_range(const std::string& owner, const std::string& key, T& value, const value_range_t<T>& range,
                   T instead) {
  if (range.holds(value)) return true;
  warn_value_used_instead(owner, key, value_text(value), range.why(value), value_text(instead));
  value = instead;
  return false;
}

template <typename T>
bool keep_in_range(const std::string& owner, range_value_t<T>& setting, const value_range_t<T>& range,
                   T instead) {
  return keep_in_range(owner, setting.name, setting.value, range, instead);
}
