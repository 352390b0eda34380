/*
 * Builds the shader cache: each entry is compiled by glslang into SPIR-V, checked, reflected, and
 * written under shaders/cache together with a manifest. build_shader_cache first rejects entries
 * whose names would break the manifest or the cache file names. It then hands the entries to
 * cache_builder_t, whose worker threads call build for each one. Each build skips work when the
 * depfile in the state directory shows nothing changed; otherwise it runs glslang and writes the
 * outputs only after every check passes. Once all entries succeed, files no longer wanted are
 * deleted and the manifest is rewritten. shader_cache_inputs gathers every file those builds read,
 * for the caller's own dependency list.
 */
#include "shader_cache.h"

#include <fmt/printf.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "hlsl_declarations.h"
#include "include_loops.h"
#include "memory_limits.h"
#include "position_output.h"
#include "process.h"
#include "reflection_writer.h"
#include "source_origins.h"

namespace {

namespace fs = std::filesystem;

// Both cache_paths_of and remove_stale_files use this directory, and stale removal scans only this
// directory.
const char* cache_dir = "shaders/cache";
// The longest file name the system takes.
constexpr size_t max_cache_name_bytes = 255;

// These are glslang's -S stage names. The empty fallback is reached only for a value outside the
// four stages.
const char* glslang_stage(spirv_stage_t stage) {
  switch (stage) {
    case spirv_stage_t::vertex:
      return "vert";
    case spirv_stage_t::geometry:
      return "geom";
    case spirv_stage_t::pixel:
      return "frag";
    case spirv_stage_t::compute:
      return "comp";
  }
  return "";
}

// Entry points are lowercased in cache file names, which is why build_shader_cache rejects entries
// that differ only in case.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The file is read whole and in binary, so SPIR-V bytes come back unchanged. A missing or
// unreadable file becomes a message, not an exception.
tl::expected<std::string, std::string> read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return tl::unexpected(fmt::sprintf("cannot read %s", path.string()));
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// What glslang printed, as a message shows it: its beginning, where its first errors are.
std::string shown_output(const std::string& output) {
  // The limit is 16 KiB. For example, a 20000-byte output shows its first 16384 bytes and then
  // "(and 3616 more bytes)".
  constexpr size_t shown = 16 << 10;
  if (output.size() <= shown) return output;
  return fmt::sprintf("%s\n(and %d more bytes)", output.substr(0, shown),
                      static_cast<long long>(output.size() - shown));
}

// The data is written to "<path>.tmp" and then renamed over the target, so a stopped run leaves
// either the old file or the new one, never half of one. A failed create_directories shows up as
// the open failing.
bool write_file(const fs::path& path, const void* data, size_t size) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) return false;
  }
  fs::rename(temporary, path, error);
  return !error;
}

// The files a depfile ("target: dep dep ...") names after its colon.
std::vector<fs::path> depfile_inputs(const std::string& text) {
  std::vector<fs::path> out;
  const size_t colon = text.find(": ");
  if (colon == std::string::npos) return out;
  std::string rest = text.substr(colon + 2);
  std::string current;
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '\\' && i + 1 < rest.size() && rest[i + 1] == ' ') {
      current.push_back(' ');
      ++i;
    } else if (c == '\\' && i + 1 < rest.size() && rest[i + 1] == '\n') {
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (!current.empty()) out.emplace_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.emplace_back(current);
  return out;
}

fs::path depfile_path(const fs::path& state_dir, const shader_cache_paths_t& paths) {
  // Depfiles sit flat in the state directory, named after the code file. build_shader_cache makes
  // code file names unique, so no two entries share one.
  return state_dir / (fs::path(paths.code_path).filename().string() + ".d");
}

fs::file_time_type tool_time() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  // When this executable's time cannot be read, max() makes every built file look older than the
  // tool, so every entry is rebuilt.
  if (error) return fs::file_time_type::max();
  return fs::last_write_time(self, error);
}

class cache_builder_t {
 public:
  cache_builder_t(const std::vector<shader_entry_t>& entries, const shader_cache_options_t& options)
      : entries_(entries), options_(options) {
    // Absolute paths let depfile entries be compared lexically against content_ later.
    content_ = fs::absolute(options.content_root);
    output_ = fs::absolute(options.output_root);
    state_ = fs::absolute(options.state_dir);
    tool_time_ = tool_time();
    origins_ = source_origins_t::read(options.origins, content_);
    includes_ = std::make_unique<include_walker_t>(content_);
  }

  std::vector<std::string> run() {
    // Each worker takes the next index from this counter until it passes the end, so every entry
    // is built exactly once across all threads.
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t i = next++; i < entries_.size(); i = next++) build(entries_[i]);
    };
    // A jobs value of 0 means the hardware thread count, at least 1 because that count may be 0.
    // The value is then capped at the number of entries. For example, 3 entries on 16 cores use 3
    // threads, one of them the calling thread.
    unsigned jobs = options_.jobs ? options_.jobs : std::max(1u, std::thread::hardware_concurrency());
    jobs = std::min<unsigned>(jobs, static_cast<unsigned>(std::max<size_t>(1, entries_.size())));
    std::vector<std::thread> workers;
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
    work();
    for (auto& w : workers) w.join();
    // After any failure, stale files stay and the old manifest is kept untouched.
    if (!errors_.empty()) return errors_;
    remove_stale_files();
    const std::string manifest = manifest_text(entries_);
    const fs::path manifest_path = output_ / "shadermanager.toml";
    auto existing = read_file(manifest_path);
    // The manifest is written only when its text differs, so its time changes only when the entry
    // list does.
    if ((!existing || *existing != manifest) && !write_file(manifest_path, manifest.data(), manifest.size()))
      errors_.push_back(fmt::sprintf("cannot write %s", manifest_path.string()));
    return errors_;
  }

 private:
  process_limits_t limits() const {
    // The time bound comes from the options; the memory and output bounds are fixed values.
    return {options_.glslang_seconds, glslang_memory_bytes, glslang_output_bytes};
  }

  fs::path depfile_of(const shader_cache_paths_t& paths) const { return depfile_path(state_, paths); }

  // An entry is up to date only if both outputs exist, its depfile reads and names at least one
  // file, the code is no older than this tool, and no listed input is newer than the code. Any
  // failed stat counts as out of date. For example, a header saved after the code was written
  // forces a rebuild.
  bool up_to_date(const shader_cache_paths_t& paths) const {
    std::error_code error;
    const fs::path code = output_ / paths.code_path;
    const fs::path reflection = output_ / paths.reflection_path;
    if (!fs::exists(code, error) || !fs::exists(reflection, error)) return false;
    auto depfile = read_file(depfile_of(paths));
    if (!depfile) return false;
    const auto built = fs::last_write_time(code, error);
    if (error || built < tool_time_) return false;
    const std::vector<fs::path> inputs = depfile_inputs(*depfile);
    if (inputs.empty()) return false;
    for (const auto& input : inputs) {
      const auto time = fs::last_write_time(input, error);
      if (error || time > built) return false;
    }
    return true;
  }

  void fail(const std::string& message) {
    // Builds run on several threads, so errors_ is only touched under the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(origins_.rewrite(message));
  }

  // "projects/show.proj.toml:3" as the author's file and line.
  std::string shown_origin(const std::string& origin) const {
    // Only the path before the first colon is passed through origins_.shown; the ":line" part is
    // appended unchanged.
    const size_t colon = origin.find(':');
    return origins_.shown(origin.substr(0, colon)) + (colon == std::string::npos ? "" : origin.substr(colon));
  }

  // Outputs kept from a build of the same bytes are as new as the source they were staged from.
  void keep_no_older_than_source(const shader_entry_t& entry, const shader_cache_paths_t& paths) {
    // An entry with no recorded source is left alone. Otherwise, when the code is older than the
    // source, both the code and the reflection are set to now; for example, a code file at 10:00
    // with a source at 10:05 gets both outputs stamped with the current time.
    const std::string source = origins_.source_of(entry.file);
    if (source.empty()) return;
    std::error_code error;
    const fs::path code = output_ / paths.code_path;
    const auto source_time = fs::last_write_time(source, error);
    if (error) return;
    const auto code_time = fs::last_write_time(code, error);
    if (error || code_time >= source_time) return;
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(code, now, error);
    fs::last_write_time(output_ / paths.reflection_path, now, error);
  }

  // The declarations of one source, preprocessed once for all of its entries.
  tl::expected<std::shared_ptr<const hlsl_declarations_t>, std::string> declarations_of(
      const shader_entry_t& entry) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The lookup is locked, but glslang runs unlocked. Two threads may both miss and both
      // preprocess the same file, in which case the later result replaces the earlier one.
      if (auto it = declarations_.find(entry.file); it != declarations_.end()) return it->second;
    }
    const fs::path source = content_ / entry.file;
    // Preprocessing only (-E), under the same limits as the compile.
    const process_result_t result =
        run_process({options_.glslang, "-D", "-E", "-S", glslang_stage(entry.stage), "-e", entry.entry_point,
                     source.string()},
                    limits());
    // The abnormal end is checked before the exit code, because a killed run keeps exit_code at
    // -1.
    if (const std::string end = abnormal_end(result, limits()); !end.empty())
      return tl::unexpected(fmt::sprintf("glslang %s\n%s", end, shown_output(result.output)));
    if (result.exit_code != 0) return tl::unexpected(shown_output(result.output));
    // The result is shared so that every entry of this file reuses the same scan.
    auto declarations =
        std::make_shared<const hlsl_declarations_t>(scan_preprocessed_hlsl(result.output, source));
    std::lock_guard<std::mutex> lock(mutex_);
    declarations_[entry.file] = declarations;
    return declarations;
  }

  // The steps run in this order: source check, up-to-date test, include loop, compile, include
  // check, SPIR-V read and patch, memory bounds, declarations, reflection, translation, write. The
  // first failure records one error and returns before anything is written to the output.
  void build(const shader_entry_t& entry) {
    const shader_cache_paths_t paths = cache_paths_of(entry);
    const std::string what =
        fmt::sprintf("%s (%s shader %s, named in %s)", origins_.shown(entry.file), stage_word(entry.stage),
                     entry.entry_point, shown_origin(entry.origin));
    const fs::path source = content_ / entry.file;
    // fail returns void, so `return fail(...)` records the error and ends the build.
    if (!fs::is_regular_file(source)) return fail(fmt::sprintf("%s: error: no such file", what));
    if (up_to_date(paths)) return keep_no_older_than_source(entry, paths);
    // glslang follows a loop until its memory runs out, and then says nothing of the include.
    if (const std::vector<include_step_t> loop = includes_->find_loop(source); !loop.empty())
      return fail(fmt::sprintf(
          "%s: error: #include loop: %s", what, include_loop_text(loop, [&](const std::string& file) {
            // Files in the loop are shown relative to the content root and then mapped through
            // origins_.shown.
            return origins_.shown(fs::path(file).lexically_relative(content_.lexically_normal()).string());
          })));

    const fs::path code = output_ / paths.code_path;
    // glslang writes beside the code file under a temporary name, which is removed once it has
    // been read, so the real code file is written only after every check.
    const fs::path compiled = code.string() + ".spv.tmp";
    const fs::path depfile = depfile_of(paths);
    std::error_code error;
    // Errors here are ignored; a missing directory surfaces later as a glslang or write failure.
    fs::create_directories(code.parent_path(), error);
    fs::create_directories(depfile.parent_path(), error);
    // With automatic binding maps, the three shifts put textures, samplers and UAVs into separate
    // ranges starting at 1000, 2000 and 3000.
    std::vector<std::string> arguments = {options_.glslang,
                                          "-D",
                                          "-V",
                                          "-S",
                                          glslang_stage(entry.stage),
                                          "-e",
                                          entry.entry_point,
                                          "--hlsl-iomap",
                                          "--auto-map-bindings",
                                          "--stb",
                                          "1000",
                                          "--ssb",
                                          "2000",
                                          "--suavb",
                                          "3000",
                                          "-fhlsl_functionality1"};
    // D3D's SV_Position.w in a pixel shader is the clip-space w, not GL's 1/w.
    if (entry.stage == spirv_stage_t::pixel) arguments.push_back("--hlsl-dx-position-w");
    // The depfile and output path go after the stage options, so glslang records every file it
    // read for up_to_date and shader_cache_inputs.
    for (const std::string& a :
         {std::string("--depfile"), depfile.string(), source.string(), std::string("-o"), compiled.string()})
      arguments.push_back(a);
    const process_result_t result = run_process(arguments, limits());
    if (const std::string end = abnormal_end(result, limits()); !end.empty())
      return fail(fmt::sprintf("%s: error: glslang %s\n%s", what, end, shown_output(result.output)));
    if (result.exit_code != 0)
      return fail(fmt::sprintf("%s: error: glslang failed:\n%s", what, shown_output(result.output)));

    // Every file glslang read lies in the content: the build compiles what the production holds.
    if (auto read = read_file(depfile))
      for (const fs::path& input : depfile_inputs(*read)) {
        // An input that normalizes to a path outside the content, whether empty or starting with
        // "..", fails the entry. An unreadable depfile skips this check.
        const fs::path relative = input.lexically_normal().lexically_relative(content_.lexically_normal());
        if (relative.empty() || *relative.begin() == "..")
          return fail(fmt::sprintf("%s: error: includes %s, outside the content", what,
                                   input.lexically_normal().string()));
      }
    auto bytes = read_file(compiled);
    // The temporary file is removed whether or not the read succeeded.
    fs::remove(compiled, error);
    // SPIR-V is a sequence of 32-bit words, so its byte count must be non-zero and a multiple of
    // 4.
    if (!bytes || bytes->empty() || bytes->size() % 4 != 0)
      return fail(fmt::sprintf("%s: error: glslang wrote no SPIR-V", what));
    std::vector<uint32_t> words(bytes->size() / 4);
    std::memcpy(words.data(), bytes->data(), bytes->size());
    // The patch edits `words`, so its result is copied back into `bytes` to keep the written code
    // identical to what was checked.
    if (entry.stage == spirv_stage_t::vertex && mark_position_outputs(words) > 0)
      std::memcpy(bytes->data(), words.data(), bytes->size());

    // The memory bounds are checked on the patched module.
    if (const std::string passed = memory_limits_passed(words); !passed.empty())
      return fail(fmt::sprintf("%s: error: %s", what, passed));

    auto declarations = declarations_of(entry);
    if (!declarations)
      return fail(fmt::sprintf("%s: error: preprocessing failed:\n%s", what, declarations.error()));
    auto reflection = write_reflection(words, entry.stage, **declarations);
    if (!reflection) return fail(reflection.error() + "\n  (in " + what + ")");
    // What the player's device will do with the bytecode must work now, not at load time.
    auto translated = translate_spirv(bytes->data(), bytes->size(), entry.stage);
    // The translation's output is not kept; only its failure matters.
    if (!translated) return fail(fmt::sprintf("%s: error: %s", what, translated.error()));

    // The reflection is written first and the code last, and up_to_date dates each build by the
    // code file.
    const fs::path reflection_path = output_ / paths.reflection_path;
    if (!write_file(reflection_path, reflection->data(), reflection->size()) ||
        !write_file(code, bytes->data(), bytes->size()))
      return fail(fmt::sprintf("%s: error: cannot write %s", what, code.string()));
    keep_no_older_than_source(entry, paths);
  }

  void remove_stale_files() {
    // Paths are absolute, matching what directory_iterator yields under output_, so wanted files
    // compare equal.
    std::set<fs::path> wanted;
    for (const auto& entry : entries_) {
      const shader_cache_paths_t paths = cache_paths_of(entry);
      wanted.insert(output_ / paths.code_path);
      wanted.insert(output_ / paths.reflection_path);
    }
    std::error_code error;
    const fs::path dir = output_ / cache_dir;
    if (!fs::is_directory(dir, error)) return;
    std::vector<fs::path> stale;
    // Matches are collected first and removed afterwards, so the directory is not changed while it
    // is being iterated. Leftover ".tmp" files count as stale too.
    for (const auto& item : fs::directory_iterator(dir, error))
      if (item.is_regular_file() && !wanted.count(item.path())) stale.push_back(item.path());
    for (const auto& path : stale) fs::remove(path, error);
  }

  // These are references: build_shader_cache keeps the entries and options alive for the builder's
  // whole run.
  const std::vector<shader_entry_t>& entries_;
  const shader_cache_options_t& options_;
  fs::path content_, output_, state_;
  fs::file_time_type tool_time_;
  source_origins_t origins_;
  std::unique_ptr<include_walker_t> includes_;
  // The mutex guards errors_ and declarations_, which all worker threads share.
  std::mutex mutex_;
  std::vector<std::string> errors_;
  // The map is keyed by the source's content path, so every entry point of one file shares one
  // scan.
  std::map<std::string, std::shared_ptr<const hlsl_declarations_t>> declarations_;
};

}  // namespace

// For example, "fx/blur.hlsl" with entry point "MainPS" gives the key "fx/blur.hlsl:MainPS" and
// "shaders/cache/fx.blur.hlsl.mainps" with ".spv" and ".refl".
shader_cache_paths_t cache_paths_of(const shader_entry_t& entry) {
  std::string flat = entry.file;
  std::replace(flat.begin(), flat.end(), '/', '.');
  const std::string base = fmt::sprintf("%s/%s.%s", cache_dir, flat, lower(entry.entry_point));
  return {entry.file + ":" + entry.entry_point, base + ".spv", base + ".refl"};
}

// Values are placed between quotes without escaping; build_shader_cache refuses any '"' in a file
// name or entry point beforehand.
std::string manifest_text(const std::vector<shader_entry_t>& entries) {
  std::string text =
      "# Shader cache: bytecode (SPIR-V) and reflection of every shader entry point, by key.\n";
  for (const auto& entry : entries) {
    const shader_cache_paths_t paths = cache_paths_of(entry);
    text += fmt::sprintf(
        "\n[[cache]]\nkey = \"%s\"\ncode_path = \"%s\"\nreflection_path = \"%s\"\nfilename = \"%s\"\n"
        "entrypoint = \"%s\"\n",
        paths.key, paths.code_path, paths.reflection_path, entry.file, entry.entry_point);
  }
  return text;
}

std::vector<std::string> build_shader_cache(const std::vector<shader_entry_t>& entries,
                                            const shader_cache_options_t& options) {
  // Two entry points differing only in case would share their files.
  std::set<std::string> code_paths;
  // Every entry is checked before any build starts, and the first problem is returned as the only
  // error.
  for (const auto& entry : entries) {
    if (entry.file.find('"') != std::string::npos || entry.entry_point.find('"') != std::string::npos)
      return {fmt::sprintf("%s: error: '\"' in shader file or entry point %s:%s", entry.origin, entry.file,
                           entry.entry_point)};
    // The cache files are named by the flattened path and the entry point; the longest is the
    // bytecode on its way, "<code>.spv.tmp".
    if (const std::string name = fs::path(cache_paths_of(entry).code_path).filename().string() + ".spv.tmp";
        name.size() > max_cache_name_bytes)
      return {
          // For example, a 250-byte code file name plus ".spv.tmp" is 258 bytes, which is more
          // than 255.
          fmt::sprintf("%s: error: %s:%s makes a cache file name of %d bytes, more than %d: shorten the path "
                       "or entry point",
                       entry.origin, entry.file, entry.entry_point, static_cast<int>(name.size()),
                       static_cast<int>(max_cache_name_bytes))};
    // The code path includes the lowercased entry point, so it catches both exact duplicates and
    // names that differ only in case.
    if (!code_paths.insert(cache_paths_of(entry).code_path).second)
      return {fmt::sprintf("%s: error: %s has two entry points named %s apart from case", entry.origin,
                           entry.file, lower(entry.entry_point))};
  }
  cache_builder_t builder(entries, options);
  return builder.run();
}

std::vector<std::string> shader_cache_inputs(const std::vector<shader_entry_t>& entries,
                                             const shader_cache_options_t& options) {
  const fs::path content = fs::absolute(options.content_root);
  const fs::path state = fs::absolute(options.state_dir);
  const source_origins_t origins = source_origins_t::read(options.origins, content);
  // A set of absolute, normalized paths collapses duplicates and returns the files in sorted
  // order.
  std::set<std::string> inputs;
  std::error_code error;
  auto add = [&](const fs::path& path) {
    // Missing or non-regular paths are left out.
    if (!fs::is_regular_file(path, error)) return;
    const std::string absolute = fs::absolute(path).lexically_normal().string();
    inputs.insert(absolute);
    // A source saved unchanged is not copied again: its own time must still bring the build back.
    const fs::path relative = fs::path(absolute).lexically_relative(content.lexically_normal());
    // Only files inside the content can have a source they were staged from.
    if (relative.empty() || *relative.begin() == "..") return;
    if (const std::string source = origins.source_of(relative.string());
        !source.empty() && fs::is_regular_file(source, error))
      inputs.insert(source);
  };
  for (const auto& entry : entries) {
    add(content / entry.file);
    // The origin is a content path, optionally with ":line".
    const std::string origin = entry.origin.substr(0, entry.origin.find(':'));
    if (!origin.empty()) add(content / origin);
    // The depfiles are those the last build left in the state directory; an entry without one
    // contributes only its source and origin.
    if (auto depfile = read_file(depfile_path(state, cache_paths_of(entry))))
      for (const auto& input : depfile_inputs(*depfile)) add(input);
  }
  return {inputs.begin(), inputs.end()};
}
