/*
 * Helpers shared by the post-effect blocks: finding a block's passes by name and warning about a
 * likely misspelt one, copying the first input straight to the output, making half-float
 * intermediate targets, and checking a loaded variable's type. find_named_passes fills the
 * caller's pass members and, on the first miss, hands off to warn_missing_pass for a closest-name
 * hint. Each function works only on its arguments and the engine context, and none keeps state
 * between calls.
 */
#include "blocks/block_passes.h"

#include <algorithm>

#include "engine/block_base.h"
#include "graphics/graphics_resources.h"
#include "graphics/render_target.h"
#include "shaders/render_context.h"
#include "shaders/render_pass.h"
#include "shaders/shader_manager.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/systems.h"
#include "variables/engine_context.h"

bool find_named_passes(const std::vector<std::shared_ptr<render_pass_t>>& passes,
                       const std::vector<named_pass_t>& wanted, const char* missing_prefix,
                       const block_base_t& block) {
  // Every member is cleared before any lookup, so a failed call never leaves a pointer from an
  // earlier lookup in a member it did not reach.
  for (const auto& [name, member] : wanted) *member = nullptr;
  for (const auto& [name, member] : wanted) {
    *member = find_render_pass(passes, name);
    if (*member) continue;
    if (missing_prefix) {
      LOG_WRN("%s%s", missing_prefix, name);
      key_list_t needed;
      // All wanted names go in, including those after the missing one, so no pass the class uses
      // is offered as the likely meant one.
      for (const auto& entry : wanted) needed.push_back(entry.first);
      warn_missing_pass(block, passes, name, needed);
    }
    return false;
  }
  return true;
}

void warn_missing_pass(const block_base_t& block, const std::vector<std::shared_ptr<render_pass_t>>& passes,
                       const char* wanted, const key_list_t& needed) {
  // A pass under a name the class does not look up is likely the one meant, misspelt.
  key_list_t others;
  // Null entries are skipped, and so are passes whose names the class already looks up.
  for (const auto& pass : passes)
    if (pass && std::find(needed.begin(), needed.end(), pass->name) == needed.end())
      others.push_back(pass->name);
  const std::string meant = closest_key(wanted, others);
  const std::string owner = escape_for_log(block.name_or_class());
  const std::string class_name = escape_for_log(block.class_name);
  // An empty result means no other pass name was close enough to suggest.
  if (meant.empty())
    LOG_WRN("%s: no pass has rp-name %s, which class %s needs; the block draws nothing", owner.c_str(),
            wanted, class_name.c_str());
  else
    LOG_WRN("%s: rp-name %s is not a pass of class %s and the block draws nothing; did you mean %s?",
            owner.c_str(), escape_for_log(meant).c_str(), class_name.c_str(), wanted);
}

bool pass_first_input_through(const render_context_t& context) {
  render_target_t* input = context.input_targets.empty() ? nullptr : context.input_targets[0];
  render_target_t* output = context.outputs.empty() ? nullptr : context.outputs[0];
  // Either target missing, or no shader manager to copy with, returns false before anything is
  // drawn.
  if (!input || !output || !engine_context->shader_manager) return false;
  engine_context->shader_manager->blit(*input, *output, float4{1.0f, 1.0f, 1.0f, 1.0f});
  return true;
}

std::shared_ptr<render_target_t> make_level_target(int width, int height) {
  // Explicit size with the temporary flag: a pooled target for one frame's intermediate image,
  // readable as a shader resource.
  return S(resources)->create_render_target(RT_SIZE_EXPLICIT, width, height, DXGI_FORMAT_R16G16B16A16_FLOAT,
                                            RT_TEMPORARY | RT_SRV);
}

variable_ptr_t variable_of_type(const variable_ptr_t& loaded, variable_type_t type, const variable_ptr_t& fallback,
                                const std::string& block_name) {
  // Both the declared type and the value actually held must match; a variable typed VT_FLOAT that
  // holds an int still falls back.
  if (loaded && loaded->type == type && value_matches_type(loaded->value.value, type)) return loaded;
  // With no fallback the warning names the variable "?" and the call returns null.
  const std::string name = fallback ? fallback->name : std::string("?");
  LOG_WRN("%s: \"%s\" is not a %s variable, using its default", escape_for_log(block_name).c_str(),
          escape_for_log(name).c_str(), variable_type_name(type));
  return fallback;
}
