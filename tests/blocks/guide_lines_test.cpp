// The log lines the authoring guide quotes and the bounds it states, against the code. Every line of
// a level that the guide quotes (`WRN ...`, `INF ...` in a code span, or a line of an indented block,
// also in the log's full form `path/src/x.cpp(12): [17:52:54: INF] ...`), and every line of the
// stager's (`stage: ...`), must be made of the fixed
// text of the format strings in src/ and tools/: a placeholder there, and the guide's "...", stand
// for a value; a value may itself be built of the code's strings. A full-form line must name the
// file and line that log it. Every bound the table below lists must be the code's constant wherever
// the guide states it. Lines are found in the guide itself, so a line added to any section is
// checked as soon as it is there; each failure names the guide's line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char hole = '\x01';    // a placeholder of a format string
constexpr char elided = '\x02';  // the guide's "..."
constexpr int no_derivation = 1 << 20;

std::string repository_root() {
  const std::string guide = PUMBLECRISP_GUIDE;
  return guide.substr(0, guide.size() - std::strlen("docs/authoring.md"));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A string literal of the code (adjacent literals joined), with the logging macro it is the format
// of, if any ("WRN" for LOG_WRN and PLATFORM_LOG_WRN).
struct code_string_t {
  std::string text;
  std::string level;
};

bool is_identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The level of the logging call whose first argument starts at `at`: the macro's name before "(".
std::string level_before(const std::string& source, size_t at) {
  size_t i = at;
  while (i > 0 && std::isspace(static_cast<unsigned char>(source[i - 1]))) --i;
  if (i == 0 || source[i - 1] != '(') return "";
  --i;
  while (i > 0 && std::isspace(static_cast<unsigned char>(source[i - 1]))) --i;
  size_t start = i;
  while (start > 0 && is_identifier_char(source[start - 1])) --start;
  const std::string name = source.substr(start, i - start);
  static const std::regex macro("(PLATFORM_)?LOG_(VRB|DBG|INF|WRN|ERR)");
  std::smatch match;
  return std::regex_match(name, match, macro) ? match[2].str() : "";
}

// The string literals of a C++ source, comments and character literals left out.
void collect_strings(const std::string& source, std::vector<code_string_t>& out) {
  const size_t n = source.size();
  std::optional<code_string_t> current;
  auto finish = [&] {
    if (current) out.push_back(std::move(*current));
    current.reset();
  };
  for (size_t i = 0; i < n;) {
    const char c = source[i];
    if (source.compare(i, 2, "//") == 0) {
      i = std::min(n, source.find('\n', i));
    } else if (source.compare(i, 2, "/*") == 0) {
      const size_t end = source.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
    } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(source[i - 1])))) {
      // A character literal; a quote between digits is a digit separator.
      for (++i; i < n && source[i] != '\''; i += source[i] == '\\' ? 2 : 1) {
      }
      ++i;
    } else if (c == 'R' && source.compare(i, 2, "R\"") == 0 &&
               !(i > 0 && is_identifier_char(source[i - 1]))) {
      const size_t open = source.find('(', i);
      const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
      const size_t end = source.find(close, open);
      i = end == std::string::npos ? n : end + close.size();
    } else if (c == '"') {
      std::string text;
      for (++i; i < n && source[i] != '"'; ++i) {
        if (source[i] != '\\') {
          text += source[i];
          continue;
        }
        const char escaped = source[++i];
        text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
      }
      if (!current) current = code_string_t{"", level_before(source, i - text.size() - 1)};
      current->text += text;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else {
      finish();
      ++i;
    }
  }
  finish();
}

// A format string with each printf conversion and each "{}" written as a hole.
std::string with_holes(const std::string& format) {
  static const std::regex conversion(
      "%[-+ #0]*(\\*|[0-9]+)?(\\.(\\*|[0-9]+))?(hh|h|ll|l|z|j|t|L)?[diouxXeEfgGcsp]|\\{(:[^{}]*)?\\}");
  std::string text = std::regex_replace(format, std::regex("%%"), "\x03");
  text = std::regex_replace(text, conversion, std::string(1, hole));
  std::replace(text.begin(), text.end(), '\x03', '%');
  return text;
}

// A format string as a part of a line: its holes at either end are left to the parts beside it.
struct pattern_t {
  std::string whole;  // with holes
  std::string inner;  // without the holes at its ends
  std::vector<std::string> pieces;
  std::string level;
};

bool has_alnum(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::vector<pattern_t> code_patterns() {
  std::vector<code_string_t> strings;
  const std::string root = repository_root();
  for (const char* folder : {"src", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root + folder)) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h"))
        collect_strings(read_file(entry.path().string()), strings);
    }
  }
  std::vector<pattern_t> patterns;
  std::map<std::pair<std::string, std::string>, bool> seen;
  for (const code_string_t& string : strings) {
    pattern_t pattern;
    std::string text = string.text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    pattern.whole = with_holes(text);
    pattern.level = string.level;
    if (!seen.emplace(std::pair{pattern.whole, pattern.level}, true).second) continue;
    const size_t first = pattern.whole.find_first_not_of(hole);
    if (first != std::string::npos)
      pattern.inner = pattern.whole.substr(first, pattern.whole.find_last_not_of(hole) - first + 1);
    std::stringstream pieces(pattern.inner);
    for (std::string piece; std::getline(pieces, piece, hole);) pattern.pieces.push_back(piece);
    patterns.push_back(std::move(pattern));
  }
  return patterns;
}

// Whether a piece of a format is worth finding in a line: words, or punctuation that joins values.
bool telling_piece(const std::string& piece) {
  return !piece.empty() && (piece.size() >= 3 || !has_alnum(piece));
}

// Whether a format may be a part of a line: it has words of its own or joins values with
// punctuation; a lone space may not, as it would join any words.
bool usable_part(const pattern_t& pattern) {
  const std::string& text = pattern.inner;
  const auto letters = std::count_if(text.begin(), text.end(),
                                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
  const bool punctuation = std::any_of(text.begin(), text.end(), [](char c) {
    return c != ' ' && c != hole && !std::isalnum(static_cast<unsigned char>(c));
  });
  return letters >= 3 || punctuation;
}

// Whether the line shows a telling piece of the format.
bool shows_piece(const pattern_t& pattern, const std::string& message) {
  return std::any_of(pattern.pieces.begin(), pattern.pieces.end(), [&](const std::string& piece) {
    return telling_piece(piece) && message.find(piece) != std::string::npos;
  });
}

// The guide's "..." (or a typeset ellipsis) as one elided character.
std::string with_elisions(std::string message) {
  for (const char* dots : {"...", "\u2026"})
    for (size_t at; (at = message.find(dots)) != std::string::npos;)
      message.replace(at, std::strlen(dots), 1, elided);
  return message;
}

// How a guide line derives from the code's strings. A part of a line is a value (a run without
// spaces, or the guide's "..."), a format whose holes are derivations of their own, or a single
// space between two values, which a join in the code can give. The cost is the number of such
// spaces; prose that the code does not hold needs many of them.
class derivation_t {
 public:
  derivation_t(const std::string& text, const std::vector<const pattern_t*>& candidates)
      : text_(text), n_(text.size()), cost_(n_ + 1, std::vector<int>(n_ + 1, no_derivation)) {
    for (size_t i = 0; i <= n_; ++i) cost_[i][i] = 0;
    for (size_t i = n_; i-- > 0;) {
      std::map<size_t, int> parts;
      if (text_[i] == ' ') parts[i + 1] = 1;
      for (size_t j = i; j < n_ && text_[j] != ' ' && text_[i] != ' ';) parts[++j] = 0;
      for (const pattern_t* pattern : candidates) add_pattern_ends(pattern->inner, i, parts);
      for (size_t j = i + 1; j <= n_; ++j) {
        int best = no_derivation;
        for (const auto& [end, cost] : parts)
          if (end <= j && cost_[end][j] < no_derivation) best = std::min(best, cost + cost_[end][j]);
        cost_[i][j] = best;
      }
    }
  }
  int cost() const { return cost_[0][n_]; }

 private:
  // Where the format can end when it starts at `start`, with the cost of its holes.
  void add_pattern_ends(const std::string& pattern, size_t start, std::map<size_t, int>& parts) const {
    if (pattern.empty() || (text_[start] != pattern[0] && text_[start] != elided)) return;
    std::map<std::pair<size_t, size_t>, int> best;
    std::vector<std::pair<size_t, size_t>> work = {{0, start}};
    best[{0, start}] = 0;
    auto reach = [&](size_t p, size_t t, int cost) {
      auto [it, fresh] = best.emplace(std::pair{p, t}, cost);
      if (!fresh && it->second <= cost) return;
      it->second = cost;
      work.push_back({p, t});
    };
    while (!work.empty()) {
      const auto [p, t] = work.back();
      work.pop_back();
      const int cost = best.at({p, t});
      if (p == pattern.size()) {
        if (t > start) {
          auto [it, fresh] = parts.emplace(t, cost);
          if (!fresh) it->second = std::min(it->second, cost);
        }
        continue;
      }
      if (pattern[p] == hole) {
        for (size_t u = t; u <= n_; ++u)
          if (cost_[t][u] < no_derivation) reach(p + 1, u, cost + cost_[t][u]);
      } else if (t < n_ && text_[t] == elided) {
        reach(p + 1, t, cost);
        reach(p, t + 1, cost);
      } else if (t < n_ && text_[t] == pattern[p]) {
        reach(p + 1, t + 1, cost);
      }
    }
  }

  const std::string& text_;
  const size_t n_;
  std::vector<std::vector<int>> cost_;
};

// Whether one string matches both globs (holes and "..." each match any text).
bool globs_meet(const std::string& a, const std::string& b) {
  std::vector<std::vector<char>> memo(a.size() + 1, std::vector<char>(b.size() + 1, -1));
  auto wild = [](char c) { return c == hole || c == elided; };
  std::function<bool(size_t, size_t)> meet = [&](size_t i, size_t j) -> bool {
    char& known = memo[i][j];
    if (known != -1) return known;
    bool result = false;
    if (i == a.size() && j == b.size()) {
      result = true;
    } else if (i < a.size() && wild(a[i])) {
      result = meet(i + 1, j) || (j < b.size() && meet(i, j + 1));
    } else if (j < b.size() && wild(b[j])) {
      result = meet(i, j + 1) || (i < a.size() && meet(i + 1, j));
    } else if (i < a.size() && j < b.size() && a[i] == b[j]) {
      result = meet(i + 1, j + 1);
    }
    known = result;
    return result;
  };
  return meet(0, 0);
}

// A log line the guide quotes: its line in the guide, level and message, and for a line in the
// log's full form the source file and line it names.
struct quote_t {
  size_t line = 0;
  std::string level;
  std::string message;
  std::string source;
  int source_line = 0;
};

std::vector<quote_t> guide_quotes(const std::vector<std::string>& lines) {
  // A line of a level, or one of the stager's (which has none).
  static const std::regex level_line("^(?:(VRB|DBG|INF|WRN|ERR) |(?=stage: ))(.*)$");
  static const std::regex full_line(
      "^\\S*?(src/\\S+|tools/\\S+)\\(([0-9]+)\\): \\[[0-9:]+: ([A-Z]{3})\\] (.*)$");
  std::vector<quote_t> quotes;
  std::string paragraph;
  std::vector<std::pair<size_t, size_t>> starts;  // paragraph offset, guide line
  auto line_at = [&](size_t offset) {
    size_t line = starts.front().second;
    for (const auto& [at, number] : starts)
      if (at <= offset) line = number;
    return line;
  };
  auto scan_spans = [&] {
    for (size_t open = paragraph.find('`'); open != std::string::npos;) {
      const size_t close = paragraph.find('`', open + 1);
      if (close == std::string::npos) break;
      std::string span = paragraph.substr(open + 1, close - open - 1);
      for (size_t at; (at = span.find("\\|")) != std::string::npos;) span.erase(at, 1);
      std::smatch match;
      if (std::regex_match(span, match, level_line))
        quotes.push_back({line_at(open), match[1], match[2], "", 0});
      open = paragraph.find('`', close + 1);
    }
    paragraph.clear();
    starts.clear();
  };
  bool fenced = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t number = i + 1;
    if (line.rfind("```", 0) == 0) {
      scan_spans();
      fenced = !fenced;
    } else if (fenced) {
      continue;
    } else if (line.rfind("    ", 0) == 0) {
      scan_spans();
      const std::string code = line.substr(line.find_first_not_of(' '));
      std::smatch match;
      if (std::regex_match(code, match, level_line)) {
        quotes.push_back({number, match[1], match[2], "", 0});
      } else if (std::regex_match(code, match, full_line)) {
        quotes.push_back({number, match[3], match[4], match[1], std::stoi(match[2])});
      }
    } else if (line.empty() || line[0] == '#' || line[0] == '|') {
      scan_spans();
      if (!line.empty() && line[0] == '|') {
        starts.push_back({0, number});
        paragraph = line;
        scan_spans();
      }
    } else {
      if (!paragraph.empty()) paragraph += ' ';
      starts.push_back({paragraph.size(), number});
      paragraph += line;
    }
  }
  scan_spans();
  return quotes;
}

class GuideLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guide_lines = split_lines(read_file(PUMBLECRISP_GUIDE));
    ASSERT_FALSE(guide_lines.empty());
  }
  std::vector<std::string> guide_lines;
};

TEST_F(GuideLinesTest, EveryQuotedLogLineIsMadeOfTheCodesStrings) {
  const std::vector<pattern_t> patterns = code_patterns();
  ASSERT_GT(patterns.size(), 1000u);
  const std::vector<quote_t> quotes = guide_quotes(guide_lines);
  ASSERT_GE(quotes.size(), 60u) << "the guide's quoted log lines were not found";
  for (const quote_t& quote : quotes) {
    const std::string message = with_elisions(quote.message);
    SCOPED_TRACE("docs/authoring.md:" + std::to_string(quote.line) + ": " + quote.level + " " +
                 quote.message);
    std::vector<const pattern_t*> candidates;
    // The level is that of the logging formats which match the line with the most fixed text.
    std::vector<const pattern_t*> logged;
    for (const pattern_t& pattern : patterns) {
      const bool telling = shows_piece(pattern, message);
      if (telling && usable_part(pattern)) candidates.push_back(&pattern);
      if (!pattern.level.empty() && (telling || pattern.inner.empty())) logged.push_back(&pattern);
    }
    // The fixed text of a format that the line shows (a part under "..." is not seen).
    auto seen = [&](const pattern_t* pattern) {
      size_t size = 0;
      for (const std::string& piece : pattern->pieces)
        if (telling_piece(piece) && message.find(piece) != std::string::npos) size += piece.size();
      return size;
    };
    std::stable_sort(logged.begin(), logged.end(),
                     [&](const pattern_t* a, const pattern_t* b) { return seen(a) > seen(b); });
    std::set<std::string> levels;
    size_t most_seen = 0;
    for (const pattern_t* pattern : logged) {
      const size_t size = seen(pattern);
      if (!levels.empty() && size < most_seen) break;
      if (!globs_meet(pattern->whole, message)) continue;
      most_seen = size;
      levels.insert(pattern->level);
    }
    const int spaces = derivation_t(message, candidates).cost();
    EXPECT_LE(spaces, 1) << "the line is not made of the fixed text of the code's format strings (" << spaces
                         << " words joined that no string joins); the code's message reads otherwise";
    if (!quote.level.empty()) {
      EXPECT_EQ(levels.count(quote.level), 1u)
          << "the code logs the line at " << (levels.empty() ? std::string("no level") : *levels.begin());
    }
    if (quote.source.empty()) continue;
    const std::vector<std::string> source = split_lines(read_file(repository_root() + quote.source));
    ASSERT_GE(source.size(), size_t(quote.source_line)) << quote.source << " is shorter";
    EXPECT_NE(source[size_t(quote.source_line) - 1].find("LOG_" + quote.level + "("), std::string::npos)
        << quote.source << "(" << quote.source_line << ") logs no " << quote.level
        << " line: " << source[size_t(quote.source_line) - 1];
  }
}

// The check itself: lines that the code does not log, or logs otherwise, are refused.
TEST_F(GuideLinesTest, RefusesLinesTheCodeDoesNotLog) {
  const std::vector<pattern_t> patterns = code_patterns();
  auto spaces = [&](const std::string& line) {
    const std::string message = with_elisions(line);
    std::vector<const pattern_t*> candidates;
    for (const pattern_t& pattern : patterns)
      if (usable_part(pattern) && shows_piece(pattern, message)) candidates.push_back(&pattern);
    return derivation_t(message, candidates).cost();
  };
  struct case_t {
    const char* message;
    bool logged;
  };
  const case_t cases[] = {
      {"glow: renderpass is missing; the block draws nothing", true},
      {"tunnel: start_time is not a key of a block; did you mean start-time?", true},
      {"Swap interval 1 refused: ...", true},
      {"Block picture: bound input pictureTexture layer_offset 0 is below 1; using 1", true},
      {"glow: renderpass is missing; the block shows nothing", false},
      {"tunnel: start_time is no key of a block; did you mean start-time?", false},
      {"Swap interval 1 was refused", false},
      {"A line that no code writes at all", false},
  };
  for (const case_t& c : cases) EXPECT_EQ(spaces(c.message) <= 1, c.logged) << c.message;
}

// A constant's value from its definition in a source file: integer arithmetic of literals, casts
// and other constants of the same file.
class constant_reader_t {
 public:
  explicit constant_reader_t(std::string path)
      : path_(std::move(path)), source_(read_file(repository_root() + path_)) {}
  bool read() const { return !source_.empty(); }

  std::optional<int64_t> evaluate(const std::string& expression, int depth = 0) const {
    if (depth > 8) return std::nullopt;
    parser_t parser{*this, expression, 0, depth};
    std::optional<int64_t> value = parser.shift();
    parser.skip();
    if (parser.at != expression.size()) return std::nullopt;
    return value;
  }
  std::optional<int64_t> constant(const std::string& name, int depth) const {
    const std::regex definition("\\b" + name + "\\s*=(?!=)\\s*([^;]+);");
    std::smatch match;
    if (!std::regex_search(source_, match, definition)) return std::nullopt;
    return evaluate(match[1], depth + 1);
  }

 private:
  struct parser_t {
    const constant_reader_t& reader;
    const std::string& text;
    size_t at;
    int depth;

    void skip() {
      while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    }
    bool take(const char* token) {
      skip();
      if (text.compare(at, std::strlen(token), token) != 0) return false;
      at += std::strlen(token);
      return true;
    }
    std::optional<int64_t> shift() {
      std::optional<int64_t> value = additive();
      while (value) {
        if (take("<<")) {
          const auto right = additive();
          value = right ? std::optional<int64_t>(*value << *right) : std::nullopt;
        } else if (take(">>")) {
          const auto right = additive();
          value = right ? std::optional<int64_t>(*value >> *right) : std::nullopt;
        } else {
          break;
        }
      }
      return value;
    }
    std::optional<int64_t> additive() {
      std::optional<int64_t> value = term();
      while (value) {
        skip();
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
          const char op = text[at++];
          const auto right = term();
          value =
              right ? std::optional<int64_t>(op == '+' ? *value + *right : *value - *right) : std::nullopt;
        } else {
          break;
        }
      }
      return value;
    }
    std::optional<int64_t> term() {
      std::optional<int64_t> value = unary();
      while (value) {
        skip();
        if (at < text.size() && (text[at] == '*' || text[at] == '/')) {
          const char op = text[at++];
          const auto right = unary();
          if (!right || (op == '/' && *right == 0)) return std::nullopt;
          value = op == '*' ? *value * *right : *value / *right;
        } else {
          break;
        }
      }
      return value;
    }
    std::optional<int64_t> unary() {
      if (take("-")) {
        const auto value = unary();
        return value ? std::optional<int64_t>(-*value) : std::nullopt;
      }
      return primary();
    }
    std::optional<int64_t> primary() {
      skip();
      if (take("(")) {
        const auto value = shift();
        return take(")") ? value : std::nullopt;
      }
      if (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        std::string digits;
        while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '\''))
          if (text[at++] != '\'') digits += text[at - 1];
        if (at < text.size() && text[at] == '.')
          for (++at; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));) ++at;
        while (at < text.size() && std::strchr("uUlLzZf", text[at])) ++at;
        return std::stoll(digits);
      }
      if (take("static_cast<")) {
        const size_t close = text.find('>', at);
        if (close == std::string::npos) return std::nullopt;
        at = close + 1;
        return take("(") ? closed(")") : std::nullopt;
      }
      size_t end = at;
      while (end < text.size() && (is_identifier_char(text[end]) || text[end] == ':')) ++end;
      if (end == at) return std::nullopt;
      const std::string name = text.substr(at, end - at);
      at = end;
      // A type written as a cast, T{x} or T(x), or a constant of the file.
      if (take("{")) return closed("}");
      if (take("(")) return closed(")");
      return reader.constant(name.substr(name.rfind(':') == std::string::npos ? 0 : name.rfind(':') + 1),
                             depth);
    }
    std::optional<int64_t> closed(const char* close) {
      const auto value = shift();
      return take(close) ? value : std::nullopt;
    }
  };

  std::string path_;
  std::string source_;
};

// A bound the guide states: every match of `phrase` in the guide (its lines joined, so that a
// phrase may wrap) captures a number ("1,024", "16384", "2^29") that must be the value of
// `expression` in the source file `file`.
struct bound_t {
  const char* phrase;
  const char* file;
  const char* expression;
};

const bound_t bounds[] = {
    {"([0-9][0-9,]*) blocks a project", "src/engine/engine_impl.h", "max_project_blocks"},
    {"([0-9][0-9,]*) \"bound-inputs\" a block", "src/shaders/shader.h", "SHADER_SLOT_COUNT"},
    {"more than the ([0-9][0-9,]*) slots a pass binds", "src/shaders/shader.h", "SHADER_SLOT_COUNT"},
    {"([0-9][0-9,]*) entries of \"samplers\" a pass", "src/platform/d3d11/d3d11.h",
     "D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT"},
    {"([0-9][0-9,]*) pixels (?:a|on a) side", "src/media/picture_bounds.h", "max_picture_side"},
    {"a texture's ([0-9][0-9,]*) on a side", "src/media/picture_bounds.h", "max_picture_side"},
    {"at most ([0-9][0-9,]*) pixels \\(8192 x 8192", "src/media/picture_bounds.h", "max_picture_pixels"},
    {"more than the ([0-9][0-9,]*) \\(8192 x 8192\\) a picture may hold", "src/media/picture_bounds.h",
     "max_picture_pixels"},
    {"past ([0-9][0-9,]*) pixels \\(4096 x 4096\\)", "src/media/picture_bounds.h", "free_picture_pixels"},
    {"at most ([0-9][0-9,]*) for each byte", "src/media/picture_bounds.h", "max_pixels_per_byte"},
    {"beyond ([0-9][0-9,]*) for each byte of its file", "src/media/picture_bounds.h", "max_pixels_per_byte"},
    {"at most ([0-9][0-9,]*) pixels \\(8 x 4096 x 4096\\)", "src/media/picture_bounds.h",
     "picture_budget_pixels"},
    {"of the ([0-9][0-9,]*) such pixels all pictures share", "src/media/picture_bounds.h",
     "picture_budget_pixels"},
    {"rate \\| ([0-9]+) to [0-9]+ Hz", "src/platform/bass/audio_decoder.h", "lowest_rate"},
    {"rate \\| [0-9]+ to ([0-9]+) Hz", "src/platform/bass/audio_decoder.h", "highest_rate"},
    {"48 kHz \\| ([0-9]+) minutes", "src/platform/bass/audio_decoder.h", "most_seconds / 60"},
    {"above 48 kHz \\| ([0-9][0-9,]*) frames", "src/platform/bass/audio_decoder.h", "most_frames"},
    {"tracks of one listing hold at most ([0-9]+) bytes", "src/libs/rocket/sync_track_reader.h",
     "max_sync_track_bytes"},
    {"Tables and arrays nest at most ([0-9]+) deep", "src/text/serial_reader.h", "max_nesting_depth"},
    {"Past the first ([0-9]+) such keys", "src/variables/known_keys.h", "named_unknown_keys"},
    {"path(?: below the folder)? longer than ([0-9][0-9,]*) bytes", "tools/stager/stager.cpp",
     "max_path_bytes"},
    {"file larger than ([0-9]+) GiB", "tools/stager/stager.cpp", "max_file_bytes >> 30"},
    {"nested deeper than ([0-9]+) folders", "tools/stager/stager.cpp", "max_depth"},
    {"folders nested deeper than ([0-9]+): left out", "tools/stager/stager.cpp", "max_depth"},
    {"Each run of glslang gets ([0-9]+) s", "tools/shaderc/shader_cache.h", "glslang_seconds"},
    {"([0-9]+) GiB of memory", "tools/shaderc/shader_cache.h", "glslang_memory_bytes >> 30"},
    {"([0-9]+) MiB of printed text", "tools/shaderc/shader_cache.h", "glslang_output_bytes >> 20"},
    {"a file has at most ([0-9]+) entry points", "tools/shaderc/shader_entries.h", "max_entries_per_file"},
    {"([0-9]+) KiB of group-shared memory", "tools/shaderc/memory_limits.cpp",
     "max_group_shared_bytes / 1024"},
    {"([0-9][0-9,]*) threads a group", "tools/shaderc/memory_limits.cpp", "max_group_threads"},
    {"within ([0-9]+) KiB of private", "tools/shaderc/memory_limits.cpp", "max_private_bytes / 1024"},
    {"int variables 1 to ([0-9]+), animated \\| 10, 10", "src/blocks/quad_grid.h", "max_tiles"},
    {"int variable 1 to ([0-9][0-9,]*) \\(its \"name\" is \"num-particles\"\\)",
     "src/blocks/block_particle_system.cpp", "max_particles"},
    {"run ahead by up to ([0-9][0-9,]*) updates", "src/blocks/block_simple_particle_system.h",
     "prewarm_updates"},
    {"after N of ([0-9][0-9,]*) updates", "src/blocks/block_simple_particle_system.h", "prewarm_updates"},
    {"the budget is [0-9,]+ × ([0-9][0-9,]*) visits", "src/blocks/block_simple_particle_system.h",
     "prewarm_budget / prewarm_updates"},
    {"([0-9]+) visits with \"use-curl\"", "src/blocks/block_simple_particle_system.h",
     "curl_integration_cost"},
    {"× this, at most ([0-9][0-9,]*)\\)", "src/blocks/block_simple_particle_system.h", "slot_limit"},
    {"without, the slots are ([0-9][0-9,]*)", "src/blocks/block_simple_particle_system.h", "default_slots"},
    {"An expression nested more than ([0-9]+) deep", "src/variables/expression.h", "max_expression_depth"},
    {"narrower or lower than ([0-9]+) pixels", "src/blocks/block_bloom.cpp", "2 * min_level_size"},
    {"while both its sides stay ([0-9]+) pixels or more", "src/blocks/block_bloom.cpp", "min_level_size"},
    {"JSON nest(?:s|ed|ing)? deeper than ([0-9]+) levels", "src/blocks/gltf_json_checks.h",
     "gltf_max_json_depth"},
    {"at most ([0-9][0-9,]*) (?:listed nodes|draws)", "src/blocks/gltf_meshes.cpp", "max_draws"},
    {"at most ([0-9]+) times (?:the file's size|the file's bytes|its bytes)", "src/blocks/gltf_meshes.cpp",
     "output_per_byte"},
};

// "1,024" and "2^29" as numbers.
int64_t guide_number(std::string text) {
  std::erase(text, ',');
  const size_t power = text.find('^');
  if (power == std::string::npos) return std::stoll(text);
  int64_t value = 1;
  for (int64_t i = std::stoll(text.substr(power + 1)), base = std::stoll(text.substr(0, power)); i > 0; --i)
    value *= base;
  return value;
}

TEST_F(GuideLinesTest, EveryStatedBoundIsTheCodesConstant) {
  std::string text;
  std::vector<size_t> line_starts;
  for (const std::string& line : guide_lines) {
    line_starts.push_back(text.size());
    text += line + " ";
  }
  auto line_of = [&](size_t offset) {
    return size_t(std::upper_bound(line_starts.begin(), line_starts.end(), offset) - line_starts.begin());
  };
  for (const bound_t& bound : bounds) {
    SCOPED_TRACE(std::string("bound \"") + bound.phrase + "\": " + bound.file + ", " + bound.expression);
    const constant_reader_t reader(bound.file);
    ASSERT_TRUE(reader.read());
    const std::optional<int64_t> value = reader.evaluate(bound.expression);
    ASSERT_TRUE(value) << "the constant is not defined there as integer arithmetic";
    const std::regex phrase(bound.phrase);
    int stated = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), phrase); it != std::sregex_iterator();
         ++it) {
      if (!(*it)[1].matched) continue;
      ++stated;
      EXPECT_EQ(guide_number((*it)[1]), *value)
          << "docs/authoring.md:" << line_of(size_t(it->position())) << " states " << it->str();
    }
    EXPECT_GT(stated, 0) << "the guide no longer states this bound so: mend the phrase in this table";
  }
}

// The reader of constants, on definitions of the forms the table uses.
TEST(GuideConstantReaderTest, EvaluatesTheDefinitionsOfTheCode) {
  EXPECT_EQ(constant_reader_t("tools/stager/stager.cpp").evaluate("max_file_bytes"), int64_t{1} << 30);
  EXPECT_EQ(constant_reader_t("src/blocks/block_simple_particle_system.h").evaluate("prewarm_budget"),
            int64_t{10000} * 43400);
  EXPECT_EQ(constant_reader_t("src/blocks/block_simple_particle_system.h").evaluate("slot_limit"), 262144);
  EXPECT_EQ(constant_reader_t("tools/shaderc/shader_cache.h").evaluate("glslang_output_bytes >> 20"), 64);
  EXPECT_FALSE(constant_reader_t("tools/stager/stager.cpp").evaluate("no_such_constant"));
  EXPECT_EQ(guide_number("1,024"), 1024);
  EXPECT_EQ(guide_number("2^29"), int64_t{1} << 29);
}

}  // namespace
