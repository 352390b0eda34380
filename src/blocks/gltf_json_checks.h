#pragma once
// Checks of a glTF file's JSON made before the glTF library reads it: the library's JSON reading
// recurses once per level of nesting, and it cuts the integers it keeps to the width of its fields,
// so a value it cannot hold would be read at another place without a word.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Deepest nesting of arrays and objects taken. glTF's own deepest path (root, meshes, a mesh, its
// primitives, a primitive, its extensions, an extension's mappings, a mapping, its variants) is ten
// levels; 64 leaves room for what authoring tools put in "extras" and keeps any recursive reader's
// stack to a few kilobytes.
inline constexpr size_t gltf_max_json_depth = 64;

// The deepest nesting of arrays and objects in the text, counted outside strings in one pass; the
// count stops one past `limit`.
size_t json_nesting_depth(std::string_view text, size_t limit = gltf_max_json_depth);

// The first integer property the reader uses (an index, count, offset, length, stride, mode or
// component type) that is not a whole number the library holds as written: a negative, fractional
// or non-numeric value, an index of 2^31 or more, or an offset, length or count of 2^32 or more (the
// file itself is smaller than 4 GB). None when all are.
std::optional<std::string> gltf_integer_problem(const nlohmann::ordered_json& root);
