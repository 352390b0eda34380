#pragma once
// A shader's TOML file is read by two readers: as a description of render passes and as the metadata
// of the shader source beside it, once for every entry point and version. Each key that neither takes,
// and each key given a value of a kind its reader does not take, is named once for each text of the
// file, whichever reader meets it first; the file is checked once for each text.

#include <string>
#include <vector>

#include "text/serial_value.h"

// The WRN lines of the keys no reader of a shader file takes, at every level either reader walks (as
// the project's keys are named: the first 16 of a table, then a count), and of the keys whose value
// is of another kind than their reader takes: "<owner>: <key> <value> is not <kind>; using <what>".
std::vector<std::string> unknown_shader_file_keys(const serial::value_t& root, const std::string& path);

// Logs those lines, unless the file's text was checked last for the path or its lines are the ones
// last logged for it. Safe from any thread.
void warn_unknown_shader_file_keys(const serial::value_t& root, const std::string& path);
