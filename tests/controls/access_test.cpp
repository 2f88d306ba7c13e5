// What the desktop's accessibility tools get from the window services: each
// top-level window's state with what its windows show, and actions done as
// the user would do them.
#include "control_fixture.h"
#include "pmgpi/pmgpi.h"
#include "pmwin/state.h"

namespace controls_test {
namespace {

using Log = std::vector<std::string>;

// A program's window that shows a 320 × 200 bitmap while `showBitmap` says
// so, and records the mouse messages it gets.
bool showBitmap = true;
// Shared by the window procedure and the tests. It outlives a single test, so a test that reads it
// empties it first.
Log& Received() {
  static Log log;
  return log;
}

// Paints the bitmap or nothing, depending on showBitmap at the time of the paint, and logs a
// double click of button 1 or a click of button 2 with its position in the window, as in "dblclk
// 20,13".
MRESULT PictureProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT: {
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
      if (showBitmap) {
        BITMAPINFOHEADER2 header{};
        header.cbFix = sizeof header;
        header.cx = 320;
        header.cy = 200;
        header.cPlanes = 1;
        header.cBitCount = 24;
        const HBITMAP hbm = GpiCreateBitmap(hps, &header, 0, nullptr, nullptr);
        // The first two points are the target's corners and the last two the source's: the whole
        // 320 × 200 bitmap is shrunk into 40 by 25. The state is expected to give the bitmap's
        // size and not the size on the screen.
        POINTL points[4] = {{0, 0}, {40, 25}, {0, 0}, {320, 200}};
        GpiWCBitBlt(hps, hbm, 4, points, ROP_SRCCOPY, BBO_IGNORE);
        // The bitmap is gone before the paint ends, so what the state says of it later cannot
        // depend on this handle.
        GpiDeleteBitmap(hbm);
      }
      WinEndPaint(hps);
      return 0;
    }
    case WM_BUTTON1DBLCLK:
    case WM_BUTTON2CLICK:
      Received().push_back((msg == WM_BUTTON1DBLCLK ? "dblclk " : "context ") +
                           std::to_string(SHORT1FROMMP(mp1)) + "," + std::to_string(SHORT2FROMMP(mp1)));
      // TRUE marks the message as handled, and it does not go on to WinDefWindowProc.
      return reinterpret_cast<MRESULT>(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Searches the direct children of the dumped window, not deeper levels. The result points into
// `top`, so it is valid only until that state is assigned again or destroyed; it is null when no
// child has the handle.
const nlohmann::json* Child(const nlohmann::json& top, HWND hwnd) {
  for (const auto& c : top["window"]["children"])
    if (c["hwnd"].get<HWND>() == hwnd) return &c;
  return nullptr;
}

class AccessTest : public ControlsTest {
 protected:
  // The size of 40 × 26 puts the middle at 20,13, which the expected mouse messages below rely on.
  HWND Picture() {
    WinRegisterClass(hab_, "Picture", PictureProc, 0, 0);
    const HWND hwnd = WinCreateWindow(owner_, "Picture", "", WS_VISIBLE, 10, 10, 40, 26, owner_, HWND_TOP, 7,
                                      nullptr, nullptr);
    // Lets the first WM_PAINT run, since a bitmap can be reported only after the window has drawn
    // it.
    Pump();
    return hwnd;
  }
};

TEST_F(AccessTest, TheStateSaysWhatBitmapAWindowShows) {
  showBitmap = true;
  const HWND picture = Picture();
  nlohmann::json state = pmwin::DumpTopLevel(owner_);
  ASSERT_NE(Child(state, picture), nullptr);
  EXPECT_EQ((*Child(state, picture))["bitmap"], nlohmann::json({320, 200}));
  EXPECT_EQ(state["window"]["hwnd"].get<HWND>(), owner_);
  EXPECT_TRUE(state.contains("focus") && state.contains("pointer"));
  // Painted again without it: it shows none.
  showBitmap = false;
  // Changing the flag alone draws nothing; the window has to be invalidated and the paint pumped
  // before the next dump.
  WinInvalidateRect(picture, nullptr, FALSE);
  Pump();
  state = pmwin::DumpTopLevel(owner_);
  EXPECT_FALSE(Child(state, picture)->contains("bitmap"));
  // Only top-level windows are described.
  EXPECT_TRUE(pmwin::DumpTopLevel(picture).empty());
  // A handle that belongs to no window gives an empty state, just as a child window does.
  EXPECT_TRUE(pmwin::DumpTopLevel(0x7777).empty());
  // The flag is a global that outlives this test, so it is put back for the tests that run after
  // it.
  showBitmap = true;
}

TEST_F(AccessTest, ActionsAreWhatTheUserWouldDo) {
  const HWND picture = Picture();
  const HWND button = Make(WC_BUTTON, Kind::Button, BS_PUSHBUTTON, 100, 10, 60, 22, 106, "~Open");
  const HWND list = Make(WC_LISTBOX, Kind::ListBox, 0, 200, 10, 100, 120, 105);
  const HWND spin = Make(WC_SPINBUTTON, Kind::SpinButton, SPBS_MASTER | SPBS_READONLY, 320, 10, 100, 22, 108);
  PCSZ programs[] = {"Viewer", "Editor"};
  WinSendMsg(spin, SPBM_SETARRAY, MPFROMP(programs), MPFROMLONG(2));
  for (const char* item : {"A.BMP", "B.BMP"}) WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(item));
  Pump();
  // Both logs start empty, so the first case does not see messages caused by filling the controls.
  Take();
  Received().clear();
  struct Case {
    const char* what;
    HWND hwnd;
    const char* action;
    // A list's item index counted from 0, or a spin button's direction, where -1 is the down
    // arrow. The other cases pass 0.
    LONG item;
    bool done;
    Log owner;
    Log picture;
  };
  // The list has two items, so index 1 is the last one and index 2 is refused. A refused action
  // must return false and also leave both logs empty.
  const Case cases[] = {
      {"a button's press is its click", button, "press", 0, true, {"WM_COMMAND 106 PUSHBUTTON"}, {}},
      {"a list item's activation is its double click", list, "activate", 1, true,
       {"WM_CONTROL 105 LN_SELECT", "WM_CONTROL 105 LN_ENTER"}, {}},
      {"no such item", list, "activate", 2, false, {}, {}},
      {"a spin button's press is its arrow's", spin, "press", -1, true,
       {"WM_CONTROL 108 SPBN_DOWNARROW", "WM_CONTROL 108 SPBN_CHANGE"}, {}},
      {"a list has no press", list, "press", 0, false, {}, {}},
      {"a program's window opens with a double click in its middle", picture, "open", 0, true, {}, {"dblclk 20,13"}},
      {"and shows its menu with a context click", picture, "menu", 0, true, {}, {"context 20,13"}},
      {"an action it does not know", picture, "press", 0, false, {}, {}},
      {"no such window", 0x7777, "press", 0, false, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pmwin::PerformAction(c.hwnd, c.action, c.item), c.done) << c.what;
    // Messages that were posted and not sent reach the window procedures only here, so the logs
    // are read after it.
    Pump();
    EXPECT_EQ(Take(), c.owner) << c.what;
    // Takes the picture's messages and empties its log in one step, so each case is compared with
    // its own messages only.
    EXPECT_EQ(std::exchange(Received(), {}), c.picture) << c.what;
  }
  // Disabled windows, or windows inside a disabled one, do nothing, as for a
  // click; nor do hidden ones.
  WinEnableWindow(button, FALSE);
  EXPECT_FALSE(pmwin::PerformAction(button, "press", 0));
  // The button is enabled again before its owner is disabled, so that each refusal has a single
  // cause.
  WinEnableWindow(button, TRUE);
  // The list and the picture stay enabled themselves; it is the window around them that makes the
  // next two actions fail.
  WinEnableWindow(owner_, FALSE);
  EXPECT_FALSE(pmwin::PerformAction(list, "activate", 0));
  EXPECT_FALSE(pmwin::PerformAction(picture, "open", 0));
  WinEnableWindow(owner_, TRUE);
  WinShowWindow(picture, FALSE);
  EXPECT_FALSE(pmwin::PerformAction(picture, "menu", 0));
  Pump();
  // One check for all four refused actions: none of them may have left a message, not even a
  // posted one.
  EXPECT_EQ(Take(), Log{});
  EXPECT_EQ(Received(), Log{});
}

}  // namespace
}  // namespace controls_test
