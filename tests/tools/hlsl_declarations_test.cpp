// The shader tool's scan of preprocessed HLSL: each resource's declared kind, each cbuffer member's
// type, and the file and line of each, read in one pass however long a declaration is.
#include <gtest/gtest.h>

#include <string>

#include "hlsl_declarations.h"

namespace {

// Concatenates `count` copies of text. A count of zero or less gives an empty string.
std::string repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

TEST(HlslDeclarationsTest, ResourcesAndMembersAreReadWithTheirPlaces) {
  const std::string text =
      "#line 1 \"./shaders/common.hlsli\"\n"
      "AppendStructuredBuffer<Particle> particles;\n"
      "Texture2D<float4 > \n  picture : register(t0);\n"
      "RWTexture2DArray layers;\n"
      "MyTexture2D notOne;\n"
      "Texture2D<float4>glued;\n"
      "#line 20\n"
      "cbuffer Params : register(b0) {\n"
      "  row_major float4x4 world;\n"
      "  bool3 flags, more[2] : packoffset(c4);\n"
      "  float weights[COUNT * 2]; uint last\n"
      "};\n"
      "#  line 7 \"shaders/main.hlsl\"\n"
      "cbuffer Empty {}\n"
      "SamplerComparisonState shadow;\n";
  const hlsl_declarations_t d = scan_preprocessed_hlsl(text, "shaders/main.hlsl");

  struct resource_t {
    const char* name;
    const char* type;
    const char* file;
    int line;
  };
  const resource_t resources[] = {
      {"particles", "AppendStructuredBuffer", "shaders/common.hlsli", 1},
      {"picture", "Texture2D", "shaders/common.hlsli", 3},
      {"layers", "RWTexture2DArray", "shaders/common.hlsli", 4},
      {"shadow", "SamplerComparisonState", "shaders/main.hlsl", 8},
  };
  // Exactly four resources: MyTexture2D and glued are not taken as resources, and neither cbuffer
  // is.
  EXPECT_EQ(d.resources.size(), std::size(resources));
  for (const resource_t& r : resources) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(d.resources.count(r.name));
    EXPECT_EQ(d.resources.at(r.name).type, r.type);
    EXPECT_EQ(d.resources.at(r.name).where.file, r.file);
    EXPECT_EQ(d.resources.at(r.name).where.line, r.line);
  }

  struct member_t {
    const char* name;
    const char* type;
    int line;
  };
  // Member types drop row_major, array sizes and packoffset. Names split by a comma share one
  // type, and last is read even though it has no semicolon before "};".
  const member_t members[] = {
      {"world", "float4x4", 21}, {"flags", "bool3", 22}, {"more", "bool3", 22},
      {"weights", "float", 23},  {"last", "uint", 23},
  };
  ASSERT_TRUE(d.members.count("Params"));
  EXPECT_EQ(d.members.at("Params").size(), std::size(members));
  for (const member_t& m : members) {
    SCOPED_TRACE(m.name);
    ASSERT_TRUE(d.members.at("Params").count(m.name));
    EXPECT_EQ(d.members.at("Params").at(m.name).type, m.type);
    EXPECT_EQ(d.members.at("Params").at(m.name).where.line, m.line);
    EXPECT_EQ(d.members.at("Params").at(m.name).where.file, "shaders/common.hlsli");
  }
  EXPECT_EQ(d.locate("Params", "nothing").line, 20);
  EXPECT_EQ(d.locate("Empty", "nothing").line, 7);
  EXPECT_EQ(d.locate("Empty", "nothing").file, "shaders/main.hlsl");
}

TEST(HlslDeclarationsTest, LongDeclarationsAreReadWithoutRecursion) {
  // A cbuffer of 100,000 members and a run of unclosed template lists: a scan that recursed once per
  // character ran out of stack on the first.
  const std::string text = "cbuffer Big {\n" + repeat("float m;\n", 100000) + "float last; };\n" +
                           repeat("Texture2D<", 100000) + "\n#line 99999999999\nTexture2D after;\n";
  const hlsl_declarations_t d = scan_preprocessed_hlsl(text, "big.hlsl");
  ASSERT_TRUE(d.members.count("Big"));
  EXPECT_EQ(d.members.at("Big").at("last").where.line, 100002);
  ASSERT_TRUE(d.resources.count("after"));
  // Only a line past 100000000 is required after the oversized #line value, and the resource after
  // the unclosed lists is still found.
  EXPECT_GT(d.resources.at("after").where.line, 100000000);
}

}  // namespace
