/*
 * Reads the glTF file named in the block's "scene" table into scene meshes with their own or
 * shared device buffers, then draws them each frame through the active camera. load reads the
 * table and calls load_scene, which turns each read node into a mesh, lets nodes with the same
 * arrays share buffers, builds the ordered draw list and links parents and children. Passes are
 * built only after a successful read or in default_init. execute takes the camera at the block's
 * local time and draws every draw-list entry whose flags pick a pass and whose buffers both exist.
 */
#include "blocks/block_mesh.h"

#include <algorithm>
#include <utility>

#include "blocks/gltf_meshes.h"
#include "blocks/shader_constants.h"
#include "engine/block_factory.h"
#include "files/filesystem.h"
#include "graphics/graphics_resources.h"
#include "graphics/graphics_runtime.h"
#include "graphics/input_layout.h"
#include "graphics/render_target.h"
#include "shaders/render_pass.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/systems.h"
#include "variables/checked_read.h"
#include "variables/serializer_aux.h"

namespace {

constexpr const char* shader_file = "shaders/mesh.hlsl";

// `arrays` holds the vertices and indices `data` draws; when it is another node's, `shared` is that
// node's mesh, whose buffers are drawn again rather than uploaded again.
std::unique_ptr<scene::mesh_t> make_scene_mesh(const gltf_mesh_data_t& data, const gltf_mesh_data_t& arrays,
                                               const scene::mesh_t* shared) {
  auto mesh = std::make_unique<scene::mesh_t>();
  mesh->name = data.name;
  mesh->flags = data.flags;
  mesh->vertex_count = data.vertex_count;
  // The index count comes from `arrays`, so a node reusing another node's arrays draws that node's
  // full index range.
  mesh->index_count = uint32_t(arrays.indices.size());
  mesh->transform = data.transform;
  // Shared meshes return early and create no buffers of their own.
  if (shared) {
    mesh->vertex_buffer = shared->vertex_buffer;
    mesh->index_buffer = shared->index_buffer;
    return mesh;
  }
  // Without the systems or the resource service the mesh keeps null buffers, and execute skips it.
  if (graphics_resources_t* resources = g_systems ? S(resources) : nullptr) {
    // A mesh with no vertices or a zero stride gets no vertex buffer; the stride is scaled by four
    // before it goes to the device.
    if (data.vertex_count > 0 && data.stride > 0)
      mesh->vertex_buffer = resources->create_vertex_buffer(int(data.vertex_count), int(data.stride * 4),
                                                            data.vertices.data(), false);
    if (!data.indices.empty())
      mesh->index_buffer = resources->create_index_buffer(int(data.indices.size()), DXGI_FORMAT_R32_UINT,
                                                          data.indices.data(), false);
  }
  return mesh;
}

}  // namespace

block_mesh_t::block_mesh_t()
    : block_base_t("mesh"), normal_pass(make_render_pass()), textured_pass(make_render_pass()) {}

block_mesh_t::~block_mesh_t() = default;

bool block_mesh_t::default_init() {
  if (!block_base_t::default_init()) return false;
  build_passes();
  return true;
}

// Both passes use the same pixel shader and states and differ only in vertex layout: position and
// normal, or position, normal and texture coordinate.
void block_mesh_t::build_passes() {
  normal_pass->load_vertex_shader_with_layout(shader_file, "VsMeshPN", {VF_POS, VF_NORMAL});
  normal_pass->load_pixel_shader(shader_file, "PsMesh");
  normal_pass->set_states(2, 1, 1);
  textured_pass->load_vertex_shader_with_layout(shader_file, "VsMeshPNT", {VF_POS, VF_NORMAL, VF_TEX2});
  textured_pass->load_pixel_shader(shader_file, "PsMesh");
  textured_pass->set_states(2, 1, 1);
  textured_pass->create_samplers_from_shader();
}

bool block_mesh_t::load(const serial::value_t& table) {
  if (!block_base_t::load(table)) return false;
  const serial::value_t& scene_table = read_table(table, "scene");
  if (!scene_table.valid) {
    LOG_WRN("Unable to find scene object");
    return false;
  }
  // Only "filename" is expected inside the scene table; any other key is reported but not fatal.
  static const key_list_t scene_keys = {"filename"};
  warn_unknown_keys(scene_table, owner_path(table), "a scene", scene_keys);
  scene_file = read_string(scene_table, "filename", "");
  // One line names the block, the key and the file; a file that is there but unusable has had
  // its reason said by the reader.
  if (!load_scene(scene_file)) {
    LOG_WRN("%s: scene.filename %s: %s; the block draws nothing", escape_for_log(owner_path(table)).c_str(),
            escape_for_log(scene_file).c_str(),
            scene_file_found ? "Error loading scene" : "error loading mesh file");
    return false;
  }
  // Passes are built only once the scene has loaded, so a failed load leaves them as default_init
  // made them.
  build_passes();
  return true;
}

void block_mesh_t::save(serial::value_t& table) const {
  block_base_t::save(table);
  // The existing "scene" table is reused when the table already holds one; otherwise a new one is
  // added before the filename is written.
  serial::value_t* scene_table = &const_cast<serial::value_t&>(table.get("scene", serial::value_kind_t::table));
  if (!scene_table->valid) scene_table = table.add("scene", serial::value_kind_t::table);
  scene_table->add_string("filename", scene_file);
}

bool block_mesh_t::load_scene(const std::string& path) {
  byte_vector_t bytes;
  filesystem_t* files = g_systems ? S(filesystem) : nullptr;
  // A file past what the reader takes is refused by its size, before it is read.
  uint64_t size = 0;
  // A null filesystem leaves `taken` false and `size` zero, so the file counts as not found.
  const bool taken = files && files->read_file_at_most(path, gltf_max_file_bytes, bytes, size);
  // A file whose size passed the cap counts as found even though it was not read, so the caller
  // logs it as a scene error rather than a missing file.
  scene_file_found = taken || size > gltf_max_file_bytes;
  if (!scene_file_found) return false;
  // External buffers sit beside the glTF file.
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  auto read_beside = [&](const std::string& uri, uint64_t max_bytes, std::vector<uint8_t>& out,
                         uint64_t& file_size) {
    return files->read_file_at_most(folder + uri, max_bytes, out, file_size);
  };
  // An oversized file skips parsing and becomes an unreadable failure carrying gltf_too_large, so
  // it is logged on the next step.
  auto read = taken
                  ? read_gltf_meshes(std::span<const uint8_t>(bytes.data(), bytes.size()), read_beside, path)
                  : tl::unexpected(gltf_failure_t{gltf_error_t::unreadable, gltf_too_large});
  // An unreadable file returns before `meshes` is cleared, so the previous scene is kept.
  if (!read && read.error().error == gltf_error_t::unreadable) {
    LOG_WRN("Unable to read glTF file %s: %s", escape_for_log(path).c_str(),
            escape_message_for_log(read.error().problem).c_str());
    return false;
  }
  meshes.clear();
  // Any other failure leaves the scene emptied.
  if (!read) {
    LOG_INF("file has no scenes: %s", escape_for_log(path).c_str());
    return false;
  }
  std::vector<scene::mesh_t*> made;
  std::vector<std::pair<int, scene::mesh_t*>> draws;
  for (const gltf_mesh_data_t& data : *read) {
    // The shared entry is looked up in `made`, which holds only nodes already built, so
    // `arrays_of` must name an earlier entry.
    const bool shares = data.arrays_of >= 0;
    auto mesh = make_scene_mesh(data, shares ? (*read)[size_t(data.arrays_of)] : data,
                                shares ? made[size_t(data.arrays_of)] : nullptr);
    made.push_back(mesh.get());
    for (int slot : data.draw_slots) draws.emplace_back(slot, mesh.get());
    meshes.nodes.push_back(std::move(mesh));
  }
  // In the order the scene lists its nodes, each as often as it is listed.
  std::sort(draws.begin(), draws.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // A node listed in slots 2 and 0, with another in slot 1, gives the draw list first, second,
  // first.
  for (const auto& [slot, mesh] : draws) meshes.draw_list.push_back(mesh);
  // Links are made in a second pass because parent and child indices may point to nodes built
  // later.
  for (size_t i = 0; i < read->size(); ++i) {
    const gltf_mesh_data_t& data = (*read)[i];
    if (data.parent >= 0) made[i]->parent = made[size_t(data.parent)];
    for (int child : data.children) made[i]->children.push_back(made[size_t(child)]);
  }
  return true;
}

void block_mesh_t::execute(const render_context_t& context) {
  // The base logs the block's first frame, as every class's does.
  block_base_t::execute(context);
  block_camera_t* camera = get_active_camera();
  if (!camera) return;
  // The camera where it is now: its matrices alone would hold an animated camera at its start
  // while the production plays.
  const float t = context.local_time;
  const float3 eye = camera->get_pos(t);
  // Falls back to 16:9 when there is no first output or its viewport height is zero.
  float aspect = 16.0f / 9.0f;
  if (!context.outputs.empty() && context.outputs[0] && context.outputs[0]->viewport.Height > 0.0f)
    aspect = context.outputs[0]->viewport.Width / context.outputs[0]->viewport.Height;
  const float4x4 view = look_at_lh(eye, vec3_add(eye, camera->get_dir(t)), camera->get_up(t));
  const float4x4 projection =
      perspective_fov_lh(camera->get_fov(t), aspect, camera->get_near_plane(t), camera->get_far_plane(t));
  // The product is built and transposed once per frame and shared by every mesh drawn.
  const float4x4 view_projection = mat4_transpose(mat4_multiply(view, projection));
  for (scene::mesh_t* mesh : meshes.draw_list) {
    // Meshes whose flags are neither 3 nor 7 have no pass and are not drawn.
    render_pass_t* pass = mesh->flags == 3 ? normal_pass.get() : mesh->flags == 7 ? textured_pass.get() : nullptr;
    if (!pass || !mesh->vertex_buffer || !mesh->index_buffer) continue;
    S(runtime)->set_vertex_buffer(mesh->vertex_buffer.get());
    S(runtime)->set_index_buffer(mesh->index_buffer.get());
    set_shader_constant(pass->vs.get(), "cbMain", "objWorld", mat4_identity());
    set_shader_constant(pass->vs.get(), "cbMain", "viewProj", view_projection);
    set_shader_constant(pass->ps.get(), "cbMain", "cameraPos", eye);
    pass->draw_indexed(mesh->index_count, 0);
  }
}

block_ptr_t make_mesh_block() { return std::make_shared<block_mesh_t>(); }

namespace {
// Registers the "mesh" class name with the factory during static initialisation.
const block_class_registrar_t registrar{"mesh", make_mesh_block};
}  // namespace

void block_mesh_t::add_table_keys(key_list_t& keys) const {
  block_base_t::add_table_keys(keys);
  // Listing "scene" keeps the base key check from reporting it as unknown.
  keys.insert(keys.end(), {"scene"});
}

bool block_mesh_t::may_write_second_output() const {
  // True when either pass may write it, since execute may draw with both.
  return pass_may_write_second_output(normal_pass.get()) || pass_may_write_second_output(textured_pass.get());
}
