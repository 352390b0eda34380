#pragma once
// A window-less graphics system for tests and benchmarks that drive the graphics services or the
// engine directly, and the host's services around it.

#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "graphics/graphics_resource_impl.h"
#include "graphics/graphics_runtime.h"
#include "graphics/graphics_system.h"
#include "graphics/render_target.h"
#include "libs/enki/task_scheduler.h"
#include "support/systems.h"

namespace test_support {

// What the services ask of the graphics system, without a window: the device, the frame counters and
// an RGBA8 back buffer with a D24S8 depth buffer, made again at any size.
class headless_graphics_system_t final : public graphics_system_t {
 public:
  headless_graphics_system_t(ID3D11Device* device, ID3D11DeviceContext* context)
      : device_(device), context_(context) {}
  headless_graphics_system_t(ID3D11Device* device, ID3D11DeviceContext* context, int width, int height)
      : headless_graphics_system_t(device, context) {
    make_backbuffer(width, height);
  }

  // Whether every texture and view was made.
  bool make_backbuffer(int width, int height) {
    auto target = std::make_unique<render_target_t>();
    auto& desc = target->texture_desc;
    desc.Width = UINT(width), desc.Height = UINT(height), desc.MipLevels = 1, desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    bool made = device_->CreateTexture2D(&desc, nullptr, &target->texture) == S_OK &&
                device_->CreateRenderTargetView(target->texture, nullptr, &target->rtv) == S_OK;
    auto& ds = target->ds_texture_desc;
    ds = desc;
    ds.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    ds.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    made = made && device_->CreateTexture2D(&ds, nullptr, &target->ds_texture) == S_OK &&
           device_->CreateDepthStencilView(target->ds_texture, nullptr, &target->ds_dsv) == S_OK;
    target->viewport = {0, 0, float(width), float(height), 0, 1};
    backbuffer = std::move(target);
    backbuffer_size = {width, height};
    return made;
  }

  void shutdown() override {}
  void reset_frame_counters() override { counters = {}; }
  frame_counters_t* get_frame_counters() override { return &counters; }
  tl::expected<void, std::string> create_window(int, int, int, HINSTANCE, WNDPROC) override { return {}; }
  tl::expected<void, std::string> create_window_from_dialog(HINSTANCE, WNDPROC) override { return {}; }
  HWND get_hwnd() override { return nullptr; }
  ID3D11Device* get_device() override { return device_; }
  ID3D11DeviceContext* get_context() override { return context_; }
  void resize(int, int) override {}
  int2 get_backbuffer_size() override { return backbuffer_size; }
  int2 get_screen_size() override { return backbuffer_size; }
  float get_aspect_ratio() override { return float(backbuffer_size.x) / float(backbuffer_size.y); }
  render_target_t* get_backbuffer() override { return backbuffer.get(); }
  void present() override {}
  void set_vsync(bool) override {}
  bool get_vsync() override { return false; }
  void no_op() override {}

  frame_counters_t counters;
  int2 backbuffer_size{64, 32};
  std::unique_ptr<render_target_t> backbuffer;

 private:
  ID3D11Device* device_;
  ID3D11DeviceContext* context_;
};

// The services a host hands the engine, installed as the current record for the object's life.
// Destroy it after the scheduler's shutdown: it releases the runtime and the pooled resources.
class headless_engine_services_t {
 public:
  headless_engine_services_t(ID3D11Device* device, ID3D11DeviceContext* context, filesystem_t* files,
                             enki::TaskScheduler* scheduler, int width, int height)
      : context_(context),
        gsys(device, context, width, height),
        resources(device, context),
        runtime(device, context) {
    systems.gsys = &gsys;
    systems.resources = &resources;
    systems.runtime = &runtime;
    systems.filesystem = files;
    systems.scheduler = scheduler;
    g_systems = &systems;
    (void)runtime.init();
  }
  ~headless_engine_services_t() {
    runtime.shutdown();
    resources.release_all();
    context_->ClearState();
    context_->Flush();
    g_systems = nullptr;
  }

 private:
  ID3D11DeviceContext* context_;

 public:
  headless_graphics_system_t gsys;
  graphics_resource_impl_t resources;
  graphics_runtime_impl_t runtime;
  systems_t systems;
};

}  // namespace test_support
