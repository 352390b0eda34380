/*
 * Tests the expression parser through parse_expression and the tokenizer of parser_t, evaluating
 * each tree against a context from make_context. Well-formed texts must give their value,
 * malformed ones a null tree, and texts missing an operand must come to zero whether or not they
 * parse. Tree shapes are checked through kind() and casts to the node types. The last tests cover
 * the limits on number length and nesting depth, and how NaN behaves in comparisons and the
 * ternary.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "variables/expression.h"
#include "variables/expression_context.h"
#include "variables/expression_parser.h"

namespace {

using parser::parse_expression;

// A context with the built-in functions, a = 4 and t = 1.5.
expression_context_t make_context() {
  expression_context_t context;
  register_math_functions(context);
  context.set_variable("a", 4.0f);
  context.set_variable("t", 1.5f);
  return context;
}

// One text and the float it must evaluate to; the evaluation and the missing-part tests share it.
struct eval_case_t {
  const char* text;
  float expected;
};

TEST(ExpressionParserTest, EvaluatesWellFormedTexts) {
  const expression_context_t context = make_context();
  const std::vector<eval_case_t> cases = {
      {"1+2*3", 7},
      {"(1+2)*3", 9},
      {"-2*3", -6},
      {"2--3", 5},
      {"8/2/2", 2},
      {"7/0", 0},
      {"7/(1-1)", 0},
      {"a-1-1", 2},
      {"-a*2", -8},
      {"1<2", 1},
      {"2<=1", 0},
      {"1==1.0", 1},
      {"1!=1", 0},
      {"2>1", 1},
      {"1>=2", 0},
      {"1<2<3", 1},
      {"3<2<1", 1},  // (3<2)<1
      {"1 ? 2 : 3", 2},
      {"0 ? 2 : 3", 3},
      {"1 ? 0 : 1 ? 5 : 6", 6},  // (1 ? 0 : 1) ? 5 : 6
      {"1 ? (0 ? 1 : 2) : 3", 2},
      {"-1 ? 2 : 3", 2},  // any value but zero is true
      {"0.5 ? 2 : 3", 2},
      {"x", 0},
      {"t*2", 3},
      {"x = 5", 0},
      {"cos(0)", 1},
      {"(cos)(0)", 1},
      {"foo(1)", 0},
      {"2(3)", 0},
      {"1 2", 1},
      {"3.", 3},
      {"12.25", 12.25f},
      {"007", 7},
      {"a + $", 4},
      {"  \t\r\n a\v\f ", 4},
      {"-2+3", 1},  // (-2)+3: the minus takes only the number
      {"-a+a", 0},
      {"-2*3+7", 1},
      {"1+1<3", 1},  // (1+1)<3: arithmetic before comparison
      {"3<1+1", 0},  // 3<(1+1)
      {"2*2==4", 1},
      {"4==2*2", 1},
      {"1+2>=3", 1},
      {"0-1<0", 1},
      {"1<2 ? 5 : 6", 5},
      {"max(1,)", 1},
      {"max(-1,)", 0},  // the missing second argument counts as 0
      {"a1_b", 0},
      {"2147483647", 2147483647.0f},
      {"99999999999", 2147483647.0f},  // saturates instead of wrapping
  };
  // ASSERT stops at the first text that gives no tree, since the next line would otherwise
  // dereference null.
  for (const eval_case_t& c : cases) {
    parser::expression_ptr_t tree = parse_expression(c.text);
    ASSERT_NE(tree, nullptr) << c.text;
    EXPECT_FLOAT_EQ(tree->evaluate(context), c.expected) << c.text;
  }
}

// Each comparison with its left operand below, equal to and above the right one (a is 4): the
// equal column tells < from <= and > from >=, the outer ones tell the sides apart.
TEST(ExpressionParserTest, ComparisonsBelowAtAndAboveTheirRightOperand) {
  const expression_context_t context = make_context();
  const struct {
    const char* op;
    float below, equal, above;
  } rows[] = {
      {"<", 1, 0, 0}, {"<=", 1, 1, 0}, {">", 0, 0, 1}, {">=", 0, 1, 1}, {"==", 0, 1, 0}, {"!=", 1, 0, 1},
  };
  // Each operator is tried with left operands 3.5, 4 and 4.5 against a, so "3.5 < a" expects 1 and
  // "4 < a" expects 0.
  for (const auto& row : rows) {
    const std::pair<const char*, float> lefts[] = {{"3.5", row.below}, {"4", row.equal}, {"4.5", row.above}};
    for (const auto& [left, expected] : lefts) {
      const std::string text = std::string(left) + " " + row.op + " a";
      parser::expression_ptr_t tree = parse_expression(text);
      ASSERT_NE(tree, nullptr) << text;
      // Comparisons give exactly 0 or 1, so an exact EXPECT_EQ is enough here.
      EXPECT_EQ(tree->evaluate(context), expected) << text;
    }
  }
}

TEST(ExpressionParserTest, MalformedTextsGiveNoTree) {
  // "$" is refused alone, yet "a + $" evaluates to 4 above, so a stray character after a full
  // operand does not refuse the text.
  for (const char* text : {"", "   ", "1 ? 2", "(1+2", ".5", "_a", "!1", "~1", "+1", ")", ",", ":", "$", "()",
                           "f(1", "f(1,2", "1 : 2", "\x80", "("}) {
    EXPECT_EQ(parse_expression(text), nullptr) << text;
  }
}

TEST(ExpressionParserTest, MissingPartsCountAsZero) {
  const expression_context_t context = make_context();
  const std::vector<eval_case_t> cases = {
      {"1+", 1},   {"-", 0}, {"a*", 0}, {"a - )", 4}, {"1 ? 2 : ", 0},  // the ternary lacks its else part
      {"f(,)", 0},
  };
  for (const eval_case_t& c : cases) {
    parser::expression_ptr_t tree = parse_expression(c.text);
    // A null tree counts as 0, so a case passes whether the parser refuses the text or fills its
    // gap with zero; "1+" must still give 1.
    const float value = tree ? tree->evaluate(context) : 0.0f;
    EXPECT_FLOAT_EQ(value, c.expected) << c.text;
  }
}

TEST(ExpressionParserTest, BuildsTheDocumentedShapes) {
  // The call binds tighter than the prefix minus, so the minus is the root and the call its
  // operand.
  parser::expression_ptr_t tree = parse_expression("-a(b)");
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->kind(), parser::EXPR_PREFIX);
  EXPECT_EQ(static_cast<parser::prefix_expression_t&>(*tree).operand->kind(), parser::EXPR_CALL);

  tree = parse_expression("x = 1 + 2");
  ASSERT_EQ(tree->kind(), parser::EXPR_ASSIGNMENT);
  EXPECT_EQ(static_cast<parser::assignment_expression_t&>(*tree).right->kind(), parser::EXPR_BINOP);

  tree = parse_expression("f()");
  ASSERT_EQ(tree->kind(), parser::EXPR_CALL);
  EXPECT_TRUE(static_cast<parser::call_expression_t&>(*tree).arguments.empty());
  // The trailing comma adds no argument: "f(1,)" holds one, and "max(1,)" above evaluates to 1.
  tree = parse_expression("f(1,)");
  EXPECT_EQ(static_cast<parser::call_expression_t&>(*tree).arguments.size(), 1u);

  // A literal with a fraction becomes a float node and one without becomes an int node.
  EXPECT_EQ(parse_expression("1.5")->kind(), parser::EXPR_FLOAT);
  EXPECT_EQ(parse_expression("15")->kind(), parser::EXPR_INT);
  EXPECT_EQ(parse_expression("a ? b : c")->kind(), parser::EXPR_TERNARY);
}

TEST(ExpressionParserTest, TokenizerCodes) {
  parser::parser_t p;
  // The tokenizer stops at '$', so the last token spans "$ rest", six bytes. Counting from 0 (a,
  // <=, b, ==, c, !=, d, >=, e, <, f, >, g, !, (), token 15 is 1.5.
  p.tokenize("a<=b==c!=d>=e<f>g!(1.5)*2+3-4/5?6=7~8[9]{0};,:$ rest");
  std::vector<int> types;
  for (const parser::token_t& token : p.tokens()) types.push_back(token.type);
  const std::vector<int> expected = {2,  21, 2,  22, 2,  23, 2,  25, 2,  20, 2,  24, 2,  9,
                                     14, 12, 15, 5,  11, 3,  11, 4,  11, 6,  11, 7,  11, 8,
                                     11, 10, 11, 18, 11, 19, 16, 11, 17, 27, 26, 28, 1};
  EXPECT_EQ(types, expected);
  const parser::token_t& error = p.tokens().back();
  EXPECT_EQ(error.length, std::string("$ rest").size());
  EXPECT_FLOAT_EQ(p.tokens()[15].float_value, 1.5f);
}

TEST(ExpressionParserTest, OverlongNumbersAndDeepNestingAreRefused) {
  // A number's text may be 63 characters at most: 63 digits parse, 64 do not, 62 digits and ".5"
  // make 65 and are refused, while 61 zeros and ".5" make 63 and evaluate to 0.5.
  const std::string digits63(63, '1');
  ASSERT_NE(parse_expression(digits63), nullptr);
  EXPECT_EQ(parse_expression(std::string(64, '1')), nullptr);
  EXPECT_EQ(parse_expression(std::string(62, '1') + ".5"), nullptr);
  EXPECT_EQ(parse_expression(std::string(61, '0') + ".5")->evaluate(make_context()), 0.5f);

  // Deep nesting yields no tree instead of exhausting the stack, whichever way it nests.
  EXPECT_EQ(parse_expression(std::string(100000, '(') + "1"), nullptr);
  // Each kind of nesting, whether parentheses, prefix minus, a chain of sums or open calls, is
  // refused at depths in the tens of thousands.
  EXPECT_EQ(parse_expression(std::string(100000, '-') + "1"), nullptr);
  std::string sum = "1";
  for (int i = 0; i < 100000; ++i) sum += "+1";
  EXPECT_EQ(parse_expression(sum), nullptr);
  std::string calls;
  for (int i = 0; i < 50000; ++i) calls += "f(";
  EXPECT_EQ(parse_expression(calls), nullptr);

  // Nesting within the limit still parses.
  std::string shallow = std::string(100, '(') + "2" + std::string(100, ')');
  // Parsing 100 parentheses deep still gives a tree.
  EXPECT_EQ(parse_expression(shallow)->evaluate(make_context()), 2.0f);
}

TEST(ExpressionParserTest, NanOperands) {
  expression_context_t context = make_context();
  // The context is not const here because n is added after make_context.
  context.set_variable("n", std::numeric_limits<float>::quiet_NaN());
  const std::vector<eval_case_t> cases = {
      {"n<1", 0}, {"n<=1", 0}, {"n>1", 0}, {"n>=1", 0}, {"n==n", 0}, {"n!=n", 1}, {"n ? 2 : 3", 2},
  };
  for (const eval_case_t& c : cases)
    EXPECT_EQ(parse_expression(c.text)->evaluate(context), c.expected) << c.text;
  // Division by zero gives 0 above, but a NaN divisor passes NaN through.
  EXPECT_TRUE(std::isnan(parse_expression("1/n")->evaluate(context)));
}

}  // namespace
