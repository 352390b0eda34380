/*
 * Implements the Direct3D 11 immediate context on GL. The *Set* calls only record objects in
 * state_ and raise layout_dirty_, fixed_function_dirty_ or framebuffer_dirty_. prepare_draw and
 * Dispatch later turn that record into GL, through the device's gl_state_cache_t, so unchanged
 * state costs no GL call. Clears, copies, maps and updates act on GL at once. Each entry that
 * touches GL starts with begin_command, which runs the device's pending work and issues a memory
 * barrier after earlier shader writes. For textures whose storage is still pending, clears and mip
 * generation are recorded on the texture rather than executed. create_gl must run with the context
 * current before any other call, and destroy_gl ends the context's GL objects.
 */
#include "platform/d3d11/immediate_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d11/blend_state.h"
#include "platform/d3d11/buffer.h"
#include "platform/d3d11/depth_stencil_state.h"
#include "platform/d3d11/depth_stencil_view.h"
#include "platform/d3d11/gl_debug.h"
#include "platform/d3d11/rasterizer_state.h"
#include "platform/d3d11/sampler_state.h"
#include "platform/d3d11/shader.h"
#include "platform/d3d11/shader_resource_view.h"
#include "platform/d3d11/texture.h"
#include "platform/d3d11/unordered_access_view.h"
#include "platform/win32/debugger.h"

namespace {

// Indexed by the stage numbers used throughout: 0 vertex, 1 geometry, 2 pixel, 3 compute.
constexpr GLbitfield stage_bits[4] = {GL_VERTEX_SHADER_BIT, GL_GEOMETRY_SHADER_BIT, GL_FRAGMENT_SHADER_BIT,
                                      GL_COMPUTE_SHADER_BIT};
// Has texture ~0u and negative level and layer. A slot set to it compares unequal in
// apply_framebuffer, so that slot's attachment is written again.
const attachment_t stale_attachment{~0u, -2, -2, 0, 0};

// Only R16_UINT counts as 16-bit; any other format, including an unset one, is drawn as 32-bit
// indices.
GLenum index_type(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_R16_UINT ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
}
uint32_t index_size(DXGI_FORMAT format) { return format == DXGI_FORMAT_R16_UINT ? 2 : 4; }

// The values a channel of an integer format holds.
struct integer_range_t {
  double low, high;
};
// Doubles hold every bound exactly. GL_UNSIGNED_INT and any unlisted type fall to the 32-bit
// unsigned range.
integer_range_t integer_range(GLenum type) {
  switch (type) {
    case GL_BYTE:
      return {-128, 127};
    case GL_UNSIGNED_BYTE:
      return {0, 255};
    case GL_SHORT:
      return {-32768, 32767};
    case GL_UNSIGNED_SHORT:
      return {0, 65535};
    case GL_INT:
      return {-2147483648.0, 2147483647.0};
    default:
      return {0, 4294967295.0};
  }
}

// D3D's float-to-integer rule for clear values: NaN is 0, the rest truncates toward zero and
// saturates to the channel's range (a plain cast of FLT_MAX or of a negative value is undefined).
int64_t saturate_integer(float value, const integer_range_t& range) {
  if (std::isnan(value)) return 0;
  // Example: 300.7 for an unsigned byte truncates to 300 and clamps to 255. -1.9 gives 0 for an
  // unsigned byte and -1 for a signed byte.
  return int64_t(std::clamp(std::trunc(double(value)), range.low, range.high));
}

// D3D's float-to-half conversion keeps finite values finite: beyond the half range they become the
// largest half of their sign (infinities and NaN pass). GL leaves the overflow to the driver, and
// the engine clears half targets with FLT_MAX.
float saturate_half(float value) {
  constexpr float max_half = 65504.0f;
  if (!std::isfinite(value)) return value;
  // Example: 70000 becomes 65504 and -1e9 becomes -65504, while +inf and NaN go through unchanged.
  return std::clamp(value, -max_half, max_half);
}

// A layer of 0 or more attaches that single layer. A negative layer attaches the whole level, with
// all its layers if the texture is layered.
void attach(GLuint fbo, GLenum point, const attachment_t& a) {
  if (a.layer >= 0)
    glNamedFramebufferTextureLayer(fbo, point, a.texture, a.level, a.layer);
  else
    glNamedFramebufferTexture(fbo, point, a.texture, a.level);
}

}  // namespace

// No GL work happens here; create_gl is called later, once a context is current.
d3d11_immediate_context_t::d3d11_immediate_context_t(d3d11_device_t* device) : device_(device) {}

d3d11_immediate_context_t::~d3d11_immediate_context_t() = default;

void d3d11_immediate_context_t::create_gl() {
  glCreateVertexArrays(1, &vao_);
  glCreateProgramPipelines(1, &graphics_pipeline_);
  glCreateProgramPipelines(1, &compute_pipeline_);
  glCreateFramebuffers(1, &draw_fbo_);
  glCreateFramebuffers(1, &clear_fbo_);
  GLint storage_alignment = 0, texture_alignment = 0;
  glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &storage_alignment);
  glGetIntegerv(GL_TEXTURE_BUFFER_OFFSET_ALIGNMENT, &texture_alignment);
  // Buffer views must meet both alignments, so the larger is kept, with a floor of 1. For example,
  // 64 and 16 give 64.
  buffer_view_alignment_ = uint32_t(std::max({storage_alignment, texture_alignment, GLint(1)}));
  pinned_memory_ = epoxy_has_gl_extension("GL_AMD_pinned_memory");
  glCreateBuffers(1, &discard_buffer_);
  // Storage flags of 0 mean the CPU never maps it; only shaders write to it. It receives writes to
  // unbound UAV slots, so they never reach the zero buffer that unbound reads use.
  glNamedBufferStorage(discard_buffer_, gl_fallbacks_t::zero_buffer_size, nullptr, 0);
  // A framebuffer without attachments (UAV-only rendering) still needs a size.
  glNamedFramebufferParameteri(draw_fbo_, GL_FRAMEBUFFER_DEFAULT_WIDTH, 16384);
  glNamedFramebufferParameteri(draw_fbo_, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 16384);
  // The empty attachments and all-GL_NONE draw buffers match the baseline that apply_framebuffer
  // compares against.
  for (auto& a : attached_) a = attachment_t{};
  attached_depth_ = attachment_t{};
  for (auto& b : draw_buffers_) b = GL_NONE;
  glNamedFramebufferDrawBuffers(draw_fbo_, 8, draw_buffers_);
  auto& cache = device_->cache();
  // These are bound through the cache so that its record agrees with GL from the start.
  cache.bind_vertex_array(vao_);
  cache.bind_draw_framebuffer(draw_fbo_);
  // Ranges of the full-screen viewport: D3D points are one pixel, and no program sets the size.
  glDisable(GL_PROGRAM_POINT_SIZE);
  glPointSize(1.0f);
  // With this enabled, writes to sRGB attachments are encoded from linear values, which lets
  // clears and draws use linear colours.
  glEnable(GL_FRAMEBUFFER_SRGB);
}

void d3d11_immediate_context_t::destroy_gl() {
  // Drops every bound object before the GL names are deleted.
  ClearState();
  glDeleteVertexArrays(1, &vao_);
  glDeleteProgramPipelines(1, &graphics_pipeline_);
  glDeleteProgramPipelines(1, &compute_pipeline_);
  glDeleteFramebuffers(1, &draw_fbo_);
  glDeleteFramebuffers(1, &clear_fbo_);
  // A buffer name is forgotten in the cache before it is deleted. GL may reuse the name, and a
  // stale entry would then skip a bind that is needed.
  device_->cache().forget_buffer(discard_buffer_);
  glDeleteBuffers(1, &discard_buffer_);
  // This buffer exists only after an indirect indexed draw with a nonzero index offset.
  if (shifted_indices_) {
    device_->cache().forget_buffer(shifted_indices_);
    glDeleteBuffers(1, &shifted_indices_);
  }
}

// Any attachment made from the deleted texture is replaced by stale_attachment, and the
// framebuffer is marked dirty, so the next draw rewrites those points.
void d3d11_immediate_context_t::forget_texture(GLuint name) {
  for (auto& a : attached_)
    if (a.texture == name) a = stale_attachment;
  if (attached_depth_.texture == name) attached_depth_ = stale_attachment;
  framebuffer_dirty_ = true;
}

// *object is cleared before the check, so a failed query returns a null pointer. On success the
// returned interface holds a new reference.
HRESULT d3d11_immediate_context_t::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (riid == ID3D11DeviceContext::iid || riid == ID3D11DeviceChild::iid || riid == IUnknown::iid) {
    *object = static_cast<ID3D11DeviceContext*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// Device work runs first, then the barrier, so everything recorded before this command is ordered
// ahead of it.
void d3d11_immediate_context_t::begin_command() {
  device_->run_pending();
  barrier();
}

void d3d11_immediate_context_t::barrier() {
  // uav_writes_pending_ is set by apply_stage_resources for each writable binding and by Dispatch.
  if (!uav_writes_pending_) return;
  // D3D orders UAV writes before every later read: shaders, copies, indirect arguments, maps.
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
  uav_writes_pending_ = false;
}

// Input assembler.

void d3d11_immediate_context_t::IASetInputLayout(ID3D11InputLayout* layout) {
  // Only a flag is raised here; attribute formats are rewritten in apply_vertex_input.
  state_.input_layout = layout;
  layout_dirty_ = true;
}

void d3d11_immediate_context_t::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                                                   const UINT* strides, const UINT* offsets) {
  // Slots past the D3D slot count are skipped. A null array clears its values: no buffer, and
  // stride or offset 0.
  for (UINT i = 0; i < count && start + i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i) {
    state_.vertex_buffers[start + i] = buffers ? buffers[i] : nullptr;
    state_.strides[start + i] = strides ? strides[i] : 0;
    state_.offsets[start + i] = offsets ? offsets[i] : 0;
  }
}

void d3d11_immediate_context_t::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
  // The offset is applied as a byte offset at draw time; DrawIndexedInstancedIndirect instead
  // copies the indices when it is nonzero.
  state_.index_buffer = buffer;
  state_.index_format = format;
  state_.index_offset = offset;
}

void d3d11_immediate_context_t::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  // An unsupported topology is kept as given; gl_topology then returns no_topology and every draw
  // returns early.
  state_.topology = topology;
}

// Shaders and their resources.

void d3d11_immediate_context_t::set_shader(int stage, IUnknown* holder, shader_core_t* core) {
  state_.stages[stage].shader = holder;
  state_.stages[stage].core = core;
}

void d3d11_immediate_context_t::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
  set_shader(0, shader, shader_core_of(shader));
}
void d3d11_immediate_context_t::GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) {
  set_shader(1, shader, shader_core_of(shader));
}
void d3d11_immediate_context_t::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
  set_shader(2, shader, shader_core_of(shader));
  // Which outputs the shader writes decides which textures still without storage get it.
  framebuffer_dirty_ = true;
}
void d3d11_immediate_context_t::CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const*, UINT) {
  set_shader(3, shader, shader_core_of(shader));
}

void d3d11_immediate_context_t::set_constant_buffers(int stage, UINT start, UINT count,
                                                     ID3D11Buffer* const* buffers) {
  // Slots at or past the API count are skipped; a null array unbinds the slots in range.
  for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++i)
    state_.stages[stage].constant_buffers[start + i] = buffers ? buffers[i] : nullptr;
}

void d3d11_immediate_context_t::set_shader_resources(int stage, UINT start, UINT count,
                                                     ID3D11ShaderResourceView* const* views) {
  // Same slot limit and null handling as set_constant_buffers.
  for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT; ++i) {
    ID3D11ShaderResourceView* view = views ? views[i] : nullptr;
    // D3D refuses a view of a resource that is bound as a render target.
    if (view) {
      // Views are compared by their underlying resource, so any view of a texture bound as a
      // render target or depth target is refused, not only the same view.
      ID3D11Resource* resource = to_impl(view)->resource();
      for (auto& rtv : state_.render_targets)
        if (rtv && to_impl(rtv.p)->resource() == resource) view = nullptr;
      if (state_.depth_target && to_impl(state_.depth_target.p)->resource() == resource) view = nullptr;
    }
    state_.stages[stage].resources[start + i] = view;
  }
}

void d3d11_immediate_context_t::set_samplers(int stage, UINT start, UINT count,
                                             ID3D11SamplerState* const* samplers) {
  // Same slot limit and null handling as the other per-stage setters.
  for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; ++i)
    state_.stages[stage].samplers[start + i] = samplers ? samplers[i] : nullptr;
}

void d3d11_immediate_context_t::CSSetUnorderedAccessViews(UINT start, UINT count,
                                                          ID3D11UnorderedAccessView* const* views,
                                                          const UINT* initial_counts) {
  // Unlike the other setters, this one starts a command, so pending work runs before the counters
  // are set.
  begin_command();
  for (UINT i = 0; i < count && start + i < D3D11_1_UAV_SLOT_COUNT; ++i) {
    ID3D11UnorderedAccessView* view = views ? views[i] : nullptr;
    state_.compute_uavs[start + i] = view;
    // Counters are set only for non-null views, and only when the caller passes initial_counts.
    if (view && initial_counts) to_impl(view)->set_counter(initial_counts[i]);
  }
}

// Rasterizer and output merger.

void d3d11_immediate_context_t::RSSetState(ID3D11RasterizerState* state) {
  state_.rasterizer = state;
  // The rasterizer state is translated only at the next draw, in apply_fixed_function.
  fixed_function_dirty_ = true;
}

void d3d11_immediate_context_t::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  // At most the per-pipeline maximum is kept. Entries past `count` stay in state_ but are no
  // longer applied, because apply_fixed_function loops only to viewport_count.
  count = std::min<UINT>(count, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE);
  for (UINT i = 0; i < count; ++i) state_.viewports[i] = viewports[i];
  state_.viewport_count = count;
  fixed_function_dirty_ = true;
}

void d3d11_immediate_context_t::RSSetScissorRects(UINT count, const D3D11_RECT* rects) {
  count = std::min<UINT>(count, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE);
  // Same capping as viewports. Scissor rects are applied only when the rasterizer state enables
  // the scissor test.
  for (UINT i = 0; i < count; ++i) state_.scissors[i] = rects[i];
  state_.scissor_count = count;
  fixed_function_dirty_ = true;
}

void d3d11_immediate_context_t::OMSetBlendState(ID3D11BlendState* state, const FLOAT blend_factor[4],
                                                UINT sample_mask) {
  state_.blend = state;
  // A null factor array means 1, 1, 1, 1.
  for (int i = 0; i < 4; ++i) state_.blend_factor[i] = blend_factor ? blend_factor[i] : 1.0f;
  state_.sample_mask = sample_mask;
  fixed_function_dirty_ = true;
}

void d3d11_immediate_context_t::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencil_ref) {
  state_.depth_stencil = state;
  state_.stencil_ref = stencil_ref;
  fixed_function_dirty_ = true;
  // A depth buffer still without storage is attached only for draws that test it.
  framebuffer_dirty_ = true;
}

void d3d11_immediate_context_t::unbind_resource_from_srvs(ID3D11Resource* resource) {
  // Searches the resource slots of all four stages.
  for (auto& stage : state_.stages)
    for (auto& srv : stage.resources)
      if (srv && to_impl(srv.p)->resource() == resource) srv = nullptr;
}

void d3d11_immediate_context_t::bind_render_targets(UINT count, ID3D11RenderTargetView* const* views,
                                                    ID3D11DepthStencilView* depth) {
  // All eight slots are rewritten, so slots at or past `count` become unbound.
  for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
    ID3D11RenderTargetView* view = (views && i < count) ? views[i] : nullptr;
    state_.render_targets[i] = view;
    // A resource becoming a render target leaves the shader-resource slots, as in D3D.
    if (view) unbind_resource_from_srvs(to_impl(view)->resource());
  }
  state_.depth_target = depth;
  if (depth) unbind_resource_from_srvs(to_impl(depth)->resource());
  framebuffer_dirty_ = true;
  // Polygon offset units are scaled by a different measured factor for float depth formats.
  // Crossing between fixed-point and float depth therefore re-applies the fixed-function state.
  // For example, binding a D32_FLOAT view after a D24 one triggers it.
  const GLenum depth_format = depth ? to_impl(depth)->texture()->storage->gl_internal_format : GL_NONE;
  const bool float_depth = depth_format == GL_DEPTH_COMPONENT32F || depth_format == GL_DEPTH32F_STENCIL8;
  if (float_depth != float_depth_bound_) fixed_function_dirty_ = true;
  float_depth_bound_ = float_depth;
}

void d3d11_immediate_context_t::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                                   ID3D11DepthStencilView* depth) {
  bind_render_targets(count, views, depth);
  // Also unbinds every pixel-stage UAV.
  for (auto& uav : state_.pixel_uavs) uav = nullptr;
}

void d3d11_immediate_context_t::bind_pixel_uavs(UINT start, UINT count,
                                                ID3D11UnorderedAccessView* const* uavs, const UINT* counts) {
  // Every slot is cleared first, so slots outside start..start+count end up unbound.
  for (auto& uav : state_.pixel_uavs) uav = nullptr;
  for (UINT i = 0; i < count && start + i < D3D11_1_UAV_SLOT_COUNT; ++i) {
    ID3D11UnorderedAccessView* view = uavs ? uavs[i] : nullptr;
    state_.pixel_uavs[start + i] = view;
    if (view && counts) to_impl(view)->set_counter(counts[i]);
  }
}

void d3d11_immediate_context_t::OMSetRenderTargetsAndUnorderedAccessViews(
    UINT rtv_count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth, UINT uav_start,
    UINT uav_count, ID3D11UnorderedAccessView* const* uavs, const UINT* initial_counts) {
  begin_command();
  // The same keep value is checked for both counts. Passing it as rtv_count leaves the render
  // targets and the depth target as they are.
  if (rtv_count != D3D11_KEEP_UNORDERED_ACCESS_VIEWS) bind_render_targets(rtv_count, views, depth);
  if (uav_count != D3D11_KEEP_UNORDERED_ACCESS_VIEWS)
    bind_pixel_uavs(uav_start, uav_count, uavs, initial_counts);
}

// Clears: the whole view, whatever the scissor and the write masks say.

bool d3d11_immediate_context_t::record_clear(d3d11_render_target_view_t& view, const FLOAT color[4]) {
  texture_core_t& texture = *view.texture();
  const dxgi_format_info_t& format = view.format();
  // Only what a clear of the texture's own texels gives alike: sRGB encoding and swizzled or
  // converted storage are left to the framebuffer clear.
  if (!texture.storage_pending() || view.level() != 0 || format.srgb || format.compressed ||
      format.gl_internal_format != texture.storage->gl_internal_format ||
      texture.storage->conversion != dxgi_conversion_t::none || !dxgi_swizzle_is_identity(*texture.storage))
    return false;
  if (format.integer) {
    const integer_range_t range = integer_range(format.gl_type);
    // Signed formats pass GLint values and unsigned ones GLuint. Each value is truncated and
    // saturated to the channel's range, so 3e9 for a 16-bit unsigned target stores 65535.
    if (range.low < 0) {
      GLint values[4];
      for (int i = 0; i < 4; ++i) values[i] = GLint(saturate_integer(color[i], range));
      texture.record_colour_clear(GL_RGBA_INTEGER, GL_INT, values, sizeof values);
    } else {
      GLuint values[4];
      for (int i = 0; i < 4; ++i) values[i] = GLuint(saturate_integer(color[i], range));
      texture.record_colour_clear(GL_RGBA_INTEGER, GL_UNSIGNED_INT, values, sizeof values);
    }
    return true;
  }
  GLfloat values[4] = {color[0], color[1], color[2], color[3]};
  // Half-float targets get finite values clamped to ±65504 first.
  if (format.gl_type == GL_HALF_FLOAT)
    for (GLfloat& value : values) value = saturate_half(value);
  texture.record_colour_clear(GL_RGBA, GL_FLOAT, values, sizeof values);
  return true;
}

void d3d11_immediate_context_t::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
  if (!view) return;
  begin_command();
  // A recorded clear needs no framebuffer, so nothing below runs for it.
  if (record_clear(*to_impl(view), color)) return;
  auto& cache = device_->cache();
  const attachment_t a = to_impl(view)->attachment();
  // The clear goes through clear_fbo_, so draw_fbo_ and its cached attachments stay untouched.
  attach(clear_fbo_, GL_COLOR_ATTACHMENT0, a);
  const GLenum buffer = GL_COLOR_ATTACHMENT0;
  glNamedFramebufferDrawBuffers(clear_fbo_, 1, &buffer);
  // Framebuffer clears obey the scissor test and the colour mask. Both are relaxed here through
  // the cache, and fixed_function_dirty_ later restores them from the bound states.
  cache.enable(GL_SCISSOR_TEST, false);
  cache.color_mask(0, 0xF);
  // sRGB views take linear clear colours, as D3D does.
  const dxgi_format_info_t& format = to_impl(view)->format();
  if (format.integer) {
    const integer_range_t range = integer_range(format.gl_type);
    if (range.low < 0) {
      GLint values[4];
      for (int i = 0; i < 4; ++i) values[i] = GLint(saturate_integer(color[i], range));
      glClearNamedFramebufferiv(clear_fbo_, GL_COLOR, 0, values);
    } else {
      GLuint values[4];
      for (int i = 0; i < 4; ++i) values[i] = GLuint(saturate_integer(color[i], range));
      glClearNamedFramebufferuiv(clear_fbo_, GL_COLOR, 0, values);
    }
  } else if (format.gl_type == GL_HALF_FLOAT) {
    const GLfloat values[4] = {saturate_half(color[0]), saturate_half(color[1]), saturate_half(color[2]),
                               saturate_half(color[3])};
    glClearNamedFramebufferfv(clear_fbo_, GL_COLOR, 0, values);
  } else {
    glClearNamedFramebufferfv(clear_fbo_, GL_COLOR, 0, color);
  }
  // The attachment is removed after each clear, so the next clear starts from an empty
  // framebuffer.
  glNamedFramebufferTexture(clear_fbo_, GL_COLOR_ATTACHMENT0, 0, 0);
  fixed_function_dirty_ = true;
  GL_CHECK("ClearRenderTargetView");
}

void d3d11_immediate_context_t::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                                      UINT8 stencil) {
  // Flags with neither bit set make the call a no-op.
  if (!view || !(flags & (D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL))) return;
  begin_command();
  auto* dsv = to_impl(view);
  // A stencil clear of a format with no stencil is dropped; a depth clear still runs.
  const bool clear_stencil = (flags & D3D11_CLEAR_STENCIL) && dsv->has_stencil();
  const bool clear_depth = flags & D3D11_CLEAR_DEPTH;
  // Storage still pending: the clear is recorded on the texture, level 0 only.
  if (dsv->texture()->storage_pending() && dsv->level() == 0) {
    dsv->texture()->record_depth_clear(clear_depth, depth, clear_stencil, stencil);
    return;
  }
  auto& cache = device_->cache();
  // Depth-stencil views attach at the combined point so that both aspects are reachable in one
  // clear.
  const GLenum point = dsv->has_stencil() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  attach(clear_fbo_, point, dsv->attachment());
  const GLenum none = GL_NONE;
  glNamedFramebufferDrawBuffers(clear_fbo_, 1, &none);
  cache.enable(GL_SCISSOR_TEST, false);
  // Depth and stencil clears obey the write masks, so both are opened through the cache before
  // clearing.
  cache.depth_mask(true);
  cache.stencil_mask(0xFF);
  if (clear_depth && clear_stencil) {
    glClearNamedFramebufferfi(clear_fbo_, GL_DEPTH_STENCIL, 0, depth, stencil);
  } else if (clear_depth) {
    glClearNamedFramebufferfv(clear_fbo_, GL_DEPTH, 0, &depth);
  } else if (clear_stencil) {
    const GLint value = stencil;
    glClearNamedFramebufferiv(clear_fbo_, GL_STENCIL, 0, &value);
  }
  glNamedFramebufferTexture(clear_fbo_, point, 0, 0);
  fixed_function_dirty_ = true;
  GL_CHECK("ClearDepthStencilView");
}

// Raw buffer views, those without an image format, are filled with values[0] as 32-bit words. For
// example, 7 turns each 4 bytes in the view's range into 7.
void d3d11_immediate_context_t::ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* view,
                                                             const UINT values[4]) {
  if (!view) return;
  begin_command();
  auto* uav = to_impl(view);
  if (uav->buffer() && !uav->image_format()) {
    glClearNamedBufferSubData(uav->buffer()->gl_name(), GL_R32UI, uav->buffer_offset(), uav->buffer_size(),
                              GL_RED_INTEGER, GL_UNSIGNED_INT, &values[0]);
  } else if (uav->image_texture()) {
    // A typed buffer view with an image texture is cleared through its buffer, also with values[0]
    // only. Texture views get all four channels. Any other view is left untouched.
    if (uav->buffer())
      glClearNamedBufferSubData(uav->buffer()->gl_name(), GL_R32UI, uav->buffer_offset(), uav->buffer_size(),
                                GL_RED_INTEGER, GL_UNSIGNED_INT, &values[0]);
    else
      glClearTexImage(uav->image_texture(), uav->image_level(), GL_RGBA_INTEGER, GL_UNSIGNED_INT, values);
  }
}

void d3d11_immediate_context_t::ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* view,
                                                              const FLOAT values[4]) {
  if (!view) return;
  begin_command();
  auto* uav = to_impl(view);
  // Texture views get all four channels. Buffer views get values[0] written as 32-bit floats over
  // their range.
  if (uav->texture())
    glClearTexImage(uav->image_texture(), uav->image_level(), GL_RGBA, GL_FLOAT, values);
  else if (uav->buffer())
    glClearNamedBufferSubData(uav->buffer()->gl_name(), GL_R32F, uav->buffer_offset(), uav->buffer_size(),
                              GL_RED, GL_FLOAT, &values[0]);
}

// Bringing GL in line before a draw or dispatch.

GLenum d3d11_immediate_context_t::gl_topology() const {
  // Only the five point, line and triangle topologies map; every other value returns no_topology.
  switch (state_.topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
      return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
      return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
      return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
      return GL_TRIANGLES;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    default:
      return no_topology;
  }
}

void d3d11_immediate_context_t::apply_pipeline() {
  auto& cache = device_->cache();
  // Bound through the cache; Dispatch switches to compute_pipeline_, so this rebinds after a
  // dispatch.
  cache.bind_program_pipeline(graphics_pipeline_);
  for (int stage = 0; stage < 3; ++stage) {
    shader_core_t* core = state_.stages[stage].core;
    // A stage without a shader gets program 0, which clears that stage from the pipeline.
    cache.use_program_stage(0, graphics_pipeline_, stage, stage_bits[stage], core ? core->gl_program() : 0);
  }
}

void d3d11_immediate_context_t::apply_vertex_input() {
  auto& cache = device_->cache();
  d3d11_input_layout_t* layout = state_.input_layout ? to_impl(state_.input_layout.p) : nullptr;
  // Formats and divisors are rewritten only when the layout object changes or is set again. Buffer
  // bindings below are checked on every draw.
  if (layout_dirty_ || layout != applied_layout_) {
    uint32_t enabled = 0;
    if (layout) {
      for (const auto& a : layout->attributes()) {
        if (a.integer)
          glVertexArrayAttribIFormat(vao_, a.location, a.size, a.type, a.offset);
        else
          glVertexArrayAttribFormat(vao_, a.location, a.size, a.type, a.normalized, a.offset);
        glVertexArrayAttribBinding(vao_, a.location, a.binding);
        // One bit per attribute location, so locations are below 32.
        enabled |= 1u << a.location;
      }
      for (int slot = 0; slot < 16; ++slot)
        if (layout->binding(slot).used)
          glVertexArrayBindingDivisor(vao_, slot, layout->binding(slot).divisor);
    }
    // Only locations whose state changed are enabled or disabled. Example: going from locations
    // {0,1,2} to {0,3} disables 1 and 2 and enables 3.
    for (GLuint location = 0; location < 32; ++location) {
      const uint32_t bit = 1u << location;
      if ((enabled & bit) && !(enabled_attributes_ & bit)) glEnableVertexArrayAttrib(vao_, location);
      if (!(enabled & bit) && (enabled_attributes_ & bit)) glDisableVertexArrayAttrib(vao_, location);
    }
    enabled_attributes_ = enabled;
    applied_layout_ = layout;
    layout_dirty_ = false;
  }
  if (layout) {
    for (int slot = 0; slot < 16; ++slot) {
      if (!layout->binding(slot).used) continue;
      ID3D11Buffer* buffer = state_.vertex_buffers[slot];
      // An unbound slot reads the zero buffer with stride 0, so every vertex of that slot sees the
      // same zeros.
      const GLuint name = buffer ? to_impl(buffer)->gl_name() : device_->fallbacks().zero_buffer;
      cache.vertex_buffer(vao_, slot, name, buffer ? state_.offsets[slot] : 0,
                          buffer ? state_.strides[slot] : 0);
    }
  }
  ID3D11Buffer* index = state_.index_buffer;
  // Runs on every draw, which also restores the real index buffer after an indirect draw that
  // bound the shifted copy.
  cache.element_buffer(vao_, index ? to_impl(index)->gl_name() : 0);
}

const gl_depth_stencil_t& d3d11_immediate_context_t::depth_stencil() const {
  // With no state bound, the defaults from d3d11_depth_stencil_state_t are used.
  return state_.depth_stencil ? static_cast<d3d11_depth_stencil_state_t*>(state_.depth_stencil.p)->gl()
                              : d3d11_depth_stencil_state_t::defaults();
}

void d3d11_immediate_context_t::apply_fixed_function() {
  // Runs only after a state setter, a clear or ClearState raised the flag; otherwise GL already
  // holds these values.
  if (!fixed_function_dirty_) return;
  fixed_function_dirty_ = false;
  auto& cache = device_->cache();
  const gl_rasterizer_t& rs = state_.rasterizer
                                  ? static_cast<d3d11_rasterizer_state_t*>(state_.rasterizer.p)->gl()
                                  : d3d11_rasterizer_state_t::defaults();
  cache.polygon_mode(rs.polygon_mode);
  cache.enable(GL_CULL_FACE, rs.cull);
  cache.cull_face(rs.cull_face);
  cache.front_face(rs.front_face);
  // Offset is enabled only when the factor or the units are nonzero. Units are scaled by the
  // device's measured factor for the bound depth format. Example: with a factor of 0.5, a
  // DepthBias of 100 is sent as 50 GL units.
  const bool offset = rs.offset_factor != 0 || rs.offset_units != 0;
  cache.enable(GL_POLYGON_OFFSET_FILL, offset);
  cache.enable(GL_POLYGON_OFFSET_LINE, offset);
  if (offset)
    cache.polygon_offset(rs.offset_factor, rs.offset_units * device_->depth_offset_scale(float_depth_bound_),
                         rs.offset_clamp);
  cache.enable(GL_DEPTH_CLAMP, rs.depth_clamp);
  cache.enable(GL_SCISSOR_TEST, rs.scissor);

  const gl_blend_t& blend = state_.blend ? static_cast<d3d11_blend_state_t*>(state_.blend.p)->gl()
                                         : d3d11_blend_state_t::defaults();
  cache.enable(GL_SAMPLE_ALPHA_TO_COVERAGE, blend.alpha_to_coverage);
  // All eight targets are visited. Factors and equations are sent only where blending is on, and
  // the write mask is always sent.
  for (int i = 0; i < 8; ++i) {
    const gl_blend_target_t& t = blend.targets[i];
    cache.enable_blend(i, t.enable);
    if (t.enable) {
      cache.blend_func(i, t.src, t.dst, t.src_alpha, t.dst_alpha);
      cache.blend_equation(i, t.op, t.op_alpha);
    }
    cache.color_mask(i, t.mask);
  }
  cache.blend_color(state_.blend_factor);

  const gl_depth_stencil_t& ds = depth_stencil();
  cache.enable(GL_DEPTH_TEST, ds.depth_test);
  cache.depth_mask(ds.depth_write);
  cache.depth_func(ds.depth_func);
  cache.enable(GL_STENCIL_TEST, ds.stencil);
  // Both faces use the same reference and read mask. Functions, operations and the write mask are
  // sent only while stencil testing is on.
  if (ds.stencil) {
    cache.stencil_func(GL_FRONT, ds.front.func, GLint(state_.stencil_ref), ds.read_mask);
    cache.stencil_func(GL_BACK, ds.back.func, GLint(state_.stencil_ref), ds.read_mask);
    cache.stencil_op(GL_FRONT, ds.front.fail, ds.front.depth_fail, ds.front.pass);
    cache.stencil_op(GL_BACK, ds.back.fail, ds.back.depth_fail, ds.back.pass);
    cache.stencil_mask(ds.write_mask);
  }

  // Only the first viewport_count entries are applied, with each viewport's depth range at the
  // same index.
  for (UINT i = 0; i < state_.viewport_count; ++i) {
    const D3D11_VIEWPORT& v = state_.viewports[i];
    cache.viewport(int(i), v.TopLeftX, v.TopLeftY, v.Width, v.Height);
    cache.depth_range(int(i), v.MinDepth, v.MaxDepth);
  }
  if (rs.scissor) {
    for (UINT i = 0; i < state_.scissor_count; ++i) {
      const D3D11_RECT& r = state_.scissors[i];
      // D3D rects give the right and bottom edges, whereas GL takes a width and height. Example:
      // {10, 20, 110, 70} becomes x 10, y 20, w 100, h 50.
      cache.scissor(int(i), r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
  }
}

void d3d11_immediate_context_t::apply_framebuffer() {
  auto& cache = device_->cache();
  // Bound every time, since the cache makes this free when nothing changed.
  cache.bind_draw_framebuffer(draw_fbo_);
  if (!framebuffer_dirty_) return;
  framebuffer_dirty_ = false;
  bool buffers_changed = false;
  // Only the outputs the pixel shader writes are drawn to: GL would leave the others undefined
  // (llvmpipe writes them), where Direct3D keeps what they hold. A texture still without storage
  // is attached only where the draw writes it, one with storage stays attached.
  const shader_core_t* pixel = state_.stages[2].core;
  const uint32_t written = pixel ? pixel->written_targets : 0u;
  for (int i = 0; i < 8; ++i) {
    ID3D11RenderTargetView* bound = state_.render_targets[i];
    // Example: a target is bound in slot 1 but the shader writes only slot 0. If its texture has
    // storage it stays attached with draw buffer GL_NONE. If its storage is still pending it is
    // not attached at all.
    const bool writes = bound && ((written >> i) & 1u);
    ID3D11RenderTargetView* view =
        bound && (writes || !to_impl(bound)->texture()->storage_pending()) ? bound : nullptr;
    const attachment_t a = view ? to_impl(view)->attachment() : attachment_t{};
    if (!(a == attached_[i])) {
      attach(draw_fbo_, GL_COLOR_ATTACHMENT0 + i, a);
      attached_[i] = a;
    }
    const GLenum wanted = writes ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    if (draw_buffers_[i] != wanted) draw_buffers_[i] = wanted, buffers_changed = true;
  }
  // Only the draw-buffer list that changed is sent, all eight entries at once.
  if (buffers_changed) glNamedFramebufferDrawBuffers(draw_fbo_, 8, draw_buffers_);
  const gl_depth_stencil_t& ds = depth_stencil();
  auto* dsv = state_.depth_target ? to_impl(state_.depth_target.p) : nullptr;
  // A depth target still without storage is left off when neither depth nor stencil testing is on.
  if (dsv && !ds.depth_test && !ds.stencil && dsv->texture()->storage_pending()) dsv = nullptr;
  const attachment_t depth = dsv ? dsv->attachment() : attachment_t{};
  const GLenum point = dsv && dsv->has_stencil() ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  // When the point switches between depth and depth-stencil, the old point is emptied first.
  // Otherwise the old texture would remain attached beside the new one.
  if (!(depth == attached_depth_) || point != attached_depth_point_) {
    if (attached_depth_point_ && attached_depth_point_ != point)
      glNamedFramebufferTexture(draw_fbo_, attached_depth_point_, 0, 0);
    attach(draw_fbo_, point, depth);
    attached_depth_ = depth;
    attached_depth_point_ = point;
  }
  GL_CHECK("apply_framebuffer");
}

void d3d11_immediate_context_t::apply_stage_resources(int stage) {
  stage_state_t& s = state_.stages[stage];
  shader_core_t* core = s.core;
  // A stage without a linked program binds nothing.
  if (!core || !core->gl_program()) return;
  auto& cache = device_->cache();
  const gl_fallbacks_t& fallbacks = device_->fallbacks();
  const translated_shader_t& r = core->reflection;
  for (const auto& cb : r.constant_buffers) {
    // Slots at or past 14 read as unbound. A bound buffer is exposed in full; an unbound one reads
    // zeros from the fallback.
    ID3D11Buffer* buffer = cb.slot < 14 ? s.constant_buffers[cb.slot].p : nullptr;
    if (buffer)
      cache.bind_uniform_buffer(cb.gl_binding, to_impl(buffer)->gl_name(), 0,
                                to_impl(buffer)->desc().ByteWidth);
    else
      cache.bind_uniform_buffer(cb.gl_binding, fallbacks.zero_buffer, 0, gl_fallbacks_t::zero_buffer_size);
  }
  for (const auto& t : r.textures) {
    ID3D11ShaderResourceView* view = t.texture_slot < 128 ? s.resources[t.texture_slot].p : nullptr;
    GLuint name = 0;
    // A view whose dimension differs from the shader's declaration is treated as unbound.
    if (view && to_impl(view)->desc().ViewDimension == t.dimension) name = to_impl(view)->gl_texture();
    // The fallback table is indexed by dimension; values of 11 or more use entry 4.
    if (!name) name = fallbacks.textures[t.dimension < 11 ? t.dimension : 4];
    cache.bind_texture_unit(t.gl_unit, name);
    ID3D11SamplerState* sampler =
        t.sampler_slot >= 0 && t.sampler_slot < 16 ? s.samplers[t.sampler_slot].p : nullptr;
    // A negative sampler slot means the shader reads texels without a sampler, which gets
    // load_sampler. An empty sampler slot gets default_sampler.
    const GLuint unbound = t.sampler_slot < 0 ? fallbacks.load_sampler : fallbacks.default_sampler;
    cache.bind_sampler(t.gl_unit, sampler ? to_impl(sampler)->gl_name() : unbound);
  }
  // Compute uses the compute UAVs; the graphics stages share the pixel UAVs.
  auto* uavs = stage == 3 ? state_.compute_uavs : state_.pixel_uavs;
  for (const auto& b : r.storage_buffers) {
    // Read-only storage buffers come from shader-resource views and fall back to the zero buffer.
    if (!b.writable) {
      ID3D11ShaderResourceView* view = b.slot < 128 ? s.resources[b.slot].p : nullptr;
      auto* srv = view ? to_impl(view) : nullptr;
      if (srv && srv->buffer())
        cache.bind_storage_buffer(b.gl_binding, srv->buffer()->gl_name(), srv->buffer_offset(),
                                  srv->buffer_size());
      else
        cache.bind_storage_buffer(b.gl_binding, fallbacks.zero_buffer, 0, gl_fallbacks_t::zero_buffer_size);
      continue;
    }
    // Only UAV slots below 8 are read here; higher ones count as unbound.
    ID3D11UnorderedAccessView* view = b.slot < 8 ? uavs[b.slot].p : nullptr;
    auto* uav = view ? to_impl(view) : nullptr;
    // D3D drops writes to an unbound slot; they go to a sink, never to the buffer unbound reads see.
    if (uav && uav->buffer())
      cache.bind_storage_buffer(b.gl_binding, uav->buffer()->gl_name(), uav->buffer_offset(),
                                uav->buffer_size());
    else
      cache.bind_storage_buffer(b.gl_binding, discard_buffer_, 0, gl_fallbacks_t::zero_buffer_size);
    // A bound counter is 4 bytes; an unbound one is routed to 16 bytes of the discard buffer.
    if (b.counter_gl_binding >= 0) {
      if (uav && uav->counter())
        cache.bind_storage_buffer(b.counter_gl_binding, uav->counter(), 0, 4);
      else
        cache.bind_storage_buffer(b.counter_gl_binding, discard_buffer_, 0, 16);
    }
    // Set for every writable binding, even one routed to the discard buffer.
    uav_writes_pending_ = true;
  }
  for (const auto& image : r.storage_images) {
    ID3D11UnorderedAccessView* view = image.slot < 8 ? uavs[image.slot].p : nullptr;
    auto* uav = view ? to_impl(view) : nullptr;
    // The unit takes the view's format, as D3D converts typed stores to it; the shader's declared
    // format (rgba32f for any float4 image) would make GL drop stores into other formats.
    if (uav && uav->image_texture())
      cache.bind_image(image.gl_unit, uav->image_texture(), uav->image_level(), uav->image_layered(),
                       uav->image_layer(), uav->image_format() ? uav->image_format() : image.gl_format);
    else
      cache.bind_image(image.gl_unit, 0, 0, false, 0, image.gl_format);
    uav_writes_pending_ = true;
  }
}

bool d3d11_immediate_context_t::prepare_draw() {
  // begin_command runs before anything is bound, so earlier writes are ordered before this draw
  // reads. The topology is checked before any GL state changes.
  begin_command();
  if (gl_topology() == no_topology) return false;
  apply_pipeline();
  apply_vertex_input();
  apply_fixed_function();
  apply_framebuffer();
  // The draw sets the resources of the three graphics stages; compute resources are set only in
  // Dispatch.
  for (int stage = 0; stage < 3; ++stage) apply_stage_resources(stage);
  GL_CHECK("prepare_draw");
  return true;
}

void d3d11_immediate_context_t::DrawInstanced(UINT vertex_count, UINT instance_count, UINT start_vertex,
                                              UINT start_instance) {
  // prepare_draw runs even for zero counts, so state is applied but nothing is drawn.
  if (!prepare_draw() || vertex_count == 0 || instance_count == 0) return;
  glDrawArraysInstancedBaseInstance(gl_topology(), GLint(start_vertex), GLsizei(vertex_count),
                                    GLsizei(instance_count), start_instance);
  GL_CHECK("DrawInstanced");
}

void d3d11_immediate_context_t::DrawIndexedInstanced(UINT index_count, UINT instance_count, UINT start_index,
                                                     INT base_vertex, UINT start_instance) {
  if (!prepare_draw() || index_count == 0 || instance_count == 0 || !state_.index_buffer) return;
  // The byte offset into the element buffer. Example: index_offset 64, start_index 10 and R16 give
  // 64 + 10 × 2 = 84.
  const uintptr_t offset = state_.index_offset + uintptr_t(start_index) * index_size(state_.index_format);
  glDrawElementsInstancedBaseVertexBaseInstance(
      gl_topology(), GLsizei(index_count), index_type(state_.index_format),
      reinterpret_cast<const void*>(offset), GLsizei(instance_count), base_vertex, start_instance);
  GL_CHECK("DrawIndexedInstanced");
}

void d3d11_immediate_context_t::DrawInstancedIndirect(ID3D11Buffer* args, UINT offset) {
  if (!args || !prepare_draw()) return;
  // apply_stage_resources may have marked writes pending again, so this barrier can fire before GL
  // reads the arguments.
  barrier();
  device_->cache().bind_indirect_buffer(to_impl(args)->gl_name());
  glDrawArraysIndirect(gl_topology(), reinterpret_cast<const void*>(uintptr_t(offset)));
  GL_CHECK("DrawInstancedIndirect");
}

void d3d11_immediate_context_t::DrawIndexedInstancedIndirect(ID3D11Buffer* args, UINT offset) {
  if (!args || !prepare_draw() || !state_.index_buffer) return;
  barrier();
  auto& cache = device_->cache();
  // The element buffer switches to the copy only for this draw; the next prepare_draw binds the
  // real index buffer again.
  if (state_.index_offset != 0) {
    // GL's indirect arguments count from the start of the element buffer and have no byte offset:
    // draw from a copy of the indices that starts at the offset. The engine binds offset 0.
    const GLuint shifted = shifted_indices();
    // No copy is made when the offset lies at or beyond the buffer's end, and the draw is skipped.
    if (!shifted) return;
    cache.element_buffer(vao_, shifted);
  }
  cache.bind_indirect_buffer(to_impl(args)->gl_name());
  glDrawElementsIndirect(gl_topology(), index_type(state_.index_format),
                         reinterpret_cast<const void*>(uintptr_t(offset)));
  GL_CHECK("DrawIndexedInstancedIndirect");
}

GLuint d3d11_immediate_context_t::shifted_indices() {
  d3d11_buffer_t* indices = to_impl(state_.index_buffer.p);
  const UINT width = indices->desc().ByteWidth;
  if (state_.index_offset >= width) return 0;
  const GLsizeiptr size = width - state_.index_offset;
  // The copy buffer only grows and is reused. Example: ByteWidth 1000 with offset 200 copies 800
  // bytes, and reallocates only if 800 exceeds the current size.
  if (size > shifted_indices_size_) {
    if (!shifted_indices_) glCreateBuffers(1, &shifted_indices_);
    glNamedBufferData(shifted_indices_, size, nullptr, GL_STREAM_COPY);
    shifted_indices_size_ = size;
  }
  glCopyNamedBufferSubData(indices->gl_name(), shifted_indices_, state_.index_offset, 0, size);
  return shifted_indices_;
}

void d3d11_immediate_context_t::Dispatch(UINT x, UINT y, UINT z) {
  begin_command();
  shader_core_t* core = state_.stages[3].core;
  // begin_command runs even when the dispatch is then skipped for a missing shader or a zero group
  // count.
  if (!core || !core->gl_program() || x == 0 || y == 0 || z == 0) return;
  auto& cache = device_->cache();
  cache.bind_program_pipeline(compute_pipeline_);
  // Pipeline slot 1 in the cache belongs to compute_pipeline_.
  cache.use_program_stage(1, compute_pipeline_, 3, GL_COMPUTE_SHADER_BIT, core->gl_program());
  apply_stage_resources(3);
  glDispatchCompute(x, y, z);
  // Compute shaders can write through UAVs, so any later read must wait for the barrier.
  uav_writes_pending_ = true;
  GL_CHECK("Dispatch");
}

// Resources.

HRESULT d3d11_immediate_context_t::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT,
                                       D3D11_MAPPED_SUBRESOURCE* mapped) {
  if (!resource) return E_INVALIDARG;
  begin_command();
  if (d3d11_buffer_t* buffer = buffer_of(resource)) {
    // Buffers have only subresource 0. Both pitches are set to ByteWidth.
    if (subresource != 0) return E_INVALIDARG;
    void* pointer = buffer->map(type);
    if (!pointer) return E_INVALIDARG;
    if (mapped) *mapped = {pointer, buffer->desc().ByteWidth, buffer->desc().ByteWidth};
    return S_OK;
  }
  texture_core_t* texture = texture_core_of(resource);
  if (!texture) return E_INVALIDARG;
  uint32_t row = 0, depth = 0;
  // The texture fills in its own row and depth pitches.
  void* pointer = texture->map(subresource, type, &row, &depth);
  if (!pointer) return E_INVALIDARG;
  if (mapped) *mapped = {pointer, row, depth};
  return S_OK;
}

void d3d11_immediate_context_t::Unmap(ID3D11Resource* resource, UINT subresource) {
  // No begin_command here; it only ends the map.
  if (!resource) return;
  if (d3d11_buffer_t* buffer = buffer_of(resource)) {
    buffer->unmap();
    return;
  }
  if (texture_core_t* texture = texture_core_of(resource)) texture->unmap(subresource);
}

void d3d11_immediate_context_t::UpdateSubresource(ID3D11Resource* resource, UINT subresource,
                                                  const D3D11_BOX* box, const void* data, UINT row_pitch,
                                                  UINT depth_pitch) {
  if (!resource || !data) return;
  begin_command();
  if (d3d11_buffer_t* buffer = buffer_of(resource)) {
    const UINT width = buffer->desc().ByteWidth;
    // For buffers only the box's left and right, in bytes, are used. An empty or overrunning range
    // does nothing.
    const UINT left = box ? box->left : 0, right = box ? box->right : width;
    if (left >= right || right > width) return;
    glNamedBufferSubData(buffer->gl_name(), left, right - left, data);
    return;
  }
  texture_core_t* t = texture_core_of(resource);
  // Subresources count levels first: subresource = level + layer × mip_levels.
  if (!t || subresource >= t->mip_levels * t->array_size) return;
  const uint32_t level = subresource % t->mip_levels;
  D3D11_BOX full{0, 0, 0, t->level_width(level), t->level_height(level), t->level_depth(level)};
  const D3D11_BOX& b = box ? *box : full;
  if (b.right <= b.left || b.bottom <= b.top || b.back <= b.front) return;
  // The source rows are packed tightly, in block rows for compressed formats. Example: a 16-texel
  // RGBA8 row is 64 bytes, and with row_pitch 256 the first 64 of every 256 are copied.
  const uint32_t row = dxgi_row_bytes(*t->storage, b.right - b.left);
  const uint32_t rows = dxgi_block_rows(*t->storage, b.bottom - b.top);
  const uint32_t slices = b.back - b.front;
  const uint32_t pitch = row_pitch ? row_pitch : row;
  const uint32_t slice = depth_pitch ? depth_pitch : pitch * rows;
  std::vector<uint8_t> packed(size_t(row) * rows * slices);
  for (uint32_t z = 0; z < slices; ++z)
    for (uint32_t y = 0; y < rows; ++y)
      std::memcpy(packed.data() + (size_t(z) * rows + y) * row,
                  static_cast<const uint8_t*>(data) + size_t(z) * slice + size_t(y) * pitch, row);
  if (t->storage->conversion != dxgi_conversion_t::none)
    dxgi_convert_to_gl(*t->storage, packed.data(), packed.size() / t->storage->block_bytes);
  t->upload(subresource, packed.data(), &b);
}

void d3d11_immediate_context_t::CopyResource(ID3D11Resource* dst, ID3D11Resource* src) {
  // Copying a resource onto itself is skipped.
  if (!dst || !src || dst == src) return;
  begin_command();
  d3d11_buffer_t *db = buffer_of(dst), *sb = buffer_of(src);
  if (db && sb) {
    glCopyNamedBufferSubData(sb->gl_name(), db->gl_name(), 0, 0,
                             std::min(sb->desc().ByteWidth, db->desc().ByteWidth));
    return;
  }
  texture_core_t *dt = texture_core_of(dst), *st = texture_core_of(src);
  // Textures copy only when mip and array counts match, one subresource at a time.
  if (!dt || !st || dt->mip_levels != st->mip_levels || dt->array_size != st->array_size) return;
  for (uint32_t i = 0; i < st->mip_levels * st->array_size; ++i)
    CopySubresourceRegion(dst, i, 0, 0, 0, src, i, nullptr);
}

void d3d11_immediate_context_t::CopySubresourceRegion(ID3D11Resource* dst, UINT dst_subresource, UINT x,
                                                      UINT y, UINT z, ID3D11Resource* src,
                                                      UINT src_subresource, const D3D11_BOX* box) {
  if (!dst || !src) return;
  begin_command();
  d3d11_buffer_t *db = buffer_of(dst), *sb = buffer_of(src);
  if (db && sb) {
    const UINT left = box ? box->left : 0, right = box ? box->right : sb->desc().ByteWidth;
    // x is the destination byte offset. The source range and the destination end must both fit, or
    // nothing is copied.
    if (left >= right || right > sb->desc().ByteWidth || x + (right - left) > db->desc().ByteWidth) return;
    glCopyNamedBufferSubData(sb->gl_name(), db->gl_name(), left, x, right - left);
    return;
  }
  texture_core_t *dt = texture_core_of(dst), *st = texture_core_of(src);
  if (!dt || !st) return;
  if (src_subresource >= st->mip_levels * st->array_size ||
      dst_subresource >= dt->mip_levels * dt->array_size)
    return;
  // Example: with 4 mip levels, subresource 9 is level 1 of layer 2.
  const uint32_t src_level = src_subresource % st->mip_levels, src_layer = src_subresource / st->mip_levels;
  const uint32_t dst_level = dst_subresource % dt->mip_levels, dst_layer = dst_subresource / dt->mip_levels;
  D3D11_BOX full{
      0, 0, 0, st->level_width(src_level), st->level_height(src_level), st->level_depth(src_level)};
  const D3D11_BOX& b = box ? *box : full;
  const bool src_layered = st->target == GL_TEXTURE_2D_ARRAY || st->target == GL_TEXTURE_1D_ARRAY;
  const bool dst_layered = dt->target == GL_TEXTURE_2D_ARRAY || dt->target == GL_TEXTURE_1D_ARRAY;
  // 1D arrays keep their layer in y.
  const GLint sy = st->target == GL_TEXTURE_1D_ARRAY ? GLint(src_layer) : GLint(b.top);
  // 2D arrays keep their layer in z; 3D textures use the box's front.
  const GLint sz = st->target == GL_TEXTURE_2D_ARRAY ? GLint(src_layer) : GLint(b.front);
  const GLint dy = dt->target == GL_TEXTURE_1D_ARRAY ? GLint(dst_layer) : GLint(y);
  const GLint dz = dt->target == GL_TEXTURE_2D_ARRAY ? GLint(dst_layer) : GLint(z);
  (void)src_layered;
  (void)dst_layered;
  glCopyImageSubData(st->gl_name(), st->target, src_level, b.left, sy, sz, dt->gl_name(), dt->target,
                     dst_level, x, dy, dz, b.right - b.left, b.bottom - b.top, b.back - b.front);
  GL_CHECK("CopySubresourceRegion");
}

void d3d11_immediate_context_t::CopyStructureCount(ID3D11Buffer* dst, UINT offset,
                                                   ID3D11UnorderedAccessView* view) {
  if (!dst || !view) return;
  begin_command();
  auto* uav = to_impl(view);
  // Copies the 4-byte counter; a view without a counter, or a range past the destination's end,
  // copies nothing.
  if (!uav->counter() || offset + 4 > to_impl(dst)->desc().ByteWidth) return;
  glCopyNamedBufferSubData(uav->counter(), to_impl(dst)->gl_name(), 0, offset, 4);
}

void d3d11_immediate_context_t::GenerateMips(ID3D11ShaderResourceView* view) {
  if (!view) return;
  begin_command();
  auto* srv = to_impl(view);
  texture_core_t* t = srv->texture();
  // Needs the GENERATE_MIPS flag and at least two levels.
  if (!t || !(t->misc_flags & D3D11_RESOURCE_MISC_GENERATE_MIPS) || t->mip_levels < 2) return;
  if (t->storage_pending()) {
    // A texture still without storage records the request, to run once storage exists.
    t->record_mip_generation();
    return;
  }
  glGenerateTextureMipmap(srv->gl_texture());
  GL_CHECK("GenerateMips");
}

void d3d11_immediate_context_t::ClearState() {
  // Resets the recorded state only. GL and the cache keep their values until the dirty flags below
  // make the next draw compare and rewrite them.
  state_ = context_state_t{};
  // No depth target is bound after the reset, so the fixed-point depth scale applies.
  float_depth_bound_ = false;
  framebuffer_dirty_ = fixed_function_dirty_ = layout_dirty_ = true;
}

void d3d11_immediate_context_t::Flush() {
  // Pending device work and any barrier run before the flush.
  begin_command();
  glFlush();
}
