/*
 * Checks that a cached reflection agrees with the bytecode it was cached with, for one shader
 * stage. match_reflection compares the program type in the upper half of the description's Version
 * with the one the stage implies, then builds binding lists from both sides and pairs them by
 * register class and name before comparing registers. For every stage but compute it then builds
 * sorted lists of upper-cased semantic and index pairs for inputs and outputs and compares them as
 * multisets. The first difference found becomes the error text; agreement returns an empty
 * success.
 */
#include "shaders/reflection_match.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

#include <fmt/printf.h>

#include "shaders/cached_reflection.h"
#include "shaders/shader_request.h"

namespace {

// A register the shader binds: its class letter (b, t, s, u), its number and the resource's name.
struct binding_key_t {
  char register_class = 0;
  // Compared only after an entry has been paired by class and name.
  uint32_t slot = 0;
  std::string name;
};

// A signature element: the upper-cased semantic and its index.
using semantic_key_t = std::pair<std::string, uint32_t>;

// The register class of a bound resource; 0 for kinds the tables never take (tbuffers).
char register_class_of(uint32_t input_type) {
  // A zero result makes reflected_bindings drop the resource, so a tbuffer is never compared.
  switch (input_type) {
    case D3D_SIT_CBUFFER:
      return 'b';
    case D3D_SIT_TEXTURE:
    case D3D_SIT_STRUCTURED:
    case D3D_SIT_BYTEADDRESS:
      return 't';
    case D3D_SIT_SAMPLER:
      return 's';
    case D3D_SIT_UAV_RWTYPED:
    case D3D_SIT_UAV_RWSTRUCTURED:
    case D3D_SIT_UAV_RWBYTEADDRESS:
    case D3D_SIT_UAV_APPEND_STRUCTURED:
    case D3D_SIT_UAV_CONSUME_STRUCTURED:
    case D3D_SIT_UAV_RWSTRUCTURED_WITH_COUNTER:
      return 'u';
    default:
      return 0;
  }
}

// D3D11_SHADER_DESC::Version carries the program type in its upper half.
uint32_t program_type_of(int32_t stage) {
  // These numbers are the ones program_type_name reads back. An unknown stage gives UINT32_MAX,
  // which no Version >> 16 can equal, so any reflection with a nonzero Version then reports a
  // mismatch.
  switch (stage) {
    case SHADER_STAGE_PIXEL:
      return 0;
    case SHADER_STAGE_VERTEX:
      return 1;
    case SHADER_STAGE_GEOMETRY:
      return 2;
    case SHADER_STAGE_COMPUTE:
      return 5;
    default:
      return UINT32_MAX;
  }
}

// Hull (3) and domain (4) only ever come from a reflection, since program_type_of never returns
// them.
const char* program_type_name(uint32_t type) {
  switch (type) {
    case 0:
      return "pixel";
    case 1:
      return "vertex";
    case 2:
      return "geometry";
    case 3:
      return "hull";
    case 4:
      return "domain";
    case 5:
      return "compute";
    default:
      return "unknown";
  }
}

// Null becomes an empty string. Upper-casing makes "texcoord" and "TEXCOORD" compare equal.
std::string upper(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::vector<binding_key_t> reflected_bindings(reflection_interface_t& reflection,
                                              const D3D11_SHADER_DESC& desc) {
  std::vector<binding_key_t> out;
  for (uint32_t i = 0; i < desc.BoundResources; ++i) {
    D3D11_SHADER_INPUT_BIND_DESC binding{};
    // A failed query ends the list there; the resources it would have listed then surface as
    // bytecode-only differences.
    if (FAILED(reflection.get_resource_binding_desc(i, &binding))) break;
    if (const char c = register_class_of(binding.Type))
      out.push_back({c, binding.BindPoint, binding.Name ? binding.Name : ""});
  }
  return out;
}

// Order does not matter, since matching looks entries up by class and name. A storage buffer lands
// under u when writable and under t otherwise.
std::vector<binding_key_t> bytecode_bindings(const translated_shader_t& bytecode) {
  std::vector<binding_key_t> out;
  for (const auto& buffer : bytecode.constant_buffers) out.push_back({'b', buffer.slot, buffer.name});
  for (const auto& texture : bytecode.textures) {
    // One texture read through several samplers is one register.
    const bool seen = std::any_of(out.begin(), out.end(), [&](const binding_key_t& b) {
      return b.register_class == 't' && b.slot == texture.texture_slot && b.name == texture.texture_name;
    });
    if (!seen) out.push_back({'t', texture.texture_slot, texture.texture_name});
  }
  for (const auto& sampler : bytecode.samplers) out.push_back({'s', sampler.slot, sampler.name});
  for (const auto& buffer : bytecode.storage_buffers)
    out.push_back({buffer.writable ? 'u' : 't', buffer.slot, buffer.name});
  for (const auto& image : bytecode.storage_images) out.push_back({'u', image.slot, image.name});
  return out;
}

// A linear search that ignores the slot; with two entries of the same class and name, the first
// one wins.
const binding_key_t* find_by_name(const std::vector<binding_key_t>& list, const binding_key_t& key) {
  for (const binding_key_t& b : list)
    if (b.register_class == key.register_class && b.name == key.name) return &b;
  return nullptr;
}

// The first pass needs each reflected entry to have a bytecode partner at the same slot. For
// example, reflection b0 against bytecode b1 for the same name yields "puts Globals at b0, the
// bytecode at b1". The second pass only catches bytecode names the reflection lacks.
tl::expected<void, std::string> match_bindings(const std::vector<binding_key_t>& reflected,
                                               const std::vector<binding_key_t>& bytecode) {
  for (const binding_key_t& r : reflected) {
    const binding_key_t* b = find_by_name(bytecode, r);
    if (!b)
      return tl::unexpected(fmt::sprintf("the reflection lists %s at %c%u, the bytecode does not bind it",
                                         r.name, r.register_class, r.slot));
    if (b->slot != r.slot)
      return tl::unexpected(fmt::sprintf("the reflection puts %s at %c%u, the bytecode at %c%u", r.name,
                                         r.register_class, r.slot, b->register_class, b->slot));
  }
  for (const binding_key_t& b : bytecode)
    if (!find_by_name(reflected, b))
      return tl::unexpected(fmt::sprintf("the bytecode binds %s at %c%u, the reflection does not list it",
                                         b.name, b.register_class, b.slot));
  return {};
}

// The query callable lets inputs and outputs share this loop. Sorting is what lets match_signature
// use set_difference.
template <typename query_t>
std::vector<semantic_key_t> reflected_signature(uint32_t count, query_t query) {
  std::vector<semantic_key_t> out;
  for (uint32_t i = 0; i < count; ++i) {
    D3D11_SIGNATURE_PARAMETER_DESC parameter{};
    if (FAILED(query(i, &parameter))) break;
    out.emplace_back(upper(parameter.SemanticName), parameter.SemanticIndex);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<semantic_key_t> bytecode_signature(const std::vector<translated_varying_t>& varyings) {
  std::vector<semantic_key_t> out;
  for (const translated_varying_t& v : varyings)
    out.emplace_back(upper(v.semantic.c_str()), v.semantic_index);
  std::sort(out.begin(), out.end());
  return out;
}

// Both lists must be sorted. Differences count duplicates, so TEXCOORD0 twice in the reflection
// and once in the bytecode leaves one TEXCOORD0 in only_reflected. The error names the smallest
// differing pair, not the first one declared.
tl::expected<void, std::string> match_signature(const char* direction,
                                                const std::vector<semantic_key_t>& reflected,
                                                const std::vector<semantic_key_t>& bytecode) {
  std::vector<semantic_key_t> only_reflected, only_bytecode;
  std::set_difference(reflected.begin(), reflected.end(), bytecode.begin(), bytecode.end(),
                      std::back_inserter(only_reflected));
  std::set_difference(bytecode.begin(), bytecode.end(), reflected.begin(), reflected.end(),
                      std::back_inserter(only_bytecode));
  // When both sides differ, the reflection-only pair is the one reported.
  if (!only_reflected.empty())
    return tl::unexpected(fmt::sprintf("the reflection lists the %s %s%u, the bytecode has none", direction,
                                       only_reflected.front().first, only_reflected.front().second));
  if (!only_bytecode.empty())
    return tl::unexpected(fmt::sprintf("the bytecode has the %s %s%u, the reflection does not list it",
                                       direction, only_bytecode.front().first, only_bytecode.front().second));
  return {};
}

}  // namespace

tl::expected<void, std::string> match_reflection(reflection_interface_t& reflection, int32_t stage,
                                                 const translated_shader_t& bytecode) {
  // Zero-initialised, so a reflection that fills nothing yields Version 0 and zero counts, and
  // every list built from it is empty.
  D3D11_SHADER_DESC desc{};
  reflection.get_desc(&desc);
  // A blob without a description says nothing of its stage; its empty lists are compared below.
  const uint32_t reflected_type = desc.Version >> 16;
  const uint32_t expected_type = program_type_of(stage);
  if (desc.Version != 0 && reflected_type != expected_type)
    return tl::unexpected(fmt::sprintf("the reflection is of a %s shader, the bytecode of a %s shader",
                                       program_type_name(reflected_type), program_type_name(expected_type)));

  // Resources are checked before signatures, so a resource mismatch hides any signature mismatch.
  if (auto bound = match_bindings(reflected_bindings(reflection, desc), bytecode_bindings(bytecode)); !bound)
    return bound;

  // Compute shaders have no signatures; their thread ids are not parameters.
  if (stage == SHADER_STAGE_COMPUTE) return {};
  auto inputs =
      reflected_signature(desc.InputParameters, [&](uint32_t i, D3D11_SIGNATURE_PARAMETER_DESC* out) {
        return reflection.get_input_parameter_desc(i, out);
      });
  if (auto matched = match_signature("input", inputs, bytecode_signature(bytecode.inputs)); !matched)
    return matched;
  auto outputs =
      reflected_signature(desc.OutputParameters, [&](uint32_t i, D3D11_SIGNATURE_PARAMETER_DESC* out) {
        return reflection.get_output_parameter_desc(i, out);
      });
  return match_signature("output", outputs, bytecode_signature(bytecode.outputs));
}
