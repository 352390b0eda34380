// A pass's geometry or compute stage that names a file of its own is compiled by the content build
// and loaded by the player from that file, not from the description's own file: the description in
// the test content (shaders/stage_files.toml) takes both stages from stage_files_own.hlsl, where
// they give 2, while its own file holds stages of the same names that give 1. Its passes are read
// from the description, and from the project table a saved pass leaves, and drawn or dispatched.
#include <gtest/gtest.h>

#include "common/shader_manager_fixture.h"
#include "graphics/render_target.h"
#include "shaders/render_pass.h"
#include "shaders/render_pass_desc.h"
#include "shaders/render_pass_table.h"

namespace {

constexpr const char* description = "shaders/stage_files.toml";
constexpr const char* own_file = "shaders/stage_files_own.hlsl";

class RenderPassStageFilesTest : public shader_test::shader_manager_fixture_t {
 protected:
  void SetUp() override {
    shader_manager_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    start_manager();
  }

  std::shared_ptr<render_pass_t> described(const std::string& name) {
    auto passes = load_render_passes_from_desc(description);
    EXPECT_TRUE(passes.has_value()) << (passes ? "" : passes.error());
    if (!passes) return nullptr;
    render_pass_t* found = find_render_pass(*passes, name);
    EXPECT_NE(found, nullptr) << name;
    return found ? found->shared_from_this() : nullptr;
  }

  // The pass a project table saved from it reads back.
  std::shared_ptr<render_pass_t> saved_and_loaded(const render_pass_t& pass) {
    serial::value_t table;
    save_render_pass(table, pass);
    auto loaded = make_render_pass();
    EXPECT_TRUE(load_render_pass(table, *loaded));
    return loaded;
  }

  // The first texel of a full-screen draw of the pass.
  float drawn(render_pass_t& pass) {
    auto target =
        resources->create_render_target(RT_SIZE_EXPLICIT, 2, 2, DXGI_FORMAT_R32G32B32A32_FLOAT, RT_SRV);
    pass.draw_fullscreen_to_target(target.get(), {}, nullptr);
    return read_texels<float4>(target->texture).at(0).x;
  }

  // The first value a dispatch of the pass writes.
  float dispatched(render_pass_t& pass) {
    auto buffer = resources->create_buffer(4, 4, BUF_UAV | BUF_SRV);
    EXPECT_TRUE(buffer && buffer->uav);
    if (!buffer || !buffer->uav) return 0.0f;
    pass.set_uav(0, buffer->uav, -1);
    pass.dispatch(1);
    return read_buffer<float>(buffer->buffer, 1).at(0);
  }
};

TEST_F(RenderPassStageFilesTest, GeometryShaderComesFromItsOwnFile) {
  auto pass = described("OwnGeometry");
  ASSERT_TRUE(pass && pass->gs && pass->ps);
  EXPECT_EQ(pass->gs->path.full, own_file);
  EXPECT_EQ(pass->ps->path.full, "shaders/stage_files.hlsl");
  ASSERT_TRUE(pass->shaders_loaded());
  EXPECT_EQ(drawn(*pass), 2.0f);

  auto loaded = saved_and_loaded(*pass);
  ASSERT_TRUE(loaded->gs);
  EXPECT_EQ(loaded->gs->path.full, own_file);
  ASSERT_TRUE(loaded->shaders_loaded());
  EXPECT_EQ(drawn(*loaded), 2.0f);
}

TEST_F(RenderPassStageFilesTest, ComputeShaderComesFromItsOwnFile) {
  auto pass = described("OwnCompute");
  ASSERT_TRUE(pass && pass->cs);
  EXPECT_EQ(pass->cs->path.full, own_file);
  ASSERT_TRUE(pass->shaders_loaded());
  EXPECT_EQ(dispatched(*pass), 2.0f);

  auto loaded = saved_and_loaded(*pass);
  ASSERT_TRUE(loaded->cs);
  EXPECT_EQ(loaded->cs->path.full, own_file);
  ASSERT_TRUE(loaded->shaders_loaded());
  EXPECT_EQ(dispatched(*loaded), 2.0f);
}

}  // namespace
