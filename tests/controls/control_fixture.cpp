/*
 * The base of the control tests: an owner window whose procedure turns the messages it gets into
 * lines of text, and helpers that act on the controls through the headless display's commands. A
 * test creates controls with Make, acts with Click, Key or Type, and compares what Take returns.
 * The log and the map from control id to kind live in function statics, because the window
 * procedure is a plain function without access to the fixture; SetUp empties both for each test.
 * The helpers pump the queue after an action, so its messages are in the log when they return.
 */
#include "control_fixture.h"

#include "display/headless/headless.h"
#include "pmwin/controls/control_protocol.h"

namespace controls_test {
namespace {

// WM_CONTROL carries an id and a code but no class, and codes have names only together with a
// class. The map supplies the class for an id; two controls with the same id would share the kind
// given last.
std::map<USHORT, Kind>& Kinds() {
  static std::map<USHORT, Kind> kinds;
  return kinds;
}
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// A pair that is not in the table gives the bare number, so an unexpected notice still shows in
// the failed comparison and is not lost.
std::string CodeName(Kind kind, USHORT code) {
  static const std::map<std::pair<Kind, USHORT>, const char*> names = {
      {{Kind::ListBox, LN_SELECT}, "LN_SELECT"},
      {{Kind::ListBox, LN_ENTER}, "LN_ENTER"},
      {{Kind::ListBox, LN_SETFOCUS}, "LN_SETFOCUS"},
      {{Kind::ListBox, LN_KILLFOCUS}, "LN_KILLFOCUS"},
      {{Kind::ComboBox, CBN_EFCHANGE}, "CBN_EFCHANGE"},
      {{Kind::ComboBox, CBN_LBSELECT}, "CBN_LBSELECT"},
      {{Kind::ComboBox, CBN_SHOWLIST}, "CBN_SHOWLIST"},
      {{Kind::ComboBox, CBN_ENTER}, "CBN_ENTER"},
      {{Kind::EntryField, EN_SETFOCUS}, "EN_SETFOCUS"},
      {{Kind::EntryField, EN_KILLFOCUS}, "EN_KILLFOCUS"},
      {{Kind::EntryField, EN_CHANGE}, "EN_CHANGE"},
      {{Kind::SpinButton, SPBN_UPARROW}, "SPBN_UPARROW"},
      {{Kind::SpinButton, SPBN_DOWNARROW}, "SPBN_DOWNARROW"},
      {{Kind::SpinButton, SPBN_CHANGE}, "SPBN_CHANGE"},
  };
  auto it = names.find({kind, code});
  return it != names.end() ? it->second : std::to_string(code);
}

// The virtual key wins over the character; without one, the low byte of the character code is the
// name, so typing z gives "z".
std::string KeyName(USHORT vk, USHORT ch) {
  static const std::map<USHORT, const char*> names = {
      {VK_TAB, "Tab"},       {VK_BACKTAB, "Backtab"}, {VK_NEWLINE, "Newline"}, {VK_ENTER, "Enter"},
      {VK_ESC, "Esc"},       {VK_SPACE, "Space"},     {VK_UP, "Up"},           {VK_DOWN, "Down"},
      {VK_LEFT, "Left"},     {VK_RIGHT, "Right"},     {VK_HOME, "Home"},       {VK_END, "End"},
      {VK_PAGEUP, "PageUp"}, {VK_PAGEDOWN, "PageDown"}, {VK_F4, "F4"},         {VK_BACKSPACE, "Backspace"},
      {VK_DELETE, "Delete"},
  };
  if (vk) {
    auto it = names.find(vk);
    return it != names.end() ? it->second : "vk" + std::to_string(vk);
  }
  return std::string(1, static_cast<char>(ch));
}

// The table is indexed by the command itself, so its order must follow the values of the SB_
// constants.
std::string ScrollName(USHORT cmd) {
  static const char* names[] = {"?", "SB_LINEUP", "SB_LINEDOWN", "SB_PAGEUP", "SB_PAGEDOWN",
                                "SB_SLIDERTRACK", "SB_SLIDERPOSITION", "SB_ENDSCROLL"};
  return cmd < 8 ? names[cmd] : std::to_string(cmd);
}

// Logs control notices, commands, keys and vertical scrolling, and leaves the rest to
// WinDefWindowProc. The tests compare these lines word for word, so a change of format here breaks
// their expectations.
MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CONTROL: {
      const USHORT id = SHORT1FROMMP(mp1);
      auto it = Kinds().find(id);
      const std::string code = it != Kinds().end() ? CodeName(it->second, SHORT2FROMMP(mp1))
                                                   : std::to_string(SHORT2FROMMP(mp1));
      Log().push_back("WM_CONTROL " + std::to_string(id) + " " + code);
      return 0;
    }
    case WM_COMMAND:
    case WM_SYSCOMMAND: {
      const USHORT src = SHORT1FROMMP(mp2);
      const char* source = src == CMDSRC_PUSHBUTTON ? "PUSHBUTTON" : src == CMDSRC_MENU ? "MENU" : "OTHER";
      Log().push_back(std::string(msg == WM_COMMAND ? "WM_COMMAND " : "WM_SYSCOMMAND ") +
                      std::to_string(SHORT1FROMMP(mp1)) + " " + source);
      return 0;
    }
    case WM_CHAR: {
      // Key-ups and the modifier keys themselves would only repeat the rest.
      const USHORT vk = (SHORT1FROMMP(mp1) & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
      const bool modifier = vk == VK_SHIFT || vk == VK_CTRL || vk == VK_ALT;
      if (!(SHORT1FROMMP(mp1) & KC_KEYUP) && !modifier) Log().push_back("WM_CHAR " + KeyName(vk, SHORT1FROMMP(mp2)));
      // Keys that are not logged are answered as handled too, so they do not travel on from here.
      return MRFROMLONG(TRUE);
    }
    case WM_VSCROLL:
      // The position goes through SHORT so that a negative one prints as such: 0xFFFF gives -1 and
      // not 65535.
      Log().push_back("WM_VSCROLL " + std::to_string(SHORT1FROMMP(mp1)) + " " + ScrollName(SHORT2FROMMP(mp2)) +
                      " " + std::to_string(static_cast<SHORT>(SHORT1FROMMP(mp2))));
      return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

void ControlsTest::SetUp() {
  hab_ = WinInitialize(0);
  hmq_ = WinCreateMsgQueue(hab_, 0);
  WinRegisterClass(hab_, "ControlsTestOwner", OwnerProc, 0, 0);
  owner_ = WinCreateWindow(HWND_DESKTOP, "ControlsTestOwner", "owner", WS_VISIBLE, 100, 100, 500, 400, NULLHANDLE,
                           HWND_TOP, 1, nullptr, nullptr);
  // Fatal, because without an owner no control can be made; gtest then skips the test's body.
  ASSERT_NE(owner_, NULLHANDLE);
  WinSetActiveWindow(HWND_DESKTOP, owner_);
  Pump();
  // After the pump, so that messages from creating and activating the owner do not show up in the
  // test's first Take.
  Log().clear();
  Kinds().clear();
}

void ControlsTest::TearDown() {
  // Destroys the controls with it, since they are its children. The messages this causes are
  // pumped while the queue still exists.
  WinDestroyWindow(owner_);
  Pump();
  WinDestroyMsgQueue(hmq_);
  WinTerminate(hab_);
}

// Creates a visible control with owner_ as both parent and owner, so it is placed inside that
// window and its notices reach OwnerProc. It empties the log at the end, which also discards
// messages from earlier actions that were not yet taken.
HWND ControlsTest::Make(PCSZ cls, Kind kind, ULONG style, LONG x, LONG y, LONG cx, LONG cy, USHORT id, PCSZ text) {
  // Before the creation, so that a notice sent while the control is being made already finds its
  // kind.
  Kinds()[id] = kind;
  const HWND hwnd = WinCreateWindow(owner_, cls, text, style | WS_VISIBLE, x, y, cx, cy, owner_, HWND_TOP, id,
                                    nullptr, nullptr);
  EXPECT_NE(hwnd, NULLHANDLE);
  Pump();
  Log().clear();
  return hwnd;
}

// Runs one command of the headless display and then handles the messages it caused; the answer is
// "ok" when the command worked.
std::string ControlsTest::Execute(const std::string& line) {
  const std::string answer = display::headless::Execute(line);
  Pump();
  return answer;
}

void ControlsTest::Pump() {
  QMSG q;
  // Stops after three empty looks in a row and not at the first; any message starts the count
  // again, since handling it may bring new ones.
  for (int idle = 0; idle < 3;) {
    if (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE)) {
      WinDispatchMsg(hab_, &q);
      idle = 0;
    } else {
      ++idle;
    }
  }
}

// Takes a point in the control's own coordinates, from its bottom left corner, and maps it to the
// desktop, where the click command works.
void ControlsTest::Click(HWND hwnd, LONG x, LONG y, int b) {
  POINTL pt{x, y};
  WinMapWindowPoints(hwnd, HWND_DESKTOP, &pt, 1);
  EXPECT_EQ(Execute("click " + std::to_string(b) + " " + std::to_string(pt.x) + " " + std::to_string(pt.y)), "ok");
}

void ControlsTest::DoubleClick(HWND hwnd, LONG x, LONG y) {
  POINTL pt{x, y};
  WinMapWindowPoints(hwnd, HWND_DESKTOP, &pt, 1);
  EXPECT_EQ(Execute("dblclick 1 " + std::to_string(pt.x) + " " + std::to_string(pt.y)), "ok");
}

void ControlsTest::Key(const std::string& name) { EXPECT_EQ(Execute("key " + name), "ok") << name; }
void ControlsTest::Type(const std::string& text) { EXPECT_EQ(Execute("type " + text), "ok") << text; }

// Sets the focus as a program would, without a key or a click. The log is emptied afterwards, so
// focus notices such as LN_SETFOCUS stay out of it.
void ControlsTest::Focus(HWND hwnd) {
  WinSetFocus(HWND_DESKTOP, hwnd);
  Pump();
  Log().clear();
}

// Swapping leaves the shared log empty, so a second call returns only what came in between.
std::vector<std::string> ControlsTest::Take() {
  std::vector<std::string> out;
  out.swap(Log());
  return out;
}

nlohmann::json ControlsTest::DumpOf(HWND hwnd) {
  nlohmann::json j = nlohmann::json::object();
  // The window writes into j through the pointer. That works because WinSendMsg returns only after
  // the message has been handled, while j still exists.
  WinSendMsg(hwnd, WM_PLATFORM_DUMP, MPFROMP(&j), MPVOID);
  return j;
}

std::string Text(HWND hwnd) {
  // Zeroed, so the result is an empty string if the query writes nothing.
  char buffer[512] = {};
  WinQueryWindowText(hwnd, sizeof buffer, buffer);
  return buffer;
}

// Works for combo boxes as well as list boxes, since a combo box answers the LM_ messages for its
// list.
std::vector<std::string> Items(HWND list) {
  std::vector<std::string> out;
  const LONG n = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
  for (LONG i = 0; i < n; ++i) {
    char buffer[512] = {};
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buffer), MPFROMP(buffer));
    out.push_back(buffer);
  }
  return out;
}

}  // namespace controls_test
