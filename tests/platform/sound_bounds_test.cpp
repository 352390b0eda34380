// What a soundtrack may be: its rate, within what the show's clock can follow, and its length,
// within what memory holds. Sounds at each bound, just past it and far past it are files sox wrote;
// the heap is watched while they decode, so that a buffer grown past the bound, or parts decoded
// side by side that together pass it, fail here even when the sound is refused in the end.

#include "platform/bass/audio_decoder.h"
#include "platform/bass/bass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "common/heap_watch.h"
#include "common/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using test_support::heap_watch_t;

// What a decoder needs beside the samples: libsndfile's and the codec's buffers, the read chunk.
constexpr uint64_t decoder_bytes = 4 << 20;

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const fs::path& scratch_dir() {
  struct scratch_t {
    fs::path path = test_support::make_scratch_directory("sound_bounds_test");
    ~scratch_t() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static scratch_t scratch;
  return scratch.path;
}

// sox's output for a command whose "%s" is the file; made once per process.
std::vector<uint8_t> made_by_sox(const std::string& name, const std::string& command_format) {
  const fs::path path = scratch_dir() / name;
  if (!fs::exists(path)) {
    const std::string command = fmt::sprintf(command_format, path.string()) + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  return read_bytes(path);
}

// A silent mono FLAC of so many frames: FLAC codes silence in a few bytes a block, as an attacker's
// file of hours does.
std::vector<uint8_t> silent_flac(uint32_t rate, uint64_t frames) {
  return made_by_sox(fmt::sprintf("silence_%u_%llu.flac", rate, (unsigned long long)frames),
                     fmt::sprintf("sox -D -r %u -c 1 -n -b 16 '%%s' trim 0 %llus", rate, (unsigned long long)frames));
}

// The same FLAC with the length its header gives set: 0 is a length not given, as a stream
// encoder that cannot seek back writes it.
std::vector<uint8_t> with_flac_length(std::vector<uint8_t> flac, uint64_t frames) {
  EXPECT_TRUE(flac.size() > 26 && std::equal(flac.begin(), flac.begin() + 4, "fLaC"));
  if (flac.size() <= 26) return flac;
  // STREAMINFO's total sample count: the low 36 bits of the big-endian 64 bits at byte 18.
  uint64_t field = 0;
  for (int i = 18; i < 26; ++i) field = field << 8 | flac[i];
  field = (field & ~((uint64_t{1} << 36) - 1)) | frames;
  for (int i = 25; i >= 18; --i, field >>= 8) flac[i] = uint8_t(field);
  return flac;
}

TEST(SoundBoundsTest, ASoundtrackMayLastTwentyMinutesUpTo48kHzAndAsManyFramesAbove) {
  const struct {
    uint32_t rate;
    uint64_t frames;
  } cases[] = {{8000, 9'600'000},    {44100, 52'920'000},  {48000, 57'600'000},
               {48001, 57'600'000}, {96000, 57'600'000}, {384000, 57'600'000}};
  for (const auto& c : cases) EXPECT_EQ(sound_bounds_t{}.most_frames_at(c.rate), c.frames) << c.rate;
  EXPECT_EQ(sound_bounds_t{}.lowest_rate, 8000u);
  EXPECT_EQ(sound_bounds_t{}.highest_rate, 384000u);
}

TEST(SoundBoundsTest, ABufferGrowsByDoublingAndStopsAtTheMost) {
  const struct {
    uint64_t frames, most, grown;
  } cases[] = {
      {0, 1'000'000, 65'536},         {65'536, 1'000'000, 131'072}, {400'000, 1'000'000, 800'000},
      {500'001, 1'000'000, 1'000'000}, {999'999, 1'000'000, 1'000'000}, {1'000'000, 1'000'000, 1'000'000},
      {0, 100, 100},                   {10, 100, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(grown_frames(c.frames, c.most), c.grown) << c.frames << " of " << c.most;
}

struct length_case_t {
  const char* name;
  uint32_t rate;
  uint64_t file_frames;
  bool length_in_header;
  sound_bounds_t bounds;
  const char* refusal;  // none: the sound decodes whole
};

// At the bound, just past it and far past it (twenty times the bound, the file of the bound under
// a bound of one minute), with the length in the header and without; and the frame bound above
// 48 kHz, made small. The decode stops at the frame past the bound; a header whose length is past
// it by more than a header may overstate is refused before decoding.
TEST(SoundBoundsTest, ASoundIsRefusedAtTheFramePastItsBoundWithoutABufferPastIt) {
  if (!heap_watch_t::available()) GTEST_SKIP() << "no sanitizer allocator to watch the heap";
  const sound_bounds_t a_minute{.most_seconds = 60};
  const sound_bounds_t a_second_above_48k{.most_seconds = 2, .most_frames = 96'000};
  const length_case_t cases[] = {
      {"at the bound", 8000, 9'600'000, true, {}, nullptr},
      {"at the bound, no length given", 8000, 9'600'000, false, {}, nullptr},
      {"just past", 8000, 9'600'001, true, {},
       "it decodes to more than the 9600000 frames (1200 s at 8000 Hz) a soundtrack may hold"},
      {"just past, no length given", 8000, 9'600'001, false, {},
       "it decodes to more than the 9600000 frames (1200 s at 8000 Hz) a soundtrack may hold"},
      {"far past", 8000, 9'600'000, true, a_minute,
       "its header gives 9600000 frames, more than the 480000 (60 s at 8000 Hz) a soundtrack may hold"},
      {"far past, no length given", 8000, 9'600'000, false, a_minute,
       "it decodes to more than the 480000 frames (60 s at 8000 Hz) a soundtrack may hold"},
      {"at the frame bound", 96000, 96'000, false, a_second_above_48k, nullptr},
      {"just past the frame bound", 96000, 96'001, false, a_second_above_48k,
       "it decodes to more than the 96000 frames (1 s at 96000 Hz) a soundtrack may hold"},
  };
  for (const length_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> flac = silent_flac(c.rate, c.file_frames);
    ASSERT_FALSE(flac.empty());
    const std::vector<uint8_t> bytes = c.length_in_header ? flac : with_flac_length(flac, 0);
    const uint64_t most = c.bounds.most_frames_at(c.rate);
    const uint64_t most_bytes = most * pcm_stream_t::frame_bytes;

    heap_watch_t heap;
    const auto pcm = decode_audio(bytes.data(), bytes.size(), c.bounds);
    if (c.refusal) {
      ASSERT_FALSE(pcm.has_value());
      EXPECT_EQ(pcm.error().fault, audio_fault_t::length);
      EXPECT_EQ(pcm.error().message, c.refusal);
    } else {
      ASSERT_TRUE(pcm.has_value()) << pcm.error().message;
      EXPECT_EQ(pcm->frame_count(), c.file_frames);
      EXPECT_EQ(pcm->rate, c.rate);
    }
    EXPECT_LE(heap.largest(), most_bytes) << "a buffer past the bound";
    // A header's length is reserved at once; without one the buffer grows, the last step from
    // below the bound to it, so the old and the new one are together at most twice the bound.
    if (c.refusal && std::string(c.refusal).starts_with("its header"))
      EXPECT_LE(heap.peak(), decoder_bytes) << "refused from its header, nothing is decoded";
    else
      EXPECT_LE(heap.peak(), (c.length_in_header ? 1 : 2) * most_bytes + decoder_bytes);
  }
}

// A header that claims more frames than its file's bytes could code reserves nothing for them.
TEST(SoundBoundsTest, AHeaderTheBytesCannotHoldReservesNothing) {
  if (!heap_watch_t::available()) GTEST_SKIP() << "no sanitizer allocator to watch the heap";
  const std::vector<uint8_t> flac = silent_flac(8000, 1000);
  ASSERT_LT(flac.size(), 9'000'000u / 8192);
  const std::vector<uint8_t> forged = with_flac_length(flac, 9'000'000);
  heap_watch_t heap;
  const auto pcm = decode_audio(forged.data(), forged.size());
  ASSERT_FALSE(pcm.has_value());
  EXPECT_EQ(pcm.error().fault, audio_fault_t::unreadable);
  EXPECT_EQ(pcm.error().message, "sound ends after 1000 of 9000000 frames");
  EXPECT_LE(heap.peak(), decoder_bytes);
}

// A long Vorbis soundtrack decoded in parts side by side: the parts write into the one buffer
// reserved for its length, which stays within the bound; one frame over the bound, it is refused.
TEST(SoundBoundsTest, TheVorbisPartsDecodedSideBySideShareOneBufferWithinTheBound) {
  if (!heap_watch_t::available()) GTEST_SKIP() << "no sanitizer allocator to watch the heap";
  // Four parts of at least 2^19 frames.
  const std::vector<uint8_t> ogg = made_by_sox(
      "long.ogg", "sox -D -r 44100 -c 2 -n -b 16 '%1$s.wav' synth 48 sine 200-4000 && oggenc -Q -o '%1$s' '%1$s.wav'");
  ASSERT_FALSE(ogg.empty());
  const uint64_t frames = 48 * 44100;
  for (const uint64_t most : {frames, frames - 1}) {
    SCOPED_TRACE(most);
    const uint64_t most_bytes = most * pcm_stream_t::frame_bytes;
    heap_watch_t heap;
    const auto pcm = decode_audio(ogg.data(), ogg.size(), {.most_frames = most});
    if (most == frames) {
      ASSERT_TRUE(pcm.has_value()) << pcm.error().message;
      EXPECT_EQ(pcm->frame_count(), frames);
    } else {
      ASSERT_FALSE(pcm.has_value());
      EXPECT_EQ(pcm.error().fault, audio_fault_t::length);
    }
    EXPECT_LE(heap.largest(), most_bytes);
    EXPECT_LE(heap.peak(), most_bytes + decoder_bytes);
  }
}

struct rate_case_t {
  uint32_t rate;
  bool plays;
};

class SoundRateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(BASS_Init(-1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr)) << BASS_ErrorGetCode();
  }
  void TearDown() override { BASS_Free(); }
};

// The rates a soundtrack may have, at their ends, just outside and far outside. A stream of one
// plays, and its position in seconds follows it frame by frame; one outside is refused naming its
// rate, and no stream is made.
TEST_F(SoundRateTest, ARateOutsideWhatTheClockFollowsIsRefusedNamingIt) {
  const rate_case_t cases[] = {{8000, true},     {384000, true}, {7999, false},
                               {384001, false},  {1, false},     {2147483647, false}};
  for (const rate_case_t& c : cases) {
    SCOPED_TRACE(c.rate);
    // 3000 frames at the rate (3 at 1 Hz), a 16-bit mono WAV.
    const uint32_t frames = c.rate < 3000 ? 3 : 3000;
    const std::vector<uint8_t> wav = made_by_sox(fmt::sprintf("rate_%u.wav", c.rate),
                                                 fmt::sprintf("sox -D -r %u -c 1 -n -b 16 '%%s' synth %us sine 0", c.rate, frames));
    ASSERT_FALSE(wav.empty());
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, wav.data(), 0, wav.size(), BASS_STREAM_PRESCAN);
    if (!c.plays) {
      EXPECT_EQ(stream, 0u);
      EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FREQ);
      EXPECT_EQ(bass_refusal_reason(),
                fmt::sprintf("its rate of %u Hz is outside the 8000 to 384000 Hz a soundtrack may have", c.rate));
      continue;
    }
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    EXPECT_EQ(bass_refusal_reason(), "");
    EXPECT_EQ(BASS_ChannelGetLength(stream, BASS_POS_BYTE), QWORD{frames} * 4);
    for (const QWORD frame : {QWORD{1}, QWORD{7}, QWORD{frames / 3}, QWORD{frames - 1}}) {
      const double seconds = static_cast<double>(frame) / c.rate;
      EXPECT_EQ(BASS_ChannelSeconds2Bytes(stream, seconds), frame * 4) << frame;
      ASSERT_TRUE(BASS_ChannelSetPosition(stream, frame * 4, BASS_POS_BYTE));
      EXPECT_EQ(BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE)), seconds);
    }
    EXPECT_TRUE(BASS_StreamFree(stream));
  }
}

// A stream too long is refused with the memory error, saying why; a good one after it clears the
// reason.
TEST_F(SoundRateTest, ASoundTooLongIsRefusedWithTheMemoryErrorAndItsReason) {
  const std::vector<uint8_t> too_long = with_flac_length(silent_flac(8000, 8000), 19'200'000);
  ASSERT_FALSE(too_long.empty());
  EXPECT_EQ(BASS_StreamCreateFile(TRUE, too_long.data(), 0, too_long.size(), BASS_STREAM_PRESCAN), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_MEM);
  EXPECT_EQ(bass_refusal_reason(),
            "its header gives 19200000 frames, more than the 9600000 (1200 s at 8000 Hz) a soundtrack may hold");
  const std::vector<uint8_t> good = silent_flac(8000, 8000);
  const HSTREAM stream = BASS_StreamCreateFile(TRUE, good.data(), 0, good.size(), BASS_STREAM_PRESCAN);
  ASSERT_NE(stream, 0u);
  EXPECT_EQ(bass_refusal_reason(), "");
  const std::vector<uint8_t> garbage(4096, 0x5A);
  EXPECT_EQ(BASS_StreamCreateFile(TRUE, garbage.data(), 0, garbage.size(), BASS_STREAM_PRESCAN), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
  EXPECT_EQ(bass_refusal_reason(), "") << "a damaged file is no refusal of its rate or length";
  EXPECT_TRUE(BASS_StreamFree(stream));
}

}  // namespace
