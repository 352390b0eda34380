#include "blocks/gltf_meshes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#define TINYGLTF_IMPLEMENTATION
#include "blocks/tiny_gltf_quiet.h"

#include <fmt/format.h>

#include "blocks/gltf_json_checks.h"
#include "blocks/gltf_meshes_buffers.h"
#include "support/log.h"
#include "support/log_text.h"

namespace {

using ordered_json = nlohmann::ordered_json;

// The accessor type as numbered in the messages: 1 scalar, 2 to 4 vectors, 5 to 7 matrices.
int type_number(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT2: return 5;
    case TINYGLTF_TYPE_MAT3: return 6;
    case TINYGLTF_TYPE_MAT4: return 7;
    default: return 0;
  }
}

// The attribute names of every primitive in the order the file lists them: the map of the parsed
// model is sorted by name, and which attributes are taken depends on their order.
using attribute_orders_t = std::vector<std::vector<std::vector<std::string>>>;

attribute_orders_t attribute_orders(const ordered_json& root) {
  attribute_orders_t orders;
  if (!root.is_object() || !root.contains("meshes") || !root["meshes"].is_array()) return orders;
  for (const ordered_json& mesh : root.at("meshes")) {
    auto& primitives = orders.emplace_back();
    if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
    for (const ordered_json& primitive : mesh["primitives"]) {
      auto& names = primitives.emplace_back();
      if (!primitive.is_object() || !primitive.contains("attributes")) continue;
      const ordered_json& attributes = primitive["attributes"];
      if (!attributes.is_object()) continue;
      for (auto it = attributes.begin(); it != attributes.end(); ++it) names.push_back(it.key());
    }
  }
  return orders;
}

int component_size(int component_type) {
  switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

int component_count(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4:
    case TINYGLTF_TYPE_MAT2: return 4;
    case TINYGLTF_TYPE_MAT3: return 9;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
  }
}

// An accessor's elements within its buffer: the first byte and the distance between elements.
// Empty when any element would lie outside the view or the view outside its buffer.
struct accessor_view_t {
  const uint8_t* data = nullptr;  // null when the accessor has no buffer view: it reads as zeros
  size_t stride = 0;
  int component_type = 0;
  int components = 0;
  bool normalized = false;
  size_t count = 0;
};

// What the meshes of one file may make together: the file's own bytes and its buffers' (each
// distinct source once, however many buffers name it) bound every accessor without data and, times
// a margin, the output: each distinct mesh once, however many nodes draw it.
// What the scene draws is bounded the same way, a mesh counted each time it is drawn, and by a
// fixed number of draws: every listed node is a draw of its own each frame, and a list of two
// bytes an entry would otherwise make a frame of a small file take minutes.
struct limits_t {
  uint64_t bytes_present = 0;
  uint64_t output_left = 0;  // bytes of vertices and indices still allowed
  uint64_t drawn_left = 0;   // bytes of vertices and indices the draws may still read
  static constexpr uint64_t output_per_byte = 64;
  static constexpr size_t max_draws = 1024;
};

// The parsed file and the bytes of its buffers, which the library's model does not hold.
struct file_t {
  const tinygltf::Model& model;
  const std::vector<std::span<const uint8_t>>& buffers;
};

// The bytes of a view of the file, or none when the view or its buffer is out of range.
std::optional<std::span<const uint8_t>> view_bytes(const file_t& file, int index) {
  const tinygltf::Model& model = file.model;
  if (index < 0 || size_t(index) >= model.bufferViews.size()) return std::nullopt;
  const tinygltf::BufferView& view = model.bufferViews[size_t(index)];
  if (view.buffer < 0 || size_t(view.buffer) >= file.buffers.size()) return std::nullopt;
  const std::span<const uint8_t> buffer = file.buffers[size_t(view.buffer)];
  if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset)
    return std::nullopt;
  return std::span<const uint8_t>(buffer.data() + view.byteOffset, view.byteLength);
}

std::optional<accessor_view_t> view_of(const file_t& file, const tinygltf::Accessor& accessor,
                                       const limits_t& limits, std::string& problem) {
  accessor_view_t v;
  v.component_type = accessor.componentType;
  v.components = component_count(accessor.type);
  v.normalized = accessor.normalized;
  v.count = accessor.count;
  const size_t element = size_t(component_size(accessor.componentType)) * size_t(v.components);
  if (element == 0) {
    problem = "an accessor of an unknown component type";
    return std::nullopt;
  }
  if (accessor.bufferView < 0) {
    // Without data every element reads as zero: its count is all that sizes the mesh.
    if (uint64_t(v.count) > limits.bytes_present) {
      problem = fmt::format("an accessor of {} elements without data in a file of {} bytes", v.count,
                            limits.bytes_present);
      return std::nullopt;
    }
    return v;
  }
  problem = "an accessor past the end of its data";
  const auto bytes = view_bytes(file, accessor.bufferView);
  if (!bytes) return std::nullopt;
  const size_t byte_stride = file.model.bufferViews[size_t(accessor.bufferView)].byteStride;
  // Elements of a view may not overlap (the format says a stride is at least the element's size).
  if (byte_stride != 0 && byte_stride < element) {
    problem =
        fmt::format("a buffer view stride of {} bytes under its {}-byte elements", byte_stride, element);
    return std::nullopt;
  }
  v.stride = byte_stride != 0 ? byte_stride : element;
  if (v.count > 0) {
    if (accessor.byteOffset > bytes->size()) return std::nullopt;
    const size_t room = bytes->size() - accessor.byteOffset;
    if (element > room || (v.count - 1) > (room - element) / v.stride) return std::nullopt;
  }
  problem.clear();
  v.data = bytes->data() + accessor.byteOffset;
  return v;
}

// One component as a float; normalised integers map to [0, 1] or [-1, 1].
float read_component(const uint8_t* p, int component_type, bool normalized) {
  auto load = [p]<typename T>(T) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
  };
  switch (component_type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const float f = float(load(int8_t{}));
      return normalized ? std::max(f / 127.0f, -1.0f) : f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
      const float f = float(load(uint8_t{}));
      return normalized ? f / 255.0f : f;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      const float f = float(load(int16_t{}));
      return normalized ? std::max(f / 32767.0f, -1.0f) : f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      const float f = float(load(uint16_t{}));
      return normalized ? f / 65535.0f : f;
    }
    case TINYGLTF_COMPONENT_TYPE_INT: return float(load(int32_t{}));
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return float(load(uint32_t{}));
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return load(float{});
    default: return 0.0f;
  }
}

void read_floats(const accessor_view_t& v, size_t i, float* out, int n) {
  const size_t size = size_t(component_size(v.component_type));
  for (int k = 0; k < n; ++k) {
    out[k] = v.data && k < v.components
                 ? read_component(v.data + v.stride * i + size * size_t(k), v.component_type, v.normalized)
                 : 0.0f;
  }
}

std::optional<uint32_t> read_index(const accessor_view_t& v, size_t j) {
  if (!v.data) return 0u;
  const uint8_t* p = v.data + v.stride * j;
  switch (v.component_type) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return uint32_t(*p);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t value;
      std::memcpy(&value, p, 2);
      return uint32_t(value);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t value;
      std::memcpy(&value, p, 4);
      return value;
    }
    default: return std::nullopt;
  }
}

// The elements a sparse accessor replaces: which ones (strictly increasing, within the accessor) and
// their new values, both tightly packed in views of their own.
struct sparse_t {
  accessor_view_t indices;
  accessor_view_t values;
};

// None without a problem for an accessor that replaces nothing.
std::optional<sparse_t> sparse_of(const file_t& file, const tinygltf::Accessor& accessor,
                                  std::string& problem) {
  if (!accessor.sparse.isSparse) return std::nullopt;
  const auto& sparse = accessor.sparse;
  if (sparse.count < 1 || size_t(sparse.count) > accessor.count) {
    problem = fmt::format("a sparse accessor replacing {} of its {} elements", sparse.count, accessor.count);
    return std::nullopt;
  }
  sparse_t out;
  out.indices.component_type = sparse.indices.componentType;
  out.indices.components = 1;
  out.indices.count = size_t(sparse.count);
  out.values.component_type = accessor.componentType;
  out.values.components = component_count(accessor.type);
  out.values.normalized = accessor.normalized;
  out.values.count = size_t(sparse.count);
  // Both lists are tightly packed: a stride their views may give does not apply.
  for (auto [list, view, offset, what] :
       {std::tuple{&out.indices, sparse.indices.bufferView, sparse.indices.byteOffset, "indices"},
        std::tuple{&out.values, sparse.values.bufferView, sparse.values.byteOffset, "values"}}) {
    list->stride = size_t(component_size(list->component_type)) * size_t(list->components);
    const auto bytes = view_bytes(file, view);
    if (list->stride == 0 || !bytes || offset < 0 || size_t(offset) > bytes->size() ||
        list->count > (bytes->size() - size_t(offset)) / list->stride) {
      problem = fmt::format("the sparse {} of an accessor past the end of their data", what);
      return std::nullopt;
    }
    list->data = bytes->data() + offset;
  }
  return out;
}

// Calls `replace`(element, value) for each element the accessor replaces; false with the problem when
// its indices are not integers that strictly increase within the accessor.
template <typename F>
bool replace_sparse(const sparse_t& sparse, size_t accessor_count, std::string& problem, F&& replace) {
  std::optional<uint32_t> previous;
  for (size_t k = 0; k < sparse.indices.count; ++k) {
    const std::optional<uint32_t> element = read_index(sparse.indices, k);
    if (!element || *element >= accessor_count || (previous && *element <= *previous)) {
      problem = element ? fmt::format("sparse index {} out of order or past the accessor's {} elements",
                                      *element, accessor_count)
                        : std::string("sparse indices that are not unsigned integers");
      return false;
    }
    previous = element;
    replace(size_t(*element), k);
  }
  return true;
}

float4x4 node_transform(const tinygltf::Node& node) {
  float4x4 m = mat4_identity();
  if (node.matrix.size() == 16) {
    // Column-major with column vectors is, float by float, row-major with row vectors.
    for (int k = 0; k < 16; ++k) m.m[k / 4][k % 4] = float(node.matrix[size_t(k)]);
    return m;
  }
  if (node.scale.size() == 3)
    for (int k = 0; k < 3; ++k) m.m[k][k] = float(node.scale[size_t(k)]);
  if (node.translation.size() == 3)
    for (int k = 0; k < 3; ++k) m.m[3][k] = float(node.translation[size_t(k)]);
  return m;
}

// The parts of a node's transform that move its mesh, in words ("translation and scale"); empty for
// none. The player draws a mesh where its vertices lie, so a file that needs them is named.
std::string transform_parts(const tinygltf::Node& node) {
  std::vector<const char*> parts;
  if (node.matrix.size() == 16) {
    for (int k = 0; k < 16; ++k)
      if (node.matrix[size_t(k)] != (k % 5 == 0 ? 1.0 : 0.0)) {
        parts.push_back("matrix");
        break;
      }
  } else {
    const auto differs = [](const std::vector<double>& v, size_t size, double rest, double last) {
      if (v.size() != size) return false;
      for (size_t k = 0; k < size; ++k)
        if (v[k] != (k + 1 == size ? last : rest)) return true;
      return false;
    };
    if (differs(node.translation, 3, 0.0, 0.0)) parts.push_back("translation");
    if (differs(node.rotation, 4, 0.0, 1.0)) parts.push_back("rotation");
    if (differs(node.scale, 3, 1.0, 1.0)) parts.push_back("scale");
  }
  std::string text;
  for (size_t k = 0; k < parts.size(); ++k)
    text += std::string(k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
  return text;
}

const char* mode_name(int mode) {
  switch (mode) {
    case TINYGLTF_MODE_POINTS:
      return "a point list";
    case TINYGLTF_MODE_LINE:
      return "a line list";
    case TINYGLTF_MODE_LINE_LOOP:
      return "a line loop";
    case TINYGLTF_MODE_LINE_STRIP:
      return "a line strip";
    case TINYGLTF_MODE_TRIANGLE_STRIP:
      return "a triangle strip";
    case TINYGLTF_MODE_TRIANGLE_FAN:
      return "a triangle fan";
    default:
      return "of an unknown mode";
  }
}

// A mesh as every message names it: by its name, or by its number when it has none.
std::string mesh_label(const tinygltf::Mesh& mesh, size_t mesh_index) {
  return mesh.name.empty() ? fmt::format("#{}", mesh_index) : escape_for_log(mesh.name);
}

// Why a mesh of the file draws nothing, for the author: the file, the mesh and the reason.
void warn_not_drawn(std::string_view file_name, const tinygltf::Mesh& mesh, size_t mesh_index,
                    const std::string& why) {
  const std::string label = mesh_label(mesh, mesh_index);
  LOG_WRN("glTF file %s: mesh %s is not drawn: %s", escape_for_log(file_name).c_str(), label.c_str(),
          why.c_str());
}

// One mesh of the file, or nothing (logged) when it cannot be drawn; data out of range fails the
// whole file with the problem.
std::optional<gltf_mesh_data_t> make_mesh(const file_t& file, size_t mesh_index,
                                          const std::vector<std::vector<std::string>>& orders,
                                          limits_t& limits, std::string_view file_name,
                                          std::string& problem) {
  const tinygltf::Model& model = file.model;
  const tinygltf::Mesh& mesh = model.meshes[mesh_index];
  const std::string label = mesh_label(mesh, mesh_index);
  const char* name = label.c_str();
  auto not_drawn = [&](const std::string& why) { warn_not_drawn(file_name, mesh, mesh_index, why); };
  if (mesh.primitives.empty()) {
    LOG_INF("Skipping mesh: %s - no primitives found", name);
    not_drawn("it has no primitives");
    return std::nullopt;
  }
  gltf_mesh_data_t out;
  out.name = mesh.name;
  std::optional<uint32_t> first_set;
  for (size_t p = 0; p < mesh.primitives.size(); ++p) {
    const tinygltf::Primitive& primitive = mesh.primitives[p];
    const bool has_indices = primitive.indices >= 0 && size_t(primitive.indices) < model.accessors.size();
    if (primitive.mode != TINYGLTF_MODE_TRIANGLES || !has_indices) {
      LOG_INF("Skipping mesh: %s - no indices found", name);
      not_drawn(primitive.mode != TINYGLTF_MODE_TRIANGLES
                    ? fmt::format("primitive {} is {}, not a triangle list", p, mode_name(primitive.mode))
                    : fmt::format("primitive {} has no indices", p));
      return std::nullopt;
    }
    // The position decides the vertex count wherever the file lists it: the order of a JSON
    // object's keys means nothing.
    size_t n = 0;
    if (auto found = primitive.attributes.find("POSITION"); found != primitive.attributes.end() &&
                                                            found->second >= 0 &&
                                                            size_t(found->second) < model.accessors.size()) {
      const tinygltf::Accessor& accessor = model.accessors[size_t(found->second)];
      if (accessor.type == TINYGLTF_TYPE_VEC3) n = accessor.count;
    }
    uint32_t set = 0;
    int cp = 0, cn = 0, ct = 0;
    const tinygltf::Accessor *position = nullptr, *normal = nullptr, *texcoord = nullptr;
    const std::vector<std::string> names = p < orders.size() ? orders[p] : std::vector<std::string>{};
    for (const std::string& attribute : names) {
      auto found = primitive.attributes.find(attribute);
      if (found == primitive.attributes.end()) continue;
      if (found->second < 0 || size_t(found->second) >= model.accessors.size()) {
        problem = fmt::format("mesh {}: {} names no accessor", label, attribute);
        return std::nullopt;
      }
      const tinygltf::Accessor& accessor = model.accessors[size_t(found->second)];
      if (attribute == "POSITION") {
        if (accessor.type == TINYGLTF_TYPE_VEC3) {
          position = &accessor, set |= GLTF_POSITION, cp = 3;
        } else {
          LOG_INF("Skipping pos attributes for %s - non compatible types found (%d)", name,
                  type_number(accessor.type));
        }
      } else if (attribute == "NORMAL") {
        if (accessor.type == TINYGLTF_TYPE_VEC3 && accessor.count == n) {
          normal = &accessor, set |= GLTF_NORMAL, cn = 3;
        } else {
          LOG_INF("Skipping normal attributes for %s - non compatible types found (%d)", name,
                  type_number(accessor.type));
        }
      } else if (attribute.starts_with("TEXCOORD")) {
        if (accessor.type == TINYGLTF_TYPE_VEC2 && accessor.count == n) {
          texcoord = &accessor, set |= GLTF_TEXCOORD, ct = 2;
        } else {
          LOG_INF("Skipping texcoord attributes for %s - non compatible types found (%d/%d)", name,
                  type_number(accessor.type), int(accessor.count));
        }
      }
    }
    if (first_set && set != *first_set) {
      LOG_INF("Skipping mesh: %s - attributes aren't consistent for all primitives", name);
      not_drawn(fmt::format("primitive {} has other attributes than primitive 0", p));
      return std::nullopt;
    }
    if (!first_set) first_set = set;
    out.flags |= set;

    const uint32_t stride = uint32_t(cp + cn + ct);
    out.stride = stride;
    const size_t base = out.vertex_count;
    // The vertex buffer's count and the rebased indices are 32-bit.
    if (n > size_t(UINT32_MAX) - base) {
      problem = fmt::format("mesh {}: more than 2^32 vertices", label);
      return std::nullopt;
    }
    const tinygltf::Accessor& index_accessor = model.accessors[size_t(primitive.indices)];
    struct source_t {
      const tinygltf::Accessor* accessor;
      int offset;  // in floats within a vertex
      int floats;
      std::optional<accessor_view_t> view;
      std::optional<sparse_t> sparse;
    };
    source_t sources[] = {{position, 0, 3, {}, {}},
                          {normal, cp, 3, {}, {}},
                          {texcoord, cp + cn, 2, {}, {}},
                          {&index_accessor, 0, 1, {}, {}}};
    for (source_t& source : sources) {
      if (!source.accessor) continue;
      source.view = view_of(file, *source.accessor, limits, problem);
      if (source.view) source.sparse = sparse_of(file, *source.accessor, problem);
      if (!problem.empty()) {
        problem = fmt::format("mesh {}: {}", label, problem);
        return std::nullopt;
      }
    }
    const accessor_view_t& index_view = *sources[3].view;
    const uint64_t output = (uint64_t(n) * stride + index_view.count) * 4;
    if (output > limits.output_left) {
      problem = fmt::format("mesh {}: more vertices and indices than {} bytes of file can hold", label,
                            limits.bytes_present);
      return std::nullopt;
    }
    limits.output_left -= output;
    out.vertices.resize((base + n) * stride);
    for (const source_t& source : std::span(sources, 3)) {
      if (!source.view) continue;
      // An offset, not a pointer: a primitive of no vertices leaves the array empty.
      const size_t first = base * stride + source.offset;
      auto vertex = [&](size_t i) { return out.vertices.data() + first + i * stride; };
      for (size_t i = 0; i < n; ++i) read_floats(*source.view, i, vertex(i), source.floats);
      // A sparse accessor is its base (or zeros) with some elements replaced.
      if (source.sparse && !replace_sparse(*source.sparse, n, problem, [&](size_t i, size_t k) {
            read_floats(source.sparse->values, k, vertex(i), source.floats);
          })) {
        problem = fmt::format("mesh {}: {}", label, problem);
        return std::nullopt;
      }
    }
    std::vector<std::optional<uint32_t>> indices(index_view.count);
    for (size_t j = 0; j < index_view.count; ++j) indices[j] = read_index(index_view, j);
    if (const auto& sparse = sources[3].sparse;
        sparse && !replace_sparse(*sparse, index_view.count, problem,
                                  [&](size_t j, size_t k) { indices[j] = read_index(sparse->values, k); })) {
      problem = fmt::format("mesh {}: {}", label, problem);
      return std::nullopt;
    }
    out.indices.reserve(out.indices.size() + index_view.count);
    for (const std::optional<uint32_t>& index : indices) {
      // An index past the primitive's vertices would make the draw read past the buffer.
      if (!index || *index >= n) {
        LOG_INF("Skipping mesh: %s - indices out of range", name);
        not_drawn(index ? fmt::format("index {} names a vertex past its {} vertices", *index, n)
                        : std::string("its indices are not unsigned integers"));
        return std::nullopt;
      }
      out.indices.push_back(*index + uint32_t(base));
    }
    out.vertex_count = uint32_t(base + n);
  }
  if (out.flags & GLTF_POSITION) {
    size_t not_finite = 0;
    for (size_t i = 0; i < out.vertex_count; ++i)
      for (size_t k = 0; k < 3; ++k) not_finite += !std::isfinite(out.vertices[i * out.stride + k]) ? 1 : 0;
    if (not_finite > 0)
      LOG_WRN("glTF file %s: mesh %s has %zu position components that are not finite numbers",
              escape_for_log(file_name).c_str(), name, not_finite);
  }
  // The block draws what has positions and normals.
  if ((out.flags & (GLTF_POSITION | GLTF_NORMAL)) != (GLTF_POSITION | GLTF_NORMAL))
    not_drawn(out.flags & GLTF_POSITION ? "it has no normals" : "it has no positions");
  return out;
}

std::string node_label(const tinygltf::Model& model, size_t index) {
  const std::string& name = model.nodes[index].name;
  return name.empty() ? fmt::format("#{}", index) : escape_for_log(name);
}

// Whether the node's mesh index is one of the file's meshes; when it is past them, the author is
// told, since the mesh meant would otherwise vanish without a word.
bool mesh_in_range(const tinygltf::Model& model, size_t node, std::string_view file_name) {
  const int mesh = model.nodes[node].mesh;
  if (mesh < 0 || size_t(mesh) < model.meshes.size()) return true;
  const size_t count = model.meshes.size();
  const std::string has = count == 0   ? std::string("no meshes")
                          : count == 1 ? std::string("only 1 mesh")
                                       : fmt::format("only {} meshes", count);
  LOG_WRN("glTF file %s: node %s names mesh %d, but the file has %s; it draws nothing",
          escape_for_log(file_name).c_str(), node_label(model, node).c_str(), mesh, has.c_str());
  return false;
}

std::string nodes_the_file_has(const tinygltf::Model& model) {
  const size_t count = model.nodes.size();
  return count == 0   ? std::string("no nodes")
         : count == 1 ? std::string("only 1 node")
                      : fmt::format("only {} nodes", count);
}

// A scene listing a node past the file's nodes: the author is told, as for a node's mesh.
void warn_node_past(const tinygltf::Model& model, size_t scene, int node, std::string_view file_name) {
  const std::string& name = model.scenes[scene].name;
  const std::string label = name.empty() ? fmt::format("#{}", scene) : escape_for_log(name);
  LOG_WRN("glTF file %s: scene %s names node %d, but the file has %s; it draws nothing",
          escape_for_log(file_name).c_str(), label.c_str(), node, nodes_the_file_has(model).c_str());
}

// A child index past the file's nodes links to nothing: named once per node and index, since the
// child meant would otherwise go missing from the hierarchy without a word.
void warn_children_past(const tinygltf::Model& model, std::string_view file_name) {
  std::set<int> named;
  for (size_t node = 0; node < model.nodes.size(); ++node) {
    named.clear();
    for (int child : model.nodes[node].children) {
      if ((child >= 0 && size_t(child) < model.nodes.size()) || !named.insert(child).second) continue;
      LOG_WRN("glTF file %s: node %s names child %d, but the file has %s; it is ignored",
              escape_for_log(file_name).c_str(), node_label(model, node).c_str(), child,
              nodes_the_file_has(model).c_str());
    }
  }
}

// One line for the file, however many nodes have a transform: the first such node drawn, and how
// many more there are.
void warn_transforms(const tinygltf::Model& model, const std::vector<size_t>& moved, std::string_view file_name) {
  if (moved.empty()) return;
  const tinygltf::Node& node = model.nodes[moved.front()];
  const bool quantized = std::find(model.extensionsRequired.begin(), model.extensionsRequired.end(),
                                   "KHR_mesh_quantization") != model.extensionsRequired.end();
  const std::string more =
      moved.size() > 1 ? fmt::format(", and so are the meshes of {} more nodes with one", moved.size() - 1) : "";
  LOG_WRN("glTF file %s: node %s has a %s, which the player does not apply: its mesh %s is drawn where its "
          "vertices lie%s%s",
          escape_for_log(file_name).c_str(), node_label(model, moved.front()).c_str(),
          transform_parts(node).c_str(), mesh_label(model.meshes[size_t(node.mesh)], size_t(node.mesh)).c_str(),
          more.c_str(),
          quantized ? "; the file is quantized (KHR_mesh_quantization), and only that scale and translation "
                      "put its vertices in place: write it with gltfpack -noq"
                    : "");
}

// Every mesh on a node below the scene's top-level nodes, each node once however it is reached.
void warn_child_meshes(const tinygltf::Model& model, const std::vector<int>& listed,
                       std::string_view file_name) {
  std::vector<bool> reached(model.nodes.size(), false);
  std::vector<size_t> queue;
  for (int index : listed) {
    if (index < 0 || size_t(index) >= model.nodes.size() || reached[size_t(index)]) continue;
    reached[size_t(index)] = true;
    queue.push_back(size_t(index));
  }
  for (size_t next = 0; next < queue.size(); ++next) {
    const size_t parent = queue[next];
    for (int child : model.nodes[parent].children) {
      if (child < 0 || size_t(child) >= model.nodes.size() || reached[size_t(child)]) continue;
      reached[size_t(child)] = true;
      queue.push_back(size_t(child));
      const int mesh = model.nodes[size_t(child)].mesh;
      if (mesh < 0 || !mesh_in_range(model, size_t(child), file_name)) continue;
      warn_not_drawn(
          file_name, model.meshes[size_t(mesh)], size_t(mesh),
          fmt::format("its node {} is a child of node {}, and only the scene's top-level nodes are drawn",
                      node_label(model, size_t(child)), node_label(model, parent)));
    }
  }
}

// The library opens no file: the buffers' files have been read beforehand, each once.
bool has_no_file(const std::string&, void*) { return false; }
std::string keep_path(const std::string& path, void*) { return path; }
bool read_nothing(std::vector<unsigned char>*, std::string* err, const std::string& uri, void*) {
  if (err) *err += "unable to read external file: " + uri + "\n";
  return false;
}
bool refuse_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "writing not allowed\n";
  return false;
}
bool skip_image(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                void*) {
  return true;
}

}  // namespace

tl::expected<std::vector<gltf_mesh_data_t>, gltf_failure_t> read_gltf_meshes(
    std::span<const uint8_t> bytes, const gltf_file_reader_t& read_file, std::string_view file_name) {
  if (bytes.size() > gltf_max_file_bytes)
    return tl::unexpected(gltf_failure_t{gltf_error_t::unreadable, gltf_too_large});
  auto refused = [](std::string problem) {
    return tl::unexpected(gltf_failure_t{gltf_error_t::unreadable, std::move(problem)});
  };
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::optional<std::span<const uint8_t>> bin;
  if (binary) {
    auto chunks = glb_chunks(bytes);
    if (!chunks) return refused(chunks.error());
    text = chunks->json;
    bin = chunks->bin;
  }
  // The library reads JSON by recursion, one call per level, and cuts integers to its fields' width:
  // the depth is counted in one pass and the integers checked before it sees the text.
  if (json_nesting_depth(text) > gltf_max_json_depth)
    return refused(fmt::format("JSON nested deeper than {} levels", gltf_max_json_depth));
  ordered_json root = ordered_json::parse(text.begin(), text.end(), nullptr, false);
  if (auto problem = gltf_integer_problem(root)) return refused(*problem);
  const attribute_orders_t orders = attribute_orders(root);
  // What the buffers hold is read here, each source once, and the library gets the JSON with the
  // buffers stood in for; a text that is no JSON object goes to the library as it is, for its words.
  gltf_buffers_t buffers;
  std::string library_text;
  if (root.is_object()) {
    auto taken = take_gltf_buffers(root, bin, binary, read_file);
    if (!taken) return refused(taken.error());
    buffers = std::move(*taken);
    library_text = root.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    root = ordered_json();
    text = library_text;
  }
  tinygltf::TinyGLTF loader;
  loader.SetFsCallbacks({has_no_file, keep_path, read_nothing, refuse_write, nullptr});
  loader.SetImageLoader(skip_image, nullptr);
  tinygltf::Model model;
  std::string err, warn;
  const bool loaded = loader.LoadASCIIFromString(&model, &err, &warn, text.data(), unsigned(text.size()), "");
  if (!loaded || model.buffers.size() != buffers.of_buffer.size()) {
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    return refused(err.empty() ? "not glTF" : err);
  }
  if (model.scenes.empty()) return tl::unexpected(gltf_failure_t{gltf_error_t::no_scenes, "no scenes"});
  const file_t file{model, buffers.of_buffer};
  limits_t limits;
  limits.bytes_present = bytes.size() + buffers.distinct_bytes;
  limits.output_left = limits.bytes_present * limits_t::output_per_byte;
  limits.drawn_left = limits.output_left;

  warn_children_past(model, file_name);
  // A node's parent is the node that lists it as a child.
  std::vector<int> parent_of(model.nodes.size(), -1);
  for (size_t i = 0; i < model.nodes.size(); ++i)
    for (int child : model.nodes[i].children)
      if (child >= 0 && size_t(child) < parent_of.size()) parent_of[size_t(child)] = int(i);

  const int scene_index = 0;
  std::vector<gltf_mesh_data_t> meshes;
  std::map<int, int> mesh_of_node;
  // Each mesh is converted once, by the first node that draws it; the nodes after it draw the same
  // arrays. Converting it for each node would let a list of nodes naming one large mesh multiply the
  // file's cost. A mesh that cannot be drawn is skipped once, with one line, however many name it.
  std::map<int, int> arrays_of_mesh;
  std::set<int> skipped_nodes, skipped_meshes, nodes_past;
  std::vector<size_t> moved;  // drawn nodes whose transform is not applied
  const std::vector<int>& listed = model.scenes[scene_index].nodes;
  size_t draws = 0;
  auto holder = [&](const gltf_mesh_data_t& mesh) -> const gltf_mesh_data_t& {
    return mesh.arrays_of >= 0 ? meshes[size_t(mesh.arrays_of)] : mesh;
  };
  // False, with the file's warning, when one more draw of the mesh would pass a bound.
  auto may_draw = [&](const gltf_mesh_data_t& mesh, size_t slot) {
    const gltf_mesh_data_t& arrays = holder(mesh);
    const uint64_t cost = (uint64_t(arrays.vertices.size()) + arrays.indices.size()) * 4;
    if (draws < limits_t::max_draws && cost <= limits.drawn_left) {
      ++draws;
      limits.drawn_left -= cost;
      return true;
    }
    const std::string why =
        draws == limits_t::max_draws
            ? fmt::format("a file draws at most {} times", limits_t::max_draws)
            : fmt::format("more would draw more vertices and indices than {} bytes of file allow",
                          limits.bytes_present);
    LOG_WRN("glTF file %s: only the first %zu of the scene's %zu nodes are drawn: %s",
            escape_for_log(file_name).c_str(), slot, listed.size(), why.c_str());
    return false;
  };
  for (size_t slot = 0; slot < listed.size(); ++slot) {
    const int node_index = listed[slot];
    if (node_index < 0 || size_t(node_index) >= model.nodes.size()) {
      if (nodes_past.insert(node_index).second) warn_node_past(model, scene_index, node_index, file_name);
      continue;
    }
    const tinygltf::Node& node = model.nodes[size_t(node_index)];
    if (node.mesh < 0 || skipped_nodes.contains(node_index)) continue;
    if (!mesh_in_range(model, size_t(node_index), file_name)) {
      skipped_nodes.insert(node_index);
      continue;
    }
    if (auto made = mesh_of_node.find(node_index); made != mesh_of_node.end()) {
      if (!may_draw(meshes[size_t(made->second)], slot)) break;
      meshes[size_t(made->second)].draw_slots.push_back(int(slot));
      continue;
    }
    if (skipped_meshes.contains(node.mesh)) continue;
    gltf_mesh_data_t entry;
    if (auto made = arrays_of_mesh.find(node.mesh); made != arrays_of_mesh.end()) {
      const gltf_mesh_data_t& arrays = meshes[size_t(made->second)];
      entry.name = arrays.name;
      entry.flags = arrays.flags;
      entry.stride = arrays.stride;
      entry.vertex_count = arrays.vertex_count;
      entry.arrays_of = made->second;
    } else {
      const size_t mesh_index = size_t(node.mesh);
      std::string problem;
      auto mesh =
          make_mesh(file, mesh_index,
                    mesh_index < orders.size() ? orders[mesh_index] : attribute_orders_t::value_type{},
                    limits, file_name, problem);
      if (!problem.empty()) return tl::unexpected(gltf_failure_t{gltf_error_t::unreadable, problem});
      if (!mesh) {
        skipped_meshes.insert(node.mesh);
        continue;
      }
      entry = std::move(*mesh);
    }
    if (!may_draw(entry, slot)) break;
    entry.node = node_index;
    entry.mesh = node.mesh;
    entry.draw_slots.push_back(int(slot));
    entry.transform = node_transform(node);
    if (!transform_parts(node).empty()) moved.push_back(size_t(node_index));
    if (entry.arrays_of < 0) arrays_of_mesh[node.mesh] = int(meshes.size());
    mesh_of_node[node_index] = int(meshes.size());
    meshes.push_back(std::move(entry));
  }
  warn_child_meshes(model, listed, file_name);
  warn_transforms(model, moved, file_name);
  for (gltf_mesh_data_t& mesh : meshes) {
    if (auto found = mesh_of_node.find(parent_of[size_t(mesh.node)]); found != mesh_of_node.end())
      mesh.parent = found->second;
    for (int child : model.nodes[size_t(mesh.node)].children)
      if (auto found = mesh_of_node.find(child); found != mesh_of_node.end()) mesh.children.push_back(found->second);
  }
  return meshes;
}
