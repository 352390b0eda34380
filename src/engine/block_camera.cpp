/*
 * Implements a block's camera: six variables (position, direction, up, field of view and two clip
 * planes) with built-in defaults, a loader that keeps each default when its key is absent or of
 * the wrong type, and lens checks at load and again on every sampled value. Getters read an
 * attached scene camera when one is set; otherwise they sample the variables through value_at,
 * which animates only while the engine is running. A single process-wide counter hands out camera
 * ids and is raised past every id a table loads. The view and projection matrices are built from
 * the getters.
 */
#include "engine/block_camera.h"

#include <algorithm>
#include <cstring>

#include <fmt/printf.h>

#include "engine/e3d.h"
#include "engine/engine.h"
#include "graphics/graphics_system.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/systems.h"
#include "variables/animation.h"
#include "variables/checked_read.h"
#include "variables/known_keys.h"
#include "variables/range_value.h"
#include "variables/serializer_aux.h"
#include "variables/value_range.h"

namespace {

constexpr float default_fov = 1.0471976f;  // pi / 3
constexpr float3 default_pos = {0, 0, -20};
constexpr float3 default_dir = {0, 0, 1};
constexpr float3 default_up = {0, 1, 0};
constexpr float default_near = 0.1f;
constexpr float default_far = 1000.0f;
// Marks a ranged variable as having both a minimum and a maximum.
constexpr int32_t ranged = VAR_FLAG_HAS_MIN | VAR_FLAG_HAS_MAX;
constexpr int32_t direction_flag = 0x40;

// A variable of another type than its getter needs (a table gave it one) reads as the default.
float3 as_float3(const typed_value_t& value, float3 fallback) {
  const float3* v = std::get_if<float3>(&value);
  return v ? *v : fallback;
}
float as_float(const typed_value_t& value, float fallback) {
  const float* v = std::get_if<float>(&value);
  return v ? *v : fallback;
}

// A null variable, or one whose value has another type, gives the fallback.
float3 sample(const variable_ptr_t& variable, float t, float3 fallback) {
  return variable ? as_float3(block_camera_t::value_at(*variable, t), fallback) : fallback;
}
float sample(const variable_ptr_t& variable, float t, float fallback) {
  return variable ? as_float(block_camera_t::value_at(*variable, t), fallback) : fallback;
}

variable_ptr_t default_pos_variable() { return construct_variable("pos", VT_FLOAT3, default_pos); }
variable_ptr_t default_dir_variable() {
  return construct_ranged_variable("dir", VT_FLOAT3, default_dir, -1.0f, 1.0f, direction_flag | ranged);
}
variable_ptr_t default_up_variable() {
  return construct_ranged_variable("up", VT_FLOAT3, default_up, -1.0f, 1.0f, direction_flag | ranged);
}
variable_ptr_t default_fov_variable() {
  // These bounds are the variables' own; the lens checks below use separate ones, where fov may
  // reach just under pi.
  return construct_ranged_variable("fov", VT_FLOAT, default_fov, 0.1f, 1.5707963f, ranged);
}
variable_ptr_t default_near_variable() {
  return construct_ranged_variable("near plane", VT_FLOAT, default_near, 0.1f, 100.0f, ranged);
}
variable_ptr_t default_far_variable() {
  return construct_ranged_variable("far plane", VT_FLOAT, default_far, 500.0f, 5000.0f, ranged);
}

// Any type other than float3 or float prints as an empty string.
std::string value_text(const typed_value_t& value) {
  if (const float3* v = std::get_if<float3>(&value)) return fmt::sprintf("(%g, %g, %g)", v->x, v->y, v->z);
  if (const float* v = std::get_if<float>(&value)) return fmt::sprintf("%g", *v);
  return "";
}

// A variable the table leaves out, or gives as something else than a variable table, would load
// empty: no type and no value, which whoever reads the variable itself (the L-system's camera
// script, the variable list) takes as zeros. The camera keeps its default instead, and says so.
variable_ptr_t load_camera_variable(const serial::value_t& table, const std::string& owner, const char* key,
                                    variable_ptr_t (*make_default)()) {
  // The default is built before the check so its type decides which table type is accepted; for
  // example "fov": 1.2 is a number, not a table, and yields the "is not a variable table" warning
  // with fov kept at pi/3.
  const auto child = table.children.find(key);
  variable_ptr_t kept = make_default();
  // A table of another variable type (or of none: `{}`) would load a variable the camera cannot
  // read, and the loader would name neither the camera nor the key.
  const bool is_table =
      child != table.children.end() && child->second && child->second->kind == serial::value_kind_t::table;
  // A table without "type" reads as type 0.
  const int32_t type = is_table ? child->second->get_int("type", 0) : 0;
  if (is_table && type == kept->type) return load_variable_at(table, key);
  std::string what;
  if (child == table.children.end() || !child->second)
    what = std::string(key) + " is missing";
  else if (is_table)
    what = fmt::sprintf("%s %s holds no %s variable (its type is %d)", key,
                        child->second->children.empty() ? "{}" : "(a table)", variable_type_name(kept->type),
                        type);
  else
    what = fmt::sprintf("%s %s is not a variable table", key, value_for_log(*child->second));
  LOG_WRN("%s: %s; the camera keeps its default %s", escape_for_log(owner).c_str(),
          escape_for_log(what).c_str(), value_text(kept->value.value).c_str());
  return kept;
}

enum lens_key_t : int { LENS_FOV, LENS_NEAR_PLANE, LENS_FAR_PLANE };
// Indexed by lens_key_t, so the entries must stay in the enum's order.
constexpr const char* lens_keys[] = {"fov", "near-plane", "far-plane"};

// A field of view must open and stay below a half turn, the near plane lie in front of the eye and
// the far plane beyond it, or the projection divides by zero or turns the picture over.
value_range_t<float> lens_range(int key, float near_plane) {
  if (key == LENS_FOV) return {0.0f, 3.14159f, true, nullptr};
  // The near plane only has to be above 0, and the far plane above whatever near plane is in use.
  return above(key == LENS_NEAR_PLANE ? 0.0f : near_plane);
}
float lens_default(int key, float near_plane) {
  if (key == LENS_FOV) return default_fov;
  // The far default grows with the near plane: with a near plane of 800 it is 1600 rather than
  // 1000.
  return key == LENS_NEAR_PLANE ? default_near : std::max(default_far, 2.0f * near_plane);
}

// A tracked scene camera samples its track at t; an untracked one keeps its fixed rotation.
float3x3 scene_rotation(const e3d::camera_t& camera, float t) {
  return camera.track ? camera.track->sample_rotation(t) : camera.rotation;
}

}  // namespace

// A function-local static starting at 1, shared by every camera in the process.
int32_t& camera_id_counter() {
  static int32_t counter = 1;
  return counter;
}

void block_camera_t::init_defaults() {
  // A table may have raised the counter to the largest id; later cameras share it rather than wrap.
  id = camera_id_counter();
  if (camera_id_counter() < INT32_MAX) ++camera_id_counter();
  // Default names follow the id, as in "Camera 5".
  name = fmt::sprintf("Camera %d", id);
  pos = default_pos_variable();
  dir = default_dir_variable();
  up = default_up_variable();
  fov = default_fov_variable();
  near_plane = default_near_variable();
  far_plane = default_far_variable();
}

bool block_camera_t::load(const serial::value_t& table) {
  static const key_list_t keys = {"name", "id", "pos", "dir", "up", "fov", "near-plane", "far-plane"};
  // An unnamed camera is named by its id after its block's name.
  std::string owner = owner_path(table);
  // Only without a string name is the id appended, giving labels such as ", camera id 4".
  if (!table.get("name", serial::value_kind_t::string).valid) {
    const serial::value_t& given =
        table.get_any("id", {serial::value_kind_t::int_, serial::value_kind_t::float_});
    owner +=
        given.valid ? fmt::sprintf(", camera id %d", given.as_int(-1)) : std::string(", a camera without id");
  }
  warn_unknown_keys(table, owner, "a camera", keys);
  name = read_string(table, "name", "");
  id = read_int(table, "id", -1);
  // The counter is only ever raised: a table id of 7 with the counter at 3 sets it to 8, so
  // cameras made later do not reuse 7. An absent id leaves it unchanged.
  if (table.get_any("id", {serial::value_kind_t::int_, serial::value_kind_t::float_}).valid &&
      camera_id_counter() <= id) {
    camera_id_counter() = id < INT32_MAX ? id + 1 : INT32_MAX;
  }
  pos = load_camera_variable(table, owner, "pos", default_pos_variable);
  dir = load_camera_variable(table, owner, "dir", default_dir_variable);
  up = load_camera_variable(table, owner, "up", default_up_variable);
  fov = load_camera_variable(table, owner, "fov", default_fov_variable);
  near_plane = load_camera_variable(table, owner, "near-plane", default_near_variable);
  far_plane = load_camera_variable(table, owner, "far-plane", default_far_variable);
  // Runs after all six variables are in place, because the far plane is checked against the near
  // plane.
  check_lens(owner);
  // Stored so that usable_lens_value can name the camera in warnings at sample time.
  this->owner = owner;
  return true;
}

void block_camera_t::check_lens(const std::string& owner) {
  // Only float values are checked; a value that is replaced is marked changed.
  auto keep = [&](const variable_ptr_t& variable, int key, float near) {
    float* value = variable ? std::get_if<float>(&variable->value.value) : nullptr;
    if (value &&
        !keep_in_range(owner, lens_keys[key], *value, lens_range(key, near), lens_default(key, near)))
      variable->value.changed = true;
  };
  keep(fov, LENS_FOV, 0.0f);
  keep(near_plane, LENS_NEAR_PLANE, 0.0f);
  const float* near_value = near_plane ? std::get_if<float>(&near_plane->value.value) : nullptr;
  // The far plane is checked against the near plane as already corrected: a near plane of -1
  // becomes 0.1, and the far plane must then lie above 0.1.
  keep(far_plane, LENS_FAR_PLANE, near_value ? *near_value : default_near);
}

// Applies the same checks directly to a scene camera's fields, which its getters then return
// unchecked.
void block_camera_t::check_scene_lens(const std::string& owner, e3d::camera_t& camera) {
  keep_in_range(owner, lens_keys[LENS_FOV], camera.fov, lens_range(LENS_FOV, 0.0f), lens_default(LENS_FOV, 0.0f));
  keep_in_range(owner, lens_keys[LENS_NEAR_PLANE], camera.near_plane, lens_range(LENS_NEAR_PLANE, 0.0f),
                lens_default(LENS_NEAR_PLANE, 0.0f));
  keep_in_range(owner, lens_keys[LENS_FAR_PLANE], camera.far_plane, lens_range(LENS_FAR_PLANE, camera.near_plane),
                lens_default(LENS_FAR_PLANE, camera.near_plane));
}

// A value out of range is always replaced by its default, but each key logs only once per camera:
// for the far plane (key 2) the bit is 4.
float block_camera_t::usable_lens_value(int key, float value, float t, float near_plane_used) const {
  const value_range_t<float> range = lens_range(key, near_plane_used);
  if (range.holds(value)) return value;
  const float instead = lens_default(key, near_plane_used);
  const auto bit = static_cast<uint8_t>(1u << key);
  if (reported_lens_ & bit) return instead;
  reported_lens_ |= bit;
  // The table's own value was checked at the load; this one came from its keys or expression.
  const variable_ptr_t& variable = key == LENS_FOV ? fov : key == LENS_NEAR_PLANE ? near_plane : far_plane;
  const char* driver = variable && variable->animation ? animation_driver(*variable->animation) : nullptr;
  const char* from = !driver                            ? ""
                     : std::strcmp(driver, "keys") == 0 ? " from its keys"
                                                        : " from its expression";
  LOG_WRN("%s: %s%s is %s at %g s of the block, which %s; using %s while it is",
          escape_for_log(owner.empty() ? name : owner).c_str(), lens_keys[key], from,
          ::value_text(value).c_str(), double(t), range.why(value).c_str(), ::value_text(instead).c_str());
  return instead;
}

void block_camera_t::save(serial::value_t& table) const {
  table.add_string("name", name);
  table.add("id", serial::value_kind_t::int_)->payload.i[0] = id;
  // Fixed key order; a null variable is left out of the table.
  const std::pair<const char*, const variable_ptr_t*> members[] = {{"pos", &pos},
                                                                   {"dir", &dir},
                                                                   {"up", &up},
                                                                   {"fov", &fov},
                                                                   {"near-plane", &near_plane},
                                                                   {"far-plane", &far_plane}};
  for (const auto& [key, variable] : members) {
    if (*variable) save_variable(*table.add(key, serial::value_kind_t::table), **variable);
  }
}

typed_value_t block_camera_t::value_at(const variable_t& variable, float t) {
  engine_t* engine = current_engine();
  // When stopped, or with no engine, the stored value is returned, so edits show without playback.
  if (engine && engine->is_running()) return variable_value_at(variable, t);
  return variable.value.value;
}

float3 block_camera_t::get_pos(float t) const {
  if (scene_camera)
    return scene_camera->track ? scene_camera->track->sample_position(t) : scene_camera->position;
  return sample(pos, t, default_pos);
}

float3 block_camera_t::get_dir(float t) const {
  if (scene_camera) {
    float3x3 m = scene_rotation(*scene_camera, t);
    // Direction is the third row of the rotation and up the second.
    return {m.m[2][0], m.m[2][1], m.m[2][2]};
  }
  return sample(dir, t, default_dir);
}

float3 block_camera_t::get_up(float t) const {
  if (scene_camera) {
    float3x3 m = scene_rotation(*scene_camera, t);
    return {m.m[1][0], m.m[1][1], m.m[1][2]};
  }
  return sample(up, t, default_up);
}

float block_camera_t::get_fov(float t) const {
  // The scene's lens values are used as loaded; check_scene_lens has already corrected them.
  if (scene_camera) return scene_camera->fov;
  return usable_lens_value(LENS_FOV, sample(fov, t, default_fov), t, 0.0f);
}

float block_camera_t::get_near_plane(float t) const {
  if (scene_camera) return scene_camera->near_plane;
  return usable_lens_value(LENS_NEAR_PLANE, sample(near_plane, t, default_near), t, 0.0f);
}

float block_camera_t::get_far_plane(float t) const {
  if (scene_camera) return scene_camera->far_plane;
  // The far plane is checked against the near plane actually used at t, which may itself have been
  // replaced by its default.
  return usable_lens_value(LENS_FAR_PLANE, sample(far_plane, t, default_far), t, get_near_plane(t));
}

float4x4 block_camera_t::get_view_matrix() const {
  // Built from the camera at time 0: the eye, a target one direction vector ahead of it, and the
  // up vector.
  float3 eye = get_pos(0.0f);
  return look_at_lh(eye, vec3_add(eye, get_dir(0.0f)), get_up(0.0f));
}

float4x4 block_camera_t::get_projection_matrix(float t) const {
  // Without a graphics system the aspect ratio falls back to 16:9.
  float aspect = g_systems && S(gsys) ? S(gsys)->get_aspect_ratio() : 16.0f / 9.0f;
  return perspective_fov_lh(get_fov(t), aspect, get_near_plane(t), get_far_plane(t));
}
