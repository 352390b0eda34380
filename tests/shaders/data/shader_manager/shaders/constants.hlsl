// User constants of every type, each written to a pixel of its own so that a test reads back what
// the shader saw. The offsets in the comments are HLSL's packing: a member starts in the register
// where the last one ended unless it would straddle it; matrices and arrays start a register; a
// column_major matrix (the default) gives each column a register, a row_major one each row.

cbuffer Matrices : register(b0) {
  float3x3 basis;      // 0, columns at 0, 16, 32; 44 bytes
  float4x4 transform;  // 48
};

cbuffer Values : register(b1) {
  bool flag;          // 0
  int count;          // 4
  int2 cell;          // 8
  int3 cube;          // 16
  float after_cube;   // 28: a scalar after a 3-vector shares its register
  int4 corners;       // 32
  float scale;        // 48
  float shift;        // 52
  float bias;         // 56
  float2 moved;       // 64: at 60 it would straddle the register
  float3 axis;        // 80: at 72 it would straddle the register
  float weight;       // 92
  float4 tint_color;  // 96
  float2 planar;      // 112
  float2 still;       // 120
  float4 direction;   // 128
  float values[3];    // 144, 160, 176
  float4 after_array; // 192
};

// Filled byte by byte by the test: HLSL's layout of both matrix orders.
cbuffer Layout : register(b2) {
  float3x3 by_columns;
  row_major float3x3 by_rows;  // 48
};

struct quad_t {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

float4 PsMatrices(quad_t quad) : SV_Target {
  const uint x = uint(quad.position.x);
  if (x < 3) return float4(basis[x], 0);
  return transform[min(x - 3, 3u)];
}

float4 PsValues(quad_t quad) : SV_Target {
  switch (uint(quad.position.x)) {
    case 0: return float4(flag ? 1 : -1, count, cell);
    case 1: return float4(cube, after_cube);
    case 2: return float4(corners);
    case 3: return float4(scale, shift, bias, 0);
    case 4: return float4(moved, weight, 0);
    case 5: return float4(axis, 0);
    case 6: return tint_color;
    case 7: return float4(planar, still);
    case 8: return direction;
    case 9: return float4(values[0], values[1], values[2], 0);
    default: return after_array;
  }
}

float4 PsMatrixLayout(quad_t quad) : SV_Target {
  const uint x = uint(quad.position.x);
  if (x < 3) return float4(by_columns[x], 0);
  return float4(by_rows[min(x - 3, 2u)], 0);
}
