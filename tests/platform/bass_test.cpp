/*
 * Checks the BASS-style playback API and its decoder against audio made by the sox and lame
 * command-line tools, which are loaded from memory through BASS_StreamCreateFile. The tests cover
 * lengths, byte and second conversions, playback positions, error codes, decoded samples and what
 * the output device receives. Generated files go to a per-process scratch directory and are read
 * back as byte vectors. BassTest selects the dummy driver, sets two config values and calls
 * BASS_Init before each test, and calls BASS_Free after it. BassOutputTest tests pick their own
 * driver through the environment before they initialise, and free the library themselves.
 */
#include "platform/bass/bass.h"

#include "platform/bass/audio_decoder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fmt/printf.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An unopenable file leaves the stream failed, so both iterators are at the end at once and the
// result is an empty vector.
std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One directory per test process (CTest runs tests in parallel), removed at exit.
const fs::path& scratch_dir() {
  // The constructor creates the directory and the destructor removes it recursively; the
  // error_code overload keeps a failed removal at exit from throwing.
  struct scratch_t {
    fs::path path = fs::temp_directory_path() / fmt::sprintf("bass_test_%d", static_cast<int>(getpid()));
    scratch_t() { fs::create_directories(path); }
    ~scratch_t() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  // A function-local static is built on the first call and destroyed after main returns, so every
  // helper within one run shares the same directory.
  static scratch_t scratch;
  return scratch.path;
}

// An Ogg Vorbis sine made by sox, so the decoder reads a file that our code did not write.
std::vector<uint8_t> make_ogg(int rate, double seconds) {
  // The name holds the rate and the duration, so a repeated pair reuses the file; (44100, 0.5)
  // gives sine_44100_0.5.ogg, a name the disk-output test builds by hand.
  const fs::path path = scratch_dir() / fmt::sprintf("sine_%d_%g.ogg", rate, seconds);
  if (!fs::exists(path)) {
    // -n is a null input, -c 2 makes it stereo, and sox picks Ogg Vorbis from the extension;
    // stderr is discarded, so a failure shows only as the exit status.
    const std::string command =
        fmt::sprintf("sox -n -r %d -c 2 '%s' synth %g sine 440 2>/dev/null", rate, path.string(), seconds);
    // EXPECT rather than ASSERT, because fatal assertions cannot be used in a function that
    // returns a value; a missing file then reads as an empty vector and the stream creation fails.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  return read_bytes(path);
}

// The third argument overwrites any earlier value; the variable stays set for the rest of the
// process, which is why SetUp sets it again before each fixture test.
void use_audio_driver(const char* driver) { setenv("SDL_AUDIODRIVER", driver, 1); }

class BassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_audio_driver("dummy");
    // A failed ASSERT in SetUp skips the test body, and TearDown still runs.
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_VISTA_TRUEPOS, 0));
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 10));
    ASSERT_TRUE(BASS_Init(-1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr)) << BASS_ErrorGetCode();
  }
  // The result is ignored because FreedAndUnknownHandlesFail frees and reinitialises by itself;
  // this call releases its second initialisation.
  void TearDown() override { BASS_Free(); }

  HSTREAM create_stream(const std::vector<uint8_t>& bytes) {
    // TRUE marks a memory source, read from offset 0 for the whole vector; a return of 0 means
    // failure and callers check for it.
    return BASS_StreamCreateFile(TRUE, bytes.data(), 0, bytes.size(), BASS_STREAM_PRESCAN);
  }

  double position_seconds(HSTREAM stream) {
    return BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE));
  }

  // Polls until the position passes a value; the dummy driver plays in real time.
  bool wait_for_position_above(HSTREAM stream, QWORD bytes, std::chrono::milliseconds limit = 3000ms) {
    // steady_clock is used so that wall-clock adjustments cannot stretch or cut the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // The test is strictly greater, so 0 waits for any movement and length - 1 waits for the
      // stream to reach its end.
      if (BASS_ChannelGetPosition(stream, BASS_POS_BYTE) > bytes) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
};

TEST_F(BassTest, LengthAndConversionsAreExact) {
  struct case_t {
    int rate;
    double seconds;
    QWORD frames;
  };
  // frames is rate times seconds, e.g. 44100 × 0.5 = 22050 and 48000 × 0.25 = 12000.
  for (const case_t c : {case_t{44100, 0.5, 22050}, case_t{48000, 0.25, 12000}, case_t{22050, 1.0, 22050}}) {
    SCOPED_TRACE(fmt::sprintf("%d Hz, %g s", c.rate, c.seconds));
    const auto bytes = make_ogg(c.rate, c.seconds);
    const HSTREAM stream = create_stream(bytes);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
    // The stream counts 4 bytes per frame for these stereo sources, so 22050 frames make 88200
    // bytes.
    EXPECT_EQ(length, c.frames * 4);
    EXPECT_EQ(BASS_ChannelBytes2Seconds(stream, length), c.seconds);
    // Half the duration maps to half the frames, e.g. 12000 / 2 × 4 = 24000 bytes at 48 kHz; every
    // frame count here is even, so the integer division loses nothing.
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(stream, c.seconds / 2), c.frames / 2 * 4);
    // 15 and 23 frames at 22.05 and 44.1 kHz, 27 and 49 at 48 kHz give seconds that, multiplied by
    // the rate again, fall just short of the whole frame.
    for (QWORD frame : {QWORD{0}, QWORD{1}, QWORD{7}, QWORD{15}, QWORD{23}, QWORD{27}, QWORD{49},
                        c.frames / 3, c.frames - 1}) {
      const double seconds = BASS_ChannelBytes2Seconds(stream, frame * 4);
      // Exact equality requires the conversion to give the same correctly rounded quotient as
      // frame / rate computed in double.
      EXPECT_EQ(seconds, static_cast<double>(frame) / c.rate);
      // The round trip must land on the same frame; for the frames chosen above, it fails if the
      // product of seconds and rate is truncated.
      EXPECT_EQ(BASS_ChannelSeconds2Bytes(stream, seconds), frame * 4);
    }
    // Conversions and length queries leave the position at the start.
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u);
    EXPECT_TRUE(BASS_StreamFree(stream));
  }
}

// The position is read here while SDL's audio thread advances it.
class BassThreadTest : public BassTest {};

TEST_F(BassThreadTest, PositionAdvancesStopsResumesAndSeeks) {
  const auto bytes = make_ogg(44100, 3.0);
  const HSTREAM stream = create_stream(bytes);
  ASSERT_NE(stream, 0u);

  // Not playing yet: output runs, the stream does not move.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u);

  // Output is started before playing; after BASS_Stop, the same play call fails.
  ASSERT_TRUE(BASS_Start());
  ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
  // Waiting for the first movement makes the 100 ms sleep measure playback that is already
  // running.
  ASSERT_TRUE(wait_for_position_above(stream, 0));
  std::this_thread::sleep_for(100ms);
  const double playing = position_seconds(stream);
  EXPECT_GT(playing, 0.0);
  // The upper bound sits far below the 3 s length, to allow for slow scheduling.
  EXPECT_LT(playing, 2.5);

  ASSERT_TRUE(BASS_Stop());
  const QWORD stopped = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), stopped);
  // While output is stopped, playing is refused with BASS_ERROR_START.
  EXPECT_FALSE(BASS_ChannelPlay(stream, FALSE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_START);

  // 2.0 s at 44100 Hz is 88200 frames, or 352800 bytes.
  const QWORD target = BASS_ChannelSeconds2Bytes(stream, 2.0);
  // Seeking works while output is stopped, and the position reads back exactly.
  ASSERT_TRUE(BASS_ChannelSetPosition(stream, target, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), target);
  EXPECT_EQ(position_seconds(stream), 2.0);

  ASSERT_TRUE(BASS_Start());
  ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));  // resumes at the seek, no restart
  ASSERT_TRUE(wait_for_position_above(stream, target));
  // Staying under 3.0 s shows playback continued from 2 s and did not wrap.
  EXPECT_LT(position_seconds(stream), 3.0);

  // Played to the end, the position stays at the length.
  ASSERT_TRUE(wait_for_position_above(stream, BASS_ChannelGetLength(stream, BASS_POS_BYTE) - 1));
  // The extra wait shows the position neither passes the length nor wraps once the stream ends.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), BASS_ChannelGetLength(stream, BASS_POS_BYTE));
}

// One tune, a two-note stereo chord, in every format the soundtrack may come in: sox writes the
// WAV and converts it, lame encodes the MP3.
struct encoded_tune_t {
  // Matches the sox or lame file extension and the entry at the same index in
  // EveryFormatPlaysTheSameTune's tolerance table.
  const char* format;
  std::vector<uint8_t> bytes;
};

// The order is wav, aiff, flac, ogg, mp3; callers use tunes[0] as the WAV reference and pair
// entries with tolerances by index.
std::vector<encoded_tune_t> make_tune_in_every_format(double seconds) {
  const fs::path dir = scratch_dir();
  // The names are fixed, so each call overwrites the previous tune files; callers read the bytes
  // before the next call.
  const fs::path wav = dir / "tune.wav";
  // 16-bit stereo at 44.1 kHz, with a 440 Hz and a 554 Hz sine lowered by 6 dB.
  const std::string make =
      fmt::sprintf("sox -n -r 44100 -b 16 -c 2 '%s' synth %g sine 440 sine 554 gain -6 2>/dev/null",
                   wav.string(), seconds);
  EXPECT_EQ(std::system(make.c_str()), 0) << make;
  std::vector<encoded_tune_t> tunes;
  tunes.push_back({"wav", read_bytes(wav)});
  for (const char* format : {"aiff", "flac", "ogg"}) {
    const fs::path out = dir / fmt::sprintf("tune.%s", format);
    // With no format options, sox chooses each output type from the extension.
    const std::string convert = fmt::sprintf("sox '%s' '%s' 2>/dev/null", wav.string(), out.string());
    EXPECT_EQ(std::system(convert.c_str()), 0) << convert;
    tunes.push_back({format, read_bytes(out)});
  }
  const fs::path mp3 = dir / "tune.mp3";
  // 192 kbit/s MP3; --quiet suppresses lame's progress output.
  const std::string encode = fmt::sprintf("lame --quiet -b 192 '%s' '%s'", wav.string(), mp3.string());
  EXPECT_EQ(std::system(encode.c_str()), 0) << encode;
  tunes.push_back({"mp3", read_bytes(mp3)});
  return tunes;
}

// The smallest root-mean-square difference between two sample runs over a few frames of shift
// either way (a codec may delay the start slightly), relative to the reference's own level.
double relative_difference(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
  double reference_energy = 0;
  for (int16_t s : reference) reference_energy += double(s) * s;
  // Stays 1e9 when no shift has enough overlap, which fails any tolerance.
  double best = 1e9;
  // Shifts count whole frames; j moves by shift × 2 because samples interleave two channels, which
  // keeps left aligned with left.
  for (long shift = -64; shift <= 64; ++shift) {
    double error = 0;
    size_t count = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
      const long j = static_cast<long>(i) + shift * 2;
      if (j < 0 || j >= static_cast<long>(decoded.size())) continue;
      const double d = double(decoded[j]) - reference[i];
      error += d * d;
      ++count;
    }
    // A shift only counts when more than 90% of the samples overlap, e.g. more than 79380 of 88200
    // for one second of stereo; the error over that overlap is divided by the whole reference's
    // energy.
    if (count > reference.size() * 9 / 10) best = std::min(best, std::sqrt(error / reference_energy));
  }
  return best;
}

TEST_F(BassTest, EveryFormatPlaysTheSameTune) {
  constexpr double seconds = 1.0;
  const auto tunes = make_tune_in_every_format(seconds);
  // decode_audio of the WAV bytes is the reference every other format is compared against.
  const auto reference = decode_audio(tunes[0].bytes.data(), tunes[0].bytes.size());
  ASSERT_TRUE(reference.has_value()) << reference.error().message;
  // One second at 44100 Hz is 44100 frames.
  ASSERT_EQ(reference->frame_count(), 44100u);

  struct tolerance_t {
    const char* format;
    double difference;  // relative RMS difference from the WAV
  };
  // Lossless formats give the same samples; the lossy ones keep the tune within a few percent.
  const tolerance_t tolerances[] = {{"wav", 0.0}, {"aiff", 0.0}, {"flac", 0.0}, {"ogg", 0.05}, {"mp3", 0.05}};
  // Output is started once, and each stream is then played in turn.
  ASSERT_TRUE(BASS_Start());
  for (size_t i = 0; i < tunes.size(); ++i) {
    const encoded_tune_t& tune = tunes[i];
    SCOPED_TRACE(tune.format);
    // Guards the index pairing between tunes and tolerances.
    ASSERT_EQ(std::string(tolerances[i].format), tune.format);
    const HSTREAM stream = create_stream(tune.bytes);
    ASSERT_NE(stream, 0u) << BASS_ErrorGetCode();
    // The same length within one frame at 60 Hz.
    const double length = BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetLength(stream, BASS_POS_BYTE));
    // 1/60 s is about 735 frames at 44.1 kHz.
    EXPECT_NEAR(length, seconds, 1.0 / 60.0);
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    // This only checks that playback begins; the stream is freed while it plays.
    EXPECT_TRUE(wait_for_position_above(stream, 0));
    EXPECT_TRUE(BASS_StreamFree(stream));

    const auto decoded = decode_audio(tune.bytes.data(), tune.bytes.size());
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->rate, 44100u);
    // For lossless formats the sample vectors must match exactly.
    if (tolerances[i].difference == 0.0)
      EXPECT_EQ(decoded->samples, reference->samples);
    else
      EXPECT_LT(relative_difference(reference->samples, decoded->samples), tolerances[i].difference);
  }
}

TEST_F(BassTest, TruncatedFilesFail) {
  for (const encoded_tune_t& tune : make_tune_in_every_format(0.5)) {
    SCOPED_TRACE(tune.format);
    // Cuts of 4, 12 and 40 bytes all end inside the container header, so they are rejected as
    // BASS_ERROR_FILEFORM.
    for (const size_t kept : {size_t{4}, size_t{12}, size_t{40}}) {
      EXPECT_EQ(BASS_StreamCreateFile(TRUE, tune.bytes.data(), 0, kept, BASS_STREAM_PRESCAN), 0u) << kept;
      EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    }
    // Cut inside the sound data: the formats that record their length fail; WAV and AIFF hold no
    // length but that of their bytes, so they play the part that is there.
    const bool plays_the_part = std::string(tune.format) == "wav" || std::string(tune.format) == "aiff";
    const HSTREAM stream =
        BASS_StreamCreateFile(TRUE, tune.bytes.data(), 0, tune.bytes.size() / 2, BASS_STREAM_PRESCAN);
    if (plays_the_part) {
      ASSERT_NE(stream, 0u);
      EXPECT_LT(BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetLength(stream, BASS_POS_BYTE)), 0.3);
      EXPECT_TRUE(BASS_StreamFree(stream));
    } else {
      EXPECT_EQ(stream, 0u);
      EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    }
  }
}

TEST_F(BassTest, InvalidDataFailsWithAnErrorCode) {
  const auto ogg = make_ogg(44100, 0.5);
  // 4096 copies of one byte, which no format accepts.
  const std::vector<uint8_t> garbage(4096, 0x5A);
  // The first 40 bytes of a real Ogg file, cut inside its header.
  const std::vector<uint8_t> header_only(ogg.begin(), ogg.begin() + 40);
  struct case_t {
    const char* name;
    const void* data;
    QWORD length;
    int error;
  };
  for (const case_t c :
       {case_t{"garbage", garbage.data(), garbage.size(), BASS_ERROR_FILEFORM},
        case_t{"truncated header", header_only.data(), header_only.size(), BASS_ERROR_FILEFORM},
        case_t{"empty", ogg.data(), 0, BASS_ERROR_ILLPARAM},
        case_t{"no memory", nullptr, 100, BASS_ERROR_ILLPARAM}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, c.data, 0, c.length, BASS_STREAM_PRESCAN), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), c.error);
  }
}

TEST_F(BassTest, FreedAndUnknownHandlesFail) {
  const auto bytes = make_ogg(44100, 0.5);
  const HSTREAM stream = create_stream(bytes);
  ASSERT_NE(stream, 0u);
  ASSERT_TRUE(BASS_StreamFree(stream));
  // A second free of the same handle fails with BASS_ERROR_HANDLE.
  EXPECT_FALSE(BASS_StreamFree(stream));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), BASS_QWORD_ERROR);
  // 12345 is a handle the library never returned.
  EXPECT_FALSE(BASS_ChannelPlay(12345, FALSE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

  const HSTREAM other = create_stream(bytes);
  ASSERT_NE(other, 0u);
  // A new stream does not get the handle just freed.
  EXPECT_NE(other, stream);
  // One frame past the end is rejected with BASS_ERROR_POSITION.
  EXPECT_FALSE(
      BASS_ChannelSetPosition(other, BASS_ChannelGetLength(other, BASS_POS_BYTE) + 4, BASS_POS_BYTE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
  // A negative volume is rejected as BASS_ERROR_ILLPARAM.
  EXPECT_FALSE(BASS_ChannelSetAttribute(other, BASS_ATTRIB_VOL, -1.0f));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);

  // BASS_Free releases every stream; a second initialisation starts afresh.
  ASSERT_TRUE(BASS_Free());
  // Once the library is freed, calls fail with BASS_ERROR_INIT instead of BASS_ERROR_HANDLE.
  EXPECT_FALSE(BASS_StreamFree(other));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  EXPECT_FALSE(BASS_Free());
  // TearDown frees this second initialisation.
  ASSERT_TRUE(BASS_Init(-1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr));
  EXPECT_FALSE(BASS_Init(-1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  // 99 is not a config option the library accepts, so it fails with BASS_ERROR_ILLTYPE.
  EXPECT_FALSE(BASS_SetConfig(99, 0));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

// Not a fixture test, so it chooses its driver and initialises and frees by itself.
TEST(BassOutputTest, UnusableDriverFallsBackToDummyWithAWarning) {
  use_audio_driver("no-such-driver");
  // The warning goes to stderr, which gtest captures until GetCapturedStderr.
  testing::internal::CaptureStderr();
  const BOOL initialised = BASS_Init(-1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr);
  const std::string debugger_output = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(initialised) << BASS_ErrorGetCode();
  // Freed before the checks on the output, so a failed assertion cannot leave the library
  // initialised for later tests.
  BASS_Free();
  // One warning line on the debugger output.
  ASSERT_EQ(std::count(debugger_output.begin(), debugger_output.end(), '\n'), 1) << debugger_output;
  EXPECT_NE(debugger_output.find("[WRN]"), std::string::npos) << debugger_output;
  EXPECT_NE(debugger_output.find("dummy"), std::string::npos) << debugger_output;
}

TEST(BassOutputTest, CallsBeforeInitFail) {
  // This relies on every earlier test having freed the library.
  EXPECT_EQ(BASS_StreamCreateFile(TRUE, "x", 0, 1, BASS_STREAM_PRESCAN), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  EXPECT_FALSE(BASS_Start());
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

// The disk driver writes what the device played, so the mixed samples can be compared with an
// independent decode (sox, through libvorbis) scaled by the volume.
TEST(BassOutputTest, DiskOutputHoldsTheDecodedSamplesScaledByTheVolume) {
  const fs::path dir = scratch_dir();
  const fs::path written = dir / "disk_output.raw";
  const fs::path reference_path = dir / "reference.raw";
  const auto ogg = make_ogg(44100, 0.5);
  // sox decodes the same file to headerless signed 16-bit stereo.
  const std::string decode = fmt::sprintf("sox '%s' -t raw -e signed -b 16 -c 2 '%s' 2>/dev/null",
                                          (dir / "sine_44100_0.5.ogg").string(), reference_path.string());
  ASSERT_EQ(std::system(decode.c_str()), 0);
  const auto reference_bytes = read_bytes(reference_path);
  // Two bytes per sample; an odd trailing byte would be dropped.
  std::vector<int16_t> reference(reference_bytes.size() / 2);
  std::memcpy(reference.data(), reference_bytes.data(), reference.size() * 2);

  use_audio_driver("disk");
  // The disk driver writes what it plays to the file named here.
  setenv("SDL_DISKAUDIOFILE", written.c_str(), 1);
  ASSERT_TRUE(BASS_Init(-1, 44100, BASS_DEVICE_LATENCY, nullptr, nullptr)) << BASS_ErrorGetCode();
  const HSTREAM stream = BASS_StreamCreateFile(TRUE, ogg.data(), 0, ogg.size(), BASS_STREAM_PRESCAN);
  ASSERT_NE(stream, 0u);
  constexpr float volume = 0.5f;
  ASSERT_TRUE(BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, volume));
  const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  // The stream's byte length equals sox's sample count × 2, so both decoders yield the same number
  // of frames.
  ASSERT_EQ(length, reference.size() * 2);
  ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
  // A 5 s limit for a 0.5 s stream.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (BASS_ChannelGetPosition(stream, BASS_POS_BYTE) < length &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), length);
  ASSERT_TRUE(BASS_Free());  // closes the file after the last block

  const auto output_bytes = read_bytes(written);
  std::vector<int16_t> output(output_bytes.size() / 2);
  std::memcpy(output.data(), output_bytes.data(), output.size() * 2);

  // Silence comes before the stream starts: align on the first clearly audible sample, then
  // allow a few steps either way since two decoders may round differently.
  auto first_loud = [](const std::vector<int16_t>& samples, float scale) {
    for (size_t i = 0; i < samples.size(); ++i)
      if (std::abs(samples[i] * scale) > 1000.0f) return static_cast<long>(i);
    return -1L;
  };
  const long reference_start = first_loud(reference, volume);
  const long output_start = first_loud(output, 1.0f);
  ASSERT_GE(reference_start, 0);
  // The output starts with silence, so its first loud sample cannot come before the reference's.
  ASSERT_GE(output_start, reference_start);
  long best_offset = -1;
  // A starting value larger than any real error.
  int best_error = 1 << 30;
  // Offsets step by whole frames, two samples, within 8 samples either way of the estimated
  // alignment.
  for (long offset = output_start - reference_start - 8; offset <= output_start - reference_start + 8;
       offset += 2) {
    // Offsets where the whole reference would not fit inside the output are skipped.
    if (offset < 0 || offset + static_cast<long>(reference.size()) > static_cast<long>(output.size()))
      continue;
    int worst = 0;
    for (size_t i = 0; i < reference.size(); ++i)
      worst = std::max(worst, static_cast<int>(std::abs(output[offset + i] - reference[i] * volume)));
    if (worst < best_error) {
      best_error = worst;
      best_offset = offset;
    }
  }
  ASSERT_GE(best_offset, 0) << "the output does not hold the whole stream";
  // Both decoders must agree within 2 steps at every sample.
  EXPECT_LE(best_error, 2);
  // Before the stream started the device played silence.
  for (long i = 0; i < best_offset; ++i) ASSERT_EQ(output[i], 0) << i;
}

}  // namespace
