// The bundled production played headless at 640x360: wall time per frame with the GPU work
// finished, the main thread's CPU time inside engine_tick per frame, and the heap allocations
// (operator new, from any thread) a frame makes. PUMBLECRISP_ALLOCATION_STACKS=1 prints where.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "common/allocation_counter.h"
#include "common/bench_archive.h"
#include "common/headless_graphics_system.h"
#include "engine/engine.h"
#include "files/filesystem.h"
#include "files/toml_file.h"
#include "graphics/graphics_resource_impl.h"
#include "graphics/graphics_runtime.h"
#include "graphics/graphics_system.h"
#include "graphics/render_target.h"
#include "libs/enki/task_scheduler.h"
#include "media/soundsystem.h"
#include "support/systems.h"

namespace {

// The process's resident memory, from /proc.
double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

constexpr int width = 640;
constexpr int height = 360;

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_PlayDemoFrame(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  com_ptr_t<ID3D11Device> device;
  com_ptr_t<ID3D11DeviceContext> context;
  D3D_FEATURE_LEVEL level{};
  if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                               &device, &level, &context))) {
    state.SkipWithError("no headless device");
    return;
  }
  test_support::bench_archive_t archive("engine_bench");
  if (!archive.files) return state.SkipWithError("no archive next to the player; build it first");
  filesystem_t* files = archive.files.get();
  enki::TaskScheduler scheduler;
  scheduler.Initialize(4);

  test_support::headless_engine_services_t services(device.get(), context.get(), files, &scheduler, width,
                                                    height);
  auto& gsys = services.gsys;
  auto& resources = services.resources;
  auto& runtime = services.runtime;
  auto& systems = services.systems;

  std::string project;
  files->read_text_file("projects/demo-final.proj.toml", project);
  if (!engine_init(&systems, project.c_str())) {
    state.SkipWithError("engine_init failed");
  } else {
    state.counters["resident_mib_loaded"] = resident_mib();
    // Playing, as in the player: every frame animates the blocks' variables.
    engine_start();
    // Read one texel back each frame so the frame's GPU work is finished when the clock stops.
    D3D11_TEXTURE2D_DESC desc = gsys.get_backbuffer()->texture_desc;
    desc.Width = desc.Height = 1;
    desc.BindFlags = 0;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    com_ptr_t<ID3D11Texture2D> staging;
    device->CreateTexture2D(&desc, nullptr, &staging);
    D3D11_BOX box{0, 0, 0, 1, 1, 1};

    // The frames step through the seconds the arguments give, so every scene of that half counts.
    // A first, unmeasured lap makes what each scene needs on its first frames (pooled targets,
    // textures, the driver's shader variants); the measured lap shows the steady frames.
    const float first = float(state.range(0)), last = float(state.range(1));
    const int64_t laps_frames = state.max_iterations;
    const float step = (last - first) / float(laps_frames);
    double cpu = 0.0;
    int64_t frames = 0;
    uint64_t allocations = 0, allocated_bytes = 0;
    auto render_at = [&](float t, bool measured) {
      engine_set_cur_time(t);
      // The host's frame start: back buffer bound, temporary pool aged.
      runtime.begin_frame();
      resources.begin_frame();
      const double before = thread_cpu_seconds();
      if (measured) {
        test_support::allocation_counter_t counter;
        benchmark::DoNotOptimize(engine_tick());
        allocations += counter.count();
        allocated_bytes += counter.bytes();
      } else {
        benchmark::DoNotOptimize(engine_tick());
      }
      if (measured) cpu += thread_cpu_seconds() - before;
      context->CopySubresourceRegion(staging.get(), 0, 0, 0, 0, gsys.get_backbuffer()->texture.get(), 0,
                                     &box);
      D3D11_MAPPED_SUBRESOURCE mapped{};
      if (SUCCEEDED(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped)))
        context->Unmap(staging.get(), 0);
    };
    for (int64_t i = 0; i < laps_frames; ++i) render_at(first + step * float(i), false);
    for (auto _ : state) render_at(first + step * float(frames++ % laps_frames), true);
    const double per_frame = frames ? 1.0 / double(frames) : 0.0;
    state.counters["engine_cpu_ms"] = 1000.0 * cpu * per_frame;
    state.counters["allocs_per_frame"] = double(allocations) * per_frame;
    state.counters["alloc_kib_per_frame"] = double(allocated_bytes) * per_frame / 1024.0;
  }
  engine_close();
  if (engine_context->soundsystem) destroy_soundsystem(engine_context->soundsystem);
  scheduler.WaitforAllAndShutdown();
}
// The first half (shader scenes and post effects), the geometry scenes, then the particles and texts;
// last, one time of the busiest scene for the main thread (the fractal under bloom with its trail
// and streaks), frame after frame.
BENCHMARK(BM_PlayDemoFrame)
    ->Args({2, 63})
    ->Args({64, 91})
    ->Args({92, 123})
    ->Args({47, 47})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(240);

}  // namespace
