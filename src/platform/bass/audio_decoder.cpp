#include "platform/bass/audio_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/printf.h>
#include <sndfile.h>

#include "platform/bass/sample_conversion.h"

namespace {

// The bytes libsndfile reads through its virtual I/O; it never writes.
struct memory_file_t {
  const uint8_t* data = nullptr;
  sf_count_t size = 0;
  sf_count_t position = 0;
};

sf_count_t memory_length(void* user) { return static_cast<memory_file_t*>(user)->size; }

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
  auto* file = static_cast<memory_file_t*>(user);
  sf_count_t base = 0;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = file->position;
      break;
    case SEEK_END:
      base = file->size;
      break;
    default:
      return -1;
  }
  // Decoders probe past either end; the position stays inside the bytes.
  if (offset < -base || offset > file->size - base) return -1;
  file->position = base + offset;
  return file->position;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user) {
  auto* file = static_cast<memory_file_t*>(user);
  const sf_count_t n = std::clamp<sf_count_t>(count, 0, file->size - file->position);
  std::copy_n(file->data + file->position, n, static_cast<uint8_t*>(out));
  file->position += n;
  return n;
}

sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t memory_tell(void* user) { return static_cast<memory_file_t*>(user)->position; }

using sound_ptr_t = std::unique_ptr<SNDFILE, decltype(&sf_close)>;

sound_ptr_t open_sound(memory_file_t& file, SF_INFO& info) {
  SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
  return sound_ptr_t(sf_open_virtual(&io, SFM_READ, &info, &file), &sf_close);
}

// Reads up to `limit` frames and hands them on a chunk at a time (as floats of `channels`
// interleaved channels, and their count); returns the frames read.
template <typename sink_t>
sf_count_t read_frames(SNDFILE* sound, int channels, sf_count_t limit, sink_t&& sink) {
  constexpr sf_count_t chunk_frames = 4096;
  std::vector<float> chunk(static_cast<size_t>(chunk_frames) * channels);
  sf_count_t total = 0;
  while (total < limit) {
    const sf_count_t frames = sf_readf_float(sound, chunk.data(), std::min(chunk_frames, limit - total));
    if (frames <= 0) break;
    sink(chunk.data(), frames);
    total += frames;
  }
  return total;
}

// Writes frames read as float as 16-bit stereo. Mono plays on both sides; of more channels the
// first two (front left and right) are kept. Clipped here: libsndfile's own conversion of lossy
// streams to 16 bits wraps their overshoot past full scale round, whatever its clipping setting says.
int16_t* convert_frames(const float* in, sf_count_t frames, int channels, int16_t* out) {
  for (sf_count_t f = 0; f < frames; ++f, in += channels) {
    *out++ = float_to_int16(in[0]);
    *out++ = float_to_int16(channels > 1 ? in[1] : in[0]);
  }
  return out;
}

// Reads frames onto the end of `samples` until the decoder ends or one passes `most`: the buffer
// grows in steps that stop at the most, and the frame past it is read but not kept, so a sound is
// refused at the frame that passes it. True when one did.
bool read_to_most(SNDFILE* sound, int channels, uint64_t most, std::vector<int16_t>& samples) {
  constexpr size_t channels_out = pcm_stream_t::channels;
  bool passed = false;
  const uint64_t kept_before = samples.size() / channels_out;
  read_frames(sound, channels, static_cast<sf_count_t>(most + 1 - std::min(most, kept_before)),
              [&](const float* in, sf_count_t frames) {
                const uint64_t kept = samples.size() / channels_out;
                const uint64_t keep = std::min<uint64_t>(static_cast<uint64_t>(frames), most - kept);
                passed = passed || keep < static_cast<uint64_t>(frames);
                while (samples.capacity() / channels_out < kept + keep)
                  samples.reserve(static_cast<size_t>(grown_frames(samples.capacity() / channels_out, most)) *
                                  channels_out);
                samples.resize(static_cast<size_t>(kept + keep) * channels_out);
                convert_frames(in, static_cast<sf_count_t>(keep), channels, samples.data() + kept * channels_out);
              });
  return passed;
}

// Long Ogg Vorbis sounds are cut in parts that decoders of their own read side by side from a seek:
// libsndfile's Vorbis decoder, after a seek, primes itself on the packets before, so each part holds
// the samples a read from the start gives there. Other formats' seeks promise less, and are read
// from the start.
constexpr sf_count_t frames_per_part_at_least = sf_count_t{1} << 19;
constexpr unsigned most_parts = 4;

// Decodes `count` frames from `first` into `out`; false unless all of them were there.
bool decode_part(const uint8_t* data, size_t size, sf_count_t first, sf_count_t count, int16_t* out) {
  memory_file_t file{data, static_cast<sf_count_t>(size), 0};
  SF_INFO info{};
  sound_ptr_t sound = open_sound(file, info);
  if (!sound || info.channels <= 0 || sf_seek(sound.get(), first, SEEK_SET) != first) return false;
  const sf_count_t read = read_frames(sound.get(), info.channels, count, [&](const float* in, sf_count_t frames) {
    out = convert_frames(in, frames, info.channels, out);
  });
  return read == count && sf_error(sound.get()) == SF_ERR_NO_ERROR;
}

// Decodes the whole sound in parts read side by side, this thread reading the last to the decoder's
// end; false (and nothing decoded, `sound` back at its start) when the file cannot be read that way.
// All parts share the one buffer reserved for the header's length, which is within the most.
bool decode_in_parts(const uint8_t* data, size_t size, SNDFILE* sound, const SF_INFO& info, uint64_t most,
                     pcm_stream_t& pcm, bool& passed) {
  if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG ||
      (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_VORBIS)
    return false;
  if (!info.seekable || info.frames <= 0 || static_cast<uint64_t>(info.frames) > most) return false;
  const size_t header_samples = static_cast<size_t>(info.frames) * pcm_stream_t::channels;
  if (pcm.samples.capacity() < header_samples) return false;
  const unsigned parts = std::min<unsigned>({most_parts, std::max(1u, std::thread::hardware_concurrency()),
                                             static_cast<unsigned>(info.frames / frames_per_part_at_least)});
  if (parts < 2) return false;
  const sf_count_t part_frames = info.frames / parts;
  const sf_count_t head = part_frames * (parts - 1);
  if (sf_seek(sound, head, SEEK_SET) != head) {
    sf_seek(sound, 0, SEEK_SET);
    return false;
  }
  pcm.samples.resize(static_cast<size_t>(head) * pcm_stream_t::channels);
  std::unique_ptr<bool[]> decoded(new bool[parts - 1]());
  std::vector<std::thread> threads;
  for (unsigned part = 0; part + 1 < parts; ++part) {
    int16_t* out = pcm.samples.data() + static_cast<size_t>(part_frames * part) * pcm_stream_t::channels;
    threads.emplace_back([&decoded, data, size, part, part_frames, out] {
      decoded[part] = decode_part(data, size, part_frames * part, part_frames, out);
    });
  }
  // The header's length fits the buffer the parts write into: it is not moved while they run.
  read_frames(sound, info.channels, info.frames - head, [&](const float* in, sf_count_t frames) {
    const size_t kept = pcm.samples.size();
    pcm.samples.resize(kept + static_cast<size_t>(frames) * pcm_stream_t::channels);
    convert_frames(in, frames, info.channels, pcm.samples.data() + kept);
  });
  for (std::thread& thread : threads) thread.join();
  if (!std::all_of(decoded.get(), decoded.get() + parts - 1, [](bool ok) { return ok; })) {
    pcm.samples.clear();
    sf_seek(sound, 0, SEEK_SET);
    return false;
  }
  // A header that understates the length: the rest, to one frame past the most.
  passed = read_to_most(sound, info.channels, most, pcm.samples);
  return true;
}

std::string seconds_text(uint64_t frames, uint32_t rate) {
  return fmt::sprintf("%g s at %u Hz", static_cast<double>(frames) / rate, rate);
}

tl::unexpected<audio_error_t> refuse(audio_fault_t fault, std::string message) {
  return tl::make_unexpected(audio_error_t{fault, std::move(message)});
}

tl::unexpected<audio_error_t> unreadable(std::string message) {
  return refuse(audio_fault_t::unreadable, std::move(message));
}

}  // namespace

size_t ogg_stream_count(const uint8_t* data, size_t size) {
  constexpr size_t header = 27;  // "OggS", version, flags, granule, serial, sequence, CRC, segments
  size_t streams = 0;
  for (size_t at = 0; data && size - at >= header && std::memcmp(data + at, "OggS", 4) == 0;) {
    const size_t segments = data[at + 26];
    if (size - at - header < segments) break;
    size_t body = 0;
    for (size_t k = 0; k < segments; ++k) body += data[at + header + k];
    if (data[at + 5] & 0x02) ++streams;
    const size_t page = header + segments + body;
    if (size - at < page) break;
    at += page;
  }
  return streams;
}

uint64_t grown_frames(uint64_t frames, uint64_t most) {
  constexpr uint64_t least_step = uint64_t{1} << 16;
  return std::min(most, std::max(frames * 2, frames + least_step));
}

tl::expected<pcm_stream_t, audio_error_t> decode_audio(const uint8_t* data, size_t size,
                                                       const sound_bounds_t& bounds) {
  if (data == nullptr || size == 0) return unreadable("no data");

  memory_file_t file{data, static_cast<sf_count_t>(size), 0};
  SF_INFO info{};
  sound_ptr_t sound = open_sound(file, info);
  if (!sound) return unreadable(fmt::sprintf("not a sound file (%s)", sf_strerror(nullptr)));
  if (info.samplerate <= 0 || info.channels <= 0) return unreadable("sound without rate or channels");
  if (static_cast<uint32_t>(info.samplerate) < bounds.lowest_rate ||
      static_cast<uint32_t>(info.samplerate) > bounds.highest_rate)
    return refuse(audio_fault_t::rate, fmt::sprintf("its rate of %d Hz is outside the %u to %u Hz a soundtrack may have",
                                                    info.samplerate, bounds.lowest_rate, bounds.highest_rate));
  pcm_stream_t pcm;
  pcm.rate = static_cast<uint32_t>(info.samplerate);
  const uint64_t most = bounds.most_frames_at(pcm.rate);

  // The header's length is only a hint: reading until the decoder stops gives the exact length. One
  // that says more than the most (by more than the shortfall a sound may have, below) is refused
  // now, since the sound is refused either way: it is longer, or it ends far too early.
  const bool length_known = info.frames > 0 && info.frames != SF_COUNT_MAX;
  if (length_known && static_cast<uint64_t>(info.frames - info.frames / 100) > most)
    return refuse(audio_fault_t::length,
                  fmt::sprintf("its header gives %lld frames, more than the %llu (%s) a soundtrack may hold",
                               static_cast<long long>(info.frames), static_cast<unsigned long long>(most),
                               seconds_text(most, pcm.rate)));
  // Reserved from a header whose length the bytes could hold: FLAC's densest frame, a block of 65535
  // frames of one value, takes at least 10 bytes.
  constexpr uint64_t most_frames_per_byte = 8192;
  if (length_known && static_cast<uint64_t>(info.frames) / most_frames_per_byte <= size)
    pcm.samples.reserve(static_cast<size_t>(std::min<uint64_t>(info.frames, most)) * pcm_stream_t::channels);

  bool passed = false;
  if (!decode_in_parts(data, size, sound.get(), info, most, pcm, passed))
    passed = read_to_most(sound.get(), info.channels, most, pcm.samples);
  if (passed)
    return refuse(audio_fault_t::length,
                  fmt::sprintf("it decodes to more than the %llu frames (%s) a soundtrack may hold",
                               static_cast<unsigned long long>(most), seconds_text(most, pcm.rate)));
  if (pcm.samples.empty()) return unreadable("sound without samples");
  // A file cut short would end the music, and with it the production's clock, early. WAV and AIFF
  // cannot tell: their declared size is taken from the bytes present.
  if (sf_error(sound.get()) != SF_ERR_NO_ERROR)
    return unreadable(fmt::sprintf("damaged sound data (%s)", sf_strerror(sound.get())));
  const auto decoded = static_cast<sf_count_t>(pcm.frame_count());
  if (length_known && decoded < info.frames - info.frames / 100)
    return unreadable(fmt::sprintf("sound ends after %lld of %lld frames", static_cast<long long>(decoded),
                                   static_cast<long long>(info.frames)));
  // libsndfile plays a chained file's first stream alone; the rest would go unheard without a word.
  if (const size_t streams = ogg_stream_count(data, size); streams > 1)
    pcm.left_out = fmt::sprintf("it holds %zu Ogg streams (a chained or grouped file), and only the first, %.1f s, plays: "
                                "write it as one stream",
                                streams, double(pcm.frame_count()) / double(info.samplerate));
  return pcm;
}
