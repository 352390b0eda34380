// SPIR-V from HLSL (made by glslangValidator here, as the content build makes it) translated to GLSL:
// binding scheme, semantics, failures, and the GLSL compiled by a real GL driver when one is there.
#include "platform/d3d11/spirv_translate.h"
#include "platform/d3d11/spirv_saturating_conversions.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <fmt/printf.h>
#include <gtest/gtest.h>
#include <spirv-tools/libspirv.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// Maps a stage to the stage name glslangValidator takes after -S. A value outside the four cases
// gives an empty string, so the tool call fails and compile_hlsl reports the failure.
const char* stage_flag(spirv_stage_t stage) {
  switch (stage) {
    case spirv_stage_t::vertex:
      return "vert";
    case spirv_stage_t::geometry:
      return "geom";
    case spirv_stage_t::pixel:
      return "frag";
    case spirv_stage_t::compute:
      return "comp";
  }
  return "";
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, which is
// why the callers reading fixture files assert that the result is not empty.
std::vector<char> read_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// HLSL text to SPIR-V with the content build's flags.
std::vector<char> compile_hlsl(const std::string& source, spirv_stage_t stage, const std::string& entry) {
  // The temp-dir path carries the process id and entry name, so test processes running side by
  // side do not share files. Calls within one process that use the same entry reuse and overwrite
  // the same files, which works because the calls run one after another.
  const std::string base = fmt::sprintf("%s/spirv_translate_%d_%s", testing::TempDir(), getpid(), entry);
  // The temporary stream is flushed and closed at the end of this statement, so the .hlsl file is
  // complete before the tool runs.
  std::ofstream(base + ".hlsl") << source;
  // The --stb, --ssb and --suavb shifts add 1000, 2000 and 3000 to the t, s and u register numbers
  // in the SPIR-V bindings. For example, s40 becomes binding 2040 and t128 becomes 1128, which the
  // register-range test expects. Tool output goes to the .log file.
  const std::string command = fmt::sprintf(
      "glslangValidator -D -V -S %s -e %s --hlsl-iomap --auto-map-bindings --stb 1000 --ssb 2000 --suavb "
      "3000 "
      "-fhlsl_functionality1 %s.hlsl -o %s.spv > %s.log 2>&1",
      stage_flag(stage), entry, base, base, base);
  // On a nonzero exit, the log is attached to a non-fatal failure and an empty vector is returned.
  // A zero size is the case FailuresNameTheirCause expects to be reported as empty bytecode.
  if (std::system(command.c_str()) != 0) {
    const std::vector<char> log = read_bytes(base + ".log");
    ADD_FAILURE() << "glslangValidator failed:\n" << std::string(log.begin(), log.end());
    return {};
  }
  return read_bytes(base + ".spv");
}

// Compiles and translates in one step. EXPECT is used instead of ASSERT so the calling test keeps
// running. A failed translation returns a default-constructed shader, so later size assertions
// fail instead of reading an empty result.
translated_shader_t translate(const std::string& source, spirv_stage_t stage, const std::string& entry) {
  const std::vector<char> code = compile_hlsl(source, stage, entry);
  auto result = translate_spirv(code.data(), code.size(), stage);
  // error() is only reached when there is no value. The conditional keeps a successful result from
  // asking for its error.
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
  return result ? *result : translated_shader_t{};
}

// Holds a vertex and a pixel entry that share the same cbuffers, so both stages' bindings can be
// compared. Params is 16 + 8 + 4 + 4 = 32 bytes before the 64-byte matrix, so 96 bytes in all.
// Frame is 4 + 4 + 8 = 16. The _pad members keep every member on the same offset under HLSL
// packing and std140.
const char* particle_source = R"(
cbuffer Params : register(b2) { float4 tint_col; float2 offs; float speed; float _pad0; float4x4 world; };
cbuffer Frame : register(b0) { float time; uint count; float2 _pad1; };
struct particle_t { float3 pos; float life; };
Texture2D diffuse : register(t0);
Texture2D<float> depth : register(t1);
StructuredBuffer<particle_t> particles : register(t2);
SamplerState LinearWrap : register(s0);
SamplerState PointClamp : register(s1);
AppendStructuredBuffer<particle_t> spawned : register(u2);
struct vs_out_t { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 color : COLOR; };
struct ps_out_t { float4 c0 : SV_Target0; float4 c1 : SV_Target1; };
vs_out_t VsMain(float3 pos : POSITION, float2 uv : TEXCOORD0, float4 col : COLOR, uint id : SV_VertexID) {
  vs_out_t o; o.pos = mul(float4(pos, 1), world); o.uv = uv; o.color = col * time + id; return o;
}
ps_out_t PsMain(vs_out_t i) {
  ps_out_t o;
  particle_t p = particles[0];
  o.c0 = diffuse.Sample(LinearWrap, i.uv) * tint_col * speed + float4(offs, 0, time) + i.color;
  o.c1 = depth.Sample(PointClamp, i.uv).xxxx + mul(float4(p.pos, 1), world) + depth.Load(int3(0, 0, 0)).xxxx;
  if (count > 3) spawned.Append(p);
  return o;
}
)";

// Covers each UAV and buffer kind in one kernel: a typed RWBuffer (InterlockedAdd), a structured
// buffer with a counter, a consume buffer, a 2D storage texture, a typed Buffer SRV and a
// ByteAddressBuffer.
const char* compute_source = R"(
RWBuffer<uint> args : register(u1);
RWStructuredBuffer<float4> alive : register(u3);
ConsumeStructuredBuffer<float4> dead : register(u4);
RWTexture2D<float4> img : register(u0);
Buffer<float4> typed : register(t3);
ByteAddressBuffer raw : register(t4);
cbuffer Sim : register(b3) { float dt; float _pad0; float _pad1; float _pad2; };
[numthreads(64, 1, 1)]
void CsMain(uint3 id : SV_DispatchThreadID) {
  uint n = alive.IncrementCounter();
  float4 d = dead.Consume();
  alive[n] = d * dt + typed[id.x] + asfloat(raw.Load(id.x * 4));
  InterlockedAdd(args[0], 1);
  img[id.xy] = d;
}
)";

// Expands each point into a four-vertex strip. The bits of k give uv, so k=0,1,2,3 yields (0,0),
// (1,0), (0,1), (1,1).
const char* geometry_source = R"(
cbuffer Cam : register(b1) { float4x4 proj; };
struct gs_in_t { float4 pos : SV_Position; float4 col : COLOR0; float size : TEXCOORD1; };
struct gs_out_t { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 col : COLOR0; };
[maxvertexcount(4)]
void GsMain(point gs_in_t i[1], inout TriangleStream<gs_out_t> s) {
  gs_out_t o; o.col = i[0].col;
  for (int k = 0; k < 4; ++k) {
    o.uv = float2(k & 1, k >> 1);
    o.pos = mul(i[0].pos + float4(o.uv * i[0].size, 0, 0), proj);
    s.Append(o);
  }
}
)";

// Returns the first varying whose normalised semantic name and index both match, or nullptr if
// there is none.
const translated_varying_t* find_varying(const std::vector<translated_varying_t>& list,
                                         const std::string& semantic, uint32_t index) {
  for (const auto& v : list)
    if (v.semantic == semantic && v.semantic_index == index) return &v;
  return nullptr;
}

// Pixel is stage 2 here. Constant buffers are expected at 16 per stage plus the register: Params
// at b2 gets 2*16+2 = 34, and Frame at b0 gets 32.
TEST(SpirvTranslate, PixelShaderResourcesFollowTheBindingScheme) {
  const translated_shader_t ps = translate(particle_source, spirv_stage_t::pixel, "PsMain");
  ASSERT_EQ(ps.constant_buffers.size(), 2u);
  for (const auto& cb : ps.constant_buffers) {
    if (cb.name == "Params") {
      EXPECT_EQ(cb.slot, 2u);
      EXPECT_EQ(cb.gl_binding, 2u * 16 + 2);
      EXPECT_EQ(cb.size, 96u);
    } else {
      EXPECT_EQ(cb.name, "Frame");
      EXPECT_EQ(cb.slot, 0u);
      EXPECT_EQ(cb.gl_binding, 2u * 16);
      EXPECT_EQ(cb.size, 16u);
    }
  }

  // (t0, s0), (t1, s1) and t1 read by Load through the dummy sampler: three units from 64.
  ASSERT_EQ(ps.textures.size(), 3u);
  // The texture list order is not fixed, so the (texture, sampler) pairs are sorted before being
  // compared. A sampler slot of -1 marks the Load-only pairing. Units are expected to be
  // contiguous from 2*32 = 64, and Texture2D is expected as dimension 4.
  std::vector<std::pair<uint32_t, int32_t>> pairs;
  for (size_t k = 0; k < ps.textures.size(); ++k) {
    EXPECT_EQ(ps.textures[k].gl_unit, 2u * 32 + k);
    EXPECT_EQ(ps.textures[k].dimension, 4u);
    pairs.emplace_back(ps.textures[k].texture_slot, ps.textures[k].sampler_slot);
  }
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<std::pair<uint32_t, int32_t>>{{0, 0}, {1, -1}, {1, 1}}));

  // particle_t is a float3 plus a float, so both buffers have a 16-byte stride. The writable
  // append buffer at u2 is expected at binding 2 with its counter at 8+2 = 10. The read-only t2
  // view is expected at 16 + 2*16 + 2 = 50 with no counter.
  ASSERT_EQ(ps.storage_buffers.size(), 2u);
  for (const auto& buffer : ps.storage_buffers) {
    EXPECT_EQ(buffer.stride, 16u);
    if (buffer.writable) {
      EXPECT_EQ(buffer.name, "spawned");
      EXPECT_EQ(buffer.slot, 2u);
      EXPECT_EQ(buffer.gl_binding, 2u);
      EXPECT_EQ(buffer.counter_gl_binding, 8 + 2);
    } else {
      EXPECT_EQ(buffer.slot, 2u);
      EXPECT_EQ(buffer.gl_binding, 16u + 2 * 16 + 2);
      EXPECT_EQ(buffer.counter_gl_binding, -1);
    }
  }

  // Each SV_Target index is expected as the output location of the same number.
  ASSERT_EQ(ps.outputs.size(), 2u);
  EXPECT_EQ(find_varying(ps.outputs, "SV_TARGET", 0)->location, 0);
  EXPECT_EQ(find_varying(ps.outputs, "SV_TARGET", 1)->location, 1);
}

// Pixel inputs are linked to vertex outputs by semantic name and index, not by declaration order.
// Each one must find a match with the same location, and that location must not be -1.
TEST(SpirvTranslate, VertexOutputsMeetPixelInputsBySemantic) {
  const translated_shader_t vs = translate(particle_source, spirv_stage_t::vertex, "VsMain");
  const translated_shader_t ps = translate(particle_source, spirv_stage_t::pixel, "PsMain");
  for (const auto& input : ps.inputs) {
    const translated_varying_t* output = find_varying(vs.outputs, input.semantic, input.semantic_index);
    ASSERT_NE(output, nullptr) << input.semantic;
    EXPECT_EQ(output->location, input.location) << input.semantic;
    EXPECT_GE(input.location, 0);
  }
  // COLOR's location must come from semantic_location, so any stage using the same table links
  // with this one.
  EXPECT_EQ(find_varying(ps.inputs, "COLOR", 0)->location, semantic_location("COLOR", 0));

  // The four inputs are POSITION, TEXCOORD0, COLOR and SV_VertexID. The float3 POSITION is
  // expected as 3 components of type 3, the same code used here for float data. The system value
  // SV_VertexID is expected with no location (-1) and component type 1, the code used here for
  // uint data.
  ASSERT_EQ(vs.inputs.size(), 4u);
  const translated_varying_t* position = find_varying(vs.inputs, "POSITION", 0);
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(position->components, 3u);
  EXPECT_EQ(position->component_type, 3u);
  EXPECT_EQ(find_varying(vs.inputs, "TEXCOORD", 0)->location, semantic_location("TEXCOORD", 0));
  const translated_varying_t* vertex_id = find_varying(vs.inputs, "SV_VERTEXID", 0);
  ASSERT_NE(vertex_id, nullptr);
  EXPECT_EQ(vertex_id->location, -1);
  EXPECT_EQ(vertex_id->component_type, 1u);
  EXPECT_EQ(find_varying(vs.outputs, "SV_POSITION", 0)->location, -1);
  // The vertex stage's own constant-buffer bindings start at 0.
  for (const auto& cb : vs.constant_buffers) EXPECT_EQ(cb.gl_binding, cb.slot);
}

// Compute is stage 3. Sim at b3 is expected at 3*16+3 = 51. The counted structured buffers alive
// (u3) and dead (u4) are expected at their u numbers, with counters at 8 + u, giving 11 and 12.
TEST(SpirvTranslate, ComputeUavsCountersImagesAndBufferViews) {
  const translated_shader_t cs = translate(compute_source, spirv_stage_t::compute, "CsMain");
  ASSERT_EQ(cs.constant_buffers.size(), 1u);
  EXPECT_EQ(cs.constant_buffers[0].gl_binding, 3u * 16 + 3);

  std::map<std::string, translated_storage_buffer_t> buffers;
  // std::map operator[] default-constructs any name that is missing, so a wrong name shows up as
  // failed field checks after the size check.
  for (const auto& b : cs.storage_buffers) buffers[b.name] = b;
  ASSERT_EQ(buffers.size(), 3u);
  EXPECT_EQ(buffers["alive"].gl_binding, 3u);
  EXPECT_EQ(buffers["alive"].counter_gl_binding, 8 + 3);
  EXPECT_EQ(buffers["dead"].gl_binding, 4u);
  EXPECT_EQ(buffers["dead"].counter_gl_binding, 8 + 4);
  // The read-only byte-address t4 is expected at 16 + 3*16 + 4 = 68 with a 4-byte stride, one word
  // per element.
  EXPECT_FALSE(buffers["raw"].writable);
  EXPECT_EQ(buffers["raw"].gl_binding, 16u + 3 * 16 + 4);
  EXPECT_EQ(buffers["raw"].stride, 4u);

  // The RWBuffer and RWTexture2D become storage images on their u numbers, with a format that
  // follows the element type: uint gives R32UI and float4 gives RGBA32F.
  std::map<std::string, translated_storage_image_t> images;
  for (const auto& i : cs.storage_images) images[i.name] = i;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images["args"].gl_unit, 1u);
  EXPECT_EQ(images["args"].dimension, 1u);
  EXPECT_EQ(images["args"].gl_format, static_cast<uint32_t>(GL_R32UI));
  EXPECT_EQ(images["img"].gl_unit, 0u);
  EXPECT_EQ(images["img"].dimension, 4u);
  EXPECT_EQ(images["img"].gl_format, static_cast<uint32_t>(GL_RGBA32F));

  // The typed Buffer at t3 is a sampled texture with no sampler (-1) and dimension 1, on unit 3*32
  // = 96.
  ASSERT_EQ(cs.textures.size(), 1u);
  EXPECT_EQ(cs.textures[0].texture_slot, 3u);
  EXPECT_EQ(cs.textures[0].sampler_slot, -1);
  EXPECT_EQ(cs.textures[0].dimension, 1u);
  EXPECT_EQ(cs.textures[0].gl_unit, 3u * 32);
}

// Error messages are compared by prefix: rfind(text, 0) == 0 holds only when the message starts
// with the text.
TEST(SpirvTranslate, FailuresNameTheirCause) {
  const std::vector<char> pixel = compile_hlsl(particle_source, spirv_stage_t::pixel, "PsMain");
  const std::vector<char> garbage(64, 7);
  std::vector<char> truncated = pixel;
  // Division binds tighter than &, so this halves the size and then clears the low two bits. For
  // example, 1002 bytes gives 501, then 500. The result stays a multiple of 4, so it passes the
  // size check and reaches validation.
  truncated.resize(pixel.size() / 2 & ~size_t(3));
  struct case_t {
    const char* what;
    const void* code;
    size_t size;
    spirv_stage_t stage;
    const char* error;
  } cases[] = {
      {"empty", pixel.data(), 0, spirv_stage_t::pixel, "empty bytecode"},
      {"null", nullptr, 16, spirv_stage_t::pixel, "empty bytecode"},
      {"garbage", garbage.data(), garbage.size(), spirv_stage_t::pixel, "bytecode is not SPIR-V"},
      {"odd size", pixel.data(), pixel.size() - 1, spirv_stage_t::pixel, "bytecode is not SPIR-V"},
      {"truncated", truncated.data(), truncated.size(), spirv_stage_t::pixel, "invalid SPIR-V"},
      {"wrong stage", pixel.data(), pixel.size(), spirv_stage_t::vertex, "bytecode holds a pixel shader"},
  };
  // In order: zero size and a null pointer are rejected as empty, and bytes that are not a module
  // or not a multiple of 4 are rejected as not SPIR-V. A cut-off module fails validation. A valid
  // pixel module requested as vertex gets an error naming the stage it really holds.
  for (const auto& c : cases) {
    auto result = translate_spirv(c.code, c.size, c.stage);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << c.what << ": " << result.error();
  }

  // WORLDPOS has no entry in the semantic table, so the error quotes the name and index together
  // as written.
  const std::vector<char> unknown = compile_hlsl("float4 VsOdd(float4 p : POSITION) : WORLDPOS { return p; }",
                                                 spirv_stage_t::vertex, "VsOdd");
  auto odd = translate_spirv(unknown.data(), unknown.size(), spirv_stage_t::vertex);
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(odd.error(), "unknown output semantic WORLDPOS0");

  // HLSL packs float3 b into the same 16-byte register as a, at offset 4. std140 aligns a vec3 to
  // 16, so this layout is refused instead of being moved.
  const std::vector<char> packed = compile_hlsl(
      "cbuffer P : register(b0) { float a; float3 b; }; float4 PsPacked() : SV_Target { return b.xyzz + a; }",
      spirv_stage_t::pixel, "PsPacked");
  auto layout = translate_spirv(packed.data(), packed.size(), spirv_stage_t::pixel);
  ASSERT_FALSE(layout.has_value());
  EXPECT_EQ(layout.error().rfind("cannot express the shader in GLSL", 0), 0u) << layout.error();
}

// Flow control nests at most 64 deep, as on Direct3D 11; a deeper module is refused before the
// validator, whose structured-flow checks take about a minute over 1000 nested ifs.
TEST(SpirvTranslate, FlowControlDeeperThan64LevelsIsRefused) {
  // Builds depth blocks nested inside each other, each opened by formatting open with its level,
  // and closes them all at once. This is repeated repeat times side by side. The cases separate
  // nesting depth from the total count: 200 ifs at depth 1 and 120 ifs in runs of 40 pass, while
  // 65 levels of ifs or loops fail.
  const auto nested = [](const char* open, int depth, int repeat) {
    std::string body;
    for (int r = 0; r < repeat; ++r) {
      for (int i = 0; i < depth; ++i) body += fmt::sprintf(open, i) + " { a += v.y;\n";
      body += std::string(static_cast<size_t>(depth), '}') + "\n";
    }
    return "cbuffer C : register(b0) { float4 v; };\nfloat4 PsMain() : SV_Target { float a = 0;\n" + body +
           "return float4(a, 0, 0, 1); }";
  };
  struct case_t {
    const char* what;
    std::string source;
    bool refused;
  } cases[] = {
      {"ifs 64 deep", nested("if (v.x > %d)", 64, 1), false},
      {"ifs 65 deep", nested("if (v.x > %d)", 65, 1), true},
      {"loops 65 deep", nested("[loop] while (a < %d)", 65, 1), true},
      {"200 ifs side by side", nested("if (v.x > %d)", 1, 200), false},
      {"three runs of ifs 40 deep", nested("if (v.x > %d)", 40, 3), false},
  };
  for (const auto& c : cases) {
    const std::vector<char> code = compile_hlsl(c.source, spirv_stage_t::pixel, "PsMain");
    ASSERT_FALSE(code.empty()) << c.what;
    auto result = translate_spirv(code.data(), code.size(), spirv_stage_t::pixel);
    EXPECT_EQ(result.has_value(), !c.refused) << c.what << ": " << (result ? "" : result.error());
    // The exact message is only checked when a refusal was expected and actually happened. The
    // other outcomes are already reported by the line above.
    if (c.refused && !result) {
      EXPECT_EQ(result.error(), "flow control nested deeper than 64 levels") << c.what;
    }
  }
}

// split_semantic upper-cases the name and splits off trailing decimal digits as the index, using 0
// when there are none. The index starts at 99 so a call that never assigns it fails the
// comparison.
TEST(SpirvTranslate, SemanticNames) {
  struct case_t {
    const char* text;
    const char* name;
    uint32_t index;
  } cases[] = {{"TEXCOORD3", "TEXCOORD", 3},  {"color", "COLOR", 0},          {"Color1", "COLOR", 1},
               {"SV_Target", "SV_TARGET", 0}, {"SV_Target7", "SV_TARGET", 7}, {"TexCoord12", "TEXCOORD", 12}};
  for (const auto& c : cases) {
    std::string name;
    uint32_t index = 99;
    split_semantic(c.text, name, index);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(index, c.index) << c.text;
  }
  // semantic_location must give the same result for equal inputs and different results for
  // different indices. It returns -1 both for an index out of range and for an unknown name.
  EXPECT_EQ(semantic_location("COLOR", 0), semantic_location("COLOR", 0));
  EXPECT_NE(semantic_location("COLOR", 0), semantic_location("COLOR", 1));
  EXPECT_EQ(semantic_location("TEXCOORD", 99), -1);
  EXPECT_EQ(semantic_location("WORLDPOS", 0), -1);
}

// A headless GL 4.5 core context, when the machine has a driver for one.
class gl_context_t {
 public:
  // Uses the surfaceless Mesa platform, so no window system is needed. Each failed step returns
  // early with ready_ still false, and the GL test then skips instead of failing.
  gl_context_t() {
    display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) return;
    eglBindAPI(EGL_OPENGL_API);
    // Surfaceless displays may offer no configs at all; a context without one is enough here.
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                        EGL_OPENGL_BIT, EGL_NONE};
    // If no matching config is found, the context is created without one through
    // EGL_NO_CONFIG_KHR.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    EGLint configs = 0;
    if (!eglChooseConfig(display_, config_attributes, &config, 1, &configs) || configs == 0)
      config = EGL_NO_CONFIG_KHR;
    const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                         4,
                                         EGL_CONTEXT_MINOR_VERSION,
                                         5,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attributes);
    if (context_ == EGL_NO_CONTEXT) return;
    // The context only counts as ready once it is current, because every later GL call acts on the
    // current context.
    ready_ = eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  }
  ~gl_context_t() {
    // The context is unbound before it is destroyed, so this thread is not left with a dangling
    // current context.
    if (context_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
    // The display stays initialised, as the player's own does: terminating it unloads the driver,
    // and the leak check can then no longer tell the driver's start-up allocations from ours.
  }
  bool ready() const { return ready_; }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  bool ready_ = false;
};

// Gives the GL shader type for a stage, or 0 for a value outside the four cases.
GLenum gl_stage(spirv_stage_t stage) {
  switch (stage) {
    case spirv_stage_t::vertex:
      return GL_VERTEX_SHADER;
    case spirv_stage_t::geometry:
      return GL_GEOMETRY_SHADER;
    case spirv_stage_t::pixel:
      return GL_FRAGMENT_SHADER;
    case spirv_stage_t::compute:
      return GL_COMPUTE_SHADER;
  }
  return 0;
}

// Looks up a named block in one program interface and returns its GL_BUFFER_BINDING. It returns -1
// when the name is not in the program, so a renamed or dropped block fails the comparison instead
// of matching binding 0.
GLint resource_binding(GLuint program, GLenum interface, const char* name) {
  const GLuint index = glGetProgramResourceIndex(program, interface, name);
  if (index == GL_INVALID_INDEX) return -1;
  const GLenum property = GL_BUFFER_BINDING;
  GLint binding = -1;
  glGetProgramResourceiv(program, interface, index, 1, &property, 1, nullptr, &binding);
  return binding;
}

// Skips when EGL or a GL 4.5 core context is missing, so machines without a driver still run the
// rest of the suite.
TEST(SpirvTranslate, GlslBuildsSeparablePrograms) {
  if (!epoxy_has_egl()) GTEST_SKIP() << "no EGL";
  gl_context_t gl;
  if (!gl.ready()) GTEST_SKIP() << "no headless GL 4.5 core context";

  struct case_t {
    const char* source;
    spirv_stage_t stage;
    const char* entry;
  } cases[] = {{particle_source, spirv_stage_t::vertex, "VsMain"},
               {particle_source, spirv_stage_t::pixel, "PsMain"},
               {geometry_source, spirv_stage_t::geometry, "GsMain"},
               {compute_source, spirv_stage_t::compute, "CsMain"}};
  for (const auto& c : cases) {
    const translated_shader_t shader = translate(c.source, c.stage, c.entry);
    const char* text = shader.glsl.c_str();
    // Compiles and links one separable single-stage program. Compile errors also show up as a
    // failed link, and the info log is printed next to the GLSL.
    const GLuint program = glCreateShaderProgramv(gl_stage(c.stage), 1, &text);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    char log[2048] = {};
    glGetProgramInfoLog(program, sizeof(log), nullptr, log);
    EXPECT_EQ(linked, GL_TRUE) << c.entry << ":\n" << log << "\n" << shader.glsl;
    // The binding the driver reports for each uniform block must match the translator's
    // gl_binding, so the GLSL itself must carry the binding.
    for (const auto& cb : shader.constant_buffers)
      EXPECT_EQ(resource_binding(program, GL_UNIFORM_BLOCK, cb.name.c_str()),
                static_cast<GLint>(cb.gl_binding))
          << c.entry << " " << cb.name;
    // Sampler bindings are only checked for the pixel stage. A texture name missing from the GLSL
    // gives location -1, the query leaves unit at -1, and the test fails.
    if (c.stage == spirv_stage_t::pixel) {
      for (const auto& texture : shader.textures) {
        GLint unit = -1;
        glGetUniformiv(program, glGetUniformLocation(program, texture.name.c_str()), &unit);
        EXPECT_EQ(unit, static_cast<GLint>(texture.gl_unit)) << texture.name;
      }
    }
    glDeleteProgram(program);
  }
}

}  // namespace

// A module the fuzzer made from a content shader: the translation library read past its tables
// on it. The validator refuses it first, whatever the stage.
TEST(SpirvTranslate, MalformedModulesAreRefusedBeforeTranslation) {
  // The fixture is read from the test-data directory. Every stage must get the "invalid SPIR-V: "
  // prefix, so validation happens before any stage check or translation.
  const std::vector<char> module = read_bytes(std::string(PUMBLECRISP_TEST_DATA) + "/fuzz/spirv-bad-id.spv");
  ASSERT_FALSE(module.empty());
  for (spirv_stage_t stage :
       {spirv_stage_t::vertex, spirv_stage_t::geometry, spirv_stage_t::pixel, spirv_stage_t::compute}) {
    auto result = translate_spirv(module.data(), module.size(), stage);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().rfind("invalid SPIR-V: ", 0), 0u) << result.error();
  }
}

// Registers the device has no slot for are refused: a content shader the fuzzer moved to s40, and
// HLSL naming b14 and t128.
TEST(SpirvTranslate, RegistersPastTheDeviceSlotsAreRefused) {
  // s40 shifted by 2000 gives 2040, and the message reports the binding, not the register.
  const std::vector<char> moved =
      read_bytes(std::string(PUMBLECRISP_TEST_DATA) + "/fuzz/spirv-sampler-s40.spv");
  ASSERT_FALSE(moved.empty());
  auto result = translate_spirv(moved.data(), moved.size(), spirv_stage_t::pixel);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "sampler linearClampSampler has binding 2040, outside the s registers");

  // No shift is passed for cbuffers, so b14 is reported as a register beyond b13. t128 shifted by
  // 1000 is reported as binding 1128.
  struct case_t {
    const char* source;
    const char* error;
  };
  const case_t cases[] = {
      {"cbuffer P : register(b14) { float a; }; float4 PsMain() : SV_Target { return a; }",
       "constant buffer P at b14: only b0 to b13 exist"},
      {"Texture2D t : register(t128); float4 PsMain() : SV_Target { return t.Load(int3(0, 0, 0)); }",
       "texture t has binding 1128, outside the t registers"},
  };
  for (const case_t& c : cases) {
    const std::vector<char> code = compile_hlsl(c.source, spirv_stage_t::pixel, "PsMain");
    ASSERT_FALSE(code.empty()) << c.source;
    auto translated = translate_spirv(code.data(), code.size(), spirv_stage_t::pixel);
    ASSERT_FALSE(translated.has_value()) << c.source;
    EXPECT_EQ(translated.error(), c.error);
  }
}

namespace {

// Copies the bytes into 32-bit words in host byte order. Any trailing bytes past a multiple of 4
// are dropped.
std::vector<uint32_t> words_of(const std::vector<char>& bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

// Runs the SPIRV-Tools validator for the universal 1.5 environment. It returns an empty string on
// success and the diagnostic text otherwise, or "invalid" when no text was produced.
std::string validation_error(const std::vector<uint32_t>& words) {
  spv_context context = spvContextCreate(SPV_ENV_UNIVERSAL_1_5);
  spv_const_binary_t binary{words.data(), words.size()};
  spv_diagnostic diagnostic = nullptr;
  const spv_result_t result = spvValidate(context, &binary, &diagnostic);
  std::string message =
      result == SPV_SUCCESS ? "" : (diagnostic && diagnostic->error ? diagnostic->error : "invalid");
  spvDiagnosticDestroy(diagnostic);
  spvContextDestroy(context);
  return message;
}

}  // namespace

// Float-to-integer conversions are guarded in the SPIR-V before translation: the guarded module is
// valid whether or not it already had the boolean types the guards compare into (a second
// declaration of one would not be), and a module without conversions is left word for word. What
// the guards give is drawn and read back by the device's conversion tests.
TEST(SpirvTranslate, FloatToIntegerConversionsAreGuardedInValidModules) {
  const struct {
    const char* what;
    const char* source;
    bool converts;
  } cases[] = {
      {"scalars, no boolean type before", R"(
RWStructuredBuffer<float> v : register(u0);
RWStructuredBuffer<uint2> r : register(u1);
[numthreads(1, 1, 1)] void CsMain() { r[0] = uint2((uint)v[0], asuint((int)v[1])); })",
       true},
      {"vectors beside boolean scalars and vectors", R"(
RWStructuredBuffer<float4> v : register(u0);
RWStructuredBuffer<uint4> r : register(u1);
[numthreads(1, 1, 1)] void CsMain() {
  bool2 positive = v[0].xy > 0;
  uint3 u = (uint3)v[0].xyz;
  int4 i = (int4)v[1];
  r[0] = uint4(u, asuint(i.w)) + (any(positive) && v[0].w > 1 ? 1 : 0);
})",
       true},
      {"no conversion", R"(
RWStructuredBuffer<float> v : register(u0);
[numthreads(1, 1, 1)] void CsMain() { v[0] = v[1] * 2; })",
       false},
  };
  // For modules with conversions, the rewrite must change the words and still pass the validator.
  // The GLSL translated from the original bytes must also contain a floatBitsTo call. A module
  // without conversions must come back identical.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<char> code = compile_hlsl(c.source, spirv_stage_t::compute, "CsMain");
    ASSERT_FALSE(code.empty());
    const std::vector<uint32_t> original = words_of(code);
    std::vector<uint32_t> words = original;
    ASSERT_TRUE(saturate_float_to_integer_conversions(words));
    if (!c.converts) {
      EXPECT_EQ(words, original);
      continue;
    }
    EXPECT_NE(words, original);
    EXPECT_EQ(validation_error(words), "");
    auto translated = translate_spirv(code.data(), code.size(), spirv_stage_t::compute);
    ASSERT_TRUE(translated.has_value()) << translated.error();
    EXPECT_NE(translated->glsl.find("floatBitsTo"), std::string::npos) << translated->glsl;
  }
  // A word list that stops before a complete module must make the rewrite return false and leave
  // the vector exactly as it was.
  std::vector<uint32_t> truncated = {0x07230203, 0x00010000, 0, 10, 0, 0x00040047};
  const std::vector<uint32_t> before = truncated;
  EXPECT_FALSE(saturate_float_to_integer_conversions(truncated));
  EXPECT_EQ(truncated, before);
}
