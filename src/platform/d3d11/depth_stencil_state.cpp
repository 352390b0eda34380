/*
 * Translates Direct3D depth-stencil descriptions into a GL form and lets equal descriptions share
 * one state object through a device-wide list. to_gl fills the GL struct and reports whether every
 * enum mapped. create uses to_gl to validate before find_or_create_state looks for an existing
 * object by same_desc. on_last_release removes the object from that list again, and defaults holds
 * the GL values of the Direct3D default description, built once.
 */
#include "platform/d3d11/depth_stencil_state.h"

#include "platform/d3d11/shared_state.h"

// The D3D_DEFAULT values: depth test on with LESS and full writes, stencil off, masks 0xFF, and
// both faces keep on every outcome with ALWAYS.
CD3D11_DEPTH_STENCIL_DESC::CD3D11_DEPTH_STENCIL_DESC(CD3D11_DEFAULT) {
  DepthEnable = TRUE;
  DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  DepthFunc = D3D11_COMPARISON_LESS;
  StencilEnable = FALSE;
  StencilReadMask = 0xFF;
  StencilWriteMask = 0xFF;
  FrontFace = BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                          D3D11_COMPARISON_ALWAYS};
}

// Unknown values fall through to 0, which callers read as invalid, since no GL comparison enum is
// 0.
GLenum gl_comparison(D3D11_COMPARISON_FUNC func) {
  switch (func) {
    case D3D11_COMPARISON_NEVER:
      return GL_NEVER;
    case D3D11_COMPARISON_LESS:
      return GL_LESS;
    case D3D11_COMPARISON_EQUAL:
      return GL_EQUAL;
    case D3D11_COMPARISON_LESS_EQUAL:
      return GL_LEQUAL;
    case D3D11_COMPARISON_GREATER:
      return GL_GREATER;
    case D3D11_COMPARISON_NOT_EQUAL:
      return GL_NOTEQUAL;
    case D3D11_COMPARISON_GREATER_EQUAL:
      return GL_GEQUAL;
    case D3D11_COMPARISON_ALWAYS:
      return GL_ALWAYS;
  }
  return 0;
}

namespace {

// GL_ZERO is 0, so validity is told apart from the value.
bool stencil_op(D3D11_STENCIL_OP op, GLenum& out) {
  switch (op) {
    case D3D11_STENCIL_OP_KEEP:
      out = GL_KEEP;
      return true;
    case D3D11_STENCIL_OP_ZERO:
      out = GL_ZERO;
      return true;
    case D3D11_STENCIL_OP_REPLACE:
      out = GL_REPLACE;
      return true;
    // The _SAT operations clamp like GL_INCR and GL_DECR, while the plain INCR and DECR wrap like
    // the _WRAP variants.
    case D3D11_STENCIL_OP_INCR_SAT:
      out = GL_INCR;
      return true;
    case D3D11_STENCIL_OP_DECR_SAT:
      out = GL_DECR;
      return true;
    case D3D11_STENCIL_OP_INVERT:
      out = GL_INVERT;
      return true;
    case D3D11_STENCIL_OP_INCR:
      out = GL_INCR_WRAP;
      return true;
    case D3D11_STENCIL_OP_DECR:
      out = GL_DECR_WRAP;
      return true;
  }
  return false;
}

// The function is mapped first, then the three operations, short-circuiting, so on failure g may
// be only partly filled.
bool face(const D3D11_DEPTH_STENCILOP_DESC& d, gl_stencil_face_t& g) {
  g.func = gl_comparison(d.StencilFunc);
  return stencil_op(d.StencilFailOp, g.fail) && stencil_op(d.StencilDepthFailOp, g.depth_fail) &&
         stencil_op(d.StencilPassOp, g.pass) && g.func;
}

bool to_gl(const D3D11_DEPTH_STENCIL_DESC& d, gl_depth_stencil_t& g) {
  g.depth_test = d.DepthEnable;
  g.depth_write = d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
  g.depth_func = gl_comparison(d.DepthFunc);
  g.stencil = d.StencilEnable;
  g.read_mask = d.StencilReadMask, g.write_mask = d.StencilWriteMask;
  // Faces are always converted, but a failure only counts when StencilEnable is set; a face with
  // out-of-range operations is accepted while stencil is off.
  const bool faces = face(d.FrontFace, g.front) && face(d.BackFace, g.back);
  // The depth function must map even when DepthEnable is false, and the write mask must be exactly
  // ALL or ZERO.
  return g.depth_func && (faces || !d.StencilEnable) &&
         (d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL || d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ZERO);
}

}  // namespace

d3d11_depth_stencil_state_t::d3d11_depth_stencil_state_t(d3d11_device_t* device,
                                                         const D3D11_DEPTH_STENCIL_DESC& desc)
    : device_child_t(device), desc_(desc) {
  // The result is ignored because create has already validated desc with the same conversion.
  to_gl(desc, gl_);
}

const gl_depth_stencil_t& d3d11_depth_stencil_state_t::defaults() {
  // The function-local static is initialised once, thread-safely, on first call.
  static const gl_depth_stencil_t values = [] {
    gl_depth_stencil_t g;
    to_gl(CD3D11_DEPTH_STENCIL_DESC(D3D11_DEFAULT), g);
    return g;
  }();
  return values;
}

HRESULT d3d11_depth_stencil_state_t::create(d3d11_device_t* device, const D3D11_DEPTH_STENCIL_DESC& desc,
                                            ID3D11DepthStencilState** state) {
  gl_depth_stencil_t check;
  // Validation comes before the null check: an invalid desc gives E_INVALIDARG, and a valid one
  // with no out-pointer gives S_FALSE.
  if (!to_gl(desc, check)) return E_INVALIDARG;
  if (!state) return S_FALSE;
  return find_or_create_state(device, device->depth_stencil_states(), desc, state);
}

// Compares field by field, so struct padding never affects whether two descriptions match.
bool d3d11_depth_stencil_state_t::same_desc(const D3D11_DEPTH_STENCIL_DESC& d) const {
  const auto& a = desc_;
  auto same_face = [](const D3D11_DEPTH_STENCILOP_DESC& x, const D3D11_DEPTH_STENCILOP_DESC& y) {
    return x.StencilFailOp == y.StencilFailOp && x.StencilDepthFailOp == y.StencilDepthFailOp &&
           x.StencilPassOp == y.StencilPassOp && x.StencilFunc == y.StencilFunc;
  };
  return a.DepthEnable == d.DepthEnable && a.DepthWriteMask == d.DepthWriteMask &&
         a.DepthFunc == d.DepthFunc && a.StencilEnable == d.StencilEnable &&
         a.StencilReadMask == d.StencilReadMask && a.StencilWriteMask == d.StencilWriteMask &&
         same_face(a.FrontFace, d.FrontFace) && same_face(a.BackFace, d.BackFace);
}

void d3d11_depth_stencil_state_t::on_last_release() {
  // After this, a create with an equal description makes a new object instead of finding this one.
  forget_state(device(), device()->depth_stencil_states(), this);
}
