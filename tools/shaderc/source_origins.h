#pragma once
// Where the staged content's files came from: the content build stages a production's folder (and
// the player's own shaders) into a directory of its own, and compiles the staged copies. An author
// edits the folder's files, so messages name those, and the bytecode is kept no older than them.

#include <filesystem>
#include <map>
#include <string>

class source_origins_t {
 public:
  // The map file: one "<content path>\t<source path>" per line. A missing file maps nothing.
  static source_origins_t read(const std::filesystem::path& map_file,
                               const std::filesystem::path& content_root);

  // The source of a content path ("shaders/a.hlsl"), or empty when it has none.
  std::string source_of(const std::string& content_path) const;
  // The source of a content path, or the content path itself.
  std::string shown(const std::string& content_path) const;
  // The message with every staged file's path (the content root's absolute path and a content path
  // after it) replaced by its source's.
  std::string rewrite(const std::string& message) const;
  // The same, and a content path that begins a line (the content scan's "projects/a.proj.toml:
  // error: ...", the text reader's "projects/a.proj.toml(3)") replaced by its source's too.
  std::string rewrite_lines(const std::string& message) const;

 private:
  std::string content_root_;  // absolute, with a trailing '/'
  std::map<std::string, std::string> sources_;
};
