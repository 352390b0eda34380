// Feeds arbitrary bytes to the sound file decoder the audio stand-in plays soundtracks with; what
// it accepts must be whole stereo frames at a rate and of a length a soundtrack may have.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/bass/audio_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const sound_bounds_t bounds;
  auto pcm = decode_audio(data, size, bounds);
  if (!pcm) return 0;
  if (pcm->rate < bounds.lowest_rate || pcm->rate > bounds.highest_rate || pcm->samples.empty() ||
      pcm->samples.size() % pcm_stream_t::channels != 0 || pcm->frame_count() > bounds.most_frames_at(pcm->rate) ||
      pcm->samples.capacity() > bounds.most_frames_at(pcm->rate) * pcm_stream_t::channels)
    std::abort();
  return 0;
}
