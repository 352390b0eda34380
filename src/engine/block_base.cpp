/*
 * Holds the shared behaviour of every timeline block: construction of the six base variables,
 * copying, loading and saving the block's table, load-time warnings, per-frame animation of
 * exposed variables and the walk over block inputs. The constructor registers the base variables,
 * and load, save, add_table_keys and list_drawn_variables all iterate that registration list, so
 * its order is the order of keys and warnings. Load checks each value's range and logs what it
 * replaced. The three warn_ methods are meant to run once after loading. update_variables and
 * collect_variables both rebuild the exposed set through expose_all_variables, so a class's
 * override of expose_variables changes what gets animated.
 */
#include "engine/block_base.h"

#include <algorithm>
#include <unordered_set>

#include "engine/e3d.h"
#include "engine/engine.h"
#include "shaders/render_pass.h"
#include "shaders/shader.h"
#include "support/log.h"
#include "support/log_text.h"
#include "variables/animation.h"
#include "variables/checked_read.h"
#include "variables/range_value.h"
#include "variables/serializer_aux.h"
#include "variables/value_range.h"

using serial::value_kind_t;

namespace {

// One flag set shared by every variable the base and its cameras expose to a registry.
constexpr int32_t exposed_flags = 3;

// Adds an int entry and writes its first integer payload slot directly.
void add_int(serial::value_t& table, const char* key, int32_t value) {
  table.add(key, value_kind_t::int_)->payload.i[0] = value;
}

// Booleans are stored in the same integer payload as 1 or 0.
void add_bool(serial::value_t& table, const char* key, bool value) {
  table.add(key, value_kind_t::bool_)->payload.i[0] = value ? 1 : 0;
}

}  // namespace

// The id is taken from the engine only when one exists; otherwise it keeps the header's -1.
block_base_t::block_base_t(std::string class_name_in) : class_name(std::move(class_name_in)) {
  if (engine_context->engine) id = current_engine()->get_free_block_id();
  do_clear_depth = construct_variable("do-clear-depth", VT_BOOL, true);
  do_clear_color = construct_variable("do-clear-color", VT_BOOL, true);
  do_ext_passthrough = construct_variable("do-ext-passthrough", VT_BOOL, false);
  do_fxaa = construct_variable("do-fxaa", VT_BOOL, true);
  clear_color = construct_variable("clear-color", VT_COLOR, color_t{0, 0, 0, 1});
  brightness = construct_ranged_variable("brightness", VT_FLOAT, 1.0f, 0.0f, 1.0f);
  // Registration order fixes the order in which these are loaded, saved, listed as table keys and
  // checked for unplayed keys.
  for (variable_ptr_t* member :
       {&do_clear_depth, &do_clear_color, &do_ext_passthrough, &do_fxaa, &clear_color, &brightness}) {
    register_variable(*member);
  }
}

block_base_t::~block_base_t() {
  // The cameras point into the scene; they go first.
  camera_spans.clear();
  cameras.clear();
  if (scene) scene->clear();
}

// The span end is local time, counted from the block's start: a block from 10 s to 40 s gets one
// span ending at 30.
bool block_base_t::default_init() {
  name = class_name;
  auto camera = std::make_shared<block_camera_t>();
  camera->init_defaults();
  cameras.push_back(camera);
  camera_spans.push_back({end_time - start_time, camera});
  return true;
}

// The name gets a "_copy" suffix. Among the variables only clear_color is cloned, and only when
// the source has one; the other base variables keep their constructor values.
bool block_base_t::copy_from(const block_base_t& other) {
  name = other.name + "_copy";
  start_time = other.start_time;
  end_time = other.end_time;
  layer = other.layer;
  blend_mode = other.blend_mode;
  if (other.clear_color) clear_color = clone_variable(*other.clear_color);
  return true;
}

// Built once; the registered variables' names follow it, so any key a variable loads under counts
// as known.
void block_base_t::add_table_keys(key_list_t& keys) const {
  static const key_list_t base_keys = {
      "class-name",      "id",         "name",    "start-time",   "end-time",
      "layer",           "blend-mode", "cameras", "camera-spans", "camera-scene",
      "camera-override", "selected",   "preview", "group-id",     "bound-inputs"};
  keys.insert(keys.end(), base_keys.begin(), base_keys.end());
  for (const variable_ptr_t* member : registered_variables)
    if (*member) keys.push_back((*member)->name);
}

// The known keys are rebuilt on every call, including whatever a class's add_table_keys override
// appends.
void block_base_t::warn_unknown_table_keys(const serial::value_t& table) const {
  key_list_t keys;
  add_table_keys(keys);
  warn_unknown_keys(table, name_or_class(), "a block", keys);
}

// Null stages and null variables are skipped. Each stage's entries are sorted only among
// themselves, from `first` onward, so stages keep the order vs, gs, ps, cs.
void add_pass_variables(const render_pass_t* pass, std::vector<drawn_variable_t>& out) {
  if (!pass) return;
  for (const shader_t* shader : {pass->vs.get(), pass->gs.get(), pass->ps.get(), pass->cs.get()}) {
    if (!shader) continue;
    const size_t first = out.size();
    for (const auto& [key, variable] : shader->variables)
      if (variable) out.push_back({key, variable.get()});
    std::sort(out.begin() + std::ptrdiff_t(first), out.end(),
              [](const drawn_variable_t& a, const drawn_variable_t& b) { return a.key < b.key; });
  }
}

// A pixel shader that is not ready yet counts as possibly writing, so a reader of the second
// output is not told it reads nothing before the shader has loaded.
bool pass_may_write_second_output(const render_pass_t* pass) {
  const shader_t* ps = pass ? pass->ps.get() : nullptr;
  if (!ps) return false;
  if (ps->state != SHADER_STATE_READY) return true;
  const shader_output_slot_t& second = ps->outputs[1];
  return second.used && second.kind == 0;
}

// Only the registered variables; null members are skipped. A class override is expected to add its
// own after these.
void block_base_t::list_drawn_variables(std::vector<drawn_variable_t>& out) const {
  for (const variable_ptr_t* member : registered_variables)
    if (*member) out.push_back({(*member)->name, member->get()});
}

// "played" holds what update_variables evaluates: entries of collect_variables, which keeps only
// those flagged REGISTERED_EVALUATED.
void block_base_t::warn_unplayed_keys() {
  std::vector<drawn_variable_t> drawn;
  list_drawn_variables(drawn);
  std::unordered_set<const variable_t*> played;
  for (const registered_variable_t& entry : collect_variables()) played.insert(entry.variable);
  // A block that never starts a chain is drawn only over a block below it, and the base's own
  // two are animated only on a block with nothing below.
  if (!can_start_chain()) {
    played.erase(clear_color.get());
    played.erase(brightness.get());
  }
  std::unordered_set<const variable_t*> named;
  for (const drawn_variable_t& entry : drawn) {
    const variable_t* variable = entry.variable;
    // Skipped: entries with no variable or no animation, and played variables unless the block
    // replaces them every frame (instead set).
    if (!variable || !variable->animation || (!entry.instead && played.contains(variable))) continue;
    const char* driver = animation_driver(*variable->animation);
    // The named set keeps a variable listed twice from being reported twice. Variables whose
    // animation has no driver are skipped.
    if (!driver || !named.insert(variable).second) continue;
    const std::string instead =
        entry.instead ? entry.instead : "its value " + variable_value_text(variable->value.value);
    LOG_WRN("%s: %s has %s but is not animated by class %s; %s is used",
            escape_for_log(name_or_class()).c_str(), escape_for_log(entry.key).c_str(), driver,
            escape_for_log(class_name).c_str(), instead.c_str());
  }
}

// Only blocks that cannot start a chain are checked, and only when their input list is empty.
void block_base_t::warn_post_effect_without_inputs() {
  if (can_start_chain() || !get_bound_inputs().empty()) return;
  LOG_WRN(
      "%s: bound-inputs is empty; class %s reads the image below through an input, so the block draws "
      "nothing",
      escape_for_log(name_or_class()).c_str(), escape_for_log(class_name).c_str());
}

// An empty list on a post effect returns here, because warn_post_effect_without_inputs already
// reports it.
void block_base_t::warn_missing_class_inputs() {
  const std::vector<bound_input_t>& inputs = get_bound_inputs();
  if (inputs.empty() && !can_start_chain()) return;
  const std::span<const class_input_t> wanted = class_inputs();
  // Each wanted input past the end of the list is reported: with one input and three wanted, k = 1
  // and 2 are named. A list longer than the wanted one reports nothing.
  for (size_t k = inputs.size(); k < wanted.size(); ++k)
    LOG_WRN("%s: bound-inputs has no %s (input %d), which class %s reads; %s",
            escape_for_log(name_or_class()).c_str(), wanted[k].name, static_cast<int>(k),
            escape_for_log(class_name).c_str(), wanted[k].without);
}

// Reads the base keys with defaults (end-time 30), corrects out-of-range values while logging
// them, then reads cameras, spans, the camera scene and inputs, in that order. A camera that fails
// to load returns false at once, leaving the block partly filled.
bool block_base_t::load(const serial::value_t& table) {
  class_name = read_string(table, "class-name", "");
  id = read_int(table, "id", -1);
  name = read_string(table, "name", "");
  start_time = read_float(table, "start-time", 0.0f);
  end_time = read_float(table, "end-time", 30.0f);
  layer = read_int(table, "layer", 0);
  int32_t blend = read_int(table, "blend-mode", 0);
  // A block that can never be active, or blends with a mode the engine has no shader for, changes
  // the picture: say so rather than let it vanish or fall to a lerp unnoticed.
  if (start_time > end_time) {
    LOG_WRN("%s: start-time %g is after end-time %g; the block is never active",
            escape_for_log(label_with_id()).c_str(), start_time, end_time);
    // With end_time raised to start_time, later code sees start_time equal to end_time.
    end_time = start_time;
  } else if (start_time == end_time) {
    LOG_WRN("%s: start-time %g equals end-time %g; the block is never active",
            escape_for_log(label_with_id()).c_str(), start_time, end_time);
  }
  // Layers count from 0: below that a block is named and put on 0, as a value out of range is.
  ::keep_in_range(label_with_id(), "layer", layer, at_least(0), 0);
  // Any code outside BLEND_NONE..BLEND_LERP is replaced by BLEND_NONE before the cast below, so
  // blend_mode always holds a code in that range.
  keep_in_range("blend-mode", blend, code_between(BLEND_NONE, BLEND_LERP, "a blend mode"),
                int32_t{BLEND_NONE});
  blend_mode = static_cast<blend_mode_t>(blend);
  load_variables(table, registered_variables);

  for (const serial::value_t& item : read_array(table, "cameras")) {
    auto camera = std::make_shared<block_camera_t>();
    // Cameras are appended after any the block already holds.
    if (!camera->load(item)) return false;
    cameras.push_back(camera);
  }
  static const key_list_t span_keys = {"id", "end"};
  for (const serial::value_t& item : read_array(table, "camera-spans")) {
    warn_unknown_keys(item, owner_path(item), "a camera span", span_keys);
    int32_t camera_id = read_int(item, "id", 0);
    // A span without "end" lasts until end_time.
    float end = read_float(item, "end", end_time);
    camera_ptr_t found;
    // The first camera with that id wins; cameras must be loaded first, which is why this loop
    // follows the one above.
    for (const camera_ptr_t& camera : cameras) {
      if (camera->id == camera_id) {
        found = camera;
        break;
      }
    }
    if (!found) {
      LOG_INF("Error looking for camera (%d) in span", camera_id);
      LOG_WRN("Block %s: camera-spans id %d names none of the block's cameras; the span is dropped",
              escape_for_log(name).c_str(), camera_id);
      continue;
    }
    // Span ends count from the block's start: one that ends before it never shows its camera.
    if (!(end >= 0.0f))
      LOG_WRN("Block %s: camera-spans id %d end %g is below 0; the span never shows its camera",
              escape_for_log(name).c_str(), camera_id, end);
    // The first span whose end lies ahead is the active one: a span ending no later than the one
    // before it is never reached.
    else if (!camera_spans.empty() && !(end > camera_spans.back().end))
      LOG_WRN("Block %s: camera-spans id %d end %g is not after the end %g of the span before it; the span "
              "never shows its camera",
              escape_for_log(name).c_str(), camera_id, end, camera_spans.back().end);
    // Spans that only drew a warning are still kept, so the saved form keeps the same list.
    camera_spans.push_back({end, found});
  }
  camera_scene = read_string(table, "camera-scene", "");
  // A scene that loads with cameras replaces the cameras and spans just read; otherwise they stay.
  if (!camera_scene.empty()) load_camera_scene(camera_scene);
  camera_override = read_bool(table, "camera-override", false);
  selected = read_bool(table, "selected", false);
  preview = read_bool(table, "preview", false);
  group_id = read_int(table, "group-id", -1);

  // The saved form always carries the key: only a table written by hand leaves it out, and then the
  // inputs the class declares stay, as the key's absence says.
  if (table.children.contains("bound-inputs")) bound_inputs.clear();
  const serial::array_view_t inputs = read_array(table, "bound-inputs");
  // A pass binds the first SHADER_SLOT_COUNT inputs, and every input is resolved each frame: the rest
  // would cost every frame and show nowhere.
  if (inputs.size() > size_t(SHADER_SLOT_COUNT))
    LOG_WRN("%s: bound-inputs lists %d inputs, more than the %d slots a pass binds; the last %d are ignored",
            escape_for_log(name_or_class()).c_str(), int(inputs.size()), SHADER_SLOT_COUNT,
            int(inputs.size()) - SHADER_SLOT_COUNT);
  for (const serial::value_t& item : inputs) {
    // Input entries past SHADER_SLOT_COUNT are not read at all, so their unknown keys are not
    // reported either.
    if (bound_inputs.size() == size_t(SHADER_SLOT_COUNT)) break;
    bound_input_t input;
    input.load(item);
    warn_unknown_keys(item, owner_path(item), "a bound input", bound_input_keys);
    const std::string key = "bound input " + input.display_name;
    // A code that names no source binds nothing; a lower layer is at least one position down.
    keep_in_range(key + " type", input.type,
                  code_between(BOUND_INPUT_NONE, BOUND_INPUT_SYSTEM, "an input type"),
                  int32_t{BOUND_INPUT_NONE});
    // The layer offset is checked only for layer inputs; an offset below 1 becomes 1.
    if (input.type == BOUND_INPUT_LAYER)
      keep_in_range(key + " layer_offset", input.layer_offset, at_least(1), 1);
    bound_inputs.push_back(input);
  }
  return true;
}

// Writes every key load reads, in the same order, so a saved block loads back to the same state.
void block_base_t::save(serial::value_t& table) const {
  table.add_string("class-name", class_name);
  add_int(table, "id", id);
  table.add_string("name", name);
  table.add_float("start-time", start_time);
  table.add_float("end-time", end_time);
  add_int(table, "layer", layer);
  add_int(table, "blend-mode", blend_mode);
  for (const variable_ptr_t* member : registered_variables) {
    // Each registered variable goes under its own name as a variable table.
    if (*member) save_variable(*table.add((*member)->name, value_kind_t::table), **member);
  }
  serial::value_t* camera_array = table.add("cameras", value_kind_t::array);
  for (const camera_ptr_t& camera : cameras) camera->save(*camera_array->append(value_kind_t::table));
  serial::value_t* span_array = table.add("camera-spans", value_kind_t::array);
  for (const camera_span_t& span : camera_spans) {
    serial::value_t* item = span_array->append(value_kind_t::table);
    // A span with no camera is saved with id 0.
    add_int(*item, "id", span.camera ? span.camera->id : 0);
    item->add_float("end", span.end);
  }
  if (!camera_scene.empty()) table.add_string("camera-scene", camera_scene);
  add_bool(table, "camera-override", camera_override);
  // Selection and preview are always written as false, so a loaded block starts unselected and not
  // previewed.
  add_bool(table, "selected", false);
  add_bool(table, "preview", false);
  // The key is always written, even when the list is empty, so load clears whatever inputs the
  // class had set.
  serial::value_t* input_array = table.add("bound-inputs", value_kind_t::array);
  for (const bound_input_t& input : bound_inputs) input.save(*input_array->append(value_kind_t::table));
}

void block_base_t::update_variables(float time, bool force) {
  engine_t* engine = current_engine();
  // Returns unless forced or the engine exists and is running.
  if (!force && !(engine && engine->is_running())) return;
  // Variables are evaluated in block-local time: at global time 12 on a block starting at 10 they
  // are evaluated at 2.
  float local = time - start_time;
  // What the block exposes can change from frame to frame (a switch that picks a pass, a reloaded
  // shader), so it is collected every time, into storage that stays.
  animated_.clear();
  expose_all_variables(animated_);
  for (const registered_variable_t& entry : animated_.root.entries)
    if (entry.flags & REGISTERED_EVALUATED) evaluate_variable_at(*entry.variable, local);
}

void block_base_t::execute(const render_context_t& context) {
  // Only the first call logs; first_execute stays false afterwards.
  if (!first_execute) return;
  first_execute = false;
  LOG_INF("First execute: %s (%p) local time: %f (global time: %f)", escape_for_log(get_name()).c_str(),
          static_cast<void*>(this), context.local_time, context.time);
}

void block_base_t::expose_variables(variable_registry_t& registry) {
  // The base's two variables are exposed only on a block with no sources; warn_unplayed_keys does
  // the same with can_start_chain.
  if (!sources.empty()) return;
  registry.add(clear_color.get(), exposed_flags);
  registry.add(brightness.get(), exposed_flags);
}

void block_base_t::collect_dependencies(std::vector<block_base_t*>& result,
                                        std::vector<block_base_t*>& visited) {
  // Only what the nested walks return is appended, so the list stays empty: type-3 inputs are
  // rendered on demand by the frame and no chain is activated for them. The walk still guards
  // against input cycles through the visited list.
  engine_t* engine = current_engine();
  auto seen = [&](block_base_t* block) {
    return std::find(visited.begin(), visited.end(), block) != visited.end();
  };
  visited.push_back(this);
  for (const bound_input_t& input : bound_inputs) {
    if (input.type != BOUND_INPUT_BLOCK || !engine) continue;
    block_base_t* found = engine->find_block(input.block_id);
    if (!found || seen(found)) continue;
    found->collect_dependencies(result, visited);
  }
}

// visited_ is cleared first, so each call walks again from this block.
std::vector<block_base_t*> block_base_t::get_dependencies() {
  std::vector<block_base_t*> result;
  visited_.clear();
  collect_dependencies(result, visited_);
  return result;
}

void block_base_t::get_chain_blocks(bool include_self, std::vector<block_base_t*>& out) const {
  // The vector is cleared but keeps its capacity; the const_cast only lets this block sit in a
  // list of mutable pointers.
  out.clear();
  if (include_self) out.push_back(const_cast<block_base_t*>(this));
  for (const block_consumer_t& consumer : consumers) out.push_back(consumer.block);
}

bool block_base_t::has_block_inputs() const {
  for (const bound_input_t& input : bound_inputs)
    if (input.type == BOUND_INPUT_BLOCK) return true;
  return false;
}

// Each camera's pos, dir, up and fov are added under the camera's name. Near and far planes are
// never exposed. Null members are skipped.
void block_base_t::expose_all_variables(variable_registry_t& registry) {
  if (exposes_cameras()) {
    for (const camera_ptr_t& camera : cameras) {
      for (const variable_ptr_t* member : {&camera->pos, &camera->dir, &camera->up, &camera->fov}) {
        if (*member) registry.add_with_prefix(camera->name, member->get(), exposed_flags);
      }
    }
  }
  expose_variables(registry);
}

// Builds a fresh registry named by get_name, so entries carry their full paths, unlike animated_.
std::vector<registered_variable_t> block_base_t::collect_variables() {
  variable_registry_t registry(get_name());
  expose_all_variables(registry);
  std::vector<registered_variable_t> all;
  registry.flatten(all);
  std::vector<registered_variable_t> result;
  for (registered_variable_t& entry : all) {
    if (entry.flags & REGISTERED_EVALUATED) result.push_back(std::move(entry));
  }
  return result;
}

// Returns the fallback both when the variable is null and when its value holds another type.
bool block_base_t::get_bool_variable(const variable_ptr_t& variable, bool fallback) const {
  if (!variable) return fallback;
  const bool* value = std::get_if<bool>(&variable->value.value);
  return value ? *value : fallback;
}

void block_dummy_t::execute(const render_context_t& context) {
  block_base_t::execute(context);
  get_active_camera();
}

block_ptr_t make_dummy_block() { return std::make_shared<block_dummy_t>(); }
