/*
 * Maps the input image through one of four full-screen operator passes, chosen by the tonemapper
 * code, optionally followed by an FXAA pass. The four operators come from one shader file by entry
 * point, FXAA from its own file, and all five get the same states and sampler. load, save and
 * add_table_keys share the per-operator table keys of operator_infos. execute either draws the
 * operator straight to the current target, or into a temporary target that FXAA then reads while
 * writing the output.
 */
#include "blocks/block_tonemapping.h"

#include "blocks/block_passes.h"
#include "engine/block_factory.h"
#include "graphics/graphics_resources.h"
#include "graphics/graphics_runtime.h"
#include "graphics/render_target.h"
#include "shaders/render_pass.h"
#include "shaders/render_pass_table.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/systems.h"
#include "variables/checked_read.h"
#include "variables/range_value.h"
#include "variables/serializer_aux.h"

namespace {

// Indexed by tonemapper code: operator_infos[i] belongs to operators[i], so the order here must
// match the enum values.
struct operator_info_t {
  const char* entry_point;
  const char* table_key;
};
constexpr std::array<operator_info_t, 4> operator_infos = {{
    {"PsReinhard", "rp-reinhard"},
    {"PsReinhardLuma", "rp-reinhard-luma"},
    {"PsReinhardLumaWhite", "rp-reinhard-luma-white"},
    {"PsFilmicHejl", "rp-filmic-hejl"},
}};
const char* fxaa_key = "rp-fxaa";
const char* operators_file = "shaders/tonemapping.hlsl";
constexpr int32_t fxaa_flags = 0x10;
constexpr int32_t exposed_flags = 7;

// A fresh variable on each call, so load can pass one as the fallback and another as the default
// without the two being shared.
variable_ptr_t make_use_fxaa() { return construct_variable("use-fxaa", VT_BOOL, true, fxaa_flags); }

}  // namespace

block_tonemapping_t::block_tonemapping_t() : block_base_t("tonemapping") {
  // build_passes, load and save dereference every pass without a null check, relying on all five
  // being created here.
  for (auto& pass : operators) pass = make_render_pass();
  fxaa = make_render_pass();
  bound_inputs.push_back(make_layer_input("Input", 0));
}

block_tonemapping_t::~block_tonemapping_t() = default;

bool block_tonemapping_t::default_init() {
  block_base_t::default_init();
  use_fxaa = make_use_fxaa();
  return build_passes();
}

bool block_tonemapping_t::build_passes() {
  for (size_t i = 0; i < operators.size(); ++i)
    operators[i]->load_fullscreen_shaders(operators_file, operator_infos[i].entry_point);
  fxaa->load_fullscreen_shaders("shaders/posteffects/fxaa.post.hlsl", "FxaaPS");
  for (auto* pass : {operators[0].get(), operators[1].get(), operators[2].get(), operators[3].get(), fxaa.get()}) {
    pass->set_states(2, 1, 2);
    pass->set_samplers({5});
  }
  return true;
}

bool block_tonemapping_t::copy_from(const block_base_t& other) {
  block_base_t::copy_from(other);
  // A source of another type copies only the base state and still reports success.
  const auto* source = dynamic_cast<const block_tonemapping_t*>(&other);
  if (!source) return true;
  for (size_t i = 0; i < operators.size(); ++i) operators[i] = source->operators[i]->clone();
  fxaa = source->fxaa->clone();
  // A null use_fxaa in the source leaves this block's own variable in place.
  if (source->use_fxaa) use_fxaa = clone_variable(*source->use_fxaa);
  tonemapper = source->tonemapper;
  return true;
}

bool block_tonemapping_t::load(const serial::value_t& table) {
  if (!block_base_t::load(table)) return false;
  tonemapper = read_int(table, "tonemapper", TONEMAPPER_REINHARD);
  // Example: code 4 with four operators falls outside 0..3, so selected_pass returns null and
  // execute returns before drawing.
  if (tonemapper < 0 || tonemapper >= static_cast<int32_t>(operators.size())) {
    // Kept as read: such a block draws nothing, which the picture shows, so say why.
    LOG_WRN("Block %s: tonemapper %d is not an operator (0 to %d); the block draws nothing",
            escape_for_log(name).c_str(), tonemapper, int(operators.size()) - 1);
  }
  // Without its table, or of another type, "use-fxaa" is what a new block has: on.
  use_fxaa = variable_of_type(load_variable_at(table, "use-fxaa", make_use_fxaa()), VT_BOOL, make_use_fxaa(), name);
  // The operator in use draws nothing without its table, so only its absence is named.
  for (size_t i = 0; i < operators.size(); ++i) {
    const char* key = operator_infos[i].table_key;
    // An out-of-range code matches no index, so every operator is then read with read_table.
    const bool selected = static_cast<int32_t>(i) == tonemapper;
    load_render_pass(selected ? read_pass_table(table, key) : read_table(table, key), *operators[i]);
  }
  load_render_pass(read_table(table, fxaa_key), *fxaa);
  return true;
}

void block_tonemapping_t::save(serial::value_t& table) const {
  block_base_t::save(table);
  // The code is written as it was read, out-of-range values included, so such a block saves and
  // reloads unchanged.
  table.add("tonemapper", serial::value_kind_t::int_)->payload.i[0] = tonemapper;
  // With use_fxaa null no table is written, and load then falls back to the default of on.
  if (use_fxaa) save_variable(*table.add("use-fxaa", serial::value_kind_t::table), *use_fxaa);
  // All four operators are saved, not only the selected one, so each pass's settings stay in the
  // table when the code changes.
  for (size_t i = 0; i < operators.size(); ++i)
    save_render_pass(*table.add(operator_infos[i].table_key, serial::value_kind_t::table), *operators[i]);
  save_render_pass(*table.add(fxaa_key, serial::value_kind_t::table), *fxaa);
}

render_pass_t* block_tonemapping_t::selected_pass() const {
  if (tonemapper < 0 || tonemapper >= static_cast<int32_t>(operators.size())) return nullptr;
  return operators[static_cast<size_t>(tonemapper)].get();
}

void block_tonemapping_t::expose_variables(variable_registry_t& registry) {
  block_base_t::expose_variables(registry);
  if (use_fxaa) registry.add(use_fxaa.get(), exposed_flags);
  // Only the selected operator's variables are exposed, under "tonemapping"; FXAA's pass variables
  // are not exposed here.
  if (render_pass_t* pass = selected_pass()) pass->collect_variables_prefixed("tonemapping", registry);
}

void block_tonemapping_t::execute(const render_context_t& context) {
  block_base_t::execute(context);
  render_pass_t* pass = selected_pass();
  render_target_t* in0 = context.input_targets.empty() ? nullptr : context.input_targets[0];
  render_target_t* out0 = context.outputs.empty() ? nullptr : context.outputs[0];
  if (!pass || !pass->ps || !in0 || !out0) return;
  // A null use_fxaa counts as on. When FXAA is off, or has no pixel shader, the operator draws
  // without any target being set here, into whichever target is current.
  if (!get_bool_variable(use_fxaa, true) || !fxaa->ps) {
    pass->ps->resources[0].srv = in0->srv;
    pass->draw_fullscreen();
    return;
  }
  // The operator's result is held in an 8-bit UNORM target the size of the input's viewport, so
  // FXAA can read it as a texture; a 1920×1080 viewport gives a 1920×1080 temporary.
  auto mapped = S(resources)->create_render_target(RT_SIZE_EXPLICIT, static_cast<int>(in0->viewport.Width),
                                                   static_cast<int>(in0->viewport.Height),
                                                   DXGI_FORMAT_R8G8B8A8_UNORM, RT_TEMPORARY | RT_SRV);
  graphics_runtime_t& runtime = *S(runtime);
  runtime.set_render_target(mapped.get(), nullptr, false);
  pass->ps->resources[0].srv = in0->srv;
  pass->draw_fullscreen();
  // The output is bound only after the operator has drawn into the temporary, so FXAA reads one
  // target and writes the other.
  runtime.set_render_target(out0, nullptr, false);
  fxaa->ps->resources[0].srv = mapped->srv;
  fxaa->draw_fullscreen();
}

block_ptr_t make_tonemapping_block() { return std::make_shared<block_tonemapping_t>(); }

namespace {
const block_class_registrar_t registrar{"tonemapping", make_tonemapping_block};
}  // namespace

void block_tonemapping_t::add_table_keys(key_list_t& keys) const {
  block_base_t::add_table_keys(keys);
  keys.insert(keys.end(), {"tonemapper", "use-fxaa", fxaa_key});
  // One key per operator, in the same order as save writes them.
  for (const operator_info_t& info : operator_infos) keys.push_back(info.table_key);
}

void block_tonemapping_t::list_drawn_variables(std::vector<drawn_variable_t>& out) const {
  block_base_t::list_drawn_variables(out);
  if (use_fxaa) out.push_back({use_fxaa->name, use_fxaa.get()});
  add_pass_variables(selected_pass(), out);
  // FXAA's variables are listed under the same test execute uses; whether its shader exists is not
  // checked here.
  if (get_bool_variable(use_fxaa, true)) add_pass_variables(fxaa.get(), out);
}
