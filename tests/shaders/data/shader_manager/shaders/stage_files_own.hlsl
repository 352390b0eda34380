// The geometry and compute stages stage_files.toml names from this file: they give 2.

struct quad_t {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

struct coloured_t {
  float4 position : SV_Position;
  float4 colour : COLOR0;
};

[maxvertexcount(3)] void GsStage(triangle quad_t input[3], inout TriangleStream<coloured_t> stream) {
  for (int i = 0; i < 3; ++i) {
    coloured_t output;
    output.position = input[i].position;
    output.colour = float4(2.0, 2.0, 2.0, 2.0);
    stream.Append(output);
  }
}

RWStructuredBuffer<float> results : register(u0);

[numthreads(1, 1, 1)] void CsStage(uint3 id : SV_DispatchThreadID) { results[id.x] = 2.0; }
