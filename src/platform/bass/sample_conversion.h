#pragma once
// The one way a sample wider than the device's 16 bits becomes one of them: rounded and clipped at
// full scale, so a peak past it (a lossy decoder's overshoot, a loud mix) stays a peak instead of
// wrapping round to the other sign.

#include <algorithm>
#include <cmath>
#include <cstdint>

// A value on the 16-bit scale (full scale is 32768); NaN, which a float file may hold, is silence.
inline int16_t clip_to_int16(float value) {
  if (std::isnan(value)) return 0;
  return static_cast<int16_t>(std::lrint(std::clamp(value, -32768.0f, 32767.0f)));
}

// A decoder's float sample, full scale at ±1.
inline int16_t float_to_int16(float value) { return clip_to_int16(value * 32768.0f); }
