#pragma once
// The meshes of a glTF 2.0 scene, read once at load and drawn lit through the block's active
// camera into the targets the engine bound for the block.

#include <memory>
#include <string>

#include "blocks/scene_nodes.h"
#include "engine/block_base.h"

class render_pass_t;

class block_mesh_t final : public block_base_t {
 public:
  block_mesh_t();
  ~block_mesh_t() override;

  bool default_init() override;
  bool load(const serial::value_t& table) override;
  void add_table_keys(key_list_t& keys) const override;
  void save(serial::value_t& table) const override;
  void execute(const render_context_t& context) override;
  bool may_write_second_output() const override;
  std::vector<std::string> get_tags() const override { return {"cameras"}; }

  void build_passes();
  // Replaces the scene with the file's; false (and the scene emptied or kept) when it cannot be read.
  // A file that is there but unusable is named with its reason; a missing one is left to the caller,
  // which names the block and key as well.
  bool load_scene(const std::string& path);

  std::shared_ptr<render_pass_t> normal_pass;
  std::shared_ptr<render_pass_t> textured_pass;
  scene::scene_t meshes;
  std::string scene_file;
  // Whether the last load_scene found its file's bytes.
  bool scene_file_found = false;
};

block_ptr_t make_mesh_block();
