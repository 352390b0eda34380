/*
 * Adapters are taken from the list passed in when the factory is made, and each EnumAdapters call
 * wraps one of them in a new adapter object. Swap chain creation is handed on as it is.
 * CreateDXGIFactory prepares the platform before it makes the factory.
 */
#include "platform/dxgi/factory.h"

#include <SDL2/SDL.h>

#include "platform/d3d11/gl_context.h"
#include "platform/dxgi/adapter.h"
#include "platform/dxgi/display_outputs.h"
#include "platform/dxgi/dxgi_device.h"
#include "platform/dxgi/sdl_gl_context.h"
#include "platform/dxgi/swap_chain.h"
#include "platform/win32/window.h"

namespace {

// Must run before windows and devices are made, as it changes how later window and device creation
// behave.
void prepare_platform() {
  win32::set_extra_window_flags(SDL_WINDOW_OPENGL);
  set_dxgi_device_query(&answer_dxgi_device_query);
  // With a display named, a device that cannot present is a failure, not a fallback.
  if (win32::wants_desktop_video() || sdl_has_desktop_video())
    set_gl_context_factory(&create_presentable_gl_context);
}

}  // namespace

HRESULT dxgi_factory_t::GetParent(REFIID, void** parent) {
  if (!parent) return DXGI_ERROR_INVALID_CALL;
  *parent = nullptr;
  return E_NOINTERFACE;
}

HRESULT dxgi_factory_t::EnumAdapters(UINT index, IDXGIAdapter** adapter) {
  if (!adapter) return DXGI_ERROR_INVALID_CALL;
  *adapter = nullptr;
  // An index equal to the size is already past the end: with two adapters only 0 and 1 are found.
  if (index >= adapters_.size()) return DXGI_ERROR_NOT_FOUND;
  *adapter = new dxgi_adapter_t(this, adapters_[index]);
  return S_OK;
}

HRESULT dxgi_factory_t::CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                        IDXGISwapChain** swap_chain) {
  return dxgi_swap_chain_t::create(this, device, desc, swap_chain);
}

HRESULT CreateDXGIFactory(REFIID riid, void** factory) {
  // A null out pointer fails before the platform is prepared.
  if (!factory) return DXGI_ERROR_INVALID_CALL;
  *factory = nullptr;
  prepare_platform();
  com_ptr_t<IDXGIFactory> made;
  // attach adopts the reference from new, so the caller holds only what QueryInterface adds; an
  // unanswered riid lets the factory go with made.
  made.attach(new dxgi_factory_t(dxgi_current_adapters()));
  return made->QueryInterface(riid, factory);
}
