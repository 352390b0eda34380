#pragma once
// Reader of the TOML-like text format into a value tree, or one error message.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "text/serial_value.h"

namespace serial {

using parse_result_t = tl::expected<std::unique_ptr<value_t>, std::string>;

// No node of a tree lies deeper than this below its root (the root's entries are at depth 1): the
// reader refuses a deeper text before it recurses further, so that neither it nor a later walk of
// the tree (its destruction included) can run out of stack. The deepest file the project has nests
// 12 deep; at about 1.2 kB of stack per level in the sanitized build, 128 levels take 150 kB.
constexpr int max_nesting_depth = 128;

// Parses text held in memory; the source name appears only in error messages. An array or inline
// table still open at the end of the text is accepted with what it holds; `left_open`, when given,
// says whether one was, as a file cut short leaves it. One left open before more entries is an
// error at the line where it opened. A quoted key ("a:b" or 'a:b') is the key of its text.
// A dotted key or header that runs through a key holding a value leaves that value as it is and
// stores its entries under their whole dotted names ("start-time.offset"), where the check of
// unknown keys names them. A key written again in one table keeps the later value, and a "[name]"
// header written again adds to the table the first one opened; `repeats`, when given, gets a line
// naming each ("FILE, line N: ...", "The project" for a text without a source name, the project held
// in memory), at most 16 and one counting the rest.
parse_result_t parse_text(std::string_view text, const std::string& source_name, bool* left_open = nullptr,
                          std::vector<std::string>* repeats = nullptr);

}  // namespace serial
