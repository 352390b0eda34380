// The sync-track manager over track files on disk, read through the file system, at times set on
// the engine's stopwatch.

#include "media/rocket_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "engine/engine_impl.h"
#include "support/systems.h"
#include "common/filesystem_fixture.h"
#include "common/heap_watch.h"
#include "common/log_capture.h"
#include "support/strings.h"

namespace {

struct key_t {
  int row;
  float value;
  int type;
};

class RocketManagerTest : public filesystem_fixture_t {
 protected:
  void SetUp() override {
    filesystem_fixture_t::SetUp();
    saved_context_ = *engine_context;
    saved_systems_ = g_systems;
    *engine_context = engine_context_t{};
    engine_context->engine = &engine_;
    systems_.filesystem = fs.get();
    g_systems = &systems_;
  }

  void TearDown() override {
    delete engine_context->rocket_manager;
    *engine_context = saved_context_;
    g_systems = saved_systems_;
    filesystem_fixture_t::TearDown();
  }

  // The file is packed by perl, not by our own code; file_name is the encoded name. The file system
  // looks local files up by their lower-cased path.
  void write_track(const std::string& file_name, int32_t count, const std::vector<key_t>& keys) {
    std::string packing = fmt::sprintf("pack('l<', %d)", count);
    for (const key_t& key : keys)
      packing += fmt::sprintf(", pack('l<f<C', %d, %.9g, %d)", key.row, key.value, key.type);
    const std::string path = base + "/data/sync/_" + to_lower(file_name) + ".track";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string command = fmt::sprintf("perl -e \"print %s\" > '%s'", packing, path);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  rocket_manager_t* create() {
    auto created = create_rocket_manager();
    EXPECT_TRUE(created.has_value());
    return created ? *created : nullptr;
  }

  void set_time(float seconds) { engine_.timer.seek(seconds); }

  // The warnings logged, those holding `part` alone.
  static std::vector<std::string> warnings_naming(const log_capture_t& log, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& [level, text] : log.lines)
      if (level == LOG_LEVEL_WRN && text.find(part) != std::string::npos) out.push_back(text);
    return out;
  }

  engine_context_t saved_context_;
  systems_t* saved_systems_ = nullptr;
  systems_t systems_;
  engine_impl_t engine_;
};

TEST_F(RocketManagerTest, KeysGiveTheirInterpolationBetweenAndHoldOutside) {
  write_track("demo-3Alinear", 2, {{20, 1.0f, 1}, {40, 3.0f, 0}});
  write_track("demo-3Asmooth", 2, {{0, 2.0f, 2}, {10, 4.0f, 0}});
  write_track("demo-3Aramp", 2, {{0, 0.0f, 3}, {10, 8.0f, 0}});
  write_track("demo-3Astep", 3, {{0, 5.0f, 0}, {10, 7.0f, 1}, {20, 9.0f, 0}});
  struct case_t {
    const char* track;
    float seconds;
    float expected;
  };
  const case_t cases[] = {
      {"demo:linear", 0.0f, 1.0f},  {"demo:linear", 1.0f, 1.0f},   {"demo:linear", 1.5f, 2.0f},
      {"demo:linear", 1.75f, 2.5f}, {"demo:linear", 2.0f, 3.0f},   {"demo:linear", 30.0f, 3.0f},
      {"demo:smooth", 0.25f, 3.0f}, {"demo:smooth", 0.1f, 2.208f}, {"demo:ramp", 0.25f, 2.0f},
      {"demo:ramp", 0.125f, 0.5f},  {"demo:step", 0.0f, 5.0f},     {"demo:step", 0.45f, 5.0f},
      {"demo:step", 0.5f, 7.0f},    {"demo:step", 0.75f, 8.0f},    {"demo:step", 5.0f, 9.0f},
      {"demo:missing", 1.0f, 0.0f},
  };
  rocket_manager_t* manager = create();
  ASSERT_NE(manager, nullptr);
  for (const case_t& c : cases) {
    set_time(c.seconds);
    EXPECT_FLOAT_EQ(manager->get_value(c.track), c.expected) << c.track << " at " << c.seconds << " s";
  }
}

TEST_F(RocketManagerTest, TrackFileIsReadOnFirstLookupOnly) {
  rocket_manager_t* manager = create();
  ASSERT_NE(manager, nullptr);
  set_time(1.0f);
  write_track("late", 1, {{0, 4.0f, 0}});
  EXPECT_EQ(manager->get_value("late"), 4.0f);
  write_track("late", 1, {{0, 6.0f, 0}});
  EXPECT_EQ(manager->get_value("late"), 4.0f);
  // A track looked up before its file existed stays without keys.
  EXPECT_EQ(manager->get_value("early"), 0.0f);
  write_track("early", 1, {{0, 6.0f, 0}});
  EXPECT_EQ(manager->get_value("early"), 0.0f);
}

TEST_F(RocketManagerTest, ShortFileKeepsTheWholeKeysItHolds) {
  // Promises three keys but holds one and a half.
  write_track("short", 3, {{0, 2.0f, 1}});
  const std::string path = base + "/data/sync/_short.track";
  ASSERT_EQ(std::system(fmt::sprintf("perl -e \"print pack('l<', 40)\" >> '%s'", path).c_str()), 0);
  rocket_manager_t* manager = create();
  ASSERT_NE(manager, nullptr);
  set_time(3.0f);
  EXPECT_EQ(manager->get_value("short"), 2.0f);
}

// A file that is there but is not a whole track is reported; its whole keys are kept only while
// they still read as a track's, so noise never drives a constant.
TEST_F(RocketManagerTest, FilesThatAreNotWholeTracksAreReported) {
  struct case_t {
    const char* name;
    std::string bytes;  // as perl prints them
    const char* problem;
    float value;
  };
  const case_t cases[] = {
      {"empty", "''", "(0 bytes, no key count); the track has no keys", 0.0f},
      {"cut", "pack('l<', 2), pack('l<f<C', 0, 2.0, 1), pack('l<', 20)", "(17 bytes for 2 keys); keeping the whole keys",
       2.0f},
      {"noise", "pack('l<', 3), pack('l<f<C', 50, 1.0, 9), pack('l<f<C', 7, 2.0, 1)", "(22 bytes for 3 keys); the track has no keys",
       0.0f},
      {"negative", "pack('l<', -4)", "(a key count of -4); the track has no keys", 0.0f},
      {"long", "pack('l<', 0), pack('l<', 1)", "(8 bytes for 0 keys); keeping", 0.0f},
  };
  std::filesystem::create_directories(base + "/data/sync");
  for (const case_t& c : cases) {
    const std::string path = base + "/data/sync/_" + c.name + ".track";
    ASSERT_EQ(std::system(fmt::sprintf("perl -e \"print %s\" > '%s'", c.bytes, path).c_str()), 0) << c.name;
  }
  log_capture_t log;
  rocket_manager_t* manager = create();
  ASSERT_NE(manager, nullptr);
  set_time(3.0f);
  for (const case_t& c : cases) {
    EXPECT_EQ(manager->get_value(c.name), c.value) << c.name;
    bool warned = false;
    for (const auto& [level, text] : log.lines)
      warned |= level == LOG_LEVEL_WRN && text.find(fmt::sprintf("data/sync/_%s.track", c.name)) != std::string::npos &&
                text.find(c.problem) != std::string::npos;
    EXPECT_TRUE(warned) << c.name << ": no WRN with " << c.problem;
  }
  // A missing file is the quiet case.
  EXPECT_EQ(manager->get_value("absent"), 0.0f);
  for (const auto& [level, text] : log.lines) EXPECT_EQ(text.find("_absent.track"), std::string::npos) << text;
}

// All the track files read hold at most 16777216 bytes together: a file past what is left gives a
// track without keys, named with its size and what was left, and is refused by its size before it is
// read (the 4 GiB file is sparse: reading it would take 4 GiB).
TEST_F(RocketManagerTest, AllTrackFilesTogetherAreBounded) {
  struct case_t {
    const char* name;
    std::string bytes;  // as perl prints them; empty for a sparse file of sparse_size bytes
    uint64_t sparse_size;
    float value;
    const char* warning;  // none when empty
  };
  const std::string empty = "pack('l<', 0)";
  // Read in this order: the big file and six empty ones make 16777192 + 6 × 4 = 16777216 bytes.
  const case_t cases[] = {
      {"far", "", uint64_t{4} << 30, 0.0f,
       "Sync track file data/sync/_far.track is 4294967296 bytes, more than the 16777216 left of the 16777216 "
       "bytes that all sync tracks hold together; the track has no keys"},
      {"huge", "pack('l<', 2000000), pack('l<f<C', 0, 3.0, 0) x 2000000", 0, 0.0f,
       "Sync track file data/sync/_huge.track is 18000004 bytes, more than the 16777216 left of the 16777216 "
       "bytes that all sync tracks hold together; the track has no keys"},
      {"onepast", "pack('l<', 0), 'x' x 16777213", 0, 0.0f,
       "Sync track file data/sync/_onepast.track is 16777217 bytes, more than the 16777216 left of the 16777216 "
       "bytes that all sync tracks hold together; the track has no keys"},
      {"big", "pack('l<', 1864132), pack('l<f<C', 0, 1.0, 0) x 1864132", 0, 1.0f, ""},
      {"e1", empty, 0, 0.0f, ""}, {"e2", empty, 0, 0.0f, ""}, {"e3", empty, 0, 0.0f, ""},
      {"e4", empty, 0, 0.0f, ""}, {"e5", empty, 0, 0.0f, ""}, {"e6", empty, 0, 0.0f, ""},
      {"past", "pack('l<', 1), pack('l<f<C', 0, 5.0, 0)", 0, 0.0f,
       "Sync track file data/sync/_past.track is 13 bytes, more than the 0 left of the 16777216 bytes that all "
       "sync tracks hold together; the track has no keys"},
  };
  const bool watched = test_support::heap_watch_t::available();
  std::filesystem::create_directories(base + "/data/sync");
  for (const case_t& c : cases) {
    const std::string path = base + "/data/sync/_" + c.name + ".track";
    if (c.sparse_size) {
      std::ofstream{path};
      std::filesystem::resize_file(path, c.sparse_size);
      continue;
    }
    ASSERT_EQ(std::system(fmt::sprintf("perl -e \"print %s\" > '%s'", c.bytes, path).c_str()), 0) << c.name;
  }
  log_capture_t log;
  rocket_manager_t* manager = create();
  ASSERT_NE(manager, nullptr);
  set_time(1.0f);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t seen = log.lines.size();
    test_support::heap_watch_t heap;
    EXPECT_EQ(manager->get_value(c.name), c.value);
    // Refused, nothing of the file took memory: the names, the track and the log line aside.
    if (*c.warning && watched) {
      EXPECT_LE(heap.peak(), uint64_t{1} << 20);
    }
    std::vector<std::string> warned;
    for (size_t i = seen; i < log.lines.size(); ++i)
      if (log.lines[i].first == LOG_LEVEL_WRN) warned.push_back(log.lines[i].second);
    EXPECT_EQ(warned, *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
  }
}

TEST_F(RocketManagerTest, UpdateCopiesTheSystemTracksIntoEngineVariables) {
  write_track("system-3Atrack.0", 2, {{0, 0.0f, 1}, {20, 10.0f, 0}});
  write_track("system-3Atrack.3", 1, {{0, 3.5f, 0}});
  rocket_manager_t* manager = create();
  ASSERT_NE(manager, nullptr);
  set_time(0.5f);
  manager->update();
  for (int i = 0; i < 5; ++i) {
    variable_ptr_t variable = engine_.find_variable(fmt::sprintf("system:track.%d", i));
    ASSERT_TRUE(variable) << i;
    EXPECT_EQ(variable->type, VT_FLOAT);
    const float expected = i == 0 ? 5.0f : i == 3 ? 3.5f : 0.0f;
    ASSERT_EQ(variable->value.value.index(), TV_FLOAT) << i;
    EXPECT_EQ(std::get<float>(variable->value.value), expected) << i;
  }
  variable_ptr_t moving = engine_.find_variable("system:track.0");
  variable_ptr_t still = engine_.find_variable("system:track.3");
  moving->value.changed = still->value.changed = false;
  set_time(0.75f);
  manager->update();
  EXPECT_TRUE(moving->value.changed);
  EXPECT_EQ(std::get<float>(moving->value.value), 7.5f);
  EXPECT_FALSE(still->value.changed);
}

TEST_F(RocketManagerTest, DefaultTracksAreReadAtCreation) {
  write_track("beats-3Abeat.1", 1, {{0, 1.0f, 0}});
  rocket_manager_t* manager = create();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(engine_context->rocket_manager, manager);
  std::filesystem::remove(base + "/data/sync/_beats-3abeat.1.track");
  EXPECT_EQ(manager->get_value("beats:beat.1"), 1.0f);
}

// The file system finds a file whatever the case of its name, and a name longer than a file name
// holds is cut: every name of one file is one track, read once and kept once.
TEST_F(RocketManagerTest, NamesOfOneFileShareOneTrackReadOnce) {
  write_track("demo-3Akick", 1, {{0, 4.0f, 0}});
  const std::string long_name = "demo:" + std::string(300, 'x');
  struct case_t {
    const char* what;
    std::string first, other;
    float value;
  };
  const case_t cases[] = {
      {"the engine's own track in capitals", "beats:beat.1", "BEATS:Beat.1", 0.0f},
      {"a track in another case", "demo:kick", "demo:Kick", 4.0f},
      {"a track in capitals", "demo:kick", "DEMO:KICK", 4.0f},
      {"names cut to one file name", long_name + "1", long_name + "2", 0.0f},
  };
  log_capture_t log;
  rocket_manager_t* manager = create();
  ASSERT_NE(manager, nullptr);
  set_time(1.0f);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const sync_track* first = manager->find_track(c.first, "first reader");
    EXPECT_EQ(manager->get_value(c.first), c.value);
    // Read once: a file changed since is not read for the other name.
    write_track("demo-3Akick", 1, {{0, 6.0f, 0}});
    EXPECT_EQ(manager->find_track(c.other, "other reader"), first);
    EXPECT_EQ(manager->get_value(c.other), c.value);
    write_track("demo-3Akick", 1, {{0, 4.0f, 0}});
  }
  // A missing file is named to its first reader only, whatever name the next one gives it.
  const std::vector<std::string> warned = warnings_naming(log, "");
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_EQ(warned[0], "Sync track beats:beat.1 has no file data/sync/_beats-3Abeat.1.track; first reader reads 0");
  // The log cuts a long name short.
  EXPECT_EQ(warned[1].rfind("Sync track demo:xxxx", 0), 0u) << warned[1];
  EXPECT_TRUE(warned[1].ends_with("; first reader reads 0")) << warned[1];
}

// A key whose value is NaN or infinite is left out and named with its track and row; the keys
// around it meet across its span.
TEST_F(RocketManagerTest, KeysWithoutAFiniteValueAreLeftOutAndNamed) {
  struct case_t {
    const char* name;
    std::string bytes;  // as perl prints them
    float at_row_10, at_row_20;
    const char* warning;  // none when empty
  };
  const std::string linear_from_1 = "pack('l<', 3), pack('l<f<C', 0, 1.0, 1)";
  const std::string to_3 = ", pack('l<f<C', 40, 3.0, 0)";
  const case_t cases[] = {
      {"finite", linear_from_1 + ", pack('l<f<C', 20, 2.0, 1)" + to_3, 1.5f, 2.0f, ""},
      {"nan", linear_from_1 + ", pack('l<L<C', 20, 0x7FC00000, 1)" + to_3, 1.5f, 2.0f,
       "Sync track demo:nan has the value nan at row 20; the key is left out"},
      {"inf", linear_from_1 + ", pack('l<L<C', 20, 0x7F800000, 1)" + to_3, 1.5f, 2.0f,
       "Sync track demo:inf has the value inf at row 20; the key is left out"},
      {"minusinf", linear_from_1 + ", pack('l<L<C', 20, 0xFF800000, 1)" + to_3, 1.5f, 2.0f,
       "Sync track demo:minusinf has the value -inf at row 20; the key is left out"},
      {"many",
       "pack('l<', 5), pack('l<f<C', 0, 1.0, 1), pack('l<L<C', 5, 0x7FC00000, 1), pack('l<L<C', 20, 0x7F800000, 1), "
       "pack('l<L<C', 30, 0x7FC00000, 1)" + to_3,
       1.5f, 2.0f,
       "Sync track demo:many has the value nan at row 5 and 2 more keys of no finite value; they are left out"},
      {"only", "pack('l<', 1), pack('l<L<C', 20, 0x7FC00000, 1)", 0.0f, 0.0f,
       "Sync track demo:only has the value nan at row 20; the key is left out"},
  };
  std::filesystem::create_directories(base + "/data/sync");
  for (const case_t& c : cases) {
    const std::string path = base + "/data/sync/_demo-3a" + c.name + ".track";
    ASSERT_EQ(std::system(fmt::sprintf("perl -e \"print %s\" > '%s'", c.bytes, path).c_str()), 0) << c.name;
  }
  log_capture_t log;
  rocket_manager_t* manager = create();
  ASSERT_NE(manager, nullptr);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string track = std::string("demo:") + c.name;
    set_time(0.5f);
    EXPECT_FLOAT_EQ(manager->get_value(track), c.at_row_10);
    set_time(1.0f);
    EXPECT_FLOAT_EQ(manager->get_value(track), c.at_row_20);
    const std::vector<std::string> warned = warnings_naming(log, track + " ");
    EXPECT_EQ(warned, *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
  }
}

// A track a reader asks for without its file reads 0 as a track without keys; the first reader is
// named with the file looked for, once per track. The engine's own tracks and lookups by name alone
// ask for no file.
TEST_F(RocketManagerTest, TrackWithoutItsFileIsNamedOnceWithItsFirstReader) {
  write_track("trial-3Akept", 1, {{0, 2.0f, 0}});
  log_capture_t log;
  rocket_manager_t* manager = create();
  ASSERT_NE(manager, nullptr);
  set_time(1.0f);
  EXPECT_EQ(manager->get_value("trial:byname"), 0.0f);
  const sync_track* pulse =
      manager->find_track("trial:pulse", "shaders/trial/photo.hlsl:PsPhoto constant cb:pulse");
  EXPECT_EQ(manager->get_value(pulse), 0.0f);
  manager->find_track("trial:pulse", "shaders/trial/other.hlsl:PsOther constant cb:pulse");
  EXPECT_EQ(manager->get_value(
                manager->find_track("trial:kept", "shaders/trial/photo.hlsl:PsPhoto constant cb:kept")),
            2.0f);
  manager->find_track("beats:beat.2", "shaders/trial/photo.hlsl:PsPhoto constant cb:beat");
  manager->update();
  const std::vector<std::string> warned = warnings_naming(log, "");
  EXPECT_EQ(warned, (std::vector<std::string>{
                        "Sync track trial:pulse has no file data/sync/_trial-3Apulse.track; "
                        "shaders/trial/photo.hlsl:PsPhoto constant cb:pulse reads 0",
                        "Sync track beats:beat.2 has no file data/sync/_beats-3Abeat.2.track; "
                        "shaders/trial/photo.hlsl:PsPhoto constant cb:beat reads 0",
                    }));
}

// A '/' in a name is a folder below data/sync, as trackgen writes it; a name whose ".." parts climb
// above the program's directory reads nothing there, with the file system's refusal named.
TEST_F(RocketManagerTest, TrackNamesReadFilesOnlyInsideTheContent) {
  // Written in lower case, as write_track writes every file.
  const std::string outside = to_lower(std::filesystem::path(base).filename().string()) + "_outside";
  const std::string climbing = "a/../../../../" + outside;
  write_track("show/cue-3Ahit", 1, {{0, 2.0f, 0}});
  write_track("a/../../x", 1, {{0, 3.0f, 0}});  // data/x.track, still inside the content
  write_track("a/../../../../" + outside, 1, {{0, 5.0f, 0}});
  ASSERT_TRUE(std::filesystem::exists(base + "/../" + outside + ".track"));
  struct case_t {
    const char* what;
    std::string name;
    float value;
  };
  const case_t cases[] = {
      {"a track in a folder", "show/cue:hit", 2.0f},
      {"a track whose folders climb inside the content", "a/../../x", 3.0f},
      {"a track whose folders climb out of the content", climbing, 0.0f},
  };
  log_capture_t log;
  rocket_manager_t* manager = create();
  ASSERT_NE(manager, nullptr);
  set_time(1.0f);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(manager->get_value(manager->find_track(c.name, "shaders/a.hlsl:Ps constant cb:x")), c.value);
  }
  std::filesystem::remove(base + "/../" + outside + ".track");
  const std::vector<std::string> warned = warnings_naming(log, outside);
  EXPECT_EQ(warned, (std::vector<std::string>{
                        "Refusing a path that climbs above the program's directory: data/sync/_" + climbing +
                            ".track",
                        "Sync track " + climbing + " has no file data/sync/_" + climbing +
                            ".track; shaders/a.hlsl:Ps constant cb:x reads 0",
                    }));
}

TEST_F(RocketManagerTest, CreatesTheSyncDirectory) {
  create();
  EXPECT_TRUE(std::filesystem::is_directory(base + "/data/sync"));
}

TEST(RocketManagerWithoutFilesTest, WorksWithoutAFileSystem) {
  systems_t* saved = g_systems;
  g_systems = nullptr;
  const engine_context_t saved_context = *engine_context;
  *engine_context = engine_context_t{};
  auto created = create_rocket_manager();
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ((*created)->get_value("system:track.0"), 0.0f);
  (*created)->update();
  delete *created;
  *engine_context = saved_context;
  g_systems = saved;
}

}  // namespace
