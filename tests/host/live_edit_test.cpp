// A user editing the content while the player runs: each file a block depends on is broken on disk
// (cut short, overwritten with random bytes, emptied, deleted) and put back, with the real file
// watcher and frame loop. Every break of a file the player reads again is reported with a warning
// or error naming it; nothing throws and the show goes on; a block either keeps its last good
// picture or, where the file's own rules say it draws without it, warns; once the file is back,
// every block draws as it did before, from the first frame after the reload.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/loose_content_loop.h"
#include "host/system.h"
#include "support/log.h"

namespace {

namespace fs = std::filesystem;
using host_test::tick_count;

// Every line logged, with the tick it came in; written from worker threads too.
class tick_log_t : public logger::log_sink_t {
 public:
  struct line_t {
    int tick = 0;
    int level = 0;
    std::string message;
  };

  tick_log_t() : previous_(logger::current_logger()) {
    logger_.sinks.push_back({this, -1});
    logger_.break_level = -1;
    logger::set_current_logger(&logger_);
  }
  ~tick_log_t() override { logger::set_current_logger(previous_); }
  tick_log_t(const tick_log_t&) = delete;
  tick_log_t& operator=(const tick_log_t&) = delete;

  void write(const logger::log_record_t& record) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({tick_count(), record.level, record.message});
  }

  std::vector<line_t> since(size_t first) const {
    std::lock_guard lock(mutex_);
    return {lines_.begin() + std::ptrdiff_t(std::min(first, lines_.size())), lines_.end()};
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<line_t> lines_;
  logger::logger_t logger_{-1};
  logger::logger_t* previous_;
};

bool names(const tick_log_t::line_t& line, const std::string& path) {
  return !path.empty() && line.message.find(path) != std::string::npos;
}

bool is_problem(const tick_log_t::line_t& line) { return line.level >= LOG_LEVEL_WRN; }

std::string describe(const std::vector<tick_log_t::line_t>& lines) {
  std::ostringstream out;
  for (const auto& line : lines)
    out << "  tick " << line.tick << " level " << line.level << ": " << line.message << "\n";
  return out.str();
}

// A flash whose colour its metadata feeds, a picture file added over it, and an L-system grown from
// its description and steered by its camera scripts, added over both.
const std::string project = host_test::flash_and_picture_project("live", "data/textures/rock.png") + R"(
[[blocks]]
class-name = "lsystem"
id = 3
start-time = 0.0
end-time = 1000.0
layer = 2
blend-mode = 1
clear-color = {name = "clear-color", flags = 0, type = 10, default = {type = 10, value = color(0.0, 0.0, 0.0, 1.0)}, has-animation = false}
segment_length = 12.0
segment_length_variance = 2.0
cube-size = 1.4
density = 2
initial-segments = 3
max-segments = 6
length-decay = 0.85
size-decay = 0.85
camera-spans = [{id = 31, end = 1000.0}]
[[blocks.cameras]]
name = "orbit"
id = 31
pos = {name = "pos", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 14.0, -42.0)}, has-animation = false}
dir = {name = "dir", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 0.0, 1.0)}, has-animation = false}
up = {name = "up", flags = 0, type = 8, default = {type = 8, value = float3(0.0, 1.0, 0.0)}, has-animation = false}
fov = {name = "fov", flags = 0, type = 6, default = {type = 6, value = 1.0}, has-animation = false}
near-plane = {name = "near plane", flags = 0, type = 6, default = {type = 6, value = 0.5}, has-animation = false}
far-plane = {name = "far plane", flags = 0, type = 6, default = {type = 6, value = 500.0}, has-animation = false}
)";

enum class damage_t { cut_short, random_bytes, emptied, deleted };
const damage_t all_damages[] = {damage_t::cut_short, damage_t::random_bytes, damage_t::emptied,
                                damage_t::deleted};

const char* damage_name(damage_t damage) {
  switch (damage) {
    case damage_t::cut_short:
      return "cut short";
    case damage_t::random_bytes:
      return "random bytes";
    case damage_t::emptied:
      return "emptied";
    case damage_t::deleted:
      return "deleted";
  }
  return "";
}

struct live_file_t {
  const char* name;
  const char* path;
  // The shader source whose new versions the file brings, named by the compile task's lines.
  const char* shader;
  // The player reads it again when it changes; otherwise it was read once at load.
  bool watched;
  // The damage after which the block draws without the file's contents, as its rules say, with a
  // warning; after every other damage it keeps its last good picture.
  std::optional<damage_t> draws_without = std::nullopt;
  // A damage the running show does not depend on: nothing changes and nothing is said.
  std::optional<damage_t> harmless = std::nullopt;
};

std::ostream& operator<<(std::ostream& out, const live_file_t& file) { return out << file.name; }

// A shader's new version comes from a worker; a texture reloads inside the tick.
// The L-system's pass description is also the metadata of its shaders.
const live_file_t live_files[] = {
    {"Texture", "data/textures/rock.png", "", true},
    {"ShaderMetadata", "shaders/demo/flash.toml", "shaders/demo/flash.hlsl", true, damage_t::emptied},
    // Shaders run from their cached bytecode, which a source gone from the disk still matches.
    {"ShaderSource", "shaders/demo/flash.hlsl", "shaders/demo/flash.hlsl", true, std::nullopt,
     damage_t::deleted},
    {"PassDescription", "shaders/lsystem.toml", "shaders/lsystem.hlsl", true, damage_t::emptied},
    {"CameraScript", "config/lsystem_cam1.txt", "", false},
};

constexpr int width = 64;
constexpr int height = 32;
// Ticks are pinned to one time, so frames differ only by what the files changed.
constexpr float show_time = 2.0f;

bool same_frame(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift = 0; shift < 32; shift += 8)
      if (std::abs(int(a[i] >> shift & 0xff) - int(b[i] >> shift & 0xff)) > 2) return false;
  return true;
}

class LiveEditTest : public host_test::loose_content_loop_t,
                     public ::testing::WithParamInterface<live_file_t> {
 protected:
  void SetUp() override {
    loose_content_loop_t::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    use_graphics(width, height, std::make_unique<presenting_graphics_t>(*gsys, [this] {
                   frames_.push_back(read_rgba8(gsys->backbuffer->texture.get()));
                 }));
  }

  std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void damage(const fs::path& path, const std::vector<uint8_t>& good, damage_t how) {
    switch (how) {
      case damage_t::cut_short:
        write_bytes(path, std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)));
        break;
      case damage_t::random_bytes: {
        // The test's own generator: the process-wide one belongs to the show.
        std::mt19937 bytes(1234);
        std::vector<uint8_t> noise(good.size());
        for (uint8_t& b : noise) b = uint8_t(bytes());
        write_bytes(path, noise);
        break;
      }
      case damage_t::emptied:
        write_bytes(path, {});
        break;
      case damage_t::deleted:
        fs::remove(path);
        break;
    }
  }

  std::vector<std::vector<uint32_t>> frames_;
};

// What one break and one restore of the file did.
struct edit_record_t {
  damage_t damage = damage_t::cut_short;
  std::vector<tick_log_t::line_t> break_lines, restore_lines;
  std::vector<size_t> break_frames, restore_frames;
  // The first tick whose frame must show the restored file.
  int restored_from_tick = 0;
  bool timed_out = false;
};

TEST_P(LiveEditTest, BreaksAreReportedAndTheRestoredFileDrawsAsBefore) {
  const live_file_t& file = GetParam();
  const fs::path path = base_ / file.path;
  const std::vector<uint8_t> good = read_bytes(path);
  ASSERT_FALSE(good.empty()) << path;

  tick_log_t log;
  ASSERT_TRUE(engine_init(g_systems, project.c_str()));
  engine_start();

  // The script, one phase after another: settle, then for each damage a break and a restore. A
  // phase ends once what it waits for was logged and two more frames were drawn, or, for a file
  // read only at load, once the watcher's quiet second has long passed.
  enum class phase_t { settle, broken, restored, done } phase = phase_t::settle;
  size_t damage_index = 0, log_mark = 0;
  int awaited_tick = -1;
  auto phase_start = std::chrono::steady_clock::now();
  std::vector<edit_record_t> edits;
  bool stopped = false;

  // A texture reloads inside the tick that logs it; a shader's new version, made on a worker, is
  // bound from the next tick on.
  bool reloaded_in_its_tick = false;
  auto awaited_line = [&](bool restoring) -> std::optional<tick_log_t::line_t> {
    for (const auto& line : log.since(log_mark)) {
      if (!restoring && is_problem(line) && (names(line, file.path) || names(line, file.shader))) return line;
      if (!restoring) continue;
      reloaded_in_its_tick = line.message.rfind("Reloaded texture: ", 0) == 0 && names(line, file.path);
      if (reloaded_in_its_tick) return line;
      if (line.message.rfind("[SHD]: done compile task", 0) == 0 && names(line, file.shader)) return line;
    }
    return std::nullopt;
  };
  auto phase_over = [&](bool restoring, int tick) {
    const bool nothing_awaited = !file.watched || (!restoring && file.harmless == edits.back().damage);
    if (nothing_awaited)
      return std::chrono::steady_clock::now() - phase_start > std::chrono::milliseconds(1800);
    if (awaited_tick < 0) {
      if (auto line = awaited_line(restoring)) awaited_tick = line->tick;
    }
    if (std::chrono::steady_clock::now() - phase_start > std::chrono::seconds(60)) {
      edits.back().timed_out = true;
      return true;
    }
    return awaited_tick >= 0 && tick >= awaited_tick + 2;
  };
  auto begin_phase = [&](phase_t next) {
    phase = next;
    log_mark = log.size();
    awaited_tick = -1;
    phase_start = std::chrono::steady_clock::now();
  };

  auto start_edit = [&] {
    begin_phase(phase_t::broken);
    edits.emplace_back().damage = all_damages[damage_index];
    damage(path, good, all_damages[damage_index]);
  };

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
  host_test::tick_hook() = [&](int tick) {
    engine_set_cur_time(show_time);
    if (!engine_tick()) stopped = true;
    if (stopped || std::chrono::steady_clock::now() > deadline) return false;
    // The frame of this tick is presented after the hook returns: it is frame `tick - 1`.
    const size_t frame = size_t(tick - 1);
    switch (phase) {
      case phase_t::settle:
        if (tick >= 4) {
          start_edit();
        }
        return true;
      case phase_t::broken:
        edits.back().break_frames.push_back(frame);
        if (phase_over(false, tick)) {
          edits.back().break_lines = log.since(log_mark);
          begin_phase(phase_t::restored);
          write_bytes(path, good);
        }
        return true;
      case phase_t::restored:
        edits.back().restore_frames.push_back(frame);
        if (phase_over(true, tick)) {
          edits.back().restore_lines = log.since(log_mark);
          edits.back().restored_from_tick =
              awaited_tick < 0 ? 0 : awaited_tick + (reloaded_in_its_tick ? 0 : 1);
          if (++damage_index == std::size(all_damages)) {
            phase = phase_t::done;
            return false;
          }
          start_edit();
        }
        return true;
      case phase_t::done:
        return false;
    }
    return false;
  };
  run_main_loop();

  ASSERT_FALSE(stopped) << "the show stopped";
  ASSERT_EQ(phase, phase_t::done) << "ran out of time in edit " << edits.size() << "\n"
                                  << describe(log.since(0));
  ASSERT_GE(frames_.size(), 3u);
  const std::vector<uint32_t> baseline = frames_[2];
  for (size_t i = 1; i < 3; ++i)
    ASSERT_TRUE(same_frame(frames_[i], baseline)) << "the show settled by frame " << i;
  for (const auto& line : log.since(0))
    EXPECT_EQ(line.message.find(" failed: "), std::string::npos) << line.message;

  for (const edit_record_t& edit : edits) {
    SCOPED_TRACE(damage_name(edit.damage));
    EXPECT_FALSE(edit.timed_out) << describe(edit.break_lines) << describe(edit.restore_lines);
    const bool reported =
        std::any_of(edit.break_lines.begin(), edit.break_lines.end(), [&](const auto& line) {
          return is_problem(line) && (names(line, file.path) || names(line, file.shader));
        });
    if (file.watched && file.harmless != edit.damage) {
      EXPECT_TRUE(reported) << describe(edit.break_lines);
    } else {
      // Read once at load, or not needed: the running show does not see the edit.
      EXPECT_TRUE(std::none_of(edit.break_lines.begin(), edit.break_lines.end(), is_problem))
          << describe(edit.break_lines);
    }
    const bool draws_without = file.draws_without == edit.damage;
    for (size_t frame : edit.break_frames)
      EXPECT_TRUE(draws_without || same_frame(frames_[frame], baseline))
          << "frame " << frame << " while broken";
    for (size_t frame : edit.restore_frames)
      EXPECT_TRUE(int(frame) + 1 < edit.restored_from_tick || same_frame(frames_[frame], baseline))
          << "frame " << frame << " once restored";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LiveEditTest, ::testing::ValuesIn(live_files),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
