// The shader tool's reflection blobs, read back byte by byte with a reader of the blob layout written
// here, so that the tool and the player's loader cannot drift apart unnoticed; and the tool's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// ---- a reader of the blob layout ----

struct blob_reader_t {
  // Held by reference, so the vector passed in must outlive the reader.
  const std::vector<uint8_t>& bytes;
  // Offset of the next unread byte; record, count and string move it forward only after a
  // successful read.
  size_t cursor = 0;

  uint32_t u32_at(size_t offset) const {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
  }
  // Copies the next `size` bytes. The check subtracts rather than adding to `cursor`, so it cannot
  // overflow. On a short blob it reports a non-fatal failure, leaves the cursor where it was and
  // returns `size` zero bytes, so later `field` calls on the record stay in bounds: with 10 bytes
  // and cursor 8, record(4) fails and returns four zeros.
  std::vector<uint8_t> record(size_t size) {
    if (bytes.size() - cursor < size) {
      ADD_FAILURE() << "blob ends inside a record at " << cursor;
      return std::vector<uint8_t>(size, 0);
    }
    std::vector<uint8_t> out(bytes.begin() + long(cursor), bytes.begin() + long(cursor + size));
    cursor += size;
    return out;
  }
  // A signed four-byte count in host byte order. A truncated blob yields 0 through the zero-filled
  // record, and a negative count makes the loops that use it run no times.
  int32_t count() {
    auto r = record(4);
    int32_t value = 0;
    std::memcpy(&value, r.data(), 4);
    return value;
  }
  // The length is reinterpreted as unsigned, so a stored -1 becomes 4294967295 and fails the bound
  // check instead of being used as a negative size. On failure the cursor stays just past the
  // length and the string is empty.
  std::string string() {
    const uint32_t length = static_cast<uint32_t>(count());
    if (bytes.size() - cursor < length) {
      ADD_FAILURE() << "string longer than the blob at " << cursor;
      return {};
    }
    std::string out(bytes.begin() + long(cursor), bytes.begin() + long(cursor + length));
    cursor += length;
    return out;
  }
};

// No bounds check: `offset + 4` must not exceed the record's size, which holds for records from
// `record` because they always have the requested length.
uint32_t field(const std::vector<uint8_t>& record, size_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, record.data() + offset, 4);
  return value;
}

// A fixed-size record that the blob follows with its name string.
struct named_record_t {
  std::vector<uint8_t> record;
  std::string name;
  uint32_t at(size_t offset) const { return field(record, offset); }
};

// Each constant-buffer variable is two records, each with its own string; the type's string is the
// HLSL type name, such as "float4".
struct variable_t {
  named_record_t desc;  // D3D11_SHADER_VARIABLE_DESC
  named_record_t type;  // D3D11_SHADER_TYPE_DESC
};

// A buffer description with its name and the variables read after it, in blob order.
struct buffer_t {
  named_record_t desc;  // D3D11_SHADER_BUFFER_DESC
  std::vector<variable_t> variables;
  // Linear search by name; the first match, or nullptr when none has it.
  const variable_t* variable(const std::string& name) const {
    for (const auto& v : variables)
      if (v.desc.name == name) return &v;
    return nullptr;
  }
};

// Members are filled in the order the blob stores them.
struct reflection_t {
  std::vector<uint8_t> description;  // D3D11_SHADER_DESC, 64-bit layout
  std::string creator;
  std::vector<named_record_t> inputs, outputs, bindings;
  std::vector<buffer_t> buffers;
  // Compared with the file size to show that nothing trails the last buffer.
  size_t end = 0;  // where the last buffer ended

  // First binding with the name, or nullptr.
  const named_record_t* binding(const std::string& name) const {
    for (const auto& b : bindings)
      if (b.name == name) return &b;
    return nullptr;
  }
  // Matches on the type at offset 8 as well as the name, since a name such as "particles" is both
  // a binding and a buffer of resource-binding information.
  const buffer_t* buffer(const std::string& name, uint32_t type) const {
    for (const auto& b : buffers)
      if (b.desc.name == name && b.desc.at(8) == type) return &b;
    return nullptr;
  }
};

// Reads the layout front to back: a 160-byte description, the creator string, then inputs, outputs
// and bindings (each a count, then per entry a 40-byte record and its name), then a buffer count
// and per buffer a 24-byte record, its name, a variable count and per variable a 48-byte record,
// name, 40-byte type record and type name. Strings are a four-byte length and that many bytes.
// With every list empty and an empty creator the blob is 160 + 4 + 3*4 + 4 = 180 bytes.
reflection_t read_reflection(const std::vector<uint8_t>& bytes) {
  reflection_t out;
  blob_reader_t reader{bytes};
  // Non-fatal, so a short blob still goes through the reads below, which then report where they
  // ran out.
  EXPECT_GE(bytes.size(), 160u);
  out.description = reader.record(160);
  out.creator = reader.string();
  // The three lists share one record layout and are read in this fixed order.
  for (auto* list : {&out.inputs, &out.outputs, &out.bindings}) {
    const int32_t n = reader.count();
    for (int32_t i = 0; i < n; ++i) {
      named_record_t r;
      r.record = reader.record(40);
      r.name = reader.string();
      list->push_back(r);
    }
  }
  const int32_t buffers = reader.count();
  for (int32_t i = 0; i < buffers; ++i) {
    buffer_t b;
    b.desc.record = reader.record(24);
    b.desc.name = reader.string();
    const int32_t variables = reader.count();
    for (int32_t j = 0; j < variables; ++j) {
      variable_t v;
      v.desc.record = reader.record(48);
      v.desc.name = reader.string();
      v.type.record = reader.record(40);
      v.type.name = reader.string();
      b.variables.push_back(v);
    }
    out.buffers.push_back(b);
  }
  // After a clean read this is the byte just past the last buffer.
  out.end = reader.cursor;
  return out;
}

// ---- running the tool ----

using test_support::slurp;

// Works under `base`, the scratch directory of the fixture it derives from.
class ReflectionBlobTest : public test_support::scratch_directory_test_t {
 protected:
  ReflectionBlobTest() : scratch_directory_test_t("reflection_blob") {}

  // Runs the tool over a content directory; its exit code, and what it printed in `output`.
  int run_tool(const fs::path& content) {
    // One log per fixture, overwritten by each run.
    const fs::path log = base / "tool.log";
    // Paths are single-quoted for the shell, so none may itself hold a single quote. stdout and
    // stderr both go to the log.
    const std::string command = std::string(PUMBLECRISP_SHADERC) + " --jobs 2 --content '" +
                                content.string() + "' --out '" + (base / "out").string() + "' --state '" +
                                (base / "state").string() + "' > '" + log.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    output = slurp(log);
    // A tool killed by a signal gives -1, which never matches the 0 or 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Cache names follow the manifest: "shaders/reflection.hlsl:PsReflect" is stored as
  // "shaders.reflection.hlsl.psreflect.refl".
  reflection_t reflection_of(const std::string& cache_name) {
    const std::string text = slurp(base / "out/shaders/cache" / cache_name);
    return read_reflection(std::vector<uint8_t>(text.begin(), text.end()));
  }

  // Paths are relative to the content directory; missing parent directories are created and an
  // existing file is truncated.
  void write(const std::string& relative, const std::string& text) {
    const fs::path path = base / "content" / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  // Everything the last `run_tool` printed.
  std::string output;
};

// D3D enumerations the records carry.
enum : uint32_t { sit_cbuffer = 0, sit_texture = 2, sit_sampler = 3, sit_structured = 5, sit_append = 9 };
// Compared with a buffer description's type at offset 8.
enum : uint32_t { ct_cbuffer = 0, ct_resource_bind_info = 3 };
// Compared with a type description's class at offset 0.
enum : uint32_t { svc_scalar = 0, svc_vector = 1, svc_matrix_columns = 3, svc_struct = 5 };
// Compared with a type description's base type at offset 4.
enum : uint32_t { svt_void = 0, svt_bool = 1, svt_int = 2, svt_float = 3, svt_uint = 19 };

TEST_F(ReflectionBlobTest, PixelShaderRecordsAreTheDirect3DOnes) {
  ASSERT_EQ(run_tool(PUMBLECRISP_TEST_DATA), 0) << output;
  const std::string manifest = slurp(base / "out/shadermanager.toml");
  // The five lines must appear together and in this order.
  EXPECT_NE(manifest.find("key = \"shaders/reflection.hlsl:PsReflect\"\n"
                          "code_path = \"shaders/cache/shaders.reflection.hlsl.psreflect.spv\"\n"
                          "reflection_path = \"shaders/cache/shaders.reflection.hlsl.psreflect.refl\"\n"
                          "filename = \"shaders/reflection.hlsl\"\nentrypoint = \"PsReflect\"\n"),
            std::string::npos)
      << manifest;
  const reflection_t r = reflection_of("shaders.reflection.hlsl.psreflect.refl");
  // Equal only if every record was read in full and no bytes follow the last buffer.
  EXPECT_EQ(r.end, slurp(base / "out/shaders/cache/shaders.reflection.hlsl.psreflect.refl").size());

  // The description: pixel shader 5.0 and the counts of the lists that follow.
  EXPECT_EQ(field(r.description, 0), 0x00000050u);
  // The header's counts must agree with the lists actually read from the body.
  EXPECT_EQ(field(r.description, 20), r.buffers.size());
  EXPECT_EQ(field(r.description, 24), r.bindings.size());
  EXPECT_EQ(field(r.description, 28), r.inputs.size());
  EXPECT_EQ(field(r.description, 32), r.outputs.size());
  EXPECT_FALSE(r.creator.empty());

  // Bound resources: {type, bind point, bind count, return type, dimension, samples or stride}.
  struct expected_binding_t {
    const char* name;
    uint32_t type, bind_point, return_type, dimension, samples;
  };
  const expected_binding_t bindings[] = {
      {"LinearWrapSampler", sit_sampler, 0, 0, 0, 0}, {"PointClampSampler", sit_sampler, 3, 0, 0, 0},
      {"albedo", sit_texture, 0, 5, 4, 0xFFFFFFFF},   {"depth", sit_texture, 1, 5, 4, 0xFFFFFFFF},
      {"particles", sit_structured, 2, 6, 1, 16},     {"spawned", sit_append, 2, 6, 1, 16},
      {"Material", sit_cbuffer, 2, 0, 0, 0},          {"Frame", sit_cbuffer, 0, 0, 0, 0},
  };
  // The table holds both structured buffers but no binding for the counter.
  EXPECT_EQ(r.bindings.size(), std::size(bindings));  // the append counter is not a resource of its own
  for (const auto& e : bindings) {
    SCOPED_TRACE(e.name);
    const named_record_t* b = r.binding(e.name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->at(8), e.type);
    EXPECT_EQ(b->at(12), e.bind_point);
    // Every binding here has a bind count of one.
    EXPECT_EQ(b->at(16), 1u);
    EXPECT_EQ(b->at(24), e.return_type);
    EXPECT_EQ(b->at(28), e.dimension);
    EXPECT_EQ(b->at(32), e.samples);
  }
  EXPECT_EQ(r.binding("albedo")->at(20), 0xCu);  // four components

  // Constant buffers: type, variable count, size.
  const buffer_t* material = r.buffer("Material", ct_cbuffer);
  const buffer_t* frame = r.buffer("Frame", ct_cbuffer);
  ASSERT_NE(material, nullptr);
  ASSERT_NE(frame, nullptr);
  // Material holds all seven listed variables and ends at 108 + 4 = 112 bytes. Frame has five
  // variables, of which the table checks three; its last, _pad3, ends at 76 + 4 = 80.
  EXPECT_EQ(material->desc.at(12), 7u);
  EXPECT_EQ(material->desc.at(16), 112u);
  EXPECT_EQ(frame->desc.at(12), 5u);
  EXPECT_EQ(frame->desc.at(16), 80u);

  struct expected_variable_t {
    const buffer_t* buffer;
    const char* name;
    uint32_t offset, size, flags;
    uint32_t klass, type, rows, columns;
    const char* type_name;
  };
  // Flags are 2 for variables this pixel shader reads and 0 for _pad0, unused_value and
  // view_projection, which it does not read.
  const expected_variable_t variables[] = {
      {material, "base_color", 0, 16, 2, svc_vector, svt_float, 1, 4, "float4"},
      {material, "uv_scale", 16, 8, 2, svc_vector, svt_float, 1, 2, "float2"},
      {material, "roughness", 24, 4, 2, svc_scalar, svt_float, 1, 1, "float"},
      {material, "_pad0", 28, 4, 0, svc_scalar, svt_float, 1, 1, "float"},
      {material, "uv_transform", 32, 64, 2, svc_matrix_columns, svt_float, 4, 4, "float4x4"},
      {material, "flags", 96, 12, 2, svc_vector, svt_bool, 1, 3, "bool3"},
      {material, "unused_value", 108, 4, 0, svc_scalar, svt_float, 1, 1, "float"},
      {frame, "view_projection", 0, 64, 0, svc_matrix_columns, svt_float, 4, 4, "float4x4"},
      {frame, "time", 64, 4, 2, svc_scalar, svt_float, 1, 1, "float"},
      {frame, "_pad3", 76, 4, 0, svc_scalar, svt_float, 1, 1, "float"},
  };
  for (const auto& e : variables) {
    SCOPED_TRACE(e.name);
    const variable_t* v = e.buffer->variable(e.name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->desc.at(8), e.offset);
    EXPECT_EQ(v->desc.at(12), e.size);
    EXPECT_EQ(v->desc.at(16), e.flags);
    EXPECT_EQ(v->desc.at(32), 0xFFFFFFFFu);  // no textures
    EXPECT_EQ(v->desc.at(40), 0xFFFFFFFFu);  // no samplers
    EXPECT_EQ(v->type.at(0), e.klass);
    EXPECT_EQ(v->type.at(4), e.type);
    EXPECT_EQ(v->type.at(8), e.rows);
    EXPECT_EQ(v->type.at(12), e.columns);
    EXPECT_EQ(v->type.at(16), 0u);  // not an array
    EXPECT_EQ(v->type.name, e.type_name);
  }

  // Structured buffers list their element as a buffer of resource-binding information.
  for (const char* name : {"particles", "spawned"}) {
    SCOPED_TRACE(name);
    const buffer_t* element = r.buffer(name, ct_resource_bind_info);
    ASSERT_NE(element, nullptr);
    // Matches the 16-byte stride the bindings table gives both structured buffers.
    EXPECT_EQ(element->desc.at(16), 16u);
    ASSERT_EQ(element->variables.size(), 1u);
    const variable_t& v = element->variables[0];
    EXPECT_EQ(v.desc.name, "$Element");
    EXPECT_EQ(v.desc.at(12), 16u);
    EXPECT_EQ(v.type.at(0), svc_struct);
    EXPECT_EQ(v.type.at(4), svt_void);
    EXPECT_EQ(v.type.at(20), 2u);  // position, life
    EXPECT_EQ(v.type.name, "particle_t");
  }

  // Output signature: SV_Target0 and SV_Target1, float4 each, in their registers.
  ASSERT_EQ(r.outputs.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const named_record_t& o = r.outputs[i];
    SCOPED_TRACE(i);
    // Semantic names are compared without regard to case.
    EXPECT_STRCASEEQ(o.name.c_str(), "SV_Target");
    EXPECT_EQ(o.at(8), i);   // semantic index
    EXPECT_EQ(o.at(12), i);  // register
    EXPECT_EQ(o.at(16), 64u);
    EXPECT_EQ(o.at(20), 3u);  // float32
    // The mask is one byte at offset 24, read directly rather than as a four-byte field.
    EXPECT_EQ(o.record[24], 0xF);
  }

  // Input signature: {semantic index, system value, component type, mask}. The SPIR-V keeps only the
  // inputs the entry point reads, so the unread SV_Position is not listed.
  struct expected_input_t {
    const char* name;
    uint32_t index, system_value, component_type;
    uint8_t mask;
  };
  const expected_input_t inputs[] = {
      {"TEXCOORD", 0, 0, 3, 0x3},
      {"COLOR", 0, 0, 3, 0xF},
  };
  ASSERT_EQ(r.inputs.size(), std::size(inputs));
  for (const auto& e : inputs) {
    SCOPED_TRACE(e.name);
    const named_record_t* found = nullptr;
    // Case-insensitive; if a name were listed twice, the last one would be checked.
    for (const auto& i : r.inputs)
      if (strcasecmp(i.name.c_str(), e.name) == 0) found = &i;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->at(8), e.index);
    EXPECT_EQ(found->at(16), e.system_value);
    EXPECT_EQ(found->at(20), e.component_type);
    EXPECT_EQ(found->record[24], e.mask);
  }
}

TEST_F(ReflectionBlobTest, VertexAndComputeShadersDescribeTheirStage) {
  ASSERT_EQ(run_tool(PUMBLECRISP_TEST_DATA), 0) << output;
  const reflection_t vs = reflection_of("shaders.reflection.hlsl.vsreflect.refl");
  EXPECT_EQ(field(vs.description, 0), 0x00010050u);
  ASSERT_EQ(vs.inputs.size(), 3u);
  for (const char* semantic : {"POSITION", "TEXCOORD", "COLOR"}) {
    bool found = false;
    for (const auto& i : vs.inputs) found = found || strcasecmp(i.name.c_str(), semantic) == 0;
    EXPECT_TRUE(found) << semantic;
  }
  const named_record_t* frame = vs.binding("Frame");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->at(12), 0u);
  const variable_t* view_projection = vs.buffer("Frame", ct_cbuffer)->variable("view_projection");
  ASSERT_NE(view_projection, nullptr);
  // In the pixel test this variable's flags are 0; here the vertex shader reads it.
  EXPECT_EQ(view_projection->desc.at(16), 2u);  // the vertex shader reads it

  const reflection_t cs = reflection_of("shaders.reflection.hlsl.csreflect.refl");
  EXPECT_EQ(field(cs.description, 0), 0x00050050u);
  // A compute shader has no input signature.
  EXPECT_TRUE(cs.inputs.empty());
  const named_record_t* alive = cs.binding("alive");
  ASSERT_NE(alive, nullptr);
  EXPECT_EQ(alive->at(8), 11u);  // read-write structured with counter
  EXPECT_EQ(alive->at(12), 0u);
  // The same 16-byte stride as the pixel shader's structured buffers.
  EXPECT_EQ(alive->at(32), 16u);
}

// What the records say of system values, output registers, integer constants and comparison
// samplers, as the Direct3D reflection reports them.
TEST_F(ReflectionBlobTest, SystemValuesRegistersIntegersAndComparisonSamplers) {
  // Counts sits in b1, Shadow is a comparison sampler and ps_out declares SV_Target1 before
  // SV_Target0, which the checks below depend on.
  write("shaders/kinds.hlsl",
        "cbuffer Counts : register(b1) { int offset; uint total; float scale; float _pad; };\n"
        "SamplerState Linear : register(s0);\n"
        "SamplerComparisonState Shadow : register(s1);\n"
        "Texture2D albedo : register(t0);\n"
        "Texture2D depth_map : register(t1);\n"
        "struct vs_out { float4 pos : SV_Position; float4 colour : COLOR0; };\n"
        "vs_out VsIds(uint vertex : SV_VertexID, uint instance : SV_InstanceID) {\n"
        "  vs_out o;\n"
        "  o.pos = float4(vertex, instance, offset, total);\n"
        "  o.colour = scale;\n"
        "  return o;\n"
        "}\n"
        "struct ps_out { float4 second : SV_Target1; float4 first : SV_Target0; };\n"
        "ps_out PsSwapped(float4 pos : SV_Position, float4 colour : COLOR0) {\n"
        "  ps_out o;\n"
        "  o.second = colour;\n"
        "  o.first = depth_map.SampleCmp(Shadow, colour.xy, colour.z) + albedo.Sample(Linear, colour.xy);\n"
        "  return o;\n"
        "}\n");
  // Each line gives a stage, a file and an entry point.
  write("shaders/entrypoints.txt", "vertex shaders/kinds.hlsl VsIds\npixel shaders/kinds.hlsl PsSwapped\n");
  ASSERT_EQ(run_tool(base / "content"), 0) << output;

  const reflection_t vs = reflection_of("shaders.kinds.hlsl.vsids.refl");
  // {semantic, system value, component type (1 uint, 3 float), mask}
  struct expected_t {
    const char* name;
    uint32_t system_value, component_type;
    uint8_t mask;
  };
  // A lambda, so an ASSERT that fails returns only from it, and the next list is still checked.
  auto check = [](const std::vector<named_record_t>& list, std::initializer_list<expected_t> expected) {
    ASSERT_EQ(list.size(), expected.size());
    for (const expected_t& e : expected) {
      SCOPED_TRACE(e.name);
      const named_record_t* found = nullptr;
      for (const auto& i : list)
        if (strcasecmp(i.name.c_str(), e.name) == 0) found = &i;
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->at(16), e.system_value);
      EXPECT_EQ(found->at(20), e.component_type);
      EXPECT_EQ(found->record[24], e.mask);
    }
  };
  check(vs.inputs, {{"SV_VertexID", 6, 1, 0x1}, {"SV_InstanceID", 8, 1, 0x1}});
  check(vs.outputs, {{"SV_Position", 1, 3, 0xF}, {"COLOR", 0, 3, 0xF}});
  const buffer_t* counts = vs.buffer("Counts", ct_cbuffer);
  ASSERT_NE(counts, nullptr);
  for (auto [name, type] :
       {std::pair{"offset", svt_int}, std::pair{"total", svt_uint}, std::pair{"scale", svt_float}}) {
    SCOPED_TRACE(name);
    const variable_t* v = counts->variable(name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type.at(4), uint32_t(type));
  }

  const reflection_t ps = reflection_of("shaders.kinds.hlsl.psswapped.refl");
  // Each target in the register of its index, whatever order the shader declares them in.
  ASSERT_EQ(ps.outputs.size(), 2u);
  for (const named_record_t& o : ps.outputs) {
    SCOPED_TRACE(o.at(8));
    // The register follows the semantic index even though SV_Target1 is declared first.
    EXPECT_EQ(o.at(12), o.at(8));
    EXPECT_EQ(o.at(16), 64u);
  }
  ASSERT_NE(ps.binding("Shadow"), nullptr);
  ASSERT_NE(ps.binding("Linear"), nullptr);
  EXPECT_EQ(ps.binding("Shadow")->at(20), 2u) << "a comparison sampler";
  EXPECT_EQ(ps.binding("Linear")->at(20), 0u);
}

// Shaders the build must refuse, each with the file and line of the fault in the message.
TEST_F(ReflectionBlobTest, RefusalsNameTheFileAndLine) {
  struct case_t {
    const char* what;
    const char* source;
    const char* expected;  // in the output, after the file name
  };
  const case_t cases[] = {
      {"a float3 that std140 would move",
       "// a constant buffer GL cannot lay out\n"
       "cbuffer Packed : register(b0) {\n"
       "  float weight;\n"
       "  float3 direction;\n"
       "};\n"
       "float4 PsMain() : SV_Target { return float4(direction, weight); }\n",
       "bad.hlsl:4: error: cbuffer Packed, member direction"},
      {"a syntax error",
       "float4 PsMain() : SV_Target {\n"
       "  float4 c = float4(1, 1, 1, 1);\n"
       "  return c +;\n"
       "}\n",
       "bad.hlsl:3:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both trees are cleared so that nothing a previous case produced can satisfy or spoil this
    // case's checks.
    fs::remove_all(base / "content");
    fs::remove_all(base / "out");
    write("shaders/bad.hlsl", c.source);
    write("shaders/entrypoints.txt", "pixel shaders/bad.hlsl PsMain\n");
    // A refused shader makes the tool exit with 1.
    EXPECT_EQ(run_tool(base / "content"), 1);
    EXPECT_NE(output.find(c.expected), std::string::npos) << output;
    // A refusal must leave neither bytecode nor a manifest behind.
    EXPECT_FALSE(fs::exists(base / "out/shaders/cache/shaders.bad.hlsl.psmain.spv"));
    EXPECT_FALSE(fs::exists(base / "out/shadermanager.toml"));
  }
}

}  // namespace
