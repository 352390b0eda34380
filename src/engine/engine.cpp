/*
 * Drives the engine once per frame and answers the host's and the editor's questions about the
 * timeline. tick releases the tasks held back for after the first frame, polls the texture,
 * shader, sound and rocket managers, evaluates the engine variables at the current time, renders,
 * and finally reports whether the timeline has ended while fading the music out near its end. The
 * clock is shared by two sources: the soundtrack's position while it covers the stopwatch, and the
 * stopwatch beyond that. set_cur_time moves both. Block queries scan the block list in order, and
 * variables live in a map keyed by name.
 */
#include "engine/engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/printf.h>

#include "engine/engine_impl.h"
#include "graphics/graphics_system.h"
#include "libs/enki/task_scheduler.h"
#include "media/rocket_manager.h"
#include "shaders/shader_manager.h"
#include "media/soundsystem.h"
#include "support/systems.h"
#include "media/texture_manager.h"
#include "support/log.h"

engine_impl_t::~engine_impl_t() {
  blocks.clear();
  gamma_pass.reset();
  fxaa_pass.reset();
  if (engine_context->soundsystem) engine_context->soundsystem->shutdown();
}

bool engine_impl_t::tick() {
  // The count is raised first, so the first tick sees 1 and keeps the waiting tasks queued; they
  // are released on the second tick, after one frame has been rendered.
  ++frame_count;
  // The first frame has been presented: the work the load left for after it starts.
  std::vector<enki::ITaskSet*>& waiting = engine_context->after_first_frame;
  // Without a scheduler the tasks stay in the list and are tried again on the next tick.
  if (frame_count > 1 && !waiting.empty() && g_systems && S(scheduler)) {
    for (enki::ITaskSet* task : waiting) S(scheduler)->AddTaskSetToPipe(task);
    waiting.clear();
  }
  if (engine_context->texture_manager) engine_context->texture_manager->reload_changed_files();
  if (engine_context->shader_manager) engine_context->shader_manager->reload_changed_files();
  if (engine_context->soundsystem) engine_context->soundsystem->get_position_precise();
  if (engine_context->rocket_manager) engine_context->rocket_manager->update();

  // Only variables flagged VAR_FLAG_ENGINE_EVALUATED are recomputed here. All of them are
  // evaluated at this single time t, so they agree with each other within the frame.
  float t = get_cur_time();
  for (auto& [name, variable] : variables) {
    if (variable->flags & VAR_FLAG_ENGINE_EVALUATED) variable->value.set(variable_value_at(*variable, t));
  }

  // With no graphics system the frame still runs with a null back buffer, so the links and the
  // output cache follow the clock without anything being drawn.
  render_frame(g_systems && S(gsys) ? S(gsys)->get_backbuffer() : nullptr);

  // A project with no blocks never ends.
  if (blocks.empty()) return true;
  // The timeline ends at the latest end_time of any block, not the last block's. Example: blocks
  // ending at 10 and 8 give an end of 10.
  float end = std::numeric_limits<float>::lowest();
  for (const block_ptr_t& block : blocks) end = std::max(end, block->end_time);
  float remaining = end - get_cur_time();
  if (remaining <= 0.0f) return false;
  // Example: with sound_fade_out 3 and 1.5 s remaining, the volume becomes half of the volume
  // saved when the fade began.
  if (settings.sound_fade_out > remaining) {
    // The fade runs down from the soundtrack's own volume: starting it at full volume would make the
    // music jump louder just before it fades.
    if (!fade_from_volume) fade_from_volume = get_volume();
    set_volume(*fade_from_volume * std::max(remaining / settings.sound_fade_out, 0.0f));
  } else if (fade_from_volume) {
    // Back before the fade (a seek): the soundtrack's volume returns.
    set_volume(*fade_from_volume);
    fade_from_volume.reset();
  }
  return true;
}

// Repeated starts or stops only log; they do not touch the sound system or the timer again.
void engine_impl_t::set_running(bool run) {
  if (run) {
    LOG_INF("Engine::start");
    if (running) return;
    if (engine_context->soundsystem) engine_context->soundsystem->play();
    timer.start();
    running = true;
  } else {
    LOG_INF("Engine::stop");
    if (!running) return;
    if (engine_context->soundsystem) engine_context->soundsystem->pause();
    timer.stop();
    running = false;
  }
}

float engine_impl_t::get_cur_time() {
  // Example: a soundtrack of length 8 and a stopwatch at 10 give 10 from the stopwatch; at 5 the
  // music position is used. A length of 0 never hands over to the stopwatch.
  soundsystem_t* sound = engine_context->soundsystem;
  // The stopwatch runs beside the music and keeps the time past its end, so that a soundtrack
  // shorter than the timeline (a cut file) does not stop the production there.
  if (sound && sound->has_music() && !(timer.seconds() >= sound->get_length() && sound->get_length() > 0.0f))
    return sound->get_position();
  return timer.seconds();
}

void engine_impl_t::set_cur_time(float seconds) {
  // NaN fails the comparison and seeks to 0 as well.
  float t = seconds > 0.0f ? seconds : 0.0f;
  // Block variables are brought to the new time before the clocks move.
  for (const block_ptr_t& block : blocks) block->update_variables(t, true);
  // Example: with a soundtrack of length 8, seeking to 10 puts the music at 8 and the stopwatch at
  // 10, and get_cur_time then answers 10.
  soundsystem_t* sound = engine_context->soundsystem;
  // Past the end of a soundtrack shorter than the timeline the music waits, silent, at its end;
  // it cannot be placed there, and would go on playing from where it was.
  if (sound && sound->has_music()) sound->set_position(std::min(t, sound->get_length()));
  timer.seek(t);
}

float engine_impl_t::get_volume() {
  return engine_context->soundsystem ? engine_context->soundsystem->get_volume() : 0.0f;
}

void engine_impl_t::set_volume(float volume) {
  if (engine_context->soundsystem) engine_context->soundsystem->set_volume(volume);
}

float engine_impl_t::get_music_length() {
  return engine_context->soundsystem ? engine_context->soundsystem->get_length() : 0.0f;
}

// The result is the first gap in the ids counting from 1. Example: ids {4, 1, 3} sort to {1, 3,
// 4}, and k = 2 mismatches, so 2 is returned. An empty list gives 1.
int engine_impl_t::get_free_block_id() {
  int count = static_cast<int>(blocks.size());
  std::vector<int> ids;
  ids.reserve(blocks.size());
  for (const block_ptr_t& block : blocks) ids.push_back(block->id);
  // Fast path: when the smallest id is 1 and the largest equals the count, the next id is count +
  // 1 without sorting.
  if (count > 0 && *std::min_element(ids.begin(), ids.end()) == 1 &&
      *std::max_element(ids.begin(), ids.end()) == count) {
    return count + 1;
  }
  std::sort(ids.begin(), ids.end());
  for (int k = 1; k <= count; ++k) {
    if (ids[static_cast<size_t>(k - 1)] != k) return k;
  }
  return count + 1;
}

std::vector<block_base_t*> engine_impl_t::get_blocks() {
  std::vector<block_base_t*> result;
  result.reserve(blocks.size());
  for (const block_ptr_t& block : blocks) result.push_back(block.get());
  return result;
}

// A root block is one with no sources. With active_only, the block must also contain the current
// time in the half-open span from start_time to end_time, so a block ending at 10 is excluded at
// 10.
std::vector<block_base_t*> engine_impl_t::get_root_blocks(bool active_only) {
  std::vector<block_base_t*> result;
  float t = active_only ? get_cur_time() : 0.0f;
  for (const block_ptr_t& block : blocks) {
    if (!block->sources.empty()) continue;
    if (active_only && !(block->start_time <= t && t < block->end_time)) continue;
    result.push_back(block.get());
  }
  return result;
}

block_base_t* engine_impl_t::find_block(int id) {
  for (const block_ptr_t& block : blocks) {
    if (block->id == id) return block.get();
  }
  return nullptr;
}

// The block's dependencies and then the block itself, each followed directly by its consumers.
// Blocks reached twice appear twice, because duplicates are not removed.
std::vector<block_base_t*> engine_impl_t::get_block_closure(block_base_t* block) {
  std::vector<block_base_t*> members = block->get_dependencies();
  members.push_back(block);
  std::vector<block_base_t*> result;
  for (block_base_t* member : members) {
    result.push_back(member);
    for (const block_consumer_t& consumer : member->consumers) result.push_back(consumer.block);
  }
  return result;
}

variable_ptr_t engine_impl_t::find_variable(const std::string& name) {
  auto found = variables.find(name);
  return found == variables.end() ? variable_ptr_t() : found->second;
}

// An existing variable is returned whatever its type; the type only shapes a newly created
// variable, which is engine-evaluated and starts at the type's default value.
variable_ptr_t engine_impl_t::get_or_create_variable(const std::string& name, variable_type_t type) {
  auto found = variables.find(name);
  if (found != variables.end()) return found->second;
  variable_ptr_t variable =
      construct_variable(name, type, make_default_value(type), VAR_FLAG_ENGINE_EVALUATED);
  variables[name] = variable;
  return variable;
}

void engine_impl_t::create_system_variables() {
  // Each variable is made once here and published through its handle every frame.
  system_variables_t& v = system_variables;
  const struct {
    const char* name;
    variable_type_t type;
    variable_ptr_t* handle;
  } definitions[] = {
      {"system::time", VT_FLOAT4, &v.time},
      {"system::active-cam", VT_INT, &v.active_cam},
      {"system::cam-pos", VT_FLOAT3, &v.cam_pos},
      {"system::cam-dir", VT_FLOAT3, &v.cam_dir},
      {"system::cam-up", VT_FLOAT3, &v.cam_up},
      {"system::cam-fov", VT_FLOAT, &v.cam_fov},
      {"system::cam-near-plane", VT_FLOAT, &v.cam_near_plane},
      {"system::cam-far-plane", VT_FLOAT, &v.cam_far_plane},
      {"system::view", VT_FLOAT4X4, &v.view},
      {"system::proj", VT_FLOAT4X4, &v.proj},
      {"system::viewProj", VT_FLOAT4X4, &v.view_proj},
  };
  for (const auto& entry : definitions) *entry.handle = get_or_create_variable(entry.name, entry.type);
  // One float2 per entry of render_target_sizes, named system::rt0, system::rt1 and so on;
  // render_block fills them with the sizes of the bound outputs.
  for (size_t i = 0; i < v.render_target_sizes.size(); ++i)
    v.render_target_sizes[i] = get_or_create_variable(fmt::sprintf("system::rt%d", i), VT_FLOAT2);
}

// The member vector is refilled in place, so the returned reference stays valid only until the
// next call.
const std::vector<block_base_t*>& engine_impl_t::frame_blocks() {
  frame_blocks_.clear();
  for (const block_ptr_t& block : blocks) frame_blocks_.push_back(block.get());
  return frame_blocks_;
}
