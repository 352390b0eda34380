#pragma once
// The size of GL's polygon offset unit on this driver, against Direct3D's DepthBias unit.

// GL leaves the unit of glPolygonOffset's `units` to the driver for fixed-point depth buffers
// (llvmpipe's is two steps of a 24-bit buffer), where Direct3D counts DepthBias in single steps of
// the depth format. For float depth buffers both define the unit as 2^(e - 23), e the exponent of
// the primitive's largest depth, yet a driver may still scale it. The factors that turn DepthBias
// into GL units, measured once with the context current; 1 where a measurement fails.
struct depth_offset_scales_t {
  float fixed_point = 1.0f;  // D16, D24
  float floating = 1.0f;     // D32_FLOAT, D32_FLOAT_S8X24
};

depth_offset_scales_t measure_depth_offset_scales();
