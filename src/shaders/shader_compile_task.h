#pragma once
// Turns one new shader version into a usable stage on a worker thread: the Direct3D object from
// the cached bytecode, the input layout, the tables from the cached reflection, the metadata file,
// then the state, the completion event and the report to the manager. Nothing is compiled.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <tl/expected.hpp>

#include "shaders/shader.h"
#include "shaders/shader_request.h"
#include "platform/d3d11/d3d11_shader.h"
#include "libs/enki/task_scheduler.h"
#include "text/serial_value.h"

class compile_task_t;
class reflection_interface_t;

// Where a compile task reports when it has finished.
class shader_loaded_interface_t {
 public:
  virtual void on_shader_loaded(compile_task_t& task, int32_t state) = 0;

 protected:
  ~shader_loaded_interface_t() = default;
};

// The lines one load of a metadata file has logged. The compile tasks of every entry point that
// reads the file share one, and a reload of the file starts a new one: a line is logged once a load.
class metadata_notes_t {
 public:
  // True the first time the line is offered. Safe from any thread.
  bool first(const std::string& line) {
    std::lock_guard lock(mutex_);
    return said_.insert(line).second;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> said_;
};

class compile_task_t : public enki::ITaskSet {
 public:
  explicit compile_task_t(shader_loaded_interface_t* manager);
  ~compile_task_t() override;

  void ExecuteRange(enki::TaskSetPartition range, uint32_t threadnum) override;

  // Fills the version's outputs, resources, samplers and constant buffers from the reflection. A
  // resource at a register past the device's slots is left out and fails the reflection.
  tl::expected<void, std::string> apply_reflection(reflection_interface_t& reflection);
  // Reads the metadata file and applies it to the version.
  tl::expected<void, std::string> apply_metadata();
  tl::expected<void, std::string> apply_cbuffer_metadata(const serial::value_t& cbuffers);
  tl::expected<void, std::string> apply_resource_metadata(const serial::value_t& resources);
  tl::expected<void, std::string> apply_output_metadata(const serial::value_t& outputs);
  // Names each cbuffer the version reads that the metadata's "cbuffers" leave out, and each that they
  // describe and no entry point of the file reads. Changes nothing.
  void note_undescribed_cbuffers(const serial::value_t& root);
  // An entry that names no member of its cbuffer: a WRN once a load (INF for a member not read).
  void note_missing_entry(const std::string& name, const cbuffer_t& buffer);
  // Logs the line at WRN unless this load of the metadata file has logged it already.
  void warn_once_a_load(const std::string& line) const;

  D3D11_SHADER_DESC description{};
  shader_loaded_interface_t* manager = nullptr;
  std::string error;
  shader_request_t request;
  std::string metadata_path;
  int32_t execution_time = 0;
  int32_t total_time = 0;
  int32_t start_time = 0;
  std::vector<uint8_t> code;
  std::vector<uint8_t> reflection;
  std::shared_ptr<shader_t> shader;
  // The cbuffers any compiled entry point of the source file reads; null when not known.
  std::shared_ptr<const std::set<std::string>> file_cbuffers;
  // Shared with the other tasks of this load of the metadata file; null: every line is logged.
  std::shared_ptr<metadata_notes_t> metadata_notes;
};

// What of a version filled from its reflection nothing but a metadata file can feed, as the end of
// a message saying what each then gets; empty when the engine feeds all of it.
std::string metadata_only_inputs(const shader_t& version);

// The entry type of a reflected variable (class, component type, rows, columns); VT_NONE when the
// variable cannot be an entry.
uint8_t reflected_entry_type(const D3D11_SHADER_TYPE_DESC& type);
