#include "shaders/shader_file_keys.h"

#include <mutex>
#include <unordered_map>

#include "support/log.h"
#include "variables/known_keys.h"

namespace {

using serial::value_kind_t;
using serial::value_t;

const key_list_t file_keys = {"cbuffers", "shaders"};
const key_list_t entry_keys = {"name", "sys", "sync",       "var",    "type",    "default",
                               "min",  "max", "normalized", "hidden", "external"};
// A "shaders" table describes a pass and gives the metadata of the entry points it names.
const key_list_t shaders_keys = {"displayname",
                                 "vertexshader",
                                 "layout",
                                 "vertexshader_filename",
                                 "geometryshader",
                                 "geometryshader_filename",
                                 "pixelshader",
                                 "fullscreen",
                                 "pixelshader_filename",
                                 "posteffect",
                                 "computeshader",
                                 "computeshader_filename",
                                 "inputs",
                                 "outputs",
                                 "blendstate",
                                 "rasterizerstate",
                                 "depthstencilstate",
                                 "topology",
                                 "resources"};
const key_list_t input_keys = {"slot", "format"};
// The description numbers an output by "slot", the metadata by "index".
const key_list_t output_keys = {"slot", "index", "format"};
const key_list_t resource_keys = {"slot", "displayname", "filename", "sys"};

void append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

// The pass's name as the description reader gives it, or empty.
std::string pass_name(const value_t& table) {
  for (const char* key : {"displayname", "pixelshader", "vertexshader", "computeshader", "geometryshader"}) {
    const std::string name = table.get_string(key, "");
    if (!name.empty()) return name;
  }
  return {};
}

void add_cbuffer_lines(const value_t& cbuffers, const std::string& path, std::vector<std::string>& lines) {
  for (const auto& element : cbuffers.items) {
    if (element->kind != value_kind_t::table) continue;
    for (const auto& [buffer, entries] : element->children) {
      if (entries->kind != value_kind_t::array) continue;
      size_t position = 0;
      for (const auto& entry : entries->items) {
        ++position;
        const std::string name = entry->get_string("name", "");
        const std::string owner =
            path + ", " + buffer + " " + (name.empty() ? "item " + std::to_string(position) : name);
        append(lines, unknown_key_lines(*entry, owner, "a constant-buffer entry", entry_keys));
      }
    }
  }
}

void add_shaders_lines(const value_t& shaders, const std::string& path, std::vector<std::string>& lines) {
  struct slot_list_t {
    const char* key;
    const char* kind;
    const key_list_t* known;
  };
  const slot_list_t slot_lists[] = {{"inputs", "an input", &input_keys},
                                    {"outputs", "an output", &output_keys},
                                    {"resources", "a resource", &resource_keys}};
  size_t position = 0;
  for (const auto& element : shaders.items) {
    ++position;
    const std::string name = pass_name(*element);
    const std::string owner =
        path + ", shaders item " + std::to_string(position) + (name.empty() ? "" : " (" + name + ")");
    append(lines, unknown_key_lines(*element, owner, "a shaders table", shaders_keys));
    for (const slot_list_t& list : slot_lists) {
      size_t slot_position = 0;
      for (const value_t& slot : element->get_array(list.key)) {
        ++slot_position;
        append(lines,
               unknown_key_lines(slot, owner + ", " + list.key + " item " + std::to_string(slot_position),
                                 list.kind, *list.known));
      }
    }
  }
}

}  // namespace

std::vector<std::string> unknown_shader_file_keys(const value_t& root, const std::string& path) {
  std::vector<std::string> lines = unknown_key_lines(root, path, "a shader file", file_keys);
  add_cbuffer_lines(root.get("cbuffers", value_kind_t::array), path, lines);
  add_shaders_lines(root.get("shaders", value_kind_t::array), path, lines);
  return lines;
}

void warn_unknown_shader_file_keys(const value_t& root, const std::string& path) {
  std::vector<std::string> lines = unknown_shader_file_keys(root, path);
  {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::vector<std::string>> last_logged;
    std::lock_guard lock(mutex);
    std::vector<std::string>& last = last_logged[path];
    if (last == lines) return;
    last = lines;
  }
  for (const std::string& line : lines) LOG_WRN("%s", line.c_str());
}
