#include "blocks/camera_script.h"

#include <algorithm>
#include <cmath>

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
    script.expressions[i] = std::move(expression);
  }
  return script;
}

camera_pose_t evaluate_camera_script(const camera_script_t& script, const expression_context_t& context,
                                     const camera_pose_t& current) {
  camera_pose_t pose = current;
  float* components[9] = {&pose.position.x, &pose.position.y, &pose.position.z,
                          &pose.target.x,   &pose.target.y,   &pose.target.z,
                          &pose.up.x,       &pose.up.y,       &pose.up.z};
  // z, y, x within each vector, as the scripts were written against.
  for (int vector = 0; vector < 3; ++vector) {
    for (int axis = 2; axis >= 0; --axis) {
      const int i = vector * 3 + axis;
      if (!script.expressions[size_t(i)]) continue;
      const float value = script.expressions[size_t(i)]->evaluate(context);
      if (std::isfinite(value))
        *components[i] = value;
      else
        pose.non_finite_lines |= uint16_t(1u << i);
    }
  }
  return pose;
}
