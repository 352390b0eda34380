#pragma once
// What the post-effect blocks share: picking their passes out of a loaded list by name, the
// pooled half-float targets of their intermediate images, and the check that a variable read from
// a project table still has the type the block works with.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "variables/known_keys.h"
#include "variables/variable.h"

class block_base_t;
class render_pass_t;
struct render_context_t;
struct render_target_t;

// A wanted pass: its name and the member that points at it.
using named_pass_t = std::pair<const char*, render_pass_t**>;

// Looks the passes up in order; with `missing_prefix` the first missing one is logged at WRN as
// the prefix followed by its name, then by warn_missing_pass for `block`. Stops there; the members
// not reached are left null.
bool find_named_passes(const std::vector<std::shared_ptr<render_pass_t>>& passes,
                       const std::vector<named_pass_t>& wanted, const char* missing_prefix,
                       const block_base_t& block);

// A WRN naming the block, the rp-name `wanted` that its class needs and no pass of `passes` has,
// and the block's closest rp-name that is none of `needed` (the rp-names its class looks up), as
// the one likely meant: "<block>: rp-name downsample13 is not a pass of class bloom and the block
// draws nothing; did you mean downsample-13?".
void warn_missing_pass(const block_base_t& block, const std::vector<std::shared_ptr<render_pass_t>>& passes,
                       const char* wanted, const key_list_t& needed);

// Copies the block's first input, the image below, unchanged into its colour output: what a post
// effect draws without the second input it reads beside that image. False, drawing nothing, when
// there is no first input or no output.
bool pass_first_input_through(const render_context_t& context);

// A pooled R16G16B16A16_FLOAT shader-resource target of the size.
std::shared_ptr<render_target_t> make_level_target(int width, int height);

// The variable when it holds a value of `type`; otherwise WRN that the table gave another type
// and the block's default takes its place.
variable_ptr_t variable_of_type(const variable_ptr_t& loaded, variable_type_t type, const variable_ptr_t& fallback,
                                const std::string& block_name);
