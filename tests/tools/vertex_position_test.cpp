// Vertex shaders built by the content build and drawn headless: every way HLSL hands out the vertex's
// SV_Position (returned, an out parameter, an inout struct, an inout parameter alone or beside
// others) moves the vertex where the shader puts it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/d3d11_test_support.h"

namespace {

namespace fs = std::filesystem;
using d3d11_test::rgba;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each shader moves a quad over the left half of the target by `shift` (a whole half to the right)
// and hands its colour on; a shader that lost its position would leave the target as it was cleared.
const char* source = R"(
cbuffer cbShift : register(b0) { float4 shift; };
struct vs_io { float4 pos : SV_Position; float4 colour : COLOR0; };

vs_io VsReturn(vs_io v) { v.pos.xy += shift.xy; return v; }
void VsOut(float4 p : SV_Position, float4 c : COLOR0, out float4 pos : SV_Position, out float4 colour : COLOR0) {
  pos = p;
  pos.xy += shift.xy;
  colour = c;
}
void VsInoutStruct(inout vs_io v) { v.pos.xy += shift.xy; }
void VsInout(inout float4 pos : SV_Position, inout float4 colour : COLOR0) { pos.xy += shift.xy; }
void VsInoutLast(inout float4 colour : COLOR0, inout float4 pos : SV_Position) { pos.xy += shift.xy; }
void VsInoutPositionOnly(inout float4 pos : SV_Position, out float4 colour : COLOR0) {
  pos.xy += shift.xy;
  colour = float4(1, 0, 0, 1);
}

float4 PsColour(float4 pos : SV_Position, float4 colour : COLOR0) : SV_Target { return colour; }
)";

const char* entries[] = {"VsReturn", "VsOut",       "VsInoutStruct",
                         "VsInout",  "VsInoutLast", "VsInoutPositionOnly"};

class VertexPositionTest : public d3d11_test::device_fixture_t {
 protected:
  void SetUp() override {
    d3d11_test::device_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string pattern = (fs::temp_directory_path() / "vertex_position_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base = pattern;
  }
  void TearDown() override {
    if (!base.empty()) fs::remove_all(base);
    d3d11_test::device_fixture_t::TearDown();
  }

  // Builds `shaders/position.hlsl` with the content build; its exit code, and what it printed.
  int build(const std::vector<std::string>& stages) {
    fs::create_directories(base / "content/shaders");
    std::ofstream(base / "content/shaders/position.hlsl") << source;
    std::ofstream list(base / "content/shaders/entrypoints.txt");
    for (const std::string& stage : stages) list << stage << "\n";
    list.close();
    const fs::path log = base / "tool.log";
    const std::string command = std::string(PUMBLECRISP_SHADERC) + " --jobs 2 --content '" +
                                (base / "content").string() + "' --out '" + (base / "out").string() +
                                "' --state '" + (base / "state").string() + "' > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    output = slurp(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<uint8_t> code(const std::string& entry) {
    std::string key = "shaders.position.hlsl." + entry;
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string text = slurp(base / "out/shaders/cache" / (key + ".spv"));
    return {text.begin(), text.end()};
  }

  fs::path base;
  std::string output;
};

TEST_F(VertexPositionTest, EveryWayOfWritingSvPositionMovesTheVertex) {
  std::vector<std::string> stages = {"pixel shaders/position.hlsl PsColour"};
  for (const char* entry : entries) stages.push_back(std::string("vertex shaders/position.hlsl ") + entry);
  ASSERT_EQ(build(stages), 0) << output;

  const auto ps_code = code("PsColour");
  com_ptr_t<ID3D11PixelShader> ps;
  ASSERT_EQ(device->CreatePixelShader(ps_code.data(), ps_code.size(), nullptr, &ps), S_OK);
  struct vertex_t {
    float pos[4];
    float colour[4];
  };
  // The left half of clip space in two triangles, red.
  const vertex_t quad[] = {{{-1, 1, 0, 1}, {1, 0, 0, 1}},  {{0, 1, 0, 1}, {1, 0, 0, 1}},
                           {{-1, -1, 0, 1}, {1, 0, 0, 1}}, {{-1, -1, 0, 1}, {1, 0, 0, 1}},
                           {{0, 1, 0, 1}, {1, 0, 0, 1}},   {{0, -1, 0, 1}, {1, 0, 0, 1}}};
  auto vertices = make_buffer(sizeof(quad), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0, quad);
  const float shift[4] = {1, 0, 0, 0};
  auto constants = constant_buffer(shift, sizeof(shift));
  const D3D11_INPUT_ELEMENT_DESC layout_desc[] = {
      {"SV_Position", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  // Pixel centres at x = -0.75, -0.25, 0.25, 0.75: the shifted quad covers the right two columns.
  const uint32_t clear = rgba(0, 0, 255, 255), red = rgba(255, 0, 0, 255);
  const std::vector<uint32_t> expected = {clear, clear, red, red, clear, clear, red, red};

  for (const char* entry : entries) {
    SCOPED_TRACE(entry);
    const auto vs_code = code(entry);
    ASSERT_FALSE(vs_code.empty());
    com_ptr_t<ID3D11VertexShader> vs;
    ASSERT_EQ(device->CreateVertexShader(vs_code.data(), vs_code.size(), nullptr, &vs), S_OK);
    com_ptr_t<ID3D11InputLayout> layout;
    ASSERT_EQ(device->CreateInputLayout(layout_desc, 2, vs_code.data(), vs_code.size(), &layout), S_OK);

    target_t target = make_target(4, 2);
    bind_target(target);
    const float clear_colour[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(target.rtv, clear_colour);
    ID3D11Buffer* buffer = vertices;
    const UINT stride = sizeof(vertex_t), offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context->IASetInputLayout(layout);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    ID3D11Buffer* cb = constants;
    context->VSSetConstantBuffers(0, 1, &cb);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->Draw(6, 0);
    EXPECT_EQ(read_rgba8(target.texture), expected);
  }
}

}  // namespace
