#pragma once
// Direct3D 11 shaders nest their flow control (if, loop, switch) at most 64 deep. The SPIR-V
// validator's structured-flow checks grow much faster than the module with that depth (a module of
// 1000 nested ifs, 170 kB, keeps it busy for about a minute), so the depth is measured first, in one
// pass over the words, and a deeper module is refused before the validator sees it.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t max_flow_control_nesting = 64;

// The deepest nesting of structured constructs (selection and loop merges) of any function of
// `words`, counted up to max_flow_control_nesting + 1. A malformed instruction stream ends the count
// where it breaks; the validator names it.
size_t flow_control_nesting_depth(const std::vector<uint32_t>& words);
