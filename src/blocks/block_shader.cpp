/*
 * A timeline block that draws one render pass full-screen over its output. The pass comes either
 * from the block's "renderpass" table on load, which always replaces it with a fresh pass, or from
 * a description file through load_shader, which keeps the old pass on failure. Each frame execute
 * binds the inputs, re-syncs the bound inputs once after the pixel shader reloads, and draws only
 * when the pass is ready.
 */
#include "blocks/block_shader.h"

#include <fmt/printf.h>

#include "engine/block_factory.h"
#include "shaders/render_pass.h"
#include "shaders/render_pass_desc.h"
#include "shaders/render_pass_table.h"
#include "support/log.h"
#include "support/log_text.h"

block_shader_effect_t::~block_shader_effect_t() { pass.reset(); }

bool block_shader_effect_t::load(const serial::value_t& table) {
  if (!block_base_t::load(table)) return false;
  pass = make_render_pass();
  // The load succeeds only when the pass reads from the table, even after the base table loaded.
  return load_render_pass(read_pass_table(table, "renderpass"), *pass);
}

void block_shader_effect_t::save(serial::value_t& table) const {
  block_base_t::save(table);
  if (pass) save_render_pass(*table.add("renderpass", serial::value_kind_t::table), *pass);
}

void block_shader_effect_t::execute(const render_context_t& context) {
  block_base_t::execute(context);
  // No output, pass or pixel shader means nothing is drawn and the reload flag is left set.
  if (context.outputs.empty() || !pass || !pass->ps) return;
  pass->bind_input_textures(context);
  shader_t& ps = *pass->ps;
  bool changed = ps.changed;
  // Cleared on every frame it is seen, so a reload re-syncs the inputs at most once even while the
  // shader is still compiling.
  ps.changed = false;
  // A reloaded shader may read other textures: the inputs follow it once it is ready.
  if (changed && ps.state == SHADER_STATE_READY) sync_bound_inputs(ps);
  if (pass->is_ready()) pass->draw_fullscreen();
}

bool block_shader_effect_t::is_posteffect() const { return pass && pass->posteffect; }

// Matched by the pixel shader's entry point name exactly.
bool block_shader_effect_t::has_fxaa() const { return pass && pass->ps && pass->ps->entry_point == "FxaaPS"; }

std::string block_shader_effect_t::get_name() const {
  if (!pass || !pass->ps) return name;
  // Example: a shader at a path with stem "blur" and entry point "main" gives "blur:main"; without
  // a pixel shader the block's own name is used.
  return fmt::sprintf("%s:%s", pass->ps->path.stem, pass->ps->entry_point);
}

void block_shader_effect_t::expose_variables(variable_registry_t& registry) {
  block_base_t::expose_variables(registry);
  if (pass) pass->collect_variables(registry);
}

bool block_shader_effect_t::load_shader(const std::string& description_path) {
  LOG_INF("loading shader: %s", escape_for_log(description_path).c_str());
  auto loaded = load_render_pass_from_desc(description_path);
  // Either a loader error or a description with no pass ends here, leaving the old pass in place.
  if (!loaded || !*loaded) {
    std::string message = loaded ? "no render pass in the description" : loaded.error();
    LOG_WRN("Error parsing render pass: %s, %s", escape_for_log(description_path).c_str(),
            escape_message_for_log(message).c_str());
    return false;
  }
  pass = *loaded;
  if (pass->ps) sync_bound_inputs(*pass->ps);
  if (is_posteffect() && !bound_inputs.empty()) {
    // A post effect's first bound input becomes the layer one below this block rather than what
    // the shader bound.
    bound_inputs[0].type = BOUND_INPUT_LAYER;
    bound_inputs[0].layer_offset = 1;
  }
  return true;
}

block_ptr_t make_shader_block() { return std::make_shared<block_shader_effect_t>(); }

namespace {
const block_class_registrar_t registrar{"shader", make_shader_block};
}  // namespace

void block_shader_effect_t::add_table_keys(key_list_t& keys) const {
  block_base_t::add_table_keys(keys);
  // The pass's table key, which load reads and save writes.
  keys.insert(keys.end(), {"renderpass"});
}

void block_shader_effect_t::list_drawn_variables(std::vector<drawn_variable_t>& out) const {
  block_base_t::list_drawn_variables(out);
  // The pass's variables follow the block's own; a null pass is handed on as it is.
  add_pass_variables(pass.get(), out);
}

bool block_shader_effect_t::may_write_second_output() const {
  return pass_may_write_second_output(pass.get());
}
