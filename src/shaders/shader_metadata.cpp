// Shader metadata files: what the reflection cannot say about a shader's constants, textures and
// outputs. Applied by the compile task after the reflection, every time a version is made.
#include <cfloat>
#include <climits>
#include <algorithm>
#include <set>

#include <fmt/printf.h>

#include "variables/engine_context.h"
#include "files/filesystem.h"
#include "graphics/render_target_types.h"
#include "files/toml_file.h"
#include "text/serial_reader.h"
#include "shaders/shader_compile_task.h"
#include "shaders/shader_file_keys.h"
#include "support/systems.h"
#include "media/texture_manager.h"
#include "support/log.h"
#include "support/log_text.h"
#include "variables/known_keys.h"

namespace {

using serial::value_kind_t;

// The entry point key of a stage in a "shaders" element; null for stages without one.
const char* stage_key(int32_t stage) {
  switch (stage) {
    case 1: return "vertexshader";
    case 2: return "geometryshader";
    case 4: return "pixelshader";
    case 8: return "computeshader";
    default: return nullptr;
  }
}

cbuffer_t* find_cbuffer(shader_t& version, const std::string& name) {
  for (const auto& buffer : version.cbuffers)
    if (buffer && buffer->name == name) return buffer.get();
  return nullptr;
}

bool has(const serial::value_t& table, const char* key, value_kind_t kind) { return table.get(key, kind).valid; }

// The "default" of a variable entry, read as its type says; a missing or mistyped key gives the
// type's zero. Types without a readable default keep the one they have.
void read_default(const serial::value_t& item, cb_entry_t& entry) {
  const serial::value_t& stored = item.get("default", value_kind_t(entry.type));
  const serial::payload_t& p = stored.payload;
  switch (entry.type) {
    case VT_BOOL: entry.default_value = stored.valid && p.i[0] == 1; break;
    case VT_INT: entry.default_value = item.get_int("default", 0); break;
    case VT_INT2: entry.default_value = stored.valid ? int2{p.i[0], p.i[1]} : int2{}; break;
    case VT_INT3: entry.default_value = stored.valid ? int3{p.i[0], p.i[1], p.i[2]} : int3{}; break;
    case VT_INT4: entry.default_value = stored.valid ? int4{p.i[0], p.i[1], p.i[2], p.i[3]} : int4{}; break;
    case VT_FLOAT: entry.default_value = item.get_float("default", 0.0f); break;
    case VT_FLOAT2: entry.default_value = stored.valid ? float2{p.f[0], p.f[1]} : float2{}; break;
    case VT_FLOAT3: entry.default_value = stored.valid ? float3{p.f[0], p.f[1], p.f[2]} : float3{}; break;
    case VT_FLOAT4: entry.default_value = stored.valid ? float4{p.f[0], p.f[1], p.f[2], p.f[3]} : float4{}; break;
    case VT_COLOR: entry.default_value = stored.valid ? color_t{p.f[0], p.f[1], p.f[2], p.f[3]} : color_t{}; break;
    default: break;
  }
}

// "min" and "max" of a numeric entry; a bound at its missing value counts as absent.
void read_range(const serial::value_t& item, cb_entry_t& entry) {
  if (entry.type >= VT_INT && entry.type <= VT_INT4) {
    const int32_t min = item.get_int("min", INT32_MAX), max = item.get_int("max", INT32_MIN);
    if (min == INT32_MAX || max == INT32_MIN) return;
    entry.min_value = min, entry.max_value = max;
    entry.flags |= CB_FLAG_RANGE;
  } else if (entry.type >= VT_FLOAT && entry.type <= VT_FLOAT4) {
    const float min = item.get_float("min", FLT_MAX), max = item.get_float("max", -FLT_MAX);
    if (min == FLT_MAX || max == -FLT_MAX) return;
    entry.min_value = min, entry.max_value = max;
    entry.flags |= CB_FLAG_RANGE;
  }
}

void apply_variable_entry(const serial::value_t& item, cb_entry_t& entry) {
  entry.var_name = item.get_string("var", "");
  entry.flags |= CB_FLAG_VAR;
  if (has(item, "type", value_kind_t::string)) {
    entry.type = parse_variable_type(item.get_string("type", ""));
    entry.default_value = make_default_value(variable_type_t(entry.type));
  }
  read_default(item, entry);
  read_range(item, entry);
  if (has(item, "normalized", value_kind_t::bool_)) {
    if (entry.type >= VT_FLOAT2 && entry.type <= VT_FLOAT4) {
      if (item.get_bool("normalized", false)) entry.flags |= CB_FLAG_NORMALIZED;
    } else {
      LOG_INF("Normalized attribute found on non vector floating point type (%s). Ingoring",
              escape_for_log(entry.name).c_str());
    }
  }
  if (has(item, "hidden", value_kind_t::bool_)) {
    if (item.get_bool("hidden", false)) entry.flags |= CB_FLAG_HIDDEN;
  } else if (item.get_bool("external", false)) {
    entry.variable.reset();
    entry.flags |= CB_FLAG_EXTERNAL;
  }
}

// False when the cbuffer has no entry of the item's name.
bool apply_entry(const serial::value_t& item, cbuffer_t& buffer) {
  const std::string name = item.get_string("name", "");
  cb_entry_t* entry = buffer.find_entry(name);
  if (!entry) return false;
  if (has(item, "sys", value_kind_t::string)) {
    entry->sys_name = item.get_string("sys", "");
    entry->flags |= CB_FLAG_SYS;
  } else if (has(item, "sync", value_kind_t::string)) {
    entry->sync_name = item.get_string("sync", "");
    entry->flags |= CB_FLAG_SYNC;
  } else if (has(item, "var", value_kind_t::string)) {
    apply_variable_entry(item, *entry);
  } else {
    LOG_INF("cb entry: %s is not a var or a sys", escape_for_log(name).c_str());
  }
  return true;
}

// The texture of a file, or the default texture when it does not load.
texture_t* load_file_texture(texture_manager_t* textures, const std::string& file_name) {
  if (!textures) {
    LOG_WRN("Unable to load texture: %s (%s)", escape_for_log(file_name).c_str(), "no texture manager");
    return nullptr;
  }
  auto loaded = textures->load_texture(file_name);
  if (loaded) return *loaded;
  LOG_WRN("Unable to load texture: %s (%s), using default where no block input binds the slot",
          escape_for_log(file_name).c_str(), escape_for_log(loaded.error()).c_str());
  return textures->default_texture();
}

// "first, second, third and 4 more"
std::string join_names(const std::vector<std::string>& names) {
  constexpr size_t shown = 6;
  std::string out;
  for (size_t i = 0; i < names.size() && i < shown; ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  if (names.size() > shown) out += fmt::sprintf(" and %d more", static_cast<int>(names.size() - shown));
  return out;
}

}  // namespace

std::string metadata_only_inputs(const shader_t& version) {
  // blit and blend bind the built-in shaders' textures and constants themselves.
  if (version.path.full == builtin_shader_file) return {};
  // Without metadata an entry is a variable at its type's zero, with no system value, sync track,
  // default or range: what the shader was written to read is lost.
  std::vector<std::string> constants;
  for (const auto& buffer : version.cbuffers)
    if (buffer)
      for (const cb_entry_t& entry : buffer->entries) constants.push_back(buffer->name + ":" + entry.name);
  // A pixel shader's textures are the inputs its pass and block bind; the other stages' textures
  // have no feed but a metadata file's texture.
  std::vector<std::string> textures;
  if (version.stage != SHADER_STAGE_PIXEL)
    for (const shader_resource_slot_t& slot : version.resources)
      if (slot.input_type == D3D_SIT_TEXTURE)
        textures.push_back(fmt::sprintf("t%d (%s)", slot.binding.bind_point, slot.binding.name));
  // A project's vars entry still feeds a constant by its cbuffer and member names.
  std::string out;
  if (!constants.empty())
    out = "the constants " + join_names(constants) +
          " get only what the project's vars give them (no default, range, system value or sync track)";
  if (!textures.empty()) out += (out.empty() ? "nothing feeds the textures " : "; nothing feeds the textures ") + join_names(textures);
  return out;
}

tl::expected<void, std::string> compile_task_t::apply_metadata() {
  std::string text;
  filesystem_t* filesystem = g_systems ? S(filesystem) : nullptr;
  if (!filesystem || !filesystem->read_text_file(metadata_path, text))
    return tl::unexpected(fmt::sprintf("Unable to load metadata for shader: %s", metadata_path));
  // Nothing is applied, and the version draws with the reflection's zero defaults: a file emptied
  // by a half-done save changes the picture, so it is said.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    LOG_WRN("Metadata file %s of %s:%s is empty; nothing of it is applied",
            escape_for_log(metadata_path).c_str(), escape_for_log(shader->path.full).c_str(),
            escape_for_log(shader->entry_point).c_str());
    return {};
  }

  // Named, so that the message says which file and line.
  bool left_open = false;
  auto parsed = serial::parse_text_naming_repeats(text, metadata_path, &left_open);
  if (left_open)
    LOG_WRN("Metadata file %s of %s:%s ends inside an array or inline table; it may be cut short",
            escape_for_log(metadata_path).c_str(), escape_for_log(shader->path.full).c_str(),
            escape_for_log(shader->entry_point).c_str());
  if (!parsed) {
    LOG_INF("Error parsing meta data: %s", escape_for_log(parsed.error()).c_str());
    // The version fails like any other metadata error rather than run on half-read settings.
    return tl::unexpected(parsed.error());
  }
  const serial::value_t& root = **parsed;
  warn_unknown_shader_file_keys(root, metadata_path);

  if (has(root, "cbuffers", value_kind_t::array)) apply_cbuffer_metadata(root.get("cbuffers", value_kind_t::array));
  note_undescribed_cbuffers(root);

  shader_t& version = *shader;
  const char* key = stage_key(version.stage);
  for (const serial::value_t& element : root.get_array("shaders")) {
    if (!key || !has(element, key, value_kind_t::string) || element.get_string(key, "") != version.entry_point)
      continue;
    if (has(element, "resources", value_kind_t::array))
      apply_resource_metadata(element.get("resources", value_kind_t::array));
    if (has(element, "outputs", value_kind_t::array))
      apply_output_metadata(element.get("outputs", value_kind_t::array));
  }
  return {};
}

void compile_task_t::note_undescribed_cbuffers(const serial::value_t& root) {
  // Each line once a load, however many entry points read the file; past the first few cbuffers that
  // no entry point reads, one line counts the rest.
  constexpr int named = 16;
  const std::string shader_file = escape_for_log(shader->path.full),
                    metadata_file = escape_for_log(metadata_path);
  std::set<std::string> described;
  for (const auto& element : root.get("cbuffers", value_kind_t::array).items)
    if (element && element->kind == value_kind_t::table)
      for (const auto& [name, entries] : element->children) described.insert(name);

  // A stage has 14 cbuffer slots: these are few.
  for (const auto& buffer : shader->cbuffers)
    if (buffer && !described.count(buffer->name))
      warn_once_a_load(fmt::sprintf(
          "Shader %s reads cbuffer %s, which its metadata file %s does not describe; its constants "
          "get only what the project's vars give them (no default, range, system value or sync track)",
          shader_file, escape_for_log(buffer->name), metadata_file));

  if (!file_cbuffers) return;
  int unread = 0;
  for (const std::string& name : described) {
    if (file_cbuffers->count(name)) continue;
    if (++unread <= named)
      warn_once_a_load(fmt::sprintf(
          "Metadata file %s describes cbuffer %s, which no entry point of %s reads; it is ignored",
          metadata_file, escape_for_log(name), shader_file));
  }
  if (unread > named)
    warn_once_a_load(fmt::sprintf(
        "Metadata file %s describes %d more cbuffers that no entry point of %s reads; they are not "
        "named one by one",
        metadata_file, unread - named, shader_file));
}

void compile_task_t::note_missing_entry(const std::string& name, const cbuffer_t& buffer) {
  // A member the compiled shader does not read has no entry: the metadata may describe it.
  if (name.empty() || std::find(buffer.members.begin(), buffer.members.end(), name) != buffer.members.end()) {
    LOG_INF("cb entry: %s not found in shader", escape_for_log(name).c_str());
    return;
  }
  const key_list_t members(buffer.members.begin(), buffer.members.end());
  const std::string meant = closest_key(name, members);
  // Once a load of the file, however many entry points read the cbuffer.
  const std::string line = fmt::sprintf(
      "Metadata file %s names %s:%s, not a member of that cbuffer in %s; the entry is ignored%s",
      escape_for_log(metadata_path), escape_for_log(buffer.name), escape_for_log(name),
      escape_for_log(shader->path.full), meant.empty() ? "" : "; did you mean " + escape_for_log(meant) + "?");
  warn_once_a_load(line);
}

void compile_task_t::warn_once_a_load(const std::string& line) const {
  if (!metadata_notes || metadata_notes->first(line)) LOG_WRN("%s", line.c_str());
}

tl::expected<void, std::string> compile_task_t::apply_cbuffer_metadata(const serial::value_t& cbuffers) {
  shader_t& version = *shader;
  for (const auto& element : cbuffers.items) {
    if (element->kind != value_kind_t::table) continue;
    for (const auto& [buffer_name, entries] : element->children) {
      cbuffer_t* buffer = find_cbuffer(version, buffer_name);
      if (!buffer || entries->kind != value_kind_t::array) continue;
      for (const auto& item : entries->items) {
        if (item->kind != value_kind_t::table) {
          LOG_WRN("Element in cbuffer array isn't an object!");
          continue;
        }
        if (!apply_entry(*item, *buffer)) note_missing_entry(item->get_string("name", ""), *buffer);
      }
    }
  }
  return {};
}

tl::expected<void, std::string> compile_task_t::apply_resource_metadata(const serial::value_t& resources) {
  shader_t& version = *shader;
  texture_manager_t* textures = engine_context->texture_manager;
  for (const auto& element : resources.items) {
    const serial::value_t& slot_value = element->get_any("slot", {value_kind_t::int_, value_kind_t::float_});
    if (!slot_value.valid) continue;
    const int32_t slot = slot_value.as_int(-1);
    bool read = false;
    std::string registers;
    for (const shader_resource_slot_t& resource : version.resources) {
      if (resource.input_type != D3D_SIT_TEXTURE) continue;
      read = read || resource.binding.bind_point == slot;
      registers += (registers.empty() ? "t" : ", t") + std::to_string(resource.binding.bind_point);
    }
    if (!read) {
      // The texture of such an entry reaches no register, and the one the shader reads stays unfed:
      // the block that draws it names the register, this line the entry meant for it.
      const std::string line = fmt::sprintf(
          "Metadata file %s, resources of %s:%s: slot %d is not a texture register the shader reads (%s); the "
          "entry is ignored",
          escape_for_log(metadata_path), escape_for_log(version.path.full), escape_for_log(version.entry_point),
          slot, registers.empty() ? "it reads none" : "it reads " + registers);
      warn_once_a_load(line);
    }
    for (shader_resource_slot_t& resource : version.resources) {
      if (resource.input_type != D3D_SIT_TEXTURE || resource.binding.bind_point != slot) continue;
      if (has(*element, "displayname", value_kind_t::string))
        resource.display_name = element->get_string("displayname", "");
      if (has(*element, "filename", value_kind_t::string)) {
        resource.file_name = element->get_string("filename", "");
        resource.texture = load_file_texture(textures, resource.file_name);
      } else if (has(*element, "sys", value_kind_t::string)) {
        resource.sys_name = element->get_string("sys", "");
        // Like a file texture, it is bound through the slot's texture: its view is read when the
        // pass binds, and an input the block puts into the slot takes its place.
        resource.texture = textures ? textures->find_texture(resource.sys_name) : nullptr;
        if (!resource.texture)
          LOG_INF("Unable to find system texture: %s", escape_for_log(resource.sys_name).c_str());
      }
    }
  }
  return {};
}

tl::expected<void, std::string> compile_task_t::apply_output_metadata(const serial::value_t& outputs) {
  shader_t& version = *shader;
  for (const auto& element : outputs.items) {
    const int32_t index = element->get_int("index", -1);
    const std::string name = element->get_string("format", "");
    const int type = render_target_type_from_name(name);
    if (index >= 0 && index < SHADER_SLOT_COUNT && type != 0) {
      version.outputs[index].format_name = name;
      version.outputs[index].format = type;
    } else {
      LOG_INF("Unable to find matching output for: %s (%d)", escape_for_log(name).c_str(), index);
    }
  }
  return {};
}
