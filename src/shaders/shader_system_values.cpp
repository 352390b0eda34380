// The engine values that constant-buffer entries flagged sys receive, by their sys_name.
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "variables/engine_context.h"
#include "graphics/graphics_runtime.h"
#include "shaders/shader_cbuffer.h"
#include "support/systems.h"

namespace {

// Returns null when the engine context has no engine variables. Otherwise it returns whatever that
// store's find_variable gives for the name.
variable_ptr_t find_engine_variable(const std::string& name) {
  engine_variables_t* engine = engine_context->engine;
  return engine ? engine->find_variable(name) : nullptr;
}

// Points into the variable's value only when the value holds exactly value_type. A null variable
// or any other held type gives null, and callers then write nothing.
template <typename value_type>
const value_type* value_of(const variable_ptr_t& variable) {
  return variable ? std::get_if<value_type>(&variable->value.value) : nullptr;
}

// Links a sys_name to the way its value is written and to the engine variable that feeds it.
struct named_value_t {
  const char* sys_name;
  system_value_t value;
  const char* variable_name;
};

// Lookup is linear and stops at the first match. Several names share one variable: cam-lookAt
// reads cam-pos (with cam-dir as its second variable), and each Inv entry reads the same matrix as
// its forward entry and inverts it at write time.
constexpr named_value_t named_values[] = {
    {"time", system_value_t::float4_variable, "system::time"},
    {"cam-pos", system_value_t::float3_variable, "system::cam-pos"},
    {"cam-dir", system_value_t::float3_variable, "system::cam-dir"},
    {"cam-lookAt", system_value_t::look_at, "system::cam-pos"},
    {"cam-up", system_value_t::float3_variable, "system::cam-up"},
    {"cam-fov", system_value_t::float_variable, "system::cam-fov"},
    {"cam-near-plane", system_value_t::float_variable, "system::cam-near-plane"},
    {"cam-far-plane", system_value_t::float_variable, "system::cam-far-plane"},
    {"view", system_value_t::matrix, "system::view"},
    {"viewInv", system_value_t::inverse_matrix, "system::view"},
    {"viewProj", system_value_t::matrix, "system::viewProj"},
    {"viewProjInv", system_value_t::inverse_matrix, "system::viewProj"},
    {"proj", system_value_t::matrix, "system::proj"},
    {"projInv", system_value_t::inverse_matrix, "system::proj"},
    {"active-cam", system_value_t::int_variable, "system::active-cam"},
};
constexpr size_t named_value_count = sizeof(named_values) / sizeof(named_values[0]);

// The variables' names as strings made once, so that asking for a variable allocates nothing.
const std::string& variable_name_of(size_t index) {
  // Built on the first call, in table order, so index i here matches named_values[i].
  // resolve_system_value stores a pointer into this vector, which therefore must outlive every
  // entry.
  static const auto names = [] {
    std::vector<std::string> result;
    for (const named_value_t& named : named_values) result.emplace_back(named.variable_name);
    return result;
  }();
  return names[index];
}

const std::string& camera_direction_name() {
  static const std::string name = "system::cam-dir";
  return name;
}

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// Clears every cached result before resolving, so a changed sys_name never keeps the old variables
// or slot. Names outside the table stay engine_variable at slot 0 and are later looked up under
// sys_name itself. Example: "srv3_rcp4" matches "srv%d" with index 3, and its suffix selects
// resource_size_rcp for slot 3.
void cb_entry_t::resolve_system_value() {
  resolved_sys_name = sys_name;
  system_variable_name = nullptr;
  variable.reset();
  second_variable.reset();
  system_slot = 0;
  system_value = system_value_t::engine_variable;
  for (size_t i = 0; i < named_value_count; ++i) {
    if (sys_name != named_values[i].sys_name) continue;
    system_value = named_values[i].value;
    system_variable_name = &variable_name_of(i);
    return;
  }
  // Stays 0 when the digits are missing. For example, "rtx" matches no pattern and keeps
  // engine_variable.
  int index = 0;
  if (std::sscanf(sys_name.c_str(), "rt%d", &index) == 1) {
    system_value = system_value_t::target_size;
  } else if (std::sscanf(sys_name.c_str(), "srv%d", &index) == 1) {
    system_value = ends_with(sys_name, "_rcp4") ? system_value_t::resource_size_rcp : system_value_t::resource_size;
  }
  system_slot = index;
}

// Looks a variable up only while its cached pointer is empty. A variable missing now is therefore
// tried again on the next write.
void cb_entry_t::resolve_system_variables() {
  if (!variable) variable = find_engine_variable(system_variable_name ? *system_variable_name : sys_name);
  if (system_value == system_value_t::look_at && !second_variable)
    second_variable = find_engine_variable(camera_direction_name());
}

// The put lambda drops any write whose bytes would run past size or that has a negative offset,
// leaving those staging bytes as they were.
void cb_entry_t::write_system_value(uint8_t* staging, size_t size) {
  auto put = [&](const void* data, size_t bytes) {
    if (offset < 0 || static_cast<size_t>(offset) + bytes > size) return;
    std::memcpy(staging + offset, data, bytes);
  };
  auto put_value = [&]<typename value_type>() {
    if (const value_type* v = value_of<value_type>(variable)) put(v, sizeof(value_type));
  };

  // Resolves on the first write, or when sys_name no longer matches the name that was last
  // resolved.
  if (system_value == system_value_t::unresolved || sys_name != resolved_sys_name) resolve_system_value();
  const int index = system_slot;
  switch (system_value) {
    case system_value_t::target_size: {
      // A slot outside the runtime's range writes a zero extent rather than querying the runtime.
      const float2 extent = index >= 0 && index < RUNTIME_SLOT_COUNT ? S(runtime)->get_render_target_size(index) : float2{};
      return put(&extent, sizeof(extent));
    }
    case system_value_t::resource_size:
    case system_value_t::resource_size_rcp: {
      const bool bound = index >= 0 && index < RUNTIME_SLOT_COUNT && S(runtime)->has_shader_resource(index);
      const float2 extent = bound ? S(runtime)->get_shader_resource_size(index) : float2{};
      if (system_value == system_value_t::resource_size) return put(&extent, sizeof(extent));
      float4 reciprocal{};
      // Stays zero when nothing is bound or either side is 0, which avoids a division by zero.
      // Example: 1920×1080 gives {1/1920, 1/1080, 0, 0}, a 16-byte write.
      if (bound && extent.x != 0.0f && extent.y != 0.0f) reciprocal = {1.0f / extent.x, 1.0f / extent.y, 0.0f, 0.0f};
      return put(&reciprocal, sizeof(reciprocal));
    }
    default:
      break;
  }

  // Variable lookups happen only here, after the size cases, which need no variable.
  resolve_system_variables();
  switch (system_value) {
    case system_value_t::float4_variable:
      return put_value.operator()<float4>();
    case system_value_t::float3_variable:
      return put_value.operator()<float3>();
    case system_value_t::float_variable:
      return put_value.operator()<float>();
    case system_value_t::int_variable:
      return put_value.operator()<int32_t>();
    case system_value_t::look_at: {
      const float3* p = value_of<float3>(variable);
      const float3* d = value_of<float3>(second_variable);
      if (!p || !d) return;
      // Position plus direction. For example, pos (0,0,-5) with dir (0,0,1) gives (0,0,-4).
      const float3 look_at{p->x + d->x, p->y + d->y, p->z + d->z};
      return put(&look_at, sizeof(look_at));
    }
    case system_value_t::matrix:
    case system_value_t::inverse_matrix: {
      const float4x4* matrix = value_of<float4x4>(variable);
      if (!matrix) return;
      // Writes the transpose of the variable's matrix, or of its inverse for the Inv entries.
      const float4x4 columns =
          mat4_transpose(system_value == system_value_t::inverse_matrix ? mat4_inverse(*matrix) : *matrix);
      return put(&columns, sizeof(columns));
    }
    case system_value_t::engine_variable:
      // Checks the bound against the packed size of the variable's type, the same rule put keeps
      // for the fixed-size cases.
      if (!variable || offset < 0 || static_cast<size_t>(offset) + constant_value_size(variable->type) > size)
        return;
      pack_variable_constant(*variable, staging + offset);
      return;
    default:
      return;
  }
}
