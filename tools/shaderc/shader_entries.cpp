/*
 * Gathers every shader entry the content loads and checks the combined list. find_shader_entries
 * starts with the built-in entries, then walks the content root for .toml files. It splits them
 * into description files, read here by description_reader_t into a tree of value_t, and project
 * files, handed to parse_project_shaders. It then appends the lines of the entry list. Finally it
 * refuses control characters, '..' paths, one (file, entry point) used for two stages and files
 * with too many entry points, and returns the entries in the map's (file, entry point) order.
 */
#include "shader_entries.h"

#include "project_entries.h"
#include "text/serial_reader.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const char* builtin_file = "shaders/default.hlsl";
// These are added as pixel entries of builtin_file, beside its VsQuad vertex entry, only when that
// file exists under the root.
const char* builtin_pixel_shaders[] = {"PsLerp",   "PsCopy",   "PsCopyAlpha", "PsAdd",        "PsMultiply",
                                       "PsScreen", "PsDarken", "PsLighten",   "PsDifference", "PsNegation"};
const char* entry_list_file = "shaders/entrypoints.txt";
const char* project_suffix = ".proj.toml";

// The name must be strictly longer than the suffix, so a file named exactly ".proj.toml" is read
// as a description, not a project.
bool is_project(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string suffix = project_suffix;
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Only a dot after the last '/' counts: "a.b/c" gives "a.b/c.hlsl" rather than "a.hlsl", and
// "fx/blur.toml" gives "fx/blur.hlsl".
std::string replace_extension(const std::string& path, const std::string& extension) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  const bool has_dot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_dot ? path.substr(0, dot) : path) + "." + extension;
}

// The value kinds of the text format that a description's pass table needs; everything else is
// parsed only to be skipped.
struct named_value_t;

// Which of text, flag, items and children matter depends on kind; numbers and vector calls stay
// kind other with nothing kept.
struct value_t {
  enum kind_t { other, string, boolean, array, table } kind = other;
  std::string text;
  bool flag = false;
  std::vector<value_t> items;
  std::vector<named_value_t> children;

  const value_t* child(const std::string& name) const;
  // Empty both when the key is absent and when its value is not a string, so callers treat either
  // as unset.
  std::string string_at(const std::string& name) const {
    const value_t* v = child(name);
    return v && v->kind == string ? v->text : std::string();
  }
  bool bool_at(const std::string& name) const {
    const value_t* v = child(name);
    return v && v->kind == boolean && v->flag;
  }
};

// A table entry; a struct of its own because a pair cannot hold the still incomplete value type.
struct named_value_t {
  named_value_t(std::string key, value_t value) : first(std::move(key)), second(std::move(value)) {}
  std::string first;
  value_t second;
};

// A linear search that returns the first child of that name, so a key written twice is read from
// its first occurrence.
const value_t* value_t::child(const std::string& name) const {
  for (const auto& [key, value] : children)
    if (key == name) return &value;
  return nullptr;
}

// Reads the text in one forward pass, keeping pos_ and line_ for messages. Top-level keys and keys
// under [[shaders]] headers land in the returned tree; keys under any other header go to scratch_.
class description_reader_t {
 public:
  description_reader_t(const std::string& text, const std::string& path) : text_(text), path_(path) {}

  tl::expected<value_t, std::string> read() {
    value_t root;
    root.kind = value_t::table;
    // The table that receives "key = value" lines: the root until the first header, then a shaders
    // item or scratch_.
    value_t* current = &root;
    for (;;) {
      skip();
      if (at_end()) return root;
      // "[[" is tested before '[' because both begin with '['.
      if (text_.compare(pos_, 2, "[[") == 0) {
        pos_ += 2;
        const size_t close = text_.find("]]", pos_);
        if (close == std::string::npos) return fail("unterminated table header");
        const std::string name = text_.substr(pos_, close - pos_);
        pos_ = close + 2;
        current = open_array_table(root, name);
      } else if (text_[pos_] == '[') {
        const size_t close = text_.find(']', ++pos_);
        if (close == std::string::npos) return fail("unterminated table header");
        pos_ = close + 1;
        current = &scratch_;  // no pass key lives in a plain table
      } else {
        // Keys may hold '.' and ':', so a dotted key stays one name rather than becoming a path of
        // tables.
        const std::string key = read_run(true);
        skip();
        if (at_end() || text_[pos_] != '=') return fail(fmt::sprintf("expected = after key '%s'", key));
        ++pos_;
        skip();
        auto value = read_value(1);
        if (!value) return tl::unexpected(value.error());
        // Appended, not replaced: child() then finds only the first of two equal keys.
        current->children.emplace_back(key, std::move(*value));
      }
    }
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }

  // Messages read "path:line: error: what", where line_ is the line on which parsing stopped.
  tl::unexpected<std::string> fail(const std::string& what) const {
    return tl::unexpected(fmt::sprintf("%s:%d: error: %s", path_, line_, what));
  }

  // Each newline passed is counted into line_; a '#' comment runs up to its newline, which the
  // next round counts.
  void skip() {
    while (!at_end()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '#') {
        while (!at_end() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // Returns an empty run when pos_ already sits on a character outside the set; callers then fail
  // on the '=' or position check.
  std::string read_run(bool key) {
    const size_t start = pos_;
    while (!at_end()) {
      const char c = text_[pos_];
      const bool word = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
      if (!(word || (key && (c == '.' || c == ':')))) break;
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  // Each [[shaders]] header appends a fresh table to the root's shaders array, creating the array
  // on the first header. root.children and the array's items only grow here, so the returned
  // pointer stays valid until the next header replaces it.
  value_t* open_array_table(value_t& root, const std::string& name) {
    if (name != "shaders") return &scratch_;
    value_t* array = nullptr;
    for (auto& [key, value] : root.children)
      if (key == name && value.kind == value_t::array) array = &value;
    if (array == nullptr) {
      root.children.emplace_back(name, value_t{value_t::array, {}, false, {}, {}});
      array = &root.children.back().second;
    }
    array->items.push_back(value_t{value_t::table, {}, false, {}, {}});
    return &array->items.back();
  }

  // `depth` counts the arrays and inline tables around the value, bounded before the reader recurses
  // as the player's text reader bounds it.
  tl::expected<value_t, std::string> read_value(int depth) {
    // A key's '=' must be followed by a value, so the end of text here is an error.
    if (at_end()) return fail("unexpected end of file");
    if (depth > serial::max_nesting_depth) return fail("values nested too deeply");
    value_t value;
    const char c = text_[pos_];
    if (c == '"') {
      // Strings end at the next '"' with no escapes; newlines inside them are added to line_ so
      // that later messages keep the right line.
      const size_t close = text_.find('"', pos_ + 1);
      if (close == std::string::npos) return fail("unterminated string");
      value.kind = value_t::string;
      value.text = text_.substr(pos_ + 1, close - pos_ - 1);
      line_ += static_cast<int>(std::count(value.text.begin(), value.text.end(), '\n'));
      pos_ = close + 1;
    } else if (c == '[' || c == '{') {
      const bool is_array = c == '[';
      value.kind = is_array ? value_t::array : value_t::table;
      ++pos_;
      for (;;) {
        skip();
        if (at_end()) return value;
        if (text_[pos_] == (is_array ? ']' : '}')) {
          ++pos_;
          return value;
        }
        // Commas are skipped wherever they appear, so leading, trailing or doubled commas are
        // accepted.
        if (text_[pos_] == ',') {
          ++pos_;
          continue;
        }
        std::string key;
        if (!is_array) {
          key = read_run(true);
          skip();
          if (at_end() || text_[pos_] != '=') return fail(fmt::sprintf("expected = after key '%s'", key));
          ++pos_;
          skip();
        }
        const size_t before = pos_;
        auto item = read_value(depth + 1);
        if (!item) return tl::unexpected(item.error());
        // A value that consumed nothing, such as one starting with '@', would make this loop spin
        // forever, so it is refused.
        if (pos_ == before) return fail(fmt::sprintf("unexpected '%c'", text_[pos_]));
        if (is_array) {
          value.items.push_back(std::move(*item));
        } else {
          value.children.emplace_back(key, std::move(*item));
        }
      }
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') {
      // A number, or anything starting with a digit, sign or dot, is consumed as kind other up to
      // a character outside letters, digits, '.', '+' and '-'.
      while (!at_end() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.' ||
                           text_[pos_] == '+' || text_[pos_] == '-'))
        ++pos_;
    } else {
      const std::string word = read_run(false);
      if (!at_end() && text_[pos_] == '(') {  // int2(..), float4(..), color(..)
        // The call's arguments are skipped up to the first ')', and the value stays kind other.
        const size_t close = text_.find(')', pos_);
        if (close == std::string::npos) return fail("unterminated vector");
        pos_ = close + 1;
      } else if (word == "true" || word == "false") {
        value.kind = value_t::boolean;
        value.flag = word == "true";
      } else {
        // Bare words other than true and false become strings, so an unquoted entry point reads as
        // its name.
        value.kind = value_t::string;
        value.text = word;
      }
    }
    return value;
  }

  // A reference to the caller's text, which must outlive the reader.
  const std::string& text_;
  std::string path_;
  size_t pos_ = 0;
  int line_ = 1;
  // Collects keys that belong to no pass; it is never read.
  value_t scratch_;
};

// Bytes 0 to 31 and DEL; bytes of 0x80 and up, as in UTF-8 names, pass.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// The name with its control characters written as \xNN, so that a message stays one readable line.
std::string shown_name(const std::string& name) {
  std::string out;
  for (char c : name)
    out += is_control(c) ? fmt::sprintf("\\x%02x", static_cast<unsigned char>(c)) : std::string(1, c);
  return out;
}

// Whether a content path has a ".." part.
bool climbs(const std::string& path) {
  // Every '/'-separated part is checked, including an empty last one: "a/../b" has the part ".."
  // and climbs, while "a/..b" has "..b" of length 3 and does not.
  for (size_t start = 0; start <= path.size();) {
    const size_t slash = std::min(path.find('/', start), path.size());
    if (path.compare(start, slash - start, "..") == 0 && slash - start == 2) return true;
    start = slash + 1;
  }
  return false;
}

tl::expected<std::string, std::string> read_text(const fs::path& path) {
  // Binary mode keeps the text byte for byte.
  std::ifstream file(path, std::ios::binary);
  if (!file) return tl::unexpected(fmt::sprintf("cannot read %s", path.string()));
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

tl::expected<std::vector<shader_entry_t>, std::string> parse_entry_list(const std::string& text,
                                                                        const std::string& path) {
  std::vector<shader_entry_t> out;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string stage, file, entry, extra;
    if (!(words >> stage)) continue;
    // Reading a fourth word succeeds only when the line has one, which is refused.
    if (!(words >> file >> entry) || (words >> extra))
      return tl::unexpected(
          fmt::sprintf("%s:%d: error: expected '<stage> <file> <entry point>'", path, number));
    shader_entry_t e;
    bool known = false;
    for (auto s :
         {spirv_stage_t::vertex, spirv_stage_t::geometry, spirv_stage_t::pixel, spirv_stage_t::compute}) {
      if (stage == stage_word(s)) {
        e.stage = s;
        known = true;
      }
    }
    if (!known)
      return tl::unexpected(fmt::sprintf(
          "%s:%d: error: unknown stage '%s' (vertex, geometry, pixel or compute)", path, number, stage));
    // The file is normalized to lower case, but the entry point keeps its case as written.
    e.file = normalize_content_path(file);
    e.entry_point = entry;
    e.origin = fmt::sprintf("%s:%d", path, number);
    out.push_back(e);
  }
  return out;
}

}  // namespace

// Yields "" for a value outside the four stages.
const char* stage_word(spirv_stage_t stage) {
  switch (stage) {
    case spirv_stage_t::vertex:
      return "vertex";
    case spirv_stage_t::geometry:
      return "geometry";
    case spirv_stage_t::pixel:
      return "pixel";
    case spirv_stage_t::compute:
      return "compute";
  }
  return "";
}

// Only the root's shaders array is read; without one, the result is an empty list, not an error.
tl::expected<std::vector<shader_entry_t>, std::string> parse_shader_description(const std::string& text,
                                                                                const std::string& path) {
  description_reader_t reader(text, path);
  auto root = reader.read();
  if (!root) return tl::unexpected(root.error());
  std::vector<shader_entry_t> out;
  const value_t* passes = root->child("shaders");
  if (passes == nullptr || passes->kind != value_t::array) return out;
  // For example, the path "FX/Blur.toml" gives "fx/blur.hlsl" as the file of passes that name
  // none.
  const std::string default_file = replace_extension(normalize_content_path(path), "hlsl");
  auto add = [&](spirv_stage_t stage, const value_t& pass, const std::string& file_key,
                 const std::string& entry) {
    const std::string file = pass.string_at(file_key);
    out.push_back({stage, file.empty() ? default_file : normalize_content_path(file), entry, path});
  };
  for (const auto& pass : passes->items) {
    if (pass.kind != value_t::table) continue;
    const std::string vertex = pass.string_at("vertexshader");
    if (!vertex.empty()) add(spirv_stage_t::vertex, pass, "vertexshader_filename", vertex);
    const std::string geometry = pass.string_at("geometryshader");
    if (!geometry.empty()) add(spirv_stage_t::geometry, pass, "geometryshader_filename", geometry);
    const std::string pixel = pass.string_at("pixelshader");
    if (!pixel.empty()) {
      // A pixel pass needs a vertex stage: the built-in VsQuad is added when the pass is
      // fullscreen or names no vertex shader, so a fullscreen pass that names one yields both.
      if (pass.bool_at("fullscreen") || vertex.empty())
        out.push_back({spirv_stage_t::vertex, builtin_file, "VsQuad", path});
      add(spirv_stage_t::pixel, pass, "pixelshader_filename", pixel);
    }
    const std::string compute = pass.string_at("computeshader");
    if (!compute.empty()) add(spirv_stage_t::compute, pass, "computeshader_filename", compute);
  }
  return out;
}

tl::expected<std::vector<shader_entry_t>, std::string> find_shader_entries(const std::string& content_root) {
  std::vector<shader_entry_t> found;
  const fs::path root(content_root);
  // The built-in entries come first and only when builtin_file exists, so they keep the "built-in"
  // origin for duplicates.
  if (fs::exists(root / builtin_file)) {
    found.push_back({spirv_stage_t::vertex, builtin_file, "VsQuad", "built-in"});
    for (const char* entry : builtin_pixel_shaders)
      found.push_back({spirv_stage_t::pixel, builtin_file, entry, "built-in"});
  }
  std::vector<fs::path> descriptions, projects;
  if (fs::is_directory(root)) {
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      if (!item.is_regular_file() || item.path().extension() != ".toml") continue;
      (is_project(item.path()) ? projects : descriptions).push_back(item.path());
    }
  }
  // Sorting fixes the order of found, so which origin a duplicate keeps does not depend on the
  // directory walk's order.
  std::sort(descriptions.begin(), descriptions.end());
  std::sort(projects.begin(), projects.end());
  for (const auto& description : descriptions) {
    auto text = read_text(description);
    if (!text) return tl::unexpected(text.error());
    // A text without the word "shaders" cannot hold the array and is not parsed; one that mentions
    // it is parsed in full, and its errors stop the scan.
    if (text->find("shaders") == std::string::npos) continue;
    // The root-relative path names the description in messages and gives the default file of its
    // passes.
    const std::string virtual_path = fs::relative(description, root).generic_string();
    auto passes = parse_shader_description(*text, virtual_path);
    if (!passes) return tl::unexpected(passes.error());
    found.insert(found.end(), passes->begin(), passes->end());
  }
  for (const auto& project : projects) {
    auto text = read_text(project);
    if (!text) return tl::unexpected(text.error());
    auto stages = parse_project_shaders(*text, fs::relative(project, root).generic_string());
    if (!stages) return tl::unexpected(stages.error());
    found.insert(found.end(), stages->begin(), stages->end());
  }
  if (fs::exists(root / entry_list_file)) {
    auto text = read_text(root / entry_list_file);
    if (!text) return tl::unexpected(text.error());
    auto listed = parse_entry_list(*text, entry_list_file);
    if (!listed) return tl::unexpected(listed.error());
    found.insert(found.end(), listed->begin(), listed->end());
  }

  // A file is named from the content's root, as the player looks it up in the archive; a name that
  // climbs out of it would be compiled from whatever the build's disk holds there.
  for (const auto& entry : found) {
    const bool control = std::any_of(entry.file.begin(), entry.file.end(), is_control) ||
                         std::any_of(entry.entry_point.begin(), entry.entry_point.end(), is_control);
    if (control)
      return tl::unexpected(fmt::sprintf("%s: error: a control character in shader file or entry point %s:%s",
                                         entry.origin, shown_name(entry.file),
                                         shown_name(entry.entry_point)));
    if (climbs(entry.file))
      return tl::unexpected(fmt::sprintf("%s: error: shader file %s climbs out of the content with '..'",
                                         entry.origin, entry.file));
  }

  // One cache key per file and entry point: the same entry point cannot serve two stages.
  std::map<std::pair<std::string, std::string>, shader_entry_t> unique;
  for (const auto& entry : found) {
    // The first entry's origin is kept; the same file and entry point with the same stage merge
    // without a message.
    auto [it, inserted] = unique.try_emplace({entry.file, entry.entry_point}, entry);
    if (!inserted && it->second.stage != entry.stage)
      return tl::unexpected(fmt::sprintf("%s: error: %s:%s is a %s shader here and a %s shader in %s",
                                         entry.origin, entry.file, entry.entry_point, stage_word(entry.stage),
                                         stage_word(it->second.stage), it->second.origin));
  }
  // Each entry point is a compile of its whole file: a bound on them per file keeps the build's time in
  // proportion to the sources.
  std::vector<shader_entry_t> out;
  size_t of_file = 0;
  // The map's order puts each file's entry points next to each other, so of_file counts a run.
  // With a bound of 64, the 65th entry point of one file fails.
  for (auto& [key, entry] : unique) {
    of_file = !out.empty() && out.back().file == entry.file ? of_file + 1 : 1;
    if (of_file > max_entries_per_file)
      return tl::unexpected(fmt::sprintf(
          "%s: error: %s has more than %d entry points, each compiled from the whole file: split it",
          entry.origin, entry.file, static_cast<int>(max_entries_per_file)));
    out.push_back(entry);
  }
  return out;
}

// For example, "\Shaders//Default.HLSL" gives "shaders/default.hlsl": backslashes become '/',
// letters are lowered, runs of '/' merge and leading '/' are dropped, while '.' and '..' parts are
// kept.
std::string normalize_content_path(const std::string& path) {
  std::string out;
  for (char c : path) {
    c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  while (!out.empty() && out.front() == '/') out.erase(out.begin());
  return out;
}
