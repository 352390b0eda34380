/*
 * Finds include loops before glslang runs. Each file is read once into a flat list of its
 * preprocessor directives, with each conditional linked to its next branch. `walk` then follows a
 * source's quoted includes depth first, on a stack of frames that share one set of macro states,
 * and uses three-valued regions to tell which directives are surely reached. A loop is reported
 * only when a file already on the stack is entered again with identical, fully decided macros.
 * Parsed files, path lookups and each source's verdict are cached under one mutex, so concurrent
 * `find_loop` calls share them.
 */
#include "include_loops.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// `include_unknown` is an include whose argument is neither quoted nor in angle brackets, such as
// a macro name.
enum class directive_kind_t { include, include_unknown, if_, elif, else_, endif, define, undef };
// `no` and `yes` come from integer constants; `defined` and `not_defined` test `name`; `unknown`
// is anything the parser cannot decide.
enum class condition_t { no, yes, defined, not_defined, unknown };
// Whether a directive is reached: surely, surely not, or depending on undecided macros.
enum class region_t { no, yes, maybe };

constexpr size_t none = static_cast<size_t>(-1);

struct directive_t {
  directive_kind_t kind = directive_kind_t::endif;
  int line = 0;
  std::string name;  // the header of an include, the macro of a define, undef or condition
  condition_t condition = condition_t::unknown;
  size_t next = none;  // of a conditional: its next #elif, #else or #endif
};

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Returns an empty string when the text is all blanks.
std::string trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\f\v");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\f\v") - begin + 1);
}

// The run of name characters at the very start; empty when the text begins with anything else.
std::string leading_name(const std::string& text) {
  size_t end = 0;
  while (end < text.size() && is_name_char(text[end])) ++end;
  return text.substr(0, end);
}

// "defined(X)", "defined X", their negations, and integer constants; anything else is not decided.
condition_t parse_condition(std::string text, std::string& name) {
  text = trimmed(text);
  bool negated = false;
  if (!text.empty() && text[0] == '!') {
    negated = true;
    text = trimmed(text.substr(1));
  }
  // The check on the eighth character keeps a name such as "definedX" from being read as the
  // operator.
  if (text.rfind("defined", 0) == 0 && (text.size() == 7 || !is_name_char(text[7]))) {
    std::string rest = trimmed(text.substr(7));
    const bool parenthesized = !rest.empty() && rest[0] == '(';
    if (parenthesized) rest = trimmed(rest.substr(1));
    name = leading_name(rest);
    rest = trimmed(rest.substr(name.size()));
    if (parenthesized && !rest.empty() && rest[0] == ')') rest = trimmed(rest.substr(1));
    // Trailing text makes the condition undecided, so "defined(A) && B" gives `unknown`.
    if (name.empty() || !rest.empty()) return condition_t::unknown;
    return negated ? condition_t::not_defined : condition_t::defined;
  }
  // Negated constants are left undecided. "0" and "000" give `no`; "1" and "10" give `yes`.
  if (!negated && !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      }))
    return text.find_first_not_of('0') == std::string::npos ? condition_t::no : condition_t::yes;
  return condition_t::unknown;
}

}  // namespace

struct include_file_t {
  std::vector<directive_t> directives;
};

namespace {

// The directives of a file, its comments and continued lines taken as the preprocessor takes them.
include_file_t parse_file(std::istream& in) {
  include_file_t file;
  // Each entry holds the latest branch at its level (the #if, or its latest #elif or #else), so
  // the next branch of that level can be linked from it.
  std::vector<size_t> open;  // the conditional each nesting level is in
  // Carried across lines, so directives inside a multi-line block comment are never read.
  bool in_comment = false;
  std::string raw, logical;
  // `first_line` is where a continued logical line began, which is the line reported for its
  // directive.
  int line = 0, first_line = 0;
  while (std::getline(in, raw)) {
    ++line;
    if (logical.empty()) first_line = line;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // A trailing backslash joins the next physical line, with the backslash removed.
    if (!raw.empty() && raw.back() == '\\') {
      raw.pop_back();
      logical += raw;
      continue;
    }
    logical += raw;
    // Comments out, strings left as they are: HLSL has no string that holds a comment's opener.
    std::string code;
    for (size_t i = 0; i < logical.size(); ++i) {
      if (in_comment) {
        if (logical.compare(i, 2, "*/") == 0) {
          in_comment = false;
          // A closed comment becomes one space, so the words on either side of it stay apart.
          code += ' ';
          ++i;
        }
      } else if (logical.compare(i, 2, "/*") == 0) {
        in_comment = true;
        ++i;
      } else if (logical.compare(i, 2, "//") == 0) {
        break;
      } else {
        code += logical[i];
      }
    }
    logical.clear();
    const std::string text = trimmed(code);
    if (text.empty() || text[0] != '#') continue;
    const std::string rest = trimmed(text.substr(1));
    const std::string word = leading_name(rest);
    const std::string argument = trimmed(rest.substr(word.size()));
    directive_t d;
    d.line = first_line;
    if (word == "include") {
      // The name runs between the first two quotes. Backslashes become '/' so that it joins with
      // folders written with '/'.
      if (argument.size() >= 2 && argument[0] == '"' && argument.find('"', 1) != std::string::npos) {
        d.kind = directive_kind_t::include;
        d.name = argument.substr(1, argument.find('"', 1) - 1);
        std::replace(d.name.begin(), d.name.end(), '\\', '/');
      } else if (!argument.empty() && argument[0] == '<') {
        continue;  // glslang is given no system folders: it fails to find the file
      } else {
        // Reaching such an include in a live region makes every macro undecided.
        d.kind = directive_kind_t::include_unknown;
      }
    } else if (word == "ifdef" || word == "ifndef") {
      d.kind = directive_kind_t::if_;
      d.name = leading_name(argument);
      // An #ifdef or #ifndef with no name is undecided.
      d.condition = d.name.empty()    ? condition_t::unknown
                    : word == "ifdef" ? condition_t::defined
                                      : condition_t::not_defined;
    } else if (word == "if" || word == "elif") {
      d.kind = word == "if" ? directive_kind_t::if_ : directive_kind_t::elif;
      d.condition = parse_condition(argument, d.name);
    } else if (word == "else") {
      d.kind = directive_kind_t::else_;
      // An #else counts as a constant true condition. The walk makes it `no` when an earlier
      // branch is surely taken.
      d.condition = condition_t::yes;
    } else if (word == "endif") {
      d.kind = directive_kind_t::endif;
    } else if (word == "define" || word == "undef") {
      d.kind = word == "define" ? directive_kind_t::define : directive_kind_t::undef;
      d.name = leading_name(argument);
      // A #define or #undef with no name is dropped.
      if (d.name.empty()) continue;
    } else {
      continue;
    }
    const size_t index = file.directives.size();
    if (d.kind == directive_kind_t::if_) {
      open.push_back(index);
    } else if (d.kind == directive_kind_t::elif || d.kind == directive_kind_t::else_ ||
               d.kind == directive_kind_t::endif) {
      // For example, #if(0) #elif(1) #else(2) #endif(3) gives next links 0→1, 1→2 and 2→3. An
      // #elif, #else or #endif with no open #if is kept but linked to nothing.
      if (!open.empty()) {
        file.directives[open.back()].next = index;
        if (d.kind == directive_kind_t::endif)
          open.pop_back();
        else
          open.back() = index;
      }
    }
    file.directives.push_back(std::move(d));
  }
  return file;
}

// Macro states as the walk knows them: surely defined, undecided, or all undecided.
struct macros_t {
  std::set<std::string> defined;
  std::set<std::string> unknown;  // defined or not, depending on what the walk could not decide
  bool all_unknown = false;       // after an include the walk could not follow

  // Two entries to the same file count as one loop only when all three fields match.
  bool operator==(const macros_t& other) const {
    return defined == other.defined && unknown == other.unknown && all_unknown == other.all_unknown;
  }
  // Loops are reported only from a decided state, so that a reported loop is certain.
  bool decided() const { return unknown.empty() && !all_unknown; }

  // A macro that is neither surely defined nor undecided counts as undefined.
  region_t test(const std::string& name) const {
    if (defined.count(name)) return region_t::yes;
    // glslang defines VULKAN and the GL_ extension names itself.
    if (all_unknown || unknown.count(name) || name == "VULKAN" || name.rfind("GL_", 0) == 0)
      return region_t::maybe;
    return region_t::no;
  }
  region_t evaluate(const directive_t& d) const {
    switch (d.condition) {
      case condition_t::no:
        return region_t::no;
      case condition_t::yes:
        return region_t::yes;
      case condition_t::defined:
        return test(d.name);
      // Inverts a decided answer and keeps `maybe` as it is.
      case condition_t::not_defined: {
        const region_t defined_now = test(d.name);
        return defined_now == region_t::maybe ? region_t::maybe
               : defined_now == region_t::yes ? region_t::no
                                              : region_t::yes;
      }
      default:
        return region_t::maybe;
    }
  }
};

// One nesting level of conditionals.
struct level_t {
  region_t outer = region_t::yes;  // of the levels around it
  region_t branch = region_t::yes;
  // `maybe_taken` is set once any earlier branch might be taken. A later branch that could be true
  // then becomes `maybe`, not `yes`.
  bool taken = false;  // an earlier branch is taken for certain
  bool maybe_taken = false;
};

// A three-valued AND: `no` wins over everything, then `maybe`.
region_t both(region_t a, region_t b) {
  if (a == region_t::no || b == region_t::no) return region_t::no;
  return a == region_t::maybe || b == region_t::maybe ? region_t::maybe : region_t::yes;
}

// One file in progress on the walk's stack.
struct frame_t {
  const void* file = nullptr;  // the walker's record of it
  const include_file_t* parsed = nullptr;
  // The macros as they were when the file was entered.
  macros_t entry;
  size_t at = 0;
  int line = 0;  // of the include being followed
  std::vector<level_t> levels;

  // Only the innermost level matters, since its `outer` already folds in every level around it.
  region_t region() const {
    return levels.empty() ? region_t::yes : both(levels.back().outer, levels.back().branch);
  }
};

// Returns "." for a path with no slash.
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

struct include_walker_t::known_file_t {
  std::string path;     // normal and absolute
  std::string folder;   // where the file's includes are looked for first
  bool inside = false;  // below the content root
  include_file_t parsed;
};

// The root is made absolute and normal so that `lexically_relative` in `known_locked` compares
// like with like.
include_walker_t::include_walker_t(fs::path content_root)
    : content_(fs::absolute(content_root).lexically_normal()) {}

include_walker_t::~include_walker_t() = default;

// Counts every record, including those for files that could not be opened.
size_t include_walker_t::files_read() const {
  std::lock_guard lock(mutex_);
  return known_.size();
}

// A file that cannot be opened gets a record with no directives, because `getline` fails at once.
const include_walker_t::known_file_t* include_walker_t::known_locked(const fs::path& file) {
  const fs::path normal = fs::absolute(file).lexically_normal();
  if (auto found = by_path_.find(normal.string()); found != by_path_.end()) return found->second;
  known_file_t& known = known_.emplace_back();
  known.path = normal.string();
  known.folder = folder_of(known.path);
  const fs::path relative = normal.lexically_relative(content_);
  // An empty relative path (no common root) or one starting with ".." marks the file as outside
  // the content root.
  known.inside = !relative.empty() && *relative.begin() != "..";
  std::ifstream in(normal, std::ios::binary);
  known.parsed = parse_file(in);
  by_path_.emplace(known.path, &known);
  return &known;
}

// Misses are cached as null too, so a file created after its first lookup is not seen.
const include_walker_t::known_file_t* include_walker_t::look_up(const std::string& folder,
                                                                const std::string& name) {
  std::string key = folder;
  key += '\n';
  key += name;
  std::lock_guard lock(mutex_);
  if (auto found = lookups_.find(key); found != lookups_.end()) return found->second;
  std::error_code error;
  const std::string candidate = folder + "/" + name;
  // The error_code overload does not throw; an error counts as not found.
  const known_file_t* known = fs::is_regular_file(candidate, error) ? known_locked(candidate) : nullptr;
  lookups_.emplace(std::move(key), known);
  return known;
}

// The lock is released during the walk. Two threads may walk the same source at once, and
// `emplace` keeps the first result.
std::vector<include_step_t> include_walker_t::find_loop(const fs::path& source) {
  const std::string key = fs::absolute(source).lexically_normal().string();
  {
    std::lock_guard lock(mutex_);
    if (auto found = loops_.find(key); found != loops_.end()) return found->second;
  }
  std::vector<include_step_t> loop = walk(source);
  std::lock_guard lock(mutex_);
  loops_.emplace(key, loop);
  return loop;
}

std::vector<include_step_t> include_walker_t::walk(const fs::path& source) {
  const known_file_t* root = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Later lookups take the lock through `look_up`.
    root = known_locked(source);
  }
  auto record = [](const frame_t& f) { return static_cast<const known_file_t*>(f.file); };
  std::vector<frame_t> frames;
  // One macro state runs through the whole walk, so a #define in an included file still holds
  // after that file returns.
  macros_t macros;
  frames.push_back({root, &root->parsed, macros, 0, 0, {}});
  size_t steps = 0;
  while (!frames.empty()) {
    frame_t& f = frames.back();
    if (f.at >= f.parsed->directives.size()) {
      frames.pop_back();
      continue;
    }
    // A walk that runs out of steps gives the same empty answer as a source with no loop.
    if (++steps > max_include_walk_steps) return {};
    const directive_t& d = f.parsed->directives[f.at];
    const region_t region = f.region();
    // Where a branch is not taken the walk goes straight to the conditional's next branch.
    auto go_on = [&](region_t now) { f.at = now == region_t::no && d.next != none ? d.next : f.at + 1; };
    switch (d.kind) {
      case directive_kind_t::if_: {
        level_t level;
        level.outer = region;
        // Inside a dead region the condition is not evaluated.
        level.branch = region == region_t::no ? region_t::no : macros.evaluate(d);
        level.taken = level.branch == region_t::yes;
        level.maybe_taken = level.branch == region_t::maybe;
        f.levels.push_back(level);
        go_on(f.region());
        break;
      }
      case directive_kind_t::elif:
      case directive_kind_t::else_: {
        if (f.levels.empty()) {
          ++f.at;
          break;
        }
        level_t& level = f.levels.back();
        const region_t condition =
            level.outer == region_t::no || level.taken ? region_t::no : macros.evaluate(d);
        level.branch = level.maybe_taken && condition != region_t::no ? region_t::maybe : condition;
        level.taken = level.taken || condition == region_t::yes;
        level.maybe_taken = level.maybe_taken || condition == region_t::maybe;
        go_on(f.region());
        break;
      }
      case directive_kind_t::endif:
        // An #endif with no open level is ignored.
        if (!f.levels.empty()) f.levels.pop_back();
        ++f.at;
        break;
      case directive_kind_t::define:
      case directive_kind_t::undef:
        if (region == region_t::yes) {
          macros.unknown.erase(d.name);
          if (d.kind == directive_kind_t::define)
            macros.defined.insert(d.name);
          else
            macros.defined.erase(d.name);
        } else if (region == region_t::maybe) {
          // A #define or #undef that may or may not run leaves its macro undecided.
          macros.defined.erase(d.name);
          macros.unknown.insert(d.name);
        }
        ++f.at;
        break;
      case directive_kind_t::include_unknown:
        if (region != region_t::no) macros.all_unknown = true;
        ++f.at;
        break;
      case directive_kind_t::include: {
        ++f.at;
        if (region == region_t::no) break;
        // An include that may or may not be reached is not followed, and it makes every macro
        // undecided.
        if (region == region_t::maybe) {
          macros.all_unknown = true;
          break;
        }
        // As glslang looks: beside the including file, then beside each file that included it.
        const known_file_t* found = nullptr;
        // Searches from the innermost frame outward and stops at the first match.
        for (auto it = frames.rbegin(); it != frames.rend() && !found; ++it)
          found = look_up(record(*it)->folder, d.name);
        // Files that are missing or outside the content root are skipped, and the macros stay as
        // they were.
        if (!found || !found->inside) break;
        // Each frame's `line` is the include it is following now, which gives the lines shown in a
        // reported chain.
        f.line = d.line;
        if (macros.decided())
          for (const frame_t& earlier : frames)
            if (earlier.file == found && earlier.entry == macros) {
              std::vector<include_step_t> chain;
              for (const frame_t& step : frames) chain.push_back({record(step)->path, step.line});
              chain.push_back({found->path, 0});
              return chain;
            }
        // `f` must not be used after this push, because the push can reallocate `frames`.
        frames.push_back({found, &found->parsed, macros, 0, 0, {}});
        break;
      }
    }
  }
  return {};
}
