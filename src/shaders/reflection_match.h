#pragma once
// Whether a cached reflection describes the bytecode cached beside it. A stale cache can pair one
// shader's bytecode with another's reflection; the tables filled from it would then name registers
// and signatures the shader does not have, and draw wrongly without a word.

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "platform/d3d11/spirv_translate.h"

class reflection_interface_t;

// Compares the reflection's stage, its bound resources (register class, register and name) and,
// for stages that have them, its input and output signatures (semantic and index) with what the
// device read from the bytecode. The error names the first difference.
tl::expected<void, std::string> match_reflection(reflection_interface_t& reflection, int32_t stage,
                                                 const translated_shader_t& bytecode);
