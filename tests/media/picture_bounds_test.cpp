// The bounds every picture is held to, at each bound, just past it and far past it: the sides, the
// pixels of a whole picture, the pixels each byte of the file may stand for, and the budget all the
// pictures held share for the pixels their files do not pay for.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "media/picture_bounds.h"

namespace {

TEST(PictureBoundsTest, EachBoundHoldsAtItselfAndRefusesPastIt) {
  struct case_t {
    const char* name;
    int64_t width, height;
    size_t file_bytes;
    std::optional<std::string> refusal;
  };
  const std::string side = "more than a texture's 16384 on a side";
  const std::string whole = "more than the 67108864 (8192 x 8192) a picture may hold";
  const case_t cases[] = {
      {"width at the bound", 16384, 1, 100, std::nullopt},
      {"width just past", 16385, 1, 100, "its header claims 16385 x 1 pixels, " + side},
      {"width far past", 2147483647, 1, 100, "its header claims 2147483647 x 1 pixels, " + side},
      {"height at the bound", 1, 16384, 100, std::nullopt},
      {"height just past", 1, 16385, 100, "its header claims 1 x 16385 pixels, " + side},
      {"height far past", 1, 2147483647, 100, "its header claims 1 x 2147483647 pixels, " + side},
      {"both sides at the bound, few bytes", 16384, 16384, 100,
       "its header claims 16384 x 16384 pixels, " + whole},
      {"no width", 0, 5, 100, "its header claims 0 x 5 pixels, which is no picture"},
      {"no height", 5, -1, 100, "its header claims 5 x -1 pixels, which is no picture"},
      // 8192 × 8192 takes 65028 bytes at 1032 pixels a byte.
      {"whole picture at the bound", 8192, 8192, 65028, std::nullopt},
      {"whole picture just past", 8192, 8193, 1 << 30, "its header claims 8192 x 8193 pixels, " + whole},
      {"whole picture far past", 16384, 16384, 1 << 30, "its header claims 16384 x 16384 pixels, " + whole},
      {"free pixels at the bound, one byte", 4096, 4096, 1, std::nullopt},
      {"free pixels just past, one byte", 4097, 4096, 1,
       "its header claims 4097 x 4096 pixels, more than its 1 bytes can hold"},
      // 8256 × 2040 = 1032 × 16320.
      {"pixels a byte at the bound", 8256, 2040, 16320, std::nullopt},
      {"pixels a byte just past", 8256, 2040, 16319,
       "its header claims 8256 x 2040 pixels, more than its 16319 bytes can hold"},
      {"pixels a byte far past", 8192, 8192, 8256,
       "its header claims 8192 x 8192 pixels, more than its 8256 bytes can hold"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(picture_size_refusal(c.width, c.height, c.file_bytes), c.refusal);
  }
}

TEST(PictureBoundsTest, FilesPayForPixelsAtTheirBytesRate) {
  struct case_t {
    int64_t width, height;
    size_t file_bytes;
    uint64_t unpaid;
  };
  // 16777216 = 1032 × 16257 - 8.
  const case_t cases[] = {
      {4096, 4096, 0, 16777216},
      {4096, 4096, 1, 16777216 - 1032},
      {4096, 4096, 16256, 1024},
      {4096, 4096, 16257, 0},
      {1, 1, 1, 0},
      {8192, 8192, SIZE_MAX, 0},
      {0, 4096, 0, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " from " << c.file_bytes);
    EXPECT_EQ(unpaid_picture_pixels(c.width, c.height, c.file_bytes), c.unpaid);
  }
}

// Eight unpaid 4096 × 4096 pictures fill the budget; a pixel more is refused, a paid one is not.
TEST(PictureBoundsTest, AllPicturesShareOneBudgetAtItJustPastItAndFarPastIt) {
  ASSERT_EQ(picture_budget_pixels, 8 * uint64_t(4096 * 4096));
  struct case_t {
    const char* name;
    int held;  // 4096 × 4096 pictures of no bytes, each under a key of its own
    int64_t width, height;
    size_t file_bytes;
    bool refused;
  };
  const case_t cases[] = {
      {"at the budget", 7, 4096, 4096, 0, false},
      {"just past", 8, 1, 1, 0, true},
      {"paid for, past it", 8, 1, 1, 1, false},
      {"far past", 8, 4096, 4096, 0, true},
      {"far past, paid for", 8, 8192, 8192, 65028, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    picture_budget_t budget;
    for (int i = 0; i < c.held; ++i) {
      const std::string key = "held" + std::to_string(i);
      ASSERT_FALSE(budget.refusal(key, 4096, 4096, 0));
      budget.hold(key, 4096, 4096, 0);
    }
    EXPECT_EQ(budget.refusal("new", c.width, c.height, c.file_bytes).has_value(), c.refused);
  }

  picture_budget_t budget;
  for (int i = 0; i < 8; ++i) budget.hold("held" + std::to_string(i), 4096, 4096, 0);
  EXPECT_EQ(
      budget.refusal("new", 4096, 4096, 2000),
      "its 4096 x 4096 pixels are 14713216 more than its 2000 bytes pay for, and the pictures held take "
      "134217728 of the 134217728 such pixels all pictures share: it is not decoded (its texture keeps "
      "the picture it had, if any)");
}

// Many small flat pictures: as many fit as the budget holds, however many the files name.
TEST(PictureBoundsTest, ManySmallFlatPicturesTakeNoMoreThanTheBudget) {
  picture_budget_t budget;
  int admitted = 0;
  for (int i = 0; i < 100; ++i) {
    const std::string key = "flat" + std::to_string(i);
    if (budget.refusal(key, 4096, 4096, 2000)) continue;
    budget.hold(key, 4096, 4096, 2000);
    ++admitted;
  }
  // 14713216 unpaid pixels each: nine fit in 134217728.
  EXPECT_EQ(admitted, 9);
  EXPECT_EQ(budget.held(), 9 * uint64_t(14713216));
}

// A picture that replaces the one under its key gives that one's share back, however often.
TEST(PictureBoundsTest, AReplacedPictureGivesItsShareBack) {
  picture_budget_t budget;
  for (int i = 0; i < 7; ++i) budget.hold("held" + std::to_string(i), 4096, 4096, 0);
  for (int reload = 0; reload < 1000; ++reload) {
    const int64_t side = reload % 2 ? 4096 : 2048;
    ASSERT_FALSE(budget.refusal("live", side, side, 0)) << "reload " << reload;
    budget.hold("live", side, side, 0);
  }
  EXPECT_EQ(budget.held(), picture_budget_pixels);
  // Full: only the live picture's own share may be taken again, and a paid picture gives it back.
  EXPECT_TRUE(budget.refusal("other", 1, 1, 0));
  EXPECT_FALSE(budget.refusal("live", 4096, 4096, 0));
  budget.hold("live", 8, 8, 1);
  EXPECT_EQ(budget.held(), 7 * uint64_t(4096 * 4096));
  EXPECT_FALSE(budget.refusal("other", 4096, 4096, 0));
}

}  // namespace
