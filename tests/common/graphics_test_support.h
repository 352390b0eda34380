#pragma once
// Shared pieces of the graphics-service tests: a graphics system over the headless test device
// with a back buffer of its own, and a fixture that installs it with the graphics resources and
// the runtime as the current services.

#include <memory>

#include "common/d3d11_test_support.h"
#include "common/headless_graphics_system.h"
#include "common/log_capture.h"
#include "graphics/graphics_resource_impl.h"
#include "graphics/graphics_runtime.h"
#include "graphics/graphics_system.h"
#include "graphics/render_target.h"
#include "support/systems.h"

namespace graphics_test {

using test_graphics_system_t = test_support::headless_graphics_system_t;

// The headless device with the graphics system, the resources and the runtime installed in the
// current services record for the length of a test.
class graphics_fixture_t : public d3d11_test::device_fixture_t {
 protected:
  void SetUp() override {
    device_fixture_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    previous_systems_ = g_systems;
    g_systems = &systems_;
    gsys = std::make_unique<test_graphics_system_t>(device, context);
    EXPECT_TRUE(gsys->make_backbuffer(64, 32));
    systems_.gsys = gsys.get();
    resources = std::make_unique<graphics_resource_impl_t>(device, context);
    systems_.resources = resources.get();
    runtime = std::make_unique<graphics_runtime_impl_t>(device, context);
    systems_.runtime = runtime.get();
    ASSERT_TRUE(runtime->init().has_value());
  }
  void TearDown() override {
    if (runtime) runtime->shutdown();
    if (resources) resources->release_all();
    runtime.reset();
    resources.reset();
    gsys.reset();
    if (g_systems == &systems_) g_systems = previous_systems_;
    if (context) {
      // Retire what the cleared state held while the GL context is still current.
      context->ClearState();
      context->Flush();
    }
    device_fixture_t::TearDown();
  }

  std::unique_ptr<test_graphics_system_t> gsys;
  std::unique_ptr<graphics_resource_impl_t> resources;
  std::unique_ptr<graphics_runtime_impl_t> runtime;

 private:
  systems_t systems_;
  systems_t* previous_systems_ = nullptr;
};

}  // namespace graphics_test
