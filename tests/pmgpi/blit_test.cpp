// One-to-one and stretching blits, as the canvas and the clipboard copy use
// them.
#include <gtest/gtest.h>

#include "memory_fixture.h"
#include "surface_fixture.h"

namespace {

// Every pel says where it came from: x in the high bits, y in the low ones.
uint32_t Marker(LONG x, LONG y) { return (static_cast<uint32_t>(x) << 12) | static_cast<uint32_t>(y); }

// Builds a bitmap whose pel (x, y), counted from the lower left, holds Marker(x, y).
// CreateBitmapFromPels takes the top row first, so row y goes to buffer row cy - 1 - y: with a
// height of 200, y = 0 is the last one, 199. The caller deletes the handle.
HBITMAP MarkedBitmap(LONG cx, LONG cy) {
  std::vector<uint32_t> pels(static_cast<size_t>(cx) * cy);
  for (LONG y = 0; y < cy; ++y)
    for (LONG x = 0; x < cx; ++x) pels[static_cast<size_t>(cy - 1 - y) * cx + x] = Marker(x, y);
  return gpi::CreateBitmapFromPels(pels.data(), cx, cy);
}

TEST(Blit, CanvasFitExamplesFillExactlyTheirTargets) {
  struct Case {
    LONG cx, cy;
    RECTL target;
  };
  // Targets that fit a picture into 160 × 160 and centre it: 320 × 200 becomes 160 × 100, with 30
  // rows left free below and above. 161 × 160 loses a single column, and 16 × 16 is enlarged ten
  // times.
  const Case cases[] = {
      {320, 200, {0, 30, 160, 130}},
      {100, 300, {53, 0, 107, 160}},
      {161, 160, {0, 0, 160, 160}},
      {16, 16, {0, 0, 160, 160}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << "x" << c.cy);
    TestSurface canvas(160, 160);
    HPS hps = gpi::CreateSurfacePS(canvas.surface, POINTL{0, 0}, RECTL{0, 0, 160, 160});
    HBITMAP hbm = MarkedBitmap(c.cx, c.cy);
    POINTL pts[4] = {{c.target.xLeft, c.target.yBottom}, {c.target.xRight, c.target.yTop}, {0, 0}, {c.cx, c.cy}};
    ASSERT_EQ(GpiWCBitBlt(hps, hbm, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    // With 161 columns going into 160, the last target column, 159, takes 159 * 161 / 160 = 159,
    // so source column 160 is the one dropped.
    const LONG tw = c.target.xRight - c.target.xLeft, th = c.target.yTop - c.target.yBottom;
    for (LONG y = 0; y < 160; ++y)
      for (LONG x = 0; x < 160; ++x) {
        const bool inside = x >= c.target.xLeft && x < c.target.xRight && y >= c.target.yBottom && y < c.target.yTop;
        // Each target pel is one source pel, picked by integer stepping.
        const uint32_t expected =
            inside ? Marker((x - c.target.xLeft) * c.cx / tw, (y - c.target.yBottom) * c.cy / th) : TestSurface::kFill;
        ASSERT_EQ(canvas.At(x, y), expected) << x << "," << y;
      }
    EXPECT_EQ(canvas.At(c.target.xLeft, c.target.yBottom), Marker(0, 0));
    GpiDeleteBitmap(hbm);
    GpiDestroyPS(hps);
  }
}

TEST(Blit, ShrinkingDropsPelsInsteadOfBlending) {
  const uint32_t row[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};
  HBITMAP hbm = gpi::CreateBitmapFromPels(row, 6, 1);
  MemoryPS mem;
  BITMAPINFOHEADER2 h = Header(3, 1, 24);
  HBITMAP target = GpiCreateBitmap(mem.hps, &h, 0, nullptr, nullptr);
  GpiSetBitmap(mem.hps, target);
  POINTL pts[4] = {{0, 0}, {3, 1}, {0, 0}, {6, 1}};
  ASSERT_EQ(GpiWCBitBlt(mem.hps, hbm, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  // Target column x takes source column x * 6 / 3, so 0, 2 and 4: red, blue and black. A mix of
  // neighbours would give other colours.
  EXPECT_EQ(PelsOf(target), (std::vector<uint32_t>{0xFF0000, 0x0000FF, 0x000000}));
  GpiSetBitmap(mem.hps, NULLHANDLE);
  GpiDeleteBitmap(target);
  GpiDeleteBitmap(hbm);
}

TEST(Blit, OneToOneCopyOfAWholeBitmap) {
  // The clipboard copy: a bitmap of the same header, a 3-point blit.
  HBITMAP preview = MarkedBitmap(320, 200);
  MemoryPS mem;
  BITMAPINFOHEADER2 h{};
  // The query writes no more than cbFix bytes, so the size has to be set first.
  h.cbFix = sizeof h;
  ASSERT_TRUE(GpiQueryBitmapInfoHeader(preview, &h));
  HBITMAP copy = GpiCreateBitmap(mem.hps, &h, 0, nullptr, nullptr);
  GpiSetBitmap(mem.hps, copy);
  POINTL pts[3] = {{0, 0}, {320, 200}, {0, 0}};
  ASSERT_EQ(GpiWCBitBlt(mem.hps, preview, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  GpiSetBitmap(mem.hps, NULLHANDLE);
  EXPECT_EQ(PelsOf(copy), PelsOf(preview));
  GpiDeleteBitmap(copy);
  GpiDeleteBitmap(preview);
}

TEST(Blit, ClippedToTheSourceAndToTheTarget) {
  HBITMAP hbm = MarkedBitmap(10, 10);
  TestSurface s(30, 30);
  HPS hps = gpi::CreateSurfacePS(s.surface, POINTL{5, 5}, RECTL{0, 0, 30, 30});
  // Source from (5,5): only its upper-right 5 × 5 exists.
  POINTL pts[3] = {{0, 0}, {10, 10}, {5, 5}};
  ASSERT_EQ(GpiWCBitBlt(hps, hbm, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  EXPECT_EQ(s.CountNot(TestSurface::kFill), 25);
  // Source (5, 5) lands on target (0, 0), which the origin moves to surface (5, 5), so position
  // and marker agree.
  EXPECT_EQ(s.At(5, 5), Marker(5, 5));
  EXPECT_EQ(s.At(9, 9), Marker(9, 9));

  TestSurface t(30, 30);
  gpi::SetSurfacePS(hps, t.surface, POINTL{0, 0}, RECTL{3, 4, 7, 9});
  POINTL whole[4] = {{0, 0}, {20, 20}, {0, 0}, {10, 10}};
  ASSERT_EQ(GpiWCBitBlt(hps, hbm, 4, whole, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  EXPECT_EQ(t.CountNot(TestSurface::kFill), 4 * 5);
  // The clip does not restart the stepping: the scale is still 10 to 20, so (3, 4) shows source
  // (1, 2).
  EXPECT_EQ(t.At(3, 4), Marker(1, 2));
  GpiDeleteBitmap(hbm);
  GpiDestroyPS(hps);
}

TEST(Blit, RasterOperations) {
  struct Case {
    LONG rop;
    uint32_t expected;
  };
  // Between them the two values have bits set in both, in only one and in neither, so each
  // operation gives a different result: or 0x0FFFF0, and 0x000F00, exclusive or 0x0FF0F0.
  const uint32_t src = 0x0F0F00, dst = 0x00FFF0;
  for (const Case& c : {Case{ROP_SRCCOPY, src}, Case{ROP_SRCPAINT, src | dst}, Case{ROP_SRCAND, src & dst},
                        Case{ROP_SRCINVERT, src ^ dst}, Case{ROP_DSTINVERT, ~dst & 0xFFFFFF}, Case{ROP_ZERO, 0},
                        Case{ROP_ONE, 0xFFFFFF}}) {
    SCOPED_TRACE(c.rop);
    HBITMAP source = gpi::CreateBitmapFromPels(&src, 1, 1);
    MemoryPS mem;
    HBITMAP target = gpi::CreateBitmapFromPels(&dst, 1, 1);
    GpiSetBitmap(mem.hps, target);
    POINTL pts[3] = {{0, 0}, {1, 1}, {0, 0}};
    EXPECT_EQ(GpiWCBitBlt(mem.hps, source, 3, pts, c.rop, BBO_IGNORE), GPI_OK);
    EXPECT_EQ(PelsOf(target), std::vector<uint32_t>{c.expected});
    GpiSetBitmap(mem.hps, NULLHANDLE);
    GpiDeleteBitmap(target);
    GpiDeleteBitmap(source);
  }
}

TEST(Blit, BetweenPresentationSpacesAndWithinOne) {
  MemoryPS from, to;
  HBITMAP a = MarkedBitmap(4, 4);
  BITMAPINFOHEADER2 h = Header(4, 4, 24);
  HBITMAP b = GpiCreateBitmap(to.hps, &h, 0, nullptr, nullptr);
  GpiSetBitmap(from.hps, a);
  GpiSetBitmap(to.hps, b);
  POINTL pts[3] = {{0, 0}, {4, 4}, {0, 0}};
  ASSERT_EQ(GpiBitBlt(to.hps, from.hps, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  // Overlapping copy inside one bitmap reads the pels as they were.
  POINTL shift[3] = {{1, 0}, {4, 4}, {0, 0}};
  ASSERT_EQ(GpiBitBlt(to.hps, to.hps, 3, shift, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
  // After the move by one to the right, (3, 2) must hold what was at (2, 2). A plain left-to-right
  // copy in place would have smeared column 0 across and left Marker(0, 2) here.
  POINTL p{3, 2};
  // In RGB mode the pel query answers with the RGB value itself, which can be compared with a
  // marker.
  GpiCreateLogColorTable(to.hps, LCOL_RESET, LCOLF_RGB, 0, 0, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(GpiQueryPel(to.hps, &p)), Marker(2, 2));
  // A count of five points and an unknown raster operation are both refused.
  EXPECT_EQ(GpiBitBlt(to.hps, from.hps, 5, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_ERROR);
  EXPECT_EQ(GpiBitBlt(to.hps, from.hps, 3, pts, 0x1234, BBO_IGNORE), GPI_ERROR);
  GpiSetBitmap(from.hps, NULLHANDLE);
  GpiSetBitmap(to.hps, NULLHANDLE);
  GpiDeleteBitmap(a);
  GpiDeleteBitmap(b);
}

}  // namespace
