/*
 * Tests the value tree that serial::parse_text builds and how it is read. Lookups take a name and
 * a kind, and any miss returns a reference to the one node from serial::null_value(). That lets
 * lookups be chained without checks and compared by address. Typed reads convert between numbers
 * or return the caller's default, get_array gives an empty range for anything but an array, and
 * the builders attach children with their parent set.
 */
#include <gtest/gtest.h>

#include <limits>

#include "text/serial_reader.h"

using serial::value_kind_t;
using serial::value_t;

namespace {

// Parses with an empty second argument. On a parse error it marks the test failed, prints the
// error and returns an empty value_t, so the test's later lookups still run on a root.
std::unique_ptr<value_t> parse(const char* text) {
  auto result = serial::parse_text(text, "");
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
  return result ? std::move(*result) : std::make_unique<value_t>();
}

TEST(SerialValueTest, MissingAndMistypedLookupsChainToTheNullNode) {
  auto root = parse("i = 3\nf = -2.7\nb = true\ns = \"x\"\n[t]\nk = 1\n");
  const value_t& null = serial::null_value();
  // Compared by address: a missing name, and a name whose kind differs (i is an int, asked for as
  // a float), both give the one null node.
  EXPECT_EQ(&root->get("missing", value_kind_t::int_), &null);
  EXPECT_EQ(&root->get("i", value_kind_t::float_), &null);
  // The missing table is the null node, and a lookup on the null node gives the null node again
  // instead of failing.
  EXPECT_EQ(&root->get("missing", value_kind_t::table).get("k", value_kind_t::int_), &null);
  EXPECT_FALSE(null.valid);
  EXPECT_EQ(null.kind, value_kind_t::null);
  EXPECT_EQ(null.payload.i[0], 0);
  // An empty list of kinds matches nothing, while a list holding int_ returns the stored child
  // itself.
  EXPECT_EQ(&root->get_any("i", {}), &null);
  EXPECT_EQ(&root->get_any("i", {value_kind_t::int_, value_kind_t::float_}), root->children.at("i").get());
  EXPECT_EQ(root->get("t", value_kind_t::table).get_int("k", 0), 1);
}

struct typed_read_case_t {
  const char* name;
  int32_t as_int;
  float as_float;
  bool as_bool;
};

TEST(SerialValueTest, TypedReadsConvertNumbersAndTakeDefaults) {
  auto root = parse("i = 3\nf = -2.7\nb = true\nz = false\ns = \"x\"\n");
  const typed_read_case_t cases[] = {
      {"i", 3, 3.0f, false},      // an int is no bool
      {"f", -2, -2.7f, false},    // truncated toward zero
      {"b", 99, 0.5f, true},      // a bool is no number
      {"z", 99, 0.5f, false},     // false stays false
      {"s", 99, 0.5f, false},     // a string is neither
      {"none", 99, 0.5f, false},  // missing
  };
  // Each name is read three ways, with the defaults 99, 0.5 and false, so a result equal to a
  // default shows the read fell back.
  for (const auto& c : cases) {
    EXPECT_EQ(root->get_int(c.name, 99), c.as_int) << c.name;
    EXPECT_FLOAT_EQ(root->get_float(c.name, 0.5f), c.as_float) << c.name;
    EXPECT_EQ(root->get_bool(c.name, false), c.as_bool) << c.name;
  }
  EXPECT_EQ(root->get_string("s", "d"), "x");
  EXPECT_EQ(root->get_string("i", "d"), "d");
  // as_int on a float value truncates the same way get_int does: -2.7 gives -2.
  EXPECT_EQ(root->get("f", value_kind_t::float_).as_int(7), -2);
  // A string is not a number, so as_int returns its argument.
  EXPECT_EQ(root->get("s", value_kind_t::string).as_int(7), 7);
  EXPECT_EQ(serial::null_value().as_int(7), 7);
  EXPECT_EQ(serial::null_value().as_string(), "");
}

TEST(SerialValueTest, GetArrayOfTableOrMissingIsEmpty) {
  auto root = parse("a = [1, 2]\n[t]\n");
  EXPECT_EQ(root->get_array("a").size(), 2u);
  // A table is not an array, so get_array gives nothing, exactly as it does for a missing name.
  EXPECT_EQ(root->get_array("t").size(), 0u);
  EXPECT_EQ(root->get_array("none").size(), 0u);
  int count = 0;
  // The empty range must also iterate zero times, not just report size 0.
  for (const value_t& item : root->get_array("none")) {
    (void)item;
    ++count;
  }
  EXPECT_EQ(count, 0);
}

TEST(SerialValueTest, BuildersSetParentsAndReplaceByName) {
  value_t root;
  value_t* first = root.add("x", value_kind_t::int2);
  first->payload.i[1] = 5;
  // Adding under an existing name replaces the child: x goes from int2 to float and the root still
  // has one child.
  value_t* second = root.add_float("x", 1.5f);
  EXPECT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.get("x", value_kind_t::float_).payload.f[0], 1.5f);
  EXPECT_EQ(second->parent, &root);
  value_t* list = root.add("list", value_kind_t::array);
  // append marks the item valid and makes the array its parent.
  value_t* item = list->append(value_kind_t::string);
  item->text = "a";
  EXPECT_EQ(item->parent, list);
  EXPECT_TRUE(item->valid);
  // Items are indexed in the order they were appended.
  EXPECT_EQ(root.get_array("list")[0].as_string(), "a");
  EXPECT_EQ(root.add_string("s", "t")->text, "t");
}

// A bool child is true exactly when its payload is 1; a valid child never gives the default.
TEST(SerialValueTest, BoolChildIsTrueOnlyForOne) {
  const struct {
    int32_t payload;
    bool expected;
  } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
  for (const auto& c : cases) {
    value_t root;
    root.add("b", value_kind_t::bool_)->payload.i[0] = c.payload;
    EXPECT_EQ(root.get_bool("b", false), c.expected) << c.payload;
    EXPECT_EQ(root.get_bool("b", true), c.expected) << c.payload;
  }
}

// Floats truncate toward zero; beyond the int range they saturate, and NaN takes the default.
TEST(SerialValueTest, OutOfRangeFloatsSaturateToTheIntRange) {
  const struct {
    float value;
    int32_t expected;
  } cases[] = {{3e9f, INT32_MAX},
               {2147483648.0f, INT32_MAX},
               {-3e9f, INT32_MIN},
               {-2147483648.0f, INT32_MIN},
               {2147483520.0f, 2147483520},
               {-1.5f, -1},
               {2.9f, 2},
               {0.6f, 0},
               {std::numeric_limits<float>::quiet_NaN(), 7}};
  for (const auto& c : cases) {
    value_t root;
    root.add_float("f", c.value);
    EXPECT_EQ(root.get_int("f", 7), c.expected) << c.value;
  }
}

}  // namespace
