// Input routing from the headless display: mouse to the window under the
// pointer, clicks, double clicks and drags made by the platform, keys to
// the focus window.
#include <gtest/gtest.h>
#include <unistd.h>

#include "display/headless/headless.h"
#include "recorder.h"

namespace {

using display::headless::Execute;

// Feeds text commands to the headless display and checks which messages reach which window. The
// fixture builds a framed client with two overlapping children, a and b. A test executes commands,
// lets Pump work off what they queued and takes the log from the Recorder; Run bundles these steps
// for the button messages. Answer replies for the recording windows and lets a test make one of
// them transparent to the mouse through g_transparent. Double clicks depend on real time, so some
// tests sleep between clicks.
HWND g_transparent = 0;

MRESULT Answer(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_HITTEST && h == g_transparent) return MRFROMLONG(HT_TRANSPARENT);
  if (m == WM_MOUSEMOVE) return MRFROMLONG(TRUE);  // keep the pointer as it is
  return WinDefWindowProc(h, m, a, b);
}

// WM_MOUSEMOVE is left out because the commands also move the pointer, and those moves would break
// up the expected button sequences.
const std::vector<ULONG> kButtons = {WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1CLICK, WM_BUTTON1DBLCLK,
                                     WM_BUTTON2DOWN, WM_BUTTON2UP, WM_BUTTON2CLICK, WM_BEGINDRAG};

std::vector<ULONG> Messages(const std::vector<Logged>& log) {
  std::vector<ULONG> out;
  for (const Logged& m : log) out.push_back(m.msg);
  return out;
}

std::string Names(const std::vector<ULONG>& msgs) {
  std::string s;
  for (ULONG m : msgs) s += MessageName(m) + " ";
  return s;
}

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorder::Start();
    Recorder::Get().answer = Answer;
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
    frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "Recorder", "Input", 0, 0, 0, &client);
    WinSetWindowPos(frame, 0, 10, 10, 430, 220, SWP_MOVE | SWP_SIZE);
    // Client at (13, 13) on the desktop; a at client (10, 10), b over it.
    a = MakeWindow(client, 10, 10, 100, 100, 1, client);
    // On the desktop a spans 23 to 123 and b 63 to 163 both ways, so (30, 30) hits only a, while
    // (100, 100) lies in both.
    b = MakeWindow(client, 50, 50, 100, 100, 2, client, HWND_TOP);
    Pump();
  }
  // The recorder and g_transparent outlive the fixture, so the reply and the handle are taken back
  // before another test makes its windows.
  void TearDown() override {
    Recorder::Get().answer = nullptr;
    g_transparent = 0;
  }
  // The filter is set before the commands run, and the log is taken only after Pump, as the
  // messages wait in the queue until then.
  std::vector<Logged> Run(const std::vector<std::string>& commands) {
    Recorder::Get().Only(kButtons);
    for (const auto& c : commands) EXPECT_EQ(Execute(c), "ok") << c;
    Pump();
    return Recorder::Get().Take();
  }
  HWND frame = 0, client = 0, a = 0, b = 0;
};

TEST_F(Input, GesturesMakeTheirMessages) {
  struct Case {
    const char* name;
    std::vector<std::string> commands;
    std::vector<ULONG> expected;
  };
  // A move of (3, 2) between press and release still clicks, one of 10 pels does not. In a double
  // click the second press arrives as WM_BUTTON1DBLCLK in place of a down, and its release adds no
  // further click. Only button 2 starts a drag.
  const Case cases[] = {
      {"click", {"click 1 30 30"}, {WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1CLICK}},
      {"small move still clicks", {"move 30 30", "press 1", "move 33 32", "release 1"},
       {WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1CLICK}},
      {"far move is no click", {"move 30 30", "press 1", "move 40 30", "release 1"}, {WM_BUTTON1DOWN, WM_BUTTON1UP}},
      {"double click", {"dblclick 1 30 30"}, {WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1CLICK, WM_BUTTON1DBLCLK, WM_BUTTON1UP}},
      {"button 2 drag", {"drag 2 30 30 60 30"}, {WM_BUTTON2DOWN, WM_BEGINDRAG, WM_BUTTON2UP}},
      {"button 1 drag is no drag", {"drag 1 30 30 60 30"}, {WM_BUTTON1DOWN, WM_BUTTON1UP}},
  };
  for (const Case& c : cases) {
    const auto got = Messages(Run(c.commands));
    EXPECT_EQ(got, c.expected) << c.name << ": " << Names(got);
    // (600, 600) is outside the frame, which ends at (440, 230), so the pointer enters the windows
    // afresh in the next case.
    Execute("move 600 600");
    Pump();
    // Keep the next case's first press from pairing with this one.
    Execute("settle");
    usleep(550 * 1000);
  }
}

// Both clicks are queued before Pump handles them back to back. If they were timed at handling
// they would look simultaneous, and the second press would become a double click.
TEST_F(Input, ClicksAreTimedWhenTheyArriveNotWhenTheyAreHandled) {
  Recorder::Get().Only(kButtons);
  Execute("click 1 30 30");
  usleep(600 * 1000);  // the windows' thread is not looking meanwhile
  Execute("click 1 30 30");
  Pump();
  const auto got = Messages(Recorder::Get().Take());
  EXPECT_EQ(got, (std::vector<ULONG>{WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1CLICK, WM_BUTTON1DOWN, WM_BUTTON1UP,
                                     WM_BUTTON1CLICK}))
      << Names(got);
}

TEST_F(Input, MouseGoesToTheTopWindowInItsCoordinates) {
  auto log = Run({"click 1 100 100"});  // inside both: b is on top
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].hwnd, b);
  // From desktop to client to b: 100 - 13 - 50 = 37.
  EXPECT_EQ(SHORT1FROMMP(log[0].mp1), 100 - 13 - 50);
  EXPECT_EQ(SHORT2FROMMP(log[0].mp1), 100 - 13 - 50);
  // Long enough for the second click at the same spot to count as a new one, not as half of a
  // double click.
  usleep(550 * 1000);
  g_transparent = b;
  log = Run({"click 1 100 100"});
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].hwnd, a) << "a window answering HT_TRANSPARENT lets the one below have it";
}

// The disabled window is the client, not a: a disabled parent keeps buttons from its children too,
// while the move that comes with the click still reaches a.
TEST_F(Input, DisabledWindowsGetMovesButNoButtons) {
  WinEnableWindow(client, FALSE);
  Recorder::Get().Only({WM_MOUSEMOVE, WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1CLICK});
  Execute("click 1 30 30");
  Pump();
  const auto log = Recorder::Get().Take();
  ASSERT_EQ(Messages(log), (std::vector<ULONG>{WM_MOUSEMOVE})) << Describe(log);
  EXPECT_EQ(log[0].hwnd, a);
}

TEST_F(Input, CaptureTakesEverything) {
  WinSetCapture(HWND_DESKTOP, a);
  auto log = Run({"click 1 200 200"});
  // Released before the assertions, since a failing ASSERT leaves the test at once and would keep
  // the capture set.
  WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  ASSERT_FALSE(log.empty());
  for (const Logged& m : log) EXPECT_EQ(m.hwnd, a) << MessageName(m.msg);
  // (200, 200) is outside a, so the position goes beyond its 100 pels: 200 - 13 - 10 = 177.
  EXPECT_EQ(SHORT1FROMMP(log[0].mp1), 200 - 13 - 10);
}

TEST_F(Input, TheCaptureWindowGetsTheReleaseEvenWhenDisabledMeanwhile) {
  WinSetCapture(HWND_DESKTOP, a);
  Recorder::Get().Only(kButtons);
  Execute("move 30 30");
  Execute("press 1");
  // The press has to be handled while the client is still enabled; only the release then meets a
  // disabled parent.
  Pump();
  WinEnableWindow(client, FALSE);  // as a program does when a click starts a long job
  Execute("release 1");
  Pump();
  WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  const auto got = Messages(Recorder::Get().Take());
  EXPECT_EQ(got, (std::vector<ULONG>{WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1CLICK})) << Names(got);
}

TEST_F(Input, KeysReachTheFocusWindowWithTheirFlags) {
  WinSetFocus(HWND_DESKTOP, a);
  struct Case {
    std::vector<std::string> commands;
    USHORT flags;  // of the key-down
    USHORT ch;
    USHORT vk;
  };
  // Tab with Shift held and the Backtab key give the same message: VK_BACKTAB, no character and no
  // KC_CHAR. Ctrl+c keeps the plain 'c' and is told apart by KC_CTRL.
  const Case cases[] = {
      {{"key Tab"}, KC_CHAR | KC_VIRTUALKEY | KC_SCANCODE, '\t', VK_TAB},
      {{"key Newline"}, KC_CHAR | KC_VIRTUALKEY | KC_SCANCODE, '\r', VK_NEWLINE},
      {{"key Down"}, KC_VIRTUALKEY | KC_SCANCODE, 0, VK_DOWN},
      {{"key x"}, KC_CHAR | KC_SCANCODE, 'x', 0},
      {{"key Backtab"}, KC_VIRTUALKEY | KC_SCANCODE | KC_SHIFT, 0, VK_BACKTAB},
      {{"key down Shift", "key Tab", "key up Shift"}, KC_VIRTUALKEY | KC_SCANCODE | KC_SHIFT, 0, VK_BACKTAB},
      {{"key down Ctrl", "key c", "key up Ctrl"}, KC_CHAR | KC_SCANCODE | KC_CTRL, 'c', 0},
  };
  for (const Case& c : cases) {
    Recorder::Get().Only({WM_CHAR});
    for (const auto& cmd : c.commands) ASSERT_EQ(Execute(cmd), "ok") << cmd;
    Pump();
    auto log = Recorder::Get().Take();
    // Modifier keys arrive too; look at the key itself.
    std::erase_if(log, [](const Logged& m) {
      const USHORT vk = SHORT2FROMMP(m.mp2);
      // A key that a does not handle is passed on by the default procedure to its owner, the
      // client, which records it again; those copies are dropped here.
      return vk == VK_CTRL || vk == VK_SHIFT || m.hwnd != WinQueryFocus(HWND_DESKTOP);
    });
    // What remains is the key going down and coming up.
    ASSERT_EQ(log.size(), 2u) << c.commands.front() << "\n" << Describe(log);
    EXPECT_EQ(SHORT1FROMMP(log[0].mp1), c.flags) << c.commands.front();
    EXPECT_EQ(CHAR3FROMMP(log[0].mp1), 1) << "repeat count";
    EXPECT_EQ(SHORT1FROMMP(log[0].mp2), c.ch) << c.commands.front();
    EXPECT_EQ(SHORT2FROMMP(log[0].mp2), c.vk) << c.commands.front();
    // The release repeats the flags of the press, so for Tab the expected value is KC_CHAR |
    // KC_VIRTUALKEY | KC_SCANCODE with KC_KEYUP and KC_PREVDOWN added.
    EXPECT_EQ(SHORT1FROMMP(log[1].mp1), c.flags | KC_KEYUP | KC_PREVDOWN) << c.commands.front();
  }
}

TEST_F(Input, PressInAFrameActivatesIt) {
  ULONG flags = FCF_TITLEBAR | FCF_DLGBORDER;
  HWND other = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "Recorder", "Other", 0, 0, 0, nullptr);
  WinSetWindowPos(other, 0, 600, 300, 200, 200, SWP_MOVE | SWP_SIZE);
  // The other frame must not be active beforehand, or the click at its middle would prove nothing.
  WinSetActiveWindow(HWND_DESKTOP, frame);
  Pump();
  Execute("click 1 700 400");
  Pump();
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), other);
  EXPECT_EQ(WinQueryWindow(HWND_DESKTOP, QW_TOP), other);
}

}  // namespace
