// What ends up on the surfaces: z-order among siblings, windows that paint
// only part of themselves, clipping to the window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <vector>

#include "display/headless/headless.h"
#include "driver_session.h"
#include "recorder.h"

namespace {

using display::headless::Execute;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;
LONG g_firstColor = CLR_RED;

// Client blue; id 1 red all over; id 2 green in its upper half only (like a
// closed combo box above its list area); id 3 tries to paint far outside
// itself.
MRESULT PaintProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
  switch (WinQueryWindowUShort(hwnd, QWS_ID)) {
    case 1: WinFillRect(hps, &r, g_firstColor); break;
    case 2: {
      RECTL top{0, r.yTop / 2, r.xRight, r.yTop};
      WinFillRect(hps, &top, CLR_GREEN);
      break;
    }
    case 3: {
      RECTL huge{-1000, -1000, 1000, 1000};
      WinFillRect(hps, &huge, CLR_RED);
      break;
    }
    default: WinFillRect(hps, &r, CLR_BLUE);
  }
  WinEndPaint(hps);
  return 0;
}

class Paint : public ::testing::Test {
 protected:
  void SetUp() override {
    hab = Recorder::Start();
    WinRegisterClass(hab, "Painter", PaintProc, 0, 0);
    ULONG flags = FCF_TITLEBAR | FCF_DLGBORDER;
    frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "Painter", "Paint", 0, 0, 0, &client);
    WinSetWindowPos(frame, 0, 0, 0, 430, 220, SWP_MOVE | SWP_SIZE);
    // Client at (3, 3) on the desktop.
    auto make = [&](LONG x, LONG y, LONG cx, LONG cy, ULONG id, HWND behind) {
      return WinCreateWindow(client, "Painter", nullptr, WS_VISIBLE, x, y, cx, cy, client, behind, id, nullptr,
                             nullptr);
    };
    red = make(10, 10, 100, 60, 1, HWND_BOTTOM);
    green = make(50, 40, 100, 80, 2, HWND_TOP);
    make(300, 10, 20, 20, 3, HWND_BOTTOM);
    char pattern[] = "/tmp/paint-test-XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    g_firstColor = CLR_RED;
  }
  uint32_t At(LONG x, LONG y) {
    Execute("settle");
    const std::string file = dir + "/s.png";
    EXPECT_EQ(Execute("screenshot " + file), "ok");
    std::vector<uint32_t> pels;
    int w = 0, h = 0;
    if (!ReadPng(file, pels, w, h)) return 0xDEAD;
    return pels[static_cast<size_t>(h - 1 - y) * w + x];
  }
  HAB hab = 0;
  HWND frame = 0, client = 0, red = 0, green = 0;
  std::string dir;
};

TEST_F(Paint, HigherSiblingsShowAndUnpaintedPartsLetTheLowerOnesThrough) {
  struct Case {
    const char* where;
    LONG x, y;
    uint32_t expected;
  };
  const Case cases[] = {
      {"red alone", 20, 20, kRed},
      {"green's upper half over red", 60, 100, kGreen},
      {"green's lower half over red", 60, 50, kRed},
      {"green's lower half over the client", 140, 50, kBlue},
      {"the client", 250, 150, kBlue},
      {"a window paints only inside itself", 330, 15, kBlue},
  };
  for (const Case& c : cases) EXPECT_EQ(At(c.x + 3, c.y + 3), c.expected) << c.where;
  // The lower sibling repaints alone: the higher one is drawn again on top.
  WinInvalidateRect(red, nullptr, FALSE);
  EXPECT_EQ(At(20 + 3, 60 + 3), kRed);
  EXPECT_EQ(At(60 + 3, 90 + 3), kGreen);
}

TEST_F(Paint, MovedAndHiddenWindowsExposeWhatIsBelow) {
  WinShowWindow(green, FALSE);
  EXPECT_EQ(At(60 + 3, 100 + 3), kBlue);
  WinShowWindow(green, TRUE);
  WinSetWindowPos(red, 0, 200, 100, 0, 0, SWP_MOVE);
  EXPECT_EQ(At(20 + 3, 20 + 3), kBlue);
  EXPECT_EQ(At(210 + 3, 110 + 3), kRed);
}

TEST_F(Paint, UpdateTurnedOffKeepsTheOldPelsUntilShown) {
  EXPECT_EQ(At(20 + 3, 20 + 3), kRed);
  WinEnableWindowUpdate(red, FALSE);
  g_firstColor = CLR_YELLOW;
  WinInvalidateRect(red, nullptr, FALSE);
  EXPECT_EQ(At(20 + 3, 20 + 3), kRed);
  WinShowWindow(red, TRUE);
  EXPECT_EQ(At(20 + 3, 20 + 3), kYellow);
  EXPECT_EQ(At(60 + 3, 100 + 3), kGreen);
}

// A top-level window is painted into a surface of its own size: a size for
// which none could be had, or one whose coordinates would run out of range,
// is refused, and nothing changes.
TEST_F(Paint, SizesTooLargeForAWindowFailAndChangeNothing) {
  const SIZEL refused[] = {{1000000, 1000000}, {65536, 65536}, {INT32_MAX, INT32_MAX}, {16385, 10}, {10, 16385}};
  for (const SIZEL& size : refused) {
    SCOPED_TRACE(testing::Message() << size.cx << " x " << size.cy);
    for (HWND hwnd : {frame, red}) {
      RECTL before{}, after{};
      WinQueryWindowRect(hwnd, &before);
      EXPECT_FALSE(WinSetWindowPos(hwnd, 0, 0, 0, size.cx, size.cy, SWP_SIZE));
      WinQueryWindowRect(hwnd, &after);
      EXPECT_EQ(std::vector<LONG>({after.xRight, after.yTop}), std::vector<LONG>({before.xRight, before.yTop}));
    }
    for (HWND parent : {HWND_DESKTOP, client}) {
      EXPECT_EQ(WinCreateWindow(parent, "Painter", nullptr, WS_VISIBLE, 0, 0, size.cx, size.cy, 0, HWND_TOP, 9,
                                nullptr, nullptr),
                NULLHANDLE);
    }
  }
  EXPECT_EQ(At(20 + 3, 20 + 3), kRed) << "the frame still paints";
  EXPECT_TRUE(WinSetWindowPos(frame, 0, 0, 0, 16384, 1, SWP_SIZE)) << "the largest side";
  EXPECT_TRUE(WinSetWindowPos(frame, 0, 0, 0, 430, 220, SWP_SIZE));
  EXPECT_EQ(At(250 + 3, 150 + 3), kBlue);
}

}  // namespace
