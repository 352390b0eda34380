/*
 * Implements the BASS calls on one SDL audio device and a table of whole-decoded channels. One
 * process-wide state behind a mutex holds the init and started flags, the device, the output rate,
 * the configured period and the channel table with the next handle, and the SDL callback takes the
 * same mutex to mix every channel. The update period must be set before BASS_Init, which reads it
 * once to size the device buffer; streams can be created only after BASS_Init, and are decoded
 * outside the lock before being inserted under it. The BASS calls other than BASS_ErrorGetCode
 * record their outcome in a per-thread error code.
 */
#include "platform/bass/bass.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include "platform/bass/audio_output.h"
#include "platform/bass/bass_mixer.h"

namespace {

// Everything the calls share; the mutex is also taken by the audio callback, so no SDL call that
// waits for the callback may be made while holding it.
struct bass_state_t {
  std::mutex mutex;
  bool initialized = false;
  // Set by BASS_Init, BASS_Start and BASS_Stop, and checked by BASS_ChannelPlay; cleared by
  // BASS_Free.
  bool output_started = false;
  audio_output_t output;
  uint32_t output_rate = 0;
  // Read only by BASS_Init; 0 is allowed and gives a 512-frame buffer.
  DWORD update_period_ms = 10;
  DWORD vista_truepos = 1;
  bass_channel_table_t channels;
  // Starts at 1 and only counts up; 0 means the handle space has wrapped and creation fails.
  DWORD next_handle = 1;
};

// A function-local static, built on first use and shared by every thread.
bass_state_t& state() {
  static bass_state_t instance;
  return instance;
}

// Each thread sees only its own code and messages, so calls from another thread do not overwrite
// them.
thread_local int last_error = BASS_OK;
thread_local std::string last_refusal;
thread_local std::string last_undecoded;
thread_local std::string last_left_out;

BOOL succeed() {
  last_error = BASS_OK;
  return TRUE;
}

BOOL fail(int code) {
  last_error = code;
  return FALSE;
}

template <typename T>
T fail_with(int code, T result) {
  last_error = code;
  return result;
}

void audio_callback(void* user, Uint8* stream, int length) {
  auto* shared = static_cast<bass_state_t*>(user);
  std::lock_guard lock(shared->mutex);
  // SDL gives the length in bytes; dividing by frame_bytes (4) gives frames, e.g. 4096 bytes mix
  // 1024 frames.
  mix_channels(shared->channels, reinterpret_cast<int16_t*>(stream),
               static_cast<size_t>(length) / pcm_stream_t::frame_bytes);
}

// The device buffer covers about one update period, as a power of two SDL accepts everywhere.
uint32_t buffer_frames(uint32_t rate, DWORD period_ms) {
  // At 48000 Hz and 10 ms, 480 frames is wanted, which the clamp keeps and bit_ceil rounds to 512;
  // at 384000 Hz and 100 ms, 38400 is clamped to 8192.
  const uint64_t wanted = period_ms == 0 ? 512 : uint64_t{rate} * period_ms / 1000;
  return static_cast<uint32_t>(std::bit_ceil(std::clamp<uint64_t>(wanted, 256, 8192)));
}

// Looks a stream up; the caller holds the mutex.
bass_channel_t* find_channel_locked(DWORD handle) {
  auto& s = state();
  // After BASS_Free every handle looks missing, and missing_channel_error then reports
  // BASS_ERROR_INIT.
  if (!s.initialized) return nullptr;
  auto it = s.channels.find(handle);
  return it == s.channels.end() ? nullptr : it->second.get();
}

int missing_channel_error() { return state().initialized ? BASS_ERROR_HANDLE : BASS_ERROR_INIT; }

}  // namespace

BOOL BASS_SetConfig(DWORD option, DWORD value) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  switch (option) {
    case BASS_CONFIG_UPDATEPERIOD:
      // Accepts 0 or 5 to 100 ms; anything else leaves the stored period unchanged.
      if (value != 0 && (value < 5 || value > 100)) return fail(BASS_ERROR_ILLPARAM);
      s.update_period_ms = value;
      return succeed();
    case BASS_CONFIG_VISTA_TRUEPOS:
      s.vista_truepos = value != 0;
      return succeed();
    default:
      return fail(BASS_ERROR_ILLTYPE);
  }
}

namespace {

// SDL keeps per-thread data (its error text) for threads it did not start and frees it only when
// asked. The output may be opened from any thread, also one that ends long before the process, so
// that data is released here, unless the thread has an SDL GL context current, whose record lives
// in the same storage.
void release_sdl_thread_data() {
  if (!SDL_GL_GetCurrentContext()) SDL_TLSCleanup();
}

}  // namespace

BOOL BASS_Init(int device, DWORD freq, DWORD flags, HWND window, const void* class_id) {
  auto& s = state();
  DWORD period = 0;
  {
    std::lock_guard lock(s.mutex);
    // The lock covers only this check and the copy of the period; it is released before the device
    // is opened, as the mutex's rule requires.
    if (s.initialized) return fail(BASS_ERROR_ALREADY);
    period = s.update_period_ms;
  }
  // Only the default device is offered.
  if (device != -1) return fail(BASS_ERROR_DEVICE);
  if (freq == 0 || freq > 384000) return fail(BASS_ERROR_ILLPARAM);

  // The state is the callback's user data, which audio_callback casts back.
  auto output = open_audio_output(freq, buffer_frames(freq, period), &audio_callback, &s);
  // Runs whether or not the device opened, so a failed open also releases this thread's SDL data.
  release_sdl_thread_data();
  if (!output) return fail(BASS_ERROR_DRIVER);
  {
    std::lock_guard lock(s.mutex);
    s.output = *output;
    s.output_rate = freq;
    s.initialized = true;
    s.output_started = true;
  }
  // BASS starts the output at initialisation; no stream plays until BASS_ChannelPlay.
  SDL_PauseAudioDevice(output->device, 0);
  return succeed();
}

BOOL BASS_Free() {
  auto& s = state();
  audio_output_t output;
  {
    std::lock_guard lock(s.mutex);
    if (!s.initialized) return fail(BASS_ERROR_INIT);
    // The device is detached under the lock and closed after it is released, since closing waits
    // for the callback, which takes the same lock.
    output = s.output;
    s.output = audio_output_t{};
    s.initialized = false;
    s.output_started = false;
  }
  close_audio_output(output);
  bass_channel_table_t released;
  {
    std::lock_guard lock(s.mutex);
    // The channels are swapped out under the lock and destroyed when `released` leaves scope,
    // after the lock and after the device is closed, so no callback can still read them.
    released.swap(s.channels);
  }
  return succeed();
}

namespace {

// Pausing the device is what stops the output: once paused, SDL runs no further callback, so the
// positions stand still.
BOOL set_output_started(bool started) {
  auto& s = state();
  SDL_AudioDeviceID device = 0;
  {
    std::lock_guard lock(s.mutex);
    if (!s.initialized) return fail(BASS_ERROR_INIT);
    device = s.output.device;
    s.output_started = started;
  }
  // Pausing happens outside the lock for the same reason as in BASS_Free.
  SDL_PauseAudioDevice(device, started ? 0 : 1);
  return succeed();
}

}  // namespace

BOOL BASS_Start() { return set_output_started(true); }

BOOL BASS_Stop() { return set_output_started(false); }

int BASS_ErrorGetCode() { return last_error; }

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
  // Cleared first, so each message describes only this call.
  last_refusal.clear();
  last_undecoded.clear();
  last_left_out.clear();
  auto& s = state();
  uint32_t output_rate = 0;
  {
    std::lock_guard lock(s.mutex);
    if (!s.initialized) return fail_with<HSTREAM>(BASS_ERROR_INIT, 0);
    output_rate = s.output_rate;
  }
  if (!mem) return fail_with<HSTREAM>(BASS_ERROR_NOTAVAIL, 0);
  if (file == nullptr || length == 0) return fail_with<HSTREAM>(BASS_ERROR_ILLPARAM, 0);

  // The data starts at `offset` bytes into the caller's memory and spans `length` bytes.
  auto pcm = decode_audio(static_cast<const uint8_t*>(file) + offset, length);
  if (!pcm) {
    // Unreadable files go to the undecoded message; rate and length faults go to the refusal
    // message.
    switch (pcm.error().fault) {
      case audio_fault_t::unreadable:
        last_undecoded = pcm.error().message;
        return fail_with<HSTREAM>(BASS_ERROR_FILEFORM, 0);
      case audio_fault_t::rate:
        last_refusal = pcm.error().message;
        return fail_with<HSTREAM>(BASS_ERROR_FREQ, 0);
      case audio_fault_t::length:
        last_refusal = pcm.error().message;
        return fail_with<HSTREAM>(BASS_ERROR_MEM, 0);
    }
    // Reached only for a fault value outside the three named ones.
    return fail_with<HSTREAM>(BASS_ERROR_FILEFORM, 0);
  }
  last_left_out = pcm->left_out;
  // Built outside the lock, so decoding and allocation do not stall the audio callback.
  auto channel = std::make_unique<bass_channel_t>();
  channel->step = resample_step(pcm->rate, output_rate);
  channel->pcm = std::move(*pcm);

  std::lock_guard lock(s.mutex);
  // Checked again because BASS_Free may have run while the file was decoding.
  if (!s.initialized) return fail_with<HSTREAM>(BASS_ERROR_INIT, 0);
  // Handles are never reused, so a freed handle stays invalid.
  if (s.next_handle == 0) return fail_with<HSTREAM>(BASS_ERROR_MEM, 0);
  const HSTREAM handle = s.next_handle++;
  s.channels.emplace(handle, std::move(channel));
  last_error = BASS_OK;
  return handle;
}

const std::string& bass_refusal_reason() { return last_refusal; }
const std::string& bass_undecoded_reason() { return last_undecoded; }
const std::string& bass_left_out_note() { return last_left_out; }

BOOL BASS_StreamFree(HSTREAM handle) {
  auto& s = state();
  // Declared before the lock, so the channel is destroyed after the lock is released and the
  // callback is not kept waiting while its buffer is freed.
  std::unique_ptr<bass_channel_t> released;
  std::lock_guard lock(s.mutex);
  if (find_channel_locked(handle) == nullptr) return fail(missing_channel_error());
  auto it = s.channels.find(handle);
  released = std::move(it->second);
  s.channels.erase(it);
  return succeed();
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  bass_channel_t* channel = find_channel_locked(handle);
  if (channel == nullptr) return fail(missing_channel_error());
  // A stream cannot be marked playing while the output is stopped.
  if (!s.output_started) return fail(BASS_ERROR_START);
  if (restart) channel->set_position_frames(0);
  channel->playing = true;
  return succeed();
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  bass_channel_t* channel = find_channel_locked(handle);
  if (channel == nullptr) return fail(missing_channel_error());
  if (attrib != BASS_ATTRIB_VOL) return fail(BASS_ERROR_ILLTYPE);
  // Rejects NaN, infinities and negatives; there is no upper limit.
  if (!std::isfinite(value) || value < 0.0f) return fail(BASS_ERROR_ILLPARAM);
  channel->volume = value;
  return succeed();
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  bass_channel_t* channel = find_channel_locked(handle);
  if (channel == nullptr) return fail_with(missing_channel_error(), BASS_QWORD_ERROR);
  if (mode != BASS_POS_BYTE) return fail_with(BASS_ERROR_NOTAVAIL, BASS_QWORD_ERROR);
  last_error = BASS_OK;
  // The length in bytes is frames times 4, the size of one 16-bit stereo frame.
  return channel->pcm.frame_count() * pcm_stream_t::frame_bytes;
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  bass_channel_t* channel = find_channel_locked(handle);
  if (channel == nullptr) return fail_with(missing_channel_error(), BASS_QWORD_ERROR);
  if (mode != BASS_POS_BYTE) return fail_with(BASS_ERROR_NOTAVAIL, BASS_QWORD_ERROR);
  last_error = BASS_OK;
  return channel->position_frames() * pcm_stream_t::frame_bytes;
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  bass_channel_t* channel = find_channel_locked(handle);
  if (channel == nullptr) return fail(missing_channel_error());
  if (mode != BASS_POS_BYTE) return fail(BASS_ERROR_NOTAVAIL);
  // Rounds down to a whole frame; a position equal to the frame count (the end) is allowed.
  const uint64_t frame = pos / pcm_stream_t::frame_bytes;
  if (frame > channel->pcm.frame_count()) return fail(BASS_ERROR_POSITION);
  channel->set_position_frames(frame);
  return succeed();
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  bass_channel_t* channel = find_channel_locked(handle);
  if (channel == nullptr) return fail_with(missing_channel_error(), -1.0);
  last_error = BASS_OK;
  // Bytes are divided by rate times 4, e.g. 192000 bytes at 48000 Hz give 1 s.
  return static_cast<double>(pos) / (static_cast<double>(channel->pcm.rate) * pcm_stream_t::frame_bytes);
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  bass_channel_t* channel = find_channel_locked(handle);
  if (channel == nullptr) return fail_with(missing_channel_error(), BASS_QWORD_ERROR);
  // Written as a negated comparison so that NaN is rejected along with negatives.
  if (!(pos >= 0.0)) return fail_with(BASS_ERROR_ILLPARAM, BASS_QWORD_ERROR);
  // The margin keeps a seconds value made from a frame count on that frame despite rounding.
  const double frames = std::floor(pos * channel->pcm.rate + 1e-6);
  // Capping at 2^60 frames keeps the conversion to an integer defined and the multiplication by 4
  // within a QWORD; e.g. 1.5 s at 44100 Hz gives 66150 frames, or 264600 bytes.
  constexpr double max_frames = static_cast<double>(uint64_t{1} << 60);
  last_error = BASS_OK;
  return static_cast<QWORD>(std::min(frames, max_frames)) * pcm_stream_t::frame_bytes;
}
