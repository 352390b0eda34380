// The picture bound to t0, stretched over the screen texel by texel (point sampling), times "gain".
struct screen_t {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

Texture2D pictureTexture : register(t0);
SamplerState pointSampler : register(s0);

cbuffer Picture : register(b0) {
  float gain;
};

float4 PsPicture(screen_t s) : SV_Target {
  return float4(pictureTexture.Sample(pointSampler, s.uv).rgb * gain, 1.0);
}
