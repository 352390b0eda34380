/*
 * Emulates window classes and top-level windows on SDL. RegisterClassExA keeps a procedure per
 * class name; CreateWindowExA starts SDL video on demand and makes an SDL window whose record
 * address is the HWND. Geometry changes reach the procedure as WM_SIZE and WM_MOVE only when they
 * differ from what it was last told. Rectangle and placement calls for handles that are not
 * windows here go to the dialog code. Starting video on a named display is retried with growing
 * pauses, and a display whose start failed is not tried again.
 */
#include "platform/win32/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/debugger.h"
#include "platform/win32/dialog.h"
#include "platform/win32/window_messages.h"
#include "platform/win32/window_registry.h"

namespace win32 {
namespace {

// A class carries only its window procedure.
struct window_class_t {
  WNDPROC procedure = nullptr;
};

// windows owns every window record; extra_flags is added to each new SDL window; cursor_counter is
// ShowCursor's display count, starting at 0.
struct window_state_t {
  std::map<std::string, window_class_t> classes;
  std::vector<std::unique_ptr<window_record_t>> windows;
  uint32_t extra_flags = 0;
  int cursor_counter = 0;
  // The display SDL video could not start on after every try, and SDL's words for why.
  std::string failed_display;
  std::string video_failure;
};

window_state_t& state() {
  static window_state_t instance;
  return instance;
}

// Tries at starting SDL video on a given display, and the pauses between them (doubling): about
// 3.5 s in all, well past the time a busy X server takes to reset.
constexpr int video_start_attempts = 8;
// Pauses of 50, 100, 200, 400, 800, 1000 and 1000 ms fall between the 8 tries, 3550 ms in all.
constexpr int first_video_retry_pause_ms = 50;
constexpr int last_video_retry_pause_ms = 1000;

// Set and non-empty.
bool has_variable(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// SDL's drivers for the displays the environment names, in SDL's own order of preference.
std::string desktop_drivers() {
  // With both variables set this gives "x11,wayland".
  std::string drivers;
  if (has_variable("DISPLAY")) drivers = "x11";
  if (has_variable("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
  return drivers;
}

// The displays named, for log lines ("DISPLAY=:1").
std::string display_names() {
  // With both set: "DISPLAY=:1, WAYLAND_DISPLAY=wayland-0".
  std::string names;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (!has_variable(name)) continue;
    if (!names.empty()) names += ", ";
    names += std::string(name) + "=" + std::getenv(name);
  }
  return names;
}

// Size used when no display answers: a common desktop size.
constexpr int fallback_screen_width = 1920;
constexpr int fallback_screen_height = 1080;

}  // namespace

// A forced driver decides alone; otherwise any named display counts.
bool wants_desktop_video() {
  const char* forced = std::getenv("SDL_VIDEODRIVER");
  if (forced && *forced) return std::strcmp(forced, "x11") == 0 || std::strcmp(forced, "wayland") == 0;
  return !desktop_drivers().empty();
}

bool ensure_sdl_video() {
  // Once video has started every call answers true at once.
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // A closed window ends the program through its procedure; SDL's quit event is kept for requests
  // to end the program.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  const char* forced = std::getenv("SDL_VIDEODRIVER");
  // A forced driver or no named display gets a single try with SDL's own choice.
  const std::string drivers = forced && *forced ? std::string() : desktop_drivers();
  if (drivers.empty()) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    PLATFORM_LOG_WRN("SDL video: %s", SDL_GetError());
    return false;
  }

  // A display was given, so only its own drivers will do: when the connection fails SDL would
  // otherwise start its offscreen driver, which has no window to present to. An X server closes
  // every connection, new ones included, while it resets after its last client left, so a
  // refused connection is tried again for a while before the display counts as gone.
  window_state_t& s = state();
  const std::string display = display_names();
  // The same display names as the failed start answer false without a try; changed variables get
  // fresh tries.
  if (!s.failed_display.empty() && s.failed_display == display) return false;
  int pause_ms = first_video_retry_pause_ms;
  for (int attempt = 1;; ++attempt) {
    // The hint is set for each try and reset after it, so it limits only this start; the error is
    // kept before the reset.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const std::string error = started ? std::string() : SDL_GetError();
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (started) {
      if (attempt > 1) PLATFORM_LOG_INF("SDL video started on %s at try %d", display.c_str(), attempt);
      s.failed_display.clear();
      s.video_failure.clear();
      return true;
    }
    if (attempt == video_start_attempts) {
      PLATFORM_LOG_ERR("SDL video could not start on %s after %d tries: %s", display.c_str(), attempt,
                       error.c_str());
      s.failed_display = display;
      s.video_failure = error;
      return false;
    }
    PLATFORM_LOG_INF("SDL video on %s: %s; trying again in %d ms", display.c_str(), error.c_str(), pause_ms);
    SDL_Delay(static_cast<Uint32>(pause_ms));
    // Doubling, capped at 1000 ms.
    pause_ms = std::min(pause_ms * 2, last_video_retry_pause_ms);
  }
}

// Empty unless the last start on a named display failed after every try.
std::string sdl_video_failure() { return state().video_failure; }

void set_extra_window_flags(uint32_t sdl_flags) { state().extra_flags = sdl_flags; }

// Compares the handle with each record's address; null or unknown handles give null.
window_record_t* find_window(HWND hwnd) {
  if (!hwnd) return nullptr;
  for (const auto& record : state().windows) {
    if (reinterpret_cast<HWND>(record.get()) == hwnd) return record.get();
  }
  return nullptr;
}

window_record_t* find_window_by_sdl_id(uint32_t sdl_id) {
  for (const auto& record : state().windows) {
    if (record->sdl_id == sdl_id) return record.get();
  }
  return nullptr;
}

HWND to_hwnd(window_record_t* record) { return reinterpret_cast<HWND>(record); }

// Windows in the middle of DestroyWindow are left out.
std::vector<HWND> open_windows() {
  std::vector<HWND> result;
  for (const auto& record : state().windows)
    if (!record->destroying) result.push_back(to_hwnd(record.get()));
  return result;
}

SDL_Window* get_sdl_window(HWND hwnd) {
  window_record_t* record = find_window(hwnd);
  return record ? record->sdl_window : nullptr;
}

// Does nothing when nothing changed, so repeated geometry checks send nothing. Each size is cut to
// 16 bits in lParam.
void notify_size(window_record_t* record, WPARAM size_state, int width, int height) {
  if (record->size_state == size_state && record->client_width == width && record->client_height == height)
    return;
  record->size_state = size_state;
  record->client_width = width;
  record->client_height = height;
  record->procedure(to_hwnd(record), WM_SIZE, size_state,
                    MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
}

// Negative coordinates go into lParam as their 16-bit two's complement.
void notify_move(window_record_t* record, int x, int y) {
  if (record->x == x && record->y == y) return;
  record->x = x;
  record->y = y;
  record->procedure(to_hwnd(record), WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

}  // namespace win32

namespace {

struct borders_t {
  int top = 0, left = 0, bottom = 0, right = 0;
};

// When SDL cannot report borders they count as zero, so outer and client rectangles coincide.
borders_t window_borders(SDL_Window* window) {
  borders_t b;
  if (SDL_GetWindowBordersSize(window, &b.top, &b.left, &b.bottom, &b.right) != 0) return {};
  return b;
}

// Minimized is checked first, so a minimized maximized window reports SIZE_MINIMIZED.
WPARAM current_size_state(SDL_Window* window) {
  uint32_t flags = SDL_GetWindowFlags(window);
  if (flags & SDL_WINDOW_MINIMIZED) return SIZE_MINIMIZED;
  if (flags & SDL_WINDOW_MAXIMIZED) return SIZE_MAXIMIZED;
  return SIZE_RESTORED;
}

void notify_geometry(win32::window_record_t* record) {
  int w = 0, h = 0, x = 0, y = 0;
  SDL_GetWindowSize(record->sdl_window, &w, &h);
  SDL_GetWindowPosition(record->sdl_window, &x, &y);
  WPARAM size_state = current_size_state(record->sdl_window);
  // A minimized window reports a 0 by 0 client area.
  if (size_state == SIZE_MINIMIZED) {
    win32::notify_size(record, size_state, 0, 0);
  } else {
    win32::notify_size(record, size_state, w, h);
  }
  win32::notify_move(record, x, y);
}

}  // namespace

// A name already registered answers 0. Atoms count up from 0xC000 with each class: the first is
// 0xC001.
ATOM RegisterClassExA(const WNDCLASSEXA* window_class) {
  if (!window_class || window_class->cbSize != sizeof(WNDCLASSEXA) || !window_class->lpfnWndProc ||
      !window_class->lpszClassName) {
    return 0;
  }
  auto& classes = win32::state().classes;
  if (classes.count(window_class->lpszClassName)) return 0;
  classes[window_class->lpszClassName] = {window_class->lpfnWndProc};
  return static_cast<ATOM>(0xC000 + classes.size());
}

// Only the arrow with no instance is known; its handle is the address of a static byte, the same
// on every call.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (instance || name != IDC_ARROW) return nullptr;
  static char arrow;
  return reinterpret_cast<HCURSOR>(&arrow);
}

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  // Extended styles, parents and menus are refused.
  if (ex_style || parent || menu || !class_name) return nullptr;
  auto found = win32::state().classes.find(class_name);
  if (found == win32::state().classes.end()) return nullptr;
  if (!win32::ensure_sdl_video()) return nullptr;

  uint32_t flags = win32::state().extra_flags;
  flags |= (style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if (style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
  if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
  // CW_USEDEFAULT leaves the position to SDL.
  int sdl_x = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
  int sdl_y = y == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
  // A default size is half the screen, 960 on a 1920 wide screen; given sizes under 1 become 1.
  int w = width == CW_USEDEFAULT ? GetSystemMetrics(SM_CXSCREEN) / 2 : std::max(width, 1);
  int h = height == CW_USEDEFAULT ? GetSystemMetrics(SM_CYSCREEN) / 2 : std::max(height, 1);
  SDL_Window* window = SDL_CreateWindow(title ? title : "", sdl_x, sdl_y, w, h, flags);
  if (!window) return nullptr;

  auto record = std::make_unique<win32::window_record_t>();
  record->sdl_window = window;
  record->sdl_id = SDL_GetWindowID(window);
  record->procedure = found->second.procedure;
  record->class_name = class_name;
  win32::window_record_t* raw = record.get();
  // Listed before notify_geometry so the procedure can use the handle during the first WM_SIZE and
  // WM_MOVE.
  win32::state().windows.push_back(std::move(record));
  notify_geometry(raw);
  return win32::to_hwnd(raw);
}

BOOL DestroyWindow(HWND hwnd) {
  win32::window_record_t* record = win32::find_window(hwnd);
  // destroying stops a second DestroyWindow from inside WM_DESTROY; the record stays findable
  // while that message runs.
  if (!record || record->destroying) return FALSE;
  record->destroying = true;
  record->procedure(hwnd, WM_DESTROY, 0, 0);
  SDL_DestroyWindow(record->sdl_window);
  auto& windows = win32::state().windows;
  // Erasing frees the record, after which the handle no longer resolves.
  windows.erase(
      std::remove_if(windows.begin(), windows.end(), [&](const auto& r) { return r.get() == record; }),
      windows.end());
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  win32::window_record_t* record = win32::find_window(hwnd);
  // Handles that are not windows here go to the dialog code.
  if (!record) return win32::dialog_set_window_pos(hwnd, x, y, cx, cy, flags) ? TRUE : FALSE;
  // The rectangle given is the outer one; SDL places and sizes the client area.
  borders_t b = window_borders(record->sdl_window);
  if (!(flags & SWP_NOSIZE)) {
    SDL_SetWindowSize(record->sdl_window, std::max(cx - b.left - b.right, 1),
                      std::max(cy - b.top - b.bottom, 1));
  }
  if (!(flags & SWP_NOMOVE)) SDL_SetWindowPosition(record->sdl_window, x + b.left, y + b.top);
  notify_geometry(record);
  return TRUE;
}

BOOL ShowWindow(HWND hwnd, int command) {
  win32::window_record_t* record = win32::find_window(hwnd);
  if (!record) return FALSE;
  // The answer is whether the window was shown before this call.
  BOOL was_visible = (SDL_GetWindowFlags(record->sdl_window) & SDL_WINDOW_SHOWN) ? TRUE : FALSE;
  switch (command) {
    case SW_HIDE:
      SDL_HideWindow(record->sdl_window);
      break;
    case SW_MAXIMIZE:
      SDL_ShowWindow(record->sdl_window);
      SDL_MaximizeWindow(record->sdl_window);
      break;
    case SW_MINIMIZE:
      SDL_MinimizeWindow(record->sdl_window);
      break;
    case SW_RESTORE:
      SDL_RestoreWindow(record->sdl_window);
      break;
    // Every other command just shows the window.
    default:
      SDL_ShowWindow(record->sdl_window);
      break;
  }
  return was_visible;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  win32::window_record_t* record = win32::find_window(hwnd);
  if (!record) return win32::dialog_client_rect(hwnd, rect) ? TRUE : FALSE;
  if (!rect) return FALSE;
  int w = 0, h = 0;
  SDL_GetWindowSize(record->sdl_window, &w, &h);
  *rect = {0, 0, w, h};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  win32::window_record_t* record = win32::find_window(hwnd);
  if (!record) return win32::dialog_window_rect(hwnd, rect) ? TRUE : FALSE;
  if (!rect) return FALSE;
  int w = 0, h = 0, x = 0, y = 0;
  SDL_GetWindowSize(record->sdl_window, &w, &h);
  SDL_GetWindowPosition(record->sdl_window, &x, &y);
  borders_t b = window_borders(record->sdl_window);
  *rect = {x - b.left, y - b.top, x + w + b.right, y + h + b.bottom};
  return TRUE;
}

int GetSystemMetrics(int index) {
  // The fallback stays when no display starts or display 0 reports no size; asking may start SDL
  // video.
  SDL_Rect bounds{0, 0, win32::fallback_screen_width, win32::fallback_screen_height};
  if (win32::ensure_sdl_video()) {
    SDL_Rect measured{};
    // The full-screen metrics use the usable bounds of display 0, the other two its whole bounds.
    bool full_screen = index == SM_CXFULLSCREEN || index == SM_CYFULLSCREEN;
    int result = full_screen ? SDL_GetDisplayUsableBounds(0, &measured) : SDL_GetDisplayBounds(0, &measured);
    if (result == 0 && measured.w > 0 && measured.h > 0) bounds = measured;
  }
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
      return bounds.w;
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN:
      return bounds.h;
    // Any other metric answers 0.
    default:
      return 0;
  }
}

// The cursor is shown while the count is 0 or more; counts made before video starts apply at the
// first call after it starts.
int ShowCursor(BOOL show) {
  int& counter = win32::state().cursor_counter;
  counter += show ? 1 : -1;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(counter >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return counter;
}
