#pragma once
// Decodes a whole sound file in memory (every format libsndfile reads: Ogg Vorbis and Opus, MP3,
// FLAC, WAV, AIFF, ...) to interleaved 16-bit stereo at the file's rate.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <tl/expected.hpp>

struct pcm_stream_t {
  uint32_t rate = 0;
  std::vector<int16_t> samples;  // left, right, left, right, ...

  static constexpr uint32_t channels = 2;
  static constexpr uint32_t frame_bytes = channels * sizeof(int16_t);
  uint64_t frame_count() const { return samples.size() / channels; }
  // What of the file does not play, for its author: empty, or the Ogg streams after the first.
  std::string left_out;
};

// How many logical streams begin in an Ogg file (its pages marked "beginning of stream"), walking
// the page headers the bytes hold; 0 for what is not Ogg.
size_t ogg_stream_count(const uint8_t* data, size_t size);

// What a sound may be to be played as the show's soundtrack. It is decoded whole into memory and
// its position is the show's clock: the clock steps one frame at a time, so a rate far below the
// rates sound is made at would move the show's time in audible jumps (at 1 Hz, whole seconds). A
// soundtrack runs minutes, not hours: 20 minutes at rates up to 48 kHz, and above that as many
// frames as 20 minutes at 48 kHz (220 MiB decoded), so that a few kilobytes of coded silence cannot
// fill the memory.
struct sound_bounds_t {
  uint32_t lowest_rate = 8000;
  uint32_t highest_rate = 384000;
  uint64_t most_seconds = 20 * 60;
  uint64_t most_frames = 20 * 60 * 48000;

  uint64_t most_frames_at(uint32_t rate) const { return std::min(most_seconds * rate, most_frames); }
};

// Why a sound was not decoded: a file that is no sound or is damaged, or a sound past the bounds.
enum class audio_fault_t { unreadable, rate, length };

struct audio_error_t {
  audio_fault_t fault = audio_fault_t::unreadable;
  std::string message;
};

tl::expected<pcm_stream_t, audio_error_t> decode_audio(const uint8_t* data, size_t size,
                                                       const sound_bounds_t& bounds = {});

// The frames a sample buffer of `frames` grows to when full: doubling, never past `most`.
uint64_t grown_frames(uint64_t frames, uint64_t most);
