/*
 * Reads and writes render passes in the project file's tables. load_render_pass reads names, state
 * preset ids, topology, samplers, stage tables and format slots, logging a warning and using a
 * default for values it cannot use. load_pass_shader loads one stage through the engine's shader
 * manager and restores the stage's saved "vars" into it before binding them. The save functions
 * write the same keys back, so a loaded pass round-trips. The plural functions do the same over a
 * "renderpass" array.
 */
#include "shaders/render_pass_table.h"

#include <optional>

#include "graphics/input_layout.h"
#include "shaders/render_pass.h"
#include "shaders/shader_manager.h"
#include "support/log.h"
#include "support/log_text.h"
#include "variables/checked_read.h"
#include "variables/engine_context.h"
#include "variables/known_keys.h"
#include "variables/serializer_aux.h"
#include "variables/value_range.h"

namespace {

using serial::value_kind_t;

// The ints of an array; none when any element is not an int.
template <typename int_t>
std::optional<std::vector<int_t>> read_int_array(const serial::value_t& table, const char* key) {
  // A missing array, or one with any non-int element, gives nullopt. An empty array gives an empty
  // vector, so callers can tell "absent" from "empty".
  const serial::value_t& array = table.get(key, value_kind_t::array);
  if (!array.valid) return std::nullopt;
  std::vector<int_t> values;
  for (const auto& item : array.items) {
    if (item->kind != value_kind_t::int_) return std::nullopt;
    values.push_back(static_cast<int_t>(item->payload.i[0]));
  }
  return values;
}

void add_int(serial::value_t& table, const std::string& key, int32_t value) {
  // Stores the value in the first slot of the int payload. The readers use the same slot.
  table.add(key, value_kind_t::int_)->payload.i[0] = value;
}

void add_int_array(serial::value_t& table, const std::string& key, const auto& values) {
  serial::value_t* array = table.add(key, value_kind_t::array);
  for (auto v : values) array->append(value_kind_t::int_)->payload.i[0] = static_cast<int32_t>(v);
}

// The elements are added to slots without clearing it. Missing keys read as 0.
void read_slots(const serial::value_t& table, const char* key, std::vector<format_slot_t>& slots) {
  static const key_list_t slot_keys = {"slot", "fmt"};
  for (const serial::value_t& element : read_array(table, key)) {
    warn_unknown_keys(element, owner_path(element), key, slot_keys);
    slots.push_back({read_int(element, "slot", 0), read_int(element, "fmt", 0)});
  }
}

void write_slots(serial::value_t& table, const char* key, const std::vector<format_slot_t>& slots) {
  // An empty list writes no key, and reading it back finds no array and adds nothing.
  if (slots.empty()) return;
  serial::value_t* array = table.add(key, value_kind_t::array);
  for (const format_slot_t& s : slots) {
    serial::value_t* element = array->append(value_kind_t::table);
    add_int(*element, "slot", s.slot);
    add_int(*element, "fmt", static_cast<int32_t>(s.format));
  }
}

// A preset id that names no preset would leave the pass without a state record, so it never draws:
// the default preset stands in, with a warning.
void set_state_or_default(render_pass_t& pass, const serial::value_t& table, const char* key, int id,
                          bool (render_pass_t::*setter)(int)) {
  // A setter that accepts the id ends the work here. Otherwise preset 1 is applied after the
  // warning.
  if ((pass.*setter)(id)) return;
  LOG_WRN("%s, render pass %s: %s %d is not a preset; using 1", escape_for_log(owner_path(table)).c_str(),
          escape_for_log(pass.name).c_str(), key, id);
  (pass.*setter)(1);
}

}  // namespace

bool load_render_pass(const serial::value_t& table, render_pass_t& pass) {
  // The name is read before the key check so that warnings can name the pass.
  pass.name = read_string(table, "rp-name", "");
  static const key_list_t pass_keys = {"rp-name",          "type",        "topology",
                                       "rasterizer-state", "blend-state", "depth-stencil-state",
                                       "samplers",         "vs",          "gs",
                                       "posteffect",       "ps",          "cs",
                                       "input-format",     "input-slots", "output-format",
                                       "output-slots"};
  warn_unknown_keys(table, owner_path(table) + ", render pass " + pass.name, "a render pass", pass_keys);
  pass.kind = read_int(table, "type", 0);
  // A missing topology defaults to a triangle list. An out-of-range one is replaced by it, with a
  // warning from keep_in_range.
  int32_t topology = read_int(table, "topology", D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  // A topology the device has no primitive for draws nothing.
  keep_in_range(
      owner_path(table) + ", render pass " + pass.name, "topology", topology,
      code_between(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, "a topology"),
      int32_t{D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST});
  pass.geometry.topology = topology;
  const int rasterizer = read_int(table, "rasterizer-state", 1);
  const int blend = read_int(table, "blend-state", 1);
  const int depth_stencil = read_int(table, "depth-stencil-state", 1);
  // nullopt, meaning absent or not all ints, skips sampler setup entirely, just like an empty
  // list.
  auto samplers = read_int_array<int>(table, "samplers");
  // An entry is a register; a stage has 16, and what lies past them is neither bound nor warned about
  // one by one.
  if (samplers && samplers->size() > D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT) {
    LOG_WRN(
        "%s, render pass %s: samplers lists %d registers, more than the %d a stage has; the last %d are "
        "ignored",
        escape_for_log(owner_path(table)).c_str(), escape_for_log(pass.name).c_str(), int(samplers->size()),
        int(D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT),
        int(samplers->size() - D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT));
    // Cut down to the first 16 entries. For example, 18 listed registers log "the last 2 are
    // ignored" and keep entries 0 to 15.
    samplers->resize(D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT);
  }
  // The states are applied only after all three ids are read. Each one falls back to preset 1 on
  // its own.
  set_state_or_default(pass, table, "rasterizer-state", rasterizer, &render_pass_t::set_rasterizer_state);
  set_state_or_default(pass, table, "blend-state", blend, &render_pass_t::set_blend_state);
  set_state_or_default(pass, table, "depth-stencil-state", depth_stencil,
                       &render_pass_t::set_depth_stencil_state);
  if (samplers && !samplers->empty()) {
    pass.set_samplers(*samplers);
    for (size_t i = 0; i < samplers->size(); ++i) {
      // Looks at the last samplers->size() sampler records, one for each listed register in order.
      // A null record means that id named no preset.
      if (!pass.states.samplers[pass.states.samplers.size() - samplers->size() + i])
        LOG_WRN("%s, render pass %s: samplers %d is not a preset; register %d samples with the default",
                escape_for_log(owner_path(table)).c_str(), escape_for_log(pass.name).c_str(), (*samplers)[i],
                int(i));
    }
  }

  const std::pair<const char*, shader_ptr_t*> stages[] = {
      {"vs", &pass.vs}, {"gs", &pass.gs}, {"ps", &pass.ps}, {"cs", &pass.cs}};
  for (const auto& [key, member] : stages) {
    const serial::value_t& stage = read_table(table, key);
    if (!stage.valid) continue;
    // "posteffect" is read only when a "ps" table exists, which matches save_render_pass, which
    // writes it only alongside "ps".
    if (member == &pass.ps) pass.posteffect = read_bool(table, "posteffect", false);
    *member = load_pass_shader(stage);
  }

  // Warns about a pass with no stages, or about an unknown type, only when the table itself was
  // present.
  if (!table.valid) {
    // No table, no pass: the block says whether it needed one.
  } else if (!pass.vs && !pass.gs && !pass.ps && !pass.cs) {
    LOG_WRN("%s, render pass %s: no shader stage; the pass draws nothing",
            escape_for_log(owner_path(table)).c_str(), escape_for_log(pass.name).c_str());
  } else if (pass.kind != RENDER_PASS_GRAPHICS && pass.kind != RENDER_PASS_COMPUTE) {
    // Stages given: the pass still draws or dispatches them, but a pass of neither kind publishes
    // none of their variables, so their keys do not play.
    LOG_WRN(
        "%s, render pass %s: type %d is not 1 (graphics) or 2 (compute); its stages' variables are not "
        "animated",
        escape_for_log(owner_path(table)).c_str(), escape_for_log(pass.name).c_str(), pass.kind);
  }

  // The mask is stored as a 32-bit int and widened back to 64 bits when read.
  pass.input_formats = static_cast<uint64_t>(static_cast<int64_t>(read_int(table, "input-format", 0)));
  read_slots(table, "input-slots", pass.input_slots);
  pass.output_formats = static_cast<uint64_t>(static_cast<int64_t>(read_int(table, "output-format", 0)));
  read_slots(table, "output-slots", pass.output_slots);
  // Always true. Problems are logged and replaced with defaults, so load_render_passes never stops
  // early.
  return true;
}

std::shared_ptr<shader_t> load_pass_shader(const serial::value_t& table) {
  static const key_list_t stage_keys = {"type", "filename", "entrypoint", "vs-layout", "vars"};
  warn_unknown_keys(table, owner_path(table), "a shader stage", stage_keys);
  // Stage types are the flag values 1, 2, 4 and 8 named in the warning. Anything else loads
  // nothing and returns null.
  const int32_t stage = read_int(table, "type", 0);
  const std::string filename = read_string(table, "filename", "");
  const std::string entry_point = read_string(table, "entrypoint", "");
  const auto layout = read_int_array<uint32_t>(table, "vs-layout");
  if (stage != SHADER_STAGE_VERTEX && stage != SHADER_STAGE_GEOMETRY && stage != SHADER_STAGE_PIXEL &&
      stage != SHADER_STAGE_COMPUTE) {
    warn_value_used_instead(owner_path(table), "stage type", value_text(stage), "is not 1, 2, 4 or 8",
                            "no shader for " + escape_for_log(filename));
    return nullptr;
  }
  shader_request_t request(stage, filename, entry_point, 1);
  // A layout is kept only for a vertex stage. On other stages it is read but ignored.
  if (stage == SHADER_STAGE_VERTEX && layout) request.vs_layout = *layout;
  // A code of no vertex format adds no element, and the layout then fails against the shader's inputs.
  for (uint32_t code : request.vs_layout)
    if (code < VF_POS || code > VF_COLOR_U32)
      warn_value_used_instead(owner_path(table), "vs-layout code", value_text(int32_t(code)),
                              "is not a vertex format (1 to 13)", "no element for it");
  auto shader = engine_context->shader_manager->load_shader(request);
  // A shader that did not reach the ready state returns without its vars restored or bound.
  if (shader->state != SHADER_STATE_READY) return shader;
  const serial::value_t& vars = read_table(table, "vars");
  if (!vars.children.empty()) {
    // The stage table's parent is the pass table. Its "rp-name" goes into vars_owner so that
    // bind_variables' warnings name the block and the pass.
    const serial::value_t* pass = table.parent;
    const std::string rp_name = pass ? pass->get("rp-name", value_kind_t::string).text : std::string();
    shader->vars_owner = owner_path(table) + ", render pass " + rp_name;
  }
  // Each saved variable is filed under its "cbuffer:entry" key. bind_variables then matches the
  // keys to the constants and drops those that match nothing.
  for (const auto& [name, child] : vars.children) {
    auto variable = make_empty_variable();
    load_variable(*child, *variable);
    shader->variables[name] = variable;
  }
  // Bound now rather than at the first draw, so that the block animates them before its first
  // frame: its first frame would otherwise show the saved values.
  shader->bind_variables();
  return shader;
}

void save_render_pass(serial::value_t& table, const render_pass_t& pass) {
  table.add_string("rp-name", pass.name);
  add_int(table, "type", pass.kind);
  add_int(table, "topology", pass.geometry.topology);
  // The ids written are the ones recorded on the pass's states, which may be the preset 1 that
  // set_state_or_default fell back to.
  add_int(table, "rasterizer-state", pass.states.rasterizer_id);
  add_int(table, "blend-state", pass.states.blend_id);
  add_int(table, "depth-stencil-state", pass.states.depth_stencil_id);
  add_int_array(table, "samplers", pass.states.sampler_ids);
  // Only the stages that are present get a table, so load_render_pass's read_table finds the
  // absent ones invalid and skips them.
  if (pass.vs) save_pass_shader(*table.add("vs", value_kind_t::table), *pass.vs);
  if (pass.gs) save_pass_shader(*table.add("gs", value_kind_t::table), *pass.gs);
  if (pass.ps) {
    table.add("posteffect", value_kind_t::bool_)->payload.i[0] = pass.posteffect ? 1 : 0;
    save_pass_shader(*table.add("ps", value_kind_t::table), *pass.ps);
  }
  if (pass.cs) save_pass_shader(*table.add("cs", value_kind_t::table), *pass.cs);
  add_int(table, "input-format", static_cast<int32_t>(static_cast<uint32_t>(pass.input_formats)));
  write_slots(table, "input-slots", pass.input_slots);
  add_int(table, "output-format", static_cast<int32_t>(static_cast<uint32_t>(pass.output_formats)));
  write_slots(table, "output-slots", pass.output_slots);
}

void save_pass_shader(serial::value_t& table, const shader_t& shader) {
  add_int(table, "type", shader.stage);
  table.add_string("filename", shader.path.full);
  table.add_string("entrypoint", shader.entry_point);
  if (shader.stage == SHADER_STAGE_VERTEX && !shader.vs_layout.empty())
    add_int_array(table, "vs-layout", shader.vs_layout);
  // A shader with no variables writes no "vars" key at all.
  if (shader.variables.empty()) return;
  serial::value_t* vars = table.add("vars", value_kind_t::table);
  for (const auto& [key, variable] : shader.variables)
    if (variable) save_variable(*vars->add(key, value_kind_t::table), *variable);
}

const serial::value_t& read_pass_table(const serial::value_t& block_table, std::string_view key) {
  const serial::value_t& passes = read_table(block_table, key);
  // Only an absent key gets this warning. A key that is present but not a table still reads as
  // invalid, but without the warning.
  if (!passes.valid && !block_table.children.contains(std::string(key)))
    LOG_WRN("%s: %s is missing; the block draws nothing", escape_for_log(owner_path(block_table)).c_str(),
            escape_for_log(key).c_str());
  return passes;
}

bool load_render_passes(const serial::value_t& table, std::vector<std::shared_ptr<render_pass_t>>& passes) {
  static const key_list_t list_keys = {"renderpass"};
  warn_unknown_keys(table, owner_path(table), "a list of render passes", list_keys);
  // Each element is loaded into a fresh pass and added in array order. passes is appended to, not
  // replaced.
  for (const serial::value_t& element : read_array(table, "renderpass")) {
    auto pass = make_render_pass();
    if (!load_render_pass(element, *pass)) return false;
    passes.push_back(std::move(pass));
  }
  return true;
}

void save_render_passes(serial::value_t& table, const std::vector<std::shared_ptr<render_pass_t>>& passes) {
  // A null pass is skipped, and an empty list writes no "renderpass" array.
  if (passes.empty()) return;
  serial::value_t* array = table.add("renderpass", value_kind_t::array);
  for (const auto& pass : passes)
    if (pass) save_render_pass(*array->append(value_kind_t::table), *pass);
}
