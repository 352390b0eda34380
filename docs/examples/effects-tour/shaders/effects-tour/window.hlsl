// A dark wall with a round window in the middle, for the volumetric light block. The colour output
// is the wall (dark grey); the second output says where the wall covers the sky: 1 on the wall, 0
// in the window, where the sky and the sun show through.
struct screen_t {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

struct window_out_t {
  float4 color : SV_Target0;
  float4 occlusion : SV_Target1;
};

window_out_t PsWindow(screen_t s) {
  // The window's radius is 0.15 of the height; x is scaled by the aspect ratio 16:9.
  float2 d = (s.uv - 0.5) * float2(16.0 / 9.0, 1.0);
  float covered = length(d) < 0.15 ? 0.0 : 1.0;
  window_out_t o;
  o.color = float4(0.05, 0.05, 0.05, 1.0);
  o.occlusion = float4(covered, covered, covered, 1.0);
  return o;
}
