#include "blocks/camera_script.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "variables/expression.h"
#include "variables/expression_context.h"

namespace {

using namespace parser;

// The parser keeps a tree whose operands ran out ("25 +" is 25 plus a missing part that counts
// as 0): such a line was cut short and is refused like one that does not parse.
bool whole(const expression_t* node) {
  if (!node) return false;
  switch (node->kind()) {
    case EXPR_PREFIX:
      return whole(static_cast<const prefix_expression_t*>(node)->operand.get());
    case EXPR_BINOP: {
      const auto* binop = static_cast<const binop_expression_t*>(node);
      return whole(binop->left.get()) && whole(binop->right.get());
    }
    case EXPR_ASSIGNMENT: {
      const auto* assignment = static_cast<const assignment_expression_t*>(node);
      return whole(assignment->left.get()) && whole(assignment->right.get());
    }
    case EXPR_CALL: {
      const auto* call = static_cast<const call_expression_t*>(node);
      if (!whole(call->callee.get())) return false;
      for (const expression_ptr_t& argument : call->arguments)
        if (!whole(argument.get())) return false;
      return true;
    }
    case EXPR_TERNARY: {
      const auto* ternary = static_cast<const ternary_expression_t*>(node);
      return whole(ternary->condition.get()) && whole(ternary->then_part.get()) &&
             whole(ternary->else_part.get());
    }
    default:
      return true;
  }
}

bool divides(const expression_t* node) {
  if (!node) return false;
  switch (node->kind()) {
    case EXPR_PREFIX:
      return divides(static_cast<const prefix_expression_t*>(node)->operand.get());
    case EXPR_BINOP: {
      const auto* binop = static_cast<const binop_expression_t*>(node);
      return binop->op == TOKEN_SLASH || divides(binop->left.get()) || divides(binop->right.get());
    }
    case EXPR_CALL: {
      const auto* call = static_cast<const call_expression_t*>(node);
      for (const expression_ptr_t& argument : call->arguments)
        if (divides(argument.get())) return true;
      return false;
    }
    case EXPR_TERNARY: {
      const auto* ternary = static_cast<const ternary_expression_t*>(node);
      return divides(ternary->condition.get()) || divides(ternary->then_part.get()) ||
             divides(ternary->else_part.get());
    }
    default:
      return false;
  }
}

constexpr float no_number = std::numeric_limits<float>::quiet_NaN();

// The expression's own evaluation, except that a division by exactly zero gives NaN where the
// expressions of animations give 0: a script that divides by zero is told so, not moved to 0.
// Only lines that divide come here; each node is visited once, as in the expressions' own.
float evaluate_dividing(const expression_t* node, const expression_context_t& context) {
  if (!node) return 0.0f;
  switch (node->kind()) {
    case EXPR_PREFIX: {
      const auto* prefix = static_cast<const prefix_expression_t*>(node);
      return prefix->op == TOKEN_MINUS ? -evaluate_dividing(prefix->operand.get(), context) : 0.0f;
    }
    case EXPR_BINOP: {
      const auto* binop = static_cast<const binop_expression_t*>(node);
      const float a = evaluate_dividing(binop->left.get(), context);
      const float b = evaluate_dividing(binop->right.get(), context);
      switch (binop->op) {
        case TOKEN_PLUS:
          return a + b;
        case TOKEN_MINUS:
          return a - b;
        case TOKEN_STAR:
          return a * b;
        case TOKEN_SLASH:
          return b == 0.0f ? no_number : a / b;
        case TOKEN_LESS:
          return a < b ? 1.0f : 0.0f;
        case TOKEN_LESS_EQUAL:
          return a <= b ? 1.0f : 0.0f;
        case TOKEN_GREATER:
          return a > b ? 1.0f : 0.0f;
        case TOKEN_GREATER_EQUAL:
          return a >= b ? 1.0f : 0.0f;
        case TOKEN_EQUAL:
          return a == b ? 1.0f : 0.0f;
        case TOKEN_NOT_EQUAL:
          return a != b ? 1.0f : 0.0f;
        default:
          return 0.0f;
      }
    }
    case EXPR_CALL: {
      const auto* call = static_cast<const call_expression_t*>(node);
      if (!call->callee || call->callee->kind() != EXPR_NAME) return 0.0f;
      const function_base_t* function =
          context.find_function(static_cast<const name_expression_t&>(*call->callee).name);
      if (!function) return 0.0f;
      // Functions take a few arguments: more than these are ignored by every one of them.
      constexpr size_t most = 8;
      std::array<float, most> values{};
      const size_t count = std::min(call->arguments.size(), most);
      for (size_t i = 0; i < count; ++i) values[i] = evaluate_dividing(call->arguments[i].get(), context);
      return function->call(std::span<const float>(values.data(), count));
    }
    case EXPR_TERNARY: {
      const auto* ternary = static_cast<const ternary_expression_t*>(node);
      if (!ternary->condition || !ternary->then_part || !ternary->else_part) return 0.0f;
      if (evaluate_dividing(ternary->condition.get(), context) == 0.0f)
        return evaluate_dividing(ternary->else_part.get(), context);
      return evaluate_dividing(ternary->then_part.get(), context);
    }
    default:
      return node->evaluate(context);
  }
}

}  // namespace

camera_script_t parse_camera_script(std::string_view text) {
  camera_script_t script;
  size_t position = 0;
  for (size_t i = 0; i < script.sources.size() && position < text.size(); ++i) {
    // A lone "\r" ends a line too, as scripts saved on old systems have it.
    const size_t end = std::min(text.find_first_of("\r\n", position), text.size());
    script.sources[i] = std::string(text.substr(position, end - position));
    position = end;
    if (position < text.size()) position += text.compare(position, 2, "\r\n") == 0 ? 2 : 1;
    std::shared_ptr<parser::expression_t> expression = parser::parse_expression_string(script.sources[i]);
    if (!whole(expression.get())) continue;
    if (divides(expression.get())) script.dividing_lines |= uint16_t(1u << i);
    script.expressions[i] = std::move(expression);
  }
  return script;
}

camera_pose_t evaluate_camera_script(const camera_script_t& script, const expression_context_t& context,
                                     const camera_pose_t& current) {
  camera_pose_t pose = current;
  float* components[9] = {&pose.position.x, &pose.position.y, &pose.position.z, &pose.target.x, &pose.target.y,
                          &pose.target.z,   &pose.up.x,       &pose.up.y,       &pose.up.z};
  // z, y, x within each vector, as the scripts were written against.
  for (int vector = 0; vector < 3; ++vector) {
    for (int axis = 2; axis >= 0; --axis) {
      const int i = vector * 3 + axis;
      if (!script.expressions[size_t(i)]) continue;
      const parser::expression_t* expression = script.expressions[size_t(i)].get();
      const float value = script.dividing_lines & (1u << i) ? evaluate_dividing(expression, context)
                                                            : expression->evaluate(context);
      if (std::isfinite(value))
        *components[i] = value;
      else
        pose.non_finite_lines |= uint16_t(1u << i);
    }
  }
  return pose;
}
