// A grey ramp from black at the left edge to white at the right, for the grid deform to move.
struct screen_t {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

float4 PsRamp(screen_t s) : SV_Target { return float4(s.uv.x, s.uv.x, s.uv.x, 1.0); }
