// Fills, lines, boxes, colours and clipping on a window surface.
#include <gtest/gtest.h>

#include "surface_fixture.h"

namespace {

TEST(SurfaceDrawing, FillRectIsInclusiveExclusiveAndOffsetByOrigin) {
  TestSurface s(40, 30);
  HPS hps = gpi::CreateSurfacePS(s.surface, POINTL{10, 5}, RECTL{0, 0, 40, 30});
  ASSERT_NE(hps, NULLHANDLE);
  // Origin (10, 5) moves the rectangle to x 12 to 14 and y 8 to 11 on the surface. The right and
  // top edges are left out, so (15, 11) and (14, 12) keep their fill.
  ASSERT_TRUE(gpi::FillRectPS(hps, RECTL{2, 3, 5, 7}, CLR_PALEGRAY));
  EXPECT_EQ(s.CountNot(TestSurface::kFill), 3 * 4);
  EXPECT_EQ(s.At(12, 8), 0xCCCCCCu);
  EXPECT_EQ(s.At(14, 11), 0xCCCCCCu);
  EXPECT_EQ(s.At(15, 11), TestSurface::kFill);
  EXPECT_EQ(s.At(14, 12), TestSurface::kFill);
  EXPECT_TRUE(GpiDestroyPS(hps));
}

TEST(SurfaceDrawing, NothingOutsideTheClipIsTouched) {
  TestSurface s(50, 50);
  // The clip is in surface coordinates: the origin shifts what is drawn, not the clip.
  const RECTL clip{10, 10, 20, 25};
  HPS hps = gpi::CreateSurfacePS(s.surface, POINTL{5, 5}, clip);
  GpiErase(hps);
  GpiSetColor(hps, CLR_RED);
  // Both ends of the line lie far outside the surface, so it has to be clipped as it is drawn. The
  // box after it reaches from (5, 5) to (65, 65) on the surface and covers the whole clip.
  POINTL a{-100, -50}, b{200, 120};
  GpiMove(hps, &a);
  GpiLine(hps, &b);
  POINTL c{0, 0}, d{60, 60};
  GpiMove(hps, &c);
  GpiBox(hps, DRO_OUTLINEFILL, &d, 0, 0);
  POINTL text{0, 10};
  GpiCharStringAt(hps, &text, 11, "Hello world");
  for (LONG y = 0; y < 50; ++y)
    for (LONG x = 0; x < 50; ++x) {
      bool inside = x >= clip.xLeft && x < clip.xRight && y >= clip.yBottom && y < clip.yTop;
      if (!inside) {
        ASSERT_EQ(s.At(x, y), TestSurface::kFill) << x << "," << y;
      }
    }
  // The erase reached every pel of the clip before the box covered it.
  EXPECT_EQ(s.At(10, 10), 0xFF0000u);
  GpiDestroyPS(hps);
}

TEST(SurfaceDrawing, ClipOfSeveralRectanglesAndReaiming) {
  TestSurface s(30, 10);
  HPS hps = gpi::CreateSurfacePS(s.surface, POINTL{0, 0}, RECTL{0, 0, 30, 10});
  ASSERT_TRUE(gpi::SetSurfacePSClip(hps, {RECTL{0, 0, 5, 10}, RECTL{20, 0, 30, 10}}));
  gpi::FillRectPS(hps, RECTL{0, 0, 30, 10}, CLR_BLACK);
  EXPECT_EQ(s.At(4, 0), 0u);
  EXPECT_EQ(s.At(5, 0), TestSurface::kFill);
  EXPECT_EQ(s.At(19, 9), TestSurface::kFill);
  EXPECT_EQ(s.At(20, 9), 0u);

  TestSurface other(8, 8);
  // The same space is pointed at another surface with a new origin, so the one pel at (0, 0) lands
  // on (2, 2).
  ASSERT_TRUE(gpi::SetSurfacePS(hps, other.surface, POINTL{2, 2}, RECTL{0, 0, 8, 8}));
  gpi::FillRectPS(hps, RECTL{0, 0, 1, 1}, CLR_WHITE);
  EXPECT_EQ(other.At(2, 2), 0xFFFFFFu);
  EXPECT_EQ(other.CountNot(TestSurface::kFill), 1);
  // An empty list leaves nothing to draw on, rather than lifting the clip. Erasing still reports
  // success, and the count stays at 1.
  ASSERT_TRUE(gpi::SetSurfacePSClip(hps, {}));
  EXPECT_TRUE(GpiErase(hps));
  EXPECT_EQ(other.CountNot(TestSurface::kFill), 1);
  GpiDestroyPS(hps);
}

TEST(SurfaceDrawing, LinesDrawBothEndPointsInTheCurrentColour) {
  struct Case {
    POINTL from, to;
    std::vector<POINTL> expected;
  };
  const Case cases[] = {
      {{0, 0}, {0, 3}, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {{3, 1}, {0, 1}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
      {{0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {{2, 2}, {2, 2}, {{2, 2}}},
  };
  for (const Case& c : cases) {
    TestSurface s(8, 8);
    HPS hps = gpi::CreateSurfacePS(s.surface, POINTL{0, 0}, RECTL{0, 0, 8, 8});
    GpiSetColor(hps, CLR_DARKGRAY);
    POINTL from = c.from, to = c.to;
    GpiMove(hps, &from);
    EXPECT_EQ(GpiLine(hps, &to), GPI_OK);
    // The count together with the points below means exactly these pels and no others. In the
    // sloped case y is x / 2 with halves rounded up, so x = 1 gives 1 and x = 3 gives 2.
    EXPECT_EQ(s.CountNot(TestSurface::kFill), static_cast<int>(c.expected.size()));
    for (POINTL p : c.expected) EXPECT_EQ(s.At(p.x, p.y), 0x808080u) << p.x << "," << p.y;
    POINTL now{};
    // A line leaves the current position at its end, so the next one can go on from there.
    GpiQueryCurrentPosition(hps, &now);
    EXPECT_EQ(now.x, to.x);
    EXPECT_EQ(now.y, to.y);
    GpiDestroyPS(hps);
  }
}

TEST(SurfaceDrawing, CanvasBorderLooksRaised) {
  // The preview's border: left and top light, right and bottom dark.
  TestSurface s(160, 160);
  HPS hps = gpi::CreateSurfacePS(s.surface, POINTL{0, 0}, RECTL{0, 0, 160, 160});
  POINTL p{0, 0};
  GpiMove(hps, &p);
  GpiSetColor(hps, CLR_WHITE);
  p = {0, 159};
  GpiLine(hps, &p);
  p = {159, 159};
  GpiLine(hps, &p);
  // The dark line starts at (159, 159), where the white one ended, and repaints that corner
  // because lines draw both end points.
  GpiSetColor(hps, CLR_DARKGRAY);
  p = {159, 0};
  GpiLine(hps, &p);
  p = {0, 0};
  GpiLine(hps, &p);
  EXPECT_EQ(s.At(0, 80), 0xFFFFFFu);
  EXPECT_EQ(s.At(80, 159), 0xFFFFFFu);
  EXPECT_EQ(s.At(159, 80), 0x808080u);
  EXPECT_EQ(s.At(80, 0), 0x808080u);
  EXPECT_EQ(s.At(0, 0), 0x808080u);  // the last line ends there
  EXPECT_EQ(s.At(1, 1), TestSurface::kFill);
  GpiDestroyPS(hps);
}

TEST(Colours, IndicesAndRgbMode) {
  EXPECT_EQ(gpi::ColorIndexToPel(CLR_PALEGRAY), 0xCCCCCCu);
  EXPECT_EQ(gpi::ColorIndexToPel(CLR_DARKGRAY), 0x808080u);
  EXPECT_EQ(gpi::ColorIndexToPel(CLR_DARKBLUE), 0x000080u);
  EXPECT_EQ(gpi::ColorIndexToPel(CLR_BACKGROUND), 0xFFFFFFu);
  EXPECT_EQ(gpi::ColorIndexToPel(CLR_BLACK), 0u);

  TestSurface s(4, 4);
  HPS hps = gpi::CreateSurfacePS(s.surface, POINTL{0, 0}, RECTL{0, 0, 4, 4});
  EXPECT_EQ(GpiQueryColor(hps), CLR_DEFAULT);
  EXPECT_FALSE(GpiSetColor(hps, 0x123456));  // not an index
  // Until this call colours are indices and 0x123456 is refused; afterwards the number is taken as
  // red 0x12, green 0x34, blue 0x56.
  ASSERT_TRUE(GpiCreateLogColorTable(hps, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr));
  ASSERT_TRUE(GpiSetColor(hps, 0x123456));
  EXPECT_EQ(GpiQueryColor(hps), 0x123456);
  POINTL p{1, 1};
  GpiSetPel(hps, &p);
  EXPECT_EQ(s.At(1, 1), 0x123456u);
  EXPECT_EQ(GpiQueryPel(hps, &p), 0x123456);
  EXPECT_EQ(gpi::ColorToPel(hps, CLR_WHITE), 0xFFFFFFu);
  // Erasing uses the background index, white, even with an RGB table.
  GpiErase(hps);
  EXPECT_EQ(s.At(1, 1), 0xFFFFFFu);
  GpiDestroyPS(hps);
}

TEST(SurfaceDrawing, BoxesAreInclusive) {
  TestSurface s(10, 10);
  HPS hps = gpi::CreateSurfacePS(s.surface, POINTL{0, 0}, RECTL{0, 0, 10, 10});
  // The box runs from its upper right corner to its lower left: (6, 5) to (2, 1) covers 5 columns
  // and 5 rows, edges included.
  POINTL a{6, 5}, b{2, 1};
  GpiMove(hps, &a);
  EXPECT_EQ(GpiBox(hps, DRO_FILL, &b, 0, 0), GPI_OK);
  EXPECT_EQ(s.CountNot(TestSurface::kFill), 5 * 5);
  TestSurface t(10, 10);
  gpi::SetSurfacePS(hps, t.surface, POINTL{0, 0}, RECTL{0, 0, 10, 10});
  // The first GpiBox did not move the current position, so the outline has the same corners: 25
  // pels less the 3 × 3 inside are 16.
  EXPECT_EQ(GpiBox(hps, DRO_OUTLINE, &b, 0, 0), GPI_OK);
  EXPECT_EQ(t.CountNot(TestSurface::kFill), 16);
  EXPECT_EQ(t.At(4, 3), TestSurface::kFill);
  EXPECT_EQ(t.At(6, 5), 0u);
  GpiDestroyPS(hps);
}

}  // namespace
