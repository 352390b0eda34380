#include "variables/value_range.h"

#include <cmath>

#include <fmt/printf.h>

#include "support/log.h"
#include "support/log_text.h"

namespace {

bool is_finite(int32_t) { return true; }
bool is_finite(float value) { return std::isfinite(value); }

}  // namespace

template <typename T>
bool value_range_t<T>::holds(T value) const {
  if (!is_finite(value)) return false;
  if (min && (min_excluded ? !(value > *min) : value < *min)) return false;
  return !(max && value > *max);
}

template <typename T>
std::string value_range_t<T>::why(T value) const {
  if (!is_finite(value)) return "is not a finite number";
  if (code_name) return std::string("is not ") + code_name;
  if (min && min_excluded && !(value > *min)) return "is not above " + value_text(*min);
  if (min && value < *min) return "is below " + value_text(*min);
  return "is above " + value_text(*max);
}

template struct value_range_t<int32_t>;
template struct value_range_t<float>;

std::string value_text(int32_t value) { return fmt::sprintf("%d", value); }
std::string value_text(float value) { return fmt::sprintf("%g", double(value)); }

void warn_value_used_instead(const std::string& owner, const std::string& key, const std::string& read,
                             const std::string& why, const std::string& used) {
  const std::string value = read.empty() ? "" : " " + read;
  // The owner names a block read from the project file.
  LOG_WRN("%s: %s%s %s; using %s", escape_for_log(owner).c_str(), key.c_str(), escape_for_log(value).c_str(),
          why.c_str(), used.c_str());
}
