// Drawing onto window surfaces kept at a display's device resolution: the
// calls speak pels, each pel lands on whole device pixels, text and blits
// use the device pixels for detail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "surface_fixture.h"

namespace {

using display::Scale;

const Scale kScales[] = {Scale::FromFactor(1.25), Scale::FromFactor(1.5), Scale::FromFactor(2)};

TEST(Scale, EveryDevicePixelBelongsToThePelWhoseEdgesHoldIt) {
  for (const Scale s : kScales) {
    SCOPED_TRACE(s.Factor());
    for (LONG d = -50; d < 200; ++d) {
      const LONG pel = s.PelOf(d);
      ASSERT_LE(s.Edge(pel), d) << d;
      ASSERT_LT(d, s.Edge(pel + 1)) << d;
    }
  }
  // Every pel has at least one device pixel; at 1.5 they take 2, 1, 2, 1...
  const Scale s = Scale::FromFactor(1.5);
  EXPECT_EQ((std::vector<LONG>{s.Edge(0), s.Edge(1), s.Edge(2), s.Edge(3), s.Edge(4)}),
            (std::vector<LONG>{0, 2, 3, 5, 6}));
  EXPECT_EQ(Scale::FromFactor(2).PelOf(21), 10);  // the last device row of pel 10
}

TEST(Scale, ReadFromTheEnvironment) {
  struct Case {
    const char* value;
    double factor;  // 0: no scale given
  };
  const Case cases[] = {{"2", 2}, {"1.25", 1.25}, {"1", 1}, {"0", 0}, {"-2", 0}, {"2x", 0}, {"", 0}, {"100", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("PICMOOR_SCALE", c.value, 1);
    const auto scale = Scale::FromEnvironment();
    EXPECT_EQ(scale.has_value(), c.factor != 0);
    if (scale) {
      EXPECT_EQ(scale->Factor(), c.factor);
    }
  }
  unsetenv("PICMOOR_SCALE");
}

TEST(ScaledSurface, FillsAndLinesCoverWholeDevicePixelsOfTheirPels) {
  for (const Scale s : kScales) {
    SCOPED_TRACE(s.Factor());
    TestSurface surface(20, 20, s);
    // The clip leaves out the left column of pels.
    HPS hps = gpi::CreateSurfacePS(surface.surface, POINTL{0, 0}, RECTL{1, 0, 20, 20});
    const RECTL fill{0, 3, 7, 9};
    ASSERT_TRUE(gpi::FillRectPS(hps, fill, CLR_BLACK));
    GpiSetColor(hps, CLR_WHITE);
    POINTL from{2, 15}, to{12, 15};
    GpiMove(hps, &from);
    GpiLine(hps, &to);
    for (LONG y = 0; y < surface.height; ++y)
      for (LONG x = 0; x < surface.width; ++x) {
        const LONG px = s.PelOf(x), py = s.PelOf(y);
        uint32_t expected = TestSurface::kFill;
        if (px >= 1 && px < 7 && py >= 3 && py < 9) expected = 0x000000;
        if (px >= 2 && px <= 12 && py == 15) expected = 0xFFFFFF;
        ASSERT_EQ(surface.At(x, y), expected) << x << "," << y;
      }
    // A pel reads back as what was drawn on it.
    POINTL inFill{4, 4};
    EXPECT_EQ(GpiQueryPel(hps, &inFill), CLR_BLACK);
    GpiDestroyPS(hps);
  }
}

TEST(ScaledSurface, NeighbouringPelsTileWithoutGapsOrOverlaps) {
  // Single pels in two colours, as the controls draw dotted outlines.
  for (const Scale s : kScales) {
    SCOPED_TRACE(s.Factor());
    TestSurface surface(15, 9, s);
    HPS hps = gpi::CreateSurfacePS(surface.surface, POINTL{0, 0}, RECTL{0, 0, 15, 9});
    for (LONG y = 0; y < 9; ++y)
      for (LONG x = 0; x < 15; ++x) {
        GpiSetColor(hps, (x + y) % 2 ? CLR_BLACK : CLR_WHITE);
        POINTL p{x, y};
        GpiSetPel(hps, &p);
      }
    for (LONG y = 0; y < surface.height; ++y)
      for (LONG x = 0; x < surface.width; ++x)
        ASSERT_EQ(surface.At(x, y), (s.PelOf(x) + s.PelOf(y)) % 2 ? 0x000000u : 0xFFFFFFu) << x << "," << y;
    GpiDestroyPS(hps);
  }
}

struct Ink {
  int pixels = 0;
  int solid = 0;  // drawn in the full colour, not blended
  RECTL bounds{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
};

Ink TextInk(Scale s, const char* text) {
  TestSurface surface(120, 24, s);
  HPS hps = gpi::CreateSurfacePS(surface.surface, POINTL{0, 0}, RECTL{0, 0, 120, 24});
  GpiErase(hps);
  POINTL at{4, 6};
  EXPECT_EQ(GpiCharStringAt(hps, &at, static_cast<LONG>(std::strlen(text)), text), GPI_OK);
  // The pen moves by the pel layout whatever the scale.
  POINTL now{};
  GpiQueryCurrentPosition(hps, &now);
  POINTL box[TXTBOX_COUNT];
  GpiQueryTextBox(hps, static_cast<LONG>(std::strlen(text)), text, TXTBOX_COUNT, box);
  EXPECT_EQ(now.x, 4 + box[TXTBOX_CONCAT].x);
  GpiDestroyPS(hps);
  Ink ink;
  for (LONG y = 0; y < surface.height; ++y)
    for (LONG x = 0; x < surface.width; ++x) {
      const uint32_t p = surface.At(x, y);
      if (p == 0xFFFFFF) continue;
      ++ink.pixels;
      ink.solid += p == 0x000000;
      ink.bounds = RECTL{std::min(ink.bounds.xLeft, x), std::min(ink.bounds.yBottom, y),
                         std::max(ink.bounds.xRight, x + 1), std::max(ink.bounds.yTop, y + 1)};
    }
  return ink;
}

TEST(ScaledSurface, TextIsRenderedAtTheDeviceSizeWithSharperEdges) {
  const char* text = "Quality gjpy";
  const Ink one = TextInk(Scale(), text);
  ASSERT_GT(one.pixels, 100);
  const double oneSolid = static_cast<double>(one.solid) / one.pixels;
  for (const Scale s : kScales) {
    SCOPED_TRACE(s.Factor());
    const Ink scaled = TextInk(s, text);
    // Where the pel layout puts it, S times as large (a device pixel of slack
    // for the glyphs' own rounding at each edge).
    const double f = s.Factor();
    EXPECT_NEAR(scaled.bounds.xLeft, one.bounds.xLeft * f, 2 * f);
    EXPECT_NEAR(scaled.bounds.xRight, one.bounds.xRight * f, 2 * f);
    EXPECT_NEAR(scaled.bounds.yBottom, one.bounds.yBottom * f, 2 * f);
    EXPECT_NEAR(scaled.bounds.yTop, one.bounds.yTop * f, 2 * f);
    // The anti-aliased fringe stays about one device pixel wide while the
    // strokes grow: more of the ink is solid.
    EXPECT_GT(static_cast<double>(scaled.solid) / scaled.pixels, oneSolid + 0.05 * (f - 1) / 0.25);
  }
}

TEST(ScaledSurface, TextIsNotTheScaleOneTextMagnified) {
  // At 2 a magnified pel would be a uniform 2 × 2 block of device pixels;
  // glyphs rendered at 24 pixels have edges inside the blocks.
  const Scale two = Scale::FromFactor(2);
  TestSurface surface(120, 24, two);
  HPS hps = gpi::CreateSurfacePS(surface.surface, POINTL{0, 0}, RECTL{0, 0, 120, 24});
  GpiErase(hps);
  POINTL at{4, 6};
  GpiCharStringAt(hps, &at, 7, "Quality");
  int mixedBlocks = 0;
  for (LONG y = 0; y < surface.height; y += 2)
    for (LONG x = 0; x < surface.width; x += 2) {
      const uint32_t p = surface.At(x, y);
      mixedBlocks += surface.At(x + 1, y) != p || surface.At(x, y + 1) != p || surface.At(x + 1, y + 1) != p;
    }
  EXPECT_GT(mixedBlocks, 40);
  GpiDestroyPS(hps);
}

// A checkerboard of single pels, as fine as a photo's detail gets: pel
// (x, y), y up, is black when x + y is odd.
HBITMAP Checkerboard(LONG side) {
  std::vector<uint32_t> pels(static_cast<size_t>(side) * side);
  for (LONG y = 0; y < side; ++y)
    for (LONG x = 0; x < side; ++x)
      pels[static_cast<size_t>(side - 1 - y) * side + x] = (x + y) % 2 ? 0x000000 : 0xFFFFFF;
  return gpi::CreateBitmapFromPels(pels.data(), side, side);
}

TEST(ScaledSurface, StretchedBlitsReadTheSourceAtTheDeviceTargetSize) {
  // 320 × 320 into the 160 × 160 pels of the canvas.
  HBITMAP board = Checkerboard(320);
  auto blit = [&](Scale s) {
    auto surface = std::make_unique<TestSurface>(160, 160, s);
    HPS hps = gpi::CreateSurfacePS(surface->surface, POINTL{0, 0}, RECTL{0, 0, 160, 160});
    POINTL pts[4] = {{0, 0}, {160, 160}, {0, 0}, {320, 320}};
    EXPECT_EQ(GpiWCBitBlt(hps, board, 4, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    GpiDestroyPS(hps);
    return surface;
  };
  // At 1 every other pel is dropped: one colour is left.
  const auto one = blit(Scale());
  EXPECT_EQ(one->CountNot(one->At(0, 0)), 0);
  // At 2 the 320 × 320 device pixels show every source pel.
  const auto two = blit(Scale::FromFactor(2));
  ASSERT_EQ(two->width, 320);
  for (LONG y = 0; y < 320; ++y)
    for (LONG x = 0; x < 320; ++x) ASSERT_EQ(two->At(x, y), (x + y) % 2 ? 0x000000u : 0xFFFFFFu) << x << "," << y;
  GpiDeleteBitmap(board);
}

TEST(ScaledSurface, OneToOneBlitsKeepTheBitmapAtItsPelSize) {
  // A bitmap the program made stays its size in pels: each of its pels
  // covers the device pixels of one pel.
  HBITMAP board = Checkerboard(8);
  for (const Scale s : kScales) {
    SCOPED_TRACE(s.Factor());
    TestSurface surface(12, 12, s);
    HPS hps = gpi::CreateSurfacePS(surface.surface, POINTL{0, 0}, RECTL{0, 0, 12, 12});
    POINTL pts[3] = {{2, 2}, {10, 10}, {0, 0}};
    ASSERT_EQ(GpiWCBitBlt(hps, board, 3, pts, ROP_SRCCOPY, BBO_IGNORE), GPI_OK);
    for (LONG y = 0; y < surface.height; ++y)
      for (LONG x = 0; x < surface.width; ++x) {
        const LONG px = s.PelOf(x), py = s.PelOf(y);
        const bool inside = px >= 2 && px < 10 && py >= 2 && py < 10;
        const uint32_t expected = !inside ? TestSurface::kFill : (px + py) % 2 ? 0x000000u : 0xFFFFFFu;
        ASSERT_EQ(surface.At(x, y), expected) << x << "," << y;
      }
    GpiDestroyPS(hps);
  }
  GpiDeleteBitmap(board);
}

}  // namespace
