#pragma once
// A vertex shader's SV_Position output as the built-in position. glslang declares an `inout float4
// pos : SV_Position` parameter of the entry point as an output at a location (a struct member or an
// `out` parameter it declares right), so the stage would never set the vertex's position and the
// draw would show nothing. The module is mended in place, as fxc's bytecode would have it.

#include <cstddef>
#include <cstdint>
#include <vector>

// Rewrites the location of every vertex-stage output whose semantic is SV_Position into the built-in
// position; returns how many it rewrote. A module it cannot walk is left as it is.
size_t mark_position_outputs(std::vector<uint32_t>& words);
