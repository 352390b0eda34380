/*
 * Reads and writes one bound input as a table under the keys of bound_input_keys, and builds the
 * layer input that new blocks use. load keeps a field's current value when its key is missing,
 * except "dim" and "is-dynamic", which fall back to fixed values.
 */
#include "engine/bound_input.h"

#include "variables/checked_read.h"

using serial::value_kind_t;

const key_list_t bound_input_keys = {"displayname",  "type",     "mode",  "dim",          "system-texture",
                                     "texture-path", "block-id", "layer", "layer_offset", "is-dynamic"};

void bound_input_t::load(const serial::value_t& table) {
  display_name = read_string(table, "displayname", display_name);
  type = read_int(table, "type", type);
  mode = read_int(table, "mode", mode);
  const serial::value_t& dim_value = table.get("dim", value_kind_t::int2);
  // A missing "dim", or one that is not an int2, reads as (1, 1), not the struct's default of
  // (256, 256).
  dim = dim_value.valid ? int2{dim_value.payload.i[0], dim_value.payload.i[1]} : int2{1, 1};
  system_texture = read_string(table, "system-texture", system_texture);
  texture_path = read_string(table, "texture-path", texture_path);
  block_id = read_int(table, "block-id", block_id);
  layer = read_int(table, "layer", layer);
  layer_offset = read_int(table, "layer_offset", layer_offset);
  // A missing key reads false, though a new entry defaults to true.
  is_dynamic = read_bool(table, "is-dynamic", false);
}

void bound_input_t::save(serial::value_t& table) const {
  auto add_int = [&](const char* key, int32_t value) {
    table.add(key, value_kind_t::int_)->payload.i[0] = value;
  };
  table.add_string("displayname", display_name);
  add_int("type", type);
  add_int("mode", mode);
  serial::value_t* dim_value = table.add("dim", value_kind_t::int2);
  dim_value->payload.i[0] = dim.x;
  dim_value->payload.i[1] = dim.y;
  table.add_string("system-texture", system_texture);
  table.add_string("texture-path", texture_path);
  add_int("block-id", block_id);
  add_int("layer", layer);
  add_int("layer_offset", layer_offset);
  // The bool is stored in the integer payload as 1 or 0, which read_bool then reads back.
  table.add("is-dynamic", value_kind_t::bool_)->payload.i[0] = is_dynamic ? 1 : 0;
}

bound_input_t make_layer_input(const std::string& display_name, int32_t layer) {
  bound_input_t input;
  input.display_name = display_name;
  input.type = BOUND_INPUT_LAYER;
  // Offset 1 reads the block one position below, as the header's "directly below" requires.
  input.layer_offset = 1;
  input.layer = layer;
  return input;
}
