// The settings dialog's choices as they reach the device: the dialog is driven by keys on the test
// display, then the graphics system opens the window and the swap chain from it and presents. What
// the swap chain was made with, the window's full-screen state and the GL swap interval that the
// present set are read back.

#include <gtest/gtest.h>

#include "x_session.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/graphics_runtime.h"
#include "graphics/graphics_system.h"
#include "graphics/settings_dialog.h"
#include "host/system.h"
#include "platform/dxgi/adapter_list.h"
#include "platform/win32/module.h"
#include "platform/win32/window.h"
#include "platform/win32/window_messages.h"
#include "support/systems.h"

namespace {

DXGI_MODE_DESC mode(UINT width, UINT height, UINT numerator, UINT denominator) {
  DXGI_MODE_DESC m;
  m.Width = width;
  m.Height = height;
  m.RefreshRate = {numerator, denominator};
  return m;
}

// Filtered, the output offers 640x480, 720x480, 720x576 and 800x600 at 75 Hz; without a 1920-wide
// mode the dialog preselects index ⌊3·4/4⌋ = 3, the 800x600 one, which fits the test screen.
std::vector<DXGI_MODE_DESC> output_modes() {
  return {mode(640, 480, 60, 1), mode(720, 480, 60000, 1001), mode(720, 576, 50, 1), mode(800, 600, 60, 1),
          mode(800, 600, 75, 1)};
}

struct device_case_t {
  const char* name;
  const char* keys;  // Tab, Tab, Tab reaches "Windowed", one more Tab "Vsync"
  bool windowed;
  bool vsync;
};

class SettingsToDeviceTest : public ::testing::TestWithParam<device_case_t> {};

TEST_P(SettingsToDeviceTest, ChoiceReachesTheWindowTheSwapChainAndThePresentInterval) {
  const device_case_t& c = GetParam();
  if (x_session::display_t::get().name().empty())
    GTEST_SKIP() << "no X display and Xvfb could not be started";
  setenv("DISPLAY", x_session::display_t::get().name().c_str(), 1);
  // Xvfb's GLX takes no swap interval; its EGL does, and reports it back. Set before SDL loads GL.
  setenv("SDL_VIDEO_X11_FORCE_EGL", "1", 1);

  dxgi_adapter_info_t info = dxgi_fake_adapter(dxgi_vendor_intel, u"Intel(R) UHD Graphics 630");
  info.outputs[0].modes = output_modes();
  dxgi_adapter_override_t injected({info});

  systems_t* saved = g_systems;
  systems_t systems;
  g_systems = &systems;
  auto gsys = std::make_unique<graphics_system_impl_t>();
  auto created = gsys->create_device();
  ASSERT_TRUE(created) << created.error();
  S(gsys) = gsys.get();
  auto runtime = std::make_unique<graphics_runtime_impl_t>(gsys->get_device(), gsys->get_context());
  S(runtime) = runtime.get();

  std::thread person([&] {
    for (int i = 0; i < 100; ++i) {
      const std::string window = x_session::find_window("^velmora$");
      if (!window.empty()) {
        x_session::press_keys(window, c.keys);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const auto opened = gsys->create_window_from_dialog(GetModuleHandleA(nullptr), &window_proc);
  person.join();
  ASSERT_TRUE(opened) << opened.error();

  EXPECT_EQ(gsys->get_vsync(), c.vsync);
  EXPECT_EQ(gsys->is_windowed(), c.windowed);
  DXGI_SWAP_CHAIN_DESC desc;
  ASSERT_EQ(gsys->get_swap_chain()->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.BufferDesc.Width, 800u);
  EXPECT_EQ(desc.BufferDesc.Height, 600u);
  EXPECT_EQ(desc.BufferDesc.RefreshRate.Numerator, 75u);
  EXPECT_EQ(desc.BufferDesc.RefreshRate.Denominator, 1u);
  EXPECT_EQ(desc.Windowed, c.windowed ? TRUE : FALSE);
  BOOL fullscreen = c.windowed;
  ASSERT_EQ(gsys->get_swap_chain()->GetFullscreenState(&fullscreen, nullptr), S_OK);
  EXPECT_EQ(fullscreen, c.windowed ? FALSE : TRUE);
  SDL_Window* window = win32::get_sdl_window(gsys->get_hwnd());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0, !c.windowed);
  if (c.windowed) {
    RECT client;
    GetClientRect(gsys->get_hwnd(), &client);
    EXPECT_EQ(client.right - client.left, 800);
    EXPECT_EQ(client.bottom - client.top, 600);
  }
  EXPECT_EQ(gsys->get_backbuffer_size().x, 800);
  EXPECT_EQ(gsys->get_backbuffer_size().y, 600);

  // "Vsync" presents with interval 1, its absence with 0; a later change holds from the next present.
  gsys->present();
  EXPECT_EQ(SDL_GL_GetSwapInterval(), c.vsync ? 1 : 0);
  gsys->set_vsync(!c.vsync);
  gsys->present();
  EXPECT_EQ(SDL_GL_GetSwapInterval(), c.vsync ? 0 : 1);

  const HWND hwnd = gsys->get_hwnd();
  gsys->shutdown();
  DestroyWindow(hwnd);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  runtime.reset();
  gsys.reset();
  g_systems = saved;
}

INSTANTIATE_TEST_SUITE_P(
    Choices, SettingsToDeviceTest,
    ::testing::Values(device_case_t{"FullScreenWithVsync", "Return", false, true},
                      device_case_t{"FullScreenWithoutVsync", "Tab Tab Tab Tab space Return", false, false},
                      device_case_t{"WindowedWithVsync", "Tab Tab Tab space Return", true, true},
                      device_case_t{"WindowedWithoutVsync", "Tab Tab Tab space Tab space Return", true,
                                    false}),
    [](const ::testing::TestParamInfo<device_case_t>& info) { return std::string(info.param.name); });

}  // namespace
