// The authoring guide's tables of codes and keys against the code's own: the block classes, the keys
// each takes with their kind, default and whether they play, each class's passes and constants, the
// base variables, blend modes, bound-input types, animation codes, variable types, stage types,
// topologies, state and sampler presets, vertex formats and emitter types. A row that no longer says
// what the code does fails here, naming the table and the row.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "blocks/block_simple_particle_system.h"
#include "common/content_engine_fixture.h"
#include "engine/block_base.h"
#include "engine/block_factory.h"
#include "engine/bound_input.h"
#include "engine/engine.h"
#include "graphics/pipeline_states.h"
#include "graphics/render_target_types.h"
#include "shaders/blend_mode.h"
#include "shaders/render_pass_desc.h"
#include "shaders/shader_request.h"
#include "support/systems.h"
#include "text/serial_reader.h"
#include "variables/animation.h"
#include "variables/variable.h"

namespace {

using serial::value_kind_t;
using serial::value_t;
using row_t = std::vector<std::string>;

// Only spaces are stripped, not tabs or other whitespace, so "  ab " gives "ab". A cell that is
// empty or all spaces gives "".
std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The cells of a table line; "\|" is a bar inside a cell.
row_t cells_of(const std::string& line) {
  // Reading starts at index 1 because the line is expected to begin with '|'. Each later bar
  // closes a cell, so "| a | b \| c |" gives {"a", "b | c"}. Text after the last bar is dropped,
  // and so is the first character of a line that does not start with a bar.
  row_t cells;
  std::string cell;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (line[i] == '|') {
      cells.push_back(trim(cell));
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;
}

// Every "quoted" name of a cell, in order.
std::vector<std::string> quoted(const std::string& cell) {
  // The pattern needs at least one character between the quotes, so `""` yields nothing. Quotes
  // pair up left to right: `"a" or "b"` gives {"a", "b"}.
  std::vector<std::string> names;
  // The regex is static so it is built once for all calls.
  static const std::regex pattern("\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(cell.begin(), cell.end(), pattern); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

// The whole numbers of a cell, leaving out what stands in parentheses.
std::vector<int> numbers(const std::string& cell) {
  // Parentheses are removed first, so "3, 4 (1 to 2)" gives {3, 4}. The minus is optional in the
  // pattern, so "1-2" reads as 1 and -2.
  const std::string plain = std::regex_replace(cell, std::regex("\\([^)]*\\)"), "");
  std::vector<int> found;
  static const std::regex pattern("-?[0-9]+");
  for (auto it = std::sregex_iterator(plain.begin(), plain.end(), pattern); it != std::sregex_iterator();
       ++it)
    found.push_back(std::stoi(it->str()));
  return found;
}

// The numbers of a default cell, '−' read as '-', leaving out ranges ("0 to 100") and the digits of
// type names ("float3").
std::vector<float> default_numbers(std::string cell) {
  // U+2212 takes three bytes in UTF-8, which is why three bytes are replaced. Without this step,
  // "−1" would read as 1.
  for (size_t at; (at = cell.find("\u2212")) != std::string::npos;) cell.replace(at, 3, "-");
  // Ranges and names that end in digits are removed before any number is read. "float3(0, 1, 0)"
  // becomes "(0, 1, 0)" and gives 0, 1, 0. "0.5 (0 to 1)" keeps only 0.5.
  cell = std::regex_replace(cell, std::regex("-?[0-9.]+ to -?[0-9.]+|[A-Za-z_]+[0-9]+"), "");
  std::vector<float> found;
  // The fraction part is optional, so "2" and "2.25" both match. "-1.5" reads as one negative
  // number.
  static const std::regex pattern("-?[0-9]+(\\.[0-9]+)?");
  for (auto it = std::sregex_iterator(cell.begin(), cell.end(), pattern); it != std::sregex_iterator(); ++it)
    found.push_back(std::stof(it->str()));
  return found;
}

// The default a block saves under a key: a plain number, or a variable's "default"; as numbers, or
// as words for bools. Nothing for a table of another kind.
void saved_default(const value_t& child, std::vector<float>& values, std::vector<std::string>& words) {
  // A table with no "default" child adds nothing, and the caller skips such a row. A bool goes
  // into `words` so it can be compared with "true"/"false" in the guide. Every numeric kind is
  // flattened into `values` in component order, so a color adds four floats. A kind not in the
  // switch, such as a string, adds nothing.
  const value_t* value = &child;
  if (child.kind == value_kind_t::table) {
    if (!child.children.count("default")) return;
    value = &child.get("default", value_kind_t::table)
                 .get_any("value", {value_kind_t::bool_, value_kind_t::int_, value_kind_t::float_,
                                    value_kind_t::float3, value_kind_t::color});
  }
  switch (value->kind) {
    case value_kind_t::bool_:
      words.push_back(value->payload.i[0] ? "true" : "false");
      break;
    case value_kind_t::int_:
      values.push_back(float(value->payload.i[0]));
      break;
    case value_kind_t::float_:
      values.push_back(value->payload.f[0]);
      break;
    case value_kind_t::float3:
      for (int i = 0; i < 3; ++i) values.push_back(value->payload.f[i]);
      break;
    case value_kind_t::color:
      for (int i = 0; i < 4; ++i) values.push_back(value->payload.f[i]);
      break;
    default:
      break;
  }
}

// "1 point list, 2 line list, ..." as code and the words after it, up to the next ',' or ';'.
std::vector<std::pair<int, std::string>> code_list(const std::string& text) {
  // The name is matched lazily and must end at ',', ';' or the end of the text. "1 point list, 2
  // line list; more" gives (1, "point list") and (2, "line list"). A name with a hyphen, capital
  // letter or digit cannot end there and is not matched. The code must be followed by exactly one
  // space.
  std::vector<std::pair<int, std::string>> pairs;
  static const std::regex pattern("([0-9]+) ([a-z ]+?)(,|;|$)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
    pairs.emplace_back(std::stoi((*it)[1]), (*it)[2]);
  return pairs;
}

// The guide is read line by line, and the lookups below use exact or prefix matches on those raw
// lines. A trailing space or a carriage return left by getline makes a header or heading go
// unfound.
class guide_t {
 public:
  // The whole file at the PUMBLECRISP_GUIDE path is read when the object is built. Each fixture
  // owns one guide_t, so every test reads the file again.
  guide_t() {
    std::ifstream in(PUMBLECRISP_GUIDE);
    std::string line;
    while (std::getline(in, line)) lines_.push_back(line);
  }
  // If the file could not be opened, no lines are read. Every test checks this first, so a missing
  // guide fails once instead of failing every comparison.
  bool read() const { return !lines_.empty(); }

  // The rows of the table whose header line is `header`, from line `from` on.
  std::vector<row_t> table(const std::string& header, size_t from = 0) const {
    // The header has to match the whole line. `from` lets a caller find a later table that has the
    // same header.
    for (size_t i = from; i < lines_.size(); ++i)
      if (lines_[i] == header) return rows_from(i);
    return {};
  }
  // The first line that starts with `prefix`, with the lines that continue its paragraph.
  std::string line(const std::string& prefix) const {
    // The paragraph continues until the next empty line, and its lines are joined with single
    // spaces. If no line has the prefix, the result is "".
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].rfind(prefix, 0) != 0) continue;
      std::string text = lines_[i];
      for (size_t j = i + 1; j < lines_.size() && !lines_[j].empty(); ++j) text += " " + lines_[j];
      return text;
    }
    return "";
  }
  // The cells of the first table line that starts with `prefix`.
  row_t row(const std::string& prefix) const {
    // The prefixes the tests pass include part of the second and third cells, so they pick out a
    // single row of a key table rather than only its key.
    for (const std::string& line : lines_)
      if (line.rfind(prefix, 0) == 0) return cells_of(line);
    return {};
  }
  // The line of a heading, if there is one.
  std::optional<size_t> heading(const std::string& text) const {
    // Only an exact line counts, so the tests build "### \"class\"" to match a class section.
    for (size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i] == text) return i;
    return std::nullopt;
  }
  // The lines from the heading to the next one, joined by spaces.
  std::string section_under(size_t heading_line) const {
    std::string text;
    // The section stops at a level-2 or level-3 heading. "####" does not begin with "### ", so
    // deeper headings stay inside the section.
    for (size_t i = heading_line + 1;
         i < lines_.size() && lines_[i].rfind("### ", 0) != 0 && lines_[i].rfind("## ", 0) != 0; ++i)
      text += lines_[i] + " ";
    return text;
  }
  // The first table below the heading and before the next one whose header starts with `prefix`.
  std::vector<row_t> table_under(size_t heading_line, const std::string& prefix = "| key | kind |") const {
    // The default prefix picks a key table. Passing "| pass" picks a pass table instead. If the
    // next heading comes before any match, the result is empty.
    for (size_t i = heading_line + 1;
         i < lines_.size() && lines_[i].rfind("### ", 0) != 0 && lines_[i].rfind("## ", 0) != 0; ++i)
      if (lines_[i].rfind(prefix, 0) == 0) return rows_from(i);
    return {};
  }

 private:
  // Reading starts two lines below the header to skip the separator line. It stops at the first
  // line that does not start with '|', so a blank line ends the table.
  std::vector<row_t> rows_from(size_t header_line) const {
    std::vector<row_t> rows;
    for (size_t i = header_line + 2; i < lines_.size() && lines_[i].rfind('|', 0) == 0; ++i)
      rows.push_back(cells_of(lines_[i]));
    return rows;
  }
  std::vector<std::string> lines_;
};

// Rows of "code | name | ..." whose first cell is a number, checked against the code's table of
// names; a table that lists fewer or more codes fails too.
void expect_named_codes(const std::vector<row_t>& rows, const std::map<std::string, int>& code_of,
                        const char* table) {
  // Only rows whose first cell is a plain unsigned integer are checked. "1 to 3", "-1" and empty
  // cells are skipped. The name ends before " (", so "add (a + b)" is looked up as "add". A name
  // listed twice counts once. An unknown name stops the helper, but the test goes on.
  std::set<std::string> named;
  for (const row_t& row : rows) {
    if (row.size() < 2 || numbers(row[0]).size() != 1 ||
        row[0].find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::string name = trim(row[1].substr(0, row[1].find(" (")));
    SCOPED_TRACE(std::string(table) + " row " + row[0] + " " + name);
    auto found = code_of.find(name);
    // ASSERT in a void helper returns from the helper only. The count check below is then skipped
    // for this table.
    ASSERT_NE(found, code_of.end()) << "a name the code does not have";
    EXPECT_EQ(std::stoi(row[0]), found->second);
    named.insert(name);
  }
  // Every name is known and each distinct name is counted once. Equal sizes therefore mean every
  // code in the map has at least one row.
  EXPECT_EQ(named.size(), code_of.size()) << table << ": every code has its row";
}

class GuideTablesTest : public ::testing::Test {
 protected:
  guide_t guide;
};

TEST_F(GuideTablesTest, BlendModes) {
  ASSERT_TRUE(guide.read());
  // The guide calls BLEND_NONE "copy", so this map links the guide's words to the constants, not
  // to the constants' spelling.
  expect_named_codes(guide.table("| code | name | result |"),
                     {{"copy", BLEND_NONE},
                      {"add", BLEND_ADD},
                      {"multiply", BLEND_MULTIPLY},
                      {"screen", BLEND_SCREEN},
                      {"darken", BLEND_DARKEN},
                      {"lighten", BLEND_LIGHTEN},
                      {"difference", BLEND_DIFFERENCE},
                      {"negation", BLEND_NEGATION},
                      {"lerp", BLEND_LERP}},
                     "blend-mode");
}

TEST_F(GuideTablesTest, BoundInputTypes) {
  ASSERT_TRUE(guide.read());
  expect_named_codes(guide.table("| type | name | meaning |"),
                     {{"none", BOUND_INPUT_NONE},
                      {"unresolved", BOUND_INPUT_UNRESOLVED},
                      {"layer", BOUND_INPUT_LAYER},
                      {"block", BOUND_INPUT_BLOCK},
                      {"texture", BOUND_INPUT_TEXTURE},
                      {"system texture", BOUND_INPUT_SYSTEM}},
                     "bound input type");
}

TEST_F(GuideTablesTest, AnimationCodes) {
  ASSERT_TRUE(guide.read());
  // The headers include the quoted key names, which is how these tables are told apart from the
  // other code/name tables.
  expect_named_codes(guide.table("| \"interpolation\" | name | between two keys |"),
                     {{"none", INTERPOLATION_NONE},
                      {"eased", INTERPOLATION_EASED_LINEAR},
                      {"sign step", INTERPOLATION_SIGN_STEP},
                      {"linear", INTERPOLATION_LINEAR},
                      {"spline", INTERPOLATION_SPLINE},
                      {"expression", INTERPOLATION_EXPRESSION}},
                     "interpolation");
  expect_named_codes(guide.table("| \"repeat\" | name | after the last key |"),
                     {{"clamp", REPEAT_CLAMP}, {"loop", REPEAT_LOOP}, {"ping-pong", REPEAT_PING_PONG}},
                     "repeat");
  // The easing table runs in two halves side by side.
  std::vector<row_t> easing;
  // The header has five cells, and the empty middle cell separates the halves, so the right half
  // is cells 3 and 4. If the right half of the last row is empty, its first cell is "".
  // expect_named_codes then skips it because that cell holds no number.
  for (const row_t& row : guide.table("| \"easing-type\" | curve | | \"easing-type\" | curve |")) {
    if (row.size() >= 2) easing.push_back({row[0], row[1]});
    if (row.size() >= 5) easing.push_back({row[3], row[4]});
  }
  // Linear has no named constant, so its code is given as 0 here.
  expect_named_codes(easing,
                     {{"linear", 0},
                      {"cubic in", EASING_CUBIC_IN},
                      {"cubic out", EASING_CUBIC_OUT},
                      {"cubic in-out", EASING_CUBIC_IN_OUT},
                      {"back in", EASING_BACK_IN},
                      {"back out", EASING_BACK_OUT},
                      {"back in-out", EASING_BACK_IN_OUT},
                      {"elastic in", EASING_ELASTIC_IN},
                      {"elastic out", EASING_ELASTIC_OUT},
                      {"elastic in-out", EASING_ELASTIC_IN_OUT}},
                     "easing-type");
  // Linear easing is the curve of code 0 and of no other.
  EXPECT_EQ(apply_easing(0, 0.25f), 0.25f);
}

TEST_F(GuideTablesTest, VariableTypesTheirNamesAndConstantSizes) {
  ASSERT_TRUE(guide.read());
  // One row may list several types. Its codes, quoted names and sizes are paired by position, so
  // "1, 2" with "\"float\", \"float2\"" checks two types.
  const std::vector<row_t> rows = guide.table("| code | name | value written as | packed into a constant |");
  std::set<int> listed;
  for (const row_t& row : rows) {
    ASSERT_EQ(row.size(), 4u);
    const std::vector<int> codes = numbers(row[0]);
    const std::vector<std::string> names = quoted(row[1]);
    std::vector<int> sizes = numbers(row[3]);
    // "nothing" holds no number, so it stands for a constant size of 0.
    if (row[3] == "nothing") sizes = {0};
    SCOPED_TRACE("variable type row " + row[0]);
    ASSERT_EQ(names.size(), codes.size());
    ASSERT_EQ(sizes.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
      const auto type = static_cast<variable_type_t>(codes[i]);
      EXPECT_EQ(names[i], variable_type_name(type)) << "code " << codes[i];
      EXPECT_EQ(size_t(sizes[i]), constant_value_size(type)) << "code " << codes[i];
      listed.insert(codes[i]);
    }
  }
  // The codes are distinct, so the count equals the highest code only when the listed codes run
  // from 1 to VT_FLOAT4X4 with none missing.
  EXPECT_EQ(listed.size(), size_t(VT_FLOAT4X4)) << "codes 1 to 13";
  // An out-of-range code has to give an empty name. This guards against a table that ends early
  // while the code has more types.
  EXPECT_EQ(std::string(variable_type_name(static_cast<variable_type_t>(VT_FLOAT4X4 + 1))), "")
      << "a type past the table";
}

TEST_F(GuideTablesTest, StageTypesAndTopologies) {
  ASSERT_TRUE(guide.read());
  // The prefix reaches into the third cell so that it picks the stage row. The list in that cell
  // is read with code_list. Phrases that are not one of the four stages are skipped, but each
  // stage has to appear.
  const row_t stage = guide.row("| \"type\" | int | the stage:");
  ASSERT_EQ(stage.size(), 3u);
  const std::map<std::string, int> stages = {{"vertex", SHADER_STAGE_VERTEX},
                                             {"geometry", SHADER_STAGE_GEOMETRY},
                                             {"pixel", SHADER_STAGE_PIXEL},
                                             {"compute", SHADER_STAGE_COMPUTE}};
  std::set<std::string> seen;
  for (const auto& [code, word] : code_list(stage[2])) {
    if (!stages.count(word)) continue;
    EXPECT_EQ(code, stages.at(word)) << "stage " << word;
    seen.insert(word);
  }
  EXPECT_EQ(seen.size(), stages.size());

  // The prefix includes the default 4, so it picks the int form of "topology". Its fourth cell
  // must list exactly five topologies.
  const row_t topology = guide.row("| \"topology\" | int | 4 |");
  ASSERT_EQ(topology.size(), 4u);
  const auto topologies = code_list(topology[3]);
  EXPECT_EQ(topologies.size(), 5u);
  for (const auto& [code, words] : topologies) {
    std::string name = words;
    // Spaces are removed so the guide's "triangle list" becomes "trianglelist", the spelling
    // parse_topology_name is asked to map to the listed code.
    std::erase(name, ' ');
    // The description's name of the topology gives the pass's code.
    EXPECT_EQ(parse_topology_name(name), code) << words;
  }
  // And the description's names are the same words without the space.
  const row_t desc = guide.row("| \"topology\" | string | \"trianglelist\" |");
  // The string-form row must quote as many names as the int row lists. Only the count is compared,
  // not the names.
  ASSERT_EQ(desc.size(), 4u);
  EXPECT_EQ(quoted(desc[3]).size(), topologies.size());
}

TEST_F(GuideTablesTest, StatePresetsAndVertexFormats) {
  ASSERT_TRUE(guide.read());
  // Three preset tables sit side by side. Codes are in cells 0, 3 and 6 and names in cells 1, 4
  // and 7, with empty separator cells between them.
  const std::vector<row_t> rows =
      guide.table("| rasterizer | name | | blend | name | | depth-stencil | name |");
  ASSERT_FALSE(rows.empty());
  // The parsers follow the order of the table's columns, so `kind` picks both the column and the
  // parser.
  int (*const parsers[3])(const std::string&) = {parse_rasterizer_state_name, parse_blend_state_name,
                                                 parse_depth_stencil_state_name};
  int listed[3] = {};
  for (const row_t& row : rows) {
    for (int kind = 0; kind < 3; ++kind) {
      const size_t at = size_t(kind) * 3;
      // A short row, or an empty code cell, means that column has run out while another column
      // still has rows.
      if (row.size() <= at + 1 || row[at].empty()) continue;
      const std::vector<std::string> names = quoted(row[at + 1]);
      ASSERT_EQ(names.size(), 1u) << row[at + 1];
      EXPECT_EQ(parsers[kind](names[0]), std::stoi(row[at])) << names[0];
      ++listed[kind];
    }
  }
  // Only the counts are compared. Two rows with the same code would still add up.
  EXPECT_EQ(listed[0], RASTERIZER_PRESET_COUNT);
  EXPECT_EQ(listed[1], BLEND_PRESET_COUNT);
  EXPECT_EQ(listed[2], DEPTH_STENCIL_PRESET_COUNT);

  // There is one row per sampler preset, and each row's code is looked up with
  // sampler_preset_desc.
  const std::vector<row_t> samplers = guide.table("| sampler preset | filter | addressing |");
  EXPECT_EQ(samplers.size(), size_t(SAMPLER_PRESET_COUNT));
  const std::map<std::string, D3D11_TEXTURE_ADDRESS_MODE> addressing = {
      {"clamp", D3D11_TEXTURE_ADDRESS_CLAMP},
      {"wrap", D3D11_TEXTURE_ADDRESS_WRAP},
      {"mirror", D3D11_TEXTURE_ADDRESS_MIRROR}};
  for (const row_t& row : samplers) {
    ASSERT_EQ(row.size(), 3u);
    const D3D11_SAMPLER_DESC desc = sampler_preset_desc(std::stoi(row[0]));
    SCOPED_TRACE("sampler preset " + row[0]);
    EXPECT_EQ(desc.Filter,
              row[1] == "point" ? D3D11_FILTER_MIN_MAG_MIP_POINT : D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    // Only the first word of the addressing cell is used, so "wrap on all axes" is read as "wrap".
    // Only AddressU is compared.
    const std::string mode = row[2].substr(0, row[2].find(' '));
    ASSERT_TRUE(addressing.count(mode)) << row[2];
    EXPECT_EQ(desc.AddressU, addressing.at(mode));
  }

  const row_t layout = guide.row("| \"layout\" | array of strings |");
  ASSERT_EQ(layout.size(), 4u);
  // Each format is written as a quoted VF_ name followed by its number. Text that does not fit
  // this pattern is ignored, so the test also requires at least eight matches.
  static const std::regex pattern("\"(VF_[A-Z0-9_]+)\" ([0-9]+)");
  int formats = 0;
  for (auto it = std::sregex_iterator(layout[3].begin(), layout[3].end(), pattern);
       it != std::sregex_iterator(); ++it, ++formats)
    EXPECT_EQ(parse_vertex_format_name((*it)[1]), uint32_t(std::stoi((*it)[2]))) << (*it)[1];
  EXPECT_GE(formats, 8);
}

TEST_F(GuideTablesTest, FadeModes) {
  ASSERT_TRUE(guide.read());
  const row_t row = guide.row("| \"fade-mode\" | int |");
  // The description is the fifth cell. Only its first three pairs are compared, in order and word
  // for word, so the guide may list more after them.
  ASSERT_EQ(row.size(), 5u);
  std::vector<std::pair<int, std::string>> listed = code_list(row[4]);
  ASSERT_GE(listed.size(), 3u);
  listed.resize(3);
  const std::vector<std::pair<int, std::string>> code = {
      {FADE_NONE, "no fade"}, {FADE_LINEAR, "linear"}, {FADE_SMOOTHSTEP, "smoothstep"}};
  EXPECT_EQ(listed, code);
}

// The operators' pass keys, in the order of the "tonemapper" codes: the class lists them last.
TEST_F(GuideTablesTest, TonemappingOperators) {
  ASSERT_TRUE(guide.read());
  const std::vector<row_t> rows =
      guide.table("| \"tonemapper\" | operator | pass table key | pixel shader |");
  key_list_t keys;
  // A freshly made block lists its keys with the operators' keys last. With 10 keys and 4 rows,
  // rows 0 to 3 are compared with keys 6 to 9, and each row's code must equal its position.
  const block_ptr_t block = make_block_of_class("tonemapping");
  block->add_table_keys(keys);
  ASSERT_EQ(rows.size(), 4u);
  ASSERT_GE(keys.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(std::stoi(rows[i][0]), int(i));
    EXPECT_EQ(quoted(rows[i][2]), std::vector<std::string>{std::string(keys[keys.size() - rows.size() + i])})
        << "tonemapper " << i;
  }
}

TEST_F(GuideTablesTest, OutputFormats) {
  ASSERT_TRUE(guide.read());
  const std::string line = guide.line("Output formats (");
  // Only the quoted names after "types):" are read, so any quoted words earlier in the paragraph
  // are not checked.
  const std::vector<std::string> names = quoted(line.substr(line.find("types):")));
  std::set<int> types;
  for (const std::string& name : names) {
    EXPECT_NE(render_target_type_from_name(name), RT_TYPE_NONE) << name;
    types.insert(render_target_type_from_name(name));
  }
  // Duplicate names collapse in the set. Every name must resolve to some type, and the number of
  // distinct types must equal the value of RT_TYPE_OCCLUSION.
  EXPECT_EQ(types.size(), size_t(RT_TYPE_OCCLUSION)) << "every render-target type, once";
}

TEST_F(GuideTablesTest, EmitterTypes) {
  ASSERT_TRUE(guide.read());
  using emitter_t = block_simple_particle_system_t::emitter_base_t;
  const std::vector<row_t> rows = guide.table("| \"emitter-type\" | born |");
  // The row count must equal ring_type's code, and codes run 1, 2, ... in row order. Together
  // these make the ring row the last one.
  ASSERT_EQ(rows.size(), size_t(emitter_t::ring_type));
  for (size_t i = 0; i < rows.size(); ++i) {
    const int code = std::stoi(rows[i][0]);
    EXPECT_EQ(code, int(i) + 1);
    const bool ring = rows[i][1].find("ring") != std::string::npos;
    EXPECT_EQ(ring, code == emitter_t::ring_type) << "emitter-type " << code;
    // Every row except the ring row must mention "sphere", and the ring row must not.
    EXPECT_EQ(!ring, rows[i][1].find("sphere") != std::string::npos) << "emitter-type " << code;
  }
  EXPECT_EQ(emitter_t::sphere_type, 1);
}

TEST_F(GuideTablesTest, TheVariablesOfEveryBlock) {
  ASSERT_TRUE(guide.read());
  // A "dummy" block holds only the base's registered variables, so the table must list exactly
  // these by name.
  const block_ptr_t block = make_block_of_class("dummy");
  std::map<std::string, const variable_t*> variables;
  for (const variable_ptr_t* member : block->registered_variables) variables[(*member)->name] = member->get();
  const std::vector<row_t> rows = guide.table("| variable | type | default | meaning |");
  ASSERT_EQ(rows.size(), variables.size());
  for (const row_t& row : rows) {
    const std::vector<std::string> names = quoted(row[0]);
    ASSERT_EQ(names.size(), 1u);
    SCOPED_TRACE("variable " + names[0]);
    ASSERT_TRUE(variables.count(names[0]));
    const variable_t& variable = *variables.at(names[0]);
    // Only the first word of the type cell is compared with the type's name.
    EXPECT_EQ(row[1].substr(0, row[1].find(' ')), variable_type_name(variable.type));
    const typed_value_t& value = variable.default_value;
    if (const bool* b = std::get_if<bool>(&value)) {
      EXPECT_EQ(row[2], *b ? "true" : "false");
    } else if (const float* f = std::get_if<float>(&value)) {
      // stof reads the leading number and ignores any text after it.
      EXPECT_EQ(std::stof(row[2]), *f);
    } else if (const color_t* c = std::get_if<color_t>(&value)) {
      // The parentheses are removed first because numbers() drops everything inside them. Without
      // this step, "(1, 1, 1, 1)" would give no numbers. The color components are compared as
      // truncated ints.
      EXPECT_EQ(numbers(std::regex_replace(row[2], std::regex("[()]"), "")),
                (std::vector<int>{int(c->r), int(c->g), int(c->b), int(c->a)}));
    } else {
      ADD_FAILURE() << "a default of another type";
    }
  }
}

// The kind a saved child of a block table has, in the guide's words.
std::string saved_kind(const value_t& child) {
  // The order of the checks matters. A variable table can be recognised by "default" alone. A
  // table with "rp-name" is a single pass. An empty table counts as a pass list, just like one
  // with "renderpass".
  if (child.kind == value_kind_t::table) {
    if (child.children.count("has-animation") || child.children.count("default")) return "variable";
    if (child.children.count("rp-name")) return "render-pass table";
    if (child.children.count("renderpass") || child.children.empty()) return "pass list";
    return "table";
  }
  if (child.kind == value_kind_t::int_ || child.kind == value_kind_t::float_) return "plain";
  // Any other kind gives "?", which fails the guide check unless the row itself says "?".
  return "?";
}

// The content fixture provides start_blocks and the filesystem that the project and metadata files
// are read through.
class GuideClassKeysTest : public content_test::content_engine_fixture_t {
 protected:
  guide_t guide;
};

TEST_F(GuideClassKeysTest, EveryClassItsKeysTheirKindsAndWhetherTheyPlay) {
  ASSERT_TRUE(guide.read());
  // A class row may quote several names. The set of all of them must equal the names the block
  // factory knows.
  const std::vector<row_t> classes = guide.table("| class-name | kind | draws |");
  std::set<std::string> listed;
  for (const row_t& row : classes)
    for (const std::string& name : quoted(row[0])) listed.insert(name);
  const key_list_t code_classes = block_class_names();
  EXPECT_EQ(listed, std::set<std::string>(code_classes.begin(), code_classes.end()));

  // start_blocks runs before the project is read and before blocks are made. When a class appears
  // in the project more than once, emplace keeps the first table.
  ASSERT_TRUE(start_blocks(""));
  std::string text;
  ASSERT_TRUE(S(filesystem)->read_text_file("projects/demo-final.proj.toml", text));
  auto project = serial::parse_text(text, "projects/demo-final.proj.toml");
  ASSERT_TRUE(project.has_value()) << project.error();
  std::map<std::string, const value_t*> table_of;
  for (const value_t& given : (*project)->get_array("blocks"))
    table_of.emplace(given.get_string("class-name", ""), &given);

  // The base's keys name its variables, which live with the block.
  key_list_t base_keys;
  // These keys are taken away from each class's keys, because the class sections list only the
  // keys a class adds.
  const block_ptr_t dummy = make_block_of_class("dummy");
  dummy->add_table_keys(base_keys);
  const std::set<std::string> base(base_keys.begin(), base_keys.end());

  for (const std::string_view class_view : code_classes) {
    const std::string class_name(class_view);
    SCOPED_TRACE("class " + class_name);
    const auto heading = guide.heading("### \"" + class_name + "\"");
    ASSERT_TRUE(heading) << "the class has its section";
    block_ptr_t block = make_block_of_class(class_name);
    ASSERT_TRUE(block);
    // A class that the project uses is loaded from its table, so saved children such as pass
    // tables have content. Other classes stay as they were made.
    if (table_of.count(class_name)) block->load(*table_of.at(class_name));

    key_list_t keys;
    block->add_table_keys(keys);
    std::set<std::string> own;
    for (std::string_view key : keys)
      if (!base.count(std::string(key))) own.insert(std::string(key));

    value_t saved(value_kind_t::table);
    block->save(saved);
    std::set<std::string> played;
    // `played` holds the names of the variables the block hands out for animation. Entries without
    // a variable are skipped.
    for (const registered_variable_t& entry : block->collect_variables())
      if (entry.variable) played.insert(entry.variable->name);

    std::set<std::string> documented;
    for (const row_t& row : guide.table_under(*heading)) {
      ASSERT_GE(row.size(), 2u);
      for (const std::string& key : quoted(row[0])) {
        documented.insert(key);
        auto child = saved.children.find(key);
        // A documented key that the block did not save still counts as documented, but its kind
        // cannot be checked.
        if (child == saved.children.end() || !child->second) continue;
        const std::string kind = saved_kind(*child->second);
        EXPECT_NE(row[1].find(kind), std::string::npos)
            << key << " is a " << kind << ", the guide says " << row[1];
        // "table" is part of "render-pass table"; the other kinds exclude each other.
        for (const char* other : {"plain", "variable", "render-pass table", "pass list"}) {
          if (kind == other) continue;
          EXPECT_EQ(row[1].find(other), std::string::npos) << key << " is a " << kind << ", not a " << other;
        }
        if (kind != "variable") continue;
        // The saved table's "name" links the key to the variable. The row must say "animated"
        // exactly when that variable is in `played`.
        const std::string name = child->second->get_string("name", "");
        EXPECT_EQ(row[1].find("animated") != std::string::npos, played.count(name) == 1)
            << key << ": the guide says \"" << row[1] << "\"";
      }
    }
    // Base keys listed again in a class table show up as extra keys here and fail the check.
    EXPECT_EQ(documented, own) << "the keys of the class's table in the guide";
  }
}

// The passes of a pass table of the project: their names, each with its stages' entry points.
void collect_passes(const value_t& table, std::map<std::string, std::set<std::string>>& passes) {
  // A child table counts as one pass if it has "rp-name", and its "renderpass" array adds more
  // passes. Passes that share a name merge their entry points into one set.
  for (const auto& [key, child] : table.children) {
    if (!child || child->kind != value_kind_t::table) continue;
    auto add = [&](const value_t& pass) {
      std::set<std::string>& entry_points = passes[pass.get_string("rp-name", "")];
      for (const char* stage : {"vs", "gs", "ps", "cs"})
        entry_points.insert(pass.get(stage, value_kind_t::table).get_string("entrypoint", ""));
    };
    if (child->children.count("rp-name")) add(*child);
    for (const value_t& pass : child->get_array("renderpass"))
      if (pass.kind == value_kind_t::table) add(pass);
  }
}

// The tables of passes in the guide name the passes the bundled production gives each class, with
// their entry points.
TEST_F(GuideClassKeysTest, EveryClassItsPasses) {
  ASSERT_TRUE(guide.read());
  ASSERT_TRUE(start_blocks(""));
  std::string text;
  ASSERT_TRUE(S(filesystem)->read_text_file("projects/demo-final.proj.toml", text));
  auto project = serial::parse_text(text, "projects/demo-final.proj.toml");
  ASSERT_TRUE(project.has_value()) << project.error();
  int tables = 0;
  std::set<std::string> seen;
  for (const value_t& given : (*project)->get_array("blocks")) {
    const std::string class_name = given.get_string("class-name", "");
    // Only the first project block of each class is checked, which matches the keys test's choice.
    if (!seen.insert(class_name).second) continue;
    SCOPED_TRACE("class " + class_name);
    const auto heading = guide.heading("### \"" + class_name + "\"");
    ASSERT_TRUE(heading);
    // A class section without a "| pass" table is skipped. The count at the end requires exactly
    // five sections to have one.
    const std::vector<row_t> rows = guide.table_under(*heading, "| pass");
    if (rows.empty()) continue;
    ++tables;
    std::map<std::string, std::set<std::string>> passes;
    collect_passes(given, passes);
    std::set<std::string> named;
    // Entry points are written in backticks and begin with a stage prefix. Each one named in a row
    // must be an entry point of that pass in the project.
    static const std::regex entry_point("`((Ps|Vs|Gs|Cs)[A-Za-z0-9]+)`");
    for (const row_t& row : rows) {
      ASSERT_GE(row.size(), 2u);
      const std::vector<std::string> names = quoted(row[0]);
      ASSERT_EQ(names.size(), 1u) << row[0];
      named.insert(names[0]);
      // A pass the project does not have is still recorded in `named`, so the set comparison below
      // reports it.
      if (!passes.count(names[0])) continue;
      for (auto it = std::sregex_iterator(row[1].begin(), row[1].end(), entry_point);
           it != std::sregex_iterator(); ++it)
        EXPECT_EQ(passes.at(names[0]).count((*it)[1]), 1u) << names[0] << " has no stage " << (*it)[1];
    }
    std::set<std::string> given_names;
    for (const auto& [name, stages] : passes) given_names.insert(name);
    EXPECT_EQ(named, given_names);
  }
  EXPECT_EQ(tables, 5) << "bloom, streak, volumetric-light, depth-of-field, particlesystem";
}

// A constant of the player's metadata, as the guide gives it: `Cbuffer:member` ("var", default, min
// to max), the range being optional.
struct metadata_entry_t {
  std::string var;
  std::vector<float> default_value;
  std::optional<std::pair<float, float>> range;
};

// A file that cannot be read or parsed gives an empty map. The caller notices only if every file
// of a class gives nothing.
std::map<std::string, metadata_entry_t> read_metadata(const std::string& path) {
  std::map<std::string, metadata_entry_t> entries;
  std::string text;
  if (!S(filesystem)->read_text_file(path, text)) return entries;
  auto root = serial::parse_text(text, path);
  if (!root) return entries;
  for (const value_t& buffers : (*root)->get_array("cbuffers")) {
    for (const auto& [buffer, list] : buffers.children) {
      for (const auto& item : list->items) {
        // Constants without a "var" are not exposed by name, so they are left out.
        if (!item || !item->children.count("var")) continue;
        metadata_entry_t entry;
        entry.var = item->get_string("var", "");
        const value_t& value = item->get_any(
            "default", {value_kind_t::int_, value_kind_t::float_, value_kind_t::float3, value_kind_t::color});
        // An int or float default gives one value, a float3 three and a color four. An invalid
        // default leaves the vector empty.
        const int n = value.kind == value_kind_t::float3 ? 3 : value.kind == value_kind_t::color ? 4 : 1;
        if (value.valid)
          for (int i = 0; i < n; ++i)
            entry.default_value.push_back(value.kind == value_kind_t::int_ ? float(value.payload.i[0])
                                                                           : value.payload.f[i]);
        // A range is recorded only when both bounds exist.
        if (item->children.count("min") && item->children.count("max"))
          entry.range = std::pair{item->get_float("min", 0.0f), item->get_float("max", 0.0f)};
        // If an entry has the same key as an earlier one in the same file, the later one replaces
        // it.
        entries[buffer + ":" + item->get_string("name", "")] = entry;
      }
    }
  }
  return entries;
}

// The constants each class section names, against the player's metadata of the class's shaders.
TEST_F(GuideClassKeysTest, EveryClassItsConstants) {
  ASSERT_TRUE(guide.read());
  ASSERT_TRUE(start_blocks(""));
  // Some classes read two metadata files. std::map::merge keeps an existing key, so on a clash the
  // first file's entry wins.
  const std::map<std::string, std::vector<std::string>> metadata_of = {
      {"tonemapping", {"shaders/tonemapping.toml", "shaders/posteffects/fxaa.post.toml"}},
      {"bloom", {"shaders/bloom.toml"}},
      {"streak", {"shaders/streak.toml"}},
      {"volumetric-light", {"shaders/volumetric-light.toml"}},
      {"depth-of-field", {"shaders/dof.toml", "shaders/dof.bokeh.toml"}},
      {"grid-deform", {"shaders/grid-deform.toml"}},
      {"intro-block", {"shaders/intro.toml"}},
      {"simple-particlesystem", {"shaders/particlesystems/simple_particle.toml"}},
      {"particlesystem", {"shaders/particlesystems/gpu_particles.toml"}},
      {"sdf-text", {"shaders/sdf_text.toml"}},
  };
  // The groups are: 1 the backticked constant, 2 the var, 3 the default (a color(...) or
  // float3(...) form, or a number), 5 an optional word after it, 6 the range clause, 7 and 8 its
  // bounds. For example, `Buf:gain` ("gain", 1.5, 0 to 4) gives key Buf:gain, var gain, default
  // 1.5 and range 0 to 4.
  static const std::regex constant(
      "`([A-Za-z]+:[A-Za-z]+)` \\(\"([a-z0-9-]+)\", ((color|float3)\\([^)]*\\)|[-0-9.\u2212]+)( [a-z]+)?(, "
      "([-0-9.\u2212]+) to ([-0-9.\u2212]+))?");
  int checked = 0;
  for (const auto& [class_name, files] : metadata_of) {
    SCOPED_TRACE("class " + class_name);
    std::map<std::string, metadata_entry_t> entries;
    for (const std::string& file : files) entries.merge(read_metadata(file));
    ASSERT_FALSE(entries.empty());
    const auto heading = guide.heading("### \"" + class_name + "\"");
    ASSERT_TRUE(heading);
    const std::string text = guide.section_under(*heading);
    int named = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), constant); it != std::sregex_iterator();
         ++it, ++named) {
      const std::string key = (*it)[1];
      SCOPED_TRACE(it->str());
      ASSERT_TRUE(entries.count(key)) << key << " is no constant of the class's metadata";
      const metadata_entry_t& entry = entries.at(key);
      EXPECT_EQ((*it)[2], entry.var);
      // "color" has no digits, so only its components are read: "color(1, 0.5, 0, 1)" gives four
      // numbers, and the number of components must match.
      const std::vector<float> given = default_numbers((*it)[3]);
      ASSERT_EQ(given.size(), entry.default_value.size());
      for (size_t i = 0; i < given.size(); ++i) EXPECT_NEAR(given[i], entry.default_value[i], 5e-4f);
      // The range is checked only when the guide states one. A range that the metadata has but the
      // guide leaves out is not reported.
      if ((*it)[6].matched) {
        ASSERT_TRUE(entry.range) << key << " has no range";
        EXPECT_NEAR(default_numbers((*it)[7])[0], entry.range->first, 5e-4f);
        EXPECT_NEAR(default_numbers((*it)[8])[0], entry.range->second, 5e-4f);
      }
      ++checked;
    }
    // Each listed class must name at least one constant, and all classes together at least forty.
    EXPECT_GT(named, 0);
  }
  EXPECT_GE(checked, 40);
}

// The "default" column of every class's key table against what a new block of the class saves.
TEST_F(GuideClassKeysTest, EveryClassItsDefaults) {
  ASSERT_TRUE(guide.read());
  ASSERT_TRUE(start_blocks(""));
  int checked = 0;
  for (const std::string_view class_view : block_class_names()) {
    const std::string class_name(class_view);
    SCOPED_TRACE("class " + class_name);
    const auto heading = guide.heading("### \"" + class_name + "\"");
    ASSERT_TRUE(heading);
    block_ptr_t block = make_block_of_class(class_name);
    ASSERT_TRUE(block);
    // Unlike the keys test, each block is saved right after default_init, so the guide's defaults
    // are compared with a block that has not been loaded.
    block->default_init();
    value_t saved(value_kind_t::table);
    block->save(saved);
    for (const row_t& row : guide.table_under(*heading)) {
      ASSERT_GE(row.size(), 3u);
      std::vector<float> values;
      std::vector<std::string> words;
      // A row with several keys puts their defaults together in key order. The guide's cell must
      // then give all of them in the same order.
      for (const std::string& key : quoted(row[0])) {
        auto child = saved.children.find(key);
        if (child != saved.children.end() && child->second) saved_default(*child->second, values, words);
      }
      // A row whose keys saved no number or bool, such as pass tables or strings, has no default
      // to check.
      if (values.empty() && words.empty()) continue;
      SCOPED_TRACE("row " + row[0] + " default " + row[2]);
      std::vector<std::string> said;
      static const std::regex word("true|false");
      for (auto it = std::sregex_iterator(row[2].begin(), row[2].end(), word); it != std::sregex_iterator();
           ++it)
        said.push_back(it->str());
      // The true/false words must match both in order and in count, so a bool row that gives no
      // word fails.
      EXPECT_EQ(said, words);
      const std::vector<float> numbers_said = default_numbers(row[2]);
      // The number of values has to match before each value is compared within 5e-4.
      ASSERT_EQ(numbers_said.size(), values.size());
      for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(numbers_said[i], values[i], 5e-4f) << "value " << i;
      ++checked;
    }
  }
  EXPECT_GE(checked, 40);
}

}  // namespace
