#pragma once
// Direct3D defines every float-to-integer conversion of a shader: NaN gives 0, and values past the
// integer's range give its nearest end (uint: negatives 0, 2^32 and above 0xFFFFFFFF; int: INT_MIN
// and INT_MAX). GLSL leaves those undefined, and llvmpipe gives 0xFFFFFFFF for uint(-1.0) and
// INT_MIN for int(NaN). So before translation every 32-bit OpConvertFToU and OpConvertFToS of a
// module is rewritten into the conversion guarded by integer tests on the float's bits, which no
// compiler can drop as it may drop tests on NaN.

#include <cstdint>
#include <vector>

// Rewrites `words`, a module the validator accepted, in place; false (and `words` unchanged) when it
// cannot be parsed. Conversions of other widths are left alone.
bool saturate_float_to_integer_conversions(std::vector<uint32_t>& words);
