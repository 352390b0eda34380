#include "hlsl_declarations.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>
#include <string_view>
#include <vector>

namespace {

// The preprocessed text without its #line directives, and the origin of every line of it.
struct mapped_text_t {
  std::string text;
  std::vector<size_t> line_starts;
  std::vector<hlsl_location_t> origins;

  hlsl_location_t origin_of(size_t position) const {
    auto it = std::upper_bound(line_starts.begin(), line_starts.end(), position);
    const size_t index = static_cast<size_t>(it - line_starts.begin()) - 1;
    return origins[index];
  }
};

// The scans below read the text once, left to right, with no recursion and no backtracking: the
// preprocessed text is as long as the source and its macros make it, and a regular-expression engine
// recurses once per character of a long declaration.

bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

size_t skip_spaces(std::string_view text, size_t at) {
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

size_t skip_word(std::string_view text, size_t at) {
  while (at < text.size() && is_word(text[at])) ++at;
  return at;
}

// A "#line N" or "#line N "file"" directive (spaces allowed around '#'): its number (held to half the int
// range, so that the lines counted on from it cannot overflow), and its file when it names one.
bool read_line_directive(std::string_view line, hlsl_location_t& current) {
  size_t at = skip_spaces(line, 0);
  if (at >= line.size() || line[at] != '#') return false;
  at = skip_spaces(line, at + 1);
  if (line.substr(at, 4) != "line") return false;
  const size_t digits = skip_spaces(line, at + 4);
  if (digits == at + 4 || digits >= line.size() || !std::isdigit(static_cast<unsigned char>(line[digits])))
    return false;
  long long number = 0;
  for (at = digits; at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])); ++at)
    number = std::min<long long>(number * 10 + (line[at] - '0'), std::numeric_limits<int>::max() / 2);
  current.line = static_cast<int>(number);
  const size_t quote = skip_spaces(line, at);
  if (quote > at && quote < line.size() && line[quote] == '"') {
    const size_t close = line.find('"', quote + 1);
    if (close != std::string_view::npos)
      current.file = std::string(line.substr(quote + 1, close - quote - 1));
  }
  return true;
}

mapped_text_t map_lines(const std::string& preprocessed, const std::string& default_file) {
  mapped_text_t mapped;
  hlsl_location_t current{default_file, 1};
  size_t start = 0;
  while (start <= preprocessed.size()) {
    size_t end = preprocessed.find('\n', start);
    if (end == std::string::npos) end = preprocessed.size();
    const std::string_view line = std::string_view(preprocessed).substr(start, end - start);
    if (read_line_directive(line, current)) {
      while (current.file.rfind("./", 0) == 0) current.file.erase(0, 2);
    } else {
      mapped.line_starts.push_back(mapped.text.size());
      mapped.origins.push_back(current);
      mapped.text += line;
      mapped.text += '\n';
      ++current.line;
    }
    start = end + 1;
  }
  if (mapped.line_starts.empty()) {
    mapped.line_starts.push_back(0);
    mapped.origins.push_back(current);
  }
  return mapped;
}

// The name a resource type at [type_end..) declares: "<...>" (up to the first '>' that a name
// follows, within a bounded span), spaces, a name; its start, or npos.
size_t declared_name(std::string_view text, size_t type_end) {
  // No template argument list is this long; the bound keeps a run of unclosed '<' linear.
  constexpr size_t max_template = 1024;
  auto name_after = [&](size_t at) {
    const size_t name = skip_spaces(text, at);
    return name > at && name < text.size() && is_word(text[name]) ? name : std::string_view::npos;
  };
  const size_t open = skip_spaces(text, type_end);
  if (open < text.size() && text[open] == '<') {
    for (size_t at = open + 1; at < text.size() && at - open < max_template; ++at) {
      const char c = text[at];
      if (c == ';' || c == '{' || c == '}') break;
      if (c == '>')
        if (const size_t name = name_after(at + 1); name != std::string_view::npos) return name;
    }
  }
  return name_after(type_end);
}

void scan_resources(const mapped_text_t& mapped, hlsl_declarations_t& out) {
  static const std::set<std::string_view> types = {"Texture1D",
                                                   "Texture1DArray",
                                                   "Texture2D",
                                                   "Texture2DArray",
                                                   "Texture2DMS",
                                                   "Texture2DMSArray",
                                                   "Texture3D",
                                                   "TextureCube",
                                                   "TextureCubeArray",
                                                   "Buffer",
                                                   "RWBuffer",
                                                   "RWTexture1D",
                                                   "RWTexture1DArray",
                                                   "RWTexture2D",
                                                   "RWTexture2DArray",
                                                   "RWTexture3D",
                                                   "StructuredBuffer",
                                                   "RWStructuredBuffer",
                                                   "AppendStructuredBuffer",
                                                   "ConsumeStructuredBuffer",
                                                   "ByteAddressBuffer",
                                                   "RWByteAddressBuffer",
                                                   "SamplerState",
                                                   "SamplerComparisonState"};
  const std::string_view text = mapped.text;
  for (size_t at = 0; at < text.size();) {
    if (!is_word(text[at])) {
      ++at;
      continue;
    }
    const size_t type_end = skip_word(text, at);
    const std::string_view type = text.substr(at, type_end - at);
    at = type_end;
    if (!types.count(type)) continue;
    const size_t name = declared_name(text, type_end);
    if (name == std::string_view::npos) continue;
    at = skip_word(text, name);
    out.resources[std::string(text.substr(name, at - name))] = {std::string(type), mapped.origin_of(name)};
  }
}

// "cbuffer NAME ... { BODY }": each cbuffer's place and each member's declared type and place.
void scan_cbuffers(const mapped_text_t& mapped, hlsl_declarations_t& out) {
  static const std::set<std::string> modifiers = {"row_major", "column_major", "precise", "uniform",
                                                  "static",    "const",        "linear",  "nointerpolation"};
  const std::string_view text = mapped.text;
  for (size_t at = 0; at < text.size();) {
    if (!is_word(text[at])) {
      ++at;
      continue;
    }
    const size_t word_end = skip_word(text, at);
    const bool keyword = text.substr(at, word_end - at) == "cbuffer";
    at = word_end;
    if (!keyword) continue;
    const size_t name_start = skip_spaces(text, word_end);
    const size_t name_end = skip_word(text, name_start);
    if (name_start == word_end || name_end == name_start) continue;
    // Past the first '{' or '}' that is missing, no later cbuffer can have its body either.
    const size_t open = text.find('{', name_end);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string name(text.substr(name_start, name_end - name_start));
    out.cbuffers[name] = mapped.origin_of(name_start);
    // Statements split at ';', each cut at its ':' (packoffset); the first word is the type, the
    // others the declared names, but for words inside brackets (array sizes) and modifiers.
    std::string type;
    bool cut = false;
    int brackets = 0;
    for (size_t i = open + 1; i < close;) {
      const char c = text[i];
      if (c == ';') {
        type.clear();
        cut = false;
        brackets = 0;
      } else if (c == ':') {
        cut = true;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (is_word(c)) {
        const size_t end = skip_word(text, i);
        const std::string token(text.substr(i, end - i));
        if (!cut && brackets <= 0 && !modifiers.count(token)) {
          if (type.empty()) {
            type = token;
          } else {
            out.members[name][token] = {type, mapped.origin_of(i)};
          }
        }
        i = end;
        continue;
      }
      ++i;
    }
    at = close + 1;
  }
}

}  // namespace

hlsl_location_t hlsl_declarations_t::locate(const std::string& cbuffer, const std::string& member) const {
  if (auto b = members.find(cbuffer); b != members.end()) {
    if (auto m = b->second.find(member); m != b->second.end()) return m->second.where;
  }
  if (auto b = cbuffers.find(cbuffer); b != cbuffers.end()) return b->second;
  return {};
}

hlsl_declarations_t scan_preprocessed_hlsl(const std::string& text, const std::string& default_file) {
  const mapped_text_t mapped = map_lines(text, default_file);
  hlsl_declarations_t out;
  scan_resources(mapped, out);
  scan_cbuffers(mapped, out);
  return out;
}
