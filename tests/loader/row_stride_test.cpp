#include <gtest/gtest.h>

#include "loader/loader.h"

namespace {

TEST(RowStride, RoundsUpToWholeWords) {
  struct Case {
    ULONG width, bitCount, stride;
  };
  const Case cases[] = {
      {3, 1, 4},   {1, 8, 4},     {33, 4, 20},  {100, 24, 300}, {101, 24, 304},
      {0, 24, 0},  {32, 1, 4},    {33, 1, 8},   {1, 32, 4},     {160, 32, 640},
      // The widest side the reply can carry, at the deepest common format.
      {65535, 24, 196608}, {65535, 32, 262140},
  };
  for (const Case& c : cases) EXPECT_EQ(RowStride(c.width, c.bitCount), c.stride) << c.width << " at " << c.bitCount;
}

}  // namespace
