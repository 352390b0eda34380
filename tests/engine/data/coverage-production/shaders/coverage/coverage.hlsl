// The coverage production's shaders: flat colours and simple patterns whose pixels can be worked
// out by hand, so each scene shows one feature of the player.

struct screen_t {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

cbuffer Flat : register(b0) {
  float4 flatColor;
};

cbuffer Frame : register(b1) {
  float2 resolution;  // render target 0
  float2 pad0;
  float3 camPos;
  float camFov;
  int activeCam;
  float sectionSync;
};

// The flat colour everywhere.
float4 PsFlat(screen_t s) : SV_Target { return flatColor; }

// The flat colour into the colour output and its complement into the second output.
struct two_outputs_t {
  float4 colour : SV_Target0;
  float4 second : SV_Target1;
};
two_outputs_t PsFlatBoth(screen_t s) {
  two_outputs_t o;
  o.colour = flatColor;
  o.second = float4(1.0 - flatColor.rgb, 1.0);
  return o;
}

// A bright square of 4 x 4 texels at the target's centre over black: what the streaks spread.
float4 PsBrightSpot(screen_t s) : SV_Target {
  float2 d = abs(s.position.xy - resolution * 0.5);
  return (d.x < 2.0 && d.y < 2.0) ? float4(8.0, 8.0, 8.0, 1.0) : float4(0.0, 0.0, 0.0, 1.0);
}

// The active camera: its position in the left half, (fov, span index / 4, sync value) in the right.
float4 PsCamera(screen_t s) : SV_Target {
  if (s.position.x < resolution.x * 0.5) return float4(camPos, 1.0);
  return float4(camFov, float(activeCam) / 4.0, sectionSync, 1.0);
}

// Left half: the flat colour; right half: the image of the layer below.
Texture2D belowTexture : register(t0);
float4 PsFlatOverBelow(screen_t s) : SV_Target {
  if (s.position.x < resolution.x * 0.5) return flatColor;
  return belowTexture.Load(int3(int2(s.position.xy), 0));
}

// The input texture at this texel, unchanged.
float4 PsShowInput(screen_t s) : SV_Target { return belowTexture.Load(int3(int2(s.position.xy), 0)); }

// Samplers: a 4 x 1 texture (red, green, blue, white) at t0 read through the point sampler at s0 and
// the linear ones at s1 (wrap), s2 (mirror) and s3 (clamp); a 2 x 1 texture (black, white) at t1
// read through s3. Six columns of the screen, one reading each.
Texture2D stripTexture : register(t0);
Texture2D pairTexture : register(t1);
SamplerState pointClampSampler : register(s0);
SamplerState linearWrapSampler : register(s1);
SamplerState linearMirrorSampler : register(s2);
SamplerState linearClampSampler : register(s3);
float4 PsSamplers(screen_t s) : SV_Target {
  int column = int(s.position.x * 6.0 / resolution.x);
  if (column == 0) return stripTexture.Sample(pointClampSampler, float2(0.25, 0.5));
  if (column == 1) return stripTexture.Sample(linearClampSampler, float2(0.25, 0.5));
  if (column == 2) return stripTexture.Sample(linearWrapSampler, float2(1.375, 0.5));
  if (column == 3) return stripTexture.Sample(linearMirrorSampler, float2(1.375, 0.5));
  if (column == 4) return stripTexture.Sample(linearClampSampler, float2(1.375, 0.5));
  return pairTexture.Sample(linearClampSampler, float2(0.375, 0.5));
}

// The four system textures at t0 to t3 ("random-gauss", "random", "random-uniform", "perlin-noise"),
// summarised over a 64 x 64 block of texels: the left quarter the Gaussian's mean + 0.5 and its
// variance / 2, the second the uniform one's mean and 6 x its variance (1/12 for a uniform
// variable), the third |random - random-uniform| (one texture under two names), the fourth the
// noise's mean + 0.5 and the largest step between neighbouring texels.
Texture2D gaussTexture : register(t0);
Texture2D randomTexture : register(t1);
Texture2D uniformTexture : register(t2);
Texture2D noiseTexture : register(t3);
float4 PsSystemTextures(screen_t s) : SV_Target {
  int quarter = int(s.position.x * 4.0 / resolution.x);
  float sum = 0.0, squares = 0.0, largest = 0.0, step_ = 0.0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      int3 at = int3(x + 100, y + 200, 0);
      float v = 0.0;
      if (quarter == 0) v = gaussTexture.Load(at).g;
      if (quarter == 1) v = uniformTexture.Load(at).b;
      if (quarter == 2) v = abs(randomTexture.Load(at).r - uniformTexture.Load(at).r);
      if (quarter == 3) {
        v = noiseTexture.Load(at).r;
        step_ = max(step_, abs(v - noiseTexture.Load(at + int3(1, 0, 0)).r));
      }
      sum += v;
      squares += v * v;
      largest = max(largest, abs(v));
    }
  }
  float mean = sum / 4096.0;
  float variance = squares / 4096.0 - mean * mean;
  if (quarter == 0) return float4(mean + 0.5, variance * 0.5, 0.0, 1.0);
  if (quarter == 1) return float4(mean, variance * 6.0, 0.0, 1.0);
  if (quarter == 2) return float4(largest, 0.0, 0.0, 1.0);
  return float4(mean + 0.5, step_ * 10.0, largest > 0.01 ? 1.0 : 0.0, 1.0);
}

// User constants of several types, each shown in one of eight columns.
cbuffer User : register(b2) {
  int3 counts;
  bool flag;
  int4 levels;
  float2 offsets[3];
  float4 afterArray;  // in the register after the array's last element
  float3x3 basis;
  float3 heading;  // normalized
  float4 tint;
};
float4 PsUserConstants(screen_t s) : SV_Target {
  int column = int(s.position.x * 8.0 / resolution.x);
  if (column == 0) return flag ? float4(0.0, 1.0, 0.0, 1.0) : float4(1.0, 0.0, 0.0, 1.0);
  if (column == 1) return float4(float3(counts) / 10.0, 1.0);
  if (column == 2) return float4(float3(levels.yzw) / 10.0, 1.0);
  if (column == 3) return float4(offsets[0], float(levels.x) / 10.0, 1.0);
  if (column == 4) return float4(afterArray.x, 1.0 - afterArray.x, 0.0, 1.0);
  if (column == 5) return float4(mul(float3(0.1, 0.5, 0.9), basis), 1.0);
  if (column == 6) return float4(heading * 0.5 + 0.5, 1.0);
  return tint;
}

// Geometry of the render-state scene, in pixels of the 128 x 72 target, from the vertex id. Each
// entry point draws its three vertices at depth `depth`.
float4 clip_at(float2 pixel, float depth) {
  return float4(pixel.x / 64.0 - 1.0, 1.0 - pixel.y / 36.0, depth, 1.0);
}
screen_t at_pixel(float2 pixel, float depth) {
  screen_t s;
  s.position = clip_at(pixel, depth);
  s.uv = pixel / float2(128.0, 72.0);
  return s;
}
// A line list: vertices 0 and 1 a horizontal line along row 10, from x 8 to x 120.
screen_t VsLineList(uint id : SV_VertexID) {
  const float2 p[3] = {float2(8.0, 10.25), float2(120.0, 10.25), float2(64.0, 60.0)};
  return at_pixel(p[id], 0.5);
}
// A line strip: along row 20 from x 8 to x 100, then down column 100 to row 60.
screen_t VsLineStrip(uint id : SV_VertexID) {
  const float2 p[3] = {float2(8.0, 20.25), float2(100.25, 20.25), float2(100.25, 60.0)};
  return at_pixel(p[id], 0.5);
}
// A triangle strip: one triangle in the lower left, corners (4, 30), (4, 68), (40, 68).
screen_t VsTriangleStrip(uint id : SV_VertexID) {
  const float2 p[3] = {float2(4.0, 30.0), float2(40.0, 68.0), float2(4.0, 68.0)};
  return at_pixel(p[id], 0.5);
}
// A triangle for wireframe in the lower middle, corners (48, 30), (88, 30), (48, 66).
screen_t VsWireTriangle(uint id : SV_VertexID) {
  const float2 p[3] = {float2(48.25, 30.25), float2(88.0, 30.25), float2(48.25, 66.0)};
  return at_pixel(p[id], 0.5);
}
// Full-screen triangles at depths 0.5, 0.75 and 1.0.
screen_t full_at(uint id, float depth) {
  screen_t s;
  s.uv = float2((id << 1) & 2, id & 2);
  s.position = float4(s.uv * float2(2.0, -2.0) + float2(-1.0, 1.0), depth, 1.0);
  return s;
}
screen_t VsFullNear(uint id : SV_VertexID) { return full_at(id, 0.5); }
screen_t VsFullMiddle(uint id : SV_VertexID) { return full_at(id, 0.75); }
screen_t VsFullFar(uint id : SV_VertexID) { return full_at(id, 1.0); }

// The flat colour in the left half only; the right half is discarded (no colour, no depth).
float4 PsFlatLeft(screen_t s) : SV_Target {
  if (s.position.x >= resolution.x * 0.5) discard;
  return flatColor;
}
