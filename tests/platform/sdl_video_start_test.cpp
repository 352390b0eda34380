#include <SDL2/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/gl_context.h"
#include "platform/dxgi/dxgi.h"
#include "platform/win32/window.h"

namespace {

// A display number no server holds now: neither its socket nor its lock file exists.
int free_display_number() {
  for (int number = 4000 + static_cast<int>(getpid() % 1000);; ++number) {
    struct stat info;
    if (stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &info) != 0 &&
        stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &info) != 0)
      return number;
  }
}

// Names the display as the only one this process has.
void name_display(int number) {
  setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
}

// An Xvfb on a given display number, started half a second after it is asked for (past the first
// tries at it), without waiting for it to accept connections; `without_glx` leaves out the GL
// extension, so that a window opens but no GL context can be made on it.
class late_xvfb_t {
 public:
  explicit late_xvfb_t(int number, bool without_glx = false) {
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      usleep(500000);
      const std::string display = ":" + std::to_string(number);
      if (without_glx)
        execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "64x64x24", "-nolisten", "tcp", "-extension",
               "GLX", static_cast<char*>(nullptr));
      else
        execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "64x64x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~late_xvfb_t() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A display named but not answering (no server, or one resetting after its last client left):
// SDL video does not settle for its offscreen driver, and a device made after the factory fails
// instead of rendering headless, where it could never present.
// Lines of the platform's log holding `text`.
int lines_holding(const std::string& log, const std::string& text) {
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

TEST(SdlVideoStartTest, NamedDisplayThatNeverAnswersFailsTheDeviceInsteadOfGoingHeadless) {
  const int number = free_display_number();
  name_display(number);
  EXPECT_TRUE(win32::wants_desktop_video());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(win32::ensure_sdl_video());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "started on " << SDL_GetCurrentVideoDriver();
  // SDL's own words for the failure are kept for the device's error line.
  EXPECT_NE(win32::sdl_video_failure().find("x11"), std::string::npos) << win32::sdl_video_failure();

  com_ptr_t<IDXGIFactory> factory;
  ASSERT_EQ(CreateDXGIFactory(__uuidof(IDXGIFactory), (void**)&factory.p), S_OK);
  com_ptr_t<ID3D11Device> device;
  com_ptr_t<ID3D11DeviceContext> context;
  D3D_FEATURE_LEVEL level{};
  EXPECT_TRUE(FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                       D3D11_SDK_VERSION, &device, &level, &context)));
  EXPECT_EQ(device.p, nullptr);
  set_gl_context_factory({});
  // The failure is an error, said once with SDL's words, and the device's line gives them again.
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string failure = win32::sdl_video_failure();
  EXPECT_EQ(lines_holding(log, "[ERR] SDL video could not start on DISPLAY=:" + std::to_string(number) +
                                   " after 8 tries: " + failure),
            1)
      << log;
  EXPECT_EQ(lines_holding(log, "[ERR] No GL 4.5 context: SDL video is not available: " + failure + "\n"), 1)
      << log;
}

// A display that answers but cannot make a GL context: the context is tried again a few times and
// the device fails with SDL's reason and the count of tries, never falling back to headless.
TEST(SdlVideoStartTest, ADisplayWithoutGlFailsTheDeviceAfterItsTries) {
  const int number = free_display_number();
  late_xvfb_t server(number, true);
  ASSERT_TRUE(server.started());
  name_display(number);
  ASSERT_TRUE(win32::ensure_sdl_video()) << win32::sdl_video_failure();
  com_ptr_t<IDXGIFactory> factory;
  ASSERT_EQ(CreateDXGIFactory(__uuidof(IDXGIFactory), (void**)&factory.p), S_OK);
  com_ptr_t<ID3D11Device> device;
  com_ptr_t<ID3D11DeviceContext> context;
  D3D_FEATURE_LEVEL level{};
  testing::internal::CaptureStderr();
  EXPECT_TRUE(FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                       D3D11_SDK_VERSION, &device, &level, &context)));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(device.p, nullptr);
  EXPECT_EQ(lines_holding(log, "[ERR] No GL 4.5 context: "), 1) << log;
  EXPECT_EQ(lines_holding(log, " (3 tries)"), 1) << log;
  EXPECT_EQ(lines_holding(log, "; trying again in "), 2) << log;
  set_gl_context_factory({});
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A display whose server is still starting when the process does (as one resetting does for a
// moment) is tried again until it answers, and video runs on its X11 driver.
TEST(SdlVideoStartTest, NamedDisplayThatAnswersLateStartsVideoOnIt) {
  const int number = free_display_number();
  late_xvfb_t server(number);
  ASSERT_TRUE(server.started());
  name_display(number);
  ASSERT_TRUE(win32::ensure_sdl_video()) << win32::sdl_video_failure();
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
  EXPECT_EQ(win32::sdl_video_failure(), "");
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Without a display named, nothing is wanted from one: devices stay headless as before.
TEST(SdlVideoStartTest, WantsADisplayOnlyWhenOneIsNamed) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  EXPECT_FALSE(win32::wants_desktop_video());
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("DISPLAY", ":0", 1);
  EXPECT_FALSE(win32::wants_desktop_video()) << "a driver the user forced is theirs";
  setenv("SDL_VIDEODRIVER", "x11", 1);
  EXPECT_TRUE(win32::wants_desktop_video());
}

}  // namespace
