/*
 * Checks a shader's TOML file against the keys and value kinds its two readers take, turning each
 * mismatch into one warning line. unknown_shader_file_keys walks the root, then each cbuffers
 * entry and each shaders table with its inputs, outputs and resources. At each level it applies a
 * key list for unknown keys and a kind_rule_t list for wrong kinds, plus checks of type, default
 * and format. warn_unknown_shader_file_keys fingerprints the parsed tree and runs that walk only
 * when the fingerprint is new for the path. It logs only when the lines differ from those last
 * logged, keeping both in one static map guarded by one mutex.
 */
#include "shaders/shader_file_keys.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "graphics/render_target_types.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/paths.h"
#include "variables/checked_read.h"
#include "variables/known_keys.h"
#include "variables/variable.h"

namespace {

using serial::value_kind_t;
using serial::value_t;

// Top-level keys. A key listed here only stops the unknown-key line; its kind is checked only if
// file_rules also has a rule for it.
const key_list_t file_keys = {"cbuffers", "shaders"};
// Keys of one constant in a cbuffer array. "default" has no kind rule because add_default_line
// checks it against the entry's "type".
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
// Keys of one item of a pass's "inputs" array.
const key_list_t input_keys = {"slot", "format"};
// The description numbers an output by "slot", the metadata by "index".
const key_list_t output_keys = {"slot", "index", "format"};
// Keys of one item of a pass's "resources" array.
const key_list_t resource_keys = {"slot", "displayname", "filename", "sys"};

// The kinds a reader takes for a key, and what it reads when the value is of another kind (as the
// project's checked reads say it).
struct kind_rule_t {
  // Looked up among the table's children.
  const char* key;
  // A value of any one of these kinds passes.
  std::vector<value_kind_t> kinds;
  // Inserted after "is not" in the warning line.
  const char* wanted;
  // Held by value because text() builds it by wrapping the fallback in quotes.
  std::string used;
};

const std::vector<value_kind_t> string_kind = {value_kind_t::string};
// Integers and floats both count as numbers, so "min": 0 and "min": 0.5 both pass.
const std::vector<value_kind_t> number_kinds = {value_kind_t::int_, value_kind_t::float_};
const std::vector<value_kind_t> bool_kind = {value_kind_t::bool_};
const std::vector<value_kind_t> array_kind = {value_kind_t::array};

// The fallback is shown quoted: text("topology", "trianglelist") makes the line end in: using
// "trianglelist".
kind_rule_t text(const char* key, const std::string& used = "") {
  return {key, string_kind, "a string", "\"" + used + "\""};
}
// A constant's source (system value, sync track or variable) or type: without it the next is tried.
kind_rule_t source(const char* key, const char* used) { return {key, string_kind, "a string", used}; }
// The fallback text is given per key, such as "-1" for slots.
kind_rule_t number(const char* key, const char* used) { return {key, number_kinds, "a number", used}; }
// A boolean of the wrong kind is reported as using false.
kind_rule_t flag(const char* key) { return {key, bool_kind, "true or false", "false"}; }
// An array of the wrong kind is reported as using none.
kind_rule_t list(const char* key) { return {key, array_kind, "an array", "none"}; }

// Only the two top-level keys get kind checks, and only when the root is a table.
const std::vector<kind_rule_t> file_rules = {list("cbuffers"), list("shaders")};
// "default" is left out here and checked by add_default_line.
const std::vector<kind_rule_t> entry_rules = {text("name"),
                                              source("sys", "none"),
                                              source("sync", "none"),
                                              source("var", "none"),
                                              source("type", "the shader's type"),
                                              number("min", "none"),
                                              number("max", "none"),
                                              flag("normalized"),
                                              flag("hidden"),
                                              flag("external")};
// An input's slot of the wrong kind is reported as using -1.
const std::vector<kind_rule_t> input_rules = {number("slot", "-1"), text("format")};
const std::vector<kind_rule_t> output_rules = {number("slot", "-1"), number("index", "-1"), text("format")};
const std::vector<kind_rule_t> resource_rules = {number("slot", "-1"), text("displayname"), text("filename"),
                                                 text("sys")};

// A pass's file keys default to the .hlsl beside the description.
std::vector<kind_rule_t> shaders_rules(const std::string& path) {
  // Built once and shared by the four *_filename rules.
  const std::string own_file = replace_extension(path, "hlsl");
  return {text("displayname"),
          text("vertexshader"),
          list("layout"),
          text("vertexshader_filename", own_file),
          text("geometryshader"),
          text("geometryshader_filename", own_file),
          text("pixelshader"),
          flag("fullscreen"),
          text("pixelshader_filename", own_file),
          flag("posteffect"),
          text("computeshader"),
          text("computeshader_filename", own_file),
          list("inputs"),
          list("outputs"),
          text("blendstate", "default"),
          text("rasterizerstate", "default"),
          text("depthstencilstate", "default"),
          text("topology", "trianglelist"),
          list("resources")};
}

// Owner, the offending value (as value_for_log renders it) and the fallback pass through
// escape_for_log, while key and wanted go in as they are, giving lines such as: <owner>: topology
// <value> is not a string; using "trianglelist".
void add_kind_line(const value_t& value, const std::string& owner, std::string_view key, const char* wanted,
                   const std::string& used, std::vector<std::string>& lines) {
  lines.push_back(escape_for_log(owner) + ": " + std::string(key) + " " +
                  escape_for_log(value_for_log(value)) + " is not " + wanted + "; using " +
                  escape_for_log(used));
}

void add_kind_lines(const value_t& table, const std::string& owner, const std::vector<kind_rule_t>& rules,
                    std::vector<std::string>& lines) {
  // An invalid or non-table value yields nothing, so callers may pass any array element or a
  // missing child without checking its kind first.
  if (!table.valid || table.kind != value_kind_t::table) return;
  for (const kind_rule_t& rule : rules) {
    const auto found = table.children.find(rule.key);
    // A missing key or a null child is not reported; only a present value of a wrong kind is.
    if (found == table.children.end() || !found->second) continue;
    const value_t& value = *found->second;
    bool taken = false;
    // Accepted when the value's kind equals any one of the rule's kinds.
    for (value_kind_t kind : rule.kinds) taken = taken || value.kind == kind;
    if (!taken) add_kind_line(value, owner, rule.key, rule.wanted, rule.used, lines);
  }
}

// A constant's "default" is read as the kind its "type" names; without one, as the reflection's
// type, which only the compile knows: then any number, vector or colour may be meant.
void add_default_line(const value_t& entry, const std::string& owner, std::vector<std::string>& lines) {
  const auto found = entry.children.find("default");
  if (found == entry.children.end() || !found->second) return;
  const value_t& value = *found->second;
  // Types past VT_COLOR, up to VT_FLOAT4X4, match none of the branches below, so their defaults
  // are not checked.
  const variable_type_t type = parse_variable_type(entry.get_string("type", ""));
  // Int and float types take either numeric kind, so "type": "int" with "default": 1.5 passes
  // here.
  if (type == VT_INT || type == VT_FLOAT) {
    if (value.kind != value_kind_t::int_ && value.kind != value_kind_t::float_)
      add_kind_line(value, owner, "default", "a number", "zero", lines);
  } else if (type >= VT_BOOL && type <= VT_COLOR) {
    // Compares kind codes directly, so this relies on the variable type codes VT_BOOL through
    // VT_COLOR having the same values as the matching value kinds.
    if (value.kind != value_kind_t(type))
      add_kind_line(value, owner, "default", (std::string("of type ") + variable_type_name(type)).c_str(),
                    "zero", lines);
  } else if (type == VT_NONE && (value.kind < value_kind_t::bool_ || value.kind > value_kind_t::color)) {
    // Kinds outside the bool_ to color range, such as a string or a table, are reported here.
    add_kind_line(value, owner, "default", "a number, vector or colour", "zero", lines);
  }
}

// A "type" that names no type leaves the constant without one: no default or range is read for
// it, and it takes the project's variable as it is.
void add_type_line(const value_t& entry, const std::string& owner, std::vector<std::string>& lines) {
  // A non-string "type" is left to the kind rule; only a string that parses to VT_NONE is reported
  // here.
  const value_t& type = entry.get("type", value_kind_t::string);
  if (!type.valid || parse_variable_type(type.as_string()) != VT_NONE) return;
  // Built once per process; C++ runs the initializer a single time even when several threads
  // arrive together.
  static const key_list_t type_names = [] {
    key_list_t names;
    // The candidate names cover every code from VT_BOOL through VT_FLOAT4X4, in order.
    for (int code = VT_BOOL; code <= VT_FLOAT4X4; ++code) names.push_back(variable_type_name(variable_type_t(code)));
    return names;
  }();
  // When closest_key returns an empty string, the "did you mean" tail is left off.
  const std::string meant = closest_key(type.as_string(), type_names);
  lines.push_back(escape_for_log(owner) + ": type " + escape_for_log(type.as_string()) +
                  " is not a type name; the constant reads only what the project's vars give it" +
                  (meant.empty() ? "" : "; did you mean " + meant + "?"));
}

// An output's "format" that names no render-target type describes no output.
void add_format_line(const value_t& output, const std::string& owner, std::vector<std::string>& lines) {
  const value_t& format = output.get("format", value_kind_t::string);
  // A non-string format is left to the kind rule; only a string naming no render-target type is
  // reported here.
  if (!format.valid || render_target_type_from_name(format.as_string()) != RT_TYPE_NONE) return;
  lines.push_back(escape_for_log(owner) + ": format " + escape_for_log(format.as_string()) +
                  " is not a render-target type (hdr16, hdr32, ldr, bloom, depth or occlusion); the output is "
                  "not described");
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

// The pass's name as the description reader gives it, or empty.
std::string pass_name(const value_t& table) {
  // The first non-empty key wins: a pass with displayname "Blur" and pixelshader "PsBlur" is named
  // Blur, and one with only a vertexshader takes that entry point.
  for (const char* key : {"displayname", "pixelshader", "vertexshader", "computeshader", "geometryshader"}) {
    const std::string name = table.get_string(key, "");
    if (!name.empty()) return name;
  }
  // Empty when none is set, so the owner label gets no parenthesised name.
  return {};
}

// Expects cbuffers to be an array of tables, each mapping a buffer name to an array of constant
// entries.
void add_cbuffer_lines(const value_t& cbuffers, const std::string& path, std::vector<std::string>& lines) {
  size_t element_position = 0;
  for (const auto& element : cbuffers.items) {
    // Counted before the kind check, so numbers keep the element's 1-based position even when
    // earlier elements were skipped.
    ++element_position;
    // A non-table element is skipped without a line of its own here.
    if (element->kind != value_kind_t::table) continue;
    for (const auto& [buffer, entries] : element->children) {
      // A buffer whose value is not an array gets one line naming its element's position, and its
      // contents are not walked.
      if (entries->kind != value_kind_t::array) {
        add_kind_line(*entries, path + ", cbuffers item " + std::to_string(element_position), buffer,
                      "an array", "none", lines);
        continue;
      }
      size_t position = 0;
      for (const auto& entry : entries->items) {
        ++position;
        // An entry is labelled by its name when it has one, otherwise by its 1-based position, as
        // in "a.toml, Globals time" or "a.toml, Globals item 3".
        const std::string name = entry->get_string("name", "");
        const std::string owner =
            path + ", " + buffer + " " + (name.empty() ? "item " + std::to_string(position) : name);
        append(lines, unknown_key_lines(*entry, owner, "a constant-buffer entry", entry_keys));
        add_kind_lines(*entry, owner, entry_rules, lines);
        // The type and default checks read the entry's children, so they run only for table
        // entries.
        if (entry->kind == value_kind_t::table) {
          // Type comes first, so an unknown type's line precedes the default line that depends on
          // it.
          add_type_line(*entry, owner, lines);
          add_default_line(*entry, owner, lines);
        }
      }
    }
  }
}

// Walks each pass in shaders, then its inputs, outputs and resources arrays, each with its own key
// list and rules.
void add_shaders_lines(const value_t& shaders, const std::string& path, std::vector<std::string>& lines) {
  struct slot_list_t {
    const char* key;
    const char* kind;
    const key_list_t* known;
    const std::vector<kind_rule_t>* rules;
  };
  // Pointers to the file-scope lists; the output entry's rules pointer also marks where the format
  // check applies.
  const slot_list_t slot_lists[] = {{"inputs", "an input", &input_keys, &input_rules},
                                    {"outputs", "an output", &output_keys, &output_rules},
                                    {"resources", "a resource", &resource_keys, &resource_rules}};
  // Built once per call, because the filename fallbacks depend on this file's path.
  const std::vector<kind_rule_t> rules = shaders_rules(path);
  size_t position = 0;
  for (const auto& element : shaders.items) {
    ++position;
    // When a name is found, the label carries it in parentheses, as in "a.toml, shaders item 2
    // (Blur)".
    const std::string name = pass_name(*element);
    const std::string owner =
        path + ", shaders item " + std::to_string(position) + (name.empty() ? "" : " (" + name + ")");
    append(lines, unknown_key_lines(*element, owner, "a shaders table", shaders_keys));
    add_kind_lines(*element, owner, rules, lines);
    for (const slot_list_t& list : slot_lists) {
      size_t slot_position = 0;
      for (const value_t& slot : element->get_array(list.key)) {
        ++slot_position;
        // Slots are numbered from 1 within their list, as in "..., inputs item 1".
        const std::string slot_owner = owner + ", " + list.key + " item " + std::to_string(slot_position);
        append(lines, unknown_key_lines(slot, slot_owner, list.kind, *list.known));
        add_kind_lines(slot, slot_owner, *list.rules, lines);
        // Comparing the rules pointer picks out outputs, the only list whose format must name a
        // render-target type.
        if (list.rules == &output_rules) add_format_line(slot, slot_owner, lines);
      }
    }
  }
}

// Scrambles a 64-bit value so that nearby inputs, such as consecutive item indices, give unrelated
// results.
uint64_t mixed(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Folds in the bytes one at a time, then the length, then mixes. The seed ties the same text to
// different results at different places.
uint64_t text_hash(std::string_view text, uint64_t seed) {
  uint64_t h = seed ^ 0xcbf29ce484222325ull;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return mixed(h ^ text.size());
}

// What the file says, as one number: each node's place (its keys and item numbers from the root)
// with its kind, payload and text, summed so that the order of a table's keys does not count. A
// walk with a stack of its own, so that any depth the reader made is walked.
uint64_t fingerprint(const value_t& root) {
  // Unsigned addition wraps on overflow, which is defined, and makes the total independent of the
  // order nodes are visited in.
  uint64_t sum = 0;
  // The root's place is 0. Each child's place is derived from its parent's, so the same text at
  // two places counts differently.
  std::vector<std::pair<const value_t*, uint64_t>> pending = {{&root, 0}};
  while (!pending.empty()) {
    const auto [node, place] = pending.back();
    pending.pop_back();
    // Place and kind seed the hash of the node's text, then each payload word is mixed in.
    uint64_t content = text_hash(node->text, mixed(place ^ static_cast<uint64_t>(node->kind)));
    for (int32_t word : node->payload.i) content = mixed(content ^ static_cast<uint32_t>(word));
    sum += content;
    // A child's place hashes its key with the parent's place, so renaming a key changes the
    // fingerprint but moving it within the table does not.
    for (const auto& [key, child] : node->children)
      if (child) pending.emplace_back(child.get(), text_hash(key, place));
    uint64_t index = 0;
    // Items get their 1-based index mixed in, so swapping two array items changes the fingerprint
    // while swapping two table keys does not.
    for (const auto& item : node->items)
      if (item) pending.emplace_back(item.get(), mixed(place ^ mixed(++index)));
  }
  return mixed(sum);
}

}  // namespace

std::vector<std::string> unknown_shader_file_keys(const value_t& root, const std::string& path) {
  // Lines come in a fixed order: root unknown keys, root kinds, then the cbuffers walk, then the
  // shaders walk.
  std::vector<std::string> lines = unknown_key_lines(root, path, "a shader file", file_keys);
  add_kind_lines(root, path, file_rules, lines);
  add_cbuffer_lines(root.get("cbuffers", value_kind_t::array), path, lines);
  add_shaders_lines(root.get("shaders", value_kind_t::array), path, lines);
  return lines;
}

void warn_unknown_shader_file_keys(const value_t& root, const std::string& path) {
  // Per path: the fingerprint of the text last checked and the lines last logged.
  struct checked_t {
    uint64_t text = 0;
    std::vector<std::string> logged;
  };
  // Function-local statics shared by every caller for the life of the program; the mutex guards
  // checked.
  static std::mutex mutex;
  static std::unordered_map<std::string, checked_t> checked;
  // Every compile task of the file's entry points reads it again: a text already checked is not
  // checked again, and a text saved anew is named only where its lines changed.
  const uint64_t text = fingerprint(root);
  {
    // The fingerprint is taken before locking, so concurrent tasks hash in parallel and only the
    // map access is serialized.
    std::lock_guard lock(mutex);
    // try_emplace inserts an empty record the first time a path is seen; added tells a first check
    // from a repeat.
    auto [found, added] = checked.try_emplace(path);
    // A first sight always proceeds, even if its fingerprint equals the default 0, because added
    // is true.
    if (!added && found->second.text == text) return;
    // Recorded before the walk, so another task meeting the same text meanwhile returns at the
    // check above instead of walking it too.
    found->second.text = text;
  }
  // The walk itself runs outside the lock.
  std::vector<std::string> lines = unknown_shader_file_keys(root, path);
  {
    std::lock_guard lock(mutex);
    std::vector<std::string>& last = checked[path].logged;
    // Editing a value the readers accept changes the fingerprint but not the lines, so nothing is
    // logged again.
    if (last == lines) return;
    last = lines;
  }
  // Logged outside the lock. The "%s" format keeps a percent sign in a line from being read as a
  // directive.
  for (const std::string& line : lines) LOG_WRN("%s", line.c_str());
}
