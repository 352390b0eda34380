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

// The edits (insert, delete, replace) between a and b when at most `limit`, otherwise limit + 1.
// Only the band of cells within `limit` of the diagonal can hold a smaller count, and a row whose
// cells all exceed it ends the search: the cost is that of the shorter text times the band.
size_t bounded_edit_distance(std::string_view a, std::string_view b, size_t limit) {
  const size_t over = limit + 1;
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return over;
  std::vector<size_t> row(b.size() + 1, over);
  for (size_t j = 0; j <= std::min(b.size(), limit); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    const size_t first = i > limit ? i - limit : 1;
    const size_t last = std::min(b.size(), i + limit);
    size_t diagonal = row[first - 1];
    row[first - 1] = first == 1 && i <= limit ? i : over;
    size_t smallest = row[first - 1];
    for (size_t j = first; j <= last; ++j) {
      const size_t above = row[j];
      const size_t cell = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      row[j] = std::min(cell, over);
      smallest = std::min(smallest, row[j]);
      diagonal = above;
    }
    if (smallest > limit) return over;
  }
  return std::min(row[b.size()], over);
}

std::string shown(std::string_view known) {
  return known.back() == '#' ? std::string(known.substr(0, known.size() - 1)) + "0" : std::string(known);
}

}  // namespace

std::string closest_key(std::string_view key, const key_list_t& known) {
  // Short keys are a couple of edits from almost anything.
  const size_t allowed = key.size() < 4 ? 1 : 2;
  // Only the first letters of a long key are ever compared: a known key is either within `allowed`
  // of its length or, for a start, no longer than it.
  size_t longest = 0;
  for (std::string_view candidate : known) longest = std::max(longest, candidate.size());
  const std::string wanted = folded(key.substr(0, std::min(key.size(), longest + allowed + 1)));
  std::string_view best;
  size_t best_distance = allowed + 1, best_edits = 0;
  for (std::string_view candidate : known) {
    const std::string other = folded(candidate);
    const size_t shorter = std::min(key.size(), other.size());
    const size_t longer = std::max(key.size(), other.size());
    // One a start of the other: the edits are the letters the longer one adds.
    const bool starts = shorter >= 4 && other.compare(0, shorter, wanted, 0, shorter) == 0;
    const size_t edits = starts ? longer - shorter : bounded_edit_distance(wanted, other, allowed);
    size_t distance = edits;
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

bool is_known(std::string_view key, const key_list_t& known) {
  return std::any_of(known.begin(), known.end(), [&](std::string_view k) { return matches(key, k); });
}

// A key that is empty or starts or ends with a space (written quoted) is shown in quotes, so that
// the space the author typed can be seen.
std::string shown_key(std::string_view key) {
  const bool spaced = key.empty() || std::isspace(static_cast<unsigned char>(key.front())) != 0 ||
                      std::isspace(static_cast<unsigned char>(key.back())) != 0;
  return spaced ? "\"" + escape_for_log(key) + "\"" : escape_for_log(key);
}

std::string key_line(const std::string& owner, std::string_view key, std::string_view kind,
                     const std::string& meant) {
  const std::string hint = meant.empty() ? "" : "; did you mean " + meant + "?";
  return escape_for_log(owner) + ": " + shown_key(key) + " is not a key of " + std::string(kind) + hint;
}

std::vector<std::string> key_lines(const value_t& table, const std::string& owner, std::string_view kind,
                                   const key_list_t& known, bool only_close) {
  std::vector<std::string> lines;
  if (!table.valid || table.kind != value_kind_t::table) return lines;
  std::vector<std::string_view> unknown;
  for (const auto& child : table.children)
    if (!is_known(child.first, known)) unknown.push_back(child.first);
  // Only the first keys in key order are named; the search for the known key meant stays in
  // proportion to what is shown, however many keys a table holds.
  size_t named = 0, rest = 0;
  if (!only_close) {
    named = std::min(unknown.size(), named_unknown_keys);
    std::partial_sort(unknown.begin(), unknown.begin() + static_cast<std::ptrdiff_t>(named), unknown.end());
    for (size_t i = 0; i < named; ++i)
      lines.push_back(key_line(owner, unknown[i], kind, closest_key(unknown[i], known)));
    rest = unknown.size() - named;
  } else {
    // Which keys are close is known only once looked at; each look is short (a bounded distance).
    std::sort(unknown.begin(), unknown.end());
    for (std::string_view key : unknown) {
      const std::string meant = closest_key(key, known);
      if (meant.empty()) continue;
      if (named < named_unknown_keys) {
        lines.push_back(key_line(owner, key, kind, meant));
        ++named;
      } else {
        ++rest;
      }
    }
  }
  if (rest > 0)
    lines.push_back(escape_for_log(owner) + ": " + std::to_string(rest) +
                    (rest == 1 ? " more key is not a key of " : " more keys are not keys of ") +
                    std::string(kind) + "; they are not named one by one");
  return lines;
}

void warn_keys(const value_t& table, const std::string& owner, std::string_view kind, const key_list_t& known,
               bool only_close) {
  for (const std::string& line : key_lines(table, owner, kind, known, only_close))
    LOG_WRN("%s", line.c_str());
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

std::vector<std::string> unknown_key_lines(const value_t& table, const std::string& owner,
                                           std::string_view kind, const key_list_t& known) {
  return key_lines(table, owner, kind, known, false);
}
