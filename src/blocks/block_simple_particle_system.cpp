#include "blocks/block_simple_particle_system.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <stdexcept>

#include "engine/block_factory.h"
#include "graphics/geometry.h"
#include "shaders/render_context.h"
#include "shaders/render_pass.h"
#include "shaders/render_pass_desc.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/systems.h"
#include "variables/checked_read.h"
#include "variables/engine_context.h"

namespace {

// Without a leading '/': the shader cache keys its entries by the relative path.
const char* particle_pass_path = "shaders/particlesystems/simple_particle.toml";
// A seek or a stalled frame hands in seconds at once; one step that long would fling every
// particle by seconds of velocity and spend the whole budget in one frame.
constexpr float longest_step = 0.1f;

}  // namespace

// The emitter has a generator of its own, so its pre-warm depends on nothing else that loads and
// can run beside it; the block is drawn only from its start time on.
class block_simple_particle_system_t::prewarm_task_t final : public enki::ITaskSet {
 public:
  prewarm_task_t(emitter_base_t& emitter, enki::TaskScheduler* scheduler)
      : emitter_(emitter), scheduler(scheduler) {}
  void ExecuteRange(enki::TaskSetPartition, uint32_t) override {
    const auto started = std::chrono::steady_clock::now();
    const int32_t updates = emitter_.prewarm(emitter_base_t::prewarm_budget, &cancelled);
    milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    LOG_INF("simple-particlesystem: pre-warmed %d particles over %d updates in %.1f ms",
            int(emitter_.particles.size()), int(updates), milliseconds);
  }

  emitter_base_t& emitter_;
  enki::TaskScheduler* const scheduler;
  double milliseconds = 0.0;
  std::atomic<bool> cancelled{false};
};

block_simple_particle_system_t::block_simple_particle_system_t()
    : block_base_t("simple-particlesystem"), pass(make_render_pass()) {}

block_simple_particle_system_t::~block_simple_particle_system_t() {
  // A show closed before the block was drawn (Escape during the load's first seconds) need not
  // wait for the rest of its pre-warm.
  if (prewarm_task_) prewarm_task_->cancelled = true;
  finish_prewarm();
  pass.reset();
  emitter.reset();
}

void block_simple_particle_system_t::start_prewarm() {
  enki::TaskScheduler* scheduler = g_systems ? S(scheduler) : nullptr;
  const bool beside = scheduler && scheduler->GetNumTaskThreads() > 1;
  prewarm_task_ = std::make_unique<prewarm_task_t>(*emitter, beside ? scheduler : nullptr);
  if (beside) {
    engine_context->after_first_frame.push_back(prewarm_task_.get());
    return;
  }
  prewarm_task_->ExecuteRange({0, 1}, 0);
  finish_prewarm();
}

void block_simple_particle_system_t::finish_prewarm() const {
  if (!prewarm_task_) return;
  // Still waiting for the first frame to be out: started now.
  std::vector<enki::ITaskSet*>& waiting = engine_context->after_first_frame;
  if (auto found = std::find(waiting.begin(), waiting.end(), prewarm_task_.get()); found != waiting.end()) {
    waiting.erase(found);
    prewarm_task_->scheduler->AddTaskSetToPipe(prewarm_task_.get());
  }
  if (!prewarm_task_->GetIsComplete()) prewarm_task_->scheduler->WaitforTask(prewarm_task_.get());
  prewarm_milliseconds = prewarm_task_->milliseconds;
  prewarm_task_.reset();
}

bool block_simple_particle_system_t::default_init() {
  finish_prewarm();
  if (!block_base_t::default_init()) return false;
  emitter = std::make_unique<emitter_base_t>(1, this);
  return load_particle_pass();
}

bool block_simple_particle_system_t::load(const serial::value_t& table) {
  finish_prewarm();
  if (!block_base_t::load(table)) return false;
  // Without a type the block keeps its emitter, or makes the sphere a new block starts with; the
  // settings the table gives apply either way.
  const int32_t kept_type = emitter ? emitter->type : emitter_base_t::sphere_type;
  const bool given =
      table.get_any("emitter-type", {serial::value_kind_t::int_, serial::value_kind_t::float_}).valid;
  // A value of another kind is named by the read, with the type kept as the one used; only a key
  // that is not there at all is missing.
  int32_t type = read_int(table, "emitter-type", kept_type);
  const bool present =
      table.valid && table.kind == serial::value_kind_t::table && table.children.count("emitter-type") > 0;
  if (!given) {
    if (!present)
      warn_value_used_instead(block_label(), "emitter-type", "", "is missing", value_text(kept_type));
    type = kept_type;
  } else {
    keep_in_range("emitter-type", type, code_between(1, emitter_base_t::ring_type, "an emitter type"),
                  kept_type);
  }
  const bool made = given || !emitter;
  if (made) emitter = std::make_unique<emitter_base_t>(type, this);
  emitter->load(table);
  const bool ok = load_particle_pass();
  if (made && ok) start_prewarm();
  return ok;
}

void block_simple_particle_system_t::save(serial::value_t& table) const {
  finish_prewarm();
  block_base_t::save(table);
  if (!emitter) return;
  table.add("emitter-type", serial::value_kind_t::int_)->payload.i[0] = emitter->type;
  emitter->save(table);
}

bool block_simple_particle_system_t::load_particle_pass() {
  auto loaded = load_render_pass_from_desc(particle_pass_path);
  if (!loaded || !*loaded) {
    const std::string message = loaded ? "no render pass in the description" : loaded.error();
    LOG_WRN("Error loading shader desc: %s: %s", particle_pass_path, escape_message_for_log(message).c_str());
    return false;
  }
  pass = *loaded;
  // The new pass comes without buffers, whatever the previous one held.
  capacity = 0;
  if (pass->ps) sync_bound_inputs(*pass->ps);
  pass->geometry.topology = D3D11_PRIMITIVE_TOPOLOGY_POINTLIST;
  resize_particle_buffers();
  return true;
}

void block_simple_particle_system_t::resize_particle_buffers() {
  if (!emitter) return;
  const int32_t maximum = emitter->particle_maximum();
  if (maximum > capacity) {
    capacity = 0;
    try {
      pass->geometry.create_dynamic_vertices(maximum, static_cast<int>(sizeof(particle_vertex_t)));
    } catch (const std::runtime_error& error) {
      pass->geometry.dyn_vertices.reset();
      LOG_WRN("simple-particlesystem: no vertex buffer for %d particles (%s); the block draws nothing", maximum,
              error.what());
    }
    std::vector<uint32_t> indices(static_cast<size_t>(maximum));
    std::iota(indices.begin(), indices.end(), 0u);
    pass->geometry.create_index_buffer(maximum, 0, indices.data());
    if (!pass->geometry.index_buffer)
      LOG_WRN("simple-particlesystem: no index buffer for %d particles; the block draws nothing", maximum);
    // Without both the next load tries again.
    if (pass->geometry.dyn_vertices && pass->geometry.index_buffer) capacity = maximum;
  }
  emitter->resize_particles();
}

void block_simple_particle_system_t::execute(const render_context_t& context) {
  finish_prewarm();
  block_base_t::execute(context);
  if (!pass || !emitter) return;
  pass->bind_input_textures(context);
  if (!pass->is_ready()) return;
  const float dt = std::clamp(context.delta_time, 0.0f, longest_step);
  const update_result_t drawn = emitter->update(pass->geometry.dyn_vertices.get(), dt);
  if (drawn.count < 1 || !pass->geometry.dyn_vertices || !pass->geometry.index_buffer) return;
  pass->draw_indexed(static_cast<uint32_t>(drawn.count), drawn.first);
}

block_ptr_t make_simple_particle_system_block() { return std::make_shared<block_simple_particle_system_t>(); }

namespace {
const block_class_registrar_t registrar{"simple-particlesystem", make_simple_particle_system_block};
}  // namespace

void block_simple_particle_system_t::add_table_keys(key_list_t& keys) const {
  block_base_t::add_table_keys(keys);
  keys.push_back("emitter-type");
  if (!emitter) return;
  for (const range_value_base_t* setting : emitter->settings) keys.push_back(setting->setting_name());
  for (const variable_ptr_t* variable : emitter->variables)
    if (*variable) keys.push_back((*variable)->name);
}

void block_simple_particle_system_t::list_drawn_variables(std::vector<drawn_variable_t>& out) const {
  block_base_t::list_drawn_variables(out);
  if (!emitter) return;
  for (const variable_ptr_t* variable : emitter->variables)
    if (*variable) out.push_back({(*variable)->name, variable->get()});
}

bool block_simple_particle_system_t::may_write_second_output() const {
  return pass_may_write_second_output(pass.get());
}
