/*
 * Runs a GPU particle pool built from five render passes named in the "shaderdesc" table: reset,
 * emit or external-emit, sim and render. load reads the passes and three settings, loads the
 * sprite texture and calls update_gpu_buffers, which sizes the dead and alive lists, index and
 * indirect-argument buffers from the particle count and the particle buffers from strides the
 * reset shader reports. bind_buffers attaches those buffers to each ready shader and records which
 * shaders it saw; execute rebinds when that record no longer matches. Each frame execute resets
 * the pool when needed, emits, simulates, then draws with an indirect indexed call whose arguments
 * the sim pass writes.
 */
#include "blocks/block_particle_system.h"

#include <algorithm>

#include "blocks/block_passes.h"
#include "engine/block_factory.h"
#include "graphics/graphics_resources.h"
#include "graphics/graphics_runtime.h"
#include "graphics/graphics_system.h"
#include "graphics/render_target.h"
#include "media/texture_manager.h"
#include "shaders/render_context.h"
#include "shaders/render_pass.h"
#include "shaders/render_pass_table.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/math.h"
#include "support/systems.h"
#include "variables/engine_context.h"
#include "variables/range_value.h"
#include "variables/serializer_aux.h"
#include "variables/variable_registry.h"

namespace {

// Bounds for the particle count; update_gpu_buffers and load both clamp to them.
constexpr int32_t min_particles = 1;
constexpr int32_t max_particles = 10000;
constexpr int32_t saved_flag = 16;
constexpr const char* sprite_path = "data/particle1.png";

// Falls back when the variable is null or holds something other than an int32.
int32_t int_value(const variable_ptr_t& variable, int32_t fallback) {
  const int32_t* value = variable ? std::get_if<int32_t>(&variable->value.value) : nullptr;
  return value ? *value : fallback;
}

// A null variable or one holding a non-bool reads as false.
bool bool_value(const variable_ptr_t& variable) {
  const bool* value = variable ? std::get_if<bool>(&variable->value.value) : nullptr;
  return value && *value;
}

// The setting under its table key; a missing table, or one of another type than the setting's,
// keeps the default the block made.
variable_ptr_t load_setting(const serial::value_t& table, const char* key, const variable_ptr_t& current) {
  // The loaded variable is dereferenced unchecked, so load_variable_at must return one even when
  // the key is absent.
  variable_ptr_t loaded = load_variable_at(table, key, current);
  if (loaded->type == current->type && value_matches_type(loaded->value.value, current->type)) return loaded;
  LOG_WRN("particlesystem: %s is not of type %s, using the default", key, variable_type_name(current->type));
  return current;
}

// A null setting writes nothing, so its key is simply absent from the saved table.
void save_setting(serial::value_t& table, const char* key, const variable_ptr_t& variable) {
  if (variable) save_variable(*table.add(key, serial::value_kind_t::table), *variable);
}

// Thread groups for `count` items, `1 << shift` to a group, in 64 bits (a count near the int
// maximum would overflow the rounding) and no more than a dispatch may ask for.
uint32_t groups_of(int32_t count, int shift) {
  // Rounds up: 2000 items with shift 8 give (2000 + 255) >> 8 = 8 groups; a negative count gives 0
  // and very large counts stop at 65535.
  const int64_t groups = (int64_t{std::max(count, 0)} + (int64_t{1} << shift) - 1) >> shift;
  constexpr int64_t max_groups = 65535;  // per dimension of one dispatch
  return static_cast<uint32_t>(std::min(groups, max_groups));
}

}  // namespace

block_particle_system_t::~block_particle_system_t() {
  index_buffer.reset();
  indirect_args.reset();
  alive_list.reset();
  dead_list.reset();
  sim_particles.reset();
  render_particles.reset();
  num_particles.reset();
  particles_per_frame.reset();
  external_emitter.reset();
  passes.clear();
}

// Settings are made here so a block that is never loaded still has them.
block_particle_system_t::block_particle_system_t() : block_base_t("particlesystem") { make_settings(); }

bool block_particle_system_t::default_init() {
  if (!block_base_t::default_init()) return false;
  // Remaking the settings returns them to their defaults: 2000 particles, 200 per frame, external
  // emitter off.
  make_settings();
  return true;
}

void block_particle_system_t::make_settings() {
  num_particles = construct_ranged_variable("num-particles", VT_INT, int32_t{2000}, min_particles,
                                            max_particles, saved_flag);
  particles_per_frame = construct_ranged_variable("particles-per-frame", VT_INT, int32_t{200}, int32_t{100},
                                                  int32_t{1000}, saved_flag);
  external_emitter = construct_variable("external-emitter", VT_BOOL, false, saved_flag);
}

bool block_particle_system_t::load(const serial::value_t& table) {
  if (!block_base_t::load(table)) return false;
  if (!load_render_passes(table.get("shaderdesc", serial::value_kind_t::table), passes)) return false;
  // The count is saved and loaded under "max-particles" although the variable is named
  // "num-particles".
  num_particles = load_setting(table, "max-particles", num_particles);
  particles_per_frame = load_setting(table, "particles-per-frame", particles_per_frame);
  external_emitter = load_setting(table, "external-emitter", external_emitter);
  // The buffers are made for the clamped count; a negative emission count would emit nothing.
  int32_t count = int_value(num_particles, 2000);
  // Only the local copy is checked; the stored setting is clamped again where the buffers are
  // sized.
  keep_in_range("max-particles", count, between(min_particles, max_particles),
                std::clamp(count, min_particles, max_particles));
  int32_t per_frame = int_value(particles_per_frame, 200);
  // When the emission count is reported out of range, the value left in `per_frame` is stored back
  // into the setting.
  if (!keep_in_range("particles-per-frame", per_frame, at_least(0), 200))
    particles_per_frame->value.set(per_frame);

  reset_pass = find_render_pass(passes, "reset");
  emit_pass = find_render_pass(passes, "emit");
  external_emit_pass = find_render_pass(passes, "external-emit");
  sim_pass = find_render_pass(passes, "sim");
  render_pass = find_render_pass(passes, "render");
  static const key_list_t needed = {"reset", "emit", "external-emit", "sim", "render"};
  // External-emit is left out here because it is needed only when the external emitter is on,
  // checked next.
  for (const char* name : {"reset", "emit", "sim", "render"}) {
    if (find_render_pass(passes, name)) continue;
    LOG_WRN("particlesystem: unable to find rp, %s", name);
    warn_missing_pass(*this, passes, name, needed);
  }
  // Missing passes are reported but do not fail the load; can_run keeps such a block from drawing.
  if (bool_value(external_emitter) && !external_emit_pass) {
    LOG_WRN("particlesystem: unable to find rp, %s", "external-emit");
    warn_missing_pass(*this, passes, "external-emit", needed);
  }

  // A missing texture manager is turned into the same error path as a failed load, which fails the
  // block.
  texture_manager_t* textures = engine_context->texture_manager;
  auto texture =
      textures ? textures->load_texture(sprite_path) : tl::unexpected(std::string("no texture manager"));
  if (!texture) {
    LOG_WRN("particlesystem: unable to load %s: %s", sprite_path,
            escape_message_for_log(texture.error()).c_str());
    return false;
  }
  particle_texture = *texture;
  update_gpu_buffers();
  // Particle buffers need a stride from the ready reset shader; without it only the lists exist
  // and can_run stays false.
  if (!render_particles || !sim_particles)
    LOG_WRN("particlesystem: %s has no particle buffers (the reset shader is not ready); it draws nothing",
            escape_for_log(name).c_str());
  return true;
}

void block_particle_system_t::save(serial::value_t& table) const {
  block_base_t::save(table);
  save_render_passes(*table.add("shaderdesc", serial::value_kind_t::table), passes);
  save_setting(table, "max-particles", num_particles);
  save_setting(table, "particles-per-frame", particles_per_frame);
  save_setting(table, "external-emitter", external_emitter);
}

void block_particle_system_t::update_gpu_buffers() {
  if (!num_particles) return;
  // The count is clamped here, so a stored value outside 1 to 10000 still sizes buffers within
  // range.
  const int32_t n = std::clamp(int_value(num_particles, 2000), min_particles, max_particles);
  // The changed flag is consumed, so the lists are remade once per change rather than on every
  // call.
  const bool count_changed = num_particles->value.changed;
  num_particles->value.changed = false;
  bool lists_made = false;
  if (count_changed || !dead_list || !alive_list) {
    // The dead list holds four bytes per particle and the alive list eight, both with counters
    // copied to count buffers.
    dead_list = S(resources)->create_buffer(n, 4, BUF_UAV | BUF_SRV | BUF_APPEND | BUF_COUNT_BUFFER);
    alive_list = S(resources)->create_buffer(n, 8, BUF_UAV | BUF_SRV | BUF_COUNTER | BUF_COUNT_BUFFER);
    const std::vector<uint32_t> indices = make_quad_indices(static_cast<size_t>(n));
    // Six indices per particle; 2000 particles give a 12000-entry index buffer.
    index_buffer = S(resources)->create_index_buffer(6 * n, DXGI_FORMAT_R32_UINT, indices.data(), false);
    indirect_args = S(resources)->create_indirect_args_buffer(2);
    buffer_count->value.set(n);
    lists_made = true;
  }

  // Without a ready reset shader, or without a named buffer in its reflection, the previous stride
  // is kept.
  int32_t new_sim_stride = sim_stride, new_render_stride = render_stride;
  if (reset_pass && reset_pass->cs && reset_pass->cs->state == SHADER_STATE_READY) {
    const auto& strides = reset_pass->cs->buffer_strides;
    if (auto found = strides.find("g_ParticleBufferSim"); found != strides.end())
      new_sim_stride = found->second;
    if (auto found = strides.find("g_ParticleBufferRender"); found != strides.end())
      new_render_stride = found->second;
  }
  bool particles_made = false;
  // Remade whenever the lists were, so a count change from 2000 to 5000 resizes both particle
  // buffers at their current strides; a stride of zero makes none.
  if ((new_sim_stride != sim_stride || lists_made) && new_sim_stride > 0) {
    sim_stride = new_sim_stride;
    sim_particles = S(resources)->create_buffer(n, sim_stride, BUF_UAV | BUF_SRV);
    particles_made = true;
  }
  if ((new_render_stride != render_stride || lists_made) && new_render_stride > 0) {
    render_stride = new_render_stride;
    render_particles = S(resources)->create_buffer(n, render_stride, BUF_UAV | BUF_SRV);
    particles_made = true;
  }
  // New buffers hold nothing defined: the particles start from a reset, so they appear as soon
  // as the block plays.
  if (lists_made || particles_made) needs_reset = true;
  // Rebinding follows every call, since any buffer above may have been replaced.
  bind_buffers();
}

void block_particle_system_t::bind_buffers() {
  // Each pass adds exactly three entries, vs, ps and cs, nulls included, so execute can compare in
  // the same order.
  bound_shaders.clear();
  for (render_pass_t* pass : {reset_pass, emit_pass, external_emit_pass, sim_pass, render_pass})
    if (pass)
      for (const shader_t* shader : {pass->vs.get(), pass->ps.get(), pass->cs.get()})
        bound_shaders.push_back(shader);
  // The shader record is kept even when buffers are missing, so execute does not rebind every
  // frame for that reason alone.
  if (!dead_list || !alive_list || !indirect_args || !render_particles || !sim_particles) return;

  auto ready = [](const shader_ptr_t& shader) { return shader && shader->state == SHADER_STATE_READY; };
  if (reset_pass && ready(reset_pass->cs)) {
    // The reset shader reads the count the buffers were made for through buffer_count, not the
    // requested setting.
    reset_pass->cs->bind_cb_variable("cbPerFrame", "g_MaxNumParticles", buffer_count);
    reset_pass->set_uav(0, render_particles->uav, -1);
    reset_pass->set_uav(1, sim_particles->uav, -1);
    reset_pass->set_uav(2, dead_list->uav, 0);
  }
  // The external-emit pass is bound only while the external emitter is on.
  for (render_pass_t* pass : {emit_pass, bool_value(external_emitter) ? external_emit_pass : nullptr}) {
    if (!pass || !ready(pass->cs)) continue;
    pass->cs->bind_cb_variable("cbEmitter", "g_MaxParticlesThisFrame", particles_per_frame);
    // The dead list's count buffer, filled by copy_counter in execute, is the emitter's constant
    // buffer 2.
    pass->cs->set_constant_buffer(2, dead_list->count_buffer);
    pass->set_uav(0, render_particles->uav, -1);
    pass->set_uav(1, sim_particles->uav, -1);
    pass->set_uav(2, dead_list->uav, -1);
  }
  if (sim_pass && ready(sim_pass->cs)) {
    sim_pass->set_uav(0, render_particles->uav, -1);
    sim_pass->set_uav(1, sim_particles->uav, -1);
    sim_pass->set_uav(2, dead_list->uav, -1);
    sim_pass->set_uav(3, alive_list->uav, 0);
    sim_pass->set_uav(4, indirect_args->uav, -1);
  }
  // The vertex shader reads particles and the alive list as views; the alive count arrives in
  // constant buffer 3.
  if (render_pass && ready(render_pass->vs)) {
    render_pass->vs->set_constant_buffer(3, alive_list->count_buffer);
    render_pass->vs->resources[0].srv = render_particles->srv;
    render_pass->vs->resources[1].srv = alive_list->srv;
  }
}

bool block_particle_system_t::can_run() const {
  // Any of the four core passes missing stops execution; external-emit matters only when enabled.
  if (!reset_pass || !emit_pass || !sim_pass || !render_pass) return false;
  if (bool_value(external_emitter) && !external_emit_pass) return false;
  return render_particles && sim_particles && dead_list && alive_list && indirect_args && index_buffer &&
         indirect_args->uav && particle_texture;
}

void block_particle_system_t::update_counts() {
  const int32_t made = dead_list ? dead_list->count : 0;
  // Keeps the count within what the lists hold: 8000 requested with lists made for 5000 gives
  // 5000, and lists of zero give zero because the lower bound drops to `made`.
  buffer_count->value.set(std::clamp(int_value(num_particles, made), std::min(min_particles, made), made));
}

void block_particle_system_t::execute(const render_context_t& context) {
  block_base_t::execute(context);
  // Playing backwards cannot undo the simulation: it starts over.
  needs_reset = needs_reset || last_context.local_time > context.local_time;
  // A block without its passes, buffers or texture draws nothing this frame, and a pending reset
  // waits.
  if (!can_run()) return;
  // Walks the same pass and shader order bind_buffers recorded; a replaced shader or a longer list
  // than recorded forces a rebind.
  size_t i = 0;
  bool rebind = false;
  for (render_pass_t* pass : {reset_pass, emit_pass, external_emit_pass, sim_pass, render_pass})
    if (pass)
      for (const shader_t* shader : {pass->vs.get(), pass->ps.get(), pass->cs.get()})
        rebind = rebind || i >= bound_shaders.size() || bound_shaders[i++] != shader;
  if (rebind) bind_buffers();
  update_counts();

  // The clamped count set by update_counts, not the requested setting, sizes the reset and sim
  // dispatches.
  const int32_t n = int_value(buffer_count, 0);
  if (needs_reset) {
    // 256 particles to a group, so a pool of 2000 takes 8 groups.
    reset_pass->dispatch(groups_of(n, 8));
    needs_reset = false;
  }
  for (const auto& pass : passes)
    if (!pass->shaders_loaded()) return;

  // An emitting thread takes a slot from the dead list, which never holds more than the pool: threads
  // past it find none, and a count of a billion would still start 67 million of them every frame.
  const uint32_t emit_groups = groups_of(std::min(int_value(particles_per_frame, 0), n), 10);
  if (!bool_value(external_emitter)) {
    // The counter is copied before the dispatch so the emitter reads the dead list's current size.
    dead_list->copy_counter();
    emit_pass->dispatch(emit_groups);
  } else {
    // Another block's particle buffer (input 3) and its texture (input 4) feed the emission.
    render_target_t* source = context.input_targets.size() > 3 ? context.input_targets[3] : nullptr;
    // Input 3 must be a target with both a UAV and a count buffer to be emitted from.
    if (source && source->uav && source->count_buffer) {
      dead_list->copy_counter();
      source->copy_counter();
      // The source's counter is copied just before this so constant buffer 3 holds its current
      // count.
      external_emit_pass->cs->set_constant_buffer(3, source->count_buffer);
      external_emit_pass->set_uav(3, source->uav, -1);
      // Input 4, when present, replaces the render pixel shader's second view.
      if (render_pass->ps && context.input_views.size() > 4)
        render_pass->ps->resources[1].srv = context.input_views[4];
      external_emit_pass->dispatch(emit_groups);
    } else if (!warned_no_source) {
      // A texture or nothing at input 3 cannot feed the emission: the particles alive go on.
      LOG_WRN("particlesystem: %s has no particle buffer at input 3 to emit from",
              escape_for_log(name).c_str());
      // The warning is given once per block, not each frame.
      warned_no_source = true;
    }
  }

  // The simulation counts the index total up from zero.
  const UINT zeros[4] = {};
  // Indirect arguments are cleared through the raw device context, since the wrapper offers no
  // clear here.
  ID3D11DeviceContext* device_context = S(gsys)->get_context();
  device_context->ClearUnorderedAccessViewUint(indirect_args->uav, zeros);
  // The sim pass writes the draw arguments through UAV 4, bound in bind_buffers.
  sim_pass->dispatch(groups_of(n, 8));

  // The alive count is copied so the vertex shader's constant buffer 3 holds it for the draw.
  alive_list->copy_counter();
  // The texture's view as it is now: a reload replaces the view and frees the old one.
  if (render_pass->ps) render_pass->ps->resources[0].srv = particle_texture->srv.get();
  render_pass->bind();
  // No vertex buffer is bound: the vertex shader takes particle data from its views.
  S(runtime)->set_vertex_buffer(nullptr);
  S(runtime)->set_index_buffer(index_buffer.get());
  // The index count and instances come from the buffer the sim pass filled this frame.
  device_context->DrawIndexedInstancedIndirect(indirect_args->buffer, 0);
  render_pass->unbind();
}

void block_particle_system_t::expose_variables(variable_registry_t& registry) {
  block_base_t::expose_variables(registry);
  // Both counts appear under the "settings" prefix.
  if (num_particles) registry.add_with_prefix("settings", num_particles.get(), 7);
  if (particles_per_frame) registry.add_with_prefix("settings", particles_per_frame.get(), 7);
  // The emit pass's variables are exposed only when it is the pass in use; external-emit's are
  // never collected here.
  if (emit_pass && !bool_value(external_emitter)) emit_pass->collect_variables(registry);
  if (sim_pass) sim_pass->collect_variables(registry);
  if (render_pass) render_pass->collect_variables(registry);
}

block_ptr_t make_particle_system_block() {
  auto block = std::make_shared<block_particle_system_t>();
  return block;
}

namespace {
// Registers the "particlesystem" class name with the factory during static initialisation.
const block_class_registrar_t registrar{"particlesystem", make_particle_system_block};
}  // namespace

void block_particle_system_t::add_table_keys(key_list_t& keys) const {
  block_base_t::add_table_keys(keys);
  // Listing these keys keeps the base key check from reporting them as unknown.
  keys.insert(keys.end(), {"shaderdesc", "max-particles", "particles-per-frame", "external-emitter"});
}

void block_particle_system_t::list_drawn_variables(std::vector<drawn_variable_t>& out) const {
  block_base_t::list_drawn_variables(out);
  for (const variable_ptr_t* setting :
       {&num_particles, &particles_per_frame, &external_emitter, &buffer_count})
    if (*setting) out.push_back({(*setting)->name, setting->get()});
  // External-emit variables are listed only while that emitter is enabled, matching which emit
  // pass runs.
  const bool external = bool_value(external_emitter);
  for (const render_pass_t* pass :
       {reset_pass, emit_pass, external ? external_emit_pass : nullptr, sim_pass, render_pass})
    add_pass_variables(pass, out);
}

bool block_particle_system_t::may_write_second_output() const {
  // Only the render pass draws into outputs, so it alone decides.
  return pass_may_write_second_output(render_pass);
}
