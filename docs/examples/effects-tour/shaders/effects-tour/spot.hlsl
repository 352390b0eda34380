// A small spot of light above 1 in the middle of a black screen, for the streak block to smear.
struct screen_t {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

float4 PsSpot(screen_t s) : SV_Target {
  // 4 x 4 pixels at 64 x 36, 1/16 of the width by 1/9 of the height.
  float2 d = abs(s.uv - 0.5);
  return (d.x < 1.0 / 32.0 && d.y < 1.0 / 18.0) ? float4(4.0, 4.0, 4.0, 1.0) : float4(0.0, 0.0, 0.0, 1.0);
}
