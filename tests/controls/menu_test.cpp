// Menus: loading from a template, the MM_ messages, and a shown popup
// worked with keys and the mouse.
#include <functional>

#include "control_fixture.h"
#include "doscalls/doscalls.h"
#include "doscalls/resource_table.h"
#include "pmwin/controls/control_protocol.h"

namespace controls_test {
namespace {

constexpr ULONG kMenuId = 130;
constexpr char kTemplate[] =
    "submenu 131 \"~Open Object\"\n"
    "  item 132 \"~WPS Default\"\n"
    "  item 133 \"~Notebook\"\n"
    "  separator\n"
    "end\n"
    "separator\n"
    "submenu 140 \"~Copy to Clipboard\"\n"
    "  item 141 \"~Image\" disabled\n"
    "  item 142 \"~Filename\"\n"
    "end\n"
    "item 148 \"E~xit\"\n";
using Log = std::vector<std::string>;

class MenuTest : public ControlsTest {
 protected:
  void SetUp() override {
    static const RESOURCEENTRY entries[] = {
        {RT_MENU, kMenuId, reinterpret_cast<const unsigned char*>(kTemplate), sizeof kTemplate}};
    DosRegisterModuleResources(0, entries, 1);
    ControlsTest::SetUp();
    // A push button keeps the focus meanwhile: it tells nobody about it.
    focus_ = Make(WC_BUTTON, Kind::Button, 0, 10, 10, 100, 20, 111, "focus");
    Focus(focus_);
  }
  HWND Load() {
    const HWND menu = WinLoadMenu(owner_, 0, kMenuId);
    EXPECT_NE(menu, NULLHANDLE);
    return menu;
  }
  HWND Submenu(HWND menu, USHORT id) {
    MENUITEM mi{};
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), MPFROMP(&mi))));
    return mi.hwndSubMenu;
  }
  // Loads the menu, makes item 131 a conditional cascade with default 132,
  // and shows it at (50, 300) of the owner.
  HWND Show() {
    const HWND menu = Load();
    const HWND open = Submenu(menu, 131);
    WinSetWindowULong(open, QWL_STYLE, WinQueryWindowULong(open, QWL_STYLE) | MS_CONDITIONALCASCADE);
    WinSendMsg(open, MM_SETDEFAULTITEMID, MPFROMSHORT(132), MPVOID);
    EXPECT_TRUE(WinPopupMenu(owner_, owner_, menu, 50, 300, 0, PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2 | PU_KEYBOARD));
    Pump();
    return menu;
  }
  // The middle of item row r of a shown menu; rows are about 18 pels and
  // separators 6, below a 3-pel frame. `separatorsAbove` counts those above.
  void ClickItem(HWND menu, int row, int separatorsAbove, LONG x = 40) {
    Click(menu, x, Top(menu) - 3 - 18 * row - 6 * separatorsAbove - 9);
  }
  static LONG Top(HWND menu) {
    RECTL r;
    WinQueryWindowRect(menu, &r);
    return r.yTop;
  }
  HWND focus_ = NULLHANDLE;
};

TEST_F(MenuTest, EachLoadIsAFreshCopyOfTheTemplate) {
  const HWND first = Load();
  EXPECT_TRUE(LONGFROMMR(WinSendMsg(first, MM_SETITEMATTR, MPFROM2SHORT(142, TRUE), MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED))));
  MENUITEM add{MIT_END, MIS_TEXT, 0, 150, NULLHANDLE, 0};
  const HWND copy = Submenu(first, 140);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(copy, MM_INSERTITEM, MPFROMP(&add), MPFROMP("Viewer"))), 2u);
  const HWND second = Load();
  EXPECT_NE(second, first);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(Submenu(second, 140), MM_QUERYITEMCOUNT, MPVOID, MPVOID)), 2u);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(second, MM_QUERYITEMATTR, MPFROM2SHORT(142, TRUE), MPFROMSHORT(MIA_DISABLED))), 0);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(first, MM_QUERYITEMATTR, MPFROM2SHORT(142, TRUE), MPFROMSHORT(MIA_DISABLED))),
            MIA_DISABLED);
  // Without searching submenus an item of a submenu is not found.
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(first, MM_SETITEMATTR, MPFROM2SHORT(142, FALSE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED))));
  WinDestroyWindow(first);
  EXPECT_FALSE(WinIsWindow(hab_, copy));  // submenus go with their menu
  WinDestroyWindow(second);
}

TEST_F(MenuTest, QueriesDefaultsStyleAndDump) {
  const HWND menu = Load();
  MENUITEM mi{};
  EXPECT_TRUE(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(133, TRUE), MPFROMP(&mi))));
  EXPECT_EQ(mi.id, 133);
  EXPECT_EQ(mi.iPosition, 1);
  EXPECT_EQ(mi.hwndSubMenu, NULLHANDLE);
  EXPECT_FALSE(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(999, TRUE), MPFROMP(&mi))));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, MPVOID, MPVOID)), 4u);
  const HWND open = Submenu(menu, 131);
  WinSetWindowULong(open, QWL_STYLE, WinQueryWindowULong(open, QWL_STYLE) | MS_CONDITIONALCASCADE);
  WinSendMsg(open, MM_SETDEFAULTITEMID, MPFROMSHORT(133), MPVOID);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(open, MM_QUERYDEFAULTITEMID, MPVOID, MPVOID)), 133u);
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(148, TRUE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
  const nlohmann::json j = DumpOf(menu);
  ASSERT_EQ(j["items"].size(), 4u);
  EXPECT_EQ(j["items"][0]["text"], "~Open Object");
  EXPECT_EQ(j["items"][0]["submenu"].size(), 3u);
  EXPECT_TRUE(j["items"][1]["separator"]);
  EXPECT_TRUE(j["items"][2]["submenu"][0]["disabled"]);
  EXPECT_TRUE(j["items"][3]["checked"]);
  EXPECT_TRUE(j["items"][3]["submenu"].is_null());
  const nlohmann::json sub = DumpOf(open);
  EXPECT_EQ(sub["default"], 133);
  EXPECT_TRUE(sub["conditionalCascade"]);
  WinDestroyWindow(menu);
}

TEST_F(MenuTest, KeyboardChoosesAndTheMenuGoes) {
  struct Case {
    std::vector<std::string> keys;
    Log log;
  };
  const Case cases[] = {
      {{"x"}, {"WM_COMMAND 148 MENU"}},                                    // mnemonic
      {{"Down", "Newline"}, {"WM_COMMAND 132 MENU"}},                      // conditional cascade: its default
      {{"Down", "Right", "Down", "Newline"}, {"WM_COMMAND 133 MENU"}},     // its submenu by Right arrow
      {{"Down", "Down", "Right", "Down", "Newline"}, {"WM_COMMAND 142 MENU"}},  // Down skips the separator
      {{"c", "f"}, {"WM_COMMAND 142 MENU"}},
      {{"c", "i", "Esc", "Esc"}, {}},                                      // disabled: not chosen
      {{"c", "Left", "Down", "Newline"}, {"WM_COMMAND 148 MENU"}},         // Left leaves the submenu
      {{"Up", "Newline"}, {"WM_COMMAND 148 MENU"}},                        // Up wraps to the last item
      {{"Up", "Home", "Newline"}, {"WM_COMMAND 132 MENU"}},                // Home: the first item
      {{"Down", "Down", "End", "Newline"}, {"WM_COMMAND 148 MENU"}},       // End: the last item
      {{"Down", "Right", "End", "Newline"}, {"WM_COMMAND 133 MENU"}},      // in a submenu, before its separator
      {{"Esc"}, {}},
  };
  for (const Case& c : cases) {
    const HWND menu = Show();
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), menu);
    std::string keys;
    for (const std::string& k : c.keys) {
      Key(k);
      keys += k + " ";
    }
    EXPECT_EQ(Take(), c.log) << keys;
    EXPECT_FALSE(WinIsWindow(hab_, menu)) << keys;
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), focus_) << keys;
  }
}

// What the desktop's accessibility tools ask: an item chosen by its id, as
// the user would choose it, opening the submenus on the way.
TEST_F(MenuTest, AnItemPressedFromOutsideIsChosenAsTheUserWould) {
  struct Case {
    USHORT id;
    bool disableCopy;  // the submenu on the way to 142 disabled
    bool done;
    Log log;
  };
  const Case cases[] = {
      {148, false, true, {"WM_COMMAND 148 MENU"}},
      {142, false, true, {"WM_COMMAND 142 MENU"}},  // in a submenu not open yet
      {131, false, true, {"WM_COMMAND 132 MENU"}},  // a conditional cascade: its default
      {141, false, false, {}},                      // disabled
      {142, true, false, {}},                       // behind a disabled item
      {999, false, false, {}},
  };
  for (const Case& c : cases) {
    const HWND menu = Show();
    if (c.disableCopy)
      WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(140, TRUE), MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
    const bool done = LONGFROMMR(WinSendMsg(menu, WM_PLATFORM_ACTION, MPFROMLONG(PLATFORM_ACTION_PRESS), MPFROMLONG(c.id)));
    EXPECT_EQ(done, c.done) << c.id;
    Pump();
    EXPECT_EQ(Take(), c.log) << c.id;
    EXPECT_EQ(WinIsWindow(hab_, menu), !c.done) << c.id;
    for (int level = 0; level < 3 && WinIsWindow(hab_, menu); ++level) Key("Esc");
    Take();
  }
}

TEST_F(MenuTest, MouseChoosesClickOutsideCloses) {
  struct Case {
    const char* what;
    std::function<void(HWND)> act;
    Log log;
    bool stillShown;
  };
  const Case cases[] = {
      {"exit item", [&](HWND m) { ClickItem(m, 2, 1); }, {"WM_COMMAND 148 MENU"}, false},
      {"with button 2", [&](HWND m) { Click(m, 40, Top(m) - 3 - 36 - 6 - 9, 2); }, {"WM_COMMAND 148 MENU"}, false},
      {"conditional cascade text", [&](HWND m) { ClickItem(m, 0, 0); }, {"WM_COMMAND 132 MENU"}, false},
      {"outside", [&](HWND m) { Click(m, -30, -30); }, {}, false},
      {"separator", [&](HWND m) { Click(m, 40, Top(m) - 3 - 18 - 3); }, {}, true},
  };
  for (const Case& c : cases) {
    const HWND menu = Show();
    c.act(menu);
    EXPECT_EQ(Take(), c.log) << c.what;
    EXPECT_EQ(WinIsWindow(hab_, menu) && WinIsWindowVisible(menu), c.stillShown) << c.what;
    if (c.stillShown) Key("Esc");
  }
}

// A desktop (a Wayland compositor) that dismisses a menu ends the hold of
// every level at once, and tells only the levels it had mapped: whichever
// shown level hears of it, the whole menu goes, with nothing chosen.
TEST_F(MenuTest, ADismissalByTheDesktopClosesEveryLevel) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    bool toSubmenu;  // else to the first level
    bool stillShown;
  };
  const Case cases[] = {
      {"the open submenu", {"c"}, true, false},
      {"the first level, its submenu not mapped yet", {"c"}, false, false},
      {"a submenu already left: late word", {"c", "Left"}, true, true},
  };
  for (const Case& c : cases) {
    const HWND menu = Show();
    const HWND copy = Submenu(menu, 140);
    for (const std::string& k : c.keys) Key(k);
    WinPostMsg(c.toSubmenu ? copy : menu, WM_PLATFORM_DISMISS, MPVOID, MPVOID);
    Pump();
    EXPECT_EQ(Take(), Log{}) << c.what;
    EXPECT_EQ(WinIsWindow(hab_, menu) && WinIsWindowVisible(menu), c.stillShown) << c.what;
    if (c.stillShown) {
      Key("Esc");
    } else {
      EXPECT_FALSE(WinIsWindow(hab_, copy) && WinIsWindowVisible(copy)) << c.what;
      EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), focus_) << c.what;
    }
  }
}

TEST_F(MenuTest, ChoosingACascadeWhoseDefaultNamesNoItemClosesTheMenu) {
  const std::function<void(HWND)> choices[] = {
      [&](HWND m) { ClickItem(m, 0, 0); },
      [&](HWND) {
        Key("Down");
        Key("Newline");
      },
      [&](HWND) { Key("o"); },
  };
  for (const auto& choose : choices) {
    const HWND menu = Show();
    WinSendMsg(Submenu(menu, 131), MM_SETDEFAULTITEMID, MPFROMSHORT(999), MPVOID);
    choose(menu);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(WinIsWindow(hab_, menu));
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), focus_);
  }
}

TEST_F(MenuTest, CascadeArrowOpensTheSubmenuAndDisabledItemsStay) {
  const HWND menu = Show();
  RECTL r;
  WinQueryWindowRect(menu, &r);
  ClickItem(menu, 0, 0, r.xRight - 10);  // the arrow of the conditional cascade
  EXPECT_TRUE(Take().empty());
  const HWND open = Submenu(menu, 131);
  ASSERT_TRUE(WinIsWindowVisible(open));
  EXPECT_EQ(WinQueryWindow(open, QW_PARENT), HWND_DESKTOP);
  ClickItem(open, 1, 0);
  EXPECT_EQ(Take(), Log{"WM_COMMAND 133 MENU"});

  const HWND again = Show();
  ClickItem(again, 1, 1);  // "~Copy to Clipboard": opens its submenu
  const HWND copy = Submenu(again, 140);
  ASSERT_TRUE(WinIsWindowVisible(copy));
  ClickItem(copy, 0, 0);  // "~Image" is disabled
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(WinIsWindowVisible(again));
  Click(again, -30, -30);
  EXPECT_FALSE(WinIsWindow(hab_, again));
}

TEST_F(MenuTest, PressDragAndReleaseThroughACascade) {
  const HWND menu = Show();
  const auto at = [](HWND w, LONG x, LONG y) {
    POINTL p{x, y};
    WinMapWindowPoints(w, HWND_DESKTOP, &p, 1);
    return std::to_string(p.x) + " " + std::to_string(p.y);
  };
  Execute("move " + at(menu, 40, Top(menu) - 3 - 9));  // "~Open Object"
  Execute("press 1");
  Execute("move " + at(menu, 40, Top(menu) - 3 - 18 - 6 - 9));  // "~Copy to Clipboard" opens
  const HWND copy = Submenu(menu, 140);
  ASSERT_TRUE(WinIsWindowVisible(copy));
  Execute("move " + at(copy, 40, Top(copy) - 3 - 18 - 9));  // "~Filename"
  Execute("release 1");
  EXPECT_EQ(Take(), Log{"WM_COMMAND 142 MENU"});
  EXPECT_FALSE(WinIsWindow(hab_, menu));
}

TEST_F(MenuTest, SystemMenuClosesTheFrame) {
  ShowSystemMenu(owner_, 200, 400);
  Pump();
  Key("Newline");
  EXPECT_EQ(Take(), Log{"WM_SYSCOMMAND 32772 MENU"});
}

}  // namespace
}  // namespace controls_test
