/*
 * Depth-of-field post effect over a colour input and a depth input. The passes come from
 * shaders/dof.toml and shaders/dof.bokeh.toml, or from the saved "dof-shaderdesc" and
 * "bokeh-shaderdesc" tables, and find_passes resolves five pass pointers in a fixed chain. Each
 * execute builds a circle-of-confusion target, runs a collect pass that writes a colour target and
 * appends points into bokeh_points, and blurs the collected image twice. It then draws the points
 * as sprites with an indirect draw whose count is copied from the append counter, and adds sprites
 * and blur into the output. The point buffer is first sized from the back buffer and grows for
 * larger inputs.
 */
#include "blocks/block_depth_of_field.h"

#include "blocks/block_passes.h"
#include "engine/block_factory.h"
#include "graphics/graphics_resources.h"
#include "graphics/graphics_runtime.h"
#include "graphics/graphics_system.h"
#include "graphics/render_target.h"
#include "shaders/render_context.h"
#include "shaders/render_pass.h"
#include "shaders/render_pass_desc.h"
#include "shaders/render_pass_table.h"
#include "shaders/shader_manager.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/systems.h"
#include "variables/engine_context.h"
#include "variables/range_value.h"

namespace {

// Byte stride of each appended bokeh point, as given to create_buffer.
constexpr int32_t point_stride = 28;
// Flags for every per-frame target in execute; RT_MIPS is what lets GenerateMips run on the
// collected and once-blurred images.
constexpr uint32_t scratch_flags = RT_TEMPORARY | RT_MIPS | RT_SRV;
constexpr float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// On failure the warning is logged and passes is left as it was.
bool load_description(const char* path, std::vector<std::shared_ptr<render_pass_t>>& passes) {
  auto loaded = load_render_passes_from_desc(path);
  if (!loaded) {
    LOG_WRN("Error loading shader desc: %s: %s", path, escape_message_for_log(loaded.error()).c_str());
    return false;
  }
  passes = std::move(*loaded);
  return true;
}

}  // namespace

block_depth_of_field_t::block_depth_of_field_t() : block_base_t("depth-of-field") {
  bound_inputs.push_back(make_layer_input("Input", 0));
  bound_inputs.push_back(make_layer_input("Depth", 1));
}

// Releases the two device buffers before the pass lists.
block_depth_of_field_t::~block_depth_of_field_t() {
  bokeh_points.reset();
  draw_arguments.reset();
  dof_passes.clear();
  bokeh_passes.clear();
}

bool block_depth_of_field_t::default_init() {
  if (!block_base_t::default_init()) return false;
  if (!load_description("shaders/dof.toml", dof_passes)) return false;
  if (!load_description("shaders/dof.bokeh.toml", bokeh_passes)) return false;
  // The && skips create_bokeh_buffers whenever a pass is missing.
  return find_passes() && create_bokeh_buffers();
}

bool block_depth_of_field_t::load(const serial::value_t& table) {
  if (!block_base_t::load(table)) return false;
  // The block reads nothing but the layer below; a table that names no inputs keeps those two.
  if (bound_inputs.empty()) {
    bound_inputs.push_back(make_layer_input("Input", 0));
    bound_inputs.push_back(make_layer_input("Depth", 1));
  }
  load_variables(table, variables);
  if (!load_render_passes(read_pass_table(table, "dof-shaderdesc"), dof_passes)) return false;
  if (!load_render_passes(read_pass_table(table, "bokeh-shaderdesc"), bokeh_passes)) return false;
  return find_passes() && create_bokeh_buffers();
}

void block_depth_of_field_t::save(serial::value_t& table) const {
  block_base_t::save(table);
  save_render_passes(*table.add("dof-shaderdesc", serial::value_kind_t::table), dof_passes);
  save_render_passes(*table.add("bokeh-shaderdesc", serial::value_kind_t::table), bokeh_passes);
}

bool block_depth_of_field_t::find_passes() {
  // Each lookup runs only when the previous one succeeded, so the first missing name leaves its
  // pointer and every later pointer null.
  calc_coc = find_render_pass(dof_passes, "calc-coc");
  dof_blur = calc_coc ? find_render_pass(dof_passes, "dof-blur") : nullptr;
  bokeh_collect = dof_blur ? find_render_pass(bokeh_passes, "bokeh-collect") : nullptr;
  bokeh_render = bokeh_collect ? find_render_pass(bokeh_passes, "bokeh-render") : nullptr;
  bokeh_render_ngon = bokeh_render ? find_render_pass(bokeh_passes, "bokeh-render-ngon") : nullptr;
  static const key_list_t needed = {"calc-coc", "dof-blur", "bokeh-collect", "bokeh-render",
                                    "bokeh-render-ngon"};
  if (!calc_coc) {
    LOG_WRN("unable to find rp, blur");
    warn_missing_pass(*this, dof_passes, "calc-coc", needed);
    return false;
  }
  if (!dof_blur || !bokeh_collect || !bokeh_render || !bokeh_render_ngon) {
    LOG_WRN("unable to find rp, dof");
    // Because of that chain, the first null pointer in this order is the missing pass: no
    // "bokeh-collect" leaves bokeh_collect, bokeh_render and bokeh_render_ngon null and names
    // "bokeh-collect".
    const char* missing = !dof_blur        ? "dof-blur"
                          : !bokeh_collect ? "bokeh-collect"
                          : !bokeh_render  ? "bokeh-render"
                                           : "bokeh-render-ngon";
    // "dof-blur" is looked up in dof_passes and the three bokeh passes in bokeh_passes, so the
    // warning searches the list where the missing name was expected.
    warn_missing_pass(*this, dof_blur ? bokeh_passes : dof_passes, missing, needed);
    return false;
  }
  return true;
}

bool block_depth_of_field_t::create_bokeh_buffers() {
  const int2 size = S(gsys)->get_backbuffer_size();
  // Resetting first makes ensure_point_capacity create a new buffer even when the old one was
  // large enough.
  bokeh_points.reset();
  ensure_point_capacity(size.x, size.y);
  // One set of indirect draw arguments, filled from the append counter in each execute.
  draw_arguments = S(resources)->create_indirect_args_buffer(1);
  return true;
}

bool block_depth_of_field_t::ensure_point_capacity(int width, int height) {
  // Sizes below 1 count as 1, and the product is taken in 64 bits; 1920x1080 asks for 2,073,600
  // points, which is 58,060,800 bytes at 28 bytes each.
  const int64_t wanted = int64_t(std::max(width, 1)) * std::max(height, 1);
  // The buffer only grows: a smaller input keeps the larger buffer.
  if (bokeh_points && bokeh_points->count >= wanted) return true;
  bokeh_points = S(resources)->create_buffer(static_cast<int>(wanted), point_stride, BUF_APPEND | BUF_SRV | BUF_UAV);
  return bokeh_points != nullptr;
}

void block_depth_of_field_t::execute(const render_context_t& context) {
  block_base_t::execute(context);
  // Without "Depth" nothing says what is out of focus: the image below shows unchanged.
  if (context.input_targets.size() < 2 || !context.input_targets[1]) {
    pass_first_input_through(context);
    return;
  }
  if (!context.input_targets[0]) return;
  // bokeh_render_ngon is not checked here, and execute never draws with it.
  if (!calc_coc || !dof_blur || !bokeh_collect || !bokeh_render || !draw_arguments || !draw_arguments->uav) return;
  for (render_pass_t* pass : {calc_coc, dof_blur, bokeh_collect, bokeh_render})
    if (!pass->shaders_loaded()) return;
  render_target_t* in0 = context.input_targets[0];
  render_target_t* in1 = context.input_targets[1];
  render_target_t* out0 = context.outputs.empty() ? nullptr : context.outputs[0];
  if (!out0 || !in0->srv || !in1->srv) return;
  const int w = static_cast<int>(in0->viewport.Width);
  const int h = static_cast<int>(in0->viewport.Height);
  // An input larger than the back buffer the points were sized for must not append past the end.
  if (!ensure_point_capacity(w, h)) return;

  ID3D11DeviceContext* device_context = S(gsys)->get_context();
  graphics_resources_t* resources = S(resources);
  // The input's mip chain is built before the CoC pass reads it.
  device_context->GenerateMips(in0->srv);

  auto coc = resources->create_render_target(RT_SIZE_EXPLICIT, w, h, DXGI_FORMAT_R16_FLOAT, scratch_flags);
  // One 16-bit float channel per pixel for the circle of confusion, read again by the collect pass
  // and both blurs.
  calc_coc->draw_fullscreen_to_target(coc.get(), {in0->srv, in1->srv}, transparent);

  auto collected = resources->create_render_target(RT_SIZE_EXPLICIT, w, h, DXGI_FORMAT_R16G16B16A16_FLOAT, scratch_flags);
  // The point buffer binds after the colour target with its append counter at 0.
  bokeh_collect->draw_fullscreen_to_targets({collected.get(), bokeh_points.get()}, {in0->srv, in1->srv, coc->srv},
                                            transparent);

  auto blurred_once = resources->create_render_target(RT_SIZE_EXPLICIT, w, h, DXGI_FORMAT_R16G16B16A16_FLOAT, scratch_flags);
  auto blurred = resources->create_render_target(RT_SIZE_EXPLICIT, w, h, DXGI_FORMAT_R16G16B16A16_FLOAT, scratch_flags);
  // Each blur's source gets its mips rebuilt just before it is read; the second blur reads the
  // first blur's output together with depth and CoC.
  device_context->GenerateMips(collected->srv);
  dof_blur->draw_fullscreen_to_target(blurred_once.get(), {collected->srv, in1->srv, coc->srv}, transparent);
  device_context->GenerateMips(blurred_once->srv);
  dof_blur->draw_fullscreen_to_target(blurred.get(), {blurred_once->srv, in1->srv, coc->srv}, transparent);

  auto sprites = resources->create_render_target(RT_SIZE_EXPLICIT, w, h, DXGI_FORMAT_R16G16B16A16_FLOAT, scratch_flags);
  // Copies the number of points appended this frame into the first 32 bits of the argument buffer,
  // which DrawInstancedIndirect reads as the vertex count per instance; the other three arguments
  // are not written here.
  device_context->CopyStructureCount(draw_arguments->buffer, 0, bokeh_points->uav);
  // The sprite target is cleared to transparent, and the target it replaces is kept and restored
  // after the draw.
  render_target_t* previous = S(runtime)->set_render_target(sprites.get(), transparent, true);
  // The points are placed in the vertex shader's first resource slot before bind, for the vertex
  // shader to read during the draw.
  if (bokeh_render->vs) bokeh_render->vs->resources[0].srv = bokeh_points->srv;
  bokeh_render->bind();
  device_context->DrawInstancedIndirect(draw_arguments->buffer, 0);
  bokeh_render->unbind();
  S(runtime)->set_render_target(previous, nullptr, false);

  // The sprites and the twice-blurred image are combined with BLEND_ADD into the output.
  engine_context->shader_manager->blend(sprites.get(), blurred.get(), *out0, BLEND_ADD,
                                        float4{1.0f, 1.0f, 1.0f, 1.0f});
}

void block_depth_of_field_t::expose_variables(variable_registry_t& registry) {
  block_base_t::expose_variables(registry);
  // Only four passes have their variables exposed and listed; bokeh_render_ngon is not among them.
  for (render_pass_t* pass : {calc_coc, dof_blur, bokeh_collect, bokeh_render})
    if (pass) pass->collect_variables(registry);
}

block_ptr_t make_depth_of_field_block() { return std::make_shared<block_depth_of_field_t>(); }

namespace {
const block_class_registrar_t registrar{"depth-of-field", make_depth_of_field_block};
}  // namespace

void block_depth_of_field_t::add_table_keys(key_list_t& keys) const {
  block_base_t::add_table_keys(keys);
  keys.insert(keys.end(), {"dof-shaderdesc", "bokeh-shaderdesc"});
}

void block_depth_of_field_t::list_drawn_variables(std::vector<drawn_variable_t>& out) const {
  block_base_t::list_drawn_variables(out);
  for (const render_pass_t* pass : {calc_coc, dof_blur, bokeh_collect, bokeh_render})
    add_pass_variables(pass, out);
}

// Text for the case where the layer below has no second output.
const char* block_depth_of_field_t::without_second_output() const {
  return "every pixel reads as far beyond the focus, so the whole image is blurred";
}

// A static array, so the returned span stays valid after the call.
std::span<const class_input_t> block_depth_of_field_t::class_inputs() const {
  static constexpr class_input_t inputs[] = {{"Input", "the block draws nothing"},
                                             {"Depth", "the image below shows unchanged, without blur"}};
  return inputs;
}
