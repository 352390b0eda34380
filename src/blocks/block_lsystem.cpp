/*
 * Block that grows a set of cubes from eight range settings, draws them with one render pass, and
 * moves the active camera from per-span script files. Loading runs in order: the base, the eight
 * settings kept in range, the pass with its dynamic vertex ring, the grown geometry and its index
 * buffer, then the four watched camera scripts. Each execute evaluates the active span's script
 * from the camera's current pose and writes the result back into the camera's variables. It then
 * sets the view-projection and camera position constants and draws the cubes. The watch callbacks
 * fill camera_scripts, indexed by span, which execute reads.
 */
#include "blocks/block_lsystem.h"

#include <fmt/printf.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "blocks/shader_constants.h"
#include "engine/block_factory.h"
#include "files/filesystem.h"
#include "graphics/graphics_runtime.h"
#include "shaders/render_pass.h"
#include "shaders/render_pass_desc.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/paths.h"
#include "support/systems.h"
#include "variables/expression_context.h"
#include "variables/expression_names.h"

namespace {

constexpr const char* description_path = "/shaders/lsystem.toml";
// The stages' cache keys are the description's own path: one from the root would find none.
const std::string relative_description = trim_slashes(description_path);
// The ring holds three times the vertex capacity; build_geometry grows cubes into only its first
// third.
constexpr int ring_bytes = 3 * lsystem_vertex_capacity * int(sizeof(lsystem_vertex_t));

// The description's own errors do not always say which file they are about.
std::string description_error(const std::string& error) {
  return error.find(relative_description) == std::string::npos ? relative_description + ": " + error : error;
}

// The functions a script may call: the ones the block's first execute registers, known before then.
const expression_context_t& camera_script_functions() {
  // Built once, on the first call, and used only to check the functions named in camera scripts.
  static const expression_context_t context = [] {
    expression_context_t functions = construct_expression_context();
    register_math_functions(functions);
    return functions;
  }();
  return context;
}

}  // namespace

// settings lists the eight members in one order, which load, save and add_table_keys all walk.
block_lsystem_t::block_lsystem_t()
    : block_base_t("lsystem"),
      settings{&segment_length, &segment_length_variance, &cube_size,    &density,
               &initial_segments, &max_segments,          &length_decay, &size_decay},
      pass(make_render_pass()) {}

block_lsystem_t::~block_lsystem_t() {
  pass.reset();
  camera_scripts.clear();
}

bool block_lsystem_t::default_init() {
  if (!block_base_t::default_init()) return false;
  if (!load_lsystem_pass()) return false;
  return build_geometry();
}

bool block_lsystem_t::load(const serial::value_t& table) {
  if (!block_base_t::load(table)) return false;
  for (range_value_base_t* setting : settings) setting->load(table);
  // Lengths, sizes, spreads, decays and counts below 0 mean nothing, nor do segments without cubes
  // or cubes without size.
  const lsystem_settings_t defaults;
  keep_in_range(segment_length, at_least(0.0f), defaults.segment_length);
  keep_in_range(segment_length_variance, at_least(0.0f), defaults.segment_length_variance);
  keep_in_range(cube_size, above(0.0f), defaults.cube_size);
  keep_in_range(density, at_least(1), defaults.density);
  keep_in_range(initial_segments, at_least(0), defaults.initial_segments);
  keep_in_range(max_segments, at_least(0), defaults.max_segments);
  keep_in_range(length_decay, at_least(0.0f), defaults.length_decay);
  keep_in_range(size_decay, at_least(0.0f), defaults.size_decay);
  // The pass must come first because build_geometry writes into its vertex ring; default_init
  // never calls init_camera_scripts, so camera_scripts stays empty there and execute stops before
  // drawing.
  if (!load_lsystem_pass()) return false;
  if (!build_geometry()) return false;
  init_camera_scripts();
  return true;
}

void block_lsystem_t::save(serial::value_t& table) const {
  block_base_t::save(table);
  for (const range_value_base_t* setting : settings) setting->save(table);
}

bool block_lsystem_t::load_lsystem_pass() {
  auto loaded = load_render_pass_from_desc(relative_description);
  // There are two failures here: an error from the loader, or a result that holds no pass.
  if (!loaded || !*loaded) {
    const std::string error = description_error(loaded ? "no render pass in the description" : loaded.error());
    LOG_WRN("Error loading shader desc: %s", escape_message_for_log(error).c_str());
    return false;
  }
  std::shared_ptr<render_pass_t> new_pass = *loaded;
  try {
    // The ring is made before the new pass replaces the old one, so a throw leaves the block with
    // its previous pass.
    new_pass->geometry.create_dynamic_vertices(lsystem_vertex_capacity, int(sizeof(lsystem_vertex_t)));
  } catch (const std::runtime_error& error) {
    LOG_WRN("Error loading shader desc: %s", escape_for_log(description_error(error.what())).c_str());
    return false;
  }
  // The block's inputs follow what the new pixel shader declares.
  if (new_pass->ps) sync_bound_inputs(*new_pass->ps);
  pass = std::move(new_pass);
  S(runtime)->set_vertex_buffer(pass->geometry.dyn_vertices.get());
  return true;
}

lsystem_settings_t block_lsystem_t::current_settings() const {
  return {segment_length.value, segment_length_variance.value, cube_size.value,    density.value,
          initial_segments.value, max_segments.value,          length_decay.value, size_decay.value};
}

int block_lsystem_t::grow(std::span<lsystem_vertex_t> vertices, std::span<const cube_vertex_t> mesh) const {
  return grow_lsystem(current_settings(), mesh, vertices);
}

bool block_lsystem_t::build_geometry() {
  dyn_buffer_base* buffer = pass ? pass->geometry.dyn_vertices.get() : nullptr;
  // Without a pass or its ring there is nothing to grow into, and this still reports success.
  if (!buffer) return true;
  const std::vector<cube_vertex_t> mesh = scaled_cube_mesh(cube_size.value);
  if (buffer->capacity < ring_bytes) {
    try {
      buffer->create(ring_bytes / 3);
    } catch (const std::runtime_error& error) {
      LOG_WRN("%s", escape_message_for_log(error.what()).c_str());
      return true;
    }
  }
  auto* vertices = reinterpret_cast<lsystem_vertex_t*>(buffer->shadow);
  // The span covers the ring's first third, capacity / 3 bytes divided by the vertex size; grow
  // returns how many cubes it wrote.
  cube_count = grow({vertices, size_t(buffer->capacity / 3) / sizeof(lsystem_vertex_t)}, mesh);
  // commit is given the end of the written vertices, cube_count cubes of mesh.size() vertices
  // each, and returns the vertex that the draws start from.
  first_vertex = buffer->commit(buffer->shadow + size_t(cube_count) * mesh.size() * sizeof(lsystem_vertex_t));

  // The growth never changes after load, so the indices cover the cubes grown, not the ring's
  // capacity (39 MB of indices, most never drawn). A buffer cannot be empty: one cube at least.
  const int index_count = std::max(cube_count, 1) * cube_vertex_count;
  std::vector<uint32_t> indices(static_cast<size_t>(index_count));
  // The indices run 0, 1, 2, ..., so index i draws the i-th vertex after first_vertex; with no
  // cubes grown, cube_vertex_count indices are still made, but execute draws zero of them.
  std::iota(indices.begin(), indices.end(), 0u);
  pass->geometry.create_index_buffer(index_count, 0, indices.data());
  if (!pass->geometry.index_buffer) {
    cube_count = 0;
    const std::string error =
        description_error(fmt::sprintf("the device refused an index buffer of %d indices", index_count));
    LOG_WRN("Error loading shader desc: %s", escape_message_for_log(error).c_str());
    return false;
  }
  S(runtime)->set_index_buffer(pass->geometry.index_buffer.get());
  return true;
}

void block_lsystem_t::init_camera_scripts() {
  // Script i is read from lsystem_cam(i+1).txt, so span 0 uses lsystem_cam1.txt, the same
  // numbering the non-finite warning prints.
  camera_scripts.resize(4);
  for (size_t i = 0; i < camera_scripts.size(); ++i) {
    const std::string path = fmt::sprintf("config/lsystem_cam%d.txt", int(i) + 1);
    // The callback captures this and i and replaces script i whole; lines without an expression or
    // with unknown names are only warned about, and the script is still stored.
    S(filesystem)->watch_file_callback(path, true, [this, i](const std::string& file) {
      std::string text;
      // An unreadable file leaves the previous script for that span in place.
      if (!S(filesystem)->read_text_file(file, text)) {
        LOG_WRN("Unable to read camera script: %s", escape_for_log(file).c_str());
        return;
      }
      camera_script_t script = parse_camera_script(text);
      for (size_t line = 0; line < script.expressions.size(); ++line) {
        if (!script.expressions[line]) {
          LOG_WRN("Camera script %s, line %d: no expression in \"%s\"", escape_for_log(file).c_str(),
                  int(line) + 1, escape_for_log(script.sources[line]).c_str());
          continue;
        }
        const parser::expression_t* expression = script.expressions[line].get();
        if (std::string unknown = unknown_functions(expression, camera_script_functions()); !unknown.empty())
          LOG_WRN("Camera script %s, line %d: \"%s\" %s", escape_for_log(file).c_str(), int(line) + 1,
                  escape_for_log(script.sources[line]).c_str(),
                  unknown_functions_warning(unknown, "a camera script").c_str());
        // Only "t" may appear, the variable that execute sets from the block's local time.
        if (std::string unknown = unknown_variables(expression, {"t"}); !unknown.empty())
          LOG_WRN("Camera script %s, line %d: \"%s\" %s", escape_for_log(file).c_str(), int(line) + 1,
                  escape_for_log(script.sources[line]).c_str(),
                  unknown_variables_warning(unknown, "a camera script").c_str());
      }
      camera_scripts[i] = std::move(script);
    });
  }
}

// Once per line: a script that divides by zero would otherwise log every frame.
void block_lsystem_t::report_non_finite_lines(int span, camera_script_t& script, uint16_t lines) {
  const uint16_t fresh = lines & uint16_t(~script.reported_lines);
  if (!fresh) return;
  script.reported_lines |= fresh;
  for (int line = 0; line < int(script.sources.size()); ++line)
    if (fresh & (1u << line))
      LOG_WRN(
          "Camera script config/lsystem_cam%d.txt, line %d: \"%s\" is not a finite number; the camera keeps "
          "that component",
          span + 1, line + 1, escape_for_log(script.sources[size_t(line)]).c_str());
}

void block_lsystem_t::execute(const render_context_t& context) {
  // Registration runs on the first execute, before the base execute and before the expression
  // context is used below.
  if (first_execute) register_lsystem_math_functions();
  block_base_t::execute(context);
  if (!pass) return;
  // The input textures are bound before the readiness check.
  pass->bind_input_textures(context);
  if (!pass->is_ready()) return;
  // The empty pass of a block whose description never loaded counts as ready but has no buffers.
  if (!pass->geometry.dyn_vertices || !pass->geometry.index_buffer) return;
  // Both buffers are set on the runtime again each frame before the draw.
  S(runtime)->set_vertex_buffer(pass->geometry.dyn_vertices.get());
  S(runtime)->set_index_buffer(pass->geometry.index_buffer.get());
  expression_context_t& expressions = lsystem_expression_context();
  expressions.set_variable("t", context.local_time);

  const int span = get_active_span_index();
  // A span with no script returns before the camera is touched or anything is drawn; when no
  // scripts were set up, every span does.
  if (span < 0 || size_t(span) >= camera_scripts.size()) return;
  block_camera_t* camera = get_active_camera();
  if (!camera || !camera->pos || !camera->dir || !camera->up) return;
  // A camera variable that holds no float3 reads as the zero vector.
  auto current = [](const variable_ptr_t& v) {
    const float3* value = std::get_if<float3>(&v->value.value);
    return value ? *value : float3{};
  };
  const float3 pos = current(camera->pos);
  camera_script_t& script = camera_scripts[size_t(span)];
  // The script starts from the current pose, with target = position + dir, so a non-finite line
  // keeps the component it would set, as the warning says.
  const camera_pose_t pose =
      evaluate_camera_script(script, expressions, {pos, vec3_add(pos, current(camera->dir)), current(camera->up)});
  report_non_finite_lines(span, script, pose.non_finite_lines);
  // The direction written back is normalized, so the camera's dir holds a unit vector however far
  // the script's target lies.
  const float3 dir = vec3_normalize(vec3_sub(pose.target, pose.position));
  camera->pos->value.set(pose.position);
  camera->dir->value.set(dir);
  camera->up->value.set(pose.up);

  // The view is the script's pose, not the camera's variables at 0 s: keys on those would
  // otherwise hold the view at their first value while the script moves the camera. The lens
  // follows its keys at the block's time, as on the mesh block.
  const float4x4 view = look_at_lh(pose.position, vec3_add(pose.position, dir), pose.up);
  // The product of the view and the camera's projection at the block's time is transposed before
  // it is written to g_viewProj.
  set_shader_constant(pass->vs.get(), "cbMain", "g_viewProj",
                      mat4_transpose(mat4_multiply(view, camera->get_projection_matrix(context.local_time))));
  set_shader_constant(pass->ps.get(), "cbMain", "g_camPos", pose.position);
  // Draws cube_count cubes of cube_vertex_count indices each, starting at the vertex that commit
  // returned.
  pass->draw_indexed(uint32_t(cube_count) * uint32_t(cube_vertex_count), first_vertex);
}

block_ptr_t make_lsystem_block() { return std::make_shared<block_lsystem_t>(); }

namespace {
const block_class_registrar_t registrar{"lsystem", make_lsystem_block};
}  // namespace

void block_lsystem_t::add_table_keys(key_list_t& keys) const {
  block_base_t::add_table_keys(keys);
  for (const range_value_base_t* setting : settings) keys.push_back(setting->setting_name());
}

void block_lsystem_t::list_drawn_variables(std::vector<drawn_variable_t>& out) const {
  block_base_t::list_drawn_variables(out);
  // The camera scripts place the camera every frame.
  for (const camera_ptr_t& camera : cameras) {
    for (const variable_ptr_t* member : {&camera->pos, &camera->dir, &camera->up})
      if (*member)
        out.push_back(
            {"camera " + camera->name + " " + (*member)->name, member->get(), "its camera script's value"});
  }
}

bool block_lsystem_t::may_write_second_output() const { return pass_may_write_second_output(pass.get()); }
