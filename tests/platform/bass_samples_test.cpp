// The samples that reach the device from music as users have it: masters at full scale, whose lossy
// decode overshoots it, and streams at other rates than the output's, mono, 8, 16 and 24 bits, in
// every format the decoder reads. The music is a 1 kHz sine made by sox and encoded by sox, oggenc,
// lame and opusenc: its zero crossings give the pitch, its waveform shows clipping and resampling.

#include "platform/bass/bass.h"

#include "platform/bass/audio_decoder.h"
#include "platform/bass/bass_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fmt/printf.h>
#include <sndfile.h>

#include "common/scratch_directory.h"
#include "platform/bass/sample_conversion.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double pi = 3.14159265358979323846;
constexpr double tone_hz = 1000.0;
constexpr uint32_t device_rate = 44100;

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One directory per test process (CTest runs tests in parallel), removed at exit.
const fs::path& scratch_dir() {
  struct scratch_t {
    fs::path path = test_support::make_scratch_directory("bass_samples_test");
    ~scratch_t() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static scratch_t scratch;
  return scratch.path;
}

enum class encoder_t { wav, aiff, flac, oggenc, sox_vorbis, lame, opusenc };

const char* encoder_name(encoder_t encoder) {
  switch (encoder) {
    case encoder_t::wav:
      return "WAV";
    case encoder_t::aiff:
      return "AIFF";
    case encoder_t::flac:
      return "FLAC";
    case encoder_t::oggenc:
      return "Vorbis (oggenc)";
    case encoder_t::sox_vorbis:
      return "Vorbis (sox)";
    case encoder_t::lame:
      return "MP3 (lame)";
    case encoder_t::opusenc:
      return "Opus (opusenc)";
  }
  return "?";
}

bool is_lossy(encoder_t encoder) {
  return encoder == encoder_t::oggenc || encoder == encoder_t::sox_vorbis || encoder == encoder_t::lame ||
         encoder == encoder_t::opusenc;
}

struct tone_t {
  encoder_t encoder;
  int rate;
  int channels;
  int bits;
  double gain_db;  // 0 is full scale
  double seconds;
  double right_hz = 0;  // a tone of its own on the right side; 0 plays the left's on both
};

std::string describe(const tone_t& t) {
  return fmt::sprintf("%s, %d Hz, %s, %d-bit, %g dB%s", encoder_name(t.encoder), t.rate,
                      t.channels == 1 ? "mono" : "stereo", t.bits, t.gain_db,
                      t.right_hz > 0 ? fmt::sprintf(", %g Hz on the right", t.right_hz) : "");
}

bool run(const std::string& command) {
  const int status = std::system((command + " 2>/dev/null").c_str());
  EXPECT_EQ(status, 0) << command;
  return status == 0;
}

// The sine as sox writes it (without dither, so a lossless file holds the sine rounded), then
// encoded by the format's own tool.
std::vector<uint8_t> make_tone(const tone_t& t) {
  const fs::path dir = scratch_dir();
  const std::string stem =
      fmt::sprintf("tone_%d_%d_%d_%g_%g_%g", t.rate, t.channels, t.bits, t.gain_db, t.seconds, t.right_hz);
  const fs::path wav = dir / (stem + ".wav");
  // sox gives each channel the next of the tones listed.
  const std::string tones = t.right_hz > 0 ? fmt::sprintf("sine %g sine %g", tone_hz, t.right_hz)
                                           : fmt::sprintf("sine %g", tone_hz);
  if (!fs::exists(wav) && !run(fmt::sprintf("sox -D -n -r %d -b %d -c %d '%s' synth %g %s gain %g", t.rate,
                                            t.bits, t.channels, wav.string(), t.seconds, tones, t.gain_db)))
    return {};
  auto encoded = [&](const char* extension, const std::string& command_format) -> std::vector<uint8_t> {
    const fs::path out = dir / fmt::sprintf("%s.%s", stem, extension);
    if (!fs::exists(out) && !run(fmt::sprintf(command_format, wav.string(), out.string()))) return {};
    return read_bytes(out);
  };
  switch (t.encoder) {
    case encoder_t::wav:
      return read_bytes(wav);
    case encoder_t::aiff:
      return encoded("aiff", "sox '%s' '%s'");
    case encoder_t::flac:
      return encoded("flac", "sox '%s' '%s'");
    case encoder_t::oggenc:
      return encoded("oggenc.ogg", "oggenc -Q '%s' -o '%s'");
    case encoder_t::sox_vorbis:
      return encoded("sox.ogg", "sox '%s' '%s'");
    case encoder_t::lame:
      return encoded("mp3", "lame --quiet -b 192 '%s' '%s'");
    case encoder_t::opusenc:
      return encoded("opus", "opusenc --quiet '%s' '%s'");
  }
  return {};
}

// Full scale of the 16-bit output is 32768; a sine made at this gain peaks there.
double amplitude_of(double gain_db) { return 32768.0 * std::pow(10.0, gain_db / 20.0); }

// The sine's value as a clipped 16-bit sample.
double ideal_sample(double amplitude, double radians) {
  return std::clamp(amplitude * std::sin(radians), -32768.0, 32767.0);
}

// One side (0 left, 1 right) of interleaved stereo.
std::vector<double> side_of(const std::vector<int16_t>& stereo, int side, size_t first_frame, size_t frames) {
  std::vector<double> samples;
  for (size_t f = first_frame; f < first_frame + frames && f * 2 + 1 < stereo.size(); ++f)
    samples.push_back(stereo[f * 2 + side]);
  return samples;
}

// The phase of a sine of `radians_per_sample` in the samples (a codec may delay it by a fraction of a
// sample), by correlation; the amplitude is not fitted, so a wrong gain shows as an error.
double fitted_phase(const std::vector<double>& samples, double radians_per_sample) {
  double s = 0, c = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    s += samples[i] * std::sin(radians_per_sample * i);
    c += samples[i] * std::cos(radians_per_sample * i);
  }
  return std::atan2(c, s);
}

// The largest difference from the sine of that amplitude and frequency at its fitted phase.
double largest_error(const std::vector<double>& samples, double amplitude, double radians_per_sample) {
  const double phase = fitted_phase(samples, radians_per_sample);
  double worst = 0;
  for (size_t i = 0; i < samples.size(); ++i)
    worst = std::max(worst, std::abs(samples[i] - ideal_sample(amplitude, radians_per_sample * i + phase)));
  return worst;
}

// Half periods, counted as swings from below -threshold to above +threshold and back, so that
// noise around zero adds none.
int half_periods(const std::vector<double>& samples, double threshold) {
  int count = 0;
  int side = 0;
  for (double s : samples) {
    const int now = s > threshold ? 1 : s < -threshold ? -1 : 0;
    if (now != 0 && side != 0 && now != side) ++count;
    if (now != 0) side = now;
  }
  return count;
}

// What linear interpolation between samples at `rate` may miss of a sine: at most A·(ωT)²/8.
double interpolation_error(double amplitude, int rate, double hz = tone_hz) {
  if (static_cast<uint32_t>(rate) == device_rate) return 0.0;
  const double step = 2.0 * pi * hz / rate;
  return amplitude * step * step / 8.0;
}

// Half a step of the file's quantisation, on the 16-bit scale, plus the two roundings to 16 bits.
double quantisation_error(int bits) { return (bits < 16 ? 32768.0 / (1 << bits) : 0.5) + 1.0; }

// ---------------------------------------------------------------------------------------------
// Clipping: a full-scale master decodes to samples that stay at the peak instead of wrapping round.

// A long Vorbis soundtrack is decoded in parts side by side: every sample, and the length, are those
// of one read from the start. A sweep and noise, so that no part matches another place in the sound.
TEST(BassSamplesTest, ALongVorbisSoundDecodedInPartsIsTheSoundReadFromItsStart) {
  for (const int channels : {2, 1}) {
    SCOPED_TRACE(channels);
    const fs::path wav = scratch_dir() / fmt::sprintf("sweep_%d.wav", channels);
    const fs::path ogg = scratch_dir() / fmt::sprintf("sweep_%d.ogg", channels);
    ASSERT_TRUE(
        run(fmt::sprintf("sox -D -n -r 44100 -b 16 -c %d '%s' synth 53.7 sine 60-9000 whitenoise "
                         "gain -9",
                         channels, wav.string())));
    ASSERT_TRUE(run(fmt::sprintf("oggenc -Q '%s' -o '%s'", wav.string(), ogg.string())));
    const std::vector<uint8_t> bytes = read_bytes(ogg);
    ASSERT_FALSE(bytes.empty());

    SF_INFO info{};
    SNDFILE* file = sf_open(ogg.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<float> decoded(static_cast<size_t>(info.frames + 44100) * info.channels);
    const sf_count_t frames = sf_readf_float(file, decoded.data(), info.frames + 44100);
    sf_close(file);
    ASSERT_GT(frames, 2'000'000);
    std::vector<int16_t> expected;
    for (sf_count_t f = 0; f < frames; ++f) {
      const float* in = decoded.data() + f * info.channels;
      expected.push_back(float_to_int16(in[0]));
      expected.push_back(float_to_int16(info.channels > 1 ? in[1] : in[0]));
    }

    const auto pcm = decode_audio(bytes.data(), bytes.size());
    ASSERT_TRUE(pcm.has_value()) << pcm.error().message;
    ASSERT_EQ(pcm->samples.size(), expected.size());
    const auto mismatch = std::mismatch(pcm->samples.begin(), pcm->samples.end(), expected.begin());
    EXPECT_EQ(mismatch.first, pcm->samples.end())
        << "first difference at frame " << (mismatch.first - pcm->samples.begin()) / 2;

    // One frame more than the decoder may keep, and the sound is refused.
    const auto refused = decode_audio(bytes.data(), bytes.size(), {.most_frames = uint64_t(frames) - 1});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().fault, audio_fault_t::length);
    EXPECT_EQ(refused.error().message,
              fmt::sprintf("it decodes to more than the %lld frames (%g s at 44100 Hz) a soundtrack may hold",
                           (long long)frames - 1, double(frames - 1) / 44100));
  }
}

struct clip_case_t {
  tone_t tone;
  double codec_error;       // what the codec may change of a full-scale sine, on the 16-bit scale
  bool reaches_full_scale;  // its decode goes to full scale or past it (lame's stays 3 % below)
};

TEST(BassSamplesTest, FullScaleMastersAreClippedNeverWrappedInEveryFormat) {
  // Vorbis and Opus keep a full-scale 1 kHz sine within a few percent but overshoot full scale at
  // its peaks: unclipped, those samples wrap round, tens of thousands off.
  const clip_case_t cases[] = {
      {{encoder_t::wav, 44100, 2, 16, 0.0, 1.0}, 0.0, true},
      {{encoder_t::wav, 48000, 1, 24, 0.0, 1.0}, 0.0, true},
      {{encoder_t::wav, 48000, 2, 32, 0.0, 1.0}, 0.0, true},
      {{encoder_t::aiff, 44100, 2, 24, 0.0, 1.0}, 0.0, true},
      {{encoder_t::flac, 48000, 2, 24, 0.0, 1.0}, 0.0, true},
      {{encoder_t::oggenc, 44100, 2, 16, 0.0, 1.0}, 3500.0, true},
      {{encoder_t::oggenc, 48000, 2, 16, 0.0, 1.0}, 3500.0, true},
      {{encoder_t::sox_vorbis, 48000, 2, 16, 0.0, 1.0}, 3500.0, true},
      {{encoder_t::lame, 44100, 2, 16, 0.0, 1.0}, 2000.0, false},
      {{encoder_t::lame, 48000, 1, 16, 0.0, 1.0}, 2000.0, false},
      {{encoder_t::opusenc, 48000, 2, 16, 0.0, 1.0}, 1500.0, true},
  };
  for (const clip_case_t& c : cases) {
    SCOPED_TRACE(describe(c.tone));
    const std::vector<uint8_t> bytes = make_tone(c.tone);
    ASSERT_FALSE(bytes.empty());
    const auto pcm = decode_audio(bytes.data(), bytes.size());
    ASSERT_TRUE(pcm.has_value()) << pcm.error().message;
    ASSERT_EQ(pcm->rate, static_cast<uint32_t>(c.tone.rate));
    // Away from the codecs' start and end, where they fade in and out.
    const size_t margin = static_cast<size_t>(c.tone.rate / 50);
    ASSERT_GT(pcm->frame_count(), 4 * margin);
    const std::vector<double> left = side_of(pcm->samples, 0, margin, pcm->frame_count() - 2 * margin);
    const double allowed = quantisation_error(c.tone.bits) + c.codec_error;
    EXPECT_LE(largest_error(left, 32768.0, 2.0 * pi * tone_hz / c.tone.rate), allowed);
    // The peaks stay at full scale: clipped there, neither wrapped nor scaled down.
    const auto at_full_scale =
        std::count_if(left.begin(), left.end(), [](double s) { return s == 32767.0 || s == -32768.0; });
    if (c.reaches_full_scale) {
      EXPECT_GT(at_full_scale, 0);
    }
    if (!is_lossy(c.tone.encoder)) continue;
    // What the listener hears as clicks: jumps between neighbours far beyond the sine's steepest
    // step (2A·sin(πf/rate), under 4700 here).
    int jumps = 0;
    for (size_t i = 1; i < left.size(); ++i) jumps += std::abs(left[i] - left[i - 1]) > 8000.0;
    EXPECT_EQ(jumps, 0);
  }
}

// A float WAV holds what it likes: past full scale, infinities, NaN. Written here, since sox clips
// floats at full scale itself.
std::vector<uint8_t> float_wav(const std::vector<float>& samples) {
  std::vector<uint8_t> bytes;
  auto put = [&](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  };
  auto put32 = [&](uint32_t v) { put(&v, 4); };
  auto put16 = [&](uint16_t v) { put(&v, 2); };
  const auto data_bytes = static_cast<uint32_t>(samples.size() * 4);
  put("RIFF", 4);
  put32(36 + data_bytes);
  put("WAVEfmt ", 8);
  put32(16);
  put16(3);  // IEEE float
  put16(1);  // mono
  put32(44100);
  put32(44100 * 4);
  put16(4);
  put16(32);
  put("data", 4);
  put32(data_bytes);
  put(samples.data(), data_bytes);
  return bytes;
}

TEST(BassSamplesTest, FloatSamplesBeyondFullScaleInfinitiesAndNanAreClipped) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const struct {
    float in;
    int16_t out;
  } cases[] = {
      {0.0f, 0},          {0.25f, 8192},       {-0.25f, -8192},     {100.0f / 32768, 100},
      {1.0f, 32767},      {-1.0f, -32768},     {1.5f, 32767},       {-1.5f, -32768},
      {40000.0f, 32767},  {-40000.0f, -32768}, {inf, 32767},        {-inf, -32768},
      {std::nanf(""), 0}, {0.99998f, 32767},   {-0.99998f, -32767}, {32766.0f / 32768, 32766},
  };
  std::vector<float> samples;
  for (const auto& c : cases) samples.push_back(c.in);
  const std::vector<uint8_t> wav = float_wav(samples);
  const auto pcm = decode_audio(wav.data(), wav.size(), {.most_frames = std::size(cases)});
  ASSERT_TRUE(pcm.has_value()) << pcm.error().message;
  ASSERT_EQ(pcm->frame_count(), std::size(cases));
  // Kept whole in memory: a sound of one frame more than the decoder may keep is refused.
  const auto refused = decode_audio(wav.data(), wav.size(), {.most_frames = std::size(cases) - 1});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fault, audio_fault_t::length);
  EXPECT_EQ(refused.error().message,
            fmt::sprintf("its header gives %d frames, more than the %d (%g s at 44100 Hz) a soundtrack may hold",
                         int(std::size(cases)), int(std::size(cases)) - 1, (std::size(cases) - 1) / 44100.0));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(fmt::sprintf("%g", cases[i].in));
    EXPECT_EQ(pcm->samples[i * 2], cases[i].out);
    EXPECT_EQ(pcm->samples[i * 2 + 1], cases[i].out);  // mono plays on both sides
  }
}

// The mix past full scale (two loud streams at once) is clipped as well.
TEST(BassSamplesTest, AMixPastFullScaleIsClipped) {
  bass_channel_table_t channels;
  const int16_t values[] = {30000, -30000, 20000, -20000, 1000, -1000};
  for (uint32_t handle : {1u, 2u}) {
    auto channel = std::make_unique<bass_channel_t>();
    channel->pcm.rate = device_rate;
    for (int16_t v : values) channel->pcm.samples.insert(channel->pcm.samples.end(), {v, v});
    channel->playing = true;
    channels.emplace(handle, std::move(channel));
  }
  std::vector<int16_t> out(std::size(values) * 2);
  mix_channels(channels, out.data(), std::size(values));
  const int16_t expected[] = {32767, -32768, 32767, -32768, 2000, -2000};
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(out[i * 2], expected[i]) << i;
    EXPECT_EQ(out[i * 2 + 1], expected[i]) << i;
  }
}

// A stream slower than the device is interpolated between each side's own neighbours, up to its
// last frame, which it then holds for the rest of that output frame; past its end it adds nothing.
// Three frames at half the volume, at half the device's rate (step 1/2) and at three quarters of it
// (step 3/4): worked out by hand from left 1000, 3000, -2000 and right -400, 800, 1600.
TEST(BassSamplesTest, ResamplingInterpolatesEachSideBetweenItsOwnNeighbours) {
  const struct {
    uint32_t stream_rate;
    std::vector<int16_t> expected;  // interleaved output frames
  } rows[] = {
      {22050, {500, -200, 1000, 100, 1500, 400, 250, 600, -1000, 800, -1000, 800, 0, 0}},
      {33075, {500, -200, 1250, 250, 250, 600, -1000, 800, 0, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stream_rate);
    bass_channel_table_t channels;
    auto channel = std::make_unique<bass_channel_t>();
    channel->pcm.rate = row.stream_rate;
    channel->pcm.samples = {1000, -400, 3000, 800, -2000, 1600};
    channel->step = resample_step(row.stream_rate, device_rate);
    channel->volume = 0.5f;
    channel->playing = true;
    bass_channel_t& played = *channel;
    channels.emplace(1u, std::move(channel));
    std::vector<int16_t> out(row.expected.size(), 12345);
    mix_channels(channels, out.data(), out.size() / 2);
    EXPECT_EQ(out, row.expected);
    EXPECT_EQ(played.position_frames(), 3u);  // held at the end
  }
}

// ---------------------------------------------------------------------------------------------
// Speed and pitch: streams at any rate, mono or stereo, of any depth and format play through the
// 44.1 kHz device as the sine they hold.

struct pitch_case_t {
  tone_t tone;
  double codec_error;
};

// A tone 1.5 s long played from 0.5 s (500 whole periods in), faster than real time.
const pitch_case_t pitch_cases[] = {
    {{encoder_t::wav, 22050, 1, 8, -6.0, 1.5}, 0.0},
    {{encoder_t::wav, 22050, 2, 16, -6.0, 1.5}, 0.0},
    {{encoder_t::wav, 48000, 1, 24, -6.0, 1.5}, 0.0},
    {{encoder_t::wav, 48000, 2, 16, -6.0, 1.5}, 0.0},
    {{encoder_t::wav, 44100, 2, 16, -6.0, 1.5}, 0.0},
    {{encoder_t::aiff, 22050, 1, 24, -6.0, 1.5}, 0.0},
    {{encoder_t::flac, 48000, 2, 24, -6.0, 1.5}, 0.0},
    {{encoder_t::flac, 22050, 1, 16, -6.0, 1.5}, 0.0},
    {{encoder_t::oggenc, 48000, 2, 16, -6.0, 1.5}, 2500.0},
    {{encoder_t::oggenc, 22050, 1, 16, -6.0, 1.5}, 2500.0},
    {{encoder_t::sox_vorbis, 22050, 2, 16, -6.0, 1.5}, 2500.0},
    {{encoder_t::lame, 48000, 2, 16, -6.0, 1.5}, 2500.0},
    {{encoder_t::lame, 22050, 1, 16, -6.0, 1.5}, 2500.0},
    {{encoder_t::opusenc, 48000, 1, 16, -6.0, 1.5}, 2500.0},
    // The master: full scale at 48 kHz through oggenc.
    {{encoder_t::oggenc, 48000, 2, 16, 0.0, 1.5}, 3500.0},
    // Stereo with a tone of its own on each side (1.5 kHz right): the sides stay apart through
    // decoding and resampling.
    {{encoder_t::wav, 22050, 2, 16, -6.0, 1.5, 1500.0}, 0.0},
    {{encoder_t::flac, 48000, 2, 24, -6.0, 1.5, 1500.0}, 0.0},
    {{encoder_t::oggenc, 48000, 2, 16, -6.0, 1.5, 1500.0}, 2500.0},
};
constexpr double seek_seconds = 0.5;

// What the disk driver wrote while the stream played from `from` seconds to its end, and what BASS
// said of the stream's length and of the position after the seek, in seconds.
struct played_t {
  std::vector<int16_t> samples;
  double length = 0;
  double position_after_seek = 0;
};

played_t play_through_the_device(const std::vector<uint8_t>& bytes, double from, const fs::path& file) {
  played_t played;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  // One millisecond per block of 512 frames: about ten times faster than real time.
  setenv("SDL_DISKAUDIODELAY", "1", 1);
  EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 10));
  if (!BASS_Init(-1, device_rate, BASS_DEVICE_LATENCY, nullptr, nullptr)) {
    ADD_FAILURE() << "BASS_Init: " << BASS_ErrorGetCode();
    return played;
  }
  const HSTREAM stream = BASS_StreamCreateFile(TRUE, bytes.data(), 0, bytes.size(), BASS_STREAM_PRESCAN);
  if (stream == 0) {
    ADD_FAILURE() << "BASS_StreamCreateFile: " << BASS_ErrorGetCode();
    BASS_Free();
    return played;
  }
  const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  played.length = BASS_ChannelBytes2Seconds(stream, length);
  EXPECT_TRUE(BASS_ChannelSetPosition(stream, BASS_ChannelSeconds2Bytes(stream, from), BASS_POS_BYTE));
  played.position_after_seek =
      BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE));
  EXPECT_TRUE(BASS_ChannelPlay(stream, FALSE));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (BASS_ChannelGetPosition(stream, BASS_POS_BYTE) < length &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), length) << "the stream did not play to its end";
  BASS_Free();  // closes the file after the last block
  const std::vector<uint8_t> written = read_bytes(file);
  played.samples.resize(written.size() / 2);
  std::memcpy(played.samples.data(), written.data(), played.samples.size() * 2);
  fs::remove(file);
  return played;
}

TEST(BassSamplesTest, StreamsOfEveryRateDepthAndFormatPlayAtTheirSpeedAndPitch) {
  for (const pitch_case_t& c : pitch_cases) {
    const tone_t& t = c.tone;
    SCOPED_TRACE(describe(t));
    const std::vector<uint8_t> bytes = make_tone(t);
    ASSERT_FALSE(bytes.empty());
    const played_t played = play_through_the_device(bytes, seek_seconds, scratch_dir() / "device.raw");

    // Length and seek in seconds: exact for the lossless formats; the lossy ones within a frame at 60 Hz.
    if (is_lossy(t.encoder))
      EXPECT_NEAR(played.length, t.seconds, 1.0 / 60.0);
    else
      EXPECT_EQ(played.length, t.seconds);
    EXPECT_EQ(played.position_after_seek, seek_seconds);

    // The stream lies between the first and the last sample that is not silence.
    const std::vector<int16_t>& out = played.samples;
    size_t first = 0;
    while (first < out.size() && out[first] == 0) ++first;
    size_t last = out.size();
    while (last > first && out[last - 1] == 0) --last;
    ASSERT_LT(first, last) << "nothing was played";
    const double frames = static_cast<double>(last / 2 - first / 2);
    // At the device's rate the rest of the stream lasts as long as it does at its own.
    const double expected_frames = (played.length - seek_seconds) * device_rate;
    EXPECT_NEAR(frames, expected_frames, is_lossy(t.encoder) ? device_rate / 100.0 : 2.0);

    // 0.9 s from 50 ms in: 1800 half periods of the 1 kHz tone, one more or less by where the window
    // falls. A stream played at another rate than its own would give its own rate's share of them.
    const double amplitude = amplitude_of(t.gain_db);
    const size_t window_start = first / 2 + device_rate / 20;
    const std::vector<double> left = side_of(out, 0, window_start, device_rate * 9 / 10);
    ASSERT_EQ(left.size(), device_rate * 9 / 10);
    EXPECT_NEAR(half_periods(left, amplitude / 4), 2.0 * tone_hz * 0.9, 1.0);

    // The waveform is the sine at the device's rate, within what resampling, quantisation and the
    // codec may change.
    const double allowed =
        interpolation_error(amplitude, t.rate) + quantisation_error(t.bits) + c.codec_error;
    EXPECT_LE(largest_error(left, amplitude, 2.0 * pi * tone_hz / device_rate), allowed);
    // Both sides play it (mono on both; stereo unchanged), or the right side its own tone.
    const std::vector<double> right = side_of(out, 1, window_start, left.size());
    if (t.right_hz == 0) {
      EXPECT_EQ(right, left);
    } else {
      EXPECT_NEAR(half_periods(right, amplitude / 4), 2.0 * t.right_hz * 0.9, 1.0);
      EXPECT_LE(
          largest_error(right, amplitude, 2.0 * pi * t.right_hz / device_rate),
          interpolation_error(amplitude, t.rate, t.right_hz) + quantisation_error(t.bits) + c.codec_error);
    }
  }
}

}  // namespace
