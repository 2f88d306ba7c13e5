// Text drawn with the platform font.
#include <gtest/gtest.h>

#include <cstring>

#include "surface_fixture.h"

namespace {

// Draws text with the platform font on test-owned surfaces at scale 1, then checks the pels left
// behind and what the text queries report. FindInk scans a surface for pels that differ from a
// background and returns their count and box, which the first test holds against the box
// GpiQueryTextBox announced. The other tests read the surface directly or compare widths and
// metrics. Coordinates count up from the bottom row, so descenders have a smaller y than the
// baseline.
struct Ink {
  int count = 0;
  RECTL bounds{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
};

// Without any ink the count is 0 and the bounds stay inverted, so callers check the count before
// they use the box.
Ink FindInk(const TestSurface& s, uint32_t background) {
  Ink ink;
  for (LONG y = 0; y < s.height; ++y)
    for (LONG x = 0; x < s.width; ++x)
      if (s.At(x, y) != background) {
        ++ink.count;
        // Right and top are exclusive: a single inked pel at (5, 7) gives the box 5, 7, 6, 8.
        ink.bounds = RECTL{std::min(ink.bounds.xLeft, x), std::min(ink.bounds.yBottom, y),
                           std::max(ink.bounds.xRight, x + 1), std::max(ink.bounds.yTop, y + 1)};
      }
  return ink;
}

TEST(Text, DrawsWithinItsTextBoxFromTheBaseline) {
  TestSurface s(200, 40);
  HPS hps = gpi::CreateSurfacePS(s.surface, POINTL{0, 0}, RECTL{0, 0, 200, 40});
  // Turns the surface from kFill to white, the background FindInk is given below.
  GpiErase(hps);
  const char* text = "Quality gjpy";
  POINTL box[TXTBOX_COUNT];
  ASSERT_TRUE(GpiQueryTextBox(hps, std::strlen(text), text, TXTBOX_COUNT, box));
  const LONG width = box[TXTBOX_CONCAT].x;
  EXPECT_GT(width, 50);
  EXPECT_EQ(box[TXTBOX_TOPRIGHT].x, width);
  EXPECT_EQ(box[TXTBOX_BOTTOMLEFT].x, 0);
  const LONG lineHeight = box[TXTBOX_TOPLEFT].y - box[TXTBOX_BOTTOMLEFT].y;
  EXPECT_GE(lineHeight, 15);
  EXPECT_LE(lineHeight, 16);

  const POINTL base{10, 12};
  POINTL at = base;
  ASSERT_EQ(GpiCharStringAt(hps, &at, std::strlen(text), text), GPI_OK);
  const Ink ink = FindInk(s, 0xFFFFFF);
  ASSERT_GT(ink.count, 100);
  EXPECT_GE(ink.bounds.xLeft, base.x);
  EXPECT_LE(ink.bounds.xRight, base.x + width + 1);
  EXPECT_GE(ink.bounds.yBottom, base.y + box[TXTBOX_BOTTOMLEFT].y);
  EXPECT_LE(ink.bounds.yTop, base.y + box[TXTBOX_TOPLEFT].y);
  EXPECT_LT(ink.bounds.yBottom, base.y);  // descenders
  POINTL now{};
  GpiQueryCurrentPosition(hps, &now);
  EXPECT_EQ(now.x, base.x + width);
  EXPECT_EQ(now.y, base.y);
  GpiDestroyPS(hps);
}

TEST(Text, BlendsInTheCurrentColour) {
  TestSurface s(40, 30);
  HPS hps = gpi::CreateSurfacePS(s.surface, POINTL{0, 0}, RECTL{0, 0, 40, 30});
  gpi::FillRectPS(hps, RECTL{0, 0, 40, 30}, CLR_WHITE);
  GpiSetColor(hps, CLR_BLUE);
  POINTL at{2, 8};
  GpiCharStringAt(hps, &at, 2, "Ow");
  bool solid = false, partial = false;
  // Blue over white lowers red and green together and leaves blue full, so half coverage gives
  // about 0x7F7FFF.
  for (uint32_t p : s.pels) {
    if (p == 0x0000FF) solid = true;
    const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (p != 0xFFFFFF && p != 0x0000FF) {
      EXPECT_EQ(r, g) << std::hex << p;  // blue over white keeps red = green
      EXPECT_EQ(b, 0xFFu) << std::hex << p;
      partial = true;
    }
  }
  EXPECT_TRUE(solid);
  EXPECT_TRUE(partial);
  GpiDestroyPS(hps);
}

TEST(Text, InvalidUtf8ShowsReplacementGlyphs) {
  TestSurface s(100, 30);
  HPS hps = gpi::CreateSurfacePS(s.surface, POINTL{0, 0}, RECTL{0, 0, 100, 30});
  const char bad[] = {'\xff', '\xc3', '\xe2', '\x82', 'A'};
  POINTL box[TXTBOX_COUNT], single[TXTBOX_COUNT];
  ASSERT_TRUE(GpiQueryTextBox(hps, sizeof bad, bad, TXTBOX_COUNT, box));
  ASSERT_TRUE(GpiQueryTextBox(hps, 3, "\xef\xbf\xbd", TXTBOX_COUNT, single));
  const LONG a = [&] {
    POINTL b[TXTBOX_COUNT];
    GpiQueryTextBox(hps, 1, "A", TXTBOX_COUNT, b);
    return b[TXTBOX_CONCAT].x;
  }();
  // Each stray byte counts by itself: ff, c3, e2 and 82 make four replacement glyphs, although e2
  // 82 begins one valid sequence, and then A follows.
  EXPECT_EQ(box[TXTBOX_CONCAT].x, 4 * single[TXTBOX_CONCAT].x + a);
  POINTL at{1, 8};
  EXPECT_EQ(GpiCharStringAt(hps, &at, sizeof bad, bad), GPI_OK);
  // The surface was not erased, so a pel that is no longer kFill was drawn by the string.
  EXPECT_GT(s.CountNot(TestSurface::kFill), 0);
  GpiDestroyPS(hps);
}

TEST(Text, UnicodeWidthsAndMetrics) {
  TestSurface s(10, 10);
  HPS hps = gpi::CreateSurfacePS(s.surface, POINTL{0, 0}, RECTL{0, 0, 10, 10});
  FONTMETRICS fm{};
  ASSERT_TRUE(GpiQueryFontMetrics(hps, sizeof fm, &fm));
  EXPECT_GE(fm.lMaxBaselineExt, 15);
  EXPECT_LE(fm.lMaxBaselineExt, 16);
  EXPECT_EQ(fm.lMaxBaselineExt, fm.lMaxAscender + fm.lMaxDescender);
  EXPECT_GT(fm.lAveCharWidth, 3);
  EXPECT_GT(fm.lXHeight, 4);
  POINTL e[TXTBOX_COUNT], eAcute[TXTBOX_COUNT];
  GpiQueryTextBox(hps, 1, "e", TXTBOX_COUNT, e);
  GpiQueryTextBox(hps, 2, "\xc3\xa9", TXTBOX_COUNT, eAcute);  // é: one glyph
  EXPECT_EQ(e[TXTBOX_CONCAT].x, eAcute[TXTBOX_CONCAT].x);
  EXPECT_FALSE(GpiQueryTextBox(hps, -1, "x", TXTBOX_COUNT, e));
  EXPECT_FALSE(GpiQueryTextBox(0xDEAD, 1, "x", TXTBOX_COUNT, e));
  GpiDestroyPS(hps);
}

}  // namespace
