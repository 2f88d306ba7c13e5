// The native display's mappings, without a display.
#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include "button_tracker.h"
#include "cursors.h"
#include "desktop_objects.h"
#include "geometry.h"
#include "keys.h"
#include "screen_scale.h"
#include "pmwin/pmwin.h"
#include "pmwp/pmwp.h"

using namespace display::native;

namespace {

// A 300 × 200 frame with a 4-pel border and a 20-pel title bar, lower-left
// corner at (100, 500).
const RECTL kFrame{100, 500, 400, 700};

nlohmann::json FrameDump(HWND frame) {
  return {{"windows",
           {{{"hwnd", frame},
             {"children",
              {{{"id", FID_TITLEBAR}, {"rect", {120, 676, 260, 20}}},
               {{"id", FID_SYSMENU}, {"rect", {104, 676, 16, 20}}},
               {{"id", FID_CLIENT}, {"rect", {104, 504, 292, 172}}}}}}}}};
}

}  // namespace

// The result counts from the frame's top-left corner, downwards: x = 104 - 100 = 4 and y = 700 -
// (504 + 172) = 24, the border and the title bar together.
TEST(FrameInterior, IsTheClientInsideBorderAndTitleBar) {
  EXPECT_EQ(FrameInterior(FrameDump(7), 7, kFrame), (PelRect{4, 24, 292, 172}));
}

// A menu bar counts as part of the interior, so adding one must not change the result.
TEST(FrameInterior, TakesTheMenuBarWithTheClient) {
  nlohmann::json dump = FrameDump(7);
  dump["windows"][0]["children"].push_back({{"id", FID_MENU}, {"rect", {104, 656, 292, 20}}});
  // The client gives up its top 20 pels to the menu bar: it now ends at 504 + 152 = 656, where the
  // menu begins. Together they still span 504 to 676, the 172 rows from before.
  dump["windows"][0]["children"][2]["rect"] = {104, 504, 292, 152};
  EXPECT_EQ(FrameInterior(dump, 7, kFrame), (PelRect{4, 24, 292, 172}));
}

// Three ways to find no client: a dump without windows, a dump that knows only window 8 when 7 is
// asked for, and a frame whose client child is gone. Each falls back to the full 300 × 200 at
// offset 0, 0.
TEST(FrameInterior, IsTheWholeFrameWithoutAClient) {
  const PelRect whole{0, 0, 300, 200};
  EXPECT_EQ(FrameInterior(nlohmann::json::object(), 7, kFrame), whole);
  EXPECT_EQ(FrameInterior(FrameDump(8), 7, kFrame), whole);
  nlohmann::json noClient = FrameDump(7);
  noClient["windows"][0]["children"].erase(2);
  EXPECT_EQ(FrameInterior(noClient, 7, kFrame), whole);
}

// Local points count down from the shown area's top-left, desktop points up from the screen's
// bottom. These checks tie the two together and hold the way back from a native place to the
// frame.
TEST(Geometry, LocalPointsAndNativePlaceAgree) {
  const PelRect shown{4, 24, 292, 172};
  const LONG desktopHeight = 1024;
  // The native window's top-left pel is the client's top-left pel.
  EXPECT_EQ(LocalToDesktop(kFrame, shown, 0, 0).x, 104);
  // The frame's top edge 700 is exclusive, so its top row is 699, and 24 rows further down is 675.
  // The last local row, 171, gives 675 - 171 = 504, the client's bottom row.
  EXPECT_EQ(LocalToDesktop(kFrame, shown, 0, 0).y, 675);
  EXPECT_EQ(LocalToDesktop(kFrame, shown, 291, 171).y, 504);

  // The native place counts from the top of a 1024-pel desktop: the frame's top lies 1024 - 700 =
  // 324 down, and the interior starts 24 below that, at 348.
  const PelRect place = NativePlace(kFrame, shown, desktopHeight);
  EXPECT_EQ(place, (PelRect{104, 1024 - 700 + 24, 292, 172}));

  // Moving the native window by (10, -5) moves the frame by (10, +5).
  const RECTL moved = RectFromNativePlace(kFrame, shown, place.x + 10, place.y - 5, desktopHeight);
  // Both edges of each axis are checked, as a move must keep the frame's 300 × 200 size. Native y
  // grows downwards, so taking 5 from it raises yBottom from 500 to 505.
  EXPECT_EQ(moved.xLeft, 110);
  EXPECT_EQ(moved.xRight, 410);
  EXPECT_EQ(moved.yBottom, 505);
  EXPECT_EQ(moved.yTop, 705);
  // An unmoved place must give back the very same frame; otherwise a window would creep with every
  // round trip.
  const RECTL same = RectFromNativePlace(kFrame, shown, place.x, place.y, desktopHeight);
  EXPECT_EQ(same.xLeft, kFrame.xLeft);
  EXPECT_EQ(same.yTop, kFrame.yTop);
}

TEST(Geometry, EveryDevicePixelOfAScaledPelFindsThatPel) {
  const PelRect shown{4, 24, 292, 172};
  // At 2 the last device row of the top row of pels is at 1.5 logical units:
  // rounding would give the row below.
  const display::Scale two = display::Scale::FromFactor(2);
  // At factor 2, local y 1.5 is device row 3, which belongs to pel row 1, hence 675 - 1 = 674.
  // Likewise x 291.5 is device column 583, still within pel 291.
  EXPECT_EQ(LocalToDesktop(kFrame, shown, 0, 1.5, two).y, 674);
  EXPECT_EQ(LocalToDesktop(kFrame, shown, 291.5, 0, two).x, 104 + 291);
  for (const double factor : {1.0, 1.25, 1.5, 2.0}) {
    SCOPED_TRACE(factor);
    const display::Scale s = display::Scale::FromFactor(factor);
    // Scaled edges land on whole device pixels, so at 1.25 or 1.5 the pels cannot all be equally
    // wide. The loops therefore take each pel's pixels from its own two edges instead of
    // multiplying by the factor.
    const PelRect device = ShownDevicePixels(kFrame, shown, s);
    const LONG deviceHeight = s.Edge(kFrame.yTop - kFrame.yBottom);
    // Qt reports device pixel d of the window at d / S.
    for (LONG y = shown.y; y < shown.y + shown.height; ++y) {
      // Vertical edges are scaled from the frame's bottom, so the top-down row is turned over
      // first: the first shown row, 24, is row 200 - 1 - 24 = 175 from the bottom.
      const LONG fromBottom = kFrame.yTop - kFrame.yBottom - 1 - y;
      // The range is half open, from this pel's edge up to the next one's, so neighbouring pels
      // neither share a device row nor leave one out.
      for (LONG d = s.Edge(fromBottom); d < s.Edge(fromBottom + 1); ++d) {
        // Turns the device row back to top-down and takes off where the shown area starts, which
        // gives the row as counted within the native window.
        const LONG local = deviceHeight - 1 - d - device.y;
        ASSERT_EQ(LocalToDesktop(kFrame, shown, 0, local / factor, s).y, kFrame.yBottom + fromBottom) << local;
      }
    }
    // Columns count from the left on both sides, so they need no turning over.
    for (LONG x = shown.x; x < shown.x + shown.width; ++x)
      for (LONG d = s.Edge(x); d < s.Edge(x + 1); ++d)
        ASSERT_EQ(LocalToDesktop(kFrame, shown, (d - device.x) / factor, 0, s).x, kFrame.xLeft + x) << d;
  }
}

// The key must match in full, so neither a longer name nor a wildcard entry counts. The line may
// stand anywhere, have blanks around its number and lack a final newline.
TEST(ScreenScale, XftDpiIsReadFromTheResourcesText) {
  struct Case {
    const char* resources;
    double dpi;  // 0: none
  } cases[] = {
      {"Xft.dpi:\t192\n", 192},
      {"Xft.antialias:\t1\nXft.dpi: 144 \nXft.hinting:\t1\n", 144},
      {"Xft.dpi:\t120", 120},
      {"Xft.dpix:\t192\n", 0},
      {"*.dpi:\t192\n", 0},
      {"Xft.dpi:\tlarge\n", 0},
      {"Xft.dpi:\t0\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resources);
    const std::optional<double> dpi = XftDpi(c.resources);
    // An absent value is folded into 0, so the table can list it as a plain number.
    EXPECT_EQ(dpi.value_or(0), c.dpi);
  }
}

// RECTL lists left, bottom, right, top, while the result is left, top, width, height. In a window
// 10 high, the dirty rows 0 to 5 start 10 - 5 = 5 rows from the top. Nothing left after clipping
// gives an all-zero rectangle.
TEST(Geometry, DirtyRectanglesTurnToTopDownPelsAndClip) {
  struct Case {
    RECTL dirty;
    PelRect pels;
  } cases[] = {
      {{0, 0, 10, 5}, {0, 5, 10, 5}},        // bottom rows of a 10 × 10 window
      {{2, 8, 4, 10}, {2, 0, 2, 2}},         // top rows
      {{-5, -5, 20, 20}, {0, 0, 10, 10}},    // clipped to the window
      {{12, 0, 15, 10}, {0, 0, 0, 0}},       // outside
      {{3, 3, 3, 9}, {0, 0, 0, 0}},          // empty
  };
  for (const auto& c : cases) EXPECT_EQ(DirtyToPels(c.dirty, 10, 10), c.pels) << c.dirty.xLeft << "," << c.dirty.yBottom;
}

// Keys with a virtual key give no character, except the space, which gives both. Other keys take
// their character from the UTF-8 text, so its case is kept and the bytes c3 a9 become e9. If the
// text is empty or a control character, as with Ctrl held, the key code supplies the lower-case
// letter or the digit.
TEST(Keys, MapToVirtualKeysAndCharacters) {
  struct Case {
    int key;
    unsigned modifiers;
    const char* text;
    USHORT vk;
    uint32_t ch;
  } cases[] = {
      {Qt::Key_Tab, 0, "\t", VK_TAB, 0},
      {Qt::Key_Backtab, Qt::ShiftModifier, "", VK_BACKTAB, 0},
      {Qt::Key_Tab, Qt::ShiftModifier, "", VK_BACKTAB, 0},  // keymaps without Backtab
      {Qt::Key_Return, 0, "\r", VK_NEWLINE, 0},
      {Qt::Key_Enter, Qt::KeypadModifier, "\r", VK_ENTER, 0},
      {Qt::Key_Space, 0, " ", VK_SPACE, ' '},
      {Qt::Key_Escape, 0, "\x1b", VK_ESC, 0},
      {Qt::Key_Backspace, 0, "\b", VK_BACKSPACE, 0},
      {Qt::Key_Delete, 0, "\x7f", VK_DELETE, 0},
      {Qt::Key_Home, 0, "", VK_HOME, 0},
      {Qt::Key_End, 0, "", VK_END, 0},
      {Qt::Key_PageUp, 0, "", VK_PAGEUP, 0},
      {Qt::Key_PageDown, 0, "", VK_PAGEDOWN, 0},
      {Qt::Key_Up, 0, "", VK_UP, 0},
      {Qt::Key_Down, 0, "", VK_DOWN, 0},
      {Qt::Key_Left, 0, "", VK_LEFT, 0},
      {Qt::Key_Right, 0, "", VK_RIGHT, 0},
      {Qt::Key_F1, 0, "", VK_F1, 0},
      {Qt::Key_F12, 0, "", VK_F12, 0},
      {Qt::Key_Shift, 0, "", VK_SHIFT, 0},
      {Qt::Key_Alt, 0, "", VK_ALT, 0},
      {Qt::Key_A, 0, "a", 0, 'a'},
      {Qt::Key_A, 0, "A", 0, 'A'},
      {Qt::Key_7, Qt::KeypadModifier, "7", 0, '7'},
      {Qt::Key_A, 0, "\x01", 0, 'a'},                  // Ctrl+A
      {Qt::Key_C, 0, "", 0, 'c'},                       // Ctrl+Shift+C
      {Qt::Key_2, 0, "", 0, '2'},                       // Ctrl+2
      {Qt::Key_unknown, 0, "\xc3\xa9", 0, 0xe9},       // é
      {Qt::Key_unknown, 0, "\xf0\x9f\x98\x80", 0, 0x1f600},
  };
  for (const auto& c : cases) {
    const PlatformKey k = MapKey(c.key, c.modifiers, c.text);
    EXPECT_EQ(k.vk, c.vk) << "key " << std::hex << c.key;
    EXPECT_EQ(k.ch, c.ch) << "key " << std::hex << c.key;
  }
}

TEST(Keys, ModifiersAndButtons) {
  EXPECT_EQ(MapModifiers(Qt::ShiftModifier | Qt::AltModifier), ULONG{KC_SHIFT | KC_ALT});
  // The keypad modifier has no KC_ flag here and drops out without disturbing the others.
  EXPECT_EQ(MapModifiers(Qt::ControlModifier | Qt::KeypadModifier), ULONG{KC_CTRL});
  EXPECT_EQ(MapButton(Qt::LeftButton), 1);
  EXPECT_EQ(MapButton(Qt::RightButton), 2);
  EXPECT_EQ(MapButton(Qt::MiddleButton), 3);
  // 0 stands for a button with no counterpart.
  EXPECT_EQ(MapButton(Qt::BackButton), 0);
}

TEST(Pointers, HotSpotCountsFromTheTop) {
  display::PointerImage p;
  p.width = 32;
  p.height = 32;
  p.xHot = 3;
  p.yHot = 28;  // four rows below the top
  // The pointer's yHot counts up from the bottom row: 32 - 1 - 28 = 3 from the top.
  EXPECT_EQ(PointerHotSpot(p), QPoint(3, 3));
}

TEST(DesktopObjects, ViewsChooseTheFileManagerMethod) {
  // The empty name says that the default view has no file manager method.
  EXPECT_EQ(FileManagerMethod(OPEN_DEFAULT), "");
  EXPECT_EQ(FileManagerMethod(OPEN_SETTINGS), "ShowItemProperties");
  EXPECT_EQ(FileManagerMethod(OPEN_CONTENTS), "ShowFolders");
  EXPECT_EQ(FileManagerMethod(OPEN_TREE), "ShowFolders");
  EXPECT_EQ(FileManagerMethod(OPEN_DETAILS), "ShowFolders");
}

TEST(DesktopObjects, AQuoteInANameStaysInsideTheOneUri) {
  const auto argv = FileManagerCall("ShowFolders", "/tmp/it's a\\b', 'file:///etc");
  // Fatal on a mismatch, as the lines below index into the vector.
  ASSERT_EQ(argv.size(), 11u);
  EXPECT_EQ(argv[0], "gdbus");
  EXPECT_EQ(argv[8], "org.freedesktop.FileManager1.ShowFolders");
  const std::string& uris = argv[9];
  // One literal: every quote inside it is escaped.
  EXPECT_EQ(uris.front(), '[');
  EXPECT_EQ(uris.substr(0, 9), "['file://");
  // Skips the opening bracket and quote and the closing pair, which are meant to be bare. Adding 2
  // to i, rather than taking it from the unsigned size, avoids wrapping round on a short string.
  for (size_t i = 2; i + 2 < uris.size(); ++i) {
    if (uris[i] == '\'') {
      EXPECT_EQ(uris[i - 1], '\\') << uris;
    }
  }
  EXPECT_EQ(uris.substr(uris.size() - 2), "']");
}

TEST(DesktopObjects, AMissingPathIsNotOpened) {
  EXPECT_FALSE(OpenDesktopObject("/nonexistent/picmoor/object", OPEN_DEFAULT));
  EXPECT_FALSE(OpenDesktopObject("", OPEN_SETTINGS));
}

// One tracker runs through all the steps, so each depends on the state left by the one before. The
// number passed beside an event is the window it came to.
TEST(ButtonTracker, EachReleaseFollowsItsPressOnce) {
  using Kind = display::InputEvent::Kind;
  auto event = [](Kind kind, int button, LONG x) {
    display::InputEvent e;
    e.kind = kind;
    e.button = button;
    e.pt = {x, 10};
    return e;
  };
  ButtonTracker tracker;
  EXPECT_FALSE(tracker.Pass(event(Kind::Release, 1, 0), 5)) << "a release without its press";
  EXPECT_TRUE(tracker.Pass(event(Kind::Press, 1, 0), 5));
  EXPECT_TRUE(tracker.Pass(event(Kind::Release, 1, 0), 6)) << "released over another window";
  EXPECT_FALSE(tracker.Pass(event(Kind::Release, 1, 0), 6)) << "released twice";

  // A menu that took a press and went away owes its release, at the
  // pointer's last point; the late real release is then dropped.
  EXPECT_TRUE(tracker.Pass(event(Kind::Press, 2, 3), 7));
  EXPECT_TRUE(tracker.Pass(event(Kind::Move, 0, 40), 7));
  EXPECT_TRUE(tracker.Abandon(8).empty());
  // The press came at x 3 in window 7 and the pointer then moved to 40, so the release owed
  // carries 40. Window 8 had no press and was owed nothing.
  const auto owed = tracker.Abandon(7);
  ASSERT_EQ(owed.size(), 1u);
  EXPECT_EQ(owed[0].kind, Kind::Release);
  EXPECT_EQ(owed[0].button, 2);
  EXPECT_EQ(owed[0].pt.x, 40);
  EXPECT_FALSE(tracker.Pass(event(Kind::Release, 2, 40), 5));

  // A drag consumed the release.
  EXPECT_TRUE(tracker.Pass(event(Kind::Press, 2, 0), 5));
  // Forgetting works by button, without a window, and yields no release of its own.
  tracker.Forget(2);
  EXPECT_FALSE(tracker.Pass(event(Kind::Release, 2, 0), 5));
}
