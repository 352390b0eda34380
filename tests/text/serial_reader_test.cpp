/*
 * Tests the serial text reader through parse_text. It takes a text and a source name and gives
 * either a root value_t node or an error string. Every error suite feeds error_case_t rows to one
 * parameterized test, which compares the whole message. The other tests walk the resulting tree
 * through get, get_array, children and items. Two optional arguments of parse_text are also
 * covered: a flag that reports arrays or inline tables left open at the end, and a list that
 * collects keys and headers written again. Helpers build texts nested to an exact depth and
 * measure that depth, to check max_nesting_depth at the limit and one past it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "text/serial_reader.h"

using serial::value_kind_t;
using serial::value_t;

namespace {

// Uses EXPECT and not ASSERT because gtest's ASSERT macros need a void function, and this one
// returns a reference. On a failed parse it records the error and hands back serial::null_value(),
// so the caller's get calls still run on a node and no empty result is dereferenced.
const value_t& root_of(const serial::parse_result_t& result) {
  // The ternary reads result.error() only when the parse failed, and streams an empty string
  // otherwise.
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
  return result ? **result : serial::null_value();
}

// One expected failure. An empty source makes messages quote the offending line as "on line: N,
// <line>"; a non-empty source replaces the quote with "\n<source>(N)".
struct error_case_t {
  const char* text;
  // Passed as parse_text's second argument. It chooses between the two message forms described on
  // error_case_t.
  const char* source;
  const char* message;
};

class SerialReaderErrorTest : public testing::TestWithParam<error_case_t> {};

TEST_P(SerialReaderErrorTest, FailsWithExactMessage) {
  const error_case_t& c = GetParam();
  auto result = serial::parse_text(c.text, c.source);
  // ASSERT stops the case here, so error() is never read from a successful result.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SerialReaderErrorTest,
    testing::Values(
        error_case_t{"a = 1\nkey", "", "Error: expected: =, got eof on line: 2, key"},
        error_case_t{"$ = 1\n", "", "Error: expected: =, got $ on line: 1, $ = 1\n"},
        error_case_t{"n = -\n", "", "error parsing int/float value"},
        error_case_t{"n = 1e3\n", "",
                     "Error: expected: =, got eof on line: 2, \nOn line: 1, 1e3 is a number with an exponent, "
                     "which the text format does not read: write it as 1000"},
        error_case_t{"v = int2 (1, 2)", "", "Error: expected: =, got ( on line: 1, v = int2 (1, 2)"},
        error_case_t{"v = int2(1, 2, 3)", "", "Error: expected: ), got , on line: 1, v = int2(1, 2, 3)"},
        error_case_t{"c = color(1, 0)", "",
                     "Error: unsupported length for color variable: 2 on line: 1, "
                     "c = color(1, 0)"},
        error_case_t{"c = color(1, 0, 0", "",
                     "Error: error parsing int/float for color on line: 1, "
                     "c = color(1, 0, 0"},
        error_case_t{"t = {a 1}", "", "Error: expected: =, got 1 on line: 1, t = {a 1}"},
        error_case_t{"s = \"open\nmore", "", "Error: eof looking for: \" on line: 1, s = \"open\n"},
        error_case_t{"[open", "", "Error: eof looking for: ] on line: 1, [open"},
        error_case_t{"x =", "", "unexpected end of file"}, error_case_t{"[..]\n", "", "invalid key"},
        error_case_t{"a = 1\n[a.b]\n", "", "error creating sub: a (unsupported type)"},
        error_case_t{"a = 1\r\nb = 2\r\nc ! 3\r\n", "", "Error: expected: =, got ! on line: 3, c ! 3\r"},
        error_case_t{"a = 1\r\nb = 2\r\nc ! 3\r\n", "/p.toml", "Error: expected: =, got !\n/p.toml(3)"},
        error_case_t{"x = [1 ; 2]", "", "Error: unexpected character in array: ; on line: 1, x = [1 ; 2]"},
        error_case_t{"v = int2(1, x)", "",
                     "Error: error parsing int for vector on line: 1, "
                     "v = int2(1, x)"}));

// A number with an exponent keeps the error the reader meets after it, and a line naming the number
// and how to write it follows, at the number's own line. Once the text reads on past it (an array
// takes "e3" as a word), a later error is not about it.
INSTANTIATE_TEST_SUITE_P(
    Exponents, SerialReaderErrorTest,
    testing::Values(
        error_case_t{"t = {x = 5e-1}", "",
                     "Error: expected: =, got } on line: 1, t = {x = 5e-1}\nOn line: 1, 5e-1 is a number with an "
                     "exponent, which the text format does not read: write it as 0.5"},
        error_case_t{"t = {x = 5e-1}\n", "",
                     "Error: expected: =, got } on line: 1, t = {x = 5e-1}\nOn line: 1, 5e-1 is a number with an "
                     "exponent, which the text format does not read: write it as 0.5"},
        error_case_t{"a = 1\nb = 2.5E+2\nc = 3\n", "/p.toml",
                     "Error: expected: =, got +\n/p.toml(2)\n/p.toml(2): 2.5E+2 is a number with an exponent, "
                     "which the text format does not read: write it as 250"},
        error_case_t{"a = 4E2\n\n# later\nb = 1\n", "/p.toml",
                     "Error: expected: =, got b\n/p.toml(4)\n/p.toml(1): 4E2 is a number with an exponent, "
                     "which the text format does not read: write it as 400"},
        error_case_t{"v = float2(1e2, 2)\n", "/v.toml",
                     "Error: expected: ,, got e\n/v.toml(1)\n/v.toml(1): 1e2 is a number with an exponent, "
                     "which the text format does not read: write it as 100"},
        error_case_t{"c = color(-1.5e-3, 0, 0)", "",
                     "Error: error parsing int/float for color on line: 1, c = color(-1.5e-3, 0, 0)\nOn line: 1, "
                     "-1.5e-3 is a number with an exponent, which the text format does not read: write it as "
                     "-0.0015"},
        error_case_t{"n = 1e39\n", "/p.toml",
                     "Error: expected: =, got eof\n/p.toml(2)\n/p.toml(1): 1e39 is a number with an exponent, "
                     "which the text format does not read: write it as a number without one"},
        error_case_t{"x = [1e3, 2]\ny ! 1", "", "Error: expected: =, got ! on line: 2, y ! 1"},
        error_case_t{"e = 1\nx = 2e\n", "", "Error: expected: =, got eof on line: 3, "}));

// A byte-order mark at the start is named, at line 1, whatever follows it.
INSTANTIATE_TEST_SUITE_P(
    ByteOrderMark, SerialReaderErrorTest,
    testing::Values(
        error_case_t{"\xEF\xBB\xBF[settings]\nk = 1\n", "/p.toml",
                     "Error: the file starts with a UTF-8 byte-order mark (bytes EF BB BF), which the text format "
                     "does not read: save it without the mark\n/p.toml(1)"},
        error_case_t{"\xEF\xBB\xBF", "/p.toml",
                     "Error: the file starts with a UTF-8 byte-order mark (bytes EF BB BF), which the text format "
                     "does not read: save it without the mark\n/p.toml(1)"},
        error_case_t{"\xEF\xBB\xBFk = 1", "",
                     "Error: the file starts with a UTF-8 byte-order mark (bytes EF BB BF), which the text format "
                     "does not read: save it without the mark on line: 1, \xEF\xBB\xBFk = 1"},
        // Elsewhere its bytes are an ordinary mistake.
        error_case_t{"k = 1\n\xEF\xBB\xBFj = 2", "/p.toml", "Error: expected: =, got \xEF\n/p.toml(2)"}));

// Comments end on their line end, so every comment line counts towards the error's line.
INSTANTIATE_TEST_SUITE_P(
    LinesAfterComments, SerialReaderErrorTest,
    testing::Values(
        error_case_t{"# one\n# two\nc ! 3\n", "", "Error: expected: =, got ! on line: 3, c ! 3\n"},
        error_case_t{"a = 1 # note\nc ! 3", "", "Error: expected: =, got ! on line: 2, c ! 3"},
        error_case_t{"# one\r\n# two\r\nc ! 3\r\n", "", "Error: expected: =, got ! on line: 3, c ! 3\r"},
        error_case_t{"# one\r# two\rc ! 3", "", "Error: expected: =, got ! on line: 3, c ! 3"},
        error_case_t{"# a\n\n  # indented\n[t] # header\n# x\nk ! 1\n", "/f.toml",
                     "Error: expected: =, got !\n/f.toml(6)"},
        error_case_t{"x = [1, # first\n # second\n 2 ; 3]", "",
                     "Error: unexpected character in array: ; on line: 3,  2 ; 3]"},
        error_case_t{"t = {a = 1, # c\n b ! 2}", "", "Error: expected: =, got ! on line: 2,  b ! 2}"}));

// Empty, whitespace-only and comment-only texts all succeed and give a root of kind table with no
// children.
TEST(SerialReaderTest, EmptyAndCommentOnlyTextsGiveEmptyRoots) {
  for (const char* text : {"", "  \n\t\r\n", "# only a comment", "# one\n  # two\n"}) {
    auto result = serial::parse_text(text, "");
    ASSERT_TRUE(result.has_value()) << text;
    EXPECT_EQ((*result)->kind, value_kind_t::table);
    EXPECT_TRUE((*result)->children.empty());
  }
}

// A scalar row. i is checked for int and bool kinds, with true as 1 and false as 0; f is checked
// only for float_.
struct scalar_case_t {
  const char* text;
  value_kind_t kind;
  int32_t i;
  float f;
};

// gtest calls this PrintTo to name a failing parameter, so a failure shows the row's text instead
// of a dump of the struct's bytes.
void PrintTo(const scalar_case_t& c, std::ostream* out) { *out << c.text; }

class SerialReaderScalarTest : public testing::TestWithParam<scalar_case_t> {};

TEST_P(SerialReaderScalarTest, ReadsValue) {
  const scalar_case_t& c = GetParam();
  auto result = serial::parse_text(c.text, "");
  // get is given the expected kind, and v.valid is asserted next, so a missing key or a wrong kind
  // fails there before any payload is read.
  const value_t& v = root_of(result).get("n", c.kind);
  ASSERT_TRUE(v.valid) << c.text;
  if (c.kind == value_kind_t::float_)
    EXPECT_FLOAT_EQ(v.payload.f[0], c.f) << c.text;
  else
    EXPECT_EQ(v.payload.i[0], c.i) << c.text;
}

// The number ends at the first character that cannot continue it: "1-2" reads as the int 1 and
// "1.5.3" as the float 1.5. "0XFFFFFFFF" reads as -1, that bit pattern in an int32. A bare "0x" or
// "0B" gives 0.
INSTANTIATE_TEST_SUITE_P(Numbers, SerialReaderScalarTest,
                         testing::Values(scalar_case_t{"n = 5", value_kind_t::int_, 5, 0},
                                         scalar_case_t{"n = 5.", value_kind_t::float_, 0, 5.0f},
                                         scalar_case_t{"n = .5", value_kind_t::float_, 0, 0.5f},
                                         scalar_case_t{"n = -12", value_kind_t::int_, -12, 0},
                                         scalar_case_t{"n = +7", value_kind_t::int_, 7, 0},
                                         scalar_case_t{"n = 1-2", value_kind_t::int_, 1, 0},
                                         scalar_case_t{"n = 1.5.3", value_kind_t::float_, 0, 1.5f},
                                         scalar_case_t{"n = 0x1F", value_kind_t::int_, 31, 0},
                                         scalar_case_t{"n = 0x", value_kind_t::int_, 0, 0},
                                         scalar_case_t{"n = 0XFFFFFFFF", value_kind_t::int_, -1, 0},
                                         // scanf's %x: a sign, whitespace and a second prefix.
                                         scalar_case_t{"n = 0x-10", value_kind_t::int_, -16, 0},
                                         scalar_case_t{"n = 0x+a", value_kind_t::int_, 10, 0},
                                         scalar_case_t{"n = 0x 0x1a", value_kind_t::int_, 26, 0},
                                         scalar_case_t{"n = 0b101", value_kind_t::int_, 5, 0},
                                         scalar_case_t{"n = 0B", value_kind_t::int_, 0, 0},
                                         scalar_case_t{"n = true", value_kind_t::bool_, 1, 0},
                                         scalar_case_t{"n = false", value_kind_t::bool_, 0, 0}));

// Integers are decimal whatever their leading zeros: none of these is octal.
INSTANTIATE_TEST_SUITE_P(LeadingZeros, SerialReaderScalarTest,
                         testing::Values(scalar_case_t{"n = 010", value_kind_t::int_, 10, 0},
                                         scalar_case_t{"n = -007", value_kind_t::int_, -7, 0},
                                         scalar_case_t{"n = -010", value_kind_t::int_, -10, 0},
                                         scalar_case_t{"n = +010", value_kind_t::int_, 10, 0},
                                         scalar_case_t{"n = 0", value_kind_t::int_, 0, 0},
                                         scalar_case_t{"n = 00", value_kind_t::int_, 0, 0},
                                         scalar_case_t{"n = 08", value_kind_t::int_, 8, 0},
                                         scalar_case_t{"n = 09", value_kind_t::int_, 9, 0},
                                         scalar_case_t{"n = 0010", value_kind_t::int_, 10, 0},
                                         scalar_case_t{"n = 0777", value_kind_t::int_, 777, 0},
                                         scalar_case_t{"n = 010.5", value_kind_t::float_, 0, 10.5f}));

// An unquoted word is kept as a string, and "True" stays a string, because only lowercase true and
// false are bools. Inside quotes '#' starts no comment, and a string may span lines with its
// newline kept.
TEST(SerialReaderTest, WordsAndStrings) {
  auto result =
      serial::parse_text("a = hello\nb = True\nc = \"x # not a comment\"\nd = \"two\nlines\"\n", "");
  const value_t& root = root_of(result);
  EXPECT_EQ(root.get_string("a", ""), "hello");
  EXPECT_EQ(root.get_string("b", ""), "True");
  EXPECT_EQ(root.get_string("c", ""), "x # not a comment");
  EXPECT_EQ(root.get_string("d", ""), "two\nlines");
}

// Conversions shown here: int2 items written as floats are cut toward zero, so 1.9 gives 1 and
// -1.9 gives -1. A color with three items gets 1 as its fourth component. Items may be separated
// by spaces alone, as in d, and spaces around items and commas are ignored, as in e.
TEST(SerialReaderTest, VectorsAndColours) {
  auto result = serial::parse_text(
      "a = int2(1.9, -1.9)\nb = float3(1, 2, 3)\nc = color(1, 0.5, 0)\n"
      "d = color(1 0 0 1)\ne = int4( 1 , 2 ,3,4 )\nf = float2(0.25,-.5)",
      "");
  const value_t& root = root_of(result);
  const value_t& a = root.get("a", value_kind_t::int2);
  EXPECT_EQ(a.payload.i[0], 1);
  EXPECT_EQ(a.payload.i[1], -1);
  const value_t& b = root.get("b", value_kind_t::float3);
  EXPECT_EQ(b.payload.f[0], 1.0f);
  EXPECT_EQ(b.payload.f[2], 3.0f);
  const value_t& c = root.get("c", value_kind_t::color);
  EXPECT_EQ(c.payload.f[1], 0.5f);
  EXPECT_EQ(c.payload.f[3], 1.0f);
  const value_t& d = root.get("d", value_kind_t::color);
  EXPECT_EQ(d.payload.f[0], 1.0f);
  EXPECT_EQ(d.payload.f[3], 1.0f);
  const value_t& e = root.get("e", value_kind_t::int4);
  EXPECT_EQ(e.payload.i[3], 4);
  const value_t& f = root.get("f", value_kind_t::float2);
  EXPECT_EQ(f.payload.f[1], -0.5f);
}

// Each vector literal gives a node of its own kind holding every component in order.
TEST(SerialReaderTest, EveryVectorLiteralGivesItsKindAndEachComponent) {
  const struct {
    const char* text;
    value_kind_t kind;
    bool floats;
    // Held as floats for both kinds; int rows are cast back to int32_t when compared, which is
    // exact for these small whole numbers.
    std::vector<float> components;
  } rows[] = {
      {"int2(7, -8)", value_kind_t::int2, false, {7, -8}},
      {"int3(1, -2, 3)", value_kind_t::int3, false, {1, -2, 3}},
      {"int4(4, 3, -2, 1)", value_kind_t::int4, false, {4, 3, -2, 1}},
      {"float2(0.5, -2)", value_kind_t::float2, true, {0.5f, -2}},
      {"float3(1.5, 2.5, -3.5)", value_kind_t::float3, true, {1.5f, 2.5f, -3.5f}},
      {"float4(0.25, 0.5, 0.75, -1.25)", value_kind_t::float4, true, {0.25f, 0.5f, 0.75f, -1.25f}},
      // Items with leading zeros are decimal too.
      {"int3(010, -007, 08)", value_kind_t::int3, false, {10, -7, 8}},
      {"float2(010, 0777)", value_kind_t::float2, true, {10, 777}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto result = serial::parse_text(std::string("v = ") + row.text, "");
    const value_t& v = root_of(result).get("v", row.kind);
    ASSERT_TRUE(v.valid) << "not of its kind";
    // Only as many components as the row lists are checked, matching the 2, 3 or 4 of its kind.
    for (size_t c = 0; c < row.components.size(); ++c) {
      if (row.floats)
        EXPECT_EQ(v.payload.f[c], row.components[c]) << c;
      else
        EXPECT_EQ(v.payload.i[c], static_cast<int32_t>(row.components[c])) << c;
    }
  }
}

// Entries, and a header, follow one another on one line separated only by spaces.
TEST(SerialReaderTest, EntriesNeedNoLineEnds) {
  auto result = serial::parse_text("a = 1 b = 2 [t] c = 3", "");
  const value_t& root = root_of(result);
  EXPECT_EQ(root.get_int("a", 0), 1);
  EXPECT_EQ(root.get_int("b", 0), 2);
  EXPECT_EQ(root.get("t", value_kind_t::table).get_int("c", 0), 3);
}

// Nothing before '=' makes a key whose name is the empty string.
TEST(SerialReaderTest, EmptyKeyIsAName) {
  auto result = serial::parse_text("= 1", "");
  EXPECT_EQ(root_of(result).get_int("", 0), 1);
}

// The text checks several rules at once. "[a.b]" before "[a]" still leaves one table a. "[a]"
// written twice is one table, and its later k of 2 wins. "[[p]]" twice builds an array of two
// tables, and "[p.q]" attaches to the last of them. "[ s ]" keeps its spaces in the name. In
// "[.u..w.]" the empty parts add no level.
TEST(SerialReaderTest, HeadersAndDottedKeys) {
  auto result = serial::parse_text(
      "[a.b]\nc = 1\n[a]\nx.y = 2\nk = 1\n[a]\nk = 2\n"
      "[[p]]\nn = 1\n[[p]]\nn = 2\n[p.q]\nm = 3\n[ s ]\nv = 4\n[.u..w.]\nz = 5\n",
      "");
  const value_t& root = root_of(result);
  const value_t& a = root.get("a", value_kind_t::table);
  EXPECT_EQ(a.get("b", value_kind_t::table).get_int("c", 0), 1);
  EXPECT_EQ(a.get("x", value_kind_t::table).get_int("y", 0), 2);
  EXPECT_EQ(a.get_int("k", 0), 2);
  auto p = root.get_array("p");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].get_int("n", 0), 1);
  EXPECT_EQ(p[1].get_int("n", 0), 2);
  EXPECT_EQ(p[1].get("q", value_kind_t::table).get_int("m", 0), 3);
  EXPECT_EQ(root.get(" s ", value_kind_t::table).get_int("v", 0), 4);
  EXPECT_FALSE(root.get("s", value_kind_t::table).valid);
  EXPECT_EQ(root.get("u", value_kind_t::table).get("w", value_kind_t::table).get_int("z", 0), 5);
}

// m's trailing comma adds no item, and "[1 2]" splits on whitespace. In an inline table "b.c"
// stays one name, as the get_int("b.c") check shows. x's array is never closed, yet it still
// parses with both items.
TEST(SerialReaderTest, ArraysAndInlineTables) {
  auto result = serial::parse_text(
      "m = [1, \"two\", [3, 4],]\nn = [1 2]\no = [1 , 2]\n"
      "t = {a = 1, b.c = 2}\nx = [1, [2, 3]",
      "");
  const value_t& root = root_of(result);
  auto m = root.get_array("m");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].as_int(0), 1);
  EXPECT_EQ(m[1].as_string(), "two");
  EXPECT_EQ(m[2].items.size(), 2u);
  EXPECT_EQ(root.get_array("n").size(), 2u);
  // Whitespace before a comma makes an empty item, as the format has always read it.
  auto o = root.get_array("o");
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[1].kind, value_kind_t::string);
  EXPECT_EQ(o[1].text, "");
  EXPECT_EQ(o[2].as_int(0), 2);
  const value_t& t = root.get("t", value_kind_t::table);
  EXPECT_EQ(t.get_int("a", 0), 1);
  EXPECT_EQ(t.get_int("b.c", 0), 2);
  auto x = root.get_array("x");
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[1].items.size(), 2u);
}

// A text cut short inside an array or inline table still parses, as the format allows, but says so;
// one whose every array and table is closed does not, even with ']' or '}' inside a string.
TEST(SerialReaderTest, ReportsArraysAndTablesLeftOpenAtTheEnd) {
  // Each text is paired with whether the reader should report it as left open at the end. A ']' or
  // '}' inside a string does not close anything.
  const std::pair<const char*, bool> cases[] = {
      {"a = [1, 2", true},
      {"a = [1, [2, 3]", true},
      {"t = {a = 1, b = {c = 2}", true},
      {"t = [{a = 1}, {b = co", true},
      {"a = [1, 2]\nt = {a = 1}\n", false},
      {"a = [\"]\", \"}\"]", false},
      {"[[blocks]]\nname = \"x\"\n", false},
      {"", false},
  };
  for (const auto& [text, open] : cases) {
    // The flag starts opposite to the expected answer, so the check proves parse_text writes it,
    // whether the answer is true or false.
    bool left_open = !open;
    auto result = serial::parse_text(text, "", &left_open);
    ASSERT_TRUE(result.has_value()) << text;
    EXPECT_EQ(left_open, open) << text;
  }
  // Starts true, so the following check shows a failed parse sets the flag false instead of
  // leaving it as it was.
  bool left_open = true;
  EXPECT_FALSE(serial::parse_text("a = \"open", "", &left_open).has_value());
  EXPECT_FALSE(left_open) << "a failed parse reports only its error";
}

// 100000 open brackets, and a header of 10001 dotted names, must each end in an error rather than
// overflow the stack.
TEST(SerialReaderTest, HostileNestingFailsInsteadOfOverflowingTheStack) {
  std::string deep = "x = " + std::string(100000, '[');
  EXPECT_FALSE(serial::parse_text(deep, "").has_value());
  std::string dotted = "[";
  for (int i = 0; i < 10000; ++i) dotted += "a.";
  dotted += "a]";
  EXPECT_FALSE(serial::parse_text(dotted, "").has_value());
}

std::string repeated(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// The depth of the deepest node, the root's entries at 1.
int tree_depth(const value_t& node) {
  int deepest = 0;
  for (const auto& [name, child] : node.children) deepest = std::max(deepest, 1 + tree_depth(*child));
  for (const auto& item : node.items) deepest = std::max(deepest, 1 + tree_depth(*item));
  return deepest;
}

// Each way of nesting, built to put its deepest node exactly `depth` below the root.
struct nesting_form_t {
  const char* name;
  // Takes the wanted depth and returns a text whose deepest node sits exactly that far below the
  // root; tree_depth verifies this for each form.
  std::string (*text)(int depth);
};

const nesting_form_t nesting_forms[] = {
    {"arrays", [](int d) { return "x = " + repeated("[", d) + repeated("]", d); }},
    {"inline tables", [](int d) { return "x = " + repeated("{a = ", d - 1) + "1" + repeated("}", d - 1); }},
    {"header", [](int d) { return "[" + repeated("a.", d - 1) + "a]\n"; }},
    {"header and entry", [](int d) { return "[" + repeated("a.", d - 2) + "a]\nk = 1\n"; }},
    {"dotted key", [](int d) { return repeated("a.", d - 1) + "a = 1\n"; }},
    {"array of tables header", [](int d) { return "[[" + repeated("a.", d - 2) + "a]]\n"; }},
    // Through the last table of an array of tables: two levels for the array's one name.
    {"header through an array of tables",
     [](int d) { return "[[p]]\n[p." + repeated("q.", d - 4) + "q]\nk = 1\n"; }},
    {"header, dotted key and arrays",
     [](int d) {
       // The "+ 1" is there because the first '[' is b's own array, which is already counted at
       // the level of b. For d = 10: header 3 and key 3, so b's array sits at 3 + 3 = 6 and arrays
       // = 5, and the four inner arrays reach 6 + 4 = 10.
       const int header = d / 3, key = d / 3, arrays = d - header - key + 1;
       return "[" + repeated("a.", header - 1) + "a]\n" + repeated("b.", key - 1) +
              "b = " + repeated("[", arrays) + repeated("]", arrays) + "\n";
     }},
    {"inline tables in an array under a header",
     [](int d) { return "[h]\nx = [" + repeated("{a = ", d - 3) + "1" + repeated("}", d - 3) + "]\n"; }},
};

// A tree as deep as the limit reads; one level more is refused with the reader's error, whatever
// builds the depth.
TEST(SerialReaderTest, NestingUpToTheLimitReadsAndOneLevelMoreIsRefused) {
  for (const nesting_form_t& form : nesting_forms) {
    SCOPED_TRACE(form.name);
    // Each form is read at exactly max_nesting_depth, and the tree built must reach that depth and
    // no other.
    auto at_limit = serial::parse_text(form.text(serial::max_nesting_depth), "deep.toml");
    ASSERT_TRUE(at_limit.has_value()) << at_limit.error();
    EXPECT_EQ(tree_depth(**at_limit), serial::max_nesting_depth) << "the form builds another depth";
    auto past = serial::parse_text(form.text(serial::max_nesting_depth + 1), "deep.toml");
    ASSERT_FALSE(past.has_value());
    // The refusal names the source with its line, as in "deep.toml(N)", in the same form as the
    // reader's other errors.
    EXPECT_NE(past.error().find(" nested too deeply\ndeep.toml("), std::string::npos) << past.error();
  }
}

// A node reached by following names from the root; an array on the way stands for its last item.
const value_t* find_path(const value_t& root, const std::vector<std::string>& path) {
  const value_t* node = &root;
  for (const std::string& name : path) {
    // Stepping into the last item matches how later headers attach to the last table of an array
    // of tables. An empty array yields nullptr.
    if (node->kind == value_kind_t::array) {
      if (node->items.empty()) return nullptr;
      node = node->items.back().get();
    }
    auto it = node->children.find(name);
    if (it == node->children.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

struct key_case_t {
  const char* text;
  // Names followed from the root by find_path; when a step reaches an array, the next name is
  // looked up in its last item.
  std::vector<std::string> path;  // where the int 7 is found
};

// A quoted key, in either quotes, names the key of its text, as the bare key of that text does; a
// dot inside the quotes is part of the name.
TEST(SerialReaderTest, QuotedKeysNameTheKeyOfTheirText) {
  // The rows cover both quote kinds, in bare, dotted, header and inline-table positions.
  // "[[\"p\"]]" and "[[p]]" extend one array, whose last item holds 7. In the inline table, 'a'
  // and "a" are one key and the later value wins. In an inline table a dotted key is one name,
  // "a.b".
  const key_case_t cases[] = {
      {"Focus:focalDistance = 7", {"Focus:focalDistance"}},
      {"\"Focus:focalDistance\" = 7", {"Focus:focalDistance"}},
      {"'Focus:focalDistance' = 7", {"Focus:focalDistance"}},
      {"\"Focus:focalDistance\"= 7", {"Focus:focalDistance"}},
      {"a.\"b\" = 7", {"a", "b"}},
      {"\"a\".'b'.c = 7", {"a", "b", "c"}},
      {"\"a.b\" = 7", {"a.b"}},
      {"'a b#c' = 7", {"a b#c"}},
      {"\"\" = 7", {""}},
      {"''.a = 7", {"", "a"}},
      {"[\"\"]\nk = 7", {"", "k"}},
      {"[blocks]\n\"k\" = 7", {"blocks", "k"}},
      {"[blocks.\"x\"]\nk = 7", {"blocks", "x", "k"}},
      {"[ 'blocks' . \"x\" ]\nk = 7", {"blocks", "x", "k"}},
      {"[\"x.y\"]\nk = 7", {"x.y", "k"}},
      {"[[\"p\"]]\nk = 1\n[[p]]\nk = 7", {"p", "k"}},
      {"[[blocks]]\n[blocks.'vars']\n\"Main:speed\" = 7", {"blocks", "vars", "Main:speed"}},
      {"t = {\"a:b\" = 7}", {"t", "a:b"}},
      {"t = {'a' = 1, \"a\" = 7}", {"t", "a"}},
      {"t = {a.\"b\" = 7}", {"t", "a.b"}},
      {"x = [{\"k\" = 7}]", {"x", "k"}},
  };
  for (const key_case_t& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = serial::parse_text(c.text, "");
    const value_t* node = find_path(root_of(result), c.path);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->as_int(0), 7);
  }
  // The key written as "a.b" in quotes must not create a table a with a child b.
  auto quoted_dot = serial::parse_text("\"a.b\" = 7", "");
  EXPECT_EQ(find_path(root_of(quoted_dot), {"a", "b"}), nullptr) << "a quoted dot splits nothing";
}

// A single-quoted key, and a quoted name inside a header, end at their line end with "got end of
// line". An open double-quoted key reads on to the end of the text. Text right after a closing
// quote is an ordinary unexpected character.
INSTANTIATE_TEST_SUITE_P(
    QuotedKeys, SerialReaderErrorTest,
    testing::Values(
        error_case_t{"\"a = 1", "", "Error: eof looking for: \" on line: 1, \"a = 1"},
        error_case_t{"x = 1\n'a = 1\nb = 2", "", "Error: expected: ', got end of line on line: 2, 'a = 1\n"},
        error_case_t{"[a.\"b]\nk = 1", "/p.toml", "Error: expected: \", got end of line\n/p.toml(1)"},
        error_case_t{"[\"a\"b]", "", "Error: expected: ], got b on line: 1, [\"a\"b]"},
        error_case_t{"\"a\"b = 1", "", "Error: expected: =, got b on line: 1, \"a\"b = 1"}));

// A table, inline table or array left open is named at the line where it opened, however many
// lines later the text stops making sense; the same text without a name quotes that line.
INSTANTIATE_TEST_SUITE_P(
    LeftOpen, SerialReaderErrorTest,
    testing::Values(
        error_case_t{"[[blocks]]\nname = \"x\"\nt = {a = 1, b = 2\nc = 3\n[[blocks]]\nname = \"y\"\n",
                     "/p.toml",
                     "Error: inline table opened here is not closed: expected: } before the next header\n"
                     "/p.toml(3)"},
        error_case_t{"[[blocks]]\nname = \"x\"\nt = {a = 1, b = 2\nc = 3\n[[blocks]]\nname = \"y\"\n", "",
                     "Error: inline table opened here is not closed: expected: } before the next header on "
                     "line: 3, t = {a = 1, b = 2\n"},
        error_case_t{"a = 1\nlist = [1, 2\nb = 3\n", "/p.toml",
                     "Error: array opened here is not closed: expected: ] before the next entry\n/p.toml(2)"},
        error_case_t{"list = [\n  1,\n  2\n[[blocks]]\nname = \"x\"\n", "/p.toml",
                     "Error: array opened here is not closed: expected: ] before the next entry\n/p.toml(1)"},
        error_case_t{"[vars]\nv = [1, 2\nFlash:strength = {a = 1}\n", "/p.toml",
                     "Error: array opened here is not closed: expected: ] before the next entry\n/p.toml(2)"},
        // A header that reads as no item: the ']' before it was left out.
        error_case_t{
            "[[blocks]]\nbound-inputs = [\n  {type = 1},\n[blocks.renderpass]\nrp-name = \"x\"\n", "/p.toml",
            "Error: array opened here is not closed: expected: ] before the next header\n/p.toml(2)"},
        error_case_t{"a = 1\nv = [1, 2\n[[blocks.renderpass.ps]]  # the pixel shader\n", "",
                     "Error: array opened here is not closed: expected: ] before the next header on line: 2, "
                     "v = [1, 2\n"},
        error_case_t{"v = [1\n\"Main:speed\" = 2", "/p.toml",
                     "Error: array opened here is not closed: expected: ] before the next entry\n/p.toml(1)"},
        error_case_t{"v = [1\n'Main:speed' = 2", "/p.toml",
                     "Error: array opened here is not closed: expected: ] before the next entry\n/p.toml(1)"},
        error_case_t{"v = [1\na.b = 2", "/p.toml",
                     "Error: array opened here is not closed: expected: ] before the next entry\n/p.toml(1)"},
        error_case_t{"t = {a = 1,\n b = [1, 2}\n", "/p.toml",
                     "Error: array opened here is not closed: expected: ], got }\n/p.toml(2)"},
        error_case_t{"x = [{a = 1,\n b = 2]\n", "/p.toml",
                     "Error: inline table opened here is not closed: expected: }, got ]\n/p.toml(1)"},
        error_case_t{"t = {a = {b = 1}\nc = 2\n[h]\n", "/p.toml",
                     "Error: inline table opened here is not closed: expected: } before the next header\n"
                     "/p.toml(1)"},
        // The lines of a string that spans lines count.
        error_case_t{"s = \"two\nlines\"\nt = {a = 1\n[h]\n", "/p.toml",
                     "Error: inline table opened here is not closed: expected: } before the next header\n"
                     "/p.toml(3)"},
        error_case_t{"s = \"a\r\nb\r\nc\"\r\nx ! 1\r\n", "/p.toml", "Error: expected: =, got !\n/p.toml(4)"},
        error_case_t{"[blocks\nname = \"x\"\n[[blocks]]\n", "/p.toml",
                     "Error: expected: ], got end of line\n/p.toml(1)"},
        error_case_t{"a = 1\n[[blocks]\nname = \"x\"\n", "/p.toml",
                     "Error: expected: ], got end of line\n/p.toml(2)"},
        error_case_t{"a = 1\ns = \"open\nmore\n", "/p.toml", "Error: eof looking for: \"\n/p.toml(2)"}));

struct through_value_case_t {
  const char* name;
  const char* text;
};

// A dotted key or a header that would make a table of a key holding a value leaves the value as
// it was and keeps the entry beside it under its whole dotted name, in either order.
TEST(SerialReaderTest, AKeyHoldingAValueKeepsItAndTheDottedEntryStaysBeside) {
  // Every row must leave one block with exactly two children. One is start-time, still a float of
  // 2 with no children or items; the other is the entry kept under its whole dotted name
  // "start-time.offset".
  const through_value_case_t cases[] = {
      {"dotted key after", "[[blocks]]\nstart-time = 2.0\nstart-time.offset = 30.0\n"},
      {"dotted key before", "[[blocks]]\nstart-time.offset = 30.0\nstart-time = 2.0\n"},
      {"header", "[[blocks]]\nstart-time = 2.0\n[blocks.start-time]\noffset = 30.0\n"},
      {"array of tables header", "[[blocks]]\nstart-time = 2.0\n[[blocks.start-time]]\noffset = 30.0\n"},
      {"quoted", "[[blocks]]\nstart-time = 2.0\n\"start-time.offset\" = 30.0\n"},
      {"in an inline table", "blocks = [{start-time = {offset = 30.0}, start-time = 2.0}]\n"},
  };
  for (const through_value_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = serial::parse_text(c.text, "");
    auto blocks = root_of(result).get_array("blocks");
    ASSERT_EQ(blocks.size(), 1u);
    const value_t& block = blocks[0];
    EXPECT_EQ(block.children.size(), 2u);
    const value_t& start = block.get("start-time", value_kind_t::float_);
    ASSERT_TRUE(start.valid);
    EXPECT_EQ(start.payload.f[0], 2.0f);
    EXPECT_TRUE(start.children.empty() && start.items.empty());
    EXPECT_EQ(block.get_float("start-time.offset", 0.0f), 30.0f);
  }
  // An inline table given to a key that holds a table replaces it; the earlier entries stay beside.
  for (const char* text : {"t.a = 1\nt = {b = 2}\n", "t = {a = 1}\nt = {b = 2}\n"}) {
    SCOPED_TRACE(text);
    auto replaced = serial::parse_text(text, "");
    const value_t& root = root_of(replaced);
    EXPECT_EQ(root.children.size(), 2u);
    const value_t& t = root.get("t", value_kind_t::table);
    EXPECT_EQ(t.children.size(), 1u);
    EXPECT_EQ(t.get_int("b", 0), 2);
    EXPECT_EQ(root.get_int("t.a", 0), 1);
  }
  // Without a value under the key the dotted key makes the table as before.
  auto table = serial::parse_text("t.a = 1\nt.b = 2\n", "");
  const value_t& t = root_of(table).get("t", value_kind_t::table);
  EXPECT_EQ(t.get_int("a", 0), 1);
  EXPECT_EQ(t.get_int("b", 0), 2);
  // Here no value stands in the way, so t.a and t.b share one table t, and the root has that
  // single child.
  EXPECT_EQ(root_of(table).children.size(), 1u);
}

// A key written again in one table, or a "[name]" header written again, is named with the file and
// the line; the later value is used and the entries under both headers are read as one table.
TEST(SerialReaderTest, KeysAndHeadersWrittenAgainAreNamedWithTheirLine) {
  struct case_t {
    const char* name;
    std::string text;
    // Each expected line is written as "N:message". The loop below rebuilds it as "f.toml, line N:
    // message".
    std::vector<std::string> repeats;  // after "f.toml, line N: ", N the number before the first ':'
  };
  // The repeated-key message shared by the rows, joined after the "N:" prefix.
  const char* again = " is written again in its table; this line's value is used";
  const case_t cases[] = {
      {"none", "a = 1\nb = 2\n[t]\na = 3\n[u.v]\nx = 1\n[u]\nx = 2\nw.a = 1\nw.b = 2\n", {}},
      {"a key twice", "speed = 1\nspeed = 2\n", {std::string("2:speed") + again}},
      {"a key three times, dotted", "a.b = 1\n\na.b = 2\na.b = 3\n",
       {std::string("3:a.b") + again, std::string("4:a.b") + again}},
      {"a quoted key", "\"k\" = 1\nk = 2\n", {std::string("2:k") + again}},
      {"in an inline table", "t = {a = 1,\n b = 2, a = 3}\n", {std::string("2:a") + again}},
      {"a header twice", "[a]\nk = 1\n[b]\nk = 1\n[a]\nj = 2\n",
       {"5:the header [a] is written again; the entries under both are read as one table"}},
      {"a header and a key twice", "[a.b]\nk = 1\n[a.b]\nk = 2\n",
       {"3:the header [a.b] is written again; the entries under both are read as one table",
        std::string("4:k") + again}},
      {"one header in each item of an array", "[[blocks]]\n[blocks.pass]\n[[blocks]]\n[blocks.pass]\n", {}},
      {"one header twice in one item", "[[blocks]]\n[blocks.pass]\nx = 1\n[blocks.pass]\n",
       {"4:the header [blocks.pass] is written again; the entries under both are read as one table"}},
      {"a table replaced by a value, then new headers", "[a.b]\n[a]\nb = 1\n[c]\n[d]\n",
       {std::string("3:b") + again}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // The list starts with a stale entry, so the comparison shows parse_text clears it before
    // adding repeats.
    std::vector<std::string> repeats{"stale"};
    auto result = serial::parse_text(c.text, "f.toml", nullptr, &repeats);
    ASSERT_TRUE(result.has_value()) << result.error();
    std::vector<std::string> expected;
    for (const std::string& repeat : c.repeats) {
      // The prefix is split at its first ':', which is the one after the number, because the
      // digits contain no colon.
      const size_t colon = repeat.find(':');
      expected.push_back("f.toml, line " + repeat.substr(0, colon) + ": " + repeat.substr(colon + 1));
    }
    EXPECT_EQ(repeats, expected);
  }
  // The later value is used; the entries under both headers are one table.
  auto result = serial::parse_text("[a]\nk = 1\nj = 5\n[b]\n[a]\nk = 2\n", "g.toml");
  const value_t& a = root_of(result).get("a", value_kind_t::table);
  EXPECT_EQ(a.get_int("k", 0), 2);
  EXPECT_EQ(a.get_int("j", 0), 5);
}

// Past 16 lines one counts the rest; the project read unnamed is "The project".
TEST(SerialReaderTest, RepeatsAreNamedInProportion) {
  for (const size_t count : {16u, 17u, 1000u}) {
    SCOPED_TRACE(count);
    std::string text = "k = 0\n";
    for (size_t i = 0; i < count; ++i) text += "k = 1\n";
    std::vector<std::string> repeats;
    ASSERT_TRUE(serial::parse_text(text, "many.toml", nullptr, &repeats).has_value());
    // The list never holds more than 17 lines: 16 named repeats and at most one summary line.
    ASSERT_EQ(repeats.size(), std::min<size_t>(count, 17));
    EXPECT_EQ(repeats[15], "many.toml, line 17: k is written again in its table; this line's value is used");
    if (count > 16) {
      EXPECT_EQ(repeats[16], fmt::format("many.toml: {} more keys or headers are written again; they are not "
                                         "named one by one",
                                         count - 16));
    }
  }
  std::vector<std::string> repeats;
  // With an empty source the lines begin with "The project" where a file name would stand.
  ASSERT_TRUE(serial::parse_text("[s]\nk = 1\n[s]\n", "", nullptr, &repeats).has_value());
  EXPECT_EQ(repeats, (std::vector<std::string>{"The project, line 3: the header [s] is written again; the entries "
                                               "under both are read as one table"}));
}

}  // namespace
