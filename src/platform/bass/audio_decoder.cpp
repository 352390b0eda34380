#include "platform/bass/audio_decoder.h"

#include <algorithm>
#include <cstdio>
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

// Reads up to `limit` frames (all that are left when negative) and hands each as a left, right
// pair; returns the frames read. Mono plays on both sides; of more channels the first two (front
// left and right) are kept. Read as float and clipped here: libsndfile's own conversion of lossy
// streams to 16 bits wraps their overshoot past full scale round, whatever its clipping setting says.
template <typename sink_t>
sf_count_t read_frames(SNDFILE* sound, int channels, sf_count_t limit, sink_t&& sink) {
  constexpr sf_count_t chunk_frames = 4096;
  std::vector<float> chunk(static_cast<size_t>(chunk_frames) * channels);
  sf_count_t total = 0;
  while (limit < 0 || total < limit) {
    const sf_count_t wanted = limit < 0 ? chunk_frames : std::min(chunk_frames, limit - total);
    const sf_count_t frames = sf_readf_float(sound, chunk.data(), wanted);
    if (frames <= 0) break;
    for (sf_count_t f = 0; f < frames; ++f) {
      const float* in = chunk.data() + f * channels;
      sink(float_to_int16(in[0]), float_to_int16(channels > 1 ? in[1] : in[0]));
    }
    total += frames;
  }
  return total;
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
  const sf_count_t read = read_frames(sound.get(), info.channels, count, [&](int16_t left, int16_t right) {
    *out++ = left;
    *out++ = right;
  });
  return read == count && sf_error(sound.get()) == SF_ERR_NO_ERROR;
}

// Decodes the whole sound in parts read side by side, this thread reading the last to the decoder's
// end; false (and nothing decoded, `sound` back at its start) when the file cannot be read that way.
bool decode_in_parts(const uint8_t* data, size_t size, SNDFILE* sound, const SF_INFO& info,
                     sf_count_t most_frames, pcm_stream_t& pcm) {
  if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG ||
      (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_VORBIS)
    return false;
  if (!info.seekable || info.frames <= 0 || info.frames > most_frames) return false;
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
  std::vector<int16_t> tail;
  tail.reserve(static_cast<size_t>(info.frames - head) * pcm_stream_t::channels);
  // One frame past the most, so that a header that understates the length is still caught.
  read_frames(sound, info.channels, most_frames + 1 - head, [&](int16_t left, int16_t right) {
    tail.push_back(left);
    tail.push_back(right);
  });
  for (std::thread& thread : threads) thread.join();
  if (!std::all_of(decoded.get(), decoded.get() + parts - 1, [](bool ok) { return ok; })) {
    pcm.samples.clear();
    sf_seek(sound, 0, SEEK_SET);
    return false;
  }
  pcm.samples.insert(pcm.samples.end(), tail.begin(), tail.end());
  return true;
}

}  // namespace

tl::expected<pcm_stream_t, std::string> decode_audio(const uint8_t* data, size_t size, uint64_t most_frames) {
  if (data == nullptr || size == 0) return tl::make_unexpected(std::string("no data"));

  memory_file_t file{data, static_cast<sf_count_t>(size), 0};
  SF_INFO info{};
  sound_ptr_t sound = open_sound(file, info);
  if (!sound) return tl::make_unexpected(fmt::sprintf("not a sound file (%s)", sf_strerror(nullptr)));
  if (info.samplerate <= 0 || info.channels <= 0)
    return tl::make_unexpected(std::string("sound without rate or channels"));
  pcm_stream_t pcm;
  pcm.rate = static_cast<uint32_t>(info.samplerate);
  // The header's length is only a hint: reading until the decoder stops gives the exact length.
  // Within the most, so a forged header cannot reserve more than a real sound would take.
  const auto most = static_cast<sf_count_t>(std::min<uint64_t>(most_frames, most_decoded_frames));
  if (info.frames > 0 && info.frames <= most)
    pcm.samples.reserve(static_cast<size_t>(info.frames) * pcm_stream_t::channels);

  if (!decode_in_parts(data, size, sound.get(), info, most, pcm)) {
    read_frames(sound.get(), info.channels, most + 1, [&](int16_t left, int16_t right) {
      pcm.samples.push_back(left);
      pcm.samples.push_back(right);
    });
  }
  if (pcm.samples.empty()) return tl::make_unexpected(std::string("sound without samples"));
  if (pcm.frame_count() > static_cast<uint64_t>(most))
    return tl::make_unexpected(fmt::sprintf("sound of more than %lld frames", static_cast<long long>(most)));
  // A file cut short would end the music, and with it the production's clock, early. WAV and AIFF
  // cannot tell: their declared size is taken from the bytes present.
  if (sf_error(sound.get()) != SF_ERR_NO_ERROR)
    return tl::make_unexpected(fmt::sprintf("damaged sound data (%s)", sf_strerror(sound.get())));
  const auto decoded = static_cast<sf_count_t>(pcm.frame_count());
  if (info.frames > 0 && info.frames != SF_COUNT_MAX && decoded < info.frames - info.frames / 100)
    return tl::make_unexpected(fmt::sprintf("sound ends after %lld of %lld frames",
                                            static_cast<long long>(decoded),
                                            static_cast<long long>(info.frames)));
  return pcm;
}
