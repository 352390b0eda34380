#pragma once
// The variable names an expression reads, and the functions it calls, that its context does not hold.
// Such a name reads 0 without a word when evaluated, so its user names it once, where the expression
// is read.

#include <initializer_list>
#include <string>
#include <string_view>

namespace parser {
class expression_t;
}
struct expression_context_t;

// The names read as variables (a called name is a function, not one of these) that are not among
// `known`, each once, in the order they appear, joined by ", "; empty when there are none.
std::string unknown_variables(const parser::expression_t* expression,
                              std::initializer_list<std::string_view> known);

// The end of the warning that names them: "names x, not a variable of <what> (its only one is t); it
// reads 0", in the plural for several.
std::string unknown_variables_warning(const std::string& names, const char* what);

// The names called as functions that `context` does not hold, each once, in the order they appear,
// joined by ", "; empty when there are none.
std::string unknown_functions(const parser::expression_t* expression, const expression_context_t& context);

// The end of the warning that names them: "calls f, not a function of <what>; it reads 0", in the
// plural for several.
std::string unknown_functions_warning(const std::string& names, const char* what);

// Whether the text opens a '(' that it does not close before its expression ends (at its end, at a
// ')' with nothing open, or at the first character no token starts with). The parser reads the call
// or group it opens as no tree, which counts as 0, and says nothing.
bool leaves_parenthesis_open(std::string_view text);
