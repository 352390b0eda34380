#include "platform/d3d11/gl_depth_offset.h"

#include <epoxy/gl.h>

#include <cmath>

namespace {

// A triangle over the whole 1 × 1 target at depth 0; no fragment shader, only depth is written.
constexpr const char* depth_only_vs = R"(#version 450
void main() {
  gl_Position = vec4(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0, 0.0, 1.0);
})";

constexpr float probe_units = 4096.0f;

}  // namespace

float measure_depth_offset_scale() {
  GLuint texture = 0, framebuffer = 0, vao = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_DEPTH_COMPONENT24, 1, 1);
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
    glViewport(0, 0, 1, 1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0.0f, probe_units);
    const GLfloat far_value = 1.0f;
    glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &far_value);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    GLuint stored = 0;
    glGetTextureImage(texture, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, sizeof stored, &stored);
    // The offset from depth 0 in 24-bit steps; D3D's bias would be probe_units of them.
    const double steps = double(stored) / 4294967295.0 * 16777215.0;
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
