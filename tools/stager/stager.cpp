// Stages a production's content root for the content build.
//
//   stager --player-shaders DIR [--player-files LIST] --source DIR --stage DIR --stamp FILE
//          [--origins FILE]
//
// STAGE ends up holding exactly: the player's own shader files (every file below --player-shaders
// but the bundled production's shaders in demo/, whose headers stay since the intro block's shader
// includes one) as shaders/, the player's other files listed in LIST ("<entry>\t<file>" a line:
// cmake/player_files.cmake), then every file of the production's folder SOURCE at its own path,
// replacing a player's file of the same path. Names are taken literally, whatever characters they
// hold. Files and folders whose names begin with '.' (a version control folder, an editor's swap
// file) are not content and are left out; so are, each with a line naming it, what is not a file
// (FIFOs, sockets, devices), links to nothing, a linked folder that holds the link (a loop: a link to
// "..", to "/") or that a link or the folder itself staged already, names with a line break or tab,
// names that are not UTF-8, paths longer than 1024 bytes, and files larger than 1 GiB. A folder is followed
// by one link at most and folders nest 64 deep at most, so the walk ends in time proportional to the folders
// it reaches.
//
// A file that changes while it is copied is copied once more, with a line naming it; one that changes
// again stops the build, naming it, rather than stage a part of it.
//
// A file is copied only when its bytes differ from the staged one, so the shader step, which goes by
// modification times, recompiles only what changed; STAMP is touched only when a file was copied or
// removed, so the steps after it run only then. ORIGINS receives the source of every staged file
// ("<staged path>\t<source path>" a line), for the shader step's messages and times; it is rewritten
// only when it changes. When SOURCE is a link (the play command links the folder under a plain name),
// the sources are named by the folder it points to.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "whole_copy.h"

namespace fs = std::filesystem;

namespace {

// Deeper folders are left out: no production nests so deep, and it bounds the path lengths.
constexpr int max_depth = 64;

// Paths below the folder that are longer are left out: the staged copy's path, the folder's own path
// in front of it, must stay within the system's bound on a path (4096 bytes).
constexpr size_t max_path_bytes = 1024;

// Larger files are left out: the player reads each file whole into memory, and a sparse file of any
// size costs its author nothing while every build would copy, compare and pack all of its bytes.
constexpr uintmax_t max_file_bytes = uintmax_t{1} << 30;

// Whether a name is UTF-8, as the archive's entry names and the project's strings are: no stray or
// missing continuation byte, no overlong form, no surrogate, nothing past U+10FFFF.
bool is_utf8(const std::string& name) {
  for (size_t i = 0; i < name.size();) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(name[at]); };
    const unsigned char lead = byte(i);
    const size_t length = lead < 0x80                    ? 1
                          : lead >= 0xc2 && lead <= 0xdf ? 2
                          : lead >= 0xe0 && lead <= 0xef ? 3
                          : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                         : 0;
    if (length == 0 || i + length > name.size()) return false;
    uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xc0) != 0x80) return false;
      code = (code << 6) | (byte(i + k) & 0x3f);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) ||
        (length == 4 && (code < 0x10000 || code > 0x10ffff)))
      return false;
    i += length;
  }
  return true;
}

struct failure_t {
  std::string message;
};

void report(const std::string& path, const std::string& what) {
  fmt::fprintf(stderr, "stage: %s: %s\n", path, what);
}

std::string kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo:
      return "a FIFO (named pipe), not a file: left out";
    case fs::file_type::socket:
      return "a socket, not a file: left out";
    case fs::file_type::block:
    case fs::file_type::character:
      return "a device, not a file: left out";
    default:
      return "not a file: left out";
  }
}

// Walks one root, handing each regular file to `found` with its path below the root.
class walker_t {
 public:
  using found_t = std::map<std::string, fs::path>;
  walker_t(fs::path root, std::string shown) : root_(std::move(root)), shown_(std::move(shown)) {}

  void walk(found_t& found) {
    std::error_code error;
    const fs::path real = fs::canonical(root_, error);
    if (error) return;  // no folder: nothing of it
    visited_[real] = "";
    std::vector<fs::path> holding{real};
    walk(root_, "", 0, holding, found);
  }

 private:
  void walk(const fs::path& dir, const std::string& relative, int depth, std::vector<fs::path>& holding,
            found_t& found) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::directory_iterator(dir, error); !error && it != fs::directory_iterator();
         it.increment(error))
      names.push_back(it->path().filename().string());
    if (error)
      throw failure_t{fmt::sprintf("cannot read the folder %s: %s", shown(relative), error.message())};
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (name.empty() || name[0] == '.') continue;
      const std::string path = relative.empty() ? name : relative + "/" + name;
      const fs::path full = dir / name;
      if (name.find_first_of("\n\r\t") != std::string::npos) {
        report(shown(path), "a name with a line break or tab: left out");
        continue;
      }
      if (path.size() > max_path_bytes) {
        report(shown(path),
               fmt::sprintf("a path longer than %d bytes: left out", static_cast<int>(max_path_bytes)));
        continue;
      }
      if (!is_utf8(name)) {
        report(shown(path), "a name that is not UTF-8: left out");
        continue;
      }
      const fs::file_status own = fs::symlink_status(full, error);
      fs::file_status status = own;
      if (!error && fs::is_symlink(own)) {
        status = fs::status(full, error);
        if (error) {
          report(shown(path), "a link to nothing (" + error.message() + "): left out");
          error.clear();
          continue;
        }
      }
      if (error) throw failure_t{fmt::sprintf("cannot read %s: %s", shown(path), error.message())};
      if (fs::is_regular_file(status)) {
        if (const uintmax_t size = fs::file_size(full, error); !error && size > max_file_bytes)
          report(shown(path),
                 fmt::sprintf("a file larger than %d GiB: left out", static_cast<int>(max_file_bytes >> 30)));
        else
          found[path] = full;
        error.clear();
      } else if (fs::is_directory(status)) {
        const fs::path real = fs::canonical(full, error);
        if (error) throw failure_t{fmt::sprintf("cannot read %s: %s", shown(path), error.message())};
        const bool link = fs::is_symlink(own);
        if (link && std::any_of(holding.begin(), holding.end(),
                                [&](const fs::path& held) { return holds(real, held); })) {
          report(shown(path), "a link to a folder that holds it, a loop: left out");
        } else if (auto seen = visited_.find(real); link && seen != visited_.end()) {
          report(shown(path), "a link to a folder staged already as " + shown(seen->second) + ": left out");
        } else if (depth + 1 > max_depth) {
          report(shown(path), fmt::sprintf("folders nested deeper than %d: left out", max_depth));
        } else {
          visited_.emplace(real, path);
          holding.push_back(real);
          walk(full, path, depth + 1, holding, found);
          holding.pop_back();
        }
      } else {
        report(shown(path), kind_of(status.type()));
      }
    }
  }

  // Whether the folder `outer` is `inner` or holds it (both canonical).
  static bool holds(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end() && i != inner.end(); ++o, ++i)
      if (*o != *i) return false;
    return o == outer.end() || (std::next(o) == outer.end() && o->empty());
  }

  std::string shown(const std::string& relative) const {
    return relative.empty() ? shown_ : shown_ + "/" + relative;
  }

  fs::path root_;
  std::string shown_;
  std::map<fs::path, std::string> visited_;  // each real folder, by the first path it was staged as
};

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(b, error)) ||
      fs::file_size(a, error) != fs::file_size(b, error) || error)
    return false;
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  char buffer_a[65536], buffer_b[65536];
  while (in_a && in_b) {
    in_a.read(buffer_a, sizeof buffer_a);
    in_b.read(buffer_b, sizeof buffer_b);
    if (in_a.gcount() != in_b.gcount() || !std::equal(buffer_a, buffer_a + in_a.gcount(), buffer_b))
      return false;
  }
  return in_a.eof() && in_b.eof();
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder as the author named it: the target of the play command's link, or the folder itself.
std::string shown_root(const fs::path& source) {
  std::error_code error;
  if (!fs::is_symlink(source, error)) return source.string();
  fs::path target = fs::read_symlink(source, error);
  if (error) return source.string();
  if (target.is_relative()) target = source.parent_path() / target;
  return target.lexically_normal().string();
}

int run(const std::map<std::string, std::string>& options) {
  const auto option = [&](const char* name) {
    const auto found = options.find(name);
    return found == options.end() ? std::string() : found->second;
  };
  const fs::path stage = option("--stage");

  // Entry name to source file; the folder's own come last and win.
  walker_t::found_t wanted;
  walker_t::found_t player;
  walker_t(option("--player-shaders"), option("--player-shaders")).walk(player);
  for (const auto& [path, file] : player)
    if (!(path.rfind("demo/", 0) == 0 && path.back() != 'i')) wanted["shaders/" + path] = file;
  if (const std::string list = option("--player-files"); !list.empty()) {
    std::ifstream in(list);
    std::string line;
    std::error_code error;
    while (std::getline(in, line))
      if (const size_t tab = line.find('\t');
          tab != std::string::npos && fs::is_regular_file(line.substr(tab + 1), error))
        wanted[line.substr(0, tab)] = line.substr(tab + 1);
  }
  const std::string source_shown = shown_root(option("--source"));
  walker_t::found_t own;
  walker_t(option("--source"), source_shown).walk(own);
  std::map<std::string, std::string> origins;
  for (const auto& [path, file] : wanted) origins[path] = file.string();
  for (const auto& [path, file] : own) {
    wanted[path] = file;
    origins[path] = source_shown + "/" + path;
  }
  // A file of the folder where a player's file needs a folder ("data" beside "data/particle1.png"):
  // the player's file is left out.
  for (auto it = wanted.begin(); it != wanted.end();) {
    const std::string& path = it->first;
    bool blocked = false;
    for (size_t slash = path.find('/'); slash != std::string::npos && !blocked;
         slash = path.find('/', slash + 1))
      blocked = wanted.count(path.substr(0, slash)) > 0;
    if (blocked) {
      report(source_shown + "/" + path.substr(0, path.find('/')),
             "a file where the player's " + path + " needs a folder: the player's is left out");
      origins.erase(path);
      it = wanted.erase(it);
    } else {
      ++it;
    }
  }

  bool changed = false;
  std::error_code error;
  // What the stage holds that is not wanted goes first, so a file can take a folder's place.
  std::vector<fs::path> folders;
  if (fs::is_directory(stage, error)) {
    std::vector<fs::path> strays;
    for (auto it = fs::recursive_directory_iterator(stage, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      const std::string path = fs::relative(it->path(), stage).generic_string();
      std::error_code kind_error;
      if (it->is_directory(kind_error) && !it->is_symlink(kind_error))
        folders.push_back(it->path());
      else if (!wanted.count(path))
        strays.push_back(it->path());
    }
    for (const fs::path& stray : strays) {
      fs::remove(stray, error);
      changed = true;
    }
  }
  for (const auto& [path, file] : wanted) {
    const fs::path staged = stage / path;
    if (same_bytes(file, staged)) continue;
    if (fs::is_directory(fs::symlink_status(staged, error))) fs::remove_all(staged, error);
    fs::create_directories(staged.parent_path(), error);
    error.clear();
    const copy_result_t copied = copy_whole_file(file, staged);
    if (copied.outcome == copy_outcome_t::failed)
      throw failure_t{fmt::sprintf("cannot copy %s to %s: %s", origins[path], staged.string(), copied.error)};
    if (copied.outcome == copy_outcome_t::changing)
      throw failure_t{fmt::sprintf(
          "%s: changed while it was copied, twice: the build stops; build again once it is written whole",
          origins[path])};
    if (copied.outcome == copy_outcome_t::copied_again)
      report(origins[path], "changed while it was copied: copied again, whole");
    changed = true;
  }
  // Folders left empty, deepest first.
  std::sort(folders.rbegin(), folders.rend());
  for (const fs::path& folder : folders)
    if (fs::is_directory(folder, error) && fs::is_empty(folder, error)) fs::remove(folder, error);

  if (const fs::path origins_file = option("--origins"); !origins_file.empty()) {
    std::string text;
    for (const auto& [path, source] : origins) text += path + "\t" + source + "\n";
    if (slurp(origins_file) != text || !fs::exists(origins_file, error))
      std::ofstream(origins_file, std::ios::trunc) << text;
  }
  const fs::path stamp = option("--stamp");
  if (changed || !fs::exists(stamp, error)) {
    fs::create_directories(stamp.parent_path(), error);
    std::ofstream(stamp, std::ios::trunc) << wanted.size() << " staged files\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  for (const char* needed : {"--player-shaders", "--source", "--stage", "--stamp"})
    if (!options.count(needed) || argc % 2 == 0) {
      std::fprintf(
          stderr,
          "usage: stager --player-shaders DIR [--player-files LIST] --source DIR --stage DIR --stamp FILE "
          "[--origins FILE]\n");
      return 2;
    }
  try {
    return run(options);
  } catch (const failure_t& failure) {
    fmt::fprintf(stderr, "stage: %s\n", failure.message);
    return 1;
  }
}
