#pragma once
// The size of GL's polygon offset unit on this driver, against Direct3D's DepthBias unit.

// GL leaves the unit of glPolygonOffset's `units` to the driver (llvmpipe's is two steps of a
// 24-bit depth buffer), where Direct3D counts DepthBias in single steps of the depth format. The
// factor that turns DepthBias into GL units, measured once on a 24-bit depth buffer with the
// context current; 1 when the measurement fails.
float measure_depth_offset_scale();
