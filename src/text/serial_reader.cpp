#include "text/serial_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/printf.h>

namespace serial {
namespace {

enum char_class_t : uint8_t {
  class_whitespace = 1,
  class_line_end = 2,
  class_word = 4,
  class_key = 8,
};

constexpr std::array<uint8_t, 256> make_char_classes() {
  std::array<uint8_t, 256> classes{};
  classes['\t'] = class_whitespace;
  classes[' '] = class_whitespace;
  classes['\r'] = class_whitespace | class_line_end;
  classes['\n'] = class_whitespace | class_line_end;
  auto word = [&](int c) { classes[c] = class_word | class_key; };
  for (int c = 'A'; c <= 'Z'; ++c) word(c);
  for (int c = 'a'; c <= 'z'; ++c) word(c);
  for (int c = '0'; c <= '9'; ++c) word(c);
  word('-');
  word('_');
  classes[':'] = class_key;
  return classes;
}

constexpr std::array<uint8_t, 256> char_classes = make_char_classes();

bool has_class(char c, uint8_t bits) { return (char_classes[static_cast<uint8_t>(c)] & bits) != 0; }

bool is_quote(char c) { return c == '"' || c == '\''; }

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int32_t truncate_to_int(float f) {
  if (!(f == f)) return 0;
  if (f >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

struct number_t {
  bool is_float = false;
  int32_t i = 0;
  float f = 0.0f;
  float as_float() const { return is_float ? f : static_cast<float>(i); }
  int32_t as_int() const { return is_float ? truncate_to_int(f) : i; }
};

enum class table_kind_t { table, array_of_tables };

// One piece of a dotted key; a quoted piece is a name of its own, dots and all.
struct key_piece_t {
  std::string text;
  bool quoted = false;
};

// The pieces joined back with their dots, as an inline table's key keeps them.
std::string joined(const std::vector<key_piece_t>& pieces, size_t from = 0) {
  std::string out;
  for (size_t index = from; index < pieces.size(); ++index) {
    if (index > from) out += '.';
    out += pieces[index].text;
  }
  return out;
}

// Where a header or the prefix of a dotted key leads: the table that takes the entries, its depth
// and, when the path runs through a key that holds a value, the rest of the path, which then
// prefixes each entry's key in that table (so that the key keeps its value and the entry is named
// as a key no reader takes).
struct opened_t {
  value_t* table = nullptr;
  int depth = 0;
  std::string prefix;
};

}  // namespace

// State of one parse; nothing survives it but the result.
class parser_t {
 public:
  parser_t(std::string_view text, const std::string& source_name)
      : begin_(text.data()),
        end_(text.data() + text.size()),
        cur_(begin_),
        line_start_(begin_),
        source_name_(source_name) {}

  parse_result_t parse_document();
  bool left_open() const { return left_open_; }
  // The lines naming keys and headers written again, at most `max_repeats_named` and one counting
  // the rest.
  std::vector<std::string> repeat_lines() const;

 private:
  // Where a construct began, for the errors that are about the whole of it.
  struct position_t {
    int32_t line;
    const char* line_start;
  };

  // A number written with an exponent ("5e-1"): the reader stops before the 'e', and the error that
  // follows names something else, so the failure message gets a line naming the number.
  struct exponent_t {
    const char* number = nullptr;  // the number's first character; null when none is pending
    const char* e = nullptr;       // its 'e'
    const char* end = nullptr;     // past the exponent's digits
    int32_t line = 0;
    number_t read;                 // what the reader took from before the 'e'
  };

  bool at_end() const { return cur_ >= end_; }
  position_t here() const { return {line_, line_start_}; }
  void skip_whitespace();
  void skip_blanks();
  void consume_line_end();
  template <typename... args_t>
  bool error(const char* format, const args_t&... args);
  template <typename... args_t>
  bool error_at(position_t at, const char* format, const args_t&... args);
  bool bare_error(std::string message);
  std::string_view read_identifier(uint8_t char_class);
  bool read_string(std::string_view& out);
  bool read_quoted_key(std::string& out);
  bool read_key(std::vector<key_piece_t>& pieces);
  bool read_header(std::vector<key_piece_t>& pieces);
  bool read_number(number_t& out);
  void note_exponent(const char* number, const number_t& read);
  void forget_exponent_before_cursor();
  std::string exponent_hint() const;
  std::unique_ptr<value_t> parse_value(int depth);
  std::unique_ptr<value_t> parse_array(int depth);
  std::unique_ptr<value_t> parse_inline_table(int depth);
  std::unique_ptr<value_t> parse_vector(value_kind_t kind, int count, bool floats);
  std::unique_ptr<value_t> parse_color();
  std::unique_ptr<value_t> parse_hex();
  std::unique_ptr<value_t> parse_binary();
  bool expect(char c);
  bool match(std::string_view literal);
  bool open_table(opened_t start, const std::vector<key_piece_t>& path, table_kind_t kind, opened_t& out);
  bool parse_entry(const opened_t& current);
  // `written` is the key as the line has it, for the warning.
  void store(value_t& table, std::string key, std::unique_ptr<value_t> value, position_t at,
             std::string_view written);
  void note_repeat(position_t at, const std::string& what);
  void forget_headed(const value_t& replaced);
  // The text in a warning: its file, or the project held in memory, the only text read unnamed.
  const std::string& source_label() const {
    static const std::string project = "The project";
    return source_name_.empty() ? project : source_name_;
  }

  static constexpr size_t max_repeats_named = 16;

  const char* begin_;
  const char* end_;
  const char* cur_;
  int32_t line_ = 1;
  const char* line_start_;
  const std::string& source_name_;
  std::string error_;
  bool left_open_ = false;
  std::vector<key_piece_t> entry_key_;
  exponent_t exponent_;
  // The tables a "[name]" header has opened: a second header naming one is named.
  std::unordered_set<const value_t*> headed_;
  std::vector<std::string> repeats_;
  size_t repeats_unnamed_ = 0;
};

void parser_t::consume_line_end() {
  char c = *cur_++;
  if (c == '\r' && cur_ < end_ && *cur_ == '\n') ++cur_;
  ++line_;
  line_start_ = cur_;
}

void parser_t::skip_whitespace() {
  while (cur_ < end_) {
    char c = *cur_;
    if (has_class(c, class_line_end)) {
      consume_line_end();
    } else if (has_class(c, class_whitespace)) {
      ++cur_;
    } else if (c == '#') {
      while (cur_ < end_ && !has_class(*cur_, class_line_end)) ++cur_;
      if (cur_ < end_) consume_line_end();
    } else {
      return;
    }
  }
}

void parser_t::skip_blanks() {
  while (cur_ < end_ && (*cur_ == ' ' || *cur_ == '\t')) ++cur_;
}

template <typename... args_t>
bool parser_t::error(const char* format, const args_t&... args) {
  return error_at(here(), format, args...);
}

template <typename... args_t>
bool parser_t::error_at(position_t at, const char* format, const args_t&... args) {
  std::string message = fmt::sprintf(format, args...);
  if (!source_name_.empty()) {
    error_ = fmt::sprintf("Error: %s\n%s(%d)", message, source_name_, at.line);
  } else {
    const char* line_end = at.line_start;
    while (line_end < end_ && !has_class(*line_end, class_line_end)) ++line_end;
    if (line_end < end_) ++line_end;
    std::string line_text(at.line_start, line_end);
    error_ = fmt::sprintf("Error: %s on line: %d, %s", message, at.line, line_text);
  }
  return false;
}

bool parser_t::bare_error(std::string message) {
  error_ = std::move(message);
  return false;
}

std::string_view parser_t::read_identifier(uint8_t char_class) {
  const char* start = cur_;
  while (cur_ < end_ && has_class(*cur_, char_class)) ++cur_;
  return std::string_view(start, cur_ - start);
}

// A quoted value, from its '"' up to the next one. Its line ends count, so that a later error names
// its own line; one never closed is named at the line where it opened.
bool parser_t::read_string(std::string_view& out) {
  const position_t opened = here();
  ++cur_;
  const char* start = cur_;
  while (cur_ < end_ && *cur_ != '"') {
    if (has_class(*cur_, class_line_end))
      consume_line_end();
    else
      ++cur_;
  }
  if (cur_ >= end_) return error_at(opened, "eof looking for: %c", '"');
  out = std::string_view(start, cur_ - start);
  ++cur_;
  return true;
}

// A quoted key, "..." or '...', names the key of its text as written, as TOML has it; it ends on
// its line.
bool parser_t::read_quoted_key(std::string& out) {
  const char quote = *cur_++;
  const char* start = cur_;
  while (cur_ < end_ && *cur_ != quote && !has_class(*cur_, class_line_end)) ++cur_;
  if (cur_ >= end_) return error("eof looking for: %c", quote);
  if (*cur_ != quote) return error("expected: %c, got end of line", quote);
  out.assign(start, cur_);
  ++cur_;
  return true;
}

// A key: bare pieces (runs of key characters, possibly empty) and quoted ones, joined by dots.
bool parser_t::read_key(std::vector<key_piece_t>& pieces) {
  forget_exponent_before_cursor();
  for (;;) {
    key_piece_t piece;
    if (!at_end() && is_quote(*cur_)) {
      if (!read_quoted_key(piece.text)) return false;
      piece.quoted = true;
    } else {
      piece.text = read_identifier(class_key);
    }
    pieces.push_back(std::move(piece));
    if (at_end() || *cur_ != '.') return true;
    ++cur_;
  }
}

// A header's name, after its '[' or "[[", through the ']' that closes it on its own line. A bare
// piece is taken as written, spaces included ("[ a ]" names " a "); a quoted one may have blanks
// around it.
bool parser_t::read_header(std::vector<key_piece_t>& pieces) {
  for (;;) {
    key_piece_t piece;
    const char* start = cur_;
    skip_blanks();
    if (!at_end() && is_quote(*cur_)) {
      if (!read_quoted_key(piece.text)) return false;
      piece.quoted = true;
      skip_blanks();
    } else {
      cur_ = start;
      while (cur_ < end_ && *cur_ != '.' && *cur_ != ']' && !has_class(*cur_, class_line_end)) ++cur_;
      piece.text.assign(start, cur_);
    }
    pieces.push_back(std::move(piece));
    if (at_end()) return error("eof looking for: %c", ']');
    const char c = *cur_;
    if (c == ']' || c == '.') {
      ++cur_;
      if (c == ']') return true;
    } else if (has_class(c, class_line_end)) {
      return error("expected: ], got end of line");
    } else {
      return error("expected: ], got %c", c);
    }
  }
}

bool parser_t::read_number(number_t& out) {
  const char* start = cur_;
  bool has_dot = false;
  while (cur_ < end_ && is_number_char(*cur_)) {
    has_dot = has_dot || *cur_ == '.';
    ++cur_;
  }
  // The run holds only digits, signs and dots, so strtof/strtoll read exactly
  // the longest valid prefix, as scanf's %f and %d would.
  std::string run(start, cur_);
  char* stop = nullptr;
  if (has_dot) {
    out.is_float = true;
    out.f = std::strtof(run.c_str(), &stop);
  } else {
    out.is_float = false;
    long long value = std::strtoll(run.c_str(), &stop, 10);
    out.i = static_cast<int32_t>(value);
  }
  const bool read = stop != run.c_str();
  if (read) note_exponent(start, out);
  return read;
}

// Called with the cursor just past a number's run: an 'e' or 'E', a sign or none, and a digit there
// make an exponent.
void parser_t::note_exponent(const char* number, const number_t& read) {
  const char* p = cur_;
  if (p >= end_ || (*p != 'e' && *p != 'E')) return;
  ++p;
  if (p < end_ && (*p == '+' || *p == '-')) ++p;
  if (p >= end_ || *p < '0' || *p > '9') return;
  while (p < end_ && *p >= '0' && *p <= '9') ++p;
  exponent_ = {number, cur_, p, line_, read};
}

// A value or key that starts past the exponent's 'e' means the text went on without a failure that
// the exponent caused; one that starts at it is the exponent read as a key or word.
void parser_t::forget_exponent_before_cursor() {
  if (exponent_.number && cur_ > exponent_.e) exponent_ = {};
}

// "\n<file>(<line>): 5e-1 is ..." (or "\nOn line: <line>, 5e-1 is ..." for a text without a name),
// with the number as the format writes it.
std::string parser_t::exponent_hint() const {
  if (!exponent_.number) return {};
  // A written number as long as a line is quoted by its head.
  constexpr size_t longest_quoted = 40;
  std::string written(exponent_.number, exponent_.end);
  if (written.size() > longest_quoted) written = written.substr(0, longest_quoted) + "...";
  // The exponent's digits, saturated well past any float's range.
  const char* p = exponent_.e + 1;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  int power = 0;
  for (; p < exponent_.end; ++p) power = std::min(power * 10 + (*p - '0'), 1000);
  const double mantissa =
      exponent_.read.is_float ? double(exponent_.read.f) : double(exponent_.read.i);
  const std::string scientific = fmt::sprintf("%.17ge%d", mantissa, negative ? -power : power);
  const float value = std::strtof(scientific.c_str(), nullptr);
  std::string plain = "a number without one";
  if (std::isfinite(value)) {
    std::array<char, 128> digits{};
    const auto [last, failed] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                              std::chars_format::fixed);
    if (failed == std::errc()) plain.assign(digits.data(), last);
  }
  const std::string sentence = fmt::sprintf(
      "%s is a number with an exponent, which the text format does not read: write it as %s", written, plain);
  if (!source_name_.empty()) return fmt::sprintf("\n%s(%d): %s", source_name_, exponent_.line, sentence);
  return fmt::sprintf("\nOn line: %d, %s", exponent_.line, sentence);
}

bool parser_t::expect(char c) {
  if (at_end()) return error("expected: %c, got eof", c);
  char got = *cur_++;
  if (got != c) return error("expected: %c, got %c", c, got);
  return true;
}

bool parser_t::match(std::string_view literal) {
  if (static_cast<size_t>(end_ - cur_) < literal.size() || std::string_view(cur_, literal.size()) != literal)
    return false;
  cur_ += literal.size();
  return true;
}

std::unique_ptr<value_t> parser_t::parse_hex() {
  // After the prefix, scanf's %x skips whitespace, takes a sign and an optional
  // second prefix; without a digit it consumes nothing.
  const char* p = cur_;
  while (p < end_ && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
  bool negative = false;
  if (p < end_ && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (end_ - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) p += 2;
  uint64_t value = 0;
  const char* digits = p;
  while (p < end_ && hex_digit(*p) >= 0) {
    if (value <= (std::numeric_limits<uint64_t>::max() >> 4))
      value = (value << 4) | static_cast<uint64_t>(hex_digit(*p));
    else
      value = std::numeric_limits<uint64_t>::max();
    ++p;
  }
  auto node = std::make_unique<value_t>(value_kind_t::int_);
  if (p == digits) return node;
  if (negative) value = ~value + 1;
  node->payload.i[0] = static_cast<int32_t>(static_cast<uint32_t>(value));
  cur_ = p;
  return node;
}

std::unique_ptr<value_t> parser_t::parse_binary() {
  uint32_t value = 0;
  while (cur_ < end_ && (*cur_ == '0' || *cur_ == '1')) {
    value = (value << 1) | static_cast<uint32_t>(*cur_ - '0');
    ++cur_;
  }
  auto node = std::make_unique<value_t>(value_kind_t::int_);
  node->payload.i[0] = static_cast<int32_t>(value);
  return node;
}

std::unique_ptr<value_t> parser_t::parse_vector(value_kind_t kind, int count, bool floats) {
  auto node = std::make_unique<value_t>(kind);
  for (int index = 0; index < count; ++index) {
    skip_whitespace();
    number_t number;
    if (!read_number(number)) {
      error(floats ? "error parsing float for vector" : "error parsing int for vector");
      return nullptr;
    }
    if (floats)
      node->payload.f[index] = number.as_float();
    else
      node->payload.i[index] = number.as_int();
    skip_whitespace();
    if (!expect(index + 1 < count ? ',' : ')')) return nullptr;
  }
  return node;
}

std::unique_ptr<value_t> parser_t::parse_color() {
  auto node = std::make_unique<value_t>(value_kind_t::color);
  int count = 0;
  for (;;) {
    skip_whitespace();
    if (match(")")) break;
    number_t number;
    if (!read_number(number)) {
      error("error parsing int/float for color");
      return nullptr;
    }
    if (count < 4) node->payload.f[count] = number.as_float();
    ++count;
    skip_whitespace();
    if (!at_end() && *cur_ == ',') ++cur_;
  }
  if (count == 3) {
    node->payload.f[3] = 1.0f;
  } else if (count != 4) {
    error("unsupported length for color variable: %d", count);
    return nullptr;
  }
  return node;
}

namespace {

// Whether the text at the cursor is a key and its '=': an entry where an item of an array goes.
bool looks_like_entry(const char* p, const char* end) {
  if (p < end && is_quote(*p)) {
    const char quote = *p++;
    while (p < end && *p != quote && !has_class(*p, class_line_end)) ++p;
    if (p >= end || *p != quote) return false;
    ++p;
  } else {
    while (p < end && (has_class(*p, class_key) || *p == '.')) ++p;
  }
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p < end && *p == '=';
}

// Whether the text at the cursor, a '[', is a table header on a line of its own ("[a.b]" or
// "[[a]]" and nothing after but a comment).
bool looks_like_header(const char* p, const char* end) {
  const bool twice = end - p > 1 && p[1] == '[';
  p += twice ? 2 : 1;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  const char* key = p;
  while (p < end && (has_class(*p, class_key) || *p == '.' || is_quote(*p))) ++p;
  const std::string_view word(key, static_cast<size_t>(p - key));
  const char first = word.empty() ? '\0' : word[0];
  const bool starts_key = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_';
  if (!starts_key && !is_quote(first)) return false;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  for (int closing = twice ? 2 : 1; closing > 0; --closing, ++p)
    if (p >= end || *p != ']') return false;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return p >= end || *p == '#' || has_class(*p, class_line_end);
}

}  // namespace

// A key written again in one table: the later value is used and the line is named, since TOML
// refuses such a file and the first value would be lost without a word. A value given to a key that
// holds a table (made by dotted keys, a header or an inline table before it), an inline table too,
// replaces the table; its entries stay beside the key under their whole dotted names, where the
// check of unknown keys names them.
void parser_t::store(value_t& table, std::string key, std::unique_ptr<value_t> value, position_t at,
                     std::string_view written) {
  auto [entry, added] = table.children.try_emplace(std::move(key));
  // References to entries outlive the rehashing of the insertions below; iterators do not.
  const std::string& stored = entry->first;
  std::unique_ptr<value_t>& slot = entry->second;
  if (!added) note_repeat(at, fmt::sprintf("%s is written again in its table; this line's value is used", written));
  std::unique_ptr<value_t> replaced = std::move(slot);
  if (replaced && replaced->kind == value_kind_t::table)
    for (auto& [name, child] : replaced->children)
      table.children.try_emplace(stored + "." + name, std::move(child));
  slot = std::move(value);
  if (replaced) forget_headed(*replaced);
}

void parser_t::note_repeat(position_t at, const std::string& what) {
  if (repeats_.size() == max_repeats_named) {
    ++repeats_unnamed_;
    return;
  }
  repeats_.push_back(fmt::sprintf("%s, line %d: %s", source_label(), at.line, what));
}

// A table that is dropped leaves no address behind in `headed_` for a later table to be taken for.
void parser_t::forget_headed(const value_t& replaced) {
  if (headed_.empty()) return;
  std::vector<const value_t*> pending{&replaced};
  while (!pending.empty()) {
    const value_t* node = pending.back();
    pending.pop_back();
    headed_.erase(node);
    for (const auto& [name, child] : node->children)
      if (child) pending.push_back(child.get());
    for (const auto& item : node->items)
      if (item) pending.push_back(item.get());
  }
}

std::vector<std::string> parser_t::repeat_lines() const {
  std::vector<std::string> lines = repeats_;
  if (repeats_unnamed_ > 0)
    lines.push_back(fmt::sprintf("%s: %d more keys or headers are written again; they are not named one by one",
                                 source_label(), repeats_unnamed_));
  return lines;
}

std::unique_ptr<value_t> parser_t::parse_array(int depth) {
  const position_t opened = here();
  ++cur_;
  auto node = std::make_unique<value_t>(value_kind_t::array);
  skip_whitespace();
  for (;;) {
    if (at_end()) {
      left_open_ = true;
      break;
    }
    if (*cur_ == ']') {
      ++cur_;
      break;
    }
    // An entry, or the '}' of an inline table, where an item goes: the ']' was left out, and the
    // line to look at is the one where the array opened.
    if (*cur_ == '}') {
      error_at(opened, "array opened here is not closed: expected: ], got }");
      return nullptr;
    }
    if (looks_like_entry(cur_, end_)) {
      error_at(opened, "array opened here is not closed: expected: ] before the next entry");
      return nullptr;
    }
    const char* before = cur_;
    auto item = parse_value(depth + 1);
    if (!item) {
      // A header where an item goes reads as no value: the ']' was left out before it.
      if (*before == '[' && looks_like_header(before, end_))
        error_at(opened, "array opened here is not closed: expected: ] before the next header");
      return nullptr;
    }
    node->items.push_back(std::move(item));
    if (!at_end() && *cur_ == ',') ++cur_;
    if (cur_ == before) {
      // A character that starts no value would otherwise stall the array forever.
      error("unexpected character in array: %c", *cur_);
      return nullptr;
    }
    skip_whitespace();
  }
  return node;
}

std::unique_ptr<value_t> parser_t::parse_inline_table(int depth) {
  const position_t opened = here();
  ++cur_;
  auto node = std::make_unique<value_t>(value_kind_t::table);
  for (;;) {
    skip_whitespace();
    if (at_end()) {
      left_open_ = true;
      break;
    }
    if (*cur_ == '}') {
      ++cur_;
      break;
    }
    // A header, or the ']' of an array, where a key goes: the '}' was left out.
    if (*cur_ == '[') {
      error_at(opened, "inline table opened here is not closed: expected: } before the next header");
      return nullptr;
    }
    if (*cur_ == ']') {
      error_at(opened, "inline table opened here is not closed: expected: }, got ]");
      return nullptr;
    }
    // Dots are kept here: the key is one name, whole.
    const position_t at = here();
    const char* key_start = cur_;
    std::vector<key_piece_t> key;
    if (!read_key(key)) return nullptr;
    const std::string_view written(key_start, size_t(cur_ - key_start));
    skip_whitespace();
    if (!expect('=')) return nullptr;
    skip_whitespace();
    auto child = parse_value(depth + 1);
    if (!child) return nullptr;
    store(*node, joined(key), std::move(child), at, written);
    if (!at_end() && *cur_ == ',') ++cur_;
  }
  return node;
}

std::unique_ptr<value_t> parser_t::parse_value(int depth) {
  forget_exponent_before_cursor();
  if (at_end()) {
    bare_error("unexpected end of file");
    return nullptr;
  }
  if (depth > max_nesting_depth) {
    error("values nested too deeply");
    return nullptr;
  }
  if (match("0x") || match("0X")) return parse_hex();
  if (match("0b") || match("0B")) return parse_binary();
  char c = *cur_;
  if (c == '[') return parse_array(depth);
  if (c == '{') return parse_inline_table(depth);
  if (c == '"') {
    std::string_view text;
    if (!read_string(text)) return nullptr;
    auto node = std::make_unique<value_t>(value_kind_t::string);
    node->text = text;
    return node;
  }
  if (is_number_char(c)) {
    number_t number;
    if (!read_number(number)) {
      bare_error("error parsing int/float value");
      return nullptr;
    }
    auto node = std::make_unique<value_t>(number.is_float ? value_kind_t::float_ : value_kind_t::int_);
    if (number.is_float)
      node->payload.f[0] = number.f;
    else
      node->payload.i[0] = number.i;
    return node;
  }
  static constexpr struct {
    const char* literal;
    value_kind_t kind;
    int count;
    bool floats;
  } vectors[] = {
      {"int2(", value_kind_t::int2, 2, false},    {"int3(", value_kind_t::int3, 3, false},
      {"int4(", value_kind_t::int4, 4, false},    {"float2(", value_kind_t::float2, 2, true},
      {"float3(", value_kind_t::float3, 3, true}, {"float4(", value_kind_t::float4, 4, true},
  };
  for (const auto& vector : vectors)
    if (match(vector.literal)) return parse_vector(vector.kind, vector.count, vector.floats);
  if (match("color(")) return parse_color();
  std::string_view word = read_identifier(class_word);
  if (word == "true" || word == "false") {
    auto node = std::make_unique<value_t>(value_kind_t::bool_);
    node->payload.i[0] = word == "true" ? 1 : 0;
    return node;
  }
  auto node = std::make_unique<value_t>(value_kind_t::string);
  node->text = word;
  return node;
}

// Resolves a dotted name from a start table, making the tables and arrays it names. Empty bare
// pieces are dropped ("a..b" is "a.b").
bool parser_t::open_table(opened_t start, const std::vector<key_piece_t>& path, table_kind_t kind,
                          opened_t& out) {
  std::vector<const std::string*> pieces;
  for (const key_piece_t& piece : path)
    if (piece.quoted || !piece.text.empty()) pieces.push_back(&piece.text);
  if (pieces.empty()) return bare_error("invalid key");
  auto new_table = [] { return std::make_unique<value_t>(value_kind_t::table); };
  value_t* node = start.table;
  int depth = start.depth;
  // Checked before each step down, so that no tree is deeper than the limit.
  auto step = [&](int levels) {
    depth += levels;
    return depth <= max_nesting_depth || error("key nested too deeply");
  };
  for (size_t index = 0; index + 1 < pieces.size(); ++index) {
    const std::string& piece = *pieces[index];
    auto it = node->children.find(piece);
    if (it != node->children.end()) {
      value_t* child = it->second.get();
      if (child->kind == value_kind_t::table) {
        if (!step(1)) return false;
        node = child;
      } else if (child->kind == value_kind_t::array) {
        if (!step(2)) return false;
        if (child->items.empty()) child->items.push_back(new_table());
        node = child->items.back().get();
      } else {
        return bare_error(fmt::sprintf("error creating sub: %s (unsupported type)", piece));
      }
    } else if (node->kind == value_kind_t::table) {
      if (!step(1)) return false;
      node = (node->children[piece] = new_table()).get();
    } else if (node->kind == value_kind_t::array) {
      if (!step(1)) return false;
      node->items.push_back(new_table());
      node = node->items.back().get();
    } else {
      return bare_error(fmt::sprintf("error creating sub: %s (unsupported type)", piece));
    }
  }
  const std::string& last = *pieces.back();
  if (node->kind == value_kind_t::table) {
    auto it = node->children.find(last);
    if (it == node->children.end()) {
      if (kind == table_kind_t::table) {
        if (!step(1)) return false;
        out = {(node->children[last] = new_table()).get(), depth, {}};
        return true;
      }
      if (!step(2)) return false;
      value_t* array = (node->children[last] = std::make_unique<value_t>(value_kind_t::array)).get();
      array->items.push_back(new_table());
      out = {array->items.back().get(), depth, {}};
      return true;
    }
    value_t* child = it->second.get();
    if (kind == table_kind_t::table && child->kind == value_kind_t::table) {
      if (!step(1)) return false;
      out = {child, depth, {}};
      return true;
    }
    if (kind == table_kind_t::array_of_tables && child->kind == value_kind_t::array) {
      if (!step(2)) return false;
      child->items.push_back(new_table());
      out = {child->items.back().get(), depth, {}};
      return true;
    }
    // The key holds a value (or a table where an array of tables is named): it keeps it, and the
    // entries go beside it under their whole dotted names, which no reader takes.
    out = {node, depth, last + "."};
    return true;
  }
  // The last item of an array, itself an array: the new table goes into it, unnamed.
  if (node->kind != value_kind_t::array)
    return bare_error(fmt::sprintf("error creating sub: %s (unsupported type)", last));
  if (kind == table_kind_t::table) {
    if (!step(1)) return false;
    node->items.push_back(new_table());
    out = {node->items.back().get(), depth, {}};
    return true;
  }
  if (!step(2)) return false;
  auto array = std::make_unique<value_t>(value_kind_t::array);
  array->items.push_back(new_table());
  out = {array->items.back().get(), depth, {}};
  node->items.push_back(std::move(array));
  return true;
}

// One "key = value" entry into the current table.
bool parser_t::parse_entry(const opened_t& current) {
  // The key's pieces are used up before its value is read, so one vector serves every entry.
  std::vector<key_piece_t>& key = entry_key_;
  key.clear();
  const position_t at = here();
  const char* key_start = cur_;
  if (!read_key(key)) return false;
  const std::string_view written(key_start, size_t(cur_ - key_start));
  opened_t target = current;
  std::string leaf;
  if (!current.prefix.empty()) {
    // Under a header that names a key holding a value, every key is whole (see open_table).
    leaf = current.prefix + joined(key);
  } else {
    leaf = std::move(key.back().text);
    key.pop_back();
    if (!key.empty()) {
      if (!open_table(current, key, table_kind_t::table, target)) return false;
      leaf = target.prefix + leaf;
    }
  }
  skip_whitespace();
  if (!expect('=')) return false;
  skip_whitespace();
  auto value = parse_value(target.depth + 1);
  if (!value) return false;
  store(*target.table, std::move(leaf), std::move(value), at, written);
  return true;
}

// Every node knows its parent, so that a reader can say where a bad value sits.
static void link_parents(value_t& root) {
  std::vector<value_t*> pending{&root};
  while (!pending.empty()) {
    value_t* node = pending.back();
    pending.pop_back();
    for (auto& [name, child] : node->children) {
      child->parent = node;
      pending.push_back(child.get());
    }
    for (auto& item : node->items) {
      item->parent = node;
      pending.push_back(item.get());
    }
  }
}

parse_result_t parser_t::parse_document() {
  auto root = std::make_unique<value_t>(value_kind_t::table);
  const opened_t top{root.get(), 0, {}};
  opened_t current = top;
  auto failed = [this] {
    std::string hint = exponent_hint();
    // An error quoting its line ends with that line's end already.
    if (!hint.empty() && !error_.empty() && error_.back() == '\n') hint.erase(0, 1);
    return tl::unexpected(error_ + hint);
  };
  // Its bytes belong to no class, so it would read as an empty key and then fail on a raw byte.
  if (std::string_view(begin_, end_ - begin_).starts_with("\xEF\xBB\xBF")) {
    error("the file starts with a UTF-8 byte-order mark (bytes EF BB BF), which the text format does not "
          "read: save it without the mark");
    return failed();
  }
  for (;;) {
    skip_whitespace();
    if (at_end()) {
      link_parents(*root);
      return root;
    }
    if (match("[[")) {
      std::vector<key_piece_t> name;
      if (!read_header(name)) return failed();
      if (!at_end() && has_class(*cur_, class_line_end)) {
        error("expected: ], got end of line");
        return failed();
      }
      if (!expect(']')) return failed();
      if (!open_table(top, name, table_kind_t::array_of_tables, current)) return failed();
    } else if (*cur_ == '[') {
      const position_t at = here();
      ++cur_;
      std::vector<key_piece_t> name;
      if (!read_header(name)) return failed();
      if (!open_table(top, name, table_kind_t::table, current)) return failed();
      // A table made by dotted keys or a longer header before it may be headed once, as TOML has it.
      if (current.prefix.empty() && !headed_.insert(current.table).second)
        note_repeat(at, fmt::sprintf("the header [%s] is written again; the entries under both are read as one table",
                                     joined(name)));
    } else if (!parse_entry(current)) {
      return failed();
    }
  }
}

parse_result_t parse_text(std::string_view text, const std::string& source_name, bool* left_open,
                          std::vector<std::string>* repeats) {
  parser_t parser(text, source_name);
  parse_result_t result = parser.parse_document();
  if (left_open) *left_open = result && parser.left_open();
  if (repeats) *repeats = parser.repeat_lines();
  return result;
}

}  // namespace serial
