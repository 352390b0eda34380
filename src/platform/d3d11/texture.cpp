/*
 * Creates D3D11 1D, 2D and 3D textures on top of GL textures. Each create_texture* call fills a
 * texture_core_t from its description, and finish then checks the core with prepare_core and
 * resolves its GL target and storage format. finish either builds the GL texture at once from the
 * caller's memory or queues the build on the device with copied data. The core holds the GL name,
 * the single active map with its CPU copy, and clears recorded before the storage exists, which
 * are applied when the storage is made. Storage for plain default-usage 2D textures with no data
 * is deferred until the GL name is first asked for.
 */
#include "platform/d3d11/texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win32/debugger.h"

namespace {

// Counts the levels of a full mip chain by halving the largest dimension down to 1; 300x200x1 goes
// 300, 150, 75, 37, 18, 9, 4, 2, 1, giving 9.
uint32_t full_chain(uint32_t w, uint32_t h, uint32_t d) {
  uint32_t size = std::max({w, h, d}), levels = 1;
  while (size > 1) size >>= 1, ++levels;
  return levels;
}

// GL makes 3D textures of no block format but BPTC (BC6H, BC7).
bool volumes_allowed(const dxgi_format_info_t& info) {
  return !info.compressed || info.gl_internal_format == GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT ||
         info.gl_internal_format == GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT ||
         info.gl_internal_format == GL_COMPRESSED_RGBA_BPTC_UNORM ||
         info.gl_internal_format == GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM;
}

// Fills the parts of the core that every kind shares and checks them; E_INVALIDARG on refusal.
HRESULT prepare_core(texture_core_t& core, uint32_t sample_count) {
  const dxgi_format_info_t& info = dxgi_format_info(core.format);
  if (!info.supported || core.format == DXGI_FORMAT_UNKNOWN) return E_INVALIDARG;
  core.storage = &info;
  // A typeless format bound as depth-stencil is stored as its depth alias, so GL gets a depth
  // format while core.format keeps the typeless value.
  if (info.typeless && (core.bind_flags & D3D11_BIND_DEPTH_STENCIL)) {
    if (info.depth_alias == DXGI_FORMAT_UNKNOWN) return E_INVALIDARG;
    core.storage = &dxgi_format_info(info.depth_alias);
  }
  // Only typed colour formats reach this check; a typeless one was either swapped for its depth
  // alias or refused above.
  if ((core.bind_flags & D3D11_BIND_DEPTH_STENCIL) && core.storage->kind == dxgi_format_kind_t::color)
    return E_INVALIDARG;
  // finish always passes 1, so multisampled textures are refused here as well as in
  // create_texture2d.
  if (sample_count != 1) return E_INVALIDARG;
  if (core.width == 0 || core.height == 0 || core.depth == 0 || core.array_size == 0) return E_INVALIDARG;
  // Width and height are capped at 2048 for volumes and 16384 otherwise; depth and array size are
  // capped at 2048 for every kind.
  const uint32_t limit = core.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D ? 2048 : 16384;
  if (core.width > limit || core.height > limit || core.depth > 2048 || core.array_size > 2048)
    return E_INVALIDARG;
  if (info.compressed && (core.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE1D)) return E_INVALIDARG;
  if (core.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D && !volumes_allowed(info)) return E_INVALIDARG;
  const uint32_t max_levels = full_chain(core.width, core.height, core.depth);
  // A MipLevels of 0 asks for the full chain, e.g. 9 for 300x200; the resolved count is later
  // written back into the description the texture keeps.
  if (core.mip_levels == 0) core.mip_levels = max_levels;
  if (core.mip_levels > max_levels) return E_INVALIDARG;
  // Cube textures must hold whole cubes: an array size of 12 passes, 8 is refused.
  if ((core.misc_flags & D3D11_RESOURCE_MISC_TEXTURECUBE) && core.array_size % 6 != 0) return E_INVALIDARG;
  // These rules match map, which accepts only WRITE_DISCARD on a dynamic texture and needs CPU
  // write access for it.
  if (core.usage == D3D11_USAGE_DYNAMIC &&
      (!(core.cpu_access & D3D11_CPU_ACCESS_WRITE) || core.mip_levels != 1))
    return E_INVALIDARG;
  if (core.usage == D3D11_USAGE_STAGING && core.bind_flags != 0) return E_INVALIDARG;
  if ((core.misc_flags & D3D11_RESOURCE_MISC_GENERATE_MIPS) &&
      (core.bind_flags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE)) !=
          (D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE))
    return E_INVALIDARG;
  switch (core.dimension) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
      core.target = core.array_size > 1 ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D;
      break;
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
      core.target = GL_TEXTURE_3D;
      break;
    default:
      // Cubes become 2D array textures with six layers per cube rather than GL cube maps; a single
      // non-cube layer becomes GL_TEXTURE_2D.
      core.target = (core.array_size > 1 || (core.misc_flags & D3D11_RESOURCE_MISC_TEXTURECUBE))
                        ? GL_TEXTURE_2D_ARRAY
                        : GL_TEXTURE_2D;
      break;
  }
  return S_OK;
}

// Copies the caller's subresources into tightly packed blocks in GL's byte layout.
HRESULT copy_initial_data(const texture_core_t& core, const D3D11_SUBRESOURCE_DATA* data,
                          std::vector<std::vector<uint8_t>>& out) {
  if (!data) {
    // With no data only immutable textures fail; the others get storage that is zeroed or cleared
    // later.
    if (core.usage == D3D11_USAGE_IMMUTABLE) return E_INVALIDARG;
    return S_OK;
  }
  const uint32_t count = core.mip_levels * core.array_size;
  out.resize(count);
  for (uint32_t layer = 0; layer < core.array_size; ++layer) {
    for (uint32_t level = 0; level < core.mip_levels; ++level) {
      // D3D subresource order is level fastest, then layer: with 3 levels, layer 1 level 2 is
      // index 5.
      const uint32_t index = level + layer * core.mip_levels;
      const D3D11_SUBRESOURCE_DATA& sub = data[index];
      if (!sub.pSysMem) return E_INVALIDARG;
      const uint32_t row = core.row_pitch(level);
      const uint32_t rows = dxgi_block_rows(*core.storage, core.level_height(level));
      const uint32_t slices = core.level_depth(level);
      // A zero pitch means tightly packed rows, and a zero slice pitch means slices of pitch times
      // rows.
      const uint32_t pitch = sub.SysMemPitch ? sub.SysMemPitch : row;
      const uint32_t slice_pitch = sub.SysMemSlicePitch ? sub.SysMemSlicePitch : pitch * rows;
      // A pitch shorter than a row would make rows overlap in the caller's memory.
      if (pitch < row) return E_INVALIDARG;
      std::vector<uint8_t>& block = out[index];
      // Appended rather than zeroed and then overwritten: each fresh page is touched once.
      block.reserve(size_t(row) * rows * slices);
      const auto* src = static_cast<const uint8_t*>(sub.pSysMem);
      for (uint32_t z = 0; z < slices; ++z)
        for (uint32_t y = 0; y < rows; ++y) {
          const uint8_t* line = src + size_t(z) * slice_pitch + size_t(y) * pitch;
          block.insert(block.end(), line, line + row);
        }
      // Converted in place over the whole packed block, counted in block_bytes units.
      if (core.storage->conversion != dxgi_conversion_t::none)
        dxgi_convert_to_gl(*core.storage, block.data(), block.size() / core.storage->block_bytes);
    }
  }
  return S_OK;
}

// The caller's subresources when GL can read each as it lies: tightly packed and in GL's byte
// layout already. Empty when any is not, or there is no data.
std::vector<const uint8_t*> packed_initial_data(const texture_core_t& core,
                                                const D3D11_SUBRESOURCE_DATA* data) {
  // Formats that need byte conversion always go through the copying path.
  if (!data || core.storage->conversion != dxgi_conversion_t::none) return {};
  std::vector<const uint8_t*> blocks(core.mip_levels * core.array_size);
  for (uint32_t index = 0; index < blocks.size(); ++index) {
    const D3D11_SUBRESOURCE_DATA& sub = data[index];
    // The level follows from the index because the order is level fastest.
    const uint32_t level = index % core.mip_levels;
    const uint32_t row = core.row_pitch(level);
    const uint32_t rows = dxgi_block_rows(*core.storage, core.level_height(level));
    const bool packed_rows = sub.SysMemPitch == 0 || sub.SysMemPitch == row;
    // The slice pitch matters only when the level has more than one slice; the product is widened
    // so a large row times rows cannot wrap.
    const bool packed_slices = sub.SysMemSlicePitch == 0 || core.level_depth(level) == 1 ||
                               uint64_t(sub.SysMemSlicePitch) == uint64_t(row) * rows;
    // A single unusable subresource sends every subresource through the copy.
    if (!sub.pSysMem || !packed_rows || !packed_slices) return {};
    blocks[index] = static_cast<const uint8_t*>(sub.pSysMem);
  }
  return blocks;
}

template <class Texture, class Interface, class Desc>
HRESULT finish(d3d11_device_t* device, const Desc& desc, texture_core_t& core,
               const D3D11_SUBRESOURCE_DATA* data, Interface** texture) {
  HRESULT hr = prepare_core(core, 1);
  if (FAILED(hr)) return hr;
  std::vector<const uint8_t*> in_place;
  // Pointers into the caller's memory are used only when the build happens during this call, which
  // needs the GL context to be current here; the queued path must copy.
  if (texture && device->gl()->current_here()) in_place = packed_initial_data(core, data);
  std::vector<std::vector<uint8_t>> initial;
  // The copy also runs with a null texture pointer, so a validation-only call still checks the
  // data and returns S_FALSE.
  if (in_place.empty()) {
    hr = copy_initial_data(core, data, initial);
    if (FAILED(hr)) return hr;
  }
  if (!texture) return S_FALSE;
  Desc normalised = desc;
  normalised.MipLevels = core.mip_levels;
  auto* object = new Texture(device, normalised, core);
  if (!in_place.empty()) {
    // Nothing queued before concerns a texture that does not exist yet, so it may be made first.
    object->core().create_gl(in_place);
  } else {
    // The copied blocks move into the task so they outlive this call; an empty vector leads
    // create_gl to zero or defer the storage.
    device->enqueue([object, initial = std::move(initial)] {
      std::vector<const uint8_t*> blocks;
      for (const std::vector<uint8_t>& block : initial) blocks.push_back(block.data());
      object->core().create_gl(blocks);
    });
  }
  *texture = object;
  return S_OK;
}

}  // namespace

uint32_t texture_format_support(DXGI_FORMAT format) {
  const dxgi_format_info_t& info = dxgi_format_info(format);
  if (!info.supported || format == DXGI_FORMAT_UNKNOWN) return 0;
  // Every supported format reports 2D and cube; 1D is withheld from block formats and 3D from
  // non-BPTC block formats, as prepare_core refuses them.
  uint32_t support = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURECUBE;
  if (!info.compressed) support |= D3D11_FORMAT_SUPPORT_TEXTURE1D;
  if (volumes_allowed(info)) support |= D3D11_FORMAT_SUPPORT_TEXTURE3D;
  // Views read typed colour formats; depth formats are read through the colour views of their
  // typeless textures.
  if (!info.typeless && info.kind == dxgi_format_kind_t::color) {
    support |= D3D11_FORMAT_SUPPORT_SHADER_LOAD;
    // Integer colour formats can be loaded but not sampled.
    if (!info.integer) support |= D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
  }
  return support;
}

uint32_t texture_core_t::row_pitch(uint32_t level) const {
  return dxgi_row_bytes(*storage, level_width(level));
}

uint32_t texture_core_t::slice_pitch(uint32_t level) const {
  // The row pitch times the rows dxgi_block_rows counts for the level; download multiplies this by
  // the level's depth for a whole subresource.
  return row_pitch(level) * dxgi_block_rows(*storage, level_height(level));
}

void texture_core_t::upload(uint32_t subresource, const void* bytes, const D3D11_BOX* box) {
  const GLuint name = gl_name();
  // Subresources split as in D3D: with 4 levels, subresource 9 is level 1 of layer 2.
  const GLint level = subresource % mip_levels;
  const GLint layer = subresource / mip_levels;
  GLint x = 0, y = 0, z = 0;
  GLsizei w = level_width(level), h = level_height(level), d = level_depth(level);
  // Without a box the whole level is written; with one, only 3D targets use its front, while array
  // targets take the layer from the subresource.
  if (box) {
    x = box->left, y = box->top, z = box->front;
    w = box->right - box->left, h = box->bottom - box->top, d = box->back - box->front;
  }
  const GLenum fmt = storage->gl_format, type = storage->gl_type;
  if (storage->compressed) {
    // The byte size of the compressed region; 1D never reaches this branch, since prepare_core
    // refuses compressed 1D textures.
    const GLsizei size = dxgi_row_bytes(*storage, w) * dxgi_block_rows(*storage, h) * d;
    if (target == GL_TEXTURE_2D)
      glCompressedTextureSubImage2D(name, level, x, y, w, h, storage->gl_internal_format, size, bytes);
    else
      glCompressedTextureSubImage3D(name, level, x, y, target == GL_TEXTURE_3D ? z : layer, w, h, d,
                                    storage->gl_internal_format, size, bytes);
    return;
  }
  switch (target) {
    case GL_TEXTURE_1D:
      glTextureSubImage1D(name, level, x, w, fmt, type, bytes);
      break;
    case GL_TEXTURE_1D_ARRAY:
      // A 1D array is a 2D GL texture whose y coordinate is the layer.
      glTextureSubImage2D(name, level, x, layer, w, 1, fmt, type, bytes);
      break;
    case GL_TEXTURE_2D:
      glTextureSubImage2D(name, level, x, y, w, h, fmt, type, bytes);
      break;
    case GL_TEXTURE_2D_ARRAY:
      glTextureSubImage3D(name, level, x, y, layer, w, h, 1, fmt, type, bytes);
      break;
    default:
      glTextureSubImage3D(name, level, x, y, z, w, h, d, fmt, type, bytes);
      break;
  }
}

void texture_core_t::download(uint32_t subresource, void* bytes) {
  const GLuint name = gl_name();
  const GLint level = subresource % mip_levels;
  const GLint layer = subresource / mip_levels;
  const GLsizei w = level_width(level), h = level_height(level), d = level_depth(level);
  const GLsizei size = slice_pitch(level) * d;
  GLint y = 0, z = 0;
  GLsizei gh = h, gd = d;
  // For arrays one layer is read, selected by y for 1D arrays or z for 2D arrays, with an extent
  // of 1 there.
  if (target == GL_TEXTURE_1D_ARRAY) y = layer, gh = 1;
  if (target == GL_TEXTURE_2D_ARRAY) z = layer, gd = 1;
  if (storage->compressed)
    glGetCompressedTextureSubImage(name, level, 0, y, z, w, gh, gd, size, bytes);
  else
    glGetTextureSubImage(name, level, 0, y, z, w, gh, gd, storage->gl_format, storage->gl_type, size, bytes);
  // Brings GL's byte layout back to the D3D format's layout after reading.
  if (storage->conversion != dxgi_conversion_t::none)
    dxgi_convert_from_gl(*storage, bytes, size / storage->block_bytes);
}

void* texture_core_t::map(uint32_t subresource, D3D11_MAP type, uint32_t* out_row_pitch,
                          uint32_t* out_depth_pitch) {
  // One subresource may be mapped at a time, and the index must lie within levels times layers.
  if (mapped_subresource >= 0 || subresource >= mip_levels * array_size) return nullptr;
  const bool reading = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
  // Every map type except READ writes, so it needs CPU write access.
  const bool writing = type != D3D11_MAP_READ;
  if (reading && !(cpu_access & D3D11_CPU_ACCESS_READ)) return nullptr;
  if (writing && !(cpu_access & D3D11_CPU_ACCESS_WRITE)) return nullptr;
  if (type == D3D11_MAP_WRITE_NO_OVERWRITE) return nullptr;
  if (usage == D3D11_USAGE_DYNAMIC && type != D3D11_MAP_WRITE_DISCARD) return nullptr;
  const uint32_t level = subresource % mip_levels;
  // The CPU copy covers a whole subresource with tight row and depth pitches, which are reported
  // back to the caller.
  map_memory.resize(size_t(slice_pitch(level)) * level_depth(level));
  if (reading) download(subresource, map_memory.data());
  mapped_subresource = int(subresource);
  map_type = type;
  *out_row_pitch = row_pitch(level);
  *out_depth_pitch = slice_pitch(level);
  return map_memory.data();
}

void texture_core_t::unmap(uint32_t subresource) {
  // An unmap of a subresource other than the mapped one is ignored.
  if (mapped_subresource != int(subresource)) return;
  if (map_type != D3D11_MAP_READ) {
    // map_memory is converted in place before the upload; the next map resizes it and, when
    // reading, downloads it again.
    if (storage->conversion != dxgi_conversion_t::none)
      dxgi_convert_to_gl(*storage, map_memory.data(), map_memory.size() / storage->block_bytes);
    upload(subresource, map_memory.data());
  }
  mapped_subresource = -1;
}

texture_core_t* texture_core_of(ID3D11Resource* resource) {
  if (!resource) return nullptr;
  D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  resource->GetType(&dimension);
  // Buffers and unknown resources report other dimensions and get null.
  switch (dimension) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
      return &static_cast<d3d11_texture1d_t*>(static_cast<ID3D11Texture1D*>(resource))->core();
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
      return &static_cast<d3d11_texture2d_t*>(static_cast<ID3D11Texture2D*>(resource))->core();
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
      return &static_cast<d3d11_texture3d_t*>(static_cast<ID3D11Texture3D*>(resource))->core();
    default:
      return nullptr;
  }
}

void texture_core_t::create_gl(const std::vector<const uint8_t*>& data) {
  // Deferral lets clears recorded in the meantime be applied by create_storage in place of a zero
  // fill.
  deferred_ = data.empty() && usage == D3D11_USAGE_DEFAULT && !(bind_flags & D3D11_BIND_UNORDERED_ACCESS) &&
              target == GL_TEXTURE_2D && !storage->compressed;
  if (deferred_) return;
  create_storage(data.empty());
  // Each pointer is uploaded to the subresource of the same index, in D3D subresource order.
  for (size_t i = 0; i < data.size(); ++i) upload(uint32_t(i), data[i]);
}

void texture_core_t::create_storage(bool zeroed) {
  glCreateTextures(target, 1, &name_);
  const GLenum internal = storage->gl_internal_format;
  switch (target) {
    case GL_TEXTURE_1D:
      glTextureStorage1D(name_, mip_levels, internal, width);
      break;
    case GL_TEXTURE_1D_ARRAY:
      glTextureStorage2D(name_, mip_levels, internal, width, array_size);
      break;
    case GL_TEXTURE_2D:
      glTextureStorage2D(name_, mip_levels, internal, width, height);
      break;
    case GL_TEXTURE_2D_ARRAY:
      glTextureStorage3D(name_, mip_levels, internal, width, height, array_size);
      break;
    default:
      glTextureStorage3D(name_, mip_levels, internal, width, height, depth);
      break;
  }
  if (!dxgi_swizzle_is_identity(*storage))
    glTextureParameteriv(name_, GL_TEXTURE_SWIZZLE_RGBA, storage->swizzle.data());
  // Limits sampling to the levels that were allocated.
  glTextureParameteri(name_, GL_TEXTURE_MAX_LEVEL, mip_levels - 1);
  // Compressed textures and textures filled with data skip both the zero fill and the recorded
  // clears.
  if (storage->compressed || !zeroed) return;
  if (!is_depth()) {
    // D3D's new textures read as zero; GL leaves storage undefined. A level that takes a recorded
    // clear below is not zeroed first: on llvmpipe each pass over a target costs as much as a draw.
    for (uint32_t level = 0; level < mip_levels; ++level) {
      // Level 0 follows the recorded first-level clear, and other levels follow the clear copied
      // by mip generation.
      const colour_clear_t& clear = level == 0 ? first_level_clear_ : other_levels_clear_;
      if (!clear.recorded) glClearTexImage(name_, level, storage->gl_format, storage->gl_type, nullptr);
    }
  }
  apply_recorded_clear();
}

GLuint texture_core_t::gl_name() {
  // Upload and download both fetch the name here, so a deferred texture gets zeroed storage on its
  // first use.
  if (!name_ && deferred_) create_storage(true);
  return name_;
}

void texture_core_t::record_colour_clear(GLenum format, GLenum type, const void* value, size_t bytes) {
  colour_clear_t& clear = first_level_clear_;
  clear.recorded = true;
  clear.format = format;
  clear.type = type;
  clear.value = {};
  // Values longer than the stored array are cut short, and shorter ones are padded with zeros.
  std::memcpy(clear.value.data(), value, std::min(bytes, clear.value.size()));
}

// Mips generated from a level cleared to one colour hold that colour too, so the level-0 clear
// carries over to the other levels.
void texture_core_t::record_mip_generation() { other_levels_clear_ = first_level_clear_; }

void texture_core_t::record_depth_clear(bool depth, float depth_value, bool stencil, uint8_t stencil_value) {
  // A part not cleared keeps its earlier recorded value.
  if (depth) clear_depth_ = depth_value;
  if (stencil) clear_stencil_ = stencil_value;
  depth_cleared_ = true;
}

void texture_core_t::apply_recorded_clear() {
  // Other levels are cleared first; a colour clear of level 0 takes precedence over a recorded
  // depth clear.
  if (other_levels_clear_.recorded) {
    const colour_clear_t& clear = other_levels_clear_;
    for (uint32_t level = 1; level < mip_levels; ++level)
      glClearTexImage(name_, GLint(level), clear.format, clear.type, clear.value.data());
  }
  if (first_level_clear_.recorded) {
    const colour_clear_t& clear = first_level_clear_;
    glClearTexImage(name_, 0, clear.format, clear.type, clear.value.data());
  } else if (depth_cleared_) {
    const float depth_value = std::clamp(clear_depth_, 0.0f, 1.0f);
    switch (storage->gl_internal_format) {
      case GL_DEPTH24_STENCIL8: {
        // Depth occupies the top 24 bits and stencil the low 8: depth 0.5 gives round(0.5 *
        // 16777215) = 0x800000, packed as 0x80000000 ORed with the stencil.
        const uint32_t packed = (uint32_t(std::lround(double(depth_value) * 0xFFFFFF)) << 8) | clear_stencil_;
        glClearTexImage(name_, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, &packed);
        break;
      }
      case GL_DEPTH32F_STENCIL8: {
        // FLOAT_32_UNSIGNED_INT_24_8_REV reads a float, then a 32-bit word whose low 8 bits are
        // the stencil.
        const struct {
          float depth;
          uint32_t stencil;
        } packed{depth_value, clear_stencil_};
        glClearTexImage(name_, 0, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, &packed);
        break;
      }
      default:
        // Depth-only formats take the clamped value as a single float.
        glClearTexImage(name_, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &depth_value);
        break;
    }
  }
  // Recorded clears are applied once and then forgotten.
  first_level_clear_ = other_levels_clear_ = {};
  depth_cleared_ = false;
}

GLuint texture_core_t::destroy_gl() {
  const GLuint name = name_;
  if (name_) glDeleteTextures(1, &name_);
  name_ = 0;
  // Clearing the flag stops gl_name from making the storage again after destruction.
  deferred_ = false;
  return name;
}

template <class Interface, class Desc>
void d3d11_texture_t<Interface, Desc>::destroy_gl() {
  // A deferred texture whose storage never existed has no name, so the device has nothing to
  // forget.
  if (const GLuint name = core_.destroy_gl()) this->device()->forget_texture(name);
}

// The template's member is defined in this file, so each texture kind is instantiated here.
template class d3d11_texture_t<ID3D11Texture1D, D3D11_TEXTURE1D_DESC>;
template class d3d11_texture_t<ID3D11Texture2D, D3D11_TEXTURE2D_DESC>;
template class d3d11_texture_t<ID3D11Texture3D, D3D11_TEXTURE3D_DESC>;

HRESULT create_texture1d(d3d11_device_t* device, const D3D11_TEXTURE1D_DESC& desc,
                         const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture1D** texture) {
  texture_core_t core;
  core.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE1D;
  core.width = desc.Width, core.mip_levels = desc.MipLevels, core.array_size = desc.ArraySize;
  core.format = desc.Format, core.usage = desc.Usage, core.bind_flags = desc.BindFlags;
  core.cpu_access = desc.CPUAccessFlags, core.misc_flags = desc.MiscFlags;
  // Cube textures must be 2D, so the flag is refused on 1D and 3D descriptions.
  if (core.misc_flags & D3D11_RESOURCE_MISC_TEXTURECUBE) return E_INVALIDARG;
  return finish<d3d11_texture1d_t>(device, desc, core, data, texture);
}

HRESULT create_texture2d(d3d11_device_t* device, const D3D11_TEXTURE2D_DESC& desc,
                         const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** texture) {
  texture_core_t core;
  core.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  core.width = desc.Width, core.height = desc.Height, core.mip_levels = desc.MipLevels;
  core.array_size = desc.ArraySize, core.format = desc.Format, core.usage = desc.Usage;
  core.bind_flags = desc.BindFlags, core.cpu_access = desc.CPUAccessFlags, core.misc_flags = desc.MiscFlags;
  if (desc.SampleDesc.Count != 1) return E_INVALIDARG;
  return finish<d3d11_texture2d_t>(device, desc, core, data, texture);
}

HRESULT create_texture3d(d3d11_device_t* device, const D3D11_TEXTURE3D_DESC& desc,
                         const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** texture) {
  texture_core_t core;
  core.dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
  core.width = desc.Width, core.height = desc.Height, core.depth = desc.Depth;
  // Volumes have a single layer, so each mip level is one subresource.
  core.mip_levels = desc.MipLevels, core.array_size = 1, core.format = desc.Format;
  core.usage = desc.Usage, core.bind_flags = desc.BindFlags, core.cpu_access = desc.CPUAccessFlags;
  core.misc_flags = desc.MiscFlags;
  if (core.misc_flags & D3D11_RESOURCE_MISC_TEXTURECUBE) return E_INVALIDARG;
  return finish<d3d11_texture3d_t>(device, desc, core, data, texture);
}
