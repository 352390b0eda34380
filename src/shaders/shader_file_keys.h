#pragma once
// A shader's TOML file is read by two readers: as a description of render passes and as the metadata
// of the shader source beside it, once for every entry point and version. Each key that neither takes
// is named once for each text of the file, whichever reader meets it first.

#include <string>
#include <vector>

#include "text/serial_value.h"

// The WRN lines of the keys no reader of a shader file takes, at every level either reader walks.
std::vector<std::string> unknown_shader_file_keys(const serial::value_t& root, const std::string& path);

// Logs those lines, unless they are the ones last logged for the path. Safe from any thread.
void warn_unknown_shader_file_keys(const serial::value_t& root, const std::string& path);
