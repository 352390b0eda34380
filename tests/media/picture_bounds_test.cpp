// The bounds every picture is held to, at each bound, just past it and far past it: the sides, the
// pixels of a whole picture, and the pixels each byte of the file may stand for.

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

}  // namespace
