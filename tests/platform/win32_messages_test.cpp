// Window messages over SDL events, on SDL's display-less dummy video driver.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win32/termination_requests.h"
#include "platform/win32/window.h"
#include "platform/win32/window_messages.h"

namespace {

// One message as the window procedure received it; the defaulted equality lets a test compare the
// whole record list with its expected list at once.
struct seen_t {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const seen_t&) const = default;
};

// test_proc appends to this for every message it receives, whether sent straight to it or
// dispatched from the queue. Each test clears it before acting, except the creation test, which
// reads what SetUp's CreateWindowExA left here.
std::vector<seen_t> seen;

// Shaped like the host's procedure: quits on destroy and on Escape.
LRESULT test_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The message is recorded before it is handled, so a message that ends the loop, such as
  // WM_DESTROY, is still seen.
  seen.push_back({message, wparam, lparam});
  if (message == WM_DESTROY) PostQuitMessage(0);
  // Escape returns 0 without reaching the default procedure; every other message, WM_DESTROY
  // included, falls through to DefWindowProcA.
  if (message == WM_KEYDOWN && LOWORD(wparam) == VK_ESCAPE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

void push_window_event(HWND hwnd, Uint8 kind, int data1 = 0, int data2 = 0) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  // The window ID ties the event to this hwnd's SDL window, so the translation can find which
  // window the message goes to.
  event.window.windowID = SDL_GetWindowID(win32::get_sdl_window(hwnd));
  event.window.event = kind;
  event.window.data1 = data1;
  event.window.data2 = data2;
  // An ASSERT in a void helper only returns from the helper; the test is still marked failed.
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void push_key(HWND hwnd, SDL_Keycode key) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.windowID = SDL_GetWindowID(win32::get_sdl_window(hwnd));
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = key;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// Drains like the frame loop: returns the messages Peek handed out, up to and with WM_QUIT.
std::vector<UINT> drain() {
  std::vector<UINT> returned;
  MSG msg;
  // PM_REMOVE takes each queued message once, and the loop ends as soon as the queue is empty.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    returned.push_back(msg.message);
    // Stopping at WM_QUIT returns the quit instead of leaving it for the next drain; anything
    // queued behind it stays queued.
    if (msg.message == WM_QUIT) break;
  }
  return returned;
}

class Win32MessagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The dummy driver has to be chosen before SDL video starts; the last argument overwrites any
    // value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(win32::ensure_sdl_video()) << SDL_GetError();
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = test_proc;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.lpszClassName = "TestWindowClass";
    ASSERT_NE(RegisterClassExA(&window_class), 0);
    // A second registration under the same class name fails with 0.
    EXPECT_EQ(RegisterClassExA(&window_class), 0) << "a class registers once";
  }

  void SetUp() override {
    // Clearing before creation leaves creation's WM_SIZE and WM_MOVE as the first records. The
    // drain removes anything an earlier test left queued, such as a WM_QUIT.
    seen.clear();
    drain();
    hwnd = CreateWindowExA(0, "TestWindowClass", "test window", 0x16CF0000, CW_USEDEFAULT, CW_USEDEFAULT, 320,
                           200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
  }

  void TearDown() override {
    // Tests that close the window have already destroyed it, so only a live window is destroyed
    // here; the drain then takes the WM_QUIT that its WM_DESTROY posts.
    if (win32::get_sdl_window(hwnd)) DestroyWindow(hwnd);
    drain();
  }

  HWND hwnd = nullptr;
};

TEST_F(Win32MessagesTest, CreationSendsSizeAndMove) {
  // Creation sends the 320 by 200 given to CreateWindowExA as the client size, and then the move.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, WM_SIZE);
  EXPECT_EQ(seen[0].wparam, SIZE_RESTORED);
  EXPECT_EQ(LOWORD(seen[0].lparam), 320);
  EXPECT_EQ(HIWORD(seen[0].lparam), 200);
  EXPECT_EQ(seen[1].message, WM_MOVE);
  RECT client;
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 200);
}

TEST_F(Win32MessagesTest, SetWindowPosSizesTheClientAreaOnceAndMovesToMinusOne) {
  seen.clear();
  RECT outer, client;
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  // The frame is the outer size minus the client size, so asking for 640 plus the frame width
  // gives a client area of exactly 640 by 360.
  int frame_w = (outer.right - outer.left) - client.right;
  int frame_h = (outer.bottom - outer.top) - client.bottom;
  ASSERT_TRUE(
      SetWindowPos(hwnd, nullptr, -1, -1, 640 + frame_w, 360 + frame_h, SWP_NOOWNERZORDER | SWP_NOZORDER));
  drain();
  // x and y of -1 are packed into 16 bits each, so the move arrives as 65535, 65535.
  std::vector<seen_t> expected = {{WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 360)},
                                  {WM_MOVE, 0, MAKELPARAM(65535, 65535)}};
  EXPECT_EQ(seen, expected) << "the SDL echo of the change is not sent again";
}

TEST_F(Win32MessagesTest, WindowEventsBecomeSizeAndMoveMessages) {
  seen.clear();
  push_window_event(hwnd, SDL_WINDOWEVENT_MOVED, -1, 7);
  push_window_event(hwnd, SDL_WINDOWEVENT_MINIMIZED);
  push_window_event(hwnd, SDL_WINDOWEVENT_RESTORED);
  push_window_event(hwnd, SDL_WINDOWEVENT_SIZE_CHANGED, 800, 450);
  // Window events become messages sent straight to the procedure, so the queue holds nothing for
  // the peek to return.
  EXPECT_TRUE(drain().empty()) << "sent messages are not returned by the peek";
  // The move of -1 packs to 65535; minimizing sends an lparam of 0; restoring reports the current
  // 320 by 200 client area; a size change carries its own 800 by 450.
  std::vector<seen_t> expected = {
      {WM_MOVE, 0, MAKELPARAM(65535, 7)},
      {WM_SIZE, SIZE_MINIMIZED, 0},
      {WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 200)},
      {WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 450)},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(Win32MessagesTest, EscapeIsPostedAndDispatchedThenQuitComes) {
  seen.clear();
  push_key(hwnd, SDLK_ESCAPE);
  std::vector<UINT> returned = drain();
  // The key press is posted, so the peek returns it and dispatch hands it to test_proc.
  // test_proc's PostQuitMessage puts WM_QUIT behind it in the same drain.
  EXPECT_EQ(returned, (std::vector<UINT>{WM_KEYDOWN, WM_QUIT}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, WM_KEYDOWN);
  EXPECT_EQ(seen[0].wparam, VK_ESCAPE);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "the quit message comes once";
}

TEST_F(Win32MessagesTest, CloseDestroysThenQuitIsSeenByThePeek) {
  seen.clear();
  // The close goes through the default procedure: WM_CLOSE destroys the window, WM_DESTROY posts
  // the quit, and only that quit ever reaches the queue.
  push_window_event(hwnd, SDL_WINDOWEVENT_CLOSE);
  std::vector<UINT> returned = drain();
  EXPECT_EQ(returned, (std::vector<UINT>{WM_QUIT}));
  std::vector<seen_t> expected = {{WM_CLOSE, 0, 0}, {WM_DESTROY, 0, 0}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(win32::get_sdl_window(hwnd), nullptr) << "the window is gone";
}

TEST_F(Win32MessagesTest, PostedMessagesComeBeforeQuit) {
  seen.clear();
  // The quit is requested first, yet the posted WM_COMMAND is returned before it.
  PostQuitMessage(0);
  ASSERT_TRUE(PostMessageA(hwnd, WM_COMMAND, 40018, 0));
  EXPECT_EQ(drain(), (std::vector<UINT>{WM_COMMAND, WM_QUIT}));
  std::vector<seen_t> expected = {{WM_COMMAND, 40018, 0}};
  EXPECT_EQ(seen, expected);
}

// The ways a request to end the program arrives: SDL's quit event (its own signal handlers) and
// the signals themselves once the process catches them.
struct termination_source_t {
  const char* name;
  // Delivers one request; it runs inside the test, after SetUp has created the window.
  std::function<void()> send;
};
// Lets gtest print a parameter by its name rather than by its bytes.
void PrintTo(const termination_source_t& source, std::ostream* out) { *out << source.name; }

class Win32TerminationTest : public Win32MessagesTest, public ::testing::WithParamInterface<termination_source_t> {};

// As a request to end a program does: the window is asked to close, its default destroys it, and
// its destruction ends the loop. The quit message comes once.
TEST_P(Win32TerminationTest, ClosesTheWindowThenQuitComes) {
  seen.clear();
  GetParam().send();
  EXPECT_EQ(drain(), (std::vector<UINT>{WM_QUIT}));
  std::vector<seen_t> expected = {{WM_CLOSE, 0, 0}, {WM_DESTROY, 0, 0}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(win32::get_sdl_window(hwnd), nullptr) << "the window is gone";
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "the request is answered once";
}

// Without a window open (before the window exists, or drawing without one) the loop ends at once.
TEST_P(Win32TerminationTest, WithoutAWindowEndsTheLoop) {
  // Destroying the window posts a quit; this drain takes it, so the next drain sees only the quit
  // that the request produces.
  DestroyWindow(hwnd);
  drain();
  seen.clear();
  GetParam().send();
  EXPECT_EQ(drain(), (std::vector<UINT>{WM_QUIT}));
  // With no window, no WM_CLOSE or WM_DESTROY is sent; the request becomes WM_QUIT directly.
  EXPECT_TRUE(seen.empty());
}

void push_quit_event() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void caught_signal(int number) {
  // The handlers are installed before every raise, so the signal is caught and noted instead of
  // ending the test process.
  win32::catch_termination_signals();
  ASSERT_EQ(raise(number), 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, Win32TerminationTest,
                         ::testing::Values(termination_source_t{"SdlQuit", push_quit_event},
                                           termination_source_t{"Sigterm", [] { caught_signal(SIGTERM); }},
                                           termination_source_t{"Sigint", [] { caught_signal(SIGINT); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A caught signal only notes the request and gives the signal back to the system: a second one ends
// a process whose loop no longer answers (a hung shutdown, a frame that never ends).
TEST(Win32TerminationDeathTest, ASecondSignalEndsTheProcess) {
  // The threadsafe style runs each death statement in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(number);
    // In the child, the first raise must be caught; exit code 2 means no request was noted. The
    // second raise must kill the child with the same signal, because reaching exit 0 does not
    // match KilledBySignal.
    EXPECT_EXIT(
        {
          win32::catch_termination_signals();
          raise(number);
          if (!win32::take_termination_request()) std::_Exit(2);
          raise(number);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(number), "");
  }
}

TEST(Win32MetricsTest, FullScreenSizeIsPositive) {
  EXPECT_GT(GetSystemMetrics(SM_CXFULLSCREEN), 0);
  EXPECT_GT(GetSystemMetrics(SM_CYFULLSCREEN), 0);
  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
  int hidden = ShowCursor(FALSE);
  // ShowCursor returns the display counter after its change, so hiding and then showing raises the
  // counter by exactly one.
  EXPECT_EQ(ShowCursor(TRUE), hidden + 1);
}

}  // namespace
