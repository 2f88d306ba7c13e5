/*
 * Starts real threads through the platform calls and checks their ids, waiting, killing,
 * suspending and priorities. Most tests run Looper, which publishes its ids and progress in a
 * Shared and passes a checkpoint on each lap; the test polls those values before it acts on the
 * thread. State is also read back from the display dump and from Linux's own scheduler. One test
 * works in a forked child, as it gives up privileges.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "display/display.h"
#include "doscalls/doscalls.h"
#include "doscalls/thread_control.h"

namespace {

using namespace std::chrono_literals;

// Written by the thread and read by the test without a lock, hence the atomics. It lives on the
// test's stack, so the thread has to be waited for before the test returns.
struct Shared {
  std::atomic<int> laps{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> unwound{false};
  std::atomic<pid_t> linuxTid{0};
  std::atomic<TID> tid{0};
};

// Its destructor shows that a killed thread unwound its stack instead of just stopping.
struct Unwind {
  Shared& s;
  ~Unwind() { s.unwound = true; }
};

// Loops on platform calls until told to stop.
void Looper(void* arg) {
  auto& s = *static_cast<Shared*>(arg);
  // In place before the ids and laps are published, so a test that has seen one of them can rely
  // on unwound being set at the end.
  Unwind guard{s};
  s.linuxTid = gettid();
  s.tid = dos::CurrentTid();
  while (!s.stop) {
    // Kill and suspend take hold here; a loop without this call would run on regardless.
    dos::Checkpoint();
    ++s.laps;
    std::this_thread::sleep_for(1ms);
  }
}

TID Start(Shared& s) {
  int tid = _beginthread(Looper, nullptr, 16384, &s);
  // Id 1 belongs to the main thread, and a failed start returns -1.
  EXPECT_GT(tid, 1);
  return static_cast<TID>(tid);
}

// Polls about once a millisecond for some 5 seconds at least, and returns as soon as the condition
// holds. The last call covers a change during the final sleep.
bool Eventually(const std::function<bool()>& f) {
  for (int i = 0; i < 5000 && !f(); ++i) std::this_thread::sleep_for(1ms);
  return f();
}

std::string DumpedState(TID tid) {
  auto dump = display::DumpSections();
  for (auto& t : dump["threads"]) {
    if (t["tid"] == tid) return t["state"];
  }
  return "absent";
}

TEST(Threads, IdsWaitAndNoWait) {
  EXPECT_EQ(dos::CurrentTid(), 1u) << "the main thread";
  Shared s;
  TID tid = Start(s);
  // _beginthread may return before the new thread has stored its id.
  ASSERT_TRUE(Eventually([&] { return s.tid != 0u; }));
  EXPECT_EQ(s.tid.load(), tid);
  TID t = tid;
  EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
  EXPECT_EQ(DumpedState(tid), "running");
  s.stop = true;
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
  // Waiting for a thread that has already ended succeeds again, and the dump still lists it.
  EXPECT_EQ(DosWaitThread(&t, DCWW_NOWAIT), NO_ERROR);
  EXPECT_EQ(DumpedState(tid), "ended");

  TID unknown = 4242;
  EXPECT_EQ(DosWaitThread(&unknown, DCWW_NOWAIT), ERROR_INVALID_THREADID);
  // Thread 1 is the caller, and waiting for itself could never end.
  TID self = 1;
  EXPECT_EQ(DosWaitThread(&self, DCWW_WAIT), ERROR_INVALID_THREADID);
}

// These threads do not come from _beginthread. The ids must differ even if the first thread is
// gone before the second asks.
TEST(Threads, OtherThreadsGetIdsOnFirstUse) {
  std::set<TID> ids;
  std::mutex lock;
  std::thread a([&] { std::lock_guard g(lock); ids.insert(dos::CurrentTid()); });
  std::thread b([&] { std::lock_guard g(lock); ids.insert(dos::CurrentTid()); });
  a.join();
  b.join();
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_FALSE(ids.count(1));
}

TEST(Threads, KilledThreadEndsAtItsNextCheckpointAndUnwinds) {
  Shared s;
  TID tid = Start(s);
  ASSERT_TRUE(Eventually([&] { return s.laps > 0; }));
  EXPECT_EQ(DosKillThread(tid), NO_ERROR);
  TID t = tid;
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
  EXPECT_TRUE(s.unwound);
  EXPECT_EQ(DosKillThread(tid), ERROR_INVALID_THREADID) << "already ended";
  EXPECT_EQ(DosKillThread(1), ERROR_INVALID_THREADID);
  EXPECT_EQ(DosKillThread(4242), ERROR_INVALID_THREADID);
}

TEST(Threads, KillReachesAThreadBlockedInAPlatformWait) {
  Shared s;
  std::atomic<TID> woken{0};
  // The hook captures a local variable, so it is taken out again at the end of the test.
  dos::SetWakeHook([&](TID tid) { woken = tid; });
  int tid = _beginthread(
      [](void* arg) {
        auto& sh = *static_cast<Shared*>(arg);
        Unwind guard{sh};
        sh.tid = dos::CurrentTid();
        DosSleep(60000);
      },
      nullptr, 0, &s);
  ASSERT_GT(tid, 1);
  ASSERT_TRUE(Eventually([&] { return s.tid != 0u; }));
  // The id is stored just before the sleep begins, so this gives the thread time to block in it.
  std::this_thread::sleep_for(20ms);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(DosKillThread(tid), NO_ERROR);
  TID t = tid;
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
  // Half of the 60 seconds asked for: a thread that slept its time out would fail, while a slow
  // machine still passes.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_TRUE(s.unwound);
  EXPECT_EQ(woken.load(), static_cast<TID>(tid));
  dos::SetWakeHook(nullptr);
}

TEST(Threads, SuspendHoldsAtCheckpointUntilResumed) {
  Shared s;
  TID tid = Start(s);
  ASSERT_TRUE(Eventually([&] { return s.laps > 0; }));
  ASSERT_TRUE(dos::SuspendThread(tid));
  EXPECT_EQ(DumpedState(tid), "suspended");
  std::this_thread::sleep_for(30ms);  // let it reach its checkpoint
  int held = s.laps;
  std::this_thread::sleep_for(50ms);
  // One lap is allowed, as a thread already past its checkpoint still counts that lap before it is
  // held at the next.
  EXPECT_LE(s.laps - held, 1);
  ASSERT_TRUE(dos::ResumeThread(tid));
  EXPECT_TRUE(Eventually([&] { return s.laps > held + 5; }));
  EXPECT_FALSE(dos::SuspendThread(4242));

  // A suspended thread can still be killed.
  ASSERT_TRUE(dos::SuspendThread(tid));
  // The stop flag is never set here, so only the kill can end the held thread.
  ASSERT_EQ(DosKillThread(tid), NO_ERROR);
  TID t = tid;
  EXPECT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
}

TEST(Threads, PrioritiesReachLinuxScheduling) {
  Shared s;
  TID tid = Start(s);
  ASSERT_TRUE(Eventually([&] { return s.linuxTid != 0; }));
  pid_t ltid = s.linuxTid;
  // On Linux the nice value belongs to the single thread, so the thread's own id is asked about.
  auto niceOf = [&] { return getpriority(PRIO_PROCESS, static_cast<id_t>(ltid)); };

  ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 15, tid), NO_ERROR);
  EXPECT_EQ(sched_getscheduler(ltid), SCHED_IDLE);

  // High: a raise that only a privileged process gets.
  APIRET rc = DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 15, tid);
  // Both outcomes are right, depending on the privileges the tests run with. A granted raise shows
  // as a negative nice value.
  if (rc == NO_ERROR) {
    EXPECT_EQ(sched_getscheduler(ltid), SCHED_OTHER);
    EXPECT_LT(niceOf(), 0);
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, tid), NO_ERROR);
    EXPECT_EQ(sched_getscheduler(ltid), SCHED_OTHER);
    EXPECT_EQ(niceOf(), 0);
  } else {
    EXPECT_EQ(sched_getscheduler(ltid), SCHED_IDLE) << "a refused raise leaves the thread as it was";
  }
  auto dump = display::DumpSections();
  auto& threads = dump["threads"];
  for (auto& t : threads) {
    if (t["tid"] == tid) {
      // The dump must name the class the thread really has, not the one last asked for.
      EXPECT_EQ(t["class"], rc == NO_ERROR ? "regular" : "idletime");
      EXPECT_EQ(t["linuxTid"], ltid) << "so that tests can read the scheduling back";
    }
  }

  EXPECT_EQ(DosSetPriority(PRTYS_THREAD, 9, 0, tid), ERROR_INVALID_PCLASS);
  EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 40, tid), ERROR_INVALID_PDELTA);
  EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 4242), ERROR_INVALID_THREADID);
  s.stop = true;
  TID t = tid;
  ASSERT_EQ(DosWaitThread(&t, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, tid), ERROR_INVALID_THREADID);
}

// In a child without any capability and without nice headroom, as an
// ordinary user runs: raises are refused and leave the thread as it was.
TEST(Threads, RefusedRaiseLeavesThePriorityAsItWas) {
  // Dropped privileges cannot be regained, so that happens in a child. Test assertions there would
  // not reach the parent, so each step has its own exit code.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Nice may be lowered to 20 minus this limit, so 0 leaves no room for a raise.
    rlimit none{0, 0};
    setrlimit(RLIMIT_NICE, &none);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    // Capabilities belong to a thread and are inherited by those it starts, so they go before
    // Looper begins.
    if (syscall(SYS_capset, &header, data) != 0) _exit(10);
    Shared s;
    int tid = _beginthread(Looper, nullptr, 0, &s);
    while (s.linuxTid == 0) std::this_thread::sleep_for(1ms);
    pid_t ltid = s.linuxTid;
    if (DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 15, tid) == NO_ERROR) _exit(1);
    if (sched_getscheduler(ltid) != SCHED_OTHER || getpriority(PRIO_PROCESS, ltid) != 0) _exit(2);
    // Lowering needs no privilege, and it sets up the second refusal, this time from the idle
    // class.
    if (DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 15, tid) != NO_ERROR) _exit(3);
    if (sched_getscheduler(ltid) != SCHED_IDLE) _exit(4);
    if (DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 15, tid) == NO_ERROR) _exit(5);
    // A raise that changed the policy before failing on the nice value would show up here.
    if (sched_getscheduler(ltid) != SCHED_IDLE) _exit(6);
    auto dump = display::DumpSections();
    for (auto& t : dump["threads"]) {
      if (t["tid"] == tid && t["class"] != "idletime") _exit(7);
    }
    // Ends the looping thread along with the process, while s still exists.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False if a signal ended the child, in which case there is no step number to report.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}

TEST(Threads, SleepWaitsAbout) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(DosSleep(30), NO_ERROR);
  // Only the lower bound is checked, as a busy machine may wake the thread late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_EQ(DosSleep(0), NO_ERROR);
}

}  // namespace
