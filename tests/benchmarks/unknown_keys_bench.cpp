// Loading a small project headless, as written and with 2 MB of keys no reader takes in one of its
// blocks: the keys are named without comparing each with every known key, so the second load costs
// about what reading the larger text costs (within twice the first). Each iteration loads the
// project and closes it. Beside it, a shader file with 20,000 such keys checked by all its readers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
#include "shaders/shader_file_keys.h"
#include "support/systems.h"
#include "text/serial_reader.h"

namespace {

constexpr int width = 160;
constexpr int height = 90;

// A flash and a tunnel, each a shader block of the bundled content; `extra` goes into the first.
std::string project_text(const std::string& extra) {
  const std::string pass =
      "[blocks.renderpass.vs]\ntype = 1\nfilename = \"shaders/default.hlsl\"\nentrypoint = \"VsQuad\"\n";
  return "[settings]\nproject-name = \"bench\"\nfade-mode = 0\n"
         "[[blocks]]\nclass-name = \"shader\"\nname = \"flash\"\nstart-time = 0.0\nend-time = 10.0\n" +
         extra + "[blocks.renderpass]\nrp-name = \"flash\"\ntype = 1\n" + pass +
         "[blocks.renderpass.ps]\ntype = 4\nfilename = \"shaders/demo/flash.hlsl\"\nentrypoint = "
         "\"PsFlash\"\n"
         "[[blocks]]\nclass-name = \"shader\"\nname = \"tunnel\"\nstart-time = 0.0\nend-time = 10.0\nlayer = "
         "1\n"
         "[blocks.renderpass]\nrp-name = \"PsTunnel\"\ntype = 1\n" +
         pass +
         "[blocks.renderpass.ps]\ntype = 4\nfilename = \"shaders/demo/tunnel.hlsl\"\nentrypoint = "
         "\"PsTunnel\"\n";
}

// 2 MB of keys no reader takes, each `length` letters long: mistyped and numbered block keys.
std::string unknown_keys(size_t length) {
  constexpr size_t size = 2 << 20;
  std::string keys;
  keys.reserve(size + length + 64);
  for (int i = 0; keys.size() < size; ++i) {
    std::string key = "strat-tmie-" + std::to_string(i);
    key.resize(std::max(length, key.size()), 'e');
    keys += key + " = 1\n";
  }
  return keys;
}

// Arg 0: the project as written; then with 2 MB of unknown keys of 20 letters (1), of a kilobyte
// (2), and one key of 2 MB (3).
void BM_LoadProject(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  com_ptr_t<ID3D11Device> device;
  com_ptr_t<ID3D11DeviceContext> context;
  D3D_FEATURE_LEVEL level{};
  if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                               &device, &level, &context)))
    return state.SkipWithError("no headless device");
  test_support::bench_archive_t archive("unknown_keys_bench");
  if (!archive.files) return state.SkipWithError("no archive next to the player; build it first");
  filesystem_t* files = archive.files.get();
  enki::TaskScheduler scheduler;
  scheduler.Initialize(4);

  test_support::headless_engine_services_t services(device.get(), context.get(), files, &scheduler, width,
                                                    height);
  auto& resources = services.resources;
  auto& runtime = services.runtime;
  auto& systems = services.systems;

  const size_t lengths[] = {0, 20, 1024, 2 << 20};
  const size_t length = lengths[state.range(0)];
  const std::string project = project_text(length ? unknown_keys(length) : "");
  for (auto _ : state) {
    if (!engine_init(&systems, project.c_str())) {
      state.SkipWithError("engine_init failed");
      break;
    }
    // The first frame: what the load left to the shader tasks is waited for.
    runtime.begin_frame();
    resources.begin_frame();
    benchmark::DoNotOptimize(engine_tick());
    context->Flush();
    engine_close();
    if (engine_context->soundsystem) destroy_soundsystem(engine_context->soundsystem);
    engine_context->soundsystem = nullptr;
  }
  state.counters["project_kib"] = double(project.size()) / 1024.0;
  scheduler.WaitforAllAndShutdown();
}
BENCHMARK(BM_LoadProject)->ArgName("shape")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The bundled bloom.toml with 20,000 keys no reader takes in its first pass table, checked as its
// readers check it: once by the description reader and once by each of its compile tasks (one per
// entry point), each reading the text anew. Each iteration checks a file of another name.
void BM_ShaderFileCheck(benchmark::State& state) {
  std::string text;
  {
    test_support::bench_archive_t archive("unknown_keys_bench");
    if (!archive.files || !archive.files->read_text_file("shaders/bloom.toml", text))
      return state.SkipWithError("no archive next to the player, or no bloom.toml in it");
  }
  const size_t first_pass = text.find("[[shaders]]\n");
  if (first_pass == std::string::npos) return state.SkipWithError("bloom.toml has no pass table");
  std::string keys;
  for (int i = 0; i < int(state.range(0)); ++i) keys += "blend_state_" + std::to_string(i) + " = 1\n";
  text.insert(first_pass + 12, keys);
  int readers = 1;
  for (size_t at = text.find("shader = \""); at != std::string::npos; at = text.find("shader = \"", at + 1))
    ++readers;
  int64_t file = 0;
  for (auto _ : state) {
    const std::string path = "shaders/bloom" + std::to_string(file++) + ".toml";
    for (int reader = 0; reader < readers; ++reader) {
      auto root = serial::parse_text(text, path);
      if (!root) return state.SkipWithError("bloom.toml does not parse");
      warn_unknown_shader_file_keys(**root, path);
    }
  }
  state.counters["readers"] = readers;
}
BENCHMARK(BM_ShaderFileCheck)->ArgName("unknown_keys")->Arg(0)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
