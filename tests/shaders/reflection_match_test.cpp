// A cached reflection against the bytecode it was cached with, as the device read that bytecode:
// every slip of a stale cache (another stage's or shader's reflection, a binding gone or moved, a
// signature element gone or added) fails with what differs; a pair that belongs together passes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/shader_manager_fixture.h"
#include "platform/d3d11/shader_interface.h"
#include "shaders/cached_reflection.h"
#include "shaders/reflection_match.h"

namespace {

using shader_test::shader_manager_fixture_t;

class ReflectionMatchTest : public shader_manager_fixture_t {
 protected:
  // Reads an entry's cache file. The file name is lowercased before the lookup, and a missing file
  // gives an empty vector, which the caller asserts against.
  std::vector<uint8_t> cached(const std::string& entry, const char* extension) {
    std::string name = "shaders.test.hlsl." + entry + extension;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::ifstream in(base / "shaders/cache" / name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
  }

  // The device's reading of an entry's bytecode, created as the compile task creates it.
  translated_shader_t bytecode_of(int32_t stage, const std::string& entry) {
    const std::vector<uint8_t> code = cached(entry, ".spv");
    const translated_shader_t* found = nullptr;
    if (stage == SHADER_STAGE_PIXEL) {
      com_ptr_t<ID3D11PixelShader> shader;
      // The stage decides which create call reads the bytecode; any stage other than pixel or
      // vertex is created as a compute shader.
      EXPECT_EQ(device->CreatePixelShader(code.data(), code.size(), nullptr, &shader), S_OK) << entry;
      found = shader_interface_of(shader.get());
      // The interface is copied out before the shader object is released at the end of its branch.
      if (found) return *found;
    } else if (stage == SHADER_STAGE_VERTEX) {
      com_ptr_t<ID3D11VertexShader> shader;
      EXPECT_EQ(device->CreateVertexShader(code.data(), code.size(), nullptr, &shader), S_OK) << entry;
      found = shader_interface_of(shader.get());
      if (found) return *found;
    } else {
      com_ptr_t<ID3D11ComputeShader> shader;
      EXPECT_EQ(device->CreateComputeShader(code.data(), code.size(), nullptr, &shader), S_OK) << entry;
      found = shader_interface_of(shader.get());
      if (found) return *found;
    }
    ADD_FAILURE() << "no interface for " << entry;
    // An empty interface still goes on to match_reflection, so the case also fails on the mismatch
    // it produces.
    return {};
  }
};

// After a list changed, the records' names point at the strings that moved with them.
void repoint(cached_reflection_t& r) {
  // The records hold raw pointers into the owning strings. Erasing, copying or pushing elements
  // moves those strings, so the pointers are reset after every edit, and also when a case makes no
  // edit.
  for (auto* list : {&r.input_parameters, &r.output_parameters})
    for (auto& p : *list) p.record.SemanticName = p.name.c_str();
  for (auto& b : r.bound_resources) b.record.Name = b.name.c_str();
}

// Returns null when no binding has that name; move_binding then changes nothing.
cached_reflection_t::binding_t* binding_named(cached_reflection_t& r, const std::string& name) {
  for (auto& b : r.bound_resources)
    if (b.name == name) return &b;
  return nullptr;
}

}  // namespace

TEST_F(ReflectionMatchTest, EverySlipOfAStaleCacheNamesWhatDiffers) {
  using edit_t = std::function<void(cached_reflection_t&)>;
  struct case_t {
    const char* what;
    int32_t stage;
    const char* bytecode;
    const char* reflection;
    edit_t edit;
    const char* error;  // empty: the pair belongs together
  };
  // Each helper returns an edit that captures the name, and the slot where one is given, to run
  // later on the loaded reflection.
  const auto remove_binding = [](const char* name) {
    return [name](cached_reflection_t& r) {
      std::erase_if(r.bound_resources, [&](const auto& b) { return b.name == name; });
    };
  };
  const auto move_binding = [](const char* name, uint32_t slot) {
    return [name, slot](cached_reflection_t& r) {
      if (auto* b = binding_named(r, name)) b->record.BindPoint = slot;
    };
  };
  const auto remove_input = [](const char* semantic) {
    return [semantic](cached_reflection_t& r) {
      std::erase_if(r.input_parameters, [&](const auto& p) { return p.name == semantic; });
    };
  };
  // The first four cases pair bytecode with its own reflection and must match. The rest expect an
  // exact error text that names the register kind and number, such as t0 for a texture, s1 for a
  // sampler, b0 for a constant buffer and u0 for a UAV.
  const case_t cases[] = {
      {"a pixel shader with its own reflection", SHADER_STAGE_PIXEL, "PsTinted", "PsTinted", nullptr, ""},
      {"a sampling pixel shader with its own", SHADER_STAGE_PIXEL, "PsSampled", "PsSampled", nullptr, ""},
      {"a vertex shader with its own", SHADER_STAGE_VERTEX, "VsLayout", "VsLayout", nullptr, ""},
      {"a compute shader with its own", SHADER_STAGE_COMPUTE, "CsMain", "CsMain", nullptr, ""},
      {"the reflection of another stage", SHADER_STAGE_PIXEL, "PsTest", "VsLayout", nullptr,
       "the reflection is of a vertex shader, the bytecode of a pixel shader"},
      {"the reflection of another shader that reads less", SHADER_STAGE_PIXEL, "PsTinted", "PsTest", nullptr,
       "the bytecode binds source at t0, the reflection does not list it"},
      {"the reflection of another shader that reads more", SHADER_STAGE_PIXEL, "PsTest", "PsTinted", nullptr,
       "the reflection lists source at t0, the bytecode does not bind it"},
      {"a sampler missing", SHADER_STAGE_PIXEL, "PsSampled", "PsSampled", remove_binding("LinearWrapSampler"),
       "the bytecode binds LinearWrapSampler at s0, the reflection does not list it"},
      {"a sampler at another register", SHADER_STAGE_PIXEL, "PsSampled", "PsSampled",
       move_binding("sPoint", 4), "the reflection puts sPoint at s4, the bytecode at s1"},
      {"a texture at another register", SHADER_STAGE_PIXEL, "PsSampled", "PsSampled",
       move_binding("source", 1), "the reflection puts source at t1, the bytecode at t0"},
      {"a constant buffer at another register", SHADER_STAGE_PIXEL, "PsTinted", "PsTinted",
       move_binding("Params", 2), "the reflection puts Params at b2, the bytecode at b0"},
      {"a constant buffer missing", SHADER_STAGE_PIXEL, "PsTinted", "PsTinted", remove_binding("Params"),
       "the bytecode binds Params at b0, the reflection does not list it"},
      {"a buffer UAV at another register", SHADER_STAGE_COMPUTE, "CsMain", "CsMain",
       move_binding("results", 1), "the reflection puts results at u1, the bytecode at u0"},
      {"an input missing", SHADER_STAGE_PIXEL, "PsSampled", "PsSampled", remove_input("TEXCOORD"),
       "the bytecode has the input TEXCOORD0, the reflection does not list it"},
      {"a vertex input missing", SHADER_STAGE_VERTEX, "VsLayout", "VsLayout", remove_input("POSITION"),
       "the bytecode has the input POSITION0, the reflection does not list it"},
      {"an input of another index", SHADER_STAGE_PIXEL, "PsSampled", "PsSampled",
       [](cached_reflection_t& r) {
         // Changing the index leaves TEXCOORD1 in the reflection while the bytecode still has
         // TEXCOORD0, so the difference is reported from the reflection's side.
         for (auto& p : r.input_parameters)
           if (p.name == "TEXCOORD") p.record.SemanticIndex = 1;
       },
       "the reflection lists the input TEXCOORD1, the bytecode has none"},
      {"an output missing", SHADER_STAGE_PIXEL, "PsTinted", "PsTinted",
       [](cached_reflection_t& r) { r.output_parameters.clear(); },
       "the bytecode has the output SV_TARGET0, the reflection does not list it"},
      {"an output the bytecode lacks", SHADER_STAGE_VERTEX, "VsLayout", "VsLayout",
       [](cached_reflection_t& r) {
         // The extra output copies the first one so its other fields stay valid, and the
         // description's output count is raised to match the list's new length.
         auto extra = r.output_parameters.front();
         extra.name = "TEXCOORD";
         extra.record.SemanticIndex = 3;
         r.output_parameters.push_back(extra);
         r.description.OutputParameters += 1;
       },
       "the reflection lists the output TEXCOORD3, the bytecode has none"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case loads a fresh reflection, so one case's edits never reach the next.
    const std::vector<uint8_t> blob = cached(c.reflection, ".refl");
    ASSERT_FALSE(blob.empty());
    cached_reflection_t reflection;
    ASSERT_TRUE(reflection.load(blob.data(), blob.size()).has_value());
    if (c.edit) c.edit(reflection);
    // Repointing has to follow the edit, because erase and push_back may have moved the strings.
    repoint(reflection);
    // The stage is passed as well, so a vertex reflection against pixel bytecode is reported as a
    // stage mismatch rather than as a list of bindings.
    const auto matched = match_reflection(reflection, c.stage, bytecode_of(c.stage, c.bytecode));
    if (*c.error == 0) {
      EXPECT_TRUE(matched.has_value()) << matched.error();
    } else {
      EXPECT_FALSE(matched.has_value());
      // The error is read only when the match has failed.
      if (!matched) {
        EXPECT_EQ(matched.error(), c.error);
      }
    }
  }
}
