// A bright square in the middle of a black screen: light above 1 for the bloom block to spread.
struct screen_t {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

float4 PsSpot(screen_t s) : SV_Target {
  float2 d = abs(s.uv - 0.5);
  return (d.x < 0.1 && d.y < 0.1) ? float4(4.0, 3.0, 2.0, 1.0) : float4(0.0, 0.0, 0.0, 1.0);
}
