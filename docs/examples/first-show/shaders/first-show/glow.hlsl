// A colour that the project animates, brighter towards the right edge by "spread".
struct screen_t {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;  // (0, 0) at the top left, (1, 1) at the bottom right
};

cbuffer Glow : register(b0) {
  float4 glowColor;
  float spread;
};

float4 PsGlow(screen_t s) : SV_Target {
  return float4(glowColor.rgb * (1.0 + spread * s.uv.x), 1.0);
}
