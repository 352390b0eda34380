#include "variables/expression_names.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include <fmt/printf.h>

#include "support/log_text.h"
#include "variables/expression.h"
#include "variables/expression_context.h"

namespace {

using namespace parser;

struct names_t {
  std::vector<std::string_view> in_order;
  std::unordered_set<std::string_view> seen;

  void add(std::string_view name) {
    if (seen.insert(name).second) in_order.push_back(name);
  }
  std::string joined() const {
    std::string text;
    for (std::string_view name : in_order) {
      if (!text.empty()) text += ", ";
      text += name;
    }
    return text;
  }
};

// Visits every name an evaluation reads: on_variable for a name read as a variable, on_function for
// a called name. The tree is at most max_expression_depth deep (the parser refuses deeper ones), so
// the recursion is bounded.
template <typename variable_fn, typename function_fn>
void walk(const expression_t* node, const variable_fn& on_variable, const function_fn& on_function) {
  if (!node) return;
  switch (node->kind()) {
    case EXPR_NAME:
      on_variable(std::string_view(static_cast<const name_expression_t&>(*node).name));
      return;
    case EXPR_PREFIX:
      walk(static_cast<const prefix_expression_t&>(*node).operand.get(), on_variable, on_function);
      return;
    case EXPR_BINOP: {
      const auto& binop = static_cast<const binop_expression_t&>(*node);
      walk(binop.left.get(), on_variable, on_function);
      walk(binop.right.get(), on_variable, on_function);
      return;
    }
    case EXPR_TERNARY: {
      const auto& ternary = static_cast<const ternary_expression_t&>(*node);
      walk(ternary.condition.get(), on_variable, on_function);
      walk(ternary.then_part.get(), on_variable, on_function);
      walk(ternary.else_part.get(), on_variable, on_function);
      return;
    }
    case EXPR_CALL: {
      // A called name is a function's; a call of anything else is never evaluated.
      const auto& call = static_cast<const call_expression_t&>(*node);
      if (!call.callee || call.callee->kind() != EXPR_NAME) return;
      on_function(std::string_view(static_cast<const name_expression_t&>(*call.callee).name));
      for (const expression_ptr_t& argument : call.arguments) walk(argument.get(), on_variable, on_function);
      return;
    }
    default:
      // Numbers, and assignments, which read neither side.
      return;
  }
}

}  // namespace

std::string unknown_variables(const expression_t* expression, std::initializer_list<std::string_view> known) {
  names_t names;
  walk(
      expression,
      [&](std::string_view name) {
        if (std::find(known.begin(), known.end(), name) == known.end()) names.add(name);
      },
      [](std::string_view) {});
  return names.joined();
}

std::string unknown_variables_warning(const std::string& names, const char* what) {
  const bool several = names.find(", ") != std::string::npos;
  return fmt::sprintf("names %s, %s of %s (its only one is t); %s 0", escape_for_log(names, 256),
                      several ? "not variables" : "not a variable", what, several ? "they read" : "it reads");
}

std::string unknown_functions(const expression_t* expression, const expression_context_t& context) {
  names_t names;
  walk(
      expression, [](std::string_view) {},
      [&](std::string_view name) {
        if (!context.find_function(name)) names.add(name);
      });
  return names.joined();
}

std::string unknown_functions_warning(const std::string& names, const char* what) {
  const bool several = names.find(", ") != std::string::npos;
  return fmt::sprintf("calls %s, %s of %s; %s 0", escape_for_log(names, 256),
                      several ? "not functions" : "not a function", what, several ? "they read" : "it reads");
}

bool leaves_parenthesis_open(std::string_view text) {
  // The characters the tokenizer reads; any other ends its tokens, and what follows is not read.
  constexpr std::string_view operators = "!()*+,-/:;<=>?[]{}~";
  constexpr std::string_view blanks = " \t\n\v\f\r";
  int64_t open = 0;
  for (char c : text) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.';
    if (!word && operators.find(c) == std::string_view::npos && blanks.find(c) == std::string_view::npos) break;
    if (c == '(') ++open;
    // A ')' with nothing open ends the whole expression: what follows is not read.
    if (c == ')' && --open < 0) break;
  }
  return open > 0;
}
