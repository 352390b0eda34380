#pragma once
// The player's content unpacked beside it as loose files and played by the host's frame loop with
// the real engine, headless, so that edits on disk are what the player reads. The test decides what
// each tick does before the engine's own and sees each presented frame.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <fmt/printf.h>

#include "common/forwarding_filesystem.h"
#include "common/graphics_test_support.h"
#include "common/scratch_directory.h"
#include "common/windowless_graphics_system.h"
#include "engine/engine.h"
#include "files/filesystem.h"
#include "files/toml_file.h"
#include "host/system.h"
#include "libs/enki/task_scheduler.h"
#include "media/soundsystem.h"
#include "variables/engine_context.h"

namespace host_test {

// The engine's tick as the loop calls it: the test's hook, which calls engine_tick itself.
inline std::function<bool(int)>& tick_hook() {
  static std::function<bool(int)> hook;
  return hook;
}

inline int& tick_count() {
  static int ticks = 0;
  return ticks;
}

// A flash at a quarter red on layer 0 and, added over it, a block that shows a texture file.
inline std::string flash_and_picture_project(const char* name, const char* texture_path) {
  return fmt::sprintf(R"([settings]
project-name = "%s"
fade-mode = 0
block-fade-in = 0.0
camera-fade-in = 0.0

[[blocks]]
class-name = "shader"
id = 1
start-time = 0.0
end-time = 1000.0
layer = 0
[blocks.renderpass]
rp-name = "PsFlash"
type = 1
rasterizer-state = 2
blend-state = 1
depth-stencil-state = 2
[blocks.renderpass.vs]
type = 1
filename = "shaders/default.hlsl"
entrypoint = "VsQuad"
[blocks.renderpass.ps]
type = 4
filename = "shaders/demo/flash.hlsl"
entrypoint = "PsFlash"
[blocks.renderpass.ps.vars]
Flash:strength = {name = "strength", flags = 0, type = 6, default = {type = 6, value = 1.0}}
Flash:flashColor = {name = "flash-color", flags = 0, type = 10, default = {type = 10, value = color(0.25, 0.0, 0.0, 1.0)}}

[[blocks]]
class-name = "shader"
id = 2
start-time = 0.0
end-time = 1000.0
layer = 1
blend-mode = 1
bound-inputs = [{type = 4, texture-path = "%s"}]
[blocks.renderpass]
rp-name = "PsCopy"
type = 1
rasterizer-state = 2
blend-state = 1
depth-stencil-state = 2
samplers = [5, 5, 5, 5]
[blocks.renderpass.vs]
type = 1
filename = "shaders/default.hlsl"
entrypoint = "VsQuad"
[blocks.renderpass.ps]
type = 4
filename = "shaders/default.hlsl"
entrypoint = "PsCopy"
)",
                      name, texture_path);
}

class loose_content_loop_t : public graphics_test::graphics_fixture_t {
 protected:
  // The graphics system the loop presents through; `present` is called at each present.
  class presenting_graphics_t : public test_support::windowless_graphics_system_t {
   public:
    presenting_graphics_t(graphics_system_t& real, std::function<void()> on_present)
        : windowless_graphics_system_t(real), on_present_(std::move(on_present)) {}
    void present() override { on_present_(); }

   private:
    std::function<void()> on_present_;
  };

  void SetUp() override {
    graphics_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    tick_count() = 0;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    base_ = test_support::make_scratch_directory("loose_content");
    ASSERT_FALSE(base_.empty());
    const std::string unzip =
        fmt::sprintf("unzip -q '%s/bin/vlm_ks9.dat' -d '%s'", PUMBLECRISP_BINARY_DIR, base_.string());
    ASSERT_EQ(std::system(unzip.c_str()), 0) << unzip;
    auto created = create_filesystem_at((base_ / "pumblecrisp").string());
    ASSERT_TRUE(created.has_value());
    disk_.reset(*created);
    files_ = wrap_filesystem(*disk_);
    serial::set_default_filesystem(files_.get());
    g_systems->filesystem = files_.get();
    scheduler_.Initialize(2);
    g_systems->scheduler = &scheduler_;
    saved_context_ = *engine_context;
    *engine_context = engine_context_t{};
    host_engine_api().engine_tick = [] { return tick_hook()(++tick_count()); };
    host_engine_api().engine_close = &engine_close;
  }

  void TearDown() override {
    if (disk_) {
      if (engine_context->engine) engine_close();
      if (engine_context->soundsystem) destroy_soundsystem(engine_context->soundsystem);
      scheduler_.WaitforAllAndShutdown();
      serial::set_default_filesystem(nullptr);
      *engine_context = saved_context_;
      g_systems->gsys = gsys.get();
    }
    host_engine_api() = engine_api_t{};
    tick_hook() = nullptr;
    graphics_.reset();
    files_.reset();
    disk_.reset();
    if (!base_.empty()) std::filesystem::remove_all(base_);
    graphics_fixture_t::TearDown();
  }

  // The file system the engine reads through; tests that watch its calls wrap it.
  virtual std::unique_ptr<filesystem_t> wrap_filesystem(filesystem_t& disk) {
    return std::make_unique<test_support::forwarding_filesystem_t>(disk);
  }

  // Makes the back buffer and puts the given graphics system in the loop's record.
  void use_graphics(int width, int height,
                    std::unique_ptr<test_support::windowless_graphics_system_t> graphics) {
    EXPECT_TRUE(gsys->make_backbuffer(width, height));
    graphics_ = std::move(graphics);
    g_systems->gsys = graphics_.get();
  }

  std::filesystem::path base_;
  std::unique_ptr<filesystem_t> disk_;
  std::unique_ptr<filesystem_t> files_;
  std::unique_ptr<test_support::windowless_graphics_system_t> graphics_;
  enki::TaskScheduler scheduler_;
  engine_context_t saved_context_;
};

}  // namespace host_test
