#include "variables/known_keys.h"

#include <algorithm>
#include <cctype>

#include "support/log.h"
#include "support/log_text.h"

using serial::value_kind_t;
using serial::value_t;

const key_list_t variable_table_keys = {"name", "flags", "type",          "value", "default",
                                        "min",  "max",   "has-animation", "anim"};
// "fft-band" and "fft-factor" are written and never read.
const key_list_t animation_table_keys = {"type",      "repeat", "interpolation", "easing-type", "speed",
                                         "channel_#", "expr_#", "fft-band",      "fft-factor"};
const key_list_t typed_value_table_keys = {"type", "value"};
const key_list_t animation_key_keys = {"time", "value"};

namespace {

bool matches(std::string_view key, std::string_view known) {
  if (known.empty() || known.back() != '#') return key == known;
  const std::string_view stem = known.substr(0, known.size() - 1);
  if (key.size() <= stem.size() || key.substr(0, stem.size()) != stem) return false;
  return std::all_of(key.begin() + static_cast<std::ptrdiff_t>(stem.size()), key.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Lower case, '-' for '_', and an indexed key's '#' as the index 0.
std::string folded(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '_') c = '-';
    out += c == '#' ? '0' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string shown(std::string_view known) {
  return known.back() == '#' ? std::string(known.substr(0, known.size() - 1)) + "0" : std::string(known);
}

}  // namespace

std::string closest_key(std::string_view key, const key_list_t& known) {
  const std::string wanted = folded(key);
  // Short keys are a couple of edits from almost anything.
  const size_t allowed = wanted.size() < 4 ? 1 : 2;
  std::string_view best;
  size_t best_distance = allowed + 1, best_edits = 0;
  for (std::string_view candidate : known) {
    const std::string other = folded(candidate);
    const size_t edits = edit_distance(wanted, other);
    size_t distance = edits;
    const size_t shorter = std::min(wanted.size(), other.size());
    const bool starts = shorter >= 4 && (other.compare(0, shorter, wanted, 0, shorter) == 0);
    if (distance > allowed && starts) distance = allowed;
    // Of two keys that both start the same, the one fewer edits away ("pixelshader_file" means
    // pixelshader_filename more than pixelshader).
    if (distance < best_distance || (distance == best_distance && edits < best_edits)) {
      best_distance = distance;
      best_edits = edits;
      best = candidate;
    }
  }
  return best.empty() ? std::string() : shown(best);
}

namespace {

std::vector<std::string> key_lines(const value_t& table, const std::string& owner, std::string_view kind,
                                   const key_list_t& known, bool only_close) {
  std::vector<std::string> lines;
  if (!table.valid || table.kind != value_kind_t::table) return lines;
  std::vector<std::string_view> unknown;
  for (const auto& child : table.children) {
    const std::string& key = child.first;
    if (std::none_of(known.begin(), known.end(), [&](std::string_view k) { return matches(key, k); }))
      unknown.push_back(key);
  }
  std::sort(unknown.begin(), unknown.end());
  for (std::string_view key : unknown) {
    const std::string meant = closest_key(key, known);
    if (only_close && meant.empty()) continue;
    const std::string hint = meant.empty() ? "" : "; did you mean " + meant + "?";
    lines.push_back(escape_for_log(owner) + ": " + escape_for_log(std::string(key)) + " is not a key of " +
                    std::string(kind) + hint);
  }
  return lines;
}

void warn_keys(const value_t& table, const std::string& owner, std::string_view kind, const key_list_t& known,
               bool only_close) {
  for (const std::string& line : key_lines(table, owner, kind, known, only_close)) LOG_WRN("%s", line.c_str());
}

}  // namespace

void warn_unknown_keys(const value_t& table, const std::string& owner, std::string_view kind,
                       const key_list_t& known) {
  warn_keys(table, owner, kind, known, false);
}

void warn_unknown_keys_near(const value_t& table, const std::string& owner, std::string_view kind,
                            const key_list_t& known) {
  warn_keys(table, owner, kind, known, true);
}

std::vector<std::string> unknown_key_lines(const value_t& table, const std::string& owner, std::string_view kind,
                                           const key_list_t& known) {
  return key_lines(table, owner, kind, known, false);
}
