/*
 * Decides whether a loaded int or float lies in a range and, if not, says why in words, for a
 * warning that also shows the value read and the one used instead. The header's keep_in_range
 * calls holds first, then why only on a value holds rejected, formats both numbers with value_text
 * and logs through warn_value_used_instead. variable_value_text turns any typed value into the
 * same warning style.
 */
#include "variables/value_range.h"

#include <cmath>

#include <fmt/printf.h>

#include "support/log.h"
#include "support/log_text.h"

namespace {

// Ints have no infinities or NaN, so this lets the one holds template serve both instantiations.
bool is_finite(int32_t) { return true; }
bool is_finite(float value) { return std::isfinite(value); }

}  // namespace

template <typename T>
bool value_range_t<T>::holds(T value) const {
  if (!is_finite(value)) return false;
  // An excluded minimum needs the value strictly greater: for above(0), 0 fails. An included one
  // rejects only values below it, so 1 passes at_least(1).
  if (min && (min_excluded ? !(value > *min) : value < *min)) return false;
  // The maximum is inclusive: between(0, 1) holds 1.
  return !(max && value > *max);
}

template <typename T>
std::string value_range_t<T>::why(T value) const {
  if (!is_finite(value)) return "is not a finite number";
  // A code range names what the value is not before any bound test, so a code outside gives "is
  // not <name>" whichever side it misses.
  if (code_name) return std::string("is not ") + code_name;
  if (min && min_excluded && !(value > *min)) return "is not above " + value_text(*min);
  if (min && value < *min) return "is below " + value_text(*min);
  // With holds false and no earlier test matching, the value can only be above the maximum.
  return "is above " + value_text(*max);
}

// The member templates are defined here, so only these two types can be used.
template struct value_range_t<int32_t>;
template struct value_range_t<float>;

std::string value_text(int32_t value) { return fmt::sprintf("%d", value); }
// %g keeps six significant digits and drops trailing zeros: 0.3f prints "0.3", 2.0f prints "2".
std::string value_text(float value) { return fmt::sprintf("%g", double(value)); }

std::string variable_value_text(const typed_value_t& value) {
  auto floats = [](std::initializer_list<float> parts) {
    std::string text = "(";
    // Size above 1 means a part already follows the "(", so {1, 0, 0} becomes "(1, 0, 0)".
    for (float part : parts) text += (text.size() > 1 ? ", " : "") + value_text(part);
    return text + ")";
  };
  auto ints = [](std::initializer_list<int32_t> parts) {
    std::string text = "(";
    for (int32_t part : parts) text += (text.size() > 1 ? ", " : "") + value_text(part);
    return text + ")";
  };
  // Cases go by the variant's index, not the type code.
  switch (value.index()) {
    case TV_BOOL:
      return std::get<bool>(value) ? "true" : "false";
    case TV_INT:
      return value_text(std::get<int32_t>(value));
    case TV_INT2: {
      const int2& v = std::get<int2>(value);
      return ints({v.x, v.y});
    }
    case TV_INT3: {
      const int3& v = std::get<int3>(value);
      return ints({v.x, v.y, v.z});
    }
    case TV_INT4: {
      const int4& v = std::get<int4>(value);
      return ints({v.x, v.y, v.z, v.w});
    }
    case TV_FLOAT:
      return value_text(std::get<float>(value));
    case TV_FLOAT2: {
      const float2& v = std::get<float2>(value);
      return floats({v.x, v.y});
    }
    case TV_FLOAT3: {
      const float3& v = std::get<float3>(value);
      return floats({v.x, v.y, v.z});
    }
    case TV_FLOAT4: {
      const float4& v = std::get<float4>(value);
      return floats({v.x, v.y, v.z, v.w});
    }
    case TV_COLOR: {
      const color_t& v = std::get<color_t>(value);
      return floats({v.r, v.g, v.b, v.a});
    }
    case TV_STRING:
      return "\"" + escape_for_log(std::get<std::string>(value)) + "\"";
    case TV_FLOAT3X3:
    case TV_FLOAT4X4:
      return "a matrix";
    default:
      return "none";
  }
}

void warn_value_used_instead(const std::string& owner, const std::string& key, const std::string& read,
                             const std::string& why, const std::string& used) {
  // An empty read adds no space: ("cam", "fov", "", "is below 1", "60") logs "cam: fov is below 1;
  // using 60".
  const std::string value = read.empty() ? "" : " " + read;
  // The owner names a block read from the project file.
  LOG_WRN("%s: %s%s %s; using %s", escape_for_log(owner).c_str(), key.c_str(), escape_for_log(value).c_str(),
          why.c_str(), used.c_str());
}
