/*
 * Keeps one process-wide flag for requests to end: the signal handler and request_termination set
 * it, and take_termination_request reads and clears it in one step, so each request is seen by one
 * taker.
 */
#include "platform/win32/termination_requests.h"

#include <SDL2/SDL.h>
#include <signal.h>

#include <atomic>

namespace win32 {
namespace {

// Written from a signal handler: a lock-free atomic is all it may touch.
std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void note_signal(int) { g_requested.store(true, std::memory_order_relaxed); }

}  // namespace

void catch_termination_signals() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes system calls the signal interrupts instead of failing them.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void request_termination() { g_requested.store(true, std::memory_order_relaxed); }

bool take_termination_request() { return g_requested.exchange(false, std::memory_order_relaxed); }

}  // namespace win32
