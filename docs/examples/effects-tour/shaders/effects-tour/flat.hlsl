// One colour over the whole screen: the two scenes the tile transition turns between.
struct screen_t {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

cbuffer Flat : register(b0) {
  float4 flatColor;
};

float4 PsFlat(screen_t s) : SV_Target { return float4(flatColor.rgb, 1.0); }
