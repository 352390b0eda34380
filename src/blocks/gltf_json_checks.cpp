/*
 * Runs two checks on a glTF file before its library reads it. json_nesting_depth scans the raw
 * text once for bracket depth. gltf_integer_problem walks the parsed JSON for integer properties
 * outside the range the library keeps. checker_t holds the first problem found; once it is set, no
 * later value is recorded and the loops stop, so the message names only the first bad value. Each
 * top-level array is walked by each, with a prefix naming the item's position.
 */
#include "blocks/gltf_json_checks.h"

#include <cstdint>
#include <initializer_list>

#include <fmt/format.h>

size_t json_nesting_depth(std::string_view text, size_t limit) {
  size_t depth = 0, deepest = 0;
  bool in_string = false;
  // The scan stops once deepest passes limit, so the result is at most limit + 1; with limit 64
  // and 100 opening brackets it returns 65.
  for (size_t i = 0; i < text.size() && deepest <= limit; ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character, a quote included, does not end the string
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

namespace {

using json = nlohmann::ordered_json;

// What the library keeps in an int and what in a size_t (bounded by the file's own size).
constexpr uint64_t index_max = INT32_MAX;
// 4294967295 passes and 4294967296 is reported.
constexpr uint64_t size_max = UINT32_MAX;

struct checker_t {
  std::optional<std::string> problem;

  // Unsigned and signed integers are tested apart. A negative stored as signed fails the >= 0
  // test, and a float such as 3.0 or a string is neither kind, so it fails.
  static bool holds(const json& v, uint64_t max) {
    if (v.is_number_unsigned()) return v.get<uint64_t>() <= max;
    return v.is_number_integer() && v.get<int64_t>() >= 0 && uint64_t(v.get<int64_t>()) <= max;
  }
  void value(const json& v, const std::string& where, std::string_view key, uint64_t max) {
    if (problem || holds(v, max)) return;
    // Only numbers are shown, e.g. "accessor 2: count -1 is not a whole number from 0 to
    // 4294967295".
    const std::string shown = v.is_number() ? " " + v.dump() : "";
    problem = fmt::format("{}: {}{} is not a whole number from 0 to {}", where, key, shown, max);
  }
  void key(const json& object, const std::string& where, const char* key, uint64_t max) {
    // A non-object, or a missing key, is not a problem here.
    if (!object.is_object()) return;
    if (auto found = object.find(key); found != object.end()) value(*found, where, key, max);
  }
  void keys(const json& object, const std::string& where, std::initializer_list<const char*> names,
            uint64_t max) {
    for (const char* name : names) key(object, where, name, max);
  }
  void list(const json& object, const std::string& where, const char* name) {
    if (!object.is_object()) return;
    auto found = object.find(name);
    if (found == object.end() || !found->is_array()) return;
    // Named only when wrong: a scene may list a node many thousand times.
    for (size_t i = 0; i < found->size() && !problem; ++i)
      if (!holds((*found)[i], index_max))
        value((*found)[i], where, fmt::format("{} entry {}", name, i), index_max);
  }
  // Calls `each`(item, index) for every item of the root's array `name`.
  template <typename F>
  void each(const json& root, const char* name, F&& each_item) {
    auto found = root.find(name);
    if (found == root.end() || !found->is_array()) return;
    for (size_t i = 0; i < found->size() && !problem; ++i) each_item((*found)[i], i);
  }
};

}  // namespace

std::optional<std::string> gltf_integer_problem(const json& root) {
  // A non-object root yields no problem from this check.
  if (!root.is_object()) return std::nullopt;
  checker_t c;
  c.each(root, "accessors", [&](const json& a, size_t i) {
    const std::string where = fmt::format("accessor {}", i);
    c.keys(a, where, {"bufferView"}, index_max);
    // componentType is tested against the wider size limit, like the offset and count beside it.
    c.keys(a, where, {"byteOffset", "count", "componentType"}, size_max);
    if (!a.is_object() || !a.contains("sparse")) return;
    const json& sparse = a["sparse"];
    c.keys(sparse, where + " sparse", {"count"}, index_max);
    if (!sparse.is_object()) return;
    for (const char* part : {"indices", "values"})
      if (sparse.contains(part))
        c.keys(sparse[part], fmt::format("{} sparse {}", where, part),
               {"bufferView", "byteOffset", "componentType"}, index_max);
  });
  c.each(root, "bufferViews", [&](const json& v, size_t i) {
    const std::string where = fmt::format("buffer view {}", i);
    c.keys(v, where, {"buffer"}, index_max);
    c.keys(v, where, {"byteOffset", "byteLength", "byteStride"}, size_max);
  });
  c.each(root, "buffers",
         [&](const json& b, size_t i) { c.keys(b, fmt::format("buffer {}", i), {"byteLength"}, size_max); });
  c.each(root, "meshes", [&](const json& m, size_t i) {
    if (!m.is_object() || !m.contains("primitives") || !m["primitives"].is_array()) return;
    const json& primitives = m["primitives"];
    for (size_t p = 0; p < primitives.size() && !c.problem; ++p) {
      const json& primitive = primitives[p];
      const std::string where = fmt::format("mesh {} primitive {}", i, p);
      c.keys(primitive, where, {"indices", "mode"}, index_max);
      if (!primitive.is_object() || !primitive.contains("attributes")) continue;
      const json& attributes = primitive["attributes"];
      if (!attributes.is_object()) continue;
      // Every attribute value, whatever its name, is an accessor index.
      for (auto it = attributes.begin(); it != attributes.end(); ++it)
        c.value(it.value(), where, fmt::format("attribute {}", it.key()), index_max);
    }
  });
  c.each(root, "nodes", [&](const json& n, size_t i) {
    const std::string where = fmt::format("node {}", i);
    c.keys(n, where, {"mesh"}, index_max);
    c.list(n, where, "children");
  });
  // A scene's node list uses the same per-entry check as a node's children.
  c.each(root, "scenes", [&](const json& s, size_t i) { c.list(s, fmt::format("scene {}", i), "nodes"); });
  // Null when every checked value held.
  return c.problem;
}
