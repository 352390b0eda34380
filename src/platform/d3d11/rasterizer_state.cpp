/*
 * Builds rasterizer state objects from a Direct3D 11 description. The constructor stores the
 * description and converts it once, through to_gl, into the GL values the object hands out. create
 * checks the fill and cull modes, then passes the description to find_or_create_state with the
 * device's rasterizer_states() collection, and on_last_release calls forget_state on that same
 * collection. defaults gives the GL values of D3D's default description.
 */
#include "platform/d3d11/rasterizer_state.h"

#include "platform/d3d11/shared_state.h"

// Fills D3D's default values: solid fill, back faces culled, clockwise front faces, no depth bias,
// depth clipping on, scissor off.
CD3D11_RASTERIZER_DESC::CD3D11_RASTERIZER_DESC(CD3D11_DEFAULT) {
  FillMode = D3D11_FILL_SOLID;
  CullMode = D3D11_CULL_BACK;
  FrontCounterClockwise = FALSE;
  DepthBias = 0;
  DepthBiasClamp = 0;
  SlopeScaledDepthBias = 0;
  DepthClipEnable = TRUE;
  ScissorEnable = FALSE;
  MultisampleEnable = FALSE;
  AntialiasedLineEnable = FALSE;
}

namespace {
gl_rasterizer_t to_gl(const D3D11_RASTERIZER_DESC& d) {
  gl_rasterizer_t g;
  g.polygon_mode = d.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL;
  // With D3D11_CULL_NONE, cull_face still becomes GL_BACK, but cull is false, so that value is
  // never used.
  g.cull = d.CullMode != D3D11_CULL_NONE;
  g.cull_face = d.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK;
  // With the upper-left clip origin, D3D's clockwise front faces are GL's clockwise ones.
  g.front_face = d.FrontCounterClockwise ? GL_CCW : GL_CW;
  g.offset_factor = d.SlopeScaledDepthBias;
  // DepthBias is an integer count of depth units, and GL's polygon offset units are a float.
  g.offset_units = float(d.DepthBias);
  g.offset_clamp = d.DepthBiasClamp;
  // The flag is inverted: D3D clips depth unless DepthClipEnable is FALSE, while turning GL's
  // depth clamp on turns that clipping off.
  g.depth_clamp = !d.DepthClipEnable;
  g.scissor = d.ScissorEnable;
  return g;
}
}  // namespace

d3d11_rasterizer_state_t::d3d11_rasterizer_state_t(d3d11_device_t* device, const D3D11_RASTERIZER_DESC& desc)
    : device_child_t(device), desc_(desc), gl_(to_gl(desc)) {}

const gl_rasterizer_t& d3d11_rasterizer_state_t::defaults() {
  // A function-local static, so it is converted once, on the first call.
  static const gl_rasterizer_t values = to_gl(CD3D11_RASTERIZER_DESC(D3D11_DEFAULT));
  return values;
}

HRESULT d3d11_rasterizer_state_t::create(d3d11_device_t* device, const D3D11_RASTERIZER_DESC& desc,
                                         ID3D11RasterizerState** state) {
  if (desc.FillMode != D3D11_FILL_SOLID && desc.FillMode != D3D11_FILL_WIREFRAME) return E_INVALIDARG;
  // The range check relies on the enum order NONE < FRONT < BACK.
  if (desc.CullMode < D3D11_CULL_NONE || desc.CullMode > D3D11_CULL_BACK) return E_INVALIDARG;
  // A null output pointer means the description was checked but no object is wanted.
  if (!state) return S_FALSE;
  return find_or_create_state(device, device->rasterizer_states(), desc, state);
}

// All ten fields are compared, including MultisampleEnable and AntialiasedLineEnable, which to_gl
// ignores, because GetDesc must return them unchanged.
bool d3d11_rasterizer_state_t::same_desc(const D3D11_RASTERIZER_DESC& d) const {
  const auto& a = desc_;
  return a.FillMode == d.FillMode && a.CullMode == d.CullMode &&
         a.FrontCounterClockwise == d.FrontCounterClockwise && a.DepthBias == d.DepthBias &&
         a.DepthBiasClamp == d.DepthBiasClamp && a.SlopeScaledDepthBias == d.SlopeScaledDepthBias &&
         a.DepthClipEnable == d.DepthClipEnable && a.ScissorEnable == d.ScissorEnable &&
         a.MultisampleEnable == d.MultisampleEnable && a.AntialiasedLineEnable == d.AntialiasedLineEnable;
}

void d3d11_rasterizer_state_t::on_last_release() {
  forget_state(device(), device()->rasterizer_states(), this);
}
