// Project loading: the settings table, the block list and what a bad project still loads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/engine_test_support.h"

namespace {

using EngineProjectTest = engine_fixture_t;

TEST_F(EngineProjectTest, SettingsDefaultsDependOnWhetherTheTableExists) {
  ASSERT_TRUE(engine->load_project_text("", "blocks = []\n"));
  const project_settings_t& without = engine->get_settings();
  EXPECT_EQ(without.fade_mode, 0);
  EXPECT_EQ(without.block_fade_in, 1.0f);
  EXPECT_EQ(without.camera_fade_in, 2.0f);
  EXPECT_EQ(without.sound_fade_out, 3.0f);

  ASSERT_TRUE(engine->load_project_text("", "[settings]\nproject-name = \"p\"\n"));
  const project_settings_t& with = engine->get_settings();
  EXPECT_EQ(with.project_name, "p");
  EXPECT_EQ(with.fade_mode, 2);
  EXPECT_EQ(with.block_fade_in, 0.5f);
  EXPECT_EQ(with.camera_fade_in, 0.25f);
  EXPECT_EQ(with.sound_fade_out, 2.0f);
  EXPECT_TRUE(with.gamma);

  ASSERT_TRUE(
      engine->load_project_text("", "[settings]\nfade-mode = 1.9\nblock-fade-in = 2\ncur-time = 7\n"));
  EXPECT_EQ(engine->get_settings().fade_mode, 1);
  EXPECT_EQ(engine->get_settings().block_fade_in, 2.0f);
  EXPECT_EQ(music.position, 7.0f) << "the start time is handed to the clock";
}

// A start time at or past the last block's end would show one frame and end the show without a
// word: the show plays from its start and one line says why; the setting is kept as written.
TEST_F(EngineProjectTest, AStartTimeAtOrPastTheEndPlaysFromTheStartAndSaysSo) {
  struct case_t {
    const char* cur_time;
    float start;
    std::string warning;  // empty: none
  };
  const case_t cases[] = {
      {"12.5", 0.0f,
       "Project settings: cur-time 12.5 is at or past the project's end 10; using 0: the show plays from its "
       "start"},
      {"10", 0.0f,
       "Project settings: cur-time 10 is at or past the project's end 10; using 0: the show plays from its "
       "start"},
      {"9.5", 9.5f, ""},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.cur_time);
    log_capture_t log;
    ASSERT_TRUE(engine->load_project_text(
        "", std::string("[settings]\ncur-time = ") + c.cur_time +
                "\n[[blocks]]\nclass-name = \"dummy\"\nend-time = 4\n"
                "[[blocks]]\nclass-name = \"dummy\"\nstart-time = 2\nend-time = 10\n"));
    std::vector<std::string> warnings;
    for (const auto& [level, text] : log.lines)
      if (level == LOG_LEVEL_WRN) warnings.push_back(text);
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    EXPECT_EQ(music.position, c.start);
    EXPECT_EQ(engine->get_settings().cur_time, std::stof(c.cur_time));
    EXPECT_TRUE(engine->tick()) << "the show goes on";
  }
}

// A fade longer than the whole timeline never ends inside it: the screen or the music stays faded the
// whole show. The length is kept as written and one line names it; a default is not the author's.
TEST_F(EngineProjectTest, AFadeLongerThanTheTimelineIsNamedAndKept) {
  struct case_t {
    const char* settings;
    std::vector<std::string> warnings;
  };
  const case_t cases[] = {
      {"block-fade-in = 1000\n",
       {"Project settings: block-fade-in 1000 is longer than the timeline's 25 s; it is used as written, and no "
        "block ever shows at full brightness"}},
      {"sound-fade-out = 100\n",
       {"Project settings: sound-fade-out 100 is longer than the timeline's 25 s; it is used as written, and the "
        "music fades out from the start"}},
      {"camera-fade-in = 25.5\n",
       {"Project settings: camera-fade-in 25.5 is longer than the timeline's 25 s; it is used as written, and a "
        "camera span that fades never shows at full brightness"}},
      {"block-fade-in = 25\nsound-fade-out = 25\ncamera-fade-in = 25\n", {}},
      {"block-fade-in = 0.5\nsound-fade-out = 2\ncamera-fade-in = 0.25\n", {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.settings);
    log_capture_t log;
    ASSERT_TRUE(engine->load_project_text("", std::string("[settings]\n") + c.settings +
                                                  "[[blocks]]\nclass-name = \"dummy\"\nend-time = 10\n"
                                                  "[[blocks]]\nclass-name = \"dummy\"\nstart-time = 5\nend-time = 25\n"));
    std::vector<std::string> warnings;
    for (const auto& [level, text] : log.lines)
      if (level == LOG_LEVEL_WRN) warnings.push_back(text);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_TRUE(engine->tick()) << "the show goes on";
  }
  // Kept as written.
  EXPECT_EQ(engine->get_settings().block_fade_in, 0.5f);
  ASSERT_TRUE(engine->load_project_text(
      "", "[settings]\nblock-fade-in = 1000\n[[blocks]]\nclass-name = \"dummy\"\nend-time = 25\n"));
  EXPECT_EQ(engine->get_settings().block_fade_in, 1000.0f);
  // Without a "settings" table the defaults (a 3 s music fade) are the player's: a 1 s show is not named.
  log_capture_t log;
  ASSERT_TRUE(engine->load_project_text("", "[[blocks]]\nclass-name = \"dummy\"\nend-time = 1\n"));
  for (const auto& [level, text] : log.lines) EXPECT_NE(level, LOG_LEVEL_WRN) << text;
  // "settings" of another kind is named once, not again by the look for long fades.
  log_capture_t wrong_kind;
  ASSERT_TRUE(engine->load_project_text(
      "", "[[settings]]\nblock-fade-in = 1000\n[[blocks]]\nclass-name = \"dummy\"\nend-time = 1\n"));
  std::vector<std::string> warnings;
  for (const auto& [level, text] : wrong_kind.lines)
    if (level == LOG_LEVEL_WRN) warnings.push_back(text);
  EXPECT_EQ(warnings, std::vector<std::string>{"project: settings (an array) is not a table; using none"});
}

TEST_F(EngineProjectTest, BadInputLoadsWhatItCanAndLogsWhy) {
  log_capture_t log;
  auto loaded =
      engine->load_project_text("",
                                "[[blocks]]\nclass-name = \"dummy\"\nid = 1\nend-time = 4\nzoom = 1\n"
                                "[[blocks]]\nclass-name = \"Bloom\"\n"
                                "[[blocks]]\nclass-name = \"no-such-class\"\n"
                                "[[blocks]]\nname = \"nameless\"\n"
                                "[[blocks]]\nclass-name = \"dummy\"\nid = 2\nstart-time = 4\n"
                                "camera-spans = [{id = 3}]\n"
                                "[soundsystem]\nsoundtrack = \"music/missing.ogg\"\n");
  ASSERT_TRUE(loaded);
  ASSERT_EQ(engine->blocks.size(), 2u);
  EXPECT_EQ(engine->blocks[0]->id, 1);
  EXPECT_EQ(engine->blocks[1]->id, 2);
  EXPECT_EQ(count_lines(log, LOG_LEVEL_WRN, "Trying to create unsupported class id: Bloom"), 1);
  EXPECT_EQ(count_lines(log, LOG_LEVEL_WRN, "Trying to create unsupported class id: no-such-class"), 1);
  // A block without a class name is named by its own line, not by the factory's nameless one.
  EXPECT_EQ(count_lines(log, LOG_LEVEL_WRN, "Trying to create unsupported class id: "), 0);
  EXPECT_EQ(count_lines(log, LOG_LEVEL_WRN, "nameless: the block has no class-name; it is skipped"), 1);
  // A block without a name is named by its class.
  EXPECT_EQ(count_lines(log, LOG_LEVEL_WRN, "dummy block: zoom is not a key of a block"), 1);
  EXPECT_EQ(count_lines(log, LOG_LEVEL_INF, "Error looking for camera (3) in span"), 1);
  EXPECT_EQ(count_lines(log, LOG_LEVEL_INF, "Loaded: "), 1);
  EXPECT_EQ(music.loads, 1) << "the sound system reads its table";
  music.position = 5.0f;
  EXPECT_TRUE(engine->tick()) << "it keeps playing up to the last block's end";
  music.position = 30.0f;
  EXPECT_FALSE(engine->tick());

  auto malformed = engine->load_project_text("", "[open\nclass-name = \"dummy\"\n");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(engine->blocks.size(), 2u) << "an unparsable text changes nothing";
}

// Each frame links every block with every other: a project holds 1024 blocks, and the items past
// them are skipped with one line.
TEST_F(EngineProjectTest, BlocksPastTheMostAProjectHoldsAreSkippedWithOneLine) {
  std::string text;
  for (int id = 1; id <= 1026; ++id)
    text += "[[blocks]]\nclass-name = \"dummy\"\nid = " + std::to_string(id) + "\n";
  log_capture_t log;
  ASSERT_TRUE(engine->load_project_text("", text));
  ASSERT_EQ(engine->blocks.size(), 1024u);
  EXPECT_EQ(engine->blocks.back()->id, 1024);
  EXPECT_EQ(
      count_lines(log, LOG_LEVEL_WRN,
                  "project: blocks item 1025 and the 1 after it are past the 1024 blocks a project holds; "
                  "they are skipped"),
      1);
}

TEST_F(EngineProjectTest, EmptyBlockListNeverEnds) {
  ASSERT_TRUE(engine->load_project_text("", "blocks = []\n"));
  music.position = 1000.0f;
  EXPECT_TRUE(engine->tick());
}

TEST_F(EngineProjectTest, ProjectFileThatCannotBeReadIsReported) {
  auto result = engine->load_project("projects/none.proj.toml");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Unable to load file: projects/none.proj.toml");
}

}  // namespace
