// Project loading: settings, blocks and music from the project's root table, and the block
// factory that turns a class name into a block.
#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

#include <fmt/printf.h>

#include "engine/block_factory.h"
#include "engine/engine_impl.h"
#include "engine/timeline_check.h"
#include "files/filesystem.h"
#include "files/toml_file.h"
#include "media/soundsystem.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/systems.h"
#include "variables/checked_read.h"
#include "variables/known_keys.h"
#include "variables/value_range.h"

namespace {

// A block table whose class names no block: the table's name and the key that would have named one.
void warn_unbuilt_block(const serial::value_t& item, const std::string& class_name, size_t position) {
  std::string block = escape_for_log(item.get_string("name", ""));
  if (block.empty()) block = "block " + std::to_string(position + 1);
  if (!item.children.contains("class-name")) {
    static const key_list_t class_key = {"class-name"};
    warn_unknown_keys_near(item, block, "a block", class_key);
    LOG_WRN("%s: the block has no class-name; it is skipped", block.c_str());
    return;
  }
  const std::string meant = closest_key(class_name, block_class_names());
  LOG_WRN("%s: class-name %s is not a block class and the block is skipped%s", block.c_str(),
          escape_for_log(class_name).c_str(), meant.empty() ? "" : ("; did you mean " + meant + "?").c_str());
}

// A fade longer than the whole timeline never ends inside it: every block (or the music) stays in
// its fade for the whole show. The length is kept as written; the line says what it does. Only a
// length the settings write is named: the defaults are the player's, not the author's.
void warn_fades_past_the_end(const serial::value_t& root, const project_settings_t& settings,
                             const std::vector<block_ptr_t>& blocks) {
  // load_settings has named a "settings" of another kind already.
  const serial::value_t& table = root.get("settings", serial::value_kind_t::table);
  if (!table.valid || blocks.empty()) return;
  float end = std::numeric_limits<float>::lowest();
  for (const block_ptr_t& block : blocks) end = std::max(end, block->end_time);
  if (!(end > 0.0f)) return;
  struct fade_t {
    const char* key;
    float length;
    const char* effect;
  };
  const fade_t fades[] = {
      {"block-fade-in", settings.block_fade_in, "no block ever shows at full brightness"},
      {"camera-fade-in", settings.camera_fade_in, "a camera span that fades never shows at full brightness"},
      {"sound-fade-out", settings.sound_fade_out, "the music fades out from the start"},
  };
  for (const fade_t& fade : fades) {
    if (table.children.contains(fade.key) && fade.length > end)
      LOG_WRN("Project settings: %s %s is longer than the timeline's %s s; it is used as written, and %s",
              fade.key, value_text(fade.length).c_str(), value_text(end).c_str(), fade.effect);
  }
}

}  // namespace

void engine_impl_t::load_settings(const serial::value_t& root) {
  static const key_list_t root_keys = {"settings", "blocks", "soundsystem"};
  warn_unknown_keys(root, "project", "the project", root_keys);
  const serial::value_t& table = read_table(root, "settings");
  if (table.valid) {
    static const key_list_t settings_keys = {"project-name",  "cur-time",       "fade-mode",
                                             "block-fade-in", "camera-fade-in", "sound-fade-out"};
    warn_unknown_keys(table, "settings", "settings", settings_keys);
    settings.project_name = read_string(table, "project-name", "");
    settings.cur_time = read_float(table, "cur-time", 0.0f);
    settings.fade_mode = read_int(table, "fade-mode", 2);
    settings.block_fade_in = read_float(table, "block-fade-in", 0.5f);
    settings.camera_fade_in = read_float(table, "camera-fade-in", 0.25f);
    settings.sound_fade_out = read_float(table, "sound-fade-out", 2.0f);
    // 0 is "no fade" as a code and as a length; nothing below it means anything.
    const std::string owner = "Project settings";
    keep_in_range(owner, "cur-time", settings.cur_time, at_least(0.0f), 0.0f);
    keep_in_range(owner, "fade-mode", settings.fade_mode,
                  code_between(FADE_NONE, FADE_SMOOTHSTEP, "a fade mode"), int32_t{FADE_NONE});
    keep_in_range(owner, "block-fade-in", settings.block_fade_in, at_least(0.0f), 0.5f);
    keep_in_range(owner, "camera-fade-in", settings.camera_fade_in, at_least(0.0f), 0.25f);
    keep_in_range(owner, "sound-fade-out", settings.sound_fade_out, at_least(0.0f), 2.0f);
  }
  set_cur_time(settings.cur_time);
}

float engine_impl_t::start_time() const {
  if (blocks.empty() || !(settings.cur_time > 0.0f)) return settings.cur_time;
  float end = std::numeric_limits<float>::lowest();
  for (const block_ptr_t& block : blocks) end = std::max(end, block->end_time);
  if (settings.cur_time < end) return settings.cur_time;
  // At or past the end the first tick ends the show: one frame, and the player closes without a
  // word. The show plays from its start; the setting is kept as written.
  warn_value_used_instead("Project settings", "cur-time", value_text(settings.cur_time),
                          "is at or past the project's end " + value_text(end),
                          "0: the show plays from its start");
  return 0.0f;
}

void engine_impl_t::load_blocks(const serial::value_t& root) {
  blocks.clear();
  size_t position = 0;
  const serial::array_view_t items = read_array(root, "blocks");
  for (const serial::value_t& item : items) {
    ++position;
    if (position > size_t(max_project_blocks)) {
      LOG_WRN(
          "project: blocks item %d and the %d after it are past the %d blocks a project holds; they are "
          "skipped",
          static_cast<int>(position), static_cast<int>(items.size() - position), max_project_blocks);
      break;
    }
    if (item.kind != serial::value_kind_t::table) {
      LOG_WRN("project: blocks item %d is %s, not a block table; it is skipped", static_cast<int>(position),
              value_for_log(item).c_str());
      continue;
    }
    const std::string class_name = read_string(item, "class-name", "");
    // Without a class name the block's own line says what is wrong; the factory's has no name to give.
    block_ptr_t block = class_name.empty() ? nullptr : create_block(class_name, false);
    if (!block) {
      warn_unbuilt_block(item, class_name, position - 1);
      continue;
    }
    // A block that cannot load what its table names keeps its place, so the layers above it
    // link as they would, and draws nothing.
    try {
      block->load(item);
    } catch (const std::exception& e) {
      block->load_failed = true;
      LOG_WRN("Block %d (%s) could not load and draws nothing: %s", block->id,
              escape_for_log(block->name).c_str(), escape_for_log(e.what()).c_str());
    } catch (...) {
      block->load_failed = true;
      LOG_WRN("Block %d (%s) could not load and draws nothing: unknown exception", block->id,
              escape_for_log(block->name).c_str());
    }
    block->warn_unknown_table_keys(item);
    if (!block->load_failed) {
      block->warn_unplayed_keys();
      block->warn_post_effect_without_inputs();
      block->warn_missing_class_inputs();
    }
    blocks.push_back(block);
  }
  for (const block_ptr_t& block : blocks) {
    if (!block->post_load())
      LOG_INF("Error in call to post_load for block: %s", escape_for_log(block->get_name()).c_str());
  }
  check_timeline(get_blocks());
  // No block gives the timeline no end: the show runs, drawing nothing, until the player is closed.
  if (blocks.empty()) LOG_WRN("Project has no blocks: nothing is drawn, and the show does not end by itself");
}

block_ptr_t engine_impl_t::create_block(const std::string& class_name, bool default_init) {
  block_ptr_t block = make_block_of_class(class_name);
  if (!block) {
    LOG_WRN("Trying to create unsupported class id: %s", escape_for_log(class_name).c_str());
    return {};
  }
  if (default_init && !block->default_init()) {
    LOG_WRN("Block failed default init: %s", escape_for_log(block->get_name()).c_str());
    return {};
  }
  return block;
}

tl::expected<void, std::string> engine_impl_t::load_project_text(const std::string& name,
                                                                 const std::string& text) {
  bool left_open = false;
  serial::parse_result_t parsed =
      name.empty() ? serial::parse_text_naming_repeats(text, name, &left_open) : serial::load_toml(name);
  return load_parsed_project(name, parsed, left_open);
}

tl::expected<void, std::string> engine_impl_t::load_parsed_project(const std::string& name,
                                                                   const serial::parse_result_t& parsed,
                                                                   bool left_open) {
  if (left_open) LOG_WRN("The project ends inside an array or inline table; it may be cut short");
  if (!parsed) return tl::unexpected(parsed.error());
  return load_project_root(name, **parsed);
}

tl::expected<void, std::string> engine_impl_t::load_project_root(const std::string& name,
                                                                 const serial::value_t& root) {
  // The music is decoded while the blocks load; it is first needed when the sound system loads.
  if (soundsystem_t* sound = engine_context->soundsystem) sound->begin_load(root);
  load_settings(root);
  load_blocks(root);
  warn_fades_past_the_end(root, settings, blocks);
  if (soundsystem_t* sound = engine_context->soundsystem) {
    sound->load(root);
    float end = 0.0f;
    for (const block_ptr_t& block : blocks) end = std::max(end, block->end_time);
    if (sound->has_music() && sound->get_length() < end)
      LOG_WRN("Soundtrack %s lasts %.1f s, less than the timeline's %.1f s; the time runs on without it",
              escape_for_log(sound->get_soundtrack()).c_str(), sound->get_length(), end);
  }
  // The start time was given to the stopwatch before the music existed: the music would start
  // from its beginning while the stopwatch starts from the start time, and the show would then
  // follow the music's time until the stopwatch passed the music's end.
  set_cur_time(start_time());
  LOG_INF("Loaded: %s", escape_for_log(name).c_str());
  return {};
}

tl::expected<void, std::string> engine_impl_t::load_project(const std::string& path) {
  std::string text;
  if (!g_systems || !S(filesystem) || !S(filesystem)->read_text_file(path, text)) {
    return tl::unexpected(fmt::sprintf("Unable to load file: %s", path));
  }
  return load_project_text("", text);
}
