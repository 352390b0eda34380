/*
 * Creates the four D3D11 shader kinds and turns their translated GLSL into GL programs on first
 * use. create_shader rejects empty bytecode and runs translate_spirv, which gives the GLSL and the
 * binding record. It then wraps that result in a d3d11_shader_t. shader_core_t::gl_program
 * compiles on its first call and keeps the result, and destroy_gl removes the program from the
 * device cache before deleting it. shader_interface_of gives callers the reflection record of a
 * shader, or null for a null shader.
 */
#include "platform/d3d11/shader.h"
#include "platform/d3d11/shader_interface.h"

#include <string>

#include "platform/win32/debugger.h"

namespace {

// The default branch covers compute and any other stage value.
GLenum gl_stage(spirv_stage_t stage) {
  switch (stage) {
    case spirv_stage_t::vertex:
      return GL_VERTEX_SHADER;
    case spirv_stage_t::geometry:
      return GL_GEOMETRY_SHADER;
    case spirv_stage_t::pixel:
      return GL_FRAGMENT_SHADER;
    default:
      return GL_COMPUTE_SHADER;
  }
}

// Compile and link results are checked in this one place.
GLuint compile_program(spirv_stage_t stage, const std::string& source) {
  const char* text = source.c_str();
  // glCreateShaderProgramv compiles and links a separable single-stage program in one call, so a
  // compile error shows up as a failed link, with its text in the program's info log.
  GLuint program = glCreateShaderProgramv(gl_stage(stage), 1, &text);
  GLint linked = GL_FALSE;
  if (program) glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == GL_TRUE) return program;
  // The log is capped at 4096 bytes, and the resize trims it to the length GL reports. If no
  // program was created, the length stays 0 and the logged text is empty.
  std::string log(4096, '\0');
  GLsizei length = 0;
  if (program) glGetProgramInfoLog(program, GLsizei(log.size()), &length, log.data());
  log.resize(length);
  PLATFORM_LOG_ERR("GL program of stage %d failed: %s", int(stage), log.c_str());
  if (program) glDeleteProgram(program);
  return 0;
}

}  // namespace

GLuint shader_core_t::gl_program() {
  if (!compiled_) {
    // The flag is set before compiling, so a failed compile leaves program_ at 0 and later calls
    // return 0 without trying again.
    compiled_ = true;
    program_ = compile_program(reflection.stage, reflection.glsl);
  }
  return program_;
}

void shader_core_t::destroy_gl() {
  if (program_) glDeleteProgram(program_);
  // Resetting to 0 keeps a second call from deleting the same name twice.
  program_ = 0;
}

template <class Interface>
void d3d11_shader_t<Interface>::destroy_gl() {
  // The cache forgets the program before the GL object is deleted, so the cache never keeps the
  // name of a deleted program.
  if (const GLuint program = core_.compiled_program()) this->device()->cache().forget_program(program);
  core_.destroy_gl();
}

template <class Interface>
HRESULT create_shader(d3d11_device_t* device, const void* code, size_t size, spirv_stage_t stage,
                      Interface** shader) {
  if (!code || size == 0) return E_INVALIDARG;
  auto translated = translate_spirv(code, size, stage);
  if (!translated) {
    PLATFORM_LOG_DBG("Shader translation failed: %s", translated.error().c_str());
    return E_INVALIDARG;
  }
  // Translation has already run, so bad bytecode still gives E_INVALIDARG even when no shader
  // object is wanted.
  if (!shader) return S_FALSE;
  *shader = new d3d11_shader_t<Interface>(device, std::move(*translated));
  return S_OK;
}

// Explicit instantiations let the template definitions in this file serve all four interface
// types.
template class d3d11_shader_t<ID3D11VertexShader>;
template class d3d11_shader_t<ID3D11GeometryShader>;
template class d3d11_shader_t<ID3D11PixelShader>;
template class d3d11_shader_t<ID3D11ComputeShader>;
template HRESULT create_shader(d3d11_device_t*, const void*, size_t, spirv_stage_t, ID3D11VertexShader**);
template HRESULT create_shader(d3d11_device_t*, const void*, size_t, spirv_stage_t, ID3D11GeometryShader**);
template HRESULT create_shader(d3d11_device_t*, const void*, size_t, spirv_stage_t, ID3D11PixelShader**);
template HRESULT create_shader(d3d11_device_t*, const void*, size_t, spirv_stage_t, ID3D11ComputeShader**);

namespace {
template <class Interface>
const translated_shader_t* interface_of(Interface* shader) {
  const shader_core_t* core = shader_core_of(shader);
  // A null core, as for a null shader, gives a null record.
  return core ? &core->reflection : nullptr;
}
}  // namespace

const translated_shader_t* shader_interface_of(ID3D11VertexShader* shader) { return interface_of(shader); }
const translated_shader_t* shader_interface_of(ID3D11GeometryShader* shader) { return interface_of(shader); }
const translated_shader_t* shader_interface_of(ID3D11PixelShader* shader) { return interface_of(shader); }
const translated_shader_t* shader_interface_of(ID3D11ComputeShader* shader) { return interface_of(shader); }
