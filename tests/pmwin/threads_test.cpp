// Queue threads as the driver sees them: idle, held by suspend, killed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "display/headless/headless.h"
#include "doscalls/doscalls.h"
#include "recorder.h"

namespace {

using display::headless::Execute;

// Doubles as the start signal: it turns nonzero once the worker's queue exists. It is atomic
// because the test thread polls it while the worker writes it.
std::atomic<HMQ> g_queue{0};
std::atomic<int> g_handled{0};

void Worker(void*) {
  HAB hab = WinInitialize(0);
  g_queue = WinCreateMsgQueue(hab, 0);
  QMSG q;
  while (WinGetMsg(hab, &q, 0, 0, 0)) ++g_handled;
  WinDestroyMsgQueue(g_queue);
  WinTerminate(hab);
}

TID StartWorker() {
  // Cleared before the thread starts; a handle left by an earlier test would end the wait below at
  // once, before the new queue exists.
  g_queue = 0;
  g_handled = 0;
  const int tid = _beginthread(Worker, nullptr, 0x8000, nullptr);
  while (!g_queue) std::this_thread::yield();
  return static_cast<TID>(tid);
}

TEST(Threads, WaitHoldsForBusyQueuesAndSkipsSuspendedOnes) {
  Recorder::Start();
  const TID tid = StartWorker();
  ASSERT_EQ(Execute("wait 5000"), "ok");
  ASSERT_EQ(Execute("suspend " + std::to_string(tid)), "ok");
  WinPostQueueMsg(g_queue, WM_USER, nullptr, nullptr);
  EXPECT_EQ(Execute("wait 5000"), "ok") << "a held thread does not count";
  // The message stays queued while the thread is held, and is counted only after the resume.
  EXPECT_EQ(g_handled, 0);
  ASSERT_EQ(Execute("resume " + std::to_string(tid)), "ok");
  EXPECT_EQ(Execute("wait 5000"), "ok");
  EXPECT_EQ(g_handled, 1);
  // WM_QUIT makes WinGetMsg return FALSE, so the worker leaves its loop, destroys its queue and
  // ends, and the wait below can finish.
  WinPostQueueMsg(g_queue, WM_QUIT, nullptr, nullptr);
  TID t = tid;
  DosWaitThread(&t, DCWW_WAIT);
}

TEST(Threads, AKilledQueueThreadLeavesNothingToWaitFor) {
  Recorder::Start();
  const TID tid = StartWorker();
  ASSERT_EQ(DosKillThread(tid), NO_ERROR);
  TID t = tid;
  DosWaitThread(&t, DCWW_WAIT);
  // The killed worker never reaches its own WinDestroyMsgQueue, so the failed post shows that the
  // kill itself removed the queue.
  EXPECT_FALSE(WinPostQueueMsg(g_queue, WM_USER, nullptr, nullptr)) << "its queue is gone";
  EXPECT_EQ(Execute("wait 3000"), "ok");
}

}  // namespace
