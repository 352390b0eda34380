// Input layouts whose elements take D3D11_APPEND_ALIGNED_ELEMENT: each starts right after the
// previous element of its own slot, and the first of a slot at 0. Drawn headless as points and read
// back, so an element read from the wrong bytes shows as a wrong colour.

#include <cstddef>

#include "common/d3d11_test_support.h"

using namespace d3d11_test;

namespace {

class D3D11InputLayoutTest : public device_fixture_t {};

// Slot 0: a float3 position and a float4 colour right after it (at byte 12); slot 1: the alpha, a
// float of its own at byte 0.
struct point_t {
  float x, y, z;
  float r, g, b, a;
};
static_assert(offsetof(point_t, r) == 12);

constexpr UINT width = 3;

TEST_F(D3D11InputLayoutTest, AppendAlignedElementsReadTheBytesAfterThePreviousElementOfTheirSlot) {
  auto vs = vertex_shader(R"(
struct vs_out { float4 pos : SV_Position; float4 colour : COLOR0; };
vs_out main(float3 p : POSITION, float4 colour : COLOR0, float alpha : TEXCOORD0) {
  vs_out o;
  o.pos = float4(p, 1);
  o.colour = float4(colour.rgb, alpha);
  return o;
})");
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT,
       D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32_FLOAT, 1, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA,
       0}};
  com_ptr_t<ID3D11InputLayout> layout;
  ASSERT_EQ(device->CreateInputLayout(elements, 3, last_vs_code.data(), last_vs_code.size(), &layout), S_OK);
  auto ps = pixel_shader(R"(
float4 main(float4 pos : SV_Position, float4 colour : COLOR0) : SV_Target { return colour; })");

  // One point per pixel, each with a colour unlike any position: (r, g, b) in 255ths, alpha apart.
  const uint8_t colours[width][4] = {{40, 80, 120, 200}, {250, 10, 90, 60}, {5, 205, 155, 255}};
  point_t points[width];
  float alphas[width];
  for (UINT i = 0; i < width; ++i) {
    points[i] = {(i + 0.5f) / width * 2 - 1, 0.0f, 0.0f, colours[i][0] / 255.0f, colours[i][1] / 255.0f,
                 colours[i][2] / 255.0f,     1.0f};
    alphas[i] = colours[i][3] / 255.0f;
  }
  auto positions =
      make_buffer(sizeof(points), D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0, points);
  auto alpha_buffer =
      make_buffer(sizeof(alphas), D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0, alphas);

  auto target = make_target(width, 1);
  bind_target(target);
  const UINT strides[] = {sizeof(point_t), sizeof(float)};
  const UINT offsets[] = {0, 0};
  ID3D11Buffer* vbs[] = {positions, alpha_buffer};
  context->IASetVertexBuffers(0, 2, vbs, strides, offsets);
  context->IASetInputLayout(layout);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  context->VSSetShader(vs, nullptr, 0);
  context->PSSetShader(ps, nullptr, 0);
  context->Draw(width, 0);

  const auto pixels = read_rgba8(target.texture);
  ASSERT_EQ(pixels.size(), size_t(width));
  for (UINT i = 0; i < width; ++i)
    EXPECT_EQ(pixels[i], rgba(colours[i][0], colours[i][1], colours[i][2], colours[i][3])) << "point " << i;
}

}  // namespace
