// Frame rendering: every chain of the frame block by block into pooled targets, the blends, copies
// and fades between them, the output cache, and the presentation through gamma and FXAA.
#include <algorithm>
#include <exception>
#include <limits>
#include <string>

#include <fmt/printf.h>

#include "engine/engine_impl.h"
#include "engine/engine_presentation.h"
#include "graphics/graphics_resources.h"
#include "graphics/graphics_runtime.h"
#include "graphics/graphics_system.h"
#include "graphics/render_target.h"
#include "media/texture_manager.h"
#include "shaders/render_pass.h"
#include "shaders/render_pass_desc.h"
#include "shaders/shader_manager.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/systems.h"

namespace {

// Every chain target comes from the pool with a shader view, mips and depth. Mips are regenerated
// after each write, because a pooled target may still carry mips from an earlier use.
constexpr uint32_t temporary_flags = RT_SRV | RT_MIPS | RT_TEMPORARY | RT_DEPTH;
constexpr float4 no_tint = {1, 1, 1, 1};

// The target is lent by the pool; it becomes available again once the last shared_ptr to it is
// released, which render_chain relies on when it clears its entries.
std::shared_ptr<render_target_t> temporary_target(int width, int height, DXGI_FORMAT format) {
  return S(resources)->create_render_target(RT_SIZE_EXPLICIT, width, height, format, temporary_flags);
}

// Target type 3 gives an 8-bit UNORM target, type 2 a 32-bit float one, and any other value 16-bit
// float.
DXGI_FORMAT colour_format(int target_type) {
  if (target_type == 3) return DXGI_FORMAT_R8G8B8A8_UNORM;
  if (target_type == 2) return DXGI_FORMAT_R32G32B32A32_FLOAT;
  return DXGI_FORMAT_R16G16B16A16_FLOAT;
}

// A null handle is skipped, so publishing never depends on every system variable having been
// created.
void publish(const variable_ptr_t& variable, const typed_value_t& value) {
  if (variable) variable->value.set(value);
}

bool can_render() { return g_systems && S(runtime) && S(resources) && engine_context->shader_manager; }

void generate_mips(render_target_t& target) {
  ID3D11DeviceContext* device_context = S(gsys) ? S(gsys)->get_context() : nullptr;
  if (device_context && target.srv) device_context->GenerateMips(target.srv.get());
}

// Keeps the storage of one level of chain rendering for as long as the level is in use.
class chain_level_scope_t {
 public:
  // Each nesting depth of render_chain gets its own level, created only the first time that depth
  // is reached and reused in later frames. The levels are held by unique_ptr, so a level stays at
  // the same address even when a deeper nested call grows the vector.
  chain_level_scope_t(std::vector<std::unique_ptr<chain_level_t>>& levels, size_t& depth) : depth_(depth) {
    if (levels.size() == depth) levels.push_back(std::make_unique<chain_level_t>());
    level_ = levels[depth++].get();
  }
  ~chain_level_scope_t() { --depth_; }
  chain_level_scope_t(const chain_level_scope_t&) = delete;
  chain_level_scope_t& operator=(const chain_level_scope_t&) = delete;
  chain_level_t& level() { return *level_; }

 private:
  size_t& depth_;
  chain_level_t* level_ = nullptr;
};

}  // namespace

// Gamma is applied only when the project asks for it and the chain does no tonemapping of its own.
// FXAA is applied when the root's do_fxaa is set (true by default) and the chain has no FXAA pass
// of its own.
presentation_t choose_presentation(const render_chain_t& chain, const project_settings_t& settings) {
  presentation_t result;
  result.gamma = settings.gamma && !chain.has_tonemapping;
  bool root_fxaa = chain.root && chain.root->get_bool_variable(chain.root->do_fxaa, true);
  result.fxaa = root_fxaa && !chain.has_fxaa;
  return result;
}

// A block fade takes precedence over a camera fade. Example: a block fade of 0.3 with a camera
// fade of 0.7 gives 0.3, a camera fade alone gives 0.7, and neither gives no value.
std::optional<float> chain_fade_weight(std::optional<float> block_fade, std::optional<float> camera_fade) {
  if (camera_fade) return block_fade ? *block_fade : *camera_fade;
  return block_fade;
}

// A description that fails to load leaves its pass null; render_frame then leaves that step out.
void engine_impl_t::load_default_post_effects() {
  if (auto gamma = load_render_pass_from_desc("shaders/posteffects/gamma22.toml")) {
    gamma_pass = *gamma;
  } else {
    LOG_WRN("Unable to load default gamma: %s", escape_message_for_log(gamma.error()).c_str());
  }
  if (auto fxaa = load_render_pass_from_desc("shaders/posteffects/fxaa.post.toml")) {
    fxaa_pass = *fxaa;
  } else {
    LOG_WRN("Unable to load default fxaa: %s", escape_message_for_log(fxaa.error()).c_str());
  }
}

// Stamped with the current cache_frame, so the entry survives the aging pass of the next frame.
void engine_impl_t::store_cached_output(int id, const std::shared_ptr<render_target_t>& target) {
  output_cache[id] = cached_output_t{target, cache_frame};
}

void engine_impl_t::render_frame(render_target_t* backbuffer) {
  float t = get_cur_time();
  // The first call starts from its own time, so its dt is 0. A backward seek is clamped to a dt of
  // 0 rather than a negative one.
  static float last_time = t;
  float dt = std::max(t - last_time, 0.0f);
  last_time = t;
  // Without a back buffer the timeline is still linked and the cache aged, so the links and the
  // cache stay those of the current time.
  const bool drawing = backbuffer && can_render();
  // frame_targets keeps this frame's cached and nested outputs alive while blocks read them;
  // clearing it here returns last frame's targets to the pool.
  frame_targets.clear();
  rendering_roots.clear();
  // Before any block looks at its passes: what a block tests and sets is then the version it draws.
  use_newest_shader_versions();

  int width = 0;
  int height = 0;
  if (drawing) {
    const float background[4] = {0.1f, 0.2f, 0.5f, 1.0f};
    S(runtime)->clear_render_target(backbuffer, background);
    width = static_cast<int>(backbuffer->viewport.Width);
    height = static_cast<int>(backbuffer->viewport.Height);
  }

  const std::vector<block_base_t*>& blocks_in_order = frame_blocks();
  // Blocks are linked and chains built even when not drawing, so the links follow the current
  // time.
  link_blocks(blocks_in_order, chain_storage_);
  const std::vector<render_chain_t>& chains = build_chains(blocks_in_order, t, chain_storage_);
  if (drawing) report_layer_inputs_outside_chains(blocks_in_order, chains);

  // Aging: only entries stamped in the previous frame survive. Example: an output stored at t = 5
  // survives the frame at 5.016 and is dropped at the next frame unless a read or a store restamps
  // it. While paused, t repeats and the entries stay.
  cache_prev_frame = cache_frame;
  cache_frame = t;
  std::erase_if(output_cache, [&](const auto& entry) { return entry.second.stamp != cache_prev_frame; });

  if (!drawing || chains.empty()) return;
  std::shared_ptr<render_target_t> output;
  // Every chain is rendered for its side effects (the cache and the blocks' last contexts), but
  // only the last chain's output reaches the screen.
  for (const render_chain_t& chain : chains) output = render_chain(chain, width, height, t, dt);
  if (!output) return;

  // The presentation follows the last chain, the one whose output is shown.
  presentation_t present = choose_presentation(chains.back(), settings);
  render_pass_t* gamma = present.gamma ? gamma_pass.get() : nullptr;
  render_pass_t* fxaa = present.fxaa ? fxaa_pass.get() : nullptr;
  // Both run whenever either is wanted; a pass that failed to load is left out.
  if (gamma || fxaa) {
    gamma = gamma_pass.get();
    fxaa = fxaa_pass.get();
  }
  if (gamma && fxaa) {
    // Gamma writes into an intermediate 16-bit float target that FXAA then reads, drawing to the
    // back buffer.
    auto graded = temporary_target(width, height, DXGI_FORMAT_R16G16B16A16_FLOAT);
    gamma->draw_fullscreen_to_target(graded.get(), {output->srv.get()}, nullptr);
    fxaa->draw_fullscreen_to_target(backbuffer, {graded->srv.get()}, nullptr);
  } else if (gamma || fxaa) {
    (gamma ? gamma : fxaa)->draw_fullscreen_to_target(backbuffer, {output->srv.get()}, nullptr);
  } else {
    // Neither pass available: the chain output is copied to the back buffer untouched.
    engine_context->shader_manager->blit(*output, *backbuffer, no_tint);
  }
}

std::shared_ptr<render_target_t> engine_impl_t::render_chain(const render_chain_t& chain, int width,
                                                             int height, float t, float dt) {
  // An empty chain, a chain without a root, or missing graphics services give no output; the
  // caller treats this as nothing to read or show.
  if (chain.members.empty() || !chain.root || !can_render()) return nullptr;
  shader_manager_t& shaders = *engine_context->shader_manager;
  std::optional<float> block_fade = chain.root->get_block_fade();
  std::optional<float> camera_fade = chain.root->get_camera_fade();
  // One scratch target per chain: blend-mode blocks draw into it before blending, and the camera
  // and chain fades pass through it.
  auto shared = temporary_target(width, height, DXGI_FORMAT_R16G16B16A16_FLOAT);
  // Marks this chain as in progress so resolve_input can refuse a block input that leads back into
  // it.
  rendering_roots.push_back(chain.root);

  chain_level_scope_t scope(chain_levels_, chain_depth_);
  std::vector<chain_output_t>& entries = scope.level().entries;
  render_context_t& context = scope.level().context;
  entries.clear();
  for (size_t i = 0; i < chain.members.size(); ++i) {
    block_base_t& block = *chain.members[i];
    chain_output_t* previous = entries.empty() ? nullptr : &entries.back();
    // The camera fade is applied once, at the first camera-override block that has an image below
    // it. The image below is faded through the scratch target and copied back. Resetting
    // camera_fade keeps the chain's end from fading it again.
    if (block.camera_override && previous && camera_fade) {
      shaders.blit(*previous->colour, *shared, {0, 0, 0, *camera_fade});
      shaders.blit(*shared, *previous->colour, no_tint);
      // The faded image is what the blocks above read, through mip-filtered samplers too.
      generate_mips(*previous->colour);
      camera_fade.reset();
    }
    bool clear_colour = block.get_bool_variable(block.do_clear_color, true);
    // Depth is cleared only for blocks that support a depth clear; both clear flags default to
    // true.
    bool clear_depth = block.supports_depth_clear() && block.get_bool_variable(block.do_clear_depth, true);
    bool passthrough = block.get_bool_variable(block.do_ext_passthrough, false);

    chain_output_t entry;
    entry.colour = temporary_target(width, height, colour_format(block.get_render_target_type()));
    // A passthrough block shares the second target of the block below instead of getting a fresh
    // one, so that output carries upward unchanged.
    entry.second = passthrough && previous ? previous->second
                                           : temporary_target(width, height, DXGI_FORMAT_R16G16B16A16_FLOAT);
    entries.push_back(entry);
    // Looked up again because push_back may have reallocated entries, which would leave the
    // earlier pointer dangling.
    previous = entries.size() > 1 ? &entries[entries.size() - 2] : nullptr;

    block.update_variables(t, false);
    context.time = t;
    context.delta_time = dt;
    context.local_time = t - block.start_time;
    const std::vector<bound_input_t>& inputs = block.get_bound_inputs();
    context.input_targets.assign(inputs.size(), nullptr);
    context.input_views.assign(inputs.size(), nullptr);
    // A block input may render another chain here, one level deeper; this level's entries stay
    // untouched meanwhile.
    for (size_t k = 0; k < inputs.size(); ++k)
      resolve_input(inputs[k], i, entries, context, k, width, height, t, dt);
    report_unwritten_second_outputs(block, inputs, i, entries);

    std::optional<float4> second_clear;
    // The fresh second target starts with the largest float in its first channel. A passthrough
    // block gets no clear, so the shared content survives.
    if (!passthrough) second_clear = float4{std::numeric_limits<float>::max(), 0, 0, 0};
    std::optional<float4> colour_clear;
    if (clear_colour) {
      const color_t* c = block.clear_color ? std::get_if<color_t>(&block.clear_color->value.value) : nullptr;
      // Without a clear_color variable holding a colour, the clear is opaque black.
      colour_clear = c ? float4{c->r, c->g, c->b, c->a} : float4{0, 0, 0, 1};
    }

    bool drawn = false;
    // Blend path: the block draws into the scratch target, and blend combines it with the image
    // below into the block's own target. The bottom block is blended against null.
    if (block.blend_mode != BLEND_NONE) {
      context.outputs = {shared.get(), entry.second.get()};
      publish_system_variables(block, context);
      drawn = render_block(block, context, colour_clear, second_clear, clear_depth);
      shaders.blend(shared.get(), previous ? previous->colour.get() : nullptr, *entry.colour,
                    block.blend_mode, no_tint);
      // The blended image is what the blocks above read, through mip-filtered samplers too: its
      // mips must be its own, not those of the pooled target's earlier use.
      generate_mips(*entry.colour);
    } else {
      // Without a colour clear the block draws on top of a copy of the image below.
      if (!clear_colour && previous) shaders.blit(*previous->colour, *entry.colour, no_tint);
      context.outputs = {entry.colour.get(), entry.second.get()};
      publish_system_variables(block, context);
      drawn = render_block(block, context, colour_clear, second_clear, clear_depth);
      if (!drawn && !clear_colour && previous) {
        // The block drew nothing: the image below shows through, as when it draws nothing itself.
        shaders.blit(*previous->colour, *entry.colour, no_tint);
        generate_mips(*entry.colour);
      }
    }
    // The value names the block that leaves this entry's second output unwritten: a passthrough
    // entry inherits it from below, and a drawn block that may not write a second output names
    // itself. Blocks above consult it through report_unwritten_second_outputs.
    entries.back().unwritten_second_by = passthrough && previous ? previous->unwritten_second_by
                                         : drawn && !block.may_write_second_output() ? &block
                                                                                     : nullptr;
    // Copied, not moved: the context keeps its storage for the next frame.
    block.last_context.input_views = context.input_views;
    block.last_context.local_time = context.local_time;
    block.last_context.time = context.time;
    block.last_context.delta_time = context.delta_time;
  }

  // The chain's image is the top block's target, or its faded copy in the scratch target when a
  // block or camera fade remains.
  std::shared_ptr<render_target_t> result = entries.back().colour;
  if (std::optional<float> weight = chain_fade_weight(block_fade, camera_fade)) {
    shaders.blit(*result, *shared, {0, 0, 0, *weight});
    // Its mips are then the faded image's, not those of the shared target's earlier draws.
    generate_mips(*shared);
    result = shared;
  }
  rendering_roots.pop_back();
  // The pool lends a target again only once nobody holds it.
  entries.clear();
  // A block input reads the first block of its id: a later block of the same id keeps its output
  // out of the cache, where that input would find it.
  if (!chain.root->id_taken_before) store_cached_output(chain.root->id, result);
  return result;
}

void engine_impl_t::resolve_input(const bound_input_t& input, size_t position,
                                  const std::vector<chain_output_t>& entries, render_context_t& context,
                                  size_t k, int width, int height, float t, float dt) {
  switch (input.type) {
    case BOUND_INPUT_LAYER: {
      // Offsets count down from the reading block. Example: position 3 with layer_offset 1 reads
      // entry 2, and offset 0 reads the block's own entry. A nonzero layer selects the second
      // output instead of the colour.
      int64_t j = static_cast<int64_t>(position) - input.layer_offset;
      if (j < 0 || j >= static_cast<int64_t>(entries.size())) return;
      const chain_output_t& entry = entries[static_cast<size_t>(j)];
      context.input_targets[k] = (input.layer != 0 ? entry.second : entry.colour).get();
      return;
    }
    case BOUND_INPUT_BLOCK: {
      // The load named why the block it names gives nothing to read.
      if (input.block_id == -1 || input.refused) return;
      auto cached = output_cache.find(input.block_id);
      // Cached output is reused if it was stored or read this frame, or at any age still in the
      // cache when the input is not dynamic; the restamp keeps it alive through the next aging
      // pass.
      if (cached != output_cache.end() && (cached->second.stamp == cache_frame || !input.is_dynamic)) {
        cached->second.stamp = cache_frame;
        context.input_targets[k] = cached->second.target.get();
        // Held until the next frame starts, so the pooled target is not lent out again while
        // blocks read it.
        frame_targets.push_back(cached->second.target);
        return;
      }
      block_base_t* source = find_block(input.block_id);
      // A chain that reads its own output, directly or further down, stays unresolved.
      if (!source ||
          std::find(rendering_roots.begin(), rendering_roots.end(), source) != rendering_roots.end()) {
        return;
      }
      // The nested chain is built into this level's storage. The nested render_chain call takes
      // the next level for its own entries.
      render_chain_t& nested = chain_levels_[chain_depth_ - 1]->nested;
      make_render_chain(source, nested);
      // The nested render caches its output unless its root's id was taken before, so later inputs
      // of the same id in this frame hit the cache.
      std::shared_ptr<render_target_t> output = render_chain(nested, width, height, t, dt);
      if (!output) return;
      context.input_targets[k] = output.get();
      frame_targets.push_back(std::move(output));
      return;
    }
    case BOUND_INPUT_TEXTURE: {
      texture_manager_t* textures = engine_context->texture_manager;
      if (!textures) return;
      // A file that failed to load is asked for again next frame: it may yet appear.
      if (!input.resolved_texture) {
        if (auto texture = textures->load_texture(input.texture_path); texture && *texture)
          input.resolved_texture = *texture;
      }
      if (input.resolved_texture) context.input_views[k] = input.resolved_texture->srv.get();
      return;
    }
    case BOUND_INPUT_SYSTEM: {
      texture_manager_t* textures = engine_context->texture_manager;
      // A system texture is looked up once; a failed lookup is tried again every frame.
      if (!input.resolved_texture && textures)
        input.resolved_texture = textures->find_texture(input.system_texture);
      if (input.resolved_texture) context.input_views[k] = input.resolved_texture->srv.get();
      return;
    }
    default:
      return;
  }
}

bool engine_impl_t::render_block(block_base_t& block, const render_context_t& context,
                                 const std::optional<float4>& colour_clear,
                                 const std::optional<float4>& second_clear, bool clear_depth) {
  // Bound and cleared whatever the inputs do, so a block that cannot run leaves defined outputs,
  // not what the pooled targets held before.
  graphics_runtime_t& runtime = *S(runtime);
  // A null pointer means the output is not cleared.
  const float* clears[2] = {colour_clear ? &colour_clear->x : nullptr,
                            second_clear ? &second_clear->x : nullptr};
  // The previous binding is returned here and restored at the end, so nested chains do not disturb
  // the caller's targets.
  bound_targets_t previous = runtime.set_render_targets(context.outputs, clears, clear_depth);
  // Sizes are published only for outputs that have a system::rt handle, and from the actually
  // bound target.
  for (size_t k = 0; k < context.outputs.size() && k < system_variables.render_target_sizes.size(); ++k) {
    render_target_t* bound = runtime.get_render_target(static_cast<int>(k));
    if (!bound) continue;
    publish(system_variables.render_target_sizes[k], float2{bound->viewport.Width, bound->viewport.Height});
  }
  // A block that failed to load, or whose inputs are not all resolved, is not executed.
  const bool drawn = !block.load_failed && inputs_resolved(block, context) && execute_block(block, context);
  if (!drawn) clear_undrawn_outputs(context, colour_clear, second_clear);
  // Mips are regenerated even for undrawn outputs, so samplers never read the pooled target's
  // earlier mips.
  for (render_target_t* output : context.outputs) {
    if (output) generate_mips(*output);
  }
  runtime.set_render_targets_clear_all(previous, nullptr, false);
  return drawn;
}

// An input counts as resolved with either a render target or a shader view. The first unresolved
// one stops the check and is reported only once.
bool engine_impl_t::inputs_resolved(block_base_t& block, const render_context_t& context) const {
  const std::vector<bound_input_t>& inputs = block.get_bound_inputs();
  for (size_t k = 0; k < inputs.size(); ++k) {
    if (inputs[k].type == BOUND_INPUT_NONE) continue;
    bool has_target = k < context.input_targets.size() && context.input_targets[k];
    bool has_view = k < context.input_views.size() && context.input_views[k].get();
    if (has_target || has_view) continue;
    if (!inputs[k].reported_unresolved) report_unresolved(block, inputs[k], k);
    return false;
  }
  return true;
}

// Only active blocks with unreported layer inputs that belong to no chain are reported; layer
// inputs inside chains are reported when the block tries to draw.
void engine_impl_t::report_layer_inputs_outside_chains(const std::vector<block_base_t*>& blocks,
                                                       const std::vector<render_chain_t>& chains) const {
  const auto unreported_layer_input = [](const bound_input_t& input) {
    return input.type == BOUND_INPUT_LAYER && !input.reported_unresolved;
  };
  for (block_base_t* block : blocks) {
    const std::vector<bound_input_t>& inputs = block->get_bound_inputs();
    if (!block->active || std::none_of(inputs.begin(), inputs.end(), unreported_layer_input)) continue;
    // An active block in no chain: nothing below it is active, or it cannot start a chain itself.
    const bool in_chain = std::any_of(chains.begin(), chains.end(), [&](const render_chain_t& chain) {
      return std::find(chain.members.begin(), chain.members.end(), block) != chain.members.end();
    });
    if (in_chain) continue;
    for (size_t k = 0; k < inputs.size(); ++k)
      if (unreported_layer_input(inputs[k])) report_unresolved(*block, inputs[k], k);
  }
}

// Reports a layer input that reads a second output that its writer, or the writer passed through
// to it, left unwritten. reported_unwritten limits this to once per input.
void engine_impl_t::report_unwritten_second_outputs(const block_base_t& block,
                                                    const std::vector<bound_input_t>& inputs, size_t position,
                                                    const std::vector<chain_output_t>& entries) const {
  for (size_t k = 0; k < inputs.size(); ++k) {
    const bound_input_t& input = inputs[k];
    if (input.type != BOUND_INPUT_LAYER || input.layer == 0 || input.reported_unwritten) continue;
    const int64_t j = static_cast<int64_t>(position) - input.layer_offset;
    if (j < 0 || j >= static_cast<int64_t>(entries.size())) continue;
    const block_base_t* writer = entries[static_cast<size_t>(j)].unwritten_second_by;
    if (!writer) continue;
    input.reported_unwritten = true;
    const std::string name =
        escape_for_log(input.display_name.empty() ? std::to_string(k) : input.display_name);
    LOG_WRN("%s: bound input %s reads the second output of %s, which writes none; %s",
            escape_for_log(block.name_or_class()).c_str(), name.c_str(),
            escape_for_log(writer->name_or_class()).c_str(), block.without_second_output());
  }
}

// Each reported kind sets reported_unresolved so it is logged once. Block inputs are not reported
// here.
void engine_impl_t::report_unresolved(const block_base_t& block, const bound_input_t& input, size_t k) const {
  const std::string name =
      escape_for_log(input.display_name.empty() ? std::to_string(k) : input.display_name);
  if (input.type == BOUND_INPUT_TEXTURE) {
    // The texture manager names the file; what that does to the show is the block's to say.
    input.reported_unresolved = true;
    LOG_WRN("%s: bound input %s texture-path %s does not load; the block is not drawn while it does not",
            escape_for_log(block.name_or_class()).c_str(), name.c_str(),
            escape_for_log(input.texture_path).c_str());
  } else if (input.type == BOUND_INPUT_LAYER) {
    input.reported_unresolved = true;
    LOG_WRN(
        "%s: bound input %s layer_offset %d finds no block below it in its chain; the block is not "
        "drawn while it finds none",
        escape_for_log(block.name_or_class()).c_str(), name.c_str(), input.layer_offset);
  } else if (input.type == BOUND_INPUT_SYSTEM) {
    input.reported_unresolved = true;
    LOG_WRN(
        "%s: bound input %s system-texture %s is not a system texture (random, random-uniform, random-gauss "
        "or perlin-noise); the block is not drawn",
        escape_for_log(block.name_or_class()).c_str(), name.c_str(), escape_for_log(input.system_texture).c_str());
  } else if (input.type == BOUND_INPUT_UNRESOLVED) {
    // A texture register of the shader that neither the block's list nor the metadata feeds.
    input.reported_unresolved = true;
    LOG_WRN(
        "%s: bound input %s (t%d) is fed by no bound-inputs entry and no resources entry of the "
        "shader's metadata; the block is not drawn",
        escape_for_log(block.name_or_class()).c_str(), name.c_str(), static_cast<int>(k));
  }
}

// Success forgets any recorded failure, so a later failure of this block is logged again.
bool engine_impl_t::execute_block(block_base_t& block, const render_context_t& context) {
  std::string failure;
  try {
    block.execute(context);
    if (!failing_blocks_.empty()) failing_blocks_.erase(block.id);
    return true;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  // Once while the block keeps failing the same way, not every frame.
  auto [logged, first] = failing_blocks_.try_emplace(block.id, failure);
  if (first || logged->second != failure) {
    LOG_WRN("Block %d (%s) draws nothing: %s", block.id, escape_for_log(block.name).c_str(),
            escape_for_log(failure).c_str());
    logged->second = failure;
  }
  return false;
}

// The colour output gets its clear colour or, without one, transparent black. The second output is
// cleared only when it is not passed through.
void engine_impl_t::clear_undrawn_outputs(const render_context_t& context,
                                          const std::optional<float4>& colour_clear,
                                          const std::optional<float4>& second_clear) {
  const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  graphics_runtime_t& runtime = *S(runtime);
  if (!context.outputs.empty() && context.outputs[0])
    runtime.clear_render_target(context.outputs[0], colour_clear ? &colour_clear->x : transparent);
  if (context.outputs.size() > 1 && context.outputs[1] && second_clear)
    runtime.clear_render_target(context.outputs[1], &second_clear->x);
}

void engine_impl_t::publish_system_variables(block_base_t& block, const render_context_t& context) {
  const system_variables_t& v = system_variables;
  // The time vector holds the global time, the block's local time, the frame's delta and the
  // block's duration, in that order.
  publish(v.time,
          float4{context.time, context.local_time, context.delta_time, block.end_time - block.start_time});
  // Without an active camera the camera variables keep the values published for an earlier block.
  if (block_camera_t* camera = block.get_active_camera()) {
    float local = context.local_time;
    float3 pos = camera->get_pos(local), dir = camera->get_dir(local), up = camera->get_up(local);
    float fov = camera->get_fov(local), near_plane = camera->get_near_plane(local);
    float far_plane = camera->get_far_plane(local);
    publish(v.cam_pos, pos);
    publish(v.cam_dir, dir);
    publish(v.cam_up, up);
    publish(v.cam_fov, fov);
    publish(v.cam_near_plane, near_plane);
    publish(v.cam_far_plane, far_plane);
    // 16:9 is used when there is no first output or its height is 0.
    float aspect = 16.0f / 9.0f;
    if (!context.outputs.empty() && context.outputs[0] && context.outputs[0]->viewport.Height != 0.0f) {
      aspect = context.outputs[0]->viewport.Width / context.outputs[0]->viewport.Height;
    }
    // Left-handed view looking from the camera position towards position plus direction. viewProj
    // is view times projection.
    float4x4 view = look_at_lh(pos, vec3_add(pos, dir), up);
    float4x4 proj = perspective_fov_lh(fov, aspect, near_plane, far_plane);
    publish(v.view, view);
    publish(v.proj, proj);
    publish(v.view_proj, mat4_multiply(view, proj));
  }
  publish(v.active_cam, int32_t{block.get_active_span_index()});
}
