// The client's side of the loader handshake, in-process, with a loader of
// the test's own on a real thread that announces its queue only when the
// test lets it: a load request or a close that comes before the loader's
// queue is known is kept and delivered when it is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "app/app_state.h"
#include "doscalls/doscalls.h"

namespace {

std::promise<void> announce;
std::atomic<int> requests{0};
std::string requestedName;
std::atomic<bool> quitSeen{false};

// Announces its queue once allowed; answers every request with "nothing
// loaded"; on WM_QUIT reports its end, as the real loader does.
void StandInLoader(void* arg) {
  HWND client = static_cast<HWND>(reinterpret_cast<uintptr_t>(arg));
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  announce.get_future().wait();
  WinPostMsg(client, UM_LOADER_READY, MPFROMLONG(hmq), MPVOID);
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
    if (qmsg.msg == UM_LOAD_IMAGE) {
      requestedName = static_cast<const char*>(PVOIDFROMMP(qmsg.mp1));
      ++requests;
      WinPostMsg(client, UM_IMAGE_LOADED, MPVOID, MPVOID);
    }
  }
  quitSeen = true;
  WinPostMsg(client, UM_LOADER_ENDED, MPVOID, MPVOID);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

// The client procedure with the stand-in started instead of the loader.
MRESULT TestClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CREATE) {
    app.loaderTid = static_cast<TID>(
        _beginthread(StandInLoader, nullptr, 0x8000, reinterpret_cast<PVOID>(static_cast<uintptr_t>(hwnd))));
    return 0;
  }
  return ClientWndProc(hwnd, msg, mp1, mp2);
}

MRESULT PlainProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

class Handshake : public ::testing::Test {
 protected:
  void SetUp() override {
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    WinRegisterClass(hab_, "HandshakeClient", TestClientProc, 0, 0);
    WinRegisterClass(hab_, "Canvas", PlainProc, 0, 0);
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
    frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "HandshakeClient", "Picmoor - ", 0, NULLHANDLE, 0, &client_);
    WinSetWindowPos(frame_, NULLHANDLE, 0, 0, 430, 220, SWP_SIZE | SWP_SHOW);
    CreateChildWindows(client_);
    WinSendMsg(WinWindowFromID(client_, ID_FILES), LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP("a.bmp"));
  }

  void TearDown() override {
    WinDestroyWindow(frame_);
    WinDestroyMsgQueue(hmq_);
    WinTerminate(hab_);
  }

  // Dispatches messages until done() holds or the main loop would end;
  // false on WM_QUIT or after 5 s.
  template <typename Done>
  bool Pump(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    QMSG qmsg;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (WinPeekMsg(hab_, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
        if (qmsg.msg == WM_QUIT) {
          quit_ = true;
          return done();
        }
        WinDispatchMsg(hab_, &qmsg);
      } else {
        DosSleep(1);
      }
    }
    return true;
  }

  // Dispatches what is queued now (WM_PAINT included) and returns.
  void PumpPending() {
    QMSG qmsg;
    for (int i = 0; i < 1000 && WinPeekMsg(hab_, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE); ++i) {
      if (qmsg.msg == WM_QUIT) {
        quit_ = true;
        return;
      }
      WinDispatchMsg(hab_, &qmsg);
    }
  }

  std::string Title() {
    char title[CCHMAXPATH] = "";
    WinQueryWindowText(frame_, sizeof title, title);
    return title;
  }

  HAB hab_ = NULLHANDLE;
  HMQ hmq_ = NULLHANDLE;
  HWND frame_ = NULLHANDLE;
  HWND client_ = NULLHANDLE;
  bool quit_ = false;
};

// One scenario per process: the stand-in's promise is one-shot.
TEST_F(Handshake, EarlyLoadRequestAndCloseAreDeliveredWhenTheLoaderIsReady) {
  // The item went in before the file list's UM_INIT was taken: the
  // subclass passed the message on to the list's own procedure.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(WinWindowFromID(client_, ID_FILES), LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 1u);
  PumpPending();  // UM_INIT to the file list and anything else queued
  ASSERT_EQ(app.loaderQueue, NULLHANDLE);

  WinSendMsg(WinWindowFromID(client_, ID_FILES), LM_SELECTITEM, MPFROMLONG(0), MPFROMLONG(TRUE));
  EXPECT_EQ(app.busy, 1u) << "the selection starts a load";
  EXPECT_EQ(std::strcmp(app.loadFileName, "a.bmp"), 0);
  EXPECT_FALSE(WinIsWindowEnabled(client_));

  WinPostMsg(client_, WM_CLOSE, MPVOID, MPVOID);
  PumpPending();
  EXPECT_FALSE(quit_) << "the loader still runs, so the window stays open";
  EXPECT_EQ(Title(), "Picmoor - waiting thread termination...");
  EXPECT_EQ(requests, 0);

  announce.set_value();
  EXPECT_TRUE(Pump([this] { return quit_; })) << "the kept close reaches the loader and ends the loop";
  EXPECT_EQ(requests, 1) << "the kept request is delivered once";
  EXPECT_EQ(requestedName, "a.bmp");
  EXPECT_TRUE(quitSeen);
  EXPECT_EQ(app.busy, 0u) << "the answer ended the busy state";
  EXPECT_TRUE(WinIsWindowEnabled(client_));
  EXPECT_NE(app.loaderQueue, NULLHANDLE);
}

}  // namespace
