/*
 * Bloom post effect. Each frame it picks a source image: the colour input while "use-threshold" is
 * on, and the second ("Emissive") input otherwise. It renders that source into a chain of
 * half-size level targets, downsamples down the chain and upsamples back up it. It then copies the
 * image to the output and draws the largest level over it. The four passes come from
 * shaders/bloom.toml or the saved "shaderdesc" table, and find_passes must rerun whenever passes
 * changes because the pass pointers point into it. get_bound_inputs, expose_variables and
 * list_drawn_variables follow the same threshold switch as execute.
 */
#include "blocks/block_bloom.h"

#include <algorithm>

#include "blocks/block_passes.h"
#include "engine/block_factory.h"
#include "graphics/graphics_resources.h"
#include "graphics/render_target.h"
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

constexpr int32_t threshold_flags = 0x10;
constexpr int32_t exposed_flags = 7;
constexpr int min_level_size = 16;
// Clear colour for the first draw into each level; the upsample draws pass nullptr there instead
// and draw over what the level already holds.
constexpr float transparent_black[4] = {0.0f, 0.0f, 0.0f, 0.0f};

variable_ptr_t make_use_threshold() { return construct_variable("use-threshold", VT_BOOL, true, threshold_flags); }
// Used by the constructor and, in load, as the replacement given to variable_of_type; the range 0
// to 1 with default 0 leaves the history mix off until it is raised.
variable_ptr_t make_history() {
  return construct_ranged_variable("history", VT_FLOAT, 0.0f, 0.0f, 1.0f, VAR_FLAG_HAS_MIN | VAR_FLAG_HAS_MAX);
}

// Field-by-field comparison for get_bound_inputs; a field left out here would not cause the list
// to be reassigned when only that field differs.
bool same_input(const bound_input_t& a, const bound_input_t& b) {
  return a.type == b.type && a.mode == b.mode && a.display_name == b.display_name && a.dim.x == b.dim.x &&
         a.dim.y == b.dim.y && a.system_texture == b.system_texture && a.texture_path == b.texture_path &&
         a.block_id == b.block_id && a.layer_offset == b.layer_offset && a.layer == b.layer &&
         a.is_dynamic == b.is_dynamic;
}

}  // namespace

// This single "Input" entry equals colour_input_, so with the threshold on by default the first
// get_bound_inputs call finds the list already as wanted.
block_bloom_t::block_bloom_t() : block_base_t("bloom") {
  bound_inputs.push_back(make_layer_input("Input", 0));
  use_threshold = make_use_threshold();
  history = make_history();
  register_variable(use_threshold);
  register_variable(history);
}

block_bloom_t::~block_bloom_t() = default;

bool block_bloom_t::default_init() {
  block_base_t::default_init();
  auto loaded = load_render_passes_from_desc("shaders/bloom.toml");
  if (!loaded) {
    LOG_WRN("Error loading shader desc: %s: %s", "shaders/bloom.toml",
            escape_message_for_log(loaded.error()).c_str());
    return false;
  }
  passes = std::move(*loaded);
  return find_passes();
}

bool block_bloom_t::find_passes() {
  return find_named_passes(passes,
                           {{"pre-filter", &pre_filter},
                            {"bloom-texture", &bloom_texture},
                            {"downsample-13", &downsample_13},
                            {"upsample-tent", &upsample_tent}},
                           "unable to find rp, ", *this);
}

// Variables are cloned only when the other block is also a bloom; the pass pointers are then
// looked up again in this block's own passes.
bool block_bloom_t::copy_from(const block_base_t& other) {
  block_base_t::copy_from(other);
  if (const auto* bloom = dynamic_cast<const block_bloom_t*>(&other)) {
    if (bloom->use_threshold) use_threshold = clone_variable(*bloom->use_threshold);
    if (bloom->history) history = clone_variable(*bloom->history);
  }
  return find_passes();
}

bool block_bloom_t::load(const serial::value_t& table) {
  // The base reads the two variable tables with the base variables.
  if (!block_base_t::load(table)) return false;
  use_threshold = variable_of_type(use_threshold, VT_BOOL, make_use_threshold(), name);
  history = variable_of_type(history, VT_FLOAT, make_history(), name);
  passes.clear();
  if (!load_render_passes(read_pass_table(table, "shaderdesc"), passes)) return false;
  return find_passes();
}

void block_bloom_t::save(serial::value_t& table) const {
  block_base_t::save(table);
  save_render_passes(*table.add("shaderdesc", serial::value_kind_t::table), passes);
}

void block_bloom_t::expose_variables(variable_registry_t& registry) {
  block_base_t::expose_variables(registry);
  registry.add(history.get(), exposed_flags);
  registry.add(use_threshold.get(), exposed_flags);
  // Only one of the two first passes is exposed: pre_filter while the threshold is on,
  // bloom_texture while it is off, the same one execute draws first.
  for (render_pass_t* pass : {threshold() ? pre_filter : bloom_texture, downsample_13, upsample_tent})
    if (pass) pass->collect_variables(registry);
}

const std::vector<bound_input_t>& block_bloom_t::get_bound_inputs() {
  // Follows "use-threshold" live: the emissive light is read only while it is off. Entries that
  // are already as wanted are kept, so steady frames allocate nothing.
  const std::vector<bound_input_t>& wanted = threshold() ? colour_input_ : emissive_inputs_;
  // The four-iterator std::equal also compares lengths, so going from two entries to one counts as
  // a change.
  if (!std::equal(bound_inputs.begin(), bound_inputs.end(), wanted.begin(), wanted.end(), same_input))
    bound_inputs = wanted;
  return bound_inputs;
}

void block_bloom_t::execute(const render_context_t& context) {
  block_base_t::execute(context);
  render_target_t* in0 = context.input_targets.empty() ? nullptr : context.input_targets[0];
  if (!in0 || context.outputs.empty() || !context.outputs[0]) return;
  const bool use_threshold_now = threshold();
  ID3D11ShaderResourceView* source = nullptr;
  // With the threshold off the source is the second input target's view if it has one, else the
  // second raw input view; with neither, nothing is drawn and the output is left as it is.
  if (use_threshold_now) {
    source = in0->srv;
  } else if (context.input_targets.size() > 1 && context.input_targets[1] && context.input_targets[1]->srv) {
    source = context.input_targets[1]->srv;
  } else if (context.input_views.size() > 1 && context.input_views[1]) {
    source = context.input_views[1];
  }
  if (!source) return;
  render_target_t* out0 = context.outputs[0];
  const int w = static_cast<int>(in0->viewport.Width);
  const int h = static_cast<int>(in0->viewport.Height);

  render_target_t* image = in0;
  // A history variable that holds no float counts as 0, which skips the mix.
  const float mix = std::get_if<float>(&history->value.value) ? std::get<float>(history->value.value) : 0.0f;
  if (mix > 0.0f) {
    auto mixed = make_level_target(w, h);
    const bool fresh = !history_target || static_cast<int>(history_target->viewport.Width) != w ||
                       static_cast<int>(history_target->viewport.Height) != h;
    // A new history target holds whatever the pool left in it: the first frame mixes the input with
    // itself instead.
    render_target_t* previous = fresh ? in0 : history_target.get();
    engine_context->shader_manager->blend(in0, previous, *mixed, BLEND_LERP, float4{mix, 0.0f, 0.0f, 0.0f});
    // The mixed image becomes next frame's previous image, but it replaces the input only in the
    // final blit; the level chain still reads source, so the trail shows in the base image, not in
    // the glow.
    history_target = std::move(mixed);
    image = history_target.get();
  }

  // Level sizes: halves while both sides stay at least 16; the smallest one is left out.
  int count = 0;
  // Example: 1920x1080 gives 960x540, 480x270, 240x135, 120x67, 60x33 and 30x16 before 15x8 fails,
  // so count is 6 and levels is 5, ending at 60x33. 40x40 gives only 20x20, count 1, which is kept
  // as one level. Any side below 32 gives count 0 and nothing is drawn.
  for (int lw = w / 2, lh = h / 2; lw >= min_level_size && lh >= min_level_size; lw /= 2, lh /= 2) ++count;
  if (count == 0) return;
  const int levels = count == 1 ? 1 : count - 1;
  render_pass_t* first = use_threshold_now ? pre_filter : bloom_texture;
  // With one level the down and up loops run no iterations, so downsample_13 is required only when
  // there are more levels.
  if (!first || !upsample_tent || (levels > 1 && !downsample_13)) return;

  levels_.resize(static_cast<size_t>(levels));
  for (int i = 0, lw = w / 2, lh = h / 2; i < levels; ++i, lw /= 2, lh /= 2) levels_[i] = make_level_target(lw, lh);

  // Down the chain: the first pass reads the source into the largest level, then each smaller
  // level is drawn from the one above it.
  first->draw_fullscreen_to_target(levels_[0].get(), {source}, transparent_black);
  for (int i = 1; i < levels; ++i)
    downsample_13->draw_fullscreen_to_target(levels_[i].get(), {levels_[i - 1]->srv.p}, transparent_black);
  // Back up: each level, starting from the smallest, is drawn into the next larger one, ending at
  // level 0.
  for (int i = levels - 1; i >= 1; --i)
    upsample_tent->draw_fullscreen_to_target(levels_[i - 1].get(), {levels_[i]->srv.p}, nullptr);
  // The output first receives the image (the input or the history mix), then upsample_tent draws
  // level 0 over it without a clear.
  engine_context->shader_manager->blit(*image, *out0, float4{1.0f, 1.0f, 1.0f, 1.0f});
  upsample_tent->draw_fullscreen_to_target(out0, {levels_[0]->srv.p}, nullptr);
  // The level targets are dropped after each frame and made anew on the next; only the vector's
  // storage stays.
  for (auto& level : levels_) level.reset();
}

block_ptr_t make_bloom_block() { return std::make_shared<block_bloom_t>(); }

namespace {
const block_class_registrar_t registrar{"bloom", make_bloom_block};
}  // namespace

void block_bloom_t::add_table_keys(key_list_t& keys) const {
  block_base_t::add_table_keys(keys);
  // The same "shaderdesc" key that save writes and load reads.
  keys.insert(keys.end(), {"shaderdesc"});
}

void block_bloom_t::list_drawn_variables(std::vector<drawn_variable_t>& out) const {
  block_base_t::list_drawn_variables(out);
  for (const render_pass_t* pass : {threshold() ? pre_filter : bloom_texture, downsample_13, upsample_tent})
    add_pass_variables(pass, out);
}
