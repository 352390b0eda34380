#pragma once
// Watches the heap through the sanitizers' allocator, which calls these hooks on every allocation
// and release; a build without one has none, and the tests that watch the heap are skipped there.

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
}

namespace test_support {

namespace heap_watch_detail {

inline std::atomic<bool> watching{false};
inline std::atomic<int64_t> live_bytes{0};
inline std::atomic<int64_t> peak_bytes{0};
inline std::atomic<uint64_t> largest_bytes{0};

inline void on_malloc(const volatile void*, size_t size) {
  if (!watching.load(std::memory_order_relaxed)) return;
  const int64_t now = live_bytes.fetch_add(int64_t(size)) + int64_t(size);
  int64_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  uint64_t largest = largest_bytes.load();
  while (size > largest && !largest_bytes.compare_exchange_weak(largest, size)) {
  }
}

inline void on_free(const volatile void* p) {
  if (watching.load(std::memory_order_relaxed)) live_bytes.fetch_sub(int64_t(__sanitizer_get_allocated_size(p)));
}

}  // namespace heap_watch_detail

// The heap's growth over its state at construction, and its largest single allocation, from every
// thread, while it lives.
class heap_watch_t {
 public:
  static bool available() {
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks != nullptr && __sanitizer_get_allocated_size != nullptr &&
        __sanitizer_install_malloc_and_free_hooks(heap_watch_detail::on_malloc, heap_watch_detail::on_free) != 0;
    return installed;
  }
  heap_watch_t() {
    heap_watch_detail::live_bytes = 0;
    heap_watch_detail::peak_bytes = 0;
    heap_watch_detail::largest_bytes = 0;
    heap_watch_detail::watching = true;
  }
  ~heap_watch_t() { heap_watch_detail::watching = false; }
  uint64_t peak() const { return uint64_t(heap_watch_detail::peak_bytes.load()); }
  uint64_t largest() const { return heap_watch_detail::largest_bytes.load(); }
};

}  // namespace test_support
