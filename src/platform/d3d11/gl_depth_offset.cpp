#include "platform/d3d11/gl_depth_offset.h"

#include <epoxy/gl.h>

#include <cmath>

namespace {

// A triangle over the whole 1 × 1 target at the depth of uniform 0; no fragment shader, only depth
// is written.
constexpr const char* depth_only_vs = R"(#version 450
layout(location = 0) uniform float z;
void main() {
  gl_Position = vec4(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0, z, 1.0);
})";

constexpr float probe_units = 4096.0f;

// Draws at depth `z` with an offset of probe_units on a 1 × 1 buffer of `internal_format` and
// returns probe_units over the offset counted in `unit`s (D3D's bias step at z), rounded to a
// power of two; 1 when the measurement fails.
float measure_scale(GLenum internal_format, float z, double unit) {
  GLuint texture = 0, framebuffer = 0, vao = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, internal_format, 1, 1);
  glCreateFramebuffers(1, &framebuffer);
  glNamedFramebufferTexture(framebuffer, GL_DEPTH_ATTACHMENT, texture, 0);
  glNamedFramebufferDrawBuffer(framebuffer, GL_NONE);
  glCreateVertexArrays(1, &vao);
  const GLuint program = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &depth_only_vs);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);

  float scale = 1.0f;
  if (linked && glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glBindVertexArray(vao);
    glUseProgram(program);
    glProgramUniform1f(program, 0, z);
    glViewport(0, 0, 1, 1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0.0f, probe_units);
    const GLfloat far_value = 1.0f;
    glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &far_value);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    GLfloat stored = 0;
    glGetTextureImage(texture, 0, GL_DEPTH_COMPONENT, GL_FLOAT, sizeof stored, &stored);
    const double steps = (double(stored) - z) / unit;
    if (steps > 0) scale = float(std::exp2(std::round(std::log2(probe_units / steps))));
    glPolygonOffset(0.0f, 0.0f);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  }
  glDeleteProgram(program);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  return scale;
}

}  // namespace

depth_offset_scales_t measure_depth_offset_scales() {
  depth_offset_scales_t scales;
  // Fixed point: one step is 1 / (2^24 - 1) at any depth. Float: at 0.5 (exponent -1) one step is
  // 2^-24.
  scales.fixed_point = measure_scale(GL_DEPTH_COMPONENT24, 0.0f, 1.0 / 16777215.0);
  scales.floating = measure_scale(GL_DEPTH_COMPONENT32F, 0.5f, std::exp2(-24.0));
  return scales;
}
