// Where a preview of each shape stands in the 160 × 160 canvas.
#include <gtest/gtest.h>

#include "preview/preview.h"

namespace {

struct FitCase {
  ULONG cx, cy, x0, y0;
};

TEST(FitPreview, KeepsProportionsAndCentres) {
  const FitCase cases[] = {
      {320, 200, 0, 30},   // wide: target (0, 30)-(160, 130)
      {100, 300, 53, 0},   // tall: the halving of 107 rounds down
      {161, 160, 0, 0},    // barely wider: 160 × 159 rounds to the full height
      {16, 16, 0, 0},      // small squares are enlarged to fill
      {4000, 4000, 0, 0},  // large squares are shrunk to fill
      {65535, 1, 0, 80},   // extreme shapes neither overflow nor divide by zero
      {1, 65535, 80, 0},
  };
  for (const FitCase& c : cases) {
    ULONG x0 = 999, y0 = 999;
    FitPreview(c.cx, c.cy, &x0, &y0);
    EXPECT_EQ(x0, c.x0) << c.cx << " x " << c.cy;
    EXPECT_EQ(y0, c.y0) << c.cx << " x " << c.cy;
  }
}

TEST(FitPreview, EmptySizeGivesEmptyTargetWithoutDividing) {
  ULONG x0 = 999, y0 = 999;
  FitPreview(0, 0, &x0, &y0);
  EXPECT_EQ(x0, 80u);
  EXPECT_EQ(y0, 80u);
}

}  // namespace
