#include "media/soundsystem.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>

#include <fmt/printf.h>

#include "files/filesystem.h"
#include "libs/enki/task_scheduler.h"
#include "media/texture_manager.h"
#include "platform/bass/bass.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/systems.h"
#include "text/serial_value.h"
#include "variables/checked_read.h"
#include "variables/engine_context.h"
#include "variables/known_keys.h"
#include "variables/range_value.h"
#include "variables/value_range.h"

namespace {

using serial::value_kind_t;

// BASS's code for a file that cannot be opened: a failed read is reported as that, not as
// whatever error an earlier call left behind.
constexpr int error_file_open = 2;
constexpr int beat_list_count = 5;

float clamp_volume(float volume) {
  if (volume > 1.0f) return 1.0f;
  if (volume < 0.0f) return 0.0f;
  return volume;
}

// A soundtrack read through the file system and made a stream, with BASS's error code for a
// stream it could not make and why a sound was refused (both are per thread, so they are taken
// where the call ran).
struct opened_soundtrack_t {
  byte_vector_t bytes;  // the stream plays from this memory
  bool read = false;
  HSTREAM stream = 0;
  int error = BASS_OK;
  std::string refusal;
  std::string undecoded;  // why the file did not decode, or was not there to decode
  std::string left_out;   // what of a stream made does not play
};

opened_soundtrack_t open_soundtrack(const std::string& path) {
  opened_soundtrack_t opened;
  opened.read = g_systems && S(filesystem) && S(filesystem)->read_file(path, opened.bytes);
  if (!opened.read) {
    opened.undecoded = "there is no such file";
    return opened;
  }
  opened.stream =
      BASS_StreamCreateFile(TRUE, opened.bytes.data(), 0, opened.bytes.size(), BASS_STREAM_PRESCAN);
  if (opened.stream) opened.left_out = bass_left_out_note();
  if (!opened.stream) {
    opened.error = BASS_ErrorGetCode();
    opened.refusal = bass_refusal_reason();
    opened.undecoded = opened.bytes.empty() ? "the file is empty" : bass_undecoded_reason();
  }
  return opened;
}

// BASS's error code for an output that did not open, or BASS_OK.
int open_audio_output() {
  if (BASS_SetConfig(BASS_CONFIG_VISTA_TRUEPOS, 0) && BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 10) &&
      BASS_Init(-1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr))
    return BASS_OK;
  return BASS_ErrorGetCode();
}

// A soundtrack opened on a scheduler worker while the engine starts or the project's blocks load;
// at the engine's start the audio output is opened first on the same worker, since opening it
// mostly waits on the audio driver and the soundtrack can only be made a stream once it is open.
class opening_ahead_t final : public enki::ITaskSet {
 public:
  opening_ahead_t(enki::TaskScheduler* scheduler, std::string soundtrack, bool open_output)
      : ITaskSet(1), path(std::move(soundtrack)), scheduler_(scheduler), open_output_(open_output) {
    output_result_ = output_opened_.get_future();
    scheduler_->AddTaskSetToPipe(this);
  }
  ~opening_ahead_t() { scheduler_->WaitforTask(this); }

  void ExecuteRange(enki::TaskSetPartition, uint32_t) override {
    started_.store(true, std::memory_order_release);
    const int code = open_output_ ? open_audio_output() : BASS_OK;
    output_opened_.set_value(code);
    if (code == BASS_OK && !path.empty()) opened_ = open_soundtrack(path);
  }

  int output_code() {
    if (!output_result_.valid()) return output_code_;
    // Not yet taken by a worker: run it here rather than wait behind the queue.
    if (!started_.load(std::memory_order_acquire)) scheduler_->WaitforTask(this);
    output_code_ = output_result_.get();
    return output_code_;
  }
  opened_soundtrack_t take_opened() {
    scheduler_->WaitforTask(this);
    return std::move(opened_);
  }

  const std::string path;

 private:
  enki::TaskScheduler* scheduler_;
  const bool open_output_;
  std::atomic<bool> started_ = false;
  std::promise<int> output_opened_;
  std::future<int> output_result_;
  int output_code_ = BASS_OK;  // once taken from the future
  opened_soundtrack_t opened_;
};

// Begun by start_soundsystem, taken by the next create_soundsystem. Main thread only.
std::unique_ptr<opening_ahead_t> g_early_start;

class soundsystem_impl_t final : public soundsystem_t {
 public:
  ~soundsystem_impl_t() { discard_pending(); }

  void shutdown() override {
    discard_pending();
    release_stream();
    BASS_Free();
    texture_.reset();
  }

  // Kept for beat analysis; nothing fills it.
  void create_texture() {
    if (engine_context->texture_manager)
      texture_ = engine_context->texture_manager->create_texture_2d(9, 16, DXGI_FORMAT_R32_FLOAT, nullptr);
  }

  // Takes over what start_soundsystem began: its output is this sound system's, and its soundtrack
  // the one the first load of that path takes.
  void adopt(std::unique_ptr<opening_ahead_t> early) {
    if (!early->path.empty()) ahead_ = std::move(early);
  }

  void unload() override {
    if (!stream_) return;
    release_stream();
    length_ = 0.0f;
    volume_ = 0.3f;
    soundtrack_.clear();
  }

  void save(serial::value_t& parent) override {
    serial::value_t* table = parent.add("soundsystem", value_kind_t::table);
    if (!stream_) return;
    table->add_string("soundtrack", soundtrack_);
    table->add_float("volume", volume_);
    serial::value_t* beat_params = table->add("beat-params", value_kind_t::table);
    for (const range_value_t<float>* param : {&c_, &v_, &deadzone_, &duration_}) param->save(*beat_params);
    beat_params->add_float("use-variance", use_variance_ ? 1.0f : 0.0f);
  }

  bool load(const serial::value_t& root) override {
    const serial::value_t& table = read_table(root, "soundsystem");
    static const key_list_t keys = {"soundtrack", "volume", "beat-params"};
    warn_unknown_keys(table, "soundsystem", "soundsystem", keys);
    soundtrack_ = read_string(table, "soundtrack", "");
    if (!soundtrack_.empty() && !load_music(soundtrack_)) {
      if (refusal_.empty()) {
        LOG_WRN("Error loading music: %s", escape_for_log(soundtrack_).c_str());
        // The line above says only which file; an author needs why, to mend it.
        if (!undecoded_.empty())
          LOG_WRN("Soundtrack %s: %s; the show plays without music, its clock a stopwatch",
                  escape_for_log(soundtrack_).c_str(), escape_message_for_log(undecoded_).c_str());
      } else
        LOG_WRN("Error loading music: %s: %s", escape_for_log(soundtrack_).c_str(), refusal_.c_str());
    }
    float volume = read_float(table, "volume", 0.0f);
    keep_in_range("soundsystem", "volume", volume, between(0.0f, 1.0f), clamp_volume(volume));
    set_volume(volume);
    // A written volume of 0 is meant; a missing one would leave the music silent without a word.
    if (stream_ && !table.children.contains("volume"))
      LOG_WRN("soundsystem: volume is missing; the music plays at volume 0");

    const serial::value_t& beat_params = read_table(table, "beat-params");
    if (!beat_params.valid) return true;
    const key_list_t beat_keys = {c_.name, v_.name, deadzone_.name, duration_.name, "use-variance"};
    warn_unknown_keys(beat_params, "soundsystem beat-params", "beat-params", beat_keys);
    c_.value = read_float(beat_params, c_.name, 4.5f);
    v_.value = read_float(beat_params, v_.name, -1.5f);
    deadzone_.value = read_float(beat_params, deadzone_.name, 0.25f);
    duration_.value = read_float(beat_params, duration_.name, 0.1f);
    use_variance_ = read_bool(beat_params, "use-variance", true);
    return true;
  }

  void play() override {
    if (!stream_) return;
    BASS_Start();
    BASS_ChannelPlay(stream_, FALSE);
  }

  void pause() override {
    if (stream_) BASS_Stop();
  }

  bool has_music() override { return stream_ != 0; }
  float get_volume() override { return volume_; }

  void set_volume(float volume) override {
    volume_ = clamp_volume(volume);
    if (stream_) BASS_ChannelSetAttribute(stream_, BASS_ATTRIB_VOL, volume_);
  }

  float get_length() override { return length_; }
  float get_position() override { return static_cast<float>(get_position_precise()); }

  void set_position(float seconds) override {
    if (!stream_) return;
    BASS_ChannelSetPosition(stream_, BASS_ChannelSeconds2Bytes(stream_, static_cast<double>(seconds)),
                            BASS_POS_BYTE);
  }

  void begin_load(const serial::value_t& root) override {
    std::string soundtrack = root.get("soundsystem", value_kind_t::table).get_string("soundtrack", "");
    // Already being opened, since the start or an earlier call.
    if (ahead_ && !soundtrack.empty() && ahead_->path == soundtrack) return;
    discard_pending();
    enki::TaskScheduler* scheduler = g_systems ? S(scheduler) : nullptr;
    if (!scheduler || scheduler->GetNumTaskThreads() < 2) return;
    if (soundtrack.empty()) return;
    ahead_ = std::make_unique<opening_ahead_t>(scheduler, std::move(soundtrack), false);
  }

  bool load_music(const std::string& path) override {
    release_stream();
    opened_soundtrack_t opened = pending_path() == path ? take_pending() : open_soundtrack(path);
    music_bytes_ = std::move(opened.bytes);
    stream_ = opened.stream;
    refusal_ = std::move(opened.refusal);
    undecoded_ = std::move(opened.undecoded);
    if (!stream_) {
      LOG_INF("Error loading music. Error code: %x", opened.read ? opened.error : error_file_open);
      return false;
    }
    length_ =
        static_cast<float>(BASS_ChannelBytes2Seconds(stream_, BASS_ChannelGetLength(stream_, BASS_POS_BYTE)));
    soundtrack_ = path;
    if (!opened.left_out.empty())
      LOG_WRN("Soundtrack %s: %s", escape_for_log(path).c_str(), escape_message_for_log(opened.left_out).c_str());
    return true;
  }

  void free_music() override {
    if (!stream_) return;
    release_stream();
    soundtrack_.clear();
  }

  std::string get_soundtrack() override { return soundtrack_; }

  double get_position_precise() override {
    if (!stream_) return 0.0;
    return BASS_ChannelBytes2Seconds(stream_, BASS_ChannelGetPosition(stream_, BASS_POS_BYTE));
  }

  std::vector<float> get_beats(int list) override {
    return valid_list(list) ? beats_[list] : std::vector<float>{};
  }

  void set_beats(int list, const std::vector<float>& beats) override {
    if (valid_list(list)) beats_[list] = beats;
  }

 private:
  static bool valid_list(int list) { return list >= 0 && list < beat_list_count; }

  // The soundtrack being opened ahead, or none (an empty path, which no load asks for).
  std::string pending_path() const { return ahead_ ? ahead_->path : std::string(); }

  opened_soundtrack_t take_pending() {
    opened_soundtrack_t opened = ahead_->take_opened();
    ahead_.reset();
    return opened;
  }

  // A soundtrack opened ahead that no load took.
  void discard_pending() {
    if (!ahead_) return;
    opened_soundtrack_t opened = take_pending();
    if (opened.stream) BASS_StreamFree(opened.stream);
  }

  // Forgets the handle it frees, so a repeated release frees nothing twice.
  void release_stream() {
    if (!stream_) return;
    BASS_StreamFree(stream_);
    stream_ = 0;
  }

  byte_vector_t music_bytes_;  // the stream plays from this memory
  HSTREAM stream_ = 0;
  std::string refusal_;  // why the last soundtrack loaded was refused, when it was past the bounds
  std::string undecoded_;  // why it did not decode otherwise, or was not found
  float length_ = 180.0f;
  float volume_ = 0.3f;
  std::string soundtrack_;
  // Kept and saved for the editor; playback does not use them.
  range_value_t<float> c_{"c", 4.5f};
  range_value_t<float> v_{"v", -1.5f};
  range_value_t<float> deadzone_{"deadzone", 0.25f};
  range_value_t<float> duration_{"duration", 0.1f};
  bool use_variance_ = false;
  std::unique_ptr<texture_t> texture_;
  std::vector<float> beats_[beat_list_count];
  // Opened by begin_load, or by the engine's start, for the load that follows.
  std::unique_ptr<opening_ahead_t> ahead_;
};

}  // namespace

void start_soundsystem(const serial::value_t& project_root) {
  cancel_soundsystem_start();
  enki::TaskScheduler* scheduler = g_systems ? S(scheduler) : nullptr;
  // Without workers everything starts in order, as it always has.
  if (!scheduler || scheduler->GetNumTaskThreads() < 2) return;
  g_early_start = std::make_unique<opening_ahead_t>(
      scheduler, project_root.get("soundsystem", value_kind_t::table).get_string("soundtrack", ""), true);
}

void cancel_soundsystem_start() {
  if (!g_early_start) return;
  std::unique_ptr<opening_ahead_t> early = std::move(g_early_start);
  if (early->output_code() != BASS_OK) return;
  if (opened_soundtrack_t opened = early->take_opened(); opened.stream) BASS_StreamFree(opened.stream);
  BASS_Free();
}

tl::expected<soundsystem_t*, std::string> create_soundsystem() {
  std::unique_ptr<opening_ahead_t> early = std::move(g_early_start);
  const int code = early ? early->output_code() : open_audio_output();
  if (code != BASS_OK) return tl::unexpected(fmt::sprintf("Error initializing BASS. Error code: %x", code));
  auto* soundsystem = new soundsystem_impl_t;
  if (early) soundsystem->adopt(std::move(early));
  soundsystem->create_texture();
  engine_context->soundsystem = soundsystem;
  return soundsystem;
}

void destroy_soundsystem(soundsystem_t* soundsystem) {
  if (engine_context->soundsystem == soundsystem) engine_context->soundsystem = nullptr;
  delete static_cast<soundsystem_impl_t*>(soundsystem);
}
