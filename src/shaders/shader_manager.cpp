/*
 * Implements the shader manager on pre-built bytecode. init reads the cache manifest into a map
 * keyed "<path>:<entry point>", creates four state sets and a constant buffer, and loads the
 * eleven built-in shaders, waiting for each. load_shader registers a record, builds version 0 with
 * cached code when the entry is not older than the source, watches the source and any .toml beside
 * it, and hands a compile task to the scheduler. Tasks report through on_shader_loaded into the
 * record's versions, and current_version picks the newest ready one. reload_changed_files queues a
 * fresh version for each record depending on a changed file, and the mutex lock guards the state
 * that tasks touch when they report.
 */
#include "shaders/shader_manager.h"

#include <atomic>
#include <set>

#include <fmt/printf.h>

#include "files/filesystem.h"
#include "graphics/graphics_resources.h"
#include "files/toml_file.h"
#include "support/systems.h"
#include "libs/enki/task_scheduler.h"
#include "platform/win32/events.h"
#include "platform/win32/perf_counter.h"
#include "shaders/cached_reflection.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/strings.h"

namespace {

// Read through the program's filesystem at start-up; if it is missing or unreadable, init only
// warns.
constexpr const char* manifest_path = "/shadermanager.toml";

// The path with its last extension replaced by "toml", or "toml" added when it has none.
std::string metadata_path_of(const path_info_t& path) {
  // Works on a copy and rebuilds its full path after changing the extension list:
  // shaders/blur.hlsl gives shaders/blur.toml, and shaders/blur.fx.hlsl gives
  // shaders/blur.fx.toml.
  path_info_t metadata = path;
  if (metadata.extensions.empty())
    metadata.extensions.push_back("toml");
  else
    metadata.extensions.back() = "toml";
  metadata.rebuild();
  return metadata.full;
}

}  // namespace

std::string make_shader_key(const shader_t& shader) {
  // Built from the full path as stored and the entry point, as in "shaders/blur.hlsl:PsBlur".
  // Cache lookups need this exact text.
  return fmt::sprintf("%s:%s", shader.path.full, shader.entry_point);
}

shader_manager_impl_t::~shader_manager_impl_t() {
  // Tasks hold this manager and report into registry under the lock, so they must all have
  // finished before anything is torn down.
  wait_for_all_tasks();
  all_shaders.clear();
  dependents.clear();
  default_states = {};
  copy_states = {};
  one_one_states = {};
  src_alpha_states = {};
  for (auto* shader : {&vs_quad, &ps_copy, &ps_copy_alpha, &ps_add, &ps_multiply, &ps_screen, &ps_lerp, &ps_lighten,
                       &ps_darken, &ps_difference, &ps_negation})
    shader->reset();
  constants.reset();
  cache.clear();
  file_cbuffers.clear();
  // registry goes last, once no task can still report into it.
  registry.clear();
}

tl::expected<void, std::string> shader_manager_impl_t::init() {
  // Without the manifest no shader loads; the messages that follow name only the shaders.
  if (auto manifest = serial::load_toml(*S(filesystem), manifest_path)) {
    // Fills cache. A readable manifest that yields no entries gets its own warning below.
    load_cache_manifest(**manifest);
    if (cache.empty()) LOG_WRN("Shader cache manifest %s lists no usable shaders", manifest_path);
  } else {
    LOG_WRN("Unable to read the shader cache manifest %s: %s", manifest_path,
            escape_for_log(manifest.error()).c_str());
  }

  struct state_set_spec_t {
    state_set_t* set;
    int depth_stencil, blend, rasterizer;
    const char* message;
  };
  // The numbers are the depth-stencil, blend and rasterizer arguments of state_set_t::create, in
  // the order state_set_spec_t names them. The first failure ends init with its message.
  const state_set_spec_t sets[] = {
      {&copy_states, 2, 1, 2, "error creating copy-state"},
      {&one_one_states, 2, 4, 2, "error creating blend one-one state"},
      {&src_alpha_states, 2, 2, 2, "error creating src alpha state"},
      {&default_states, 1, 1, 1, "error creating default state"},
  };
  for (const state_set_spec_t& s : sets)
    if (!s.set->create(s.depth_stencil, s.blend, s.rasterizer, {})) return tl::unexpected(std::string(s.message));

  constants = S(resources)->create_constant_buffer(16, true, nullptr);

  // Millisecond clock for the built-in load time logged below.
  const uint32_t t0 = timeGetTime();
  struct builtin_t {
    std::shared_ptr<shader_t>* member;
    int32_t stage;
    const char* entry_point;
  };
  const builtin_t builtins[] = {
      {&vs_quad, SHADER_STAGE_VERTEX, "VsQuad"},         {&ps_lerp, SHADER_STAGE_PIXEL, "PsLerp"},
      {&ps_copy, SHADER_STAGE_PIXEL, "PsCopy"},          {&ps_copy_alpha, SHADER_STAGE_PIXEL, "PsCopyAlpha"},
      {&ps_add, SHADER_STAGE_PIXEL, "PsAdd"},            {&ps_multiply, SHADER_STAGE_PIXEL, "PsMultiply"},
      {&ps_screen, SHADER_STAGE_PIXEL, "PsScreen"},      {&ps_darken, SHADER_STAGE_PIXEL, "PsDarken"},
      {&ps_lighten, SHADER_STAGE_PIXEL, "PsLighten"},    {&ps_difference, SHADER_STAGE_PIXEL, "PsDifference"},
      {&ps_negation, SHADER_STAGE_PIXEL, "PsNegation"},
  };
  std::vector<std::shared_ptr<shader_t>> loaded;
  // All eleven are submitted before any is waited for, so their tasks can run side by side.
  for (const builtin_t& b : builtins) {
    *b.member = load_shader(shader_request_t(b.stage, builtin_shader_file, b.entry_point, 0));
    loaded.push_back(*b.member);
  }
  std::vector<std::string> failed;
  // Each is waited for in turn, and every failed one adds its path to the error.
  for (const auto& shader : loaded) {
    wait_for(shader);
    if (shader->state == SHADER_STATE_FAILED) failed.push_back(shader->path.full);
  }
  LOG_INF("Shader load time: %dms", static_cast<int>(timeGetTime() - t0));
  // init fails only after every built-in has finished, if any of them failed.
  if (!failed.empty()) return tl::unexpected(fmt::sprintf("error loading shaders: %s", join_strings(failed, ", ")));
  return {};
}

void shader_manager_impl_t::load_cache_manifest(const serial::value_t& root) {
  // Sources already warned about, so a file with several stale entry points is named once.
  std::set<std::string> stale;
  for (const serial::value_t& element : root.get_array("cache")) {
    const std::string key = element.get_string("key", "");
    const std::string code_path = element.get_string("code_path", "");
    const std::string reflection_path = element.get_string("reflection_path", "");
    const std::string filename = element.get_string("filename", "");
    const std::string entrypoint = element.get_string("entrypoint", "");
    const int64_t t_src = S(filesystem)->get_file_time(filename);
    const int64_t t_code = S(filesystem)->get_file_time(code_path);
    // Kept only when the bytecode is at least as new as its source and key, code_path, filename
    // and entrypoint are all set. reflection_path is checked only by the read below.
    if (t_code >= t_src && !key.empty() && !code_path.empty() && !filename.empty() && !entrypoint.empty()) {
      // time records the source's time at start-up; lookup_cache_locked compares it with the
      // source's time at each load.
      shader_cache_entry_t entry{filename, entrypoint, {}, {}, t_src, false};
      if (!S(filesystem)->read_file(code_path, entry.code))
        LOG_WRN("Shader cache: unable to read %s for %s", escape_for_log(code_path).c_str(),
                escape_for_log(key).c_str());
      else if (!S(filesystem)->read_file(reflection_path, entry.reflection))
        LOG_WRN("Shader cache: unable to read %s for %s", escape_for_log(reflection_path).c_str(),
                escape_for_log(key).c_str());
      else if (entry.code.empty() || entry.reflection.empty())
        // An emptied file (a half-saved build) would make a shader without code or without inputs.
        LOG_WRN("Shader cache: %s is empty for %s",
                escape_for_log(entry.code.empty() ? code_path : reflection_path).c_str(),
                escape_for_log(key).c_str());
      else
        cache[key] = std::move(entry);
    } else {
      // Reached both for stale bytecode and for entries missing a required field.
      LOG_INF("Shader cached: skipping modified file: %s", escape_for_log(filename).c_str());
      // Nothing compiles at run time: an edited source draws nothing until the content build runs.
      if (t_code < t_src && !filename.empty() && stale.insert(filename).second)
        LOG_WRN(
            "%s is newer than its bytecode; its shaders fail to load until the content build "
            "(shaderc) is run again",
            escape_for_log(filename).c_str());
    }
  }
}

std::shared_ptr<shader_t> shader_manager_impl_t::create_shader_version(const shader_request_t& request, int32_t id,
                                                                       int32_t version) {
  // Every version is a new shader_t carrying the record's id and version number.
  auto shader = std::make_shared<shader_t>(request.stage, request.path, request.entry_point);
  shader->id = id;
  shader->version = version;
  shader->vs_layout = request.vs_layout;
  return shader;
}

void shader_manager_impl_t::lookup_cache_locked(compile_task_t& task, const shader_t& version,
                                                const shader_request_t& request) {
  auto found = cache.find(make_shader_key(version));
  // With no entry the task keeps empty code.
  if (found == cache.end()) return;
  shader_cache_entry_t& entry = found->second;
  // A source edited on disk since the manifest was read is newer than the entry's time, so the
  // version gets no cached data.
  if (entry.time < S(filesystem)->get_file_time(request.path.full)) return;
  task.code = entry.code;
  task.reflection = entry.reflection;
  // Marks that some version took this entry.
  entry.used = true;
  // Versions of the same file share one cbuffer set through the shared pointer.
  task.file_cbuffers = cbuffers_of_file_locked(entry.filename);
}

// A metadata file describes its source file, whose entry points each read some of its cbuffers.
// Worked out when the file is first looked up, not at start-up: a manifest lists files a production
// may never load.
std::shared_ptr<const std::set<std::string>> shader_manager_impl_t::cbuffers_of_file_locked(
    const std::string& file) {
  // A reference into the map: the first lookup fills it, and every later lookup for the file
  // returns the same set.
  std::shared_ptr<const std::set<std::string>>& known = file_cbuffers[file];
  if (known) return known;
  std::set<std::string> names;
  // The first lookup of a file scans the whole cache for that file's entries.
  for (const auto& [key, entry] : cache) {
    if (entry.filename != file) continue;
    cached_reflection_t reflection;
    reflection.load(entry.reflection.data(), entry.reflection.size());
    // Only entries of type D3D_CT_CBUFFER are collected; other constant-buffer types are left out.
    for (const auto& buffer : reflection.constant_buffers)
      if (buffer.record.Type == D3D_CT_CBUFFER) names.insert(buffer.name);
  }
  // Stored even when empty, so a file with no cbuffers is not scanned again.
  known = std::make_shared<const std::set<std::string>>(std::move(names));
  return known;
}

std::shared_ptr<metadata_notes_t> shader_manager_impl_t::metadata_notes_locked(const std::string& metadata,
                                                                               bool new_load) {
  auto& notes = metadata_loads[metadata];
  // A new load replaces the notes; tasks that already hold the old pointer keep writing to it.
  if (!notes || new_load) notes = std::make_shared<metadata_notes_t>();
  return notes;
}

std::shared_ptr<shader_t> shader_manager_impl_t::load_shader(const shader_request_t& request) {
  // Drops finished tasks first, so the task list does not grow with every load.
  collect_finished_tasks();
  compile_task_t* submitted = nullptr;
  std::shared_ptr<shader_t> version;
  {
    std::lock_guard guard(lock);
    auto record = std::make_shared<shader_data_t>();
    record->request = request;
    // Ids start at 1 and only grow, so no id is reused within a manager.
    record->id = next_id++;
    // The first version is 0; reloads number theirs from 1.
    version = create_shader_version(request, record->id, 0);
    auto task = std::make_unique<compile_task_t>(this);
    // Registered before submission so that on_shader_loaded finds the record.
    registry[record->id] = record;
    task->start_time = static_cast<int32_t>(timeGetTime());
    task->shader = version;
    task->request = request;
    // Done under the lock, as cache entries can also be reached through find_cache_entry, which
    // takes it.
    lookup_cache_locked(*task, *version, request);

    const std::string& source = request.path.full;
    auto& source_list = dependents[source];
    // A source is watched once, when its first dependent registers; later entry points of it only
    // join the list.
    if (source_list.empty()) S(filesystem)->watch_file(&watch_owner, source);
    source_list.push_back(record);

    const std::string metadata = metadata_path_of(request.path);
    // Metadata is optional. Without it the record's metadata_path stays empty and its tasks get no
    // notes.
    if (S(filesystem)->exists(metadata)) {
      task->metadata_path = metadata;
      task->metadata_notes = metadata_notes_locked(metadata, false);
      record->metadata_path = metadata;
      dependents[metadata].push_back(record);
      // watch_file is called for the metadata on every load that finds it.
      S(filesystem)->watch_file(&watch_owner, metadata);
    }
    all_shaders.push_back(version);
    // The raw pointer stays valid after the move, since tasks owns the task until
    // collect_finished_tasks frees it once it is complete.
    submitted = task.get();
    tasks.push_back(std::move(task));
  }
  // Submitted outside the lock: a scheduler without workers runs the task right here, and the task
  // takes the lock to report.
  S(scheduler)->AddTaskSetToPipe(submitted);
  // Only wait 1 blocks; any other value returns the version while its task may still be running.
  if (request.wait == 1) wait_for(version);
  return version;
}

namespace {
// Never reset, so that a count read under one manager never matches one read under the next.
std::atomic<uint64_t> finished_versions{0};
}  // namespace

uint64_t finished_shader_versions() { return finished_versions.load(); }

// The state argument is not read; current_version reads each shader's own state instead.
void shader_manager_impl_t::on_shader_loaded(compile_task_t& task, int32_t) {
  std::lock_guard guard(lock);
  auto found = registry.find(task.shader->id);
  // A report whose record is gone is still counted below.
  if (found != registry.end()) found->second->versions.push_back(task.shader);
  // Counted after the version is appended, so a reader that sees the new count finds the version
  // in its record.
  ++finished_versions;
}

std::shared_ptr<shader_t> shader_manager_impl_t::current_version(int32_t id) {
  std::lock_guard guard(lock);
  auto found = registry.find(id);
  if (found == registry.end()) return nullptr;
  std::shared_ptr<shader_t> best;
  // Picks the highest version number, not the latest finished: with version 2 failed and versions
  // 0 and 1 ready, version 1 is returned.
  for (const auto& version : found->second->versions)
    if (version->state == SHADER_STATE_READY && (!best || version->version > best->version)) best = version;
  return best;
}

void shader_manager_impl_t::reload_changed_files() {
  collect_finished_tasks();
  std::vector<std::string> changed;
  S(filesystem)->get_changed_files(&watch_owner, changed);
  // Each changed source warns at most once per call, however many records depend on it.
  std::set<std::string> warned;
  // A change is a new load of the metadata files it reaches: what they log is logged again.
  std::set<std::string> reloaded;
  for (const std::string& path : changed) {
    auto list = dependents.find(path);
    // Paths no record depends on are ignored.
    if (list == dependents.end()) continue;
    // A copy: the list may not change while tasks are queued, but the map may rehash.
    const std::vector<std::shared_ptr<shader_data_t>> records = list->second;
    for (const auto& record : records) {
      compile_task_t* submitted = nullptr;
      {
        std::lock_guard guard(lock);
        // The counter moves before the task exists, so each queued version gets a unique number
        // even while earlier ones still run.
        record->version += 1;
        auto version = create_shader_version(record->request, record->id, record->version);
        auto task = std::make_unique<compile_task_t>(this);
        task->shader = version;
        task->request = record->request;
        task->metadata_path = record->metadata_path;
        if (!record->metadata_path.empty())
          task->metadata_notes =
              metadata_notes_locked(record->metadata_path, reloaded.insert(record->metadata_path).second);
        task->start_time = static_cast<int32_t>(timeGetTime());
        lookup_cache_locked(*task, *version, record->request);
        // Warns only when the changed path is the record's source and the cache gave no code; a
        // metadata change alone does not warn.
        if (task->code.empty() && path == record->request.path.full && warned.insert(path).second)
          LOG_WRN(
              "%s changed while playing; shaders are compiled only by the content build: run it "
              "(shaderc) and start the player again to see the edit; a shader keeps its last good version",
              escape_for_log(path).c_str());
        LOG_INF("[SHD]: queuing compile task : %s, %s", escape_for_log(version->path.full).c_str(),
                escape_for_log(version->entry_point).c_str());
        submitted = task.get();
        tasks.push_back(std::move(task));
      }
      // Submitted outside the lock, as in load_shader.
      S(scheduler)->AddTaskSetToPipe(submitted);
    }
  }
}

void shader_manager_impl_t::wait_for(const std::shared_ptr<shader_t>& version) {
  // Waiting through the scheduler runs queued tasks on this thread, so a load returns even when
  // every worker is busy or there are none.
  for (const auto& task : tasks)
    if (task->shader == version) S(scheduler)->WaitforTask(task.get());
  // Blocks with no timeout until the task signals the version's event.
  WaitForSingleObject(version->done_event, INFINITE);
}

void shader_manager_impl_t::collect_finished_tasks() {
  // Complete tasks are deleted here, on the thread that calls it.
  tasks.remove_if([](const std::unique_ptr<compile_task_t>& task) { return task->GetIsComplete(); });
}

void shader_manager_impl_t::wait_for_all_tasks() {
  // Waits in submission order, then frees every task.
  for (const auto& task : tasks) S(scheduler)->WaitforTask(task.get());
  tasks.clear();
}

std::shared_ptr<shader_t> shader_manager_impl_t::builtin(const std::string& entry_point) const {
  // Matches by entry point among the eleven built-ins. A built-in not yet loaded is skipped, and
  // an unknown name gives null.
  for (const auto* shader : {&vs_quad, &ps_copy, &ps_copy_alpha, &ps_add, &ps_multiply, &ps_screen, &ps_lerp,
                             &ps_lighten, &ps_darken, &ps_difference, &ps_negation})
    if (*shader && (*shader)->entry_point == entry_point) return *shader;
  return nullptr;
}

void shader_manager_impl_t::release() {
  // Tasks still create device objects for their versions; they finish before the device goes.
  wait_for_all_tasks();
  // No task is still running when these are cleared. registry and the state sets are left for the
  // destructor.
  dependents.clear();
  cache.clear();
  file_cbuffers.clear();
  all_shaders.clear();
  constants.reset();
  for (auto* shader : {&vs_quad, &ps_copy, &ps_copy_alpha, &ps_add, &ps_multiply, &ps_screen, &ps_lerp, &ps_lighten,
                       &ps_darken, &ps_difference, &ps_negation})
    shader->reset();
}
