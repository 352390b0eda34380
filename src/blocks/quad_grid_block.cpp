/*
 * Common base of the grid blocks. init_grid_block sets up the render pass from one shader file and
 * creates the two tile-count variables before the derived class's build_mesh runs; load, save and
 * copy_from carry the pass and both variables through a block's table or from another block, and
 * then rebuild. tile_count_of and tile_count turn a variable of any type into a count of
 * min_tiles..max_tiles, warning once per block. upload turns a built grid into GPU buffers and
 * records the counts that bind_grid and index_count use.
 */
#include "blocks/quad_grid_block.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>

#include "blocks/quad_grid.h"
#include "blocks/shader_constants.h"
#include "graphics/graphics_resources.h"
#include "graphics/graphics_runtime.h"
#include "shaders/render_pass.h"
#include "shaders/render_pass_table.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/systems.h"
#include "variables/range_value.h"
#include "variables/serializer_aux.h"
#include "variables/variable_registry.h"

namespace {

// The count a new variable starts with, and the fallback for a count that is no number.
constexpr int default_tiles = 10;
constexpr int32_t tile_count_flags = 0x10;
constexpr int32_t exposed_flags = 7;

// Every count variable is a ranged int starting at the default, whether made fresh or as a
// fallback on load.
variable_ptr_t make_tile_count(const char* name) {
  return construct_ranged_variable(name, VT_INT, int32_t{default_tiles}, int32_t{min_tiles},
                                   int32_t{max_tiles}, tile_count_flags);
}

// The first value table of a count's table that the variable loader would refuse or read as no
// number, or null when all are ints or floats: a refused one would be logged without its key.
const char* first_untyped_part(const serial::value_t& count) {
  auto number = [](const serial::value_t& part) {
    // The type code as the loader reads it: an int (a float truncated), low 8 bits.
    const uint8_t code = static_cast<uint8_t>(part.get_int("type", 0));
    return code == VT_INT || code == VT_FLOAT;
  };
  const int32_t flags = count.get_int("flags", 0);
  // The default is always checked; the value only when present; min and max only when the flags
  // say the table has them.
  if (!number(count.get("default", serial::value_kind_t::table))) return "default";
  if (const serial::value_t& value = count.get("value", serial::value_kind_t::table);
      value.valid && !number(value))
    return "value";
  if ((flags & VAR_FLAG_HAS_MIN) && !number(count.get("min", serial::value_kind_t::table))) return "min";
  if ((flags & VAR_FLAG_HAS_MAX) && !number(count.get("max", serial::value_kind_t::table))) return "max";
  return nullptr;
}

}  // namespace

tile_count_t tile_count_of(const variable_ptr_t& variable) {
  // No variable, a NaN, or any type but int or float gives the default, marked as not given so
  // that the caller warns.
  if (!variable) return {default_tiles, false};
  if (const int32_t* i = std::get_if<int32_t>(&variable->value.value)) {
    // With the 1..100 range: 0 gives 1 and 250 gives 100, both not as given, while 40 stays 40.
    const int count = std::clamp(*i, min_tiles, max_tiles);
    return {count, count == *i};
  }
  if (const float* f = std::get_if<float>(&variable->value.value)) {
    // Clamped before the cast: a NaN or a float past the int range has no int value.
    if (std::isnan(*f)) return {default_tiles, false};
    const float clamped = std::clamp(*f, float(min_tiles), float(max_tiles));
    // Truncation keeps every float in [min_tiles, max_tiles + 1) in range, so those count as
    // given: 100.7 gives 100 as given, and 0.5 gives 1 not as given.
    return {static_cast<int>(clamped), *f >= float(min_tiles) && *f < float(max_tiles + 1)};
  }
  return {default_tiles, false};
}

block_quad_grid_t::block_quad_grid_t(std::string class_name)
    : block_base_t(std::move(class_name)), pass(make_render_pass()) {}

block_quad_grid_t::~block_quad_grid_t() = default;

bool block_quad_grid_t::init_grid_block(const std::string& shader_file, const std::vector<uint32_t>& layout) {
  // Stops before touching the pass or the variables when the base fails.
  if (!block_base_t::default_init()) return false;
  pass->load_vertex_shader_with_layout(shader_file, "VsMain", layout);
  pass->load_pixel_shader(shader_file, "PsMain");
  pass->set_states(2, 1, 1);
  pass->create_samplers_from_shader();
  num_tiles_x = make_tile_count("num-tiles-x");
  num_tiles_y = make_tile_count("num-tiles-y");
  // The mesh is built last, after both counts exist, and its result is the method's result.
  return build_mesh();
}

bool block_quad_grid_t::copy_from(const block_base_t& other) {
  if (!block_base_t::copy_from(other)) return false;
  // Only another grid block brings its pass and counts; from any other block, these stay as they
  // are. A null variable or pass on the other side keeps this block's own.
  if (const auto* grid = dynamic_cast<const block_quad_grid_t*>(&other)) {
    if (grid->num_tiles_x) num_tiles_x = clone_variable(*grid->num_tiles_x);
    if (grid->num_tiles_y) num_tiles_y = clone_variable(*grid->num_tiles_y);
    if (grid->pass) pass = grid->pass->clone();
  }
  // Rebuilt even when nothing was copied, so the buffers follow the counts now held.
  return build_mesh();
}

bool block_quad_grid_t::load(const serial::value_t& table) {
  if (!block_base_t::load(table)) return false;
  load_render_pass(read_pass_table(table, "rp"), *pass);
  // Each count is replaced either by the table's variable or by a fresh default, so a count from
  // before the load never survives it.
  num_tiles_x = load_tile_count(table, "num-tiles-x");
  num_tiles_y = load_tile_count(table, "num-tiles-y");
  build_mesh();
  return false;
}

void block_quad_grid_t::save(serial::value_t& table) const {
  block_base_t::save(table);
  // The keys are those listed in add_table_keys; a missing variable or pass is left out of the
  // table.
  if (num_tiles_x) save_variable(*table.add("num-tiles-x", serial::value_kind_t::table), *num_tiles_x);
  if (num_tiles_y) save_variable(*table.add("num-tiles-y", serial::value_kind_t::table), *num_tiles_y);
  if (pass) save_render_pass(*table.add("rp", serial::value_kind_t::table), *pass);
}

void block_quad_grid_t::expose_variables(variable_registry_t& registry) {
  block_base_t::expose_variables(registry);
  if (num_tiles_x) registry.add(num_tiles_x.get(), exposed_flags);
  if (num_tiles_y) registry.add(num_tiles_y.get(), exposed_flags);
}

variable_ptr_t block_quad_grid_t::load_tile_count(const serial::value_t& table, const char* key) {
  // A count table whose parts are all ints or floats goes to the loader. Otherwise the whole count
  // falls back to a fresh default, after the warning names the first bad part.
  if (const serial::value_t& count = table.get(key, serial::value_kind_t::table); count.valid) {
    const char* untyped = first_untyped_part(count);
    if (!untyped) return load_variable_at(table, key);
    LOG_WRN("%s \"%s\": %s has no \"%s\" of type %d (int) or %d (float); using %d", class_name.c_str(),
            escape_for_log(name).c_str(), key, untyped, int(VT_INT), int(VT_FLOAT), default_tiles);
    return make_tile_count(key);
  }
  // Without its table the count keeps its default; reading an empty table would log a type 0 that
  // names no key.
  LOG_WRN("%s \"%s\": %s is missing; using %d", class_name.c_str(), escape_for_log(name).c_str(), key,
          default_tiles);
  return make_tile_count(key);
}

int block_quad_grid_t::tile_count(const variable_ptr_t& variable, const char* key) {
  const tile_count_t count = tile_count_of(variable);
  // Only the first count that had to change warns. reported_count is never cleared in this file,
  // so later bad counts of this block are silent.
  if (!count.as_given && !reported_count) {
    reported_count = true;
    std::string value = "none";
    if (variable) {
      // The warning shows the value as stored: an int as it is, a float in %g, anything else by
      // its type name.
      if (const int32_t* i = std::get_if<int32_t>(&variable->value.value)) value = fmt::sprintf("%d", *i);
      else if (const float* f = std::get_if<float>(&variable->value.value)) value = fmt::sprintf("%g", *f);
      else value = fmt::sprintf("of type %s", variable_type_name(variable->type));
    }
    LOG_WRN("%s \"%s\": %s %s is no tile count of %d..%d; using %d", class_name.c_str(),
            escape_for_log(name).c_str(), key, value.c_str(), min_tiles, max_tiles, count.count);
  }
  return count.count;
}

void block_quad_grid_t::rebuild_on_changed_counts() {
  auto take_changed = [](const variable_ptr_t& variable) {
    if (!variable) return false;
    const bool changed = variable->value.changed;
    variable->value.changed = false;
    return changed;
  };
  bool changed = take_changed(num_tiles_x);
  if (!changed) changed = take_changed(num_tiles_y);
  if (changed) build_mesh();
}

void block_quad_grid_t::bind_grid() {
  S(runtime)->set_vertex_buffer(vertex_buffer.get());
  S(runtime)->set_index_buffer(index_buffer.get());
  // The shader gets the counts the buffers were built with, not the variables' current values.
  set_shader_constant(pass->vs.get(), "cbMain", "g_num_tiles", int2{built_columns, built_rows});
}

template <typename grid_t>
void block_quad_grid_t::upload(const grid_t& grid) {
  using vertex_t = typename decltype(grid.vertices)::value_type;
  // The counts are recorded before the buffers, so index_count follows the grid even when no
  // buffers can be made.
  built_columns = grid.columns;
  built_rows = grid.rows;
  graphics_resources_t* resources = g_systems ? S(resources) : nullptr;
  // Without the systems or their resources, the block keeps no buffers at all.
  if (!resources) {
    vertex_buffer.reset();
    index_buffer.reset();
    return;
  }
  // The vertex size comes from the grid's own vertex type.
  vertex_buffer = resources->create_vertex_buffer(int(grid.vertices.size()), int(sizeof(vertex_t)),
                                                  grid.vertices.data(), false);
  index_buffer = resources->create_index_buffer(int(grid.indices.size()), DXGI_FORMAT_R32_UINT,
                                                grid.indices.data(), false);
}

// The template is defined only in this file, so each grid type used from other files must be
// instantiated here.
template void block_quad_grid_t::upload(const quad_grid_t<tile_vertex_t>&);
template void block_quad_grid_t::upload(const quad_grid_t<grid_vertex_t>&);

void block_quad_grid_t::add_table_keys(key_list_t& keys) const {
  block_base_t::add_table_keys(keys);
  keys.insert(keys.end(), {"rp", "num-tiles-x", "num-tiles-y"});
}

void block_quad_grid_t::list_drawn_variables(std::vector<drawn_variable_t>& out) const {
  block_base_t::list_drawn_variables(out);
  // Each present count is listed under its own name, pointing at the variable itself; the pass's
  // variables follow.
  for (const variable_ptr_t* count : {&num_tiles_x, &num_tiles_y})
    if (*count) out.push_back({(*count)->name, count->get()});
  add_pass_variables(pass.get(), out);
}
