/*
 * Draws a sky gradient and a sun's light into two temporary targets the size of the foreground,
 * then combines sky, occlusion, light and foreground into the output. The three passes come from a
 * shader description: a file in default_init, or the block's "shaderdesc" table in load.
 * find_passes points skybox, sun and combine at those passes by name. The five variables are
 * registered with the base, which reads and writes their tables. The shaders' constant buffers are
 * bound to these variables each time a pixel shader becomes ready.
 */
#include "blocks/block_volumetric.h"

#include "blocks/block_passes.h"
#include "engine/block_factory.h"
#include "graphics/render_target.h"
#include "shaders/render_pass.h"
#include "shaders/render_pass_desc.h"
#include "shaders/render_pass_table.h"
#include "support/log.h"
#include "support/log_text.h"

namespace {

constexpr int32_t ranged = VAR_FLAG_HAS_MIN | VAR_FLAG_HAS_MAX;
constexpr int32_t exposed_flags = 7;
constexpr float transparent_black[4] = {0.0f, 0.0f, 0.0f, 0.0f};

variable_ptr_t make_sun_position() {
  // Ranged from -500 to 500; the default places the sun 100 units along z.
  return construct_ranged_variable("sun-position3", VT_FLOAT3, float3{0.0f, 0.0f, 100.0f}, -500.0f, 500.0f, ranged);
}
variable_ptr_t make_sky_color_1() { return construct_variable("sky-color-1", VT_COLOR, color_t{0.547f, 0.455f, 0.218f, 1.0f}); }
variable_ptr_t make_sky_color_2() { return construct_variable("sky-color-2", VT_COLOR, color_t{0.218f, 0.325f, 0.455f, 1.0f}); }
variable_ptr_t make_sun_color() { return construct_variable("sun-color", VT_COLOR, color_t{1.0f, 0.792f, 0.455f, 1.0f}); }
variable_ptr_t make_sun_strength() { return construct_ranged_variable("sun-strength", VT_FLOAT, 1.0f, 0.1f, 5.0f, ranged); }

// Reads and clears the flag the compile task sets; true when the shader has just become ready.
bool newly_ready(shader_t* shader) {
  if (!shader) return false;
  const bool changed = shader->changed;
  // The flag is cleared even when the shader is not ready, so a change into a failed state is
  // consumed, and only a later change to ready returns true.
  shader->changed = false;
  return changed && shader->state == SHADER_STATE_READY;
}

}  // namespace

block_volumetric_light_t::block_volumetric_light_t() : block_base_t("volumetric-light") {
  bound_inputs.push_back(make_layer_input("Foreground", 0));
  bound_inputs.push_back(make_layer_input("Occlusion", 1));
  sun_position = make_sun_position();
  sky_color_1 = make_sky_color_1();
  sky_color_2 = make_sky_color_2();
  sun_color = make_sun_color();
  sun_strength = make_sun_strength();
  // Registered with the base, which reads their tables in load and writes them in save.
  for (variable_ptr_t* member : {&sun_position, &sky_color_1, &sky_color_2, &sun_color, &sun_strength})
    register_variable(*member);
}

block_volumetric_light_t::~block_volumetric_light_t() = default;

bool block_volumetric_light_t::default_init() {
  if (!block_base_t::default_init()) return false;
  auto loaded = load_render_passes_from_desc("shaders/volumetric-light.toml");
  // A description that does not load is logged with its error, passes keeps its earlier contents,
  // and the block reports failure.
  if (!loaded) {
    LOG_WRN("Error loading shader desc: %s: %s", "shaders/volumetric-light.toml",
            escape_message_for_log(loaded.error()).c_str());
    return false;
  }
  passes = std::move(*loaded);
  // The result is find_named_passes' own, over combine, skybox and sun.
  return find_passes();
}

bool block_volumetric_light_t::find_passes() {
  return find_named_passes(passes, {{"combine", &combine}, {"skybox", &skybox}, {"sun", &sun}},
                           "unable to find rp - ", *this);
}

bool block_volumetric_light_t::load(const serial::value_t& table) {
  // The base reads the five variable tables with the base variables.
  if (!block_base_t::load(table)) return false;
  // Each variable the base replaced from the table is swapped for a fresh default if its type is
  // wrong; a sun-position3 stored as a single float becomes float3 (0, 0, 100).
  sun_position = variable_of_type(sun_position, VT_FLOAT3, make_sun_position(), name);
  sky_color_1 = variable_of_type(sky_color_1, VT_COLOR, make_sky_color_1(), name);
  sky_color_2 = variable_of_type(sky_color_2, VT_COLOR, make_sky_color_2(), name);
  sun_color = variable_of_type(sun_color, VT_COLOR, make_sun_color(), name);
  sun_strength = variable_of_type(sun_strength, VT_FLOAT, make_sun_strength(), name);
  // Cleared first so passes from an earlier load do not remain. If the table does not load, the
  // block reports failure with whatever load_render_passes left.
  passes.clear();
  if (!load_render_passes(read_pass_table(table, "shaderdesc"), passes)) return false;
  return find_passes();
}

void block_volumetric_light_t::save(serial::value_t& table) const {
  block_base_t::save(table);
  save_render_passes(*table.add("shaderdesc", serial::value_kind_t::table), passes);
}

void block_volumetric_light_t::expose_variables(variable_registry_t& registry) {
  block_base_t::expose_variables(registry);
  // Sky colours and sun position go under "skybox"; sun-color and sun-strength are not added here.
  for (const variable_ptr_t& variable : {sun_position, sky_color_1, sky_color_2})
    registry.add_with_prefix("skybox", variable.get(), exposed_flags);
  if (skybox) skybox->collect_variables_prefixed("skybox", registry);
  if (sun) sun->collect_variables_prefixed("skybox", registry);
  if (combine) combine->collect_variables_prefixed("combine", registry);
}

void block_volumetric_light_t::execute(const render_context_t& context) {
  block_base_t::execute(context);
  // Without "Occlusion" every pixel counts as covered: the image below shows unchanged.
  if (context.input_targets.size() < 2 || !context.input_targets[1]) {
    pass_first_input_through(context);
    return;
  }
  // Without a foreground nothing is drawn, matching the message in class_inputs.
  if (!context.input_targets[0]) return;
  render_target_t* foreground = context.input_targets[0];
  render_target_t* occlusion = context.input_targets[1];
  render_target_t* out0 = context.outputs.empty() ? nullptr : context.outputs[0];
  // Any missing pass, pixel shader or output skips the frame, before any constants are bound or
  // targets made.
  if (!out0 || !skybox || !sun || !combine || !skybox->ps || !sun->ps || !combine->ps) return;

  // The constants follow the block's variables from each shader load on. The skybox draws the sun's
  // disc, so it takes the sun's position too.
  if (newly_ready(skybox->ps.get())) {
    skybox->ps->bind_cb_variable("cbMain", "g_skycolor1", sky_color_1);
    skybox->ps->bind_cb_variable("cbMain", "g_skycolor2", sky_color_2);
    skybox->ps->bind_cb_variable("cbMain", "g_sunpos3", sun_position);
  }
  if (newly_ready(sun->ps.get())) {
    sun->ps->bind_cb_variable("cbMain", "g_sunpos3", sun_position);
    // Combine's sun position is bound when the sun shader becomes ready, not when combine's own
    // shader does.
    combine->ps->bind_cb_variable("cbMain", "g_sunpos3", sun_position);
  }

  // Both temporaries take the foreground's viewport size, not the output's.
  const int w = static_cast<int>(foreground->viewport.Width);
  const int h = static_cast<int>(foreground->viewport.Height);
  auto sky = make_level_target(w, h);
  auto light = make_level_target(w, h);
  skybox->draw_fullscreen_to_target(sky.get(), {}, transparent_black);
  // The sun pass takes occlusion in its second slot and leaves the first empty.
  sun->draw_fullscreen_to_target(light.get(), {nullptr, occlusion->srv.p}, transparent_black);
  // The combine pass gets its inputs in slots 0 to 3: sky, occlusion, light, foreground.
  combine->draw_fullscreen_to_target(out0, {sky->srv.p, occlusion->srv.p, light->srv.p, foreground->srv.p},
                                     transparent_black);
}

block_ptr_t make_volumetric_light_block() { return std::make_shared<block_volumetric_light_t>(); }

namespace {
const block_class_registrar_t registrar{"volumetric-light", make_volumetric_light_block};
}  // namespace

void block_volumetric_light_t::add_table_keys(key_list_t& keys) const {
  block_base_t::add_table_keys(keys);
  keys.insert(keys.end(), {"shaderdesc"});
}

void block_volumetric_light_t::list_drawn_variables(std::vector<drawn_variable_t>& out) const {
  block_base_t::list_drawn_variables(out);
  // All three passes are listed in the order skybox, sun, combine, including any that find_passes
  // left null.
  for (const render_pass_t* pass : {skybox, sun, combine}) add_pass_variables(pass, out);
}

const char* block_volumetric_light_t::without_second_output() const {
  // The text describes the frame that follows when the second input, occlusion, is absent,
  // matching execute's pass-through.
  return "every pixel reads as covered, so the scene shows unchanged, with no sky and no light";
}

std::span<const class_input_t> block_volumetric_light_t::class_inputs() const {
  static constexpr class_input_t inputs[] = {
      {"Foreground", "the block draws nothing"},
      {"Occlusion",
       "every pixel counts as covered, so the image below shows unchanged, with no sky and no light"}};
  return inputs;
}
