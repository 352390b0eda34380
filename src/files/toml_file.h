#pragma once
// Text-format files read through the virtual file system and parsed into value trees.
#include <string>
#include <string_view>

#include "text/serial_reader.h"

class filesystem_t;

namespace serial {

// Parses as parse_text does and logs at WRN each key or header written again, once for each text a
// source is parsed with: many readers parse one file (each pass and entry point of a shader's file).
parse_result_t parse_text_naming_repeats(std::string_view text, const std::string& source_name,
                                         bool* left_open = nullptr);

// Reads a file whose name ends in "toml" through the given file system and parses it, as
// parse_text_naming_repeats does.
parse_result_t load_toml(filesystem_t& filesystem, const std::string& path);

// The same through the process-wide file system (see set_default_filesystem).
parse_result_t load_toml(const std::string& path);

// The file system that the one-argument load_toml reads through; the host sets it.
void set_default_filesystem(filesystem_t* filesystem);
filesystem_t* default_filesystem();

}  // namespace serial
