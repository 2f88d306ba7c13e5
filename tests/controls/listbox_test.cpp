// The list box: insertion, sorting, searching, text queries, notifications
// and the keys it passes on.
#include <cstring>
#include <functional>

#include "control_fixture.h"

namespace controls_test {
namespace {

constexpr USHORT kList = 105;
using Log = std::vector<std::string>;

class ListBoxTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    list_ = Make(WC_LISTBOX, Kind::ListBox, LS_NOADJUSTPOS, 10, 10, 120, 160, kList);
  }
  LONG Insert(LONG where, const char* text) {
    return static_cast<LONG>(LONGFROMMR(WinSendMsg(list_, LM_INSERTITEM, MPFROMSHORT(where), MPFROMP(text))));
  }
  LONG Selection() {
    return static_cast<LONG>(LONGFROMMR(WinSendMsg(list_, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
  }
  LONG Top() { return static_cast<LONG>(LONGFROMMR(WinSendMsg(list_, LM_QUERYTOPINDEX, MPVOID, MPVOID))); }
  void Fill(int n) {
    for (int i = 0; i < n; ++i) Insert(LIT_END, ("item" + std::to_string(100 + i)).c_str());
    Take();
  }
  // The middle of row r (0 = top visible row), in the list's coordinates.
  static LONG RowY(int r) { return 160 - 2 - 8 - 16 * r; }
  HWND list_ = NULLHANDLE;
};

TEST_F(ListBoxTest, InsertItemAtEndIndexOrSorted) {
  struct Step {
    LONG where;
    const char* text;
    LONG result;
  };
  const Step steps[] = {
      {LIT_END, "delta", 0},     {LIT_END, "Bravo", 1},        {0, "\\", 0},
      {LIT_SORTASCENDING, "charlie", 1},  // binary search over "\", delta, Bravo
      {LIT_END, "alpha", 4},     {7, "too far", LIT_ERROR},
  };
  for (const Step& s : steps) EXPECT_EQ(Insert(s.where, s.text), s.result) << s.text;
  EXPECT_EQ(Items(list_), (std::vector<std::string>{"\\", "charlie", "delta", "Bravo", "alpha"}));
}

TEST_F(ListBoxTest, MultiItemBatchesAppendThenSortTheRemainder) {
  // As the program fills a folder: a full batch in search order, then the
  // remainder sorted in among it.
  const char* batch[] = {"zeta", "eta", "Theta"};
  LBOXINFO info{LIT_END, 3, 0, 0};
  EXPECT_EQ(LONGFROMMR(WinSendMsg(list_, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(batch))), 3u);
  WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));  // "eta"
  Take();
  const char* rest[] = {"pear", "Apple", nullptr, "fig", ".."};
  info = LBOXINFO{LIT_SORTASCENDING, 5, 0, 0};
  EXPECT_EQ(LONGFROMMR(WinSendMsg(list_, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(rest))), 4u);
  // The remainder stays in order among itself; the batch keeps its order.
  EXPECT_EQ(Items(list_), (std::vector<std::string>{"..", "Apple", "zeta", "eta", "fig", "pear", "Theta"}));
  EXPECT_EQ(Selection(), 3);  // still "eta"
  // At an index a batch keeps its own order.
  const char* more[] = {"a1", "a2"};
  info = LBOXINFO{1, 2, 0, 0};
  WinSendMsg(list_, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(more));
  EXPECT_EQ(Items(list_),
            (std::vector<std::string>{"..", "a1", "a2", "Apple", "zeta", "eta", "fig", "pear", "Theta"}));
  EXPECT_EQ(Selection(), 5);
  EXPECT_TRUE(Take().empty());  // filling a list notifies nobody
}

TEST_F(ListBoxTest, QueryItemTextCopiesAtMostLengthMinusOne) {
  Insert(LIT_END, "hello");
  struct Case {
    USHORT cch;
    LONG copied;
    const char* text;
  };
  for (const Case& c : {Case{1, 0, ""}, Case{2, 1, "h"}, Case{5, 4, "hell"}, Case{6, 5, "hello"},
                        Case{260, 5, "hello"}}) {
    char buffer[300];
    std::memset(buffer, 'x', sizeof buffer);
    const LONG got = LONGFROMMR(WinSendMsg(list_, LM_QUERYITEMTEXT, MPFROM2SHORT(0, c.cch), MPFROMP(buffer)));
    EXPECT_EQ(got, c.copied) << "length " << c.cch;
    EXPECT_STREQ(buffer, c.text) << "length " << c.cch;
    EXPECT_EQ(buffer[c.cch], 'x') << "wrote past the buffer of " << c.cch;
  }
  EXPECT_EQ(LONGFROMMR(WinSendMsg(list_, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(0), MPVOID)), 5u);
  EXPECT_EQ(static_cast<LONG>(LONGFROMMR(WinSendMsg(list_, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(3), MPVOID))),
            LIT_ERROR);
}

TEST_F(ListBoxTest, SearchStringUnpacksFlagsAndStart) {
  for (const char* t : {"..", "Pictures", "pictures", "tmp"}) Insert(LIT_END, t);
  auto search = [&](USHORT flags, SHORT start, const char* text) {
    return static_cast<LONG>(LONGFROMMR(WinSendMsg(list_, LM_SEARCHSTRING, MPFROM2SHORT(flags, start), MPFROMP(text))));
  };
  EXPECT_EQ(search(LSS_CASESENSITIVE, LIT_FIRST, "pictures"), 2);
  EXPECT_EQ(search(0, LIT_FIRST, "pictures"), 1);
  EXPECT_EQ(search(0, 1, "PICTURES"), 2);
  EXPECT_EQ(search(LSS_PREFIX, 2, "pic"), 1);
  EXPECT_EQ(search(LSS_CASESENSITIVE, LIT_FIRST, "Pic"), LIT_NONE);
  EXPECT_EQ(search(0, 9, "tmp"), LIT_ERROR);
}

TEST_F(ListBoxTest, EachChangeOfSelectionSendsLnSelect) {
  Fill(6);
  struct Step {
    const char* what;
    std::function<void()> act;
    Log log;
    LONG selection;
  };
  const std::vector<Step> steps = {
      {"select 2", [&] { WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(2), MPFROMLONG(TRUE)); }, {"WM_CONTROL 105 LN_SELECT"}, 2},
      {"select 2 again", [&] { WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(2), MPFROMLONG(TRUE)); }, {}, 2},
      {"deselect", [&] { WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMLONG(FALSE)); }, {"WM_CONTROL 105 LN_SELECT"}, LIT_NONE},
      {"click row 1", [&] { Click(list_, 40, RowY(1)); }, {"WM_CONTROL 105 LN_SELECT"}, 1},
      {"Down", [&] { Key("Down"); }, {"WM_CONTROL 105 LN_SELECT"}, 2},
      {"End", [&] { Key("End"); }, {"WM_CONTROL 105 LN_SELECT"}, 5},
      {"Down at the end", [&] { Key("Down"); }, {}, 5},
      {"Home", [&] { Key("Home"); }, {"WM_CONTROL 105 LN_SELECT"}, 0},
      {"first letter", [&] { Key("I"); }, {"WM_CONTROL 105 LN_SELECT"}, 1},
      {"Newline", [&] { Key("Newline"); }, {"WM_CONTROL 105 LN_ENTER"}, 1},
      {"Enter", [&] { Key("Enter"); }, {"WM_CONTROL 105 LN_ENTER"}, 1},
      {"double click row 3", [&] { DoubleClick(list_, 40, RowY(3)); }, {"WM_CONTROL 105 LN_SELECT", "WM_CONTROL 105 LN_ENTER"}, 3},
      {"Tab goes to the owner", [&] { Key("Tab"); }, {"WM_CHAR Tab"}, 3},
      {"Esc goes to the owner", [&] { Key("Esc"); }, {"WM_CHAR Esc"}, 3},
      {"delete all", [&] { WinSendMsg(list_, LM_DELETEALL, MPVOID, MPVOID); }, {}, LIT_NONE},
  };
  Focus(list_);
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(Take(), s.log) << s.what;
    EXPECT_EQ(Selection(), s.selection) << s.what;
  }
}

TEST_F(ListBoxTest, ScrollsToKeepTheSelectionVisible) {
  Fill(50);
  Focus(list_);
  Key("End");
  const LONG rows = 50 - Top();
  EXPECT_GE(rows, 8);  // 156 pels of rows of about 16
  EXPECT_LE(rows, 10);
  EXPECT_EQ(DumpOf(list_)["top"], Top());
  Key("Home");
  EXPECT_EQ(Top(), 0);
  // A top index past the end keeps the list full.
  WinSendMsg(list_, LM_SETTOPINDEX, MPFROMSHORT(49), MPVOID);
  EXPECT_EQ(Top(), 50 - rows);
  WinSendMsg(list_, LM_SETTOPINDEX, MPFROMSHORT(0), MPVOID);
  // The scroll bar's lower arrow scrolls one row; the selection stays put.
  Click(list_, 110, 8);
  EXPECT_EQ(Top(), 1);
  EXPECT_EQ(Selection(), 0);
  // End and Home selected; scrolling itself tells the owner nothing.
  EXPECT_EQ(Take(), (Log{"WM_CONTROL 105 LN_SELECT", "WM_CONTROL 105 LN_SELECT"}));
}

// The program disables its client when a selection starts a load; dragging
// on over the list must not change the selection behind its back.
TEST_F(ListBoxTest, DraggingSelectsUntilTheOwnerDisablesUs) {
  Fill(6);
  POINTL from{40, RowY(0)}, to{40, RowY(4)};
  WinMapWindowPoints(list_, HWND_DESKTOP, &from, 1);
  WinMapWindowPoints(list_, HWND_DESKTOP, &to, 1);
  const auto at = [](const POINTL& p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
  Execute("drag 1 " + at(from) + " " + at(to));
  EXPECT_EQ(Selection(), 4);
  Take();
  POINTL second{40, RowY(1)};  // not where the last press was: no double click
  WinMapWindowPoints(list_, HWND_DESKTOP, &second, 1);
  Execute("move " + at(second));
  Execute("press 1");
  WinEnableWindow(owner_, FALSE);
  Execute("move " + at(to));
  Execute("release 1");
  WinEnableWindow(owner_, TRUE);
  EXPECT_EQ(Selection(), 1);
  EXPECT_EQ(Take(), (Log{"WM_CONTROL 105 LN_SELECT"}));
}

TEST_F(ListBoxTest, DumpShowsItemsSelectionAndTop) {
  Fill(3);
  WinSendMsg(list_, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));
  const nlohmann::json j = DumpOf(list_);
  EXPECT_EQ(j["items"], nlohmann::json({"item100", "item101", "item102"}));
  EXPECT_EQ(j["selection"], 1);
  EXPECT_EQ(j["top"], 0);
}

TEST_F(ListBoxTest, WindowWordsBelongToTheProgramAndAStaleHandleFindsNothing) {
  // A program's own value in the control's window word must not stand in
  // for the control's state.
  Fill(2);
  int mine = 0;
  EXPECT_TRUE(WinSetWindowPtr(list_, QWL_USER, &mine));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(list_, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 2u);
  EXPECT_EQ(WinQueryWindowPtr(list_, QWL_USER), &mine);
  const auto proc = reinterpret_cast<PFNWP>(WinQueryWindowPtr(list_, QWP_PFNWP));
  const HWND stale = list_;
  EXPECT_TRUE(WinDestroyWindow(stale));
  list_ = NULLHANDLE;
  EXPECT_EQ(LONGFROMMR(WinSendMsg(stale, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 0u);
  EXPECT_EQ(LONGFROMMR(proc(stale, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 0u);
}

}  // namespace
}  // namespace controls_test
