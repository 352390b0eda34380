#include "variables/expression_names.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <fmt/printf.h>

#include "support/log_text.h"
#include "variables/expression.h"

namespace {

using namespace parser;

struct names_t {
  std::vector<std::string_view> in_order;
  std::unordered_set<std::string_view> seen;
};

// The tree is at most max_expression_depth deep (the parser refuses deeper ones), so the recursion is
// bounded.
void collect(const expression_t* node, std::initializer_list<std::string_view> known, names_t& out) {
  if (!node) return;
  switch (node->kind()) {
    case EXPR_NAME: {
      const std::string_view name = static_cast<const name_expression_t&>(*node).name;
      if (std::find(known.begin(), known.end(), name) == known.end() && out.seen.insert(name).second)
        out.in_order.push_back(name);
      return;
    }
    case EXPR_PREFIX:
      collect(static_cast<const prefix_expression_t&>(*node).operand.get(), known, out);
      return;
    case EXPR_BINOP: {
      const auto& binop = static_cast<const binop_expression_t&>(*node);
      collect(binop.left.get(), known, out);
      collect(binop.right.get(), known, out);
      return;
    }
    case EXPR_TERNARY: {
      const auto& ternary = static_cast<const ternary_expression_t&>(*node);
      collect(ternary.condition.get(), known, out);
      collect(ternary.then_part.get(), known, out);
      collect(ternary.else_part.get(), known, out);
      return;
    }
    case EXPR_CALL: {
      // A called name is a function's; a call of anything else is never evaluated.
      const auto& call = static_cast<const call_expression_t&>(*node);
      if (!call.callee || call.callee->kind() != EXPR_NAME) return;
      for (const expression_ptr_t& argument : call.arguments) collect(argument.get(), known, out);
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
  collect(expression, known, names);
  std::string joined;
  for (std::string_view name : names.in_order) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

std::string unknown_variables_warning(const std::string& names, const char* what) {
  const bool several = names.find(", ") != std::string::npos;
  return fmt::sprintf("names %s, %s of %s (its only one is t); %s 0", escape_for_log(names, 256),
                      several ? "not variables" : "not a variable", what, several ? "they read" : "it reads");
}
