#pragma once
// What the device read from a shader's bytecode when it created the shader: the registers it binds
// and its stage inputs and outputs. Callers compare it with what they were told about the bytecode.

#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/spirv_translate.h"

// Null for a null shader. The record lives as long as the shader.
const translated_shader_t* shader_interface_of(ID3D11VertexShader* shader);
const translated_shader_t* shader_interface_of(ID3D11GeometryShader* shader);
const translated_shader_t* shader_interface_of(ID3D11PixelShader* shader);
const translated_shader_t* shader_interface_of(ID3D11ComputeShader* shader);
