// The settings dialog's mode list: reading the first attached output, the refresh-rate filter,
// the sort by width, the entry texts and the preselection.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/display_mode_list.h"
#include "graphics/settings_dialog.h"
#include "platform/dxgi/adapter_list.h"

namespace {

// One mode as the tests write it: a size and its refresh rate as a numerator over a denominator,
// the way DXGI reports rates such as 60000/1001.
struct mode_t {
  UINT width, height, numerator, denominator;
};

// Builds the mode list in the given order, setting only width, height and refresh rate, which are
// the only fields the filter, the sort and the entry texts are checked on here.
std::vector<DXGI_MODE_DESC> modes_of(const std::vector<mode_t>& list) {
  std::vector<DXGI_MODE_DESC> modes;
  for (const mode_t& m : list) {
    DXGI_MODE_DESC mode;
    mode.Width = m.width;
    mode.Height = m.height;
    mode.RefreshRate = {m.numerator, m.denominator};
    modes.push_back(mode);
  }
  return modes;
}

// Turns each mode into its dialog entry text, keeping the list order, so a whole list can be
// compared at once; 1920 by 1080 at 60000/1001 reads "1920x1080 (59Hz)".
std::vector<std::string> texts_of(const std::vector<DXGI_MODE_DESC>& modes) {
  std::vector<std::string> texts;
  for (const DXGI_MODE_DESC& mode : modes) texts.push_back(mode_text(mode));
  return texts;
}

// The list the dialog shows with the filter on, in order, and the entry it preselects.
struct filter_case_t {
  // Printed through SCOPED_TRACE so a failing expectation names its case.
  const char* name;
  std::vector<mode_t> modes;
  std::vector<std::string> shown;
  // Index into the shown list, not into the modes given.
  int preselected;
};

// For each size the filter keeps the fastest whole rate. In the second case, 60000/1001 and
// 59940/1000 both come to 59 Hz, so the first one given stays and 50 Hz is dropped. With no 1920
// by 1080 or 1200, the fifth case falls back to index ⌊3 × 4 / 4⌋ = 3.
TEST(DisplayModeListTest, FilterKeepsTheFastestRefreshPerSizeSortsByWidthAndPreselects) {
  const filter_case_t cases[] = {
      {"1080p at 59 and 60 Hz gives one entry at 60 Hz, preselected",
       {{1280, 720, 60, 1}, {1920, 1080, 59, 1}, {1920, 1080, 60, 1}, {800, 600, 60, 1}},
       {"800x600 (60Hz)", "1280x720 (60Hz)", "1920x1080 (60Hz)"},
       2},
      {"fractional rates compare by their whole quotient; the first of equals stays",
       {{1920, 1080, 60000, 1001}, {1920, 1080, 59940, 1000}, {1920, 1080, 50, 1}},
       {"1920x1080 (59Hz)"},
       0},
      {"a zero denominator counts as 0 Hz",
       {{1024, 768, 75, 0}, {1024, 768, 60, 1}},
       {"1024x768 (60Hz)"},
       0},
      {"1920x1200 is preferred as well",
       {{2560, 1440, 144, 1}, {1920, 1200, 60, 1}, {640, 480, 60, 1}, {1280, 1024, 75, 1}},
       {"640x480 (60Hz)", "1280x1024 (75Hz)", "1920x1200 (60Hz)", "2560x1440 (144Hz)"},
       2},
      {"1920 wide but neither 1080 nor 1200 high is not preferred",
       {{1920, 1440, 60, 1}, {800, 600, 60, 1}, {1024, 768, 60, 1}, {1280, 960, 60, 1}},
       {"800x600 (60Hz)", "1024x768 (60Hz)", "1280x960 (60Hz)", "1920x1440 (60Hz)"},
       3},
      {"one mode of unknown rate (a virtual screen)", {{1280, 720, 0, 1}}, {"1280x720 (0Hz)"}, 0},
  };
  for (const filter_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    auto modes = modes_of(c.modes);
    // Filtering comes before sorting, as the dialog does it with the filter on.
    filter_refresh_rates(modes);
    sort_by_width(modes);
    EXPECT_EQ(texts_of(modes), c.shown);
    EXPECT_EQ(preferred_mode_index(modes), c.preselected);
  }
}

TEST(DisplayModeListTest, WithoutThePreferredSizeThreeQuartersDownIsPreselected) {
  // Ten sizes, none of them 1920 × 1080 or 1200: index ⌊30 / 4⌋ = 7.
  std::vector<mode_t> list;
  // Widths 640, 704, … 1216, all distinct and at 60 Hz, so the filter drops none of them.
  for (UINT i = 0; i < 10; ++i) list.push_back({640 + 64 * i, 480, 60, 1});
  auto modes = modes_of(list);
  filter_refresh_rates(modes);
  sort_by_width(modes);
  ASSERT_EQ(modes.size(), 10u);
  EXPECT_EQ(preferred_mode_index(modes), 7);

  // The fallback is ⌊3n/4⌋ for every count listed: 2 gives 1, 5 gives ⌊15/4⌋ = 3, 13 gives ⌊39/4⌋
  // = 9. Counts 0 and 1 both give 0.
  const struct {
    size_t count;
    int index;
  } fallbacks[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {10, 7}, {13, 9}};
  for (const auto& f : fallbacks) EXPECT_EQ(fallback_mode_index(f.count), f.index) << f.count;
}

// Five modes and no filter, so both 1080p rates stay as separate entries.
TEST(DisplayModeListTest, WithoutTheFilterEveryRateStaysAndTheSortIsByWidthOnly) {
  auto modes = modes_of({{1920, 1080, 60, 1}, {1280, 720, 50, 1}, {1920, 1080, 59, 1}, {1280, 1024, 60, 1},
                         {640, 480, 60, 1}});
  sort_by_width(modes);
  ASSERT_EQ(modes.size(), 5u);
  std::vector<UINT> widths;
  for (const DXGI_MODE_DESC& mode : modes) widths.push_back(mode.Width);
  EXPECT_EQ(widths, (std::vector<UINT>{640, 1280, 1280, 1920, 1920}));
  // Both 1080p rates are listed; which comes first among equal widths is not fixed.
  std::vector<std::string> texts = texts_of(modes);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "1920x1080 (59Hz)"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "1920x1080 (60Hz)"), texts.end());
  // Index 3 is the first 1920-wide entry, and both 1920-wide entries are 1080 high, so either rate
  // order gives the same preselection.
  EXPECT_EQ(preferred_mode_index(modes), 3);
}

// Mode lists as outputs report them: several heights per width, several rates per size, rates as
// DXGI gives them (59940/1000, 60000/1001, ...). Only the order of sizes of equal width is left open
// by the sort, so the lists are compared once ordered by height within each width.
struct kept_rate_t {
  // Identifies the size whose single surviving entry is looked up after filtering.
  UINT width, height;
  DXGI_RATIONAL rate;  // the one the filter keeps for that size
};

// One listing checked two ways: filtered and sorted, and only sorted.
struct real_world_case_t {
  const char* name;
  std::vector<mode_t> modes;
  // Each size appears once after filtering, so this order fixes the list completely.
  std::vector<std::string> filtered;  // by width, then height
  int preselected;                    // filtered
  std::vector<kept_rate_t> kept;
  UINT width_three_quarters_down_unfiltered;  // at index ⌊3n/4⌋ of all the modes
};

// Takes a copy and stable-sorts it by width, then height, so the open order among equal widths
// cannot fail the comparison.
std::vector<std::string> by_width_then_height(std::vector<DXGI_MODE_DESC> modes) {
  std::stable_sort(modes.begin(), modes.end(), [](const DXGI_MODE_DESC& a, const DXGI_MODE_DESC& b) {
    return a.Width != b.Width ? a.Width < b.Width : a.Height < b.Height;
  });
  return texts_of(modes);
}

// Only checks that widths never decrease; sizes of equal width may come in any order.
bool widths_ascend(const std::vector<DXGI_MODE_DESC>& modes) {
  return std::is_sorted(modes.begin(), modes.end(),
                        [](const DXGI_MODE_DESC& a, const DXGI_MODE_DESC& b) { return a.Width < b.Width; });
}

// The first listing has 42 modes in 19 sizes. 1920 by 1080 keeps 144001/1000 (144) over
// 143981/1000 (143). 2560 by 1440 keeps 165/1, the first of two modes that both come to 165. The
// second listing arrives widest first, so the sort must reverse it; 3840 by 2160 keeps 60/1 ahead
// of the equal 60000/1000.
const real_world_case_t real_world_cases[] = {
    {"a 144 Hz desktop monitor, sizes in ascending order",
     {{640, 480, 59940, 1000},    {640, 480, 60000, 1000},   {640, 480, 75000, 1000},
      {720, 480, 60000, 1001},    {720, 576, 50, 1},         {800, 600, 56250, 1000},
      {800, 600, 60317, 1000},    {800, 600, 75000, 1000},   {1024, 768, 60004, 1000},
      {1024, 768, 70069, 1000},   {1024, 768, 75029, 1000},  {1152, 864, 75, 1},
      {1280, 720, 50, 1},         {1280, 720, 59940, 1000},  {1280, 720, 60000, 1000},
      {1280, 768, 59870, 1000},   {1280, 800, 59810, 1000},  {1280, 960, 60, 1},
      {1280, 1024, 60020, 1000},  {1280, 1024, 75025, 1000}, {1360, 768, 60015, 1000},
      {1366, 768, 59790, 1000},   {1440, 900, 59887, 1000},  {1600, 900, 60, 1},
      {1680, 1050, 59954, 1000},  {1920, 1080, 23976, 1000}, {1920, 1080, 24, 1},
      {1920, 1080, 25, 1},        {1920, 1080, 29970, 1000}, {1920, 1080, 30, 1},
      {1920, 1080, 50, 1},        {1920, 1080, 59940, 1000}, {1920, 1080, 60000, 1000},
      {1920, 1080, 119880, 1000}, {1920, 1080, 120, 1},      {1920, 1080, 143981, 1000},
      {1920, 1080, 144001, 1000}, {1920, 1200, 59950, 1000}, {2560, 1440, 59951, 1000},
      {2560, 1440, 143912, 1000}, {2560, 1440, 165, 1},      {2560, 1440, 165000, 1000}},
     {"640x480 (75Hz)", "720x480 (59Hz)", "720x576 (50Hz)", "800x600 (75Hz)", "1024x768 (75Hz)",
      "1152x864 (75Hz)", "1280x720 (60Hz)", "1280x768 (59Hz)", "1280x800 (59Hz)", "1280x960 (60Hz)",
      "1280x1024 (75Hz)", "1360x768 (60Hz)", "1366x768 (59Hz)", "1440x900 (59Hz)", "1600x900 (60Hz)",
      "1680x1050 (59Hz)", "1920x1080 (144Hz)", "1920x1200 (59Hz)", "2560x1440 (165Hz)"},
     // The 1920-wide sizes start at index 16, whichever of the two comes first.
     16,
     {{1920, 1080, {144001, 1000}},
      {2560, 1440, {165, 1}},
      {720, 480, {60000, 1001}},
      {1280, 720, {60000, 1000}}},
     // 42 modes: index 31 lies among the thirteen 1920-wide ones (25 to 37).
     1920},
    {"a television listing its largest sizes first",
     {{4096, 2160, 24, 1},       {4096, 2160, 60000, 1001}, {3840, 2160, 23976, 1000}, {3840, 2160, 24, 1},
      {3840, 2160, 25, 1},       {3840, 2160, 30, 1},       {3840, 2160, 50, 1},       {3840, 2160, 60, 1},
      {3840, 2160, 60000, 1000}, {2560, 1080, 60, 1},       {1920, 1080, 24, 1},       {1920, 1080, 50, 1},
      {1920, 1080, 60, 1},       {1920, 1080, 120, 1},      {1680, 1050, 60, 1},       {1600, 1200, 60, 1},
      {1600, 900, 60, 1},        {1280, 1024, 75, 1},       {1280, 800, 60, 1},        {1280, 720, 50, 1},
      {1280, 720, 60, 1},        {1024, 768, 60, 1}},
     {"1024x768 (60Hz)", "1280x720 (60Hz)", "1280x800 (60Hz)", "1280x1024 (75Hz)", "1600x900 (60Hz)",
      "1600x1200 (60Hz)", "1680x1050 (60Hz)", "1920x1080 (120Hz)", "2560x1080 (60Hz)", "3840x2160 (60Hz)",
      "4096x2160 (59Hz)"},
     7,
     {{3840, 2160, {60, 1}}, {4096, 2160, {60000, 1001}}, {1280, 720, {60, 1}}},
     // 22 modes: index 16 lies among the seven 3840-wide ones (13 to 19).
     3840},
};

// The kept rates are compared by numerator and denominator, so the filter must keep a mode's own
// fraction rather than a rounded rate.
TEST(DisplayModeListTest, RealWorldListsFilteredAndSortedByWidth) {
  for (const real_world_case_t& c : real_world_cases) {
    SCOPED_TRACE(c.name);
    auto modes = modes_of(c.modes);
    filter_refresh_rates(modes);
    sort_by_width(modes);
    EXPECT_TRUE(widths_ascend(modes));
    EXPECT_EQ(by_width_then_height(modes), c.filtered);
    EXPECT_EQ(preferred_mode_index(modes), c.preselected);
    // Each kept size is looked up by width and height, so this check does not depend on the order
    // among sizes of equal width.
    for (const kept_rate_t& k : c.kept) {
      auto it = std::find_if(modes.begin(), modes.end(), [&](const DXGI_MODE_DESC& m) {
        return m.Width == k.width && m.Height == k.height;
      });
      ASSERT_NE(it, modes.end()) << k.width << "x" << k.height;
      EXPECT_EQ(it->RefreshRate.Numerator, k.rate.Numerator) << k.width << "x" << k.height;
      EXPECT_EQ(it->RefreshRate.Denominator, k.rate.Denominator) << k.width << "x" << k.height;
    }
  }
}

// Without the filter, sorting only reorders the list. The sorted texts of the result and of the
// input must match as multisets, duplicates included.
TEST(DisplayModeListTest, RealWorldListsUnfilteredKeepEveryModeSortedByWidth) {
  for (const real_world_case_t& c : real_world_cases) {
    SCOPED_TRACE(c.name);
    auto modes = modes_of(c.modes);
    sort_by_width(modes);
    EXPECT_TRUE(widths_ascend(modes));
    std::vector<std::string> listed = texts_of(modes);
    std::vector<std::string> given = texts_of(modes_of(c.modes));
    std::sort(listed.begin(), listed.end());
    std::sort(given.begin(), given.end());
    EXPECT_EQ(listed, given);
    const int index = fallback_mode_index(modes.size());
    // Keeps the index inside the list before it is used to read a mode.
    ASSERT_LT(static_cast<size_t>(index), modes.size());
    EXPECT_EQ(modes[static_cast<size_t>(index)].Width, c.width_three_quarters_down_unfiltered);
  }
}

// Opens a new DXGI factory and returns its adapter 0. If the factory is not created, this records
// a failed expectation and returns an empty pointer.
com_ptr_t<IDXGIAdapter> first_adapter() {
  com_ptr_t<IDXGIFactory> factory;
  EXPECT_EQ(CreateDXGIFactory(__uuidof(IDXGIFactory), (void**)&factory.p), S_OK);
  com_ptr_t<IDXGIAdapter> adapter;
  if (factory) {
    EXPECT_EQ(factory->EnumAdapters(0, &adapter), S_OK);
  }
  return adapter;
}

TEST(DisplayModeListTest, ModesComeFromTheFirstOutputAttachedToTheDesktop) {
  dxgi_adapter_info_t adapter = dxgi_fake_adapter(dxgi_vendor_intel, u"Intel(R) UHD Graphics 630");
  // Outputs are replaced with three of known order, so the test controls which one counts as
  // first.
  adapter.outputs.clear();
  dxgi_output_info_t detached;
  detached.attached_to_desktop = false;
  // Comes first in the list but is not attached, so its 4K mode must not appear.
  detached.modes = modes_of({{3840, 2160, 60, 1}});
  dxgi_output_info_t attached;
  attached.device_name = u"\\\\.\\DISPLAY2";
  attached.modes = modes_of({{1024, 768, 60, 1}, {1280, 1024, 75, 1}});
  // Also attached but later, so its 640 by 480 mode must not appear either.
  dxgi_output_info_t second_attached;
  second_attached.modes = modes_of({{640, 480, 60, 1}});
  adapter.outputs = {detached, attached, second_attached};
  dxgi_adapter_override_t injected({adapter});

  // Starts non-empty so the result must replace the list rather than add to it.
  std::vector<DXGI_MODE_DESC> modes = modes_of({{1, 1, 1, 1}});
  ASSERT_TRUE(read_display_modes(first_adapter(), modes));
  EXPECT_EQ(texts_of(modes), (std::vector<std::string>{"1024x768 (60Hz)", "1280x1024 (75Hz)"}));
  // Every mode read is expected in this format, whatever format the output was listed with.
  for (const DXGI_MODE_DESC& mode : modes) EXPECT_EQ(mode.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
}

// Covers an adapter whose first output is detached, an adapter with no outputs and a null adapter.
TEST(DisplayModeListTest, AnAdapterWithoutAnAttachedOutputHasNoModeList) {
  dxgi_adapter_info_t adapter = dxgi_fake_adapter(dxgi_vendor_nvidia, u"NVIDIA GeForce GTX 1080");
  adapter.outputs[0].attached_to_desktop = false;
  dxgi_adapter_info_t no_outputs = dxgi_fake_adapter(dxgi_vendor_amd, u"AMD Radeon RX 580");
  no_outputs.outputs.clear();
  for (const dxgi_adapter_info_t& info : {adapter, no_outputs}) {
    dxgi_adapter_override_t injected({info});
    // Pre-filled with a dummy mode to show that a failed read still empties the list.
    std::vector<DXGI_MODE_DESC> modes = modes_of({{1, 1, 1, 1}});
    EXPECT_FALSE(read_display_modes(first_adapter(), modes));
    EXPECT_TRUE(modes.empty());
  }
  std::vector<DXGI_MODE_DESC> modes;
  EXPECT_FALSE(read_display_modes(nullptr, modes));
}

}  // namespace

// A dialog closed with nothing selected (an output without modes) gives no window size; the window
// is then refused with a message instead of opened at -1 x -1.
TEST(DisplayModeListTest, AChoiceWithoutASelectedModeIsRefused) {
  // Selection index and window size as the dialog leaves them, with the result expected.
  struct choice_case_t {
    int32_t selected, width, height;
    bool accepted;
  };
  // Any negative selection is refused, even with a real size. With a selection, a width of -1 or 0
  // is refused too; 0 and 3 with real sizes pass.
  for (const choice_case_t& c : {choice_case_t{-1, -1, -1, false}, choice_case_t{-1, 1920, 1080, false},
                                 choice_case_t{0, -1, -1, false}, choice_case_t{0, 0, 1080, false},
                                 choice_case_t{0, 1920, 1080, true}, choice_case_t{3, 640, 480, true}}) {
    display_settings_t settings;
    settings.selected = c.selected;
    settings.width = c.width;
    settings.height = c.height;
    const auto checked = check_display_choice(settings);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.selected << " " << c.width << "x" << c.height;
    if (!checked) {
      // Every refusal carries this one message, whichever field made the choice fail.
      EXPECT_EQ(checked.error(), "No display mode was selected in the settings dialog");
    }
  }
}
