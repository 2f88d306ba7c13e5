// Push button, spin button and scroll bar.
#include "control_fixture.h"

namespace controls_test {
namespace {

// The ids appear as numbers in the expected log lines, as in "WM_COMMAND 106 PUSHBUTTON".
constexpr USHORT kOpen = 106, kPrograms = 108, kScroll = 120;
using Log = std::vector<std::string>;

TEST_F(ControlsTest, PushButtonCommandsByClickAndSpace) {
  // Another control that can hold the focus, to show that a click on a BS_NOPOINTERFOCUS button
  // leaves the focus where it was.
  const HWND other = Make(WC_ENTRYFIELD, Kind::EntryField, 0, 200, 5, 60, 20, 111);
  const HWND button = Make(WC_BUTTON, Kind::Button, BS_PUSHBUTTON | BS_NOPOINTERFOCUS, 5, 5, 40, 22, kOpen, "~Open");
  Focus(other);
  Click(button, 20, 11);
  EXPECT_EQ(Take(), Log{"WM_COMMAND 106 PUSHBUTTON"});
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), other);  // no focus from the pointer
  Focus(button);
  Key("Space");
  // The button has no use for Tab and passes it to its owner, which logs it as WM_CHAR.
  Key("Tab");
  EXPECT_EQ(Take(), (Log{"WM_COMMAND 106 PUSHBUTTON", "WM_CHAR Tab"}));
  // A disabled button must not send its command; the same click worked above.
  WinEnableWindow(button, FALSE);
  Click(button, 20, 11);
  EXPECT_TRUE(Take().empty());
}

class SpinButtonTest : public ControlsTest {
 protected:
  // The base class makes the owner window and the queue, so it has to run before Make.
  void SetUp() override {
    ControlsTest::SetUp();
    spin_ = Make(WC_SPINBUTTON, Kind::SpinButton, SPBS_MASTER | SPBS_READONLY, 50, 7, 115, 22, kPrograms);
  }
  // The value the program reads: numeric storage with a buffer size of 0.
  std::pair<bool, LONG> Query() {
    // Starts at neither 0 nor an index used here, so a query that writes nothing would show up as
    // 99.
    LONG value = 99;
    const bool ok = LONGFROMMR(WinSendMsg(spin_, SPBM_QUERYVALUE, MPFROMP(&value), MPFROM2SHORT(0, SPBQ_UPDATEIFVALID)));
    return {ok, value};
  }
  HWND spin_ = NULLHANDLE;
};

TEST_F(SpinButtonTest, WithoutValuesTheQueryFailsAndGivesZero) {
  // A failed query still writes to the value: the 99 has to become 0.
  EXPECT_EQ(Query(), std::make_pair(false, 0));
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(spin_, SPBM_SETCURRENTVALUE, MPFROMLONG(0), MPVOID)));
}

TEST_F(SpinButtonTest, ArrayValuesSpinAndWrap) {
  char viewer[] = "Viewer", editor[] = "Editor", paint[] = "Paint";
  PSZ names[] = {viewer, editor, paint};
  WinSendMsg(spin_, SPBM_SETARRAY, MPFROMP(names), MPFROMSHORT(3));
  viewer[0] = 'X';  // the spin button keeps copies
  EXPECT_EQ(Query(), std::make_pair(true, 0));
  EXPECT_EQ(Text(spin_), "Viewer");
  struct Step {
    ULONG msg;
    LONG arg;
    LONG value;
    const char* text;
  };
  // The value is an index from 0 and wraps at both ends. From 0, up 1 gives 1; up 2 passes the
  // last of three values and gives 0; down 1 goes below the first and gives 2; the last step sets
  // 1 directly.
  for (const Step& s : {Step{SPBM_SPINUP, 1, 1, "Editor"}, Step{SPBM_SPINUP, 2, 0, "Viewer"},
                        Step{SPBM_SPINDOWN, 1, 2, "Paint"}, Step{SPBM_SETCURRENTVALUE, 1, 1, "Editor"}}) {
    WinSendMsg(spin_, s.msg, MPFROMLONG(s.arg), MPVOID);
    EXPECT_EQ(Query(), std::make_pair(true, s.value));
    EXPECT_EQ(Text(spin_), s.text);
  }
  // The indexes run from 0 to 2, so 3 is refused, and the checks below still find value 1.
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(spin_, SPBM_SETCURRENTVALUE, MPFROMLONG(3), MPVOID)));
  // With a buffer size above 0 the query gives the text and not the index. Four bytes hold three
  // characters and the NUL, so "Editor" becomes "Edi".
  char buffer[4];
  WinSendMsg(spin_, SPBM_QUERYVALUE, MPFROMP(buffer), MPFROM2SHORT(sizeof buffer, SPBQ_DONOTUPDATE));
  EXPECT_STREQ(buffer, "Edi");
  const nlohmann::json j = DumpOf(spin_);
  EXPECT_EQ(j["values"], nlohmann::json({"Viewer", "Editor", "Paint"}));
  EXPECT_EQ(j["value"], 1);
}

TEST_F(SpinButtonTest, ArrowsAndKeys) {
  char a[] = "A", b[] = "B";
  PSZ names[] = {a, b};
  WinSendMsg(spin_, SPBM_SETARRAY, MPFROMP(names), MPFROMSHORT(2));
  Take();
  // y counts from the bottom: in a control 22 high, 17 lies in the upper half and 5 in the lower.
  // x 107 of 115 is at the right end, where the arrows are.
  Click(spin_, 107, 17);  // the upper arrow
  EXPECT_EQ(Take(), (Log{"WM_CONTROL 108 SPBN_UPARROW", "WM_CONTROL 108 SPBN_CHANGE"}));
  EXPECT_EQ(Query().second, 1);
  Click(spin_, 107, 5);  // the lower arrow
  EXPECT_EQ(Query().second, 0);
  // Drops the notices of the second click, so the log compared at the end holds the keys' messages
  // only.
  Take();
  Focus(spin_);
  Key("Down");  // wraps to the last value
  EXPECT_EQ(Query().second, 1);
  Key("Up");
  EXPECT_EQ(Query().second, 0);
  Key("Tab");
  Type("z");  // read-only: typed characters go on as well
  EXPECT_EQ(Take(), (Log{"WM_CONTROL 108 SPBN_DOWNARROW", "WM_CONTROL 108 SPBN_CHANGE", "WM_CONTROL 108 SPBN_UPARROW",
                         "WM_CONTROL 108 SPBN_CHANGE", "WM_CHAR Tab", "WM_CHAR z"}));
  EXPECT_EQ(Text(spin_), "A");
}

TEST_F(ControlsTest, ScrollBarTellsItsOwner) {
  const HWND bar = Make(WC_SCROLLBAR, Kind::ScrollBar, SBS_VERT, 300, 10, 16, 160, kScroll);
  // Position 5 in a range from 0 to 10.
  WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(5), MPFROM2SHORT(0, 10));
  WinSendMsg(bar, SBM_SETTHUMBSIZE, MPFROM2SHORT(4, 14), MPVOID);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, SBM_QUERYPOS, MPVOID, MPVOID)), 5);
  Click(bar, 8, 152);  // the upper arrow
  Click(bar, 8, 20);   // the track below the thumb
  // Each click ends with SB_ENDSCROLL, and the position stays 5 throughout: the bar only reports,
  // and moving it is left to the owner, which does nothing here.
  EXPECT_EQ(Take(), (Log{"WM_VSCROLL 120 SB_LINEUP 5", "WM_VSCROLL 120 SB_ENDSCROLL 5", "WM_VSCROLL 120 SB_PAGEDOWN 5",
                         "WM_VSCROLL 120 SB_ENDSCROLL 5"}));
  // Dragging the thumb to the bottom tracks and then positions at the end.
  WinSendMsg(bar, SBM_SETPOS, MPFROMSHORT(0), MPVOID);
  // The drag command takes desktop positions, so both ends are mapped first. With the owner at
  // 100,100 and the bar at 300,10 in it, the drag runs from 408,250 down to 408,110.
  POINTL from{8, 140}, to{8, 0};
  WinMapWindowPoints(bar, HWND_DESKTOP, &from, 1);
  WinMapWindowPoints(bar, HWND_DESKTOP, &to, 1);
  Execute("drag 1 " + std::to_string(from.x) + " " + std::to_string(from.y) + " " + std::to_string(to.x) + " " +
          std::to_string(to.y));
  const Log log = Take();
  // How many tracking messages arrive is left open; only the last two are compared. The assertion
  // also keeps the index size() - 2 in range.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 2], "WM_VSCROLL 120 SB_SLIDERPOSITION 10");
  // Back to 0, because the owner did not set the position 10 it was told of.
  EXPECT_EQ(log.back(), "WM_VSCROLL 120 SB_ENDSCROLL 0");
}

}  // namespace
}  // namespace controls_test
