// Combo boxes (drop-down and drop-down list) and the entry field inside.
#include <functional>

#include "control_fixture.h"

namespace controls_test {
namespace {

// The ids by which the owner's log tells the controls apart.
constexpr USHORT kDrives = 102;
constexpr USHORT kMask = 104;
constexpr USHORT kBelow = 103;
using Log = std::vector<std::string>;

// Combo boxes of 120 × 90: the field is the top 20 pels, its button the
// right 18; the list below fills y 0 to 70.
constexpr LONG kButtonX = 110, kFieldY = 80;
// The middle of row r in the open list, in the combo box's coordinates: down from the list's top
// at 70 by 2 for the border, 8 for half a row and 16 for each row above. Rows 0, 1 and 2 are at
// 60, 44 and 28.
LONG ListRowY(int r) { return 70 - 2 - 8 - 16 * r; }

class ComboBoxTest : public ControlsTest {
 protected:
  // Inserts the items through the combo box itself. The list is closed afterwards, and the log is
  // empty as Make left it.
  HWND MakeCombo(ULONG style, USHORT id, std::initializer_list<const char*> items) {
    const HWND combo = Make(WC_COMBOBOX, Kind::ComboBox, style, 10, 200, 120, 90, id);
    for (const char* t : items) WinSendMsg(combo, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
    return combo;
  }
  static bool IsOpen(HWND combo) { return LONGFROMMR(WinSendMsg(combo, CBM_ISLISTSHOWING, MPVOID, MPVOID)) != 0; }
  // Alt is pressed and released by commands of its own, so that Down arrives while it is held.
  // Without the release the keys that follow would count as Alt keys too.
  void AltDown() {
    Execute("key down Alt");
    Key("Down");
    Execute("key up Alt");
  }
};

TEST_F(ComboBoxTest, ListMessagesGoToItsListAndTextToItsField) {
  const HWND mask = MakeCombo(CBS_DROPDOWN, kMask, {"*.jpg", "*.png"});
  EXPECT_EQ(LONGFROMMR(WinSendMsg(mask, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 2u);
  EXPECT_EQ(Items(mask), (std::vector<std::string>{"*.jpg", "*.png"}));
  // A text that is not among the items: a CBS_DROPDOWN field is free to differ from its list.
  WinSetWindowText(mask, "*.*");
  EXPECT_EQ(Text(mask), "*.*");
  const nlohmann::json j = DumpOf(mask);
  EXPECT_EQ(j["text"], "*.*");
  EXPECT_EQ(j["items"], nlohmann::json({"*.jpg", "*.png"}));
  // Changes made by the program are not reported to the owner; only the user's are.
  EXPECT_TRUE(Take().empty());
}

TEST_F(ComboBoxTest, TypingInTheFieldThenNewline) {
  const HWND mask = MakeCombo(CBS_DROPDOWN, kMask, {});
  Focus(mask);  // the combo hands the focus to its field
  // The focus is on a child of the combo box, not on the combo box itself.
  EXPECT_EQ(WinQueryWindow(WinQueryFocus(HWND_DESKTOP), QW_PARENT), mask);
  Type("*.gif");
  EXPECT_EQ(Text(mask), "*.gif");
  // One notice for each of the five characters typed.
  EXPECT_EQ(Take(), Log(5, "WM_CONTROL 104 CBN_EFCHANGE"));
  Key("Newline");
  Key("Enter");
  Key("Tab");
  // Newline and Enter both arrive as CBN_ENTER, while Tab goes through the field and the combo box
  // to the owner.
  EXPECT_EQ(Take(), (Log{"WM_CONTROL 104 CBN_ENTER", "WM_CONTROL 104 CBN_ENTER", "WM_CHAR Tab"}));
}

TEST_F(ComboBoxTest, OpeningTheListKeepsTheFieldsCursor) {
  const HWND mask = MakeCombo(CBS_DROPDOWN, kMask, {"*.jpg"});
  Focus(mask);
  Type("ab");
  // Puts the cursor between a and b. If opening or closing the list moved it or selected the text,
  // the X would land elsewhere or replace something.
  Key("Left");
  Key("F4");
  Key("F4");
  Type("X");
  EXPECT_EQ(Text(mask), "aXb");
}

TEST_F(ComboBoxTest, OpensAndClosesByButtonKeysAndChoice) {
  const HWND drives = MakeCombo(CBS_DROPDOWNLIST, kDrives, {"C:", "D:", "E:"});
  WinSetWindowText(drives, "C:");
  Focus(drives);
  // The steps build on one another: each starts with the list open or closed as the step before
  // left it, so their order matters.
  struct Step {
    const char* what;
    std::function<void()> act;
    bool open;
    Log log;
  };
  // The log also shows what is not reported: closing the list without a choice, by button, Esc or
  // F4, gives no notice. Down moves from C: to D: and Newline accepts it; the last step clicks row
  // 2, which is E:.
  const std::vector<Step> steps = {
      {"button", [&] { Click(drives, kButtonX, kFieldY); }, true, {"WM_CONTROL 102 CBN_SHOWLIST"}},
      {"button again", [&] { Click(drives, kButtonX, kFieldY); }, false, {}},
      {"Alt+Down", [&] { AltDown(); }, true, {"WM_CONTROL 102 CBN_SHOWLIST"}},
      {"Esc", [&] { Key("Esc"); }, false, {}},
      {"F4", [&] { Key("F4"); }, true, {"WM_CONTROL 102 CBN_SHOWLIST"}},
      {"F4 again", [&] { Key("F4"); }, false, {}},
      {"F4 then Down and Newline", [&] { Key("F4"); Key("Down"); Key("Newline"); }, false,
       {"WM_CONTROL 102 CBN_SHOWLIST", "WM_CONTROL 102 CBN_LBSELECT", "WM_CONTROL 102 CBN_ENTER"}},
      {"click choice", [&] { Key("F4"); Take(); Click(drives, 40, ListRowY(2)); }, false,
       {"WM_CONTROL 102 CBN_LBSELECT", "WM_CONTROL 102 CBN_ENTER"}},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(IsOpen(drives), s.open) << s.what;
    EXPECT_EQ(Take(), s.log) << s.what;
  }
  // The last choice wins over D:, which the step with Down and Newline had set.
  EXPECT_EQ(Text(drives), "E:");
}

TEST_F(ComboBoxTest, UpAndDownChangeAClosedDropDownListWithoutEnter) {
  const HWND drives = MakeCombo(CBS_DROPDOWNLIST, kDrives, {"C:", "D:", "E:"});
  WinSetWindowText(drives, "C:");  // the program sets the current drive's text
  Focus(drives);
  // C: to D: to E: and back to D:, with one CBN_LBSELECT for each move and neither CBN_SHOWLIST
  // nor CBN_ENTER.
  Key("Down");
  Key("Down");
  Key("Up");
  EXPECT_EQ(Text(drives), "D:");
  EXPECT_FALSE(IsOpen(drives));
  EXPECT_EQ(Take(), Log(3, "WM_CONTROL 102 CBN_LBSELECT"));
}

TEST_F(ComboBoxTest, DropDownClickChoiceSetsTheFieldAndDoubleClickEnters) {
  const HWND below = Make(WC_LISTBOX, Kind::ListBox, 0, 10, 150, 120, 100, kBelow);
  WinSendMsg(below, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("under"));
  const HWND mask = MakeCombo(CBS_DROPDOWN, kMask, {"*.jpg", "*.png"});
  Focus(mask);
  Click(mask, kButtonX, kFieldY);
  // Drops the CBN_SHOWLIST of the opening, so that the next check sees the choice alone.
  Take();
  Click(mask, 40, ListRowY(1));
  EXPECT_FALSE(IsOpen(mask));
  EXPECT_EQ(Text(mask), "*.png");
  // In a CBS_DROPDOWN box a single click selects without CBN_ENTER, unlike in the drop-down list
  // tested above, where one click gives both.
  EXPECT_EQ(Take(), Log{"WM_CONTROL 104 CBN_LBSELECT"});
  // The second press of a double click stays with the combo box: it does
  // not fall through to the list below the closed box.
  Click(mask, kButtonX, kFieldY);
  Take();
  // The first press selects the row and closes the list; the second arrives after that and adds
  // CBN_ENTER.
  DoubleClick(mask, 40, ListRowY(0));
  EXPECT_FALSE(IsOpen(mask));
  EXPECT_EQ(Text(mask), "*.jpg");
  EXPECT_EQ(Take(), (Log{"WM_CONTROL 104 CBN_LBSELECT", "WM_CONTROL 104 CBN_ENTER"}));
}

TEST_F(ComboBoxTest, ClosedListAreaIsTransparentToTheMouse) {
  // Made before the combo box, so the combo box lies on top of it where the two overlap.
  const HWND below = Make(WC_LISTBOX, Kind::ListBox, 0, 10, 150, 120, 100, kBelow);
  for (const char* t : {"one", "two", "three", "four", "five", "six"}) {
    WinSendMsg(below, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
  }
  const HWND drives = MakeCombo(CBS_DROPDOWNLIST, kDrives, {"C:", "D:"});
  // Combo y 30 is desktop y 230, which is the list below's y 80.
  Click(drives, 40, 30);
  EXPECT_EQ(Take(), Log{"WM_CONTROL 103 LN_SELECT"});
  EXPECT_FALSE(IsOpen(drives));
  Key("F4");  // the focus is on the list below: F4 goes to its owner
  EXPECT_EQ(Take(), Log{"WM_CHAR F4"});
  // Opens the list by message, since the combo box does not have the focus and F4 would not reach
  // it.
  WinSendMsg(drives, CBM_SHOWLIST, MPFROMLONG(TRUE), MPVOID);
  Take();
  // While the list is open, the same area belongs to the combo box. This point also lies over the
  // list below, yet only id 102 reports.
  Click(drives, 40, ListRowY(1));
  EXPECT_EQ(Take(), (Log{"WM_CONTROL 102 CBN_LBSELECT", "WM_CONTROL 102 CBN_ENTER"}));
}

}  // namespace
}  // namespace controls_test
