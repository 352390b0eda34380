// The file of stage_files.toml: its pixel shader, and stages of the names the passes take from
// stage_files_own.hlsl, giving 1 where those give 2.

struct quad_t {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

struct coloured_t {
  float4 position : SV_Position;
  float4 colour : COLOR0;
};

float4 PsStageColour(coloured_t input) : SV_Target { return input.colour; }

[maxvertexcount(3)] void GsStage(triangle quad_t input[3], inout TriangleStream<coloured_t> stream) {
  for (int i = 0; i < 3; ++i) {
    coloured_t output;
    output.position = input[i].position;
    output.colour = float4(1.0, 1.0, 1.0, 1.0);
    stream.Append(output);
  }
}

RWStructuredBuffer<float> results : register(u0);

[numthreads(1, 1, 1)] void CsStage(uint3 id : SV_DispatchThreadID) { results[id.x] = 1.0; }
