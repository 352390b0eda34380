#pragma once
// Follows a source's #include lines as glslang will, before glslang runs. glslang follows includes
// without a bound on their depth, so a file that includes itself, directly or through others, without
// a guard that stops it runs glslang out of memory a minute later with nothing said of the include.
// The walk keeps the macros that #define, #undef and the conditionals around the includes decide on
// (#ifdef, #ifndef, #if of defined, 0 or 1, #elif, #else), so a guarded file is no loop: a file met
// again inside itself with the same macros defined would be followed again without end. Where a
// conditional cannot be decided the walk stops following, so a loop it names is always one.
// Each file is read once for all the sources and entries of a build.

#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct include_step_t {
  std::string file;  // absolute, as the walk reached it
  int line = 0;      // of the #include that leads to the next step; 0 on the last
};

struct include_file_t;

class include_walker_t {
 public:
  // Only files below `content_root` are followed: glslang's reading of others fails the build anyway.
  explicit include_walker_t(std::filesystem::path content_root);
  ~include_walker_t();

  // The chain from `source` to the include that starts the same file again with the same macros,
  // its last step that file; empty when there is no loop, or when the walk could not decide. Safe
  // from any thread; a source is walked once.
  std::vector<include_step_t> find_loop(const std::filesystem::path& source);

  // Files read so far, each once however often it was included.
  size_t files_read() const;

 private:
  struct known_file_t;
  // The file's record, read and parsed the first time it is asked for; the caller holds the lock.
  const known_file_t* known_locked(const std::filesystem::path& file);
  // The file `name` names beside the files of `folder`, or null; asked of the system once.
  const known_file_t* look_up(const std::string& folder, const std::string& name);
  std::vector<include_step_t> walk(const std::filesystem::path& source);

  std::filesystem::path content_;
  mutable std::mutex mutex_;
  std::list<known_file_t> known_;  // never moved: the walks keep pointers to them
  std::unordered_map<std::string, const known_file_t*> by_path_;
  std::unordered_map<std::string, const known_file_t*> lookups_;  // folder, '\n', name
  std::map<std::string, std::vector<include_step_t>> loops_;
};

// Directives followed in one walk at most: past it the walk gives no verdict and glslang's own
// bounds apply. An include tree that is no loop but repeats unguarded files grows exponentially.
constexpr size_t max_include_walk_steps = size_t{1} << 16;

// "shaders/t.hlsl:1 includes shaders/a.hlsli, shaders/a.hlsli:2 includes shaders/t.hlsl again", the
// files as `shown` names them.
template <typename Shown>
std::string include_loop_text(const std::vector<include_step_t>& chain, Shown shown) {
  std::string text;
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    if (i > 0) text += ", ";
    text +=
        shown(chain[i].file) + ":" + std::to_string(chain[i].line) + " includes " + shown(chain[i + 1].file);
  }
  return text + " again";
}
