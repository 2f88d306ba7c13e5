// Message sequences of the window services, recorded by Recorder windows.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "recorder.h"

namespace {

// Checks the window services by the messages they cause. Recorder windows log what they receive; a
// test narrows the log with Only, acts, and compares what Take returns with a list of Steps. The
// fixture supplies a standard frame with a client and an emptied log. Messages that are sent show
// up in the log as soon as the call returns, whereas posts, timers and ordinary paints need Pump
// or a WinGetMsg loop first. Where a test needs its own reply to a message, it installs an answer
// and takes it back afterwards.
struct Step {
  HWND hwnd;
  ULONG msg;
};

// Compares window and message in order, not the parameters, which tests check themselves. A
// mismatch does not end the test, so callers that index the log afterwards check its size first.
void ExpectSequence(const std::vector<Logged>& actual, const std::vector<Step>& expected, const std::string& what) {
  bool same = actual.size() == expected.size();
  // Starting from the size comparison keeps expected[i] in range: with unequal lengths the loop
  // body never runs.
  for (size_t i = 0; same && i < actual.size(); ++i)
    same = actual[i].hwnd == expected[i].hwnd && actual[i].msg == expected[i].msg;
  std::string want;
  for (const Step& s : expected) want += "  " + MessageName(s.msg) + " to " + std::to_string(s.hwnd) + "\n";
  EXPECT_TRUE(same) << what << "\nexpected:\n" << want << "actual:\n" << Describe(actual);
}

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    hab = Recorder::Start();
    // An empty filter lets messages through instead of blocking them: the creation test sees
    // WM_CREATE and WM_SIZE without setting a filter of its own.
    Recorder::Get().Only({});
    frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "Recorder", "Test", 0, 0, 0, &client);
    // A fatal failure in SetUp makes the framework skip the test body, so no test runs with a null
    // frame.
    ASSERT_TRUE(frame);
    WinSetWindowPos(frame, 0, 10, 10, 430, 220, SWP_MOVE | SWP_SIZE);
    Pump();
    // Drops what creating and placing the frame has logged, so that a test starts with its own
    // messages.
    Recorder::Get().Clear();
  }
  HAB hab = 0;
  // A member and not a constant, because WinCreateStdWindow takes the flags by address.
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_DLGBORDER;
  HWND frame = 0, client = 0;
};

TEST_F(Messages, CreationRunsCreateInsideTheCallThenSize) {
  // The reply captures nothing, so it leaves what it saw during WM_CREATE in statics. They show
  // that parent and size are already in place at that moment.
  static HWND seenInCreate = 0;
  static RECTL sizeInCreate;
  Recorder::Get().answer = [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
    if (m == WM_CREATE) {
      seenInCreate = WinQueryWindow(h, QW_PARENT);
      WinQueryWindowRect(h, &sizeInCreate);
    }
    return WinDefWindowProc(h, m, a, b);
  };
  HWND child = MakeWindow(client, 5, 5, 40, 20, 7, client);
  Recorder::Get().answer = nullptr;
  ExpectSequence(Recorder::Get().Take(), {{child, WM_CREATE}, {child, WM_SIZE}}, "creation");
  EXPECT_EQ(seenInCreate, client);
  EXPECT_EQ(sizeInCreate.xRight, 40);
  EXPECT_EQ(sizeInCreate.yTop, 20);
}

// TRUE from WM_CREATE means refusal: the call returns 0, and no window with id 9 is left under the
// client.
TEST_F(Messages, CreateAnsweringTrueFailsTheCreation) {
  Recorder::Get().answer = [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
    return m == WM_CREATE ? MRFROMLONG(TRUE) : WinDefWindowProc(h, m, a, b);
  };
  EXPECT_EQ(MakeWindow(client, 0, 0, 10, 10, 9), 0u);
  Recorder::Get().answer = nullptr;
  EXPECT_EQ(WinWindowFromID(client, 9), 0u);
}

TEST_F(Messages, StandardFrameHasItsControlsAndClientPlaces) {
  RECTL r;
  WinQueryWindowRect(client, &r);
  // The frame is 430 × 220 with a border of 3, so the client is 430 - 6 = 424 wide and 220 - 6 -
  // 20 = 194 high, the 20 being the title bar. Upwards, the client takes 3 to 197 and the title
  // bar 197 to 217.
  EXPECT_EQ(r.xRight, 424);
  EXPECT_EQ(r.yTop, 194);
  SWP swp;
  WinQueryWindowPos(client, &swp);
  EXPECT_EQ(swp.x, 3);
  EXPECT_EQ(swp.y, 3);
  for (ULONG id : {FID_TITLEBAR, FID_SYSMENU, FID_MINMAX, FID_CLIENT})
    EXPECT_TRUE(WinWindowFromID(frame, id)) << std::hex << id;
  WinQueryWindowPos(WinWindowFromID(frame, FID_TITLEBAR), &swp);
  EXPECT_EQ(swp.y + swp.cy, 217);
  EXPECT_EQ(swp.cy, 20);
}

TEST_F(Messages, CloseFromTheSystemMenuReachesTheClientAndEndsTheLoop) {
  // The frame has a window procedure of its own, so it must be hooked for its messages to appear
  // in the log beside the client's.
  Record(frame);
  Recorder::Get().Only({WM_SYSCOMMAND, WM_CLOSE});
  WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
  QMSG q;
  int handled = 0;
  while (WinGetMsg(hab, &q, 0, 0, 0)) {
    WinDispatchMsg(hab, &q);
    // Turns an endless stream of messages into a failure when the close does not lead to WM_QUIT.
    ASSERT_LT(++handled, 100);
  }
  // WinGetMsg returns FALSE for WM_QUIT but still fills in the message.
  EXPECT_EQ(q.msg, static_cast<ULONG>(WM_QUIT));
  ExpectSequence(Recorder::Get().Take(), {{frame, WM_SYSCOMMAND}, {frame, WM_CLOSE}, {client, WM_CLOSE}}, "close");
}

TEST_F(Messages, PostsFromAnotherThreadArriveInOrderAndQuitEndsGetMsg) {
  Recorder::Get().Only({WM_USER, WM_USER + 1});
  std::thread poster([&] {
    // Two message numbers alternate while mp1 counts on, so post 5 is WM_USER + 1 with 5. The
    // check below thus also catches posts that are reordered by message number.
    for (int i = 0; i < 200; ++i) WinPostMsg(client, WM_USER + (i % 2), MPFROMLONG(i), nullptr);
    WinPostMsg(client, WM_QUIT, nullptr, nullptr);
  });
  QMSG q;
  while (WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
  // WM_QUIT is the poster's last post, so the thread is practically done when the loop ends, and
  // the join does not wait long.
  poster.join();
  const auto log = Recorder::Get().Take();
  ASSERT_EQ(log.size(), 200u) << Describe(log);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(LONGFROMMP(log[i].mp1), static_cast<ULONG>(i));
}

TEST_F(Messages, QueueOfAnotherThreadGetsQueuePostsAndSendsAnswered) {
  std::atomic<HMQ> workerQueue{0};
  std::atomic<bool> finished{false};
  // Written by the worker alone and read only after the join, so it needs no lock.
  std::vector<ULONG> got;
  // A send from the worker to the UI thread's window is answered there.
  Recorder::Get().answer = [](HWND h, ULONG msg, MPARAM a, MPARAM b) -> MRESULT {
    return msg == WM_USER + 5 ? MRFROMLONG(42) : WinDefWindowProc(h, msg, a, b);
  };
  std::thread worker([&] {
    HAB h = WinInitialize(0);
    HMQ q = WinCreateMsgQueue(h, 0);
    // Published before the send, because the UI thread waits for this handle before it posts or
    // pumps. The other way round, the two threads would wait for each other.
    workerQueue = q;
    // Blocks until the UI thread pumps. The posts 1, 2 and 3 may already wait in the worker's
    // queue by then, yet 42 comes first as the loop has not begun to read them.
    got.push_back(LONGFROMMR(WinSendMsg(client, WM_USER + 5, nullptr, nullptr)));
    QMSG qm;
    while (WinGetMsg(h, &qm, 0, 0, 0)) got.push_back(LONGFROMMP(qm.mp1));
    WinDestroyMsgQueue(q);
    WinTerminate(h);
    finished = true;
  });
  while (!workerQueue) std::this_thread::yield();
  // Queue posts name no window, so the worker reads mp1 straight from the message instead of
  // dispatching it.
  for (ULONG i = 1; i <= 3; ++i) WinPostQueueMsg(workerQueue, WM_USER, MPFROMLONG(i), nullptr);
  WinPostQueueMsg(workerQueue, WM_QUIT, nullptr, nullptr);
  // The UI thread answers the worker's send while it works off its queue.
  for (int i = 0; i < 1000 && !finished; ++i) Pump();
  worker.join();
  Recorder::Get().answer = nullptr;
  EXPECT_EQ(got, (std::vector<ULONG>{42, 1, 2, 3}));
}

TEST_F(Messages, FocusChangesSendSetFocusToTheLoserThenTheGainer) {
  HWND a = MakeWindow(client, 0, 0, 10, 10, 1, client);
  HWND b = MakeWindow(client, 20, 0, 10, 10, 2, client);
  Recorder::Get().Only({WM_SETFOCUS});
  struct Case {
    const char* name;
    HWND target;
    std::vector<Step> expected;
  };
  const Case cases[] = {
      {"to a", a, {{client, WM_SETFOCUS}, {a, WM_SETFOCUS}}},
      {"a to b", b, {{a, WM_SETFOCUS}, {b, WM_SETFOCUS}}},
      {"b again", b, {}},
      {"to nothing", 0, {{b, WM_SETFOCUS}}},
  };
  // Gives the first case a known loser; the messages of this change are cleared away.
  WinSetFocus(HWND_DESKTOP, client);
  Recorder::Get().Clear();
  HWND previous = client;
  for (const Case& c : cases) {
    WinSetFocus(HWND_DESKTOP, c.target);
    const auto log = Recorder::Get().Take();
    ExpectSequence(log, c.expected, c.name);
    // Only a change between two windows has both messages. The loser is told the gainer with
    // FALSE, the gainer the loser with TRUE.
    if (log.size() == 2) {
      EXPECT_EQ(HWNDFROMMP(log[0].mp1), c.target) << c.name;
      EXPECT_EQ(SHORT1FROMMP(log[0].mp2), FALSE) << c.name;
      EXPECT_EQ(HWNDFROMMP(log[1].mp1), previous) << c.name;
      EXPECT_EQ(SHORT1FROMMP(log[1].mp2), TRUE) << c.name;
    }
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), c.target) << c.name;
    previous = c.target;
  }
}

TEST_F(Messages, FocusInAPopupLeavesTheFrameActive) {
  WinSetActiveWindow(HWND_DESKTOP, frame);
  // The menu's parent is the desktop and its owner is the client, so it lies outside the frame's
  // window tree and could have counted as a separate window to activate.
  HWND popup = WinCreateWindow(HWND_DESKTOP, WC_MENU, nullptr, WS_VISIBLE, 0, 0, 50, 50, client, HWND_TOP, 1,
                               nullptr, nullptr);
  ASSERT_TRUE(popup);
  // Hooked after the frame was activated, so that a WM_ACTIVATE in the log could come only from
  // the focus changes below.
  Record(frame);
  Recorder::Get().Only({WM_ACTIVATE});
  WinSetFocus(HWND_DESKTOP, popup);
  WinSetFocus(HWND_DESKTOP, client);
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), frame);
  ExpectSequence(Recorder::Get().Take(), {}, "no activation change");
}

TEST_F(Messages, EnablingSendsEnableOnlyOnAChange) {
  HWND a = MakeWindow(client, 0, 0, 10, 10, 1, client);
  Recorder::Get().Only({WM_ENABLE});
  WinEnableWindow(a, FALSE);
  // Already disabled, so this call adds no message: three calls, two entries.
  WinEnableWindow(a, FALSE);
  WinEnableWindow(a, TRUE);
  const auto log = Recorder::Get().Take();
  ExpectSequence(log, {{a, WM_ENABLE}, {a, WM_ENABLE}}, "enable");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(SHORT1FROMMP(log[0].mp1), FALSE);
  EXPECT_EQ(SHORT1FROMMP(log[1].mp1), TRUE);
  EXPECT_TRUE(WinIsWindowEnabled(a));
}

TEST_F(Messages, ReparentingWithRedrawRepaintsAndIdsFollowTheParent) {
  HWND canvas = MakeWindow(client, 5, 30, 160, 160, 101, client);
  Pump();
  Recorder::Get().Only({WM_PAINT});
  ASSERT_TRUE(WinSetParent(canvas, frame, TRUE));
  // Ids are looked up among a window's children, so 101 moves from the client to the frame
  // together with the canvas.
  EXPECT_EQ(WinWindowFromID(client, 101), 0u);
  EXPECT_EQ(WinWindowFromID(frame, 101), canvas);
  EXPECT_EQ(WinQueryWindow(canvas, QW_PARENT), frame);
  EXPECT_EQ(WinQueryWindow(frame, QW_TOP), canvas);
  Pump();
  auto log = Recorder::Get().Take();
  // The client repaints where the canvas left, then the canvas paints.
  ExpectSequence(log, {{client, WM_PAINT}, {canvas, WM_PAINT}}, "to the frame");
  ASSERT_TRUE(WinSetParent(canvas, client, TRUE));
  EXPECT_EQ(WinWindowFromID(client, 101), canvas);
  Pump();
  log = Recorder::Get().Take();
  ASSERT_FALSE(log.empty());
  // On the way back only the last paint is fixed: the canvas has to come after whatever it covers.
  EXPECT_EQ(log.back().hwnd, canvas) << Describe(log);
  EXPECT_FALSE(WinSetParent(client, canvas, TRUE)) << "a window cannot go under its own child";
}

TEST_F(Messages, ZOrderInsertionAndQueries) {
  // Each HWND_BOTTOM goes below its earlier siblings, so the order from the top is top, first,
  // second, third. QW_NEXT steps down, QW_PREV up, and either gives 0 at the end.
  HWND first = MakeWindow(client, 0, 0, 5, 5, 1, client, HWND_BOTTOM);
  HWND second = MakeWindow(client, 0, 0, 5, 5, 2, client, HWND_BOTTOM);
  HWND third = MakeWindow(client, 0, 0, 5, 5, 3, client, HWND_BOTTOM);
  HWND top = MakeWindow(client, 0, 0, 5, 5, 4, client, HWND_TOP);
  struct Case {
    HWND hwnd;
    LONG cmd;
    HWND expected;
  };
  const Case cases[] = {
      {client, QW_TOP, top},      {client, QW_BOTTOM, third}, {top, QW_NEXT, first},  {first, QW_NEXT, second},
      {third, QW_NEXT, 0},        {first, QW_PREV, top},      {top, QW_PREV, 0},      {second, QW_PARENT, client},
      {second, QW_OWNER, client}, {client, QW_PARENT, frame}, {frame, QW_PARENT, HWND_DESKTOP},
  };
  for (const Case& c : cases) EXPECT_EQ(WinQueryWindow(c.hwnd, c.cmd), c.expected) << c.hwnd << " " << c.cmd;
  WinSetWindowPos(third, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
  EXPECT_EQ(WinQueryWindow(client, QW_TOP), third);
  // A window handle in place of HWND_TOP means directly behind that window: third, top, first,
  // second becomes top, first, third, second.
  WinSetWindowPos(third, first, 0, 0, 0, 0, SWP_ZORDER);
  EXPECT_EQ(WinQueryWindow(first, QW_NEXT), third);
}

TEST_F(Messages, PaintIsSynthesisedOnceAndNotWhileUpdateIsOff) {
  HWND a = MakeWindow(client, 0, 0, 50, 50, 1, client);
  Pump();
  Recorder::Get().Only({WM_PAINT});
  RECTL r1{0, 0, 10, 10}, r2{20, 20, 30, 30};
  WinInvalidateRect(a, &r1, FALSE);
  WinInvalidateRect(a, &r2, FALSE);
  Pump();
  ExpectSequence(Recorder::Get().Take(), {{a, WM_PAINT}}, "two rectangles, one paint");
  // With updates off, the invalidation causes no paint. WinShowWindow with TRUE ends that state
  // and has the window painted again.
  WinEnableWindowUpdate(a, FALSE);
  WinInvalidateRect(a, nullptr, FALSE);
  Pump();
  ExpectSequence(Recorder::Get().Take(), {}, "update off");
  WinShowWindow(a, TRUE);
  Pump();
  ExpectSequence(Recorder::Get().Take(), {{a, WM_PAINT}}, "shown again");
  WinShowWindow(a, FALSE);
  // Invalidating a hidden window queues no paint for it. The one paint comes from hiding it, which
  // uncovers a part of the client.
  WinInvalidateRect(a, nullptr, FALSE);
  Pump();
  ExpectSequence(Recorder::Get().Take(), {{client, WM_PAINT}}, "hidden: only the parent where it was");
}

TEST_F(Messages, UpdateWindowPaintsAtOnceParentsFirst) {
  HWND a = MakeWindow(client, 0, 0, 50, 50, 1, client);
  Pump();
  Recorder::Get().Only({WM_PAINT});
  WinInvalidateRect(client, nullptr, TRUE);
  // No Pump runs before the log is taken, so both paints must have happened inside this call. They
  // also use up the invalid areas, which is why Pump then finds nothing.
  WinUpdateWindow(client);
  ExpectSequence(Recorder::Get().Take(), {{client, WM_PAINT}, {a, WM_PAINT}}, "inside the call");
  Pump();
  ExpectSequence(Recorder::Get().Take(), {}, "nothing left");
}

TEST_F(Messages, DefaultProcedurePassesKeysToTheOwner) {
  HWND owned = MakeWindow(client, 0, 0, 10, 10, 1, client);
  HWND lone = MakeWindow(client, 0, 0, 10, 10, 2, 0);
  Recorder::Get().Only({WM_CHAR});
  const MPARAM mp1 = MPFROMLONG(KC_CHAR), mp2 = MPFROMLONG('x');
  WinSendMsg(owned, WM_CHAR, mp1, mp2);
  ExpectSequence(Recorder::Get().Take(), {{owned, WM_CHAR}, {client, WM_CHAR}}, "to the owners");
  // Without an owner there is nobody to pass the key to, and the default answer FALSE tells the
  // sender that it was not used.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(lone, WM_CHAR, mp1, mp2)), static_cast<ULONG>(FALSE));
}

TEST_F(Messages, TimersArriveAsTimerMessages) {
  Recorder::Get().Only({WM_TIMER});
  ASSERT_EQ(WinStartTimer(hab, client, 3, 10), 3u);
  QMSG q;
  while (WinGetMsg(hab, &q, 0, 0, 0)) {
    // Dispatched before the loop is left, or the recorder would not have seen the timer message.
    WinDispatchMsg(hab, &q);
    if (q.msg == WM_TIMER) break;
  }
  WinStopTimer(hab, client, 3);
  const auto log = Recorder::Get().Take();
  // Further ticks of the 10 ms timer may come in, so the test asks for at least one message and
  // not for an exact count.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(SHORT1FROMMP(log[0].mp1), 3);
}

TEST_F(Messages, TimersWithoutWindowGetNumbersNoOtherHolds) {
  // Without a window the id passed in is 0 and the service picks the number, which must not be 0
  // as that reports failure.
  const ULONG first = WinStartTimer(hab, NULLHANDLE, 0, 1000);
  const ULONG second = WinStartTimer(hab, NULLHANDLE, 0, 1000);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  ASSERT_TRUE(WinStopTimer(hab, NULLHANDLE, first));
  const ULONG third = WinStartTimer(hab, NULLHANDLE, 0, 1000);
  // The number of the stopped timer may be given out again, but not the one still running. A
  // service that simply counted its running timers would hand out second's number here.
  EXPECT_NE(third, second);
  // Both still run: each can be stopped once.
  EXPECT_TRUE(WinStopTimer(hab, NULLHANDLE, second));
  EXPECT_TRUE(WinStopTimer(hab, NULLHANDLE, third));
}

}  // namespace
