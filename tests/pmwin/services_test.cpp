// Window text, window words, stale handles, pointers and the clipboard.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "display/headless/headless.h"
#include "doscalls/doscalls.h"
#include "pmgpi/gpi_surface.h"
#include "recorder.h"

namespace {

using display::headless::Execute;

// The reply to "dump" carries three characters ahead of the JSON, which have to go before parsing;
// a reply that is not JSON after them throws and fails the test.
nlohmann::json Dump() { return nlohmann::json::parse(Execute("dump").substr(3)); }

class Services : public ::testing::Test {
 protected:
  // Each test gets a new 50 by 50 window with id 7 at the desktop's origin; the coordinates and
  // ids expected below build on that.
  void SetUp() override {
    hab = Recorder::Start();
    window = MakeWindow(HWND_DESKTOP, 0, 0, 50, 50, 7);
  }
  HAB hab = 0;
  HWND window = 0;
};

TEST_F(Services, WindowTextIsCutToTheBufferWithItsNul) {
  WinSetWindowText(window, "Picmoor - C:\\");
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // The length counts the NUL: 5 leaves room for "Picm" and its terminator in buf[0] to buf[4], so
  // buf[5] must still hold the fill byte.
  EXPECT_EQ(WinQueryWindowText(window, 5, buf), 4);
  EXPECT_STREQ(buf, "Picm");
  EXPECT_EQ(buf[5], 'x') << "nothing written past the given length";
  EXPECT_EQ(WinQueryWindowText(window, 0, buf), 0);
  EXPECT_EQ(WinQueryWindowTextLength(window), 13);
}

TEST_F(Services, WindowWordsStyleAndIdentity) {
  int value = 0;
  EXPECT_TRUE(WinSetWindowPtr(window, QWL_USER, &value));
  EXPECT_EQ(WinQueryWindowPtr(window, QWL_USER), &value);
  EXPECT_FALSE(WinSetWindowPtr(window, 64, &value)) << "past the class's window words";
  EXPECT_EQ(WinQueryWindowUShort(window, QWS_ID), 7);
  // The style is read, changed and written back whole, so that the other style bits survive.
  WinSetWindowULong(window, QWL_STYLE, WinQueryWindowULong(window, QWL_STYLE) | 0x40);
  EXPECT_EQ(WinQueryWindowULong(window, QWL_STYLE) & 0x40, 0x40u);
  char name[32];
  EXPECT_GT(WinQueryClassName(window, sizeof name, name), 0);
  EXPECT_STREQ(name, "Recorder");
  EXPECT_EQ(WinQueryAnchorBlock(window), hab);
}

TEST_F(Services, PointsMapBetweenWindowsAndFindTheirWindow) {
  WinSetWindowPos(window, 0, 100, 200, 50, 50, SWP_MOVE | SWP_SHOW);
  HWND child = MakeWindow(window, 10, 20, 20, 20, 8);
  POINTL p{1, 2};
  // The offsets of the child and its parent add up: 1 + 10 + 100 = 111 and 2 + 20 + 200 = 222.
  // Mapping back into the parent takes off only its own 100 and 200, which leaves 11 and 22.
  WinMapWindowPoints(child, HWND_DESKTOP, &p, 1);
  EXPECT_EQ(p.x, 111);
  EXPECT_EQ(p.y, 222);
  WinMapWindowPoints(HWND_DESKTOP, window, &p, 1);
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 22);
  struct Case {
    HWND in;
    POINTL pt;
    BOOL children;
    HWND expected;
  };
  // Desktop point (115, 225) is (15, 25) in the window, inside the child that covers 10 to 30 and
  // 20 to 40. Without the children flag the search stops at the direct child of the window asked.
  // A point in no child gives that window itself, and one outside it gives 0.
  const Case cases[] = {
      {HWND_DESKTOP, {115, 225}, TRUE, child}, {HWND_DESKTOP, {115, 225}, FALSE, window},
      {window, {15, 25}, TRUE, child},         {window, {45, 45}, TRUE, window},
      {window, {60, 10}, TRUE, 0},             {HWND_DESKTOP, {5, 5}, TRUE, HWND_DESKTOP},
  };
  for (const Case& c : cases) {
    // The call takes a pointer to a mutable point, so it gets a copy and the table stays const.
    POINTL pt = c.pt;
    EXPECT_EQ(WinWindowFromPoint(c.in, &pt, c.children), c.expected) << c.pt.x << "," << c.pt.y;
  }
}

// Each call has to report failure through its own return type: FALSE, a zero length, a null result
// or a null handle.
TEST_F(Services, StaleHandlesFailWithoutHarm) {
  WinDestroyWindow(window);
  char buf[4];
  RECTL r;
  EXPECT_FALSE(WinIsWindow(hab, window));
  EXPECT_FALSE(WinSetWindowText(window, "x"));
  EXPECT_EQ(WinQueryWindowText(window, sizeof buf, buf), 0);
  EXPECT_FALSE(WinQueryWindowRect(window, &r));
  EXPECT_FALSE(WinPostMsg(window, WM_USER, nullptr, nullptr));
  EXPECT_EQ(WinSendMsg(window, WM_USER, nullptr, nullptr), nullptr);
  EXPECT_EQ(WinQueryWindow(window, QW_PARENT), 0u);
  EXPECT_FALSE(WinSetFocus(HWND_DESKTOP, window));
  EXPECT_EQ(WinBeginPaint(window, NULLHANDLE, nullptr), 0u);
  // This value stands for a pointer handle that does not exist, unlike the window handle above,
  // which was once valid.
  EXPECT_FALSE(WinSetPointer(HWND_DESKTOP, 0x7777));
}

TEST_F(Services, SystemPointersStayAndTheDumpNamesThePointer) {
  const HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
  ASSERT_TRUE(wait);
  EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, wait));
  EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), wait);
  EXPECT_EQ(Dump()["pointer"], "wait");
  // System pointers are shared, so destroying one is refused and a later query still returns the
  // same handle.
  EXPECT_FALSE(WinDestroyPointer(wait));
  EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE), wait);
  EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, 0, 4242), 0u) << "no such resource";
  WinAlarm(HWND_DESKTOP, WA_WARNING);
  WinAlarm(HWND_DESKTOP, WA_WARNING);
  EXPECT_EQ(Dump()["alarms"], 2);
}

// Returns the text in a giveable shared block, the form in which the clipboard takes CFI_POINTER
// data. The caller does not free it: once set, the block belongs to the clipboard.
PVOID SharedText(const char* text) {
  PVOID mem = nullptr;
  DosAllocSharedMem(&mem, nullptr, static_cast<ULONG>(std::strlen(text) + 1),
                    PAG_COMMIT | PAG_READ | PAG_WRITE | OBJ_GIVEABLE);
  std::strcpy(static_cast<char*>(mem), text);
  return mem;
}

TEST_F(Services, ClipboardHoldsWhatWasSetAndIsOneThreadsAtATime) {
  ASSERT_TRUE(WinOpenClipbrd(hab));
  // Starts as true, so that only a refused open in the other thread can satisfy the check. The
  // join makes sure that the result is there before it is read.
  bool otherOpened = true;
  std::thread([&] { otherOpened = WinOpenClipbrd(0); }).join();
  EXPECT_FALSE(otherOpened);
  WinEmptyClipbrd(hab);
  EXPECT_TRUE(WinSetClipbrdData(hab, reinterpret_cast<uintptr_t>(SharedText("first")), CF_TEXT, CFI_POINTER));
  // Replacing the text frees the old block; the clipboard owns the new one.
  EXPECT_TRUE(WinSetClipbrdData(hab, reinterpret_cast<uintptr_t>(SharedText("C:\\a.jpg")), CF_TEXT, CFI_POINTER));
  const uint32_t pels[] = {0x112233, 0x445566};
  const HBITMAP hbm = gpi::CreateBitmapFromPels(pels, 2, 1);
  EXPECT_TRUE(WinSetClipbrdData(hab, hbm, CF_BITMAP, CFI_HANDLE));
  EXPECT_TRUE(WinCloseClipbrd(hab));
  // The refused call must not disturb what is held: the text set before closing is still read back
  // below, without opening the clipboard again.
  EXPECT_FALSE(WinSetClipbrdData(hab, 0, CF_TEXT, CFI_POINTER)) << "not open";
  EXPECT_STREQ(reinterpret_cast<const char*>(WinQueryClipbrdData(hab, CF_TEXT)), "C:\\a.jpg");
  const nlohmann::json clip = Dump()["clipboard"];
  EXPECT_EQ(clip["text"], "C:\\a.jpg");
  EXPECT_EQ(clip["bitmap"]["cx"], 2);
  EXPECT_EQ(clip["bitmap"]["cy"], 1);
  // Only the length is checked: a SHA-256 digest is 32 bytes, thus 64 hex digits.
  EXPECT_EQ(clip["bitmap"]["sha256"].get<std::string>().size(), 64u);
  // Emptying deletes the bitmap that the clipboard owned.
  ASSERT_TRUE(WinOpenClipbrd(hab));
  WinEmptyClipbrd(hab);
  WinCloseClipbrd(hab);
  // Asking for the bitmap's header tests whether the handle is still alive; cbFix has to hold the
  // structure's size before the call.
  BITMAPINFOHEADER2 h{};
  h.cbFix = sizeof h;
  EXPECT_FALSE(GpiQueryBitmapInfoHeader(hbm, &h));
  EXPECT_EQ(Dump()["clipboard"], nlohmann::json::object());
}

TEST_F(Services, DumpAsksEveryWindowForItsOwnFields) {
  // The dump sends each window message 0x0FF0 with mp1 pointing to a JSON object, and whatever the
  // window adds there appears in its entry. The lambda captures nothing because answer is a plain
  // function pointer.
  Recorder::Get().answer = [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
    if (m == 0x0FF0) (*static_cast<nlohmann::json*>(a))["mine"] = h;
    return WinDefWindowProc(h, m, a, b);
  };
  HWND child = MakeWindow(window, 1, 2, 3, 4, 8);
  const nlohmann::json dump = Dump();
  // Reset before the checks, since the recorder outlives this test and later windows would go on
  // using the answer.
  Recorder::Get().answer = nullptr;
  const nlohmann::json& top = dump["windows"][0];
  EXPECT_EQ(top["mine"], window);
  EXPECT_EQ(top["children"][0]["mine"], child);
  EXPECT_EQ(top["children"][0]["rect"], nlohmann::json::array({1, 2, 3, 4}));
  EXPECT_EQ(top["class"], "Recorder");
}

}  // namespace
