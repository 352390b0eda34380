// User constants of every type drawn for real: a shader built by the content build's tool writes
// each constant it reads to a pixel of its own, and the pixels read back hold what the variables
// (from the metadata's defaults, then set by hand) put into the constant buffers at the offsets of
// HLSL's packing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/shader_manager_fixture.h"
#include "graphics/render_target.h"
#include "shaders/render_pass.h"
#include "shaders/render_pass_desc.h"

namespace {

constexpr int W = 11;

const char* constants_file = R"(# Metadata of constants.hlsl and its passes.
cbuffers = [{Values = [
  {name = "flag", var = "flag", type = "bool", default = true},
  {name = "count", var = "count", type = "int", default = -7},
  {name = "cell", var = "cell", type = "int2", default = int2(3, -4)},
  {name = "cube", var = "cube", type = "int3", default = int3(5, 6, -7)},
  {name = "after_cube", var = "after_cube", type = "float", default = 0.5},
  {name = "corners", var = "corners", type = "int4", default = int4(8, -9, 10, 11)},
  {name = "scale", var = "scale", type = "float", default = 2},
  {name = "shift", var = "shift", type = "float", default = -1.25},
  {name = "bias", var = "bias", type = "float", default = 0.125},
  {name = "moved", var = "moved", type = "float2", default = float2(1.5, -2.5)},
  {name = "axis", var = "axis", type = "float3", default = float3(0, 3, 4), normalized = true},
  {name = "weight", var = "weight", type = "float", default = 0.75},
  {name = "tint_color", var = "tint_color", default = color(0.25, 0.5, 0.75)},
  {name = "planar", var = "planar", type = "float2", default = float2(3, -4), normalized = true},
  {name = "still", var = "still", type = "float2", normalized = true},
  {name = "direction", var = "direction", type = "float4", default = float4(1, -1, 1, -1), normalized = true},
  {name = "values", var = "values", type = "float", default = 6.5},
  {name = "after_array", var = "after_array", type = "float4", default = float4(1, 2, 3, 4)}
]}]

[[shaders]]
pixelshader = "PsMatrices"
[[shaders]]
pixelshader = "PsValues"
[[shaders]]
pixelshader = "PsMatrixLayout"
)";

class ShaderConstantsDrawTest : public shader_test::shader_manager_fixture_t {
 protected:
  void SetUp() override {
    shader_manager_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    write("shaders/constants.toml", constants_file);
    start_manager();
    auto loaded = load_render_passes_from_desc("shaders/constants.toml");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    ASSERT_EQ(loaded->size(), 3u);
    passes = *loaded;
    for (const auto& pass : passes) ASSERT_TRUE(pass && pass->ps && pass->is_ready());
    out = resources->create_render_target(RT_SIZE_EXPLICIT, W, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, RT_SRV);
    ASSERT_TRUE(out);
  }

  std::vector<float4> draw(render_pass_t& pass) {
    const float clear[4] = {-100, -100, -100, -100};
    pass.draw_fullscreen_to_target(out.get(), {}, clear);
    return read_texels<float4>(out->texture);
  }

  std::vector<std::shared_ptr<render_pass_t>> passes;
  std::shared_ptr<render_target_t> out;
};

void expect_pixels(const std::vector<float4>& got, const std::vector<float4>& expected, const char* what) {
  ASSERT_GE(got.size(), expected.size()) << what;
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(testing::Message() << what << ", pixel " << i);
    EXPECT_NEAR(got[i].x, expected[i].x, 1e-6f);
    EXPECT_NEAR(got[i].y, expected[i].y, 1e-6f);
    EXPECT_NEAR(got[i].z, expected[i].z, 1e-6f);
    EXPECT_NEAR(got[i].w, expected[i].w, 1e-6f);
  }
}

}  // namespace

// Row r of a float3x3 value fills register r, as a float4x4's does; the shader's matrices are
// column_major (the content build sets no other order), so each register is a column of what the
// shader reads: the shader's row x is (m[0][x], m[1][x], m[2][x]).
TEST_F(ShaderConstantsDrawTest, MatricesFillARegisterPerRow) {
  render_pass_t& pass = *passes[0];
  const cb_entry_t* basis = pass.ps->find_cb_entry("Matrices", "basis");
  const cb_entry_t* transform = pass.ps->find_cb_entry("Matrices", "transform");
  ASSERT_TRUE(basis && transform);
  EXPECT_EQ(basis->type, VT_FLOAT3X3);
  EXPECT_EQ(basis->offset, 0);
  EXPECT_EQ(transform->type, VT_FLOAT4X4);
  EXPECT_EQ(transform->offset, 48);

  expect_pixels(
      draw(pass),
      {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
      "identities");

  float3x3 nine;
  const float entries[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::memcpy(nine.data(), entries, sizeof(entries));
  float4x4 sixteen;
  for (int k = 0; k < 16; ++k) sixteen.data()[k] = static_cast<float>(k + 10);
  ASSERT_TRUE(pass.ps->set_cb_value("Matrices", "basis", nine));
  ASSERT_TRUE(pass.ps->set_cb_value("Matrices", "transform", sixteen));
  expect_pixels(draw(pass),
                {{1, 4, 7, 0},
                 {2, 5, 8, 0},
                 {3, 6, 9, 0},
                 {10, 14, 18, 22},
                 {11, 15, 19, 23},
                 {12, 16, 20, 24},
                 {13, 17, 21, 25}},
                "nine and sixteen entries");
}

// How HLSL lays both matrix orders out, read from a buffer filled word by word with 1, 2, 3, ...:
// a column_major float3x3 takes a register per column, a row_major one a register per row, and
// the fourth word of each register is padding. The player feeds only column_major matrices.
TEST_F(ShaderConstantsDrawTest, ColumnMajorAndRowMajorMatricesAsHlslLaysThemOut) {
  render_pass_t& pass = *passes[2];
  EXPECT_TRUE(pass.ps->find_cb_entry("Layout", "by_columns"));
  EXPECT_FALSE(pass.ps->find_cb_entry("Layout", "by_rows"));
  float words[24];
  for (int k = 0; k < 24; ++k) words[k] = static_cast<float>(k + 1);
  std::shared_ptr<constant_buffer_t> filled = resources->create_constant_buffer(sizeof(words), false, words);
  ASSERT_TRUE(filled);
  ASSERT_TRUE(pass.ps->set_constant_buffer(2, filled));
  expect_pixels(
      draw(pass),
      {{1, 5, 9, 0}, {2, 6, 10, 0}, {3, 7, 11, 0}, {13, 14, 15, 0}, {17, 18, 19, 0}, {21, 22, 23, 0}},
      "layout");
}

// Every other type at the offset HLSL's packing gives it (derived by hand in constants.hlsl), fed
// from the metadata's defaults and then from values set by hand; normalized entries are written
// as unit vectors, and an array's elements past the first are written by no one.
TEST_F(ShaderConstantsDrawTest, EveryTypeAtItsPackedOffset) {
  render_pass_t& pass = *passes[1];
  struct entry_case_t {
    const char* name;
    int32_t offset;
    uint8_t type;
  };
  const entry_case_t entries[] = {
      {"flag", 0, VT_BOOL},          {"count", 4, VT_INT},         {"cell", 8, VT_INT2},
      {"cube", 16, VT_INT3},         {"after_cube", 28, VT_FLOAT}, {"corners", 32, VT_INT4},
      {"scale", 48, VT_FLOAT},       {"shift", 52, VT_FLOAT},      {"bias", 56, VT_FLOAT},
      {"moved", 64, VT_FLOAT2},      {"axis", 80, VT_FLOAT3},      {"weight", 92, VT_FLOAT},
      {"tint_color", 96, VT_COLOR},  {"planar", 112, VT_FLOAT2},   {"still", 120, VT_FLOAT2},
      {"direction", 128, VT_FLOAT4}, {"values", 144, VT_FLOAT},    {"after_array", 192, VT_FLOAT4},
  };
  ASSERT_GT(pass.ps->cbuffers.size(), 1u);
  ASSERT_TRUE(pass.ps->cbuffers[1]);
  EXPECT_EQ(pass.ps->cbuffers[1]->size, 208);
  EXPECT_EQ(pass.ps->cbuffers[1]->entries.size(), std::size(entries));
  for (const entry_case_t& e : entries) {
    SCOPED_TRACE(e.name);
    const cb_entry_t* entry = pass.ps->find_cb_entry("Values", e.name);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->offset, e.offset);
    EXPECT_EQ(entry->type, e.type);
  }
  for (const char* name : {"axis", "planar", "still", "direction"})
    EXPECT_TRUE(pass.ps->find_cb_entry("Values", name)->flags & CB_FLAG_NORMALIZED) << name;

  expect_pixels(draw(pass),
                {{1, -7, 3, -4},
                 {5, 6, -7, 0.5f},
                 {8, -9, 10, 11},
                 {2, -1.25f, 0.125f, 0},
                 {1.5f, -2.5f, 0.75f, 0},
                 {0, 0.6f, 0.8f, 0},
                 {0.25f, 0.5f, 0.75f, 1},
                 {0.6f, -0.8f, 0, 0},
                 {0.5f, -0.5f, 0.5f, -0.5f},
                 {6.5f, 0, 0, 0},
                 {1, 2, 3, 4}},
                "defaults");

  struct set_case_t {
    const char* name;
    typed_value_t value;
  };
  const set_case_t values[] = {
      {"flag", false},
      {"count", int32_t{12}},
      {"cell", int2{-1, 2}},
      {"cube", int3{-3, 4, -5}},
      {"corners", int4{6, 7, -8, 9}},
      {"moved", float2{0.25f, 0.5f}},
      {"axis", float3{0, 0, -2}},
      {"tint_color", color_t{1, 0.5f, 0.25f, 0.125f}},
      {"planar", float2{-5, 0}},
      {"still", float2{0, 2}},
      {"direction", float4{0, 0, 0, 0}},
      {"values", -3.5f},
  };
  for (const set_case_t& v : values) EXPECT_TRUE(pass.ps->set_cb_value("Values", v.name, v.value)) << v.name;
  expect_pixels(draw(pass),
                {{-1, 12, -1, 2},
                 {-3, 4, -5, 0.5f},
                 {6, 7, -8, 9},
                 {2, -1.25f, 0.125f, 0},
                 {0.25f, 0.5f, 0.75f, 0},
                 {0, 0, -1, 0},
                 {1, 0.5f, 0.25f, 0.125f},
                 {-1, 0, 0, 1},
                 {0, 0, 0, 0},
                 {-3.5f, 0, 0, 0},
                 {1, 2, 3, 4}},
                "set by hand");
}
