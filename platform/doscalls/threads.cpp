// Threads: start, wait, kill and sleep.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>

#include "doscalls/doscalls.h"
#include "doscalls/thread_control.h"
#include "thread_registry.h"

namespace {

using dos::ThreadRecord;
using dos::ThreadRegistry;

// Linux code below the platform (codecs, FreeType) wants more stack than a
// program of the platform asks for, so small requests are raised.
constexpr size_t kMinimumStack = 1 << 20;

struct StartBlock {
  void (*start)(void*);
  void* arg;
  std::shared_ptr<ThreadRecord> record;
};

void* ThreadMain(void* p) {
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(p));
  ThreadRegistry::Instance().Adopt(block->record);
  auto start = block->start;
  auto arg = block->arg;
  block.reset();
  start(arg);
  return nullptr;
}

}  // namespace

int _beginthread(void (*start)(void*), void* /*stack*/, unsigned stackSize, void* arg) {
  dos::Checkpoint();
  if (!start) return -1;
  auto& registry = ThreadRegistry::Instance();
  auto record = registry.Reserve();
  auto block = std::make_unique<StartBlock>(StartBlock{start, arg, record});

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, std::max<size_t>(stackSize, kMinimumStack));
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, ThreadMain, block.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    registry.Forget(record->tid);
    return -1;
  }
  block.release();  // the new thread owns it now
  // Known to Linux before the caller can set its priority.
  registry.WaitUntil([&] { return record->linuxTid != 0 || record->ended; },
                     std::chrono::steady_clock::time_point::max());
  return static_cast<int>(record->tid);
}

APIRET DosWaitThread(PTID ptid, ULONG option) {
  dos::Checkpoint();
  if (!ptid) return ERROR_INVALID_PARAMETER;
  if (option != DCWW_WAIT && option != DCWW_NOWAIT) return ERROR_INVALID_PARAMETER;
  auto& registry = ThreadRegistry::Instance();
  TID self = dos::CurrentTid();

  if (*ptid == 0) {
    // Any thread but the caller: the first one found ended.
    TID found = 0;
    auto anyEnded = [&] {
      for (auto& [tid, r] : registry.Records()) {
        if (tid != self && r->ended) {
          found = tid;
          return true;
        }
      }
      return false;
    };
    auto deadline = option == DCWW_WAIT ? std::chrono::steady_clock::time_point::max()
                                        : std::chrono::steady_clock::now();
    if (!registry.WaitUntil(anyEnded, deadline)) return ERROR_THREAD_NOT_TERMINATED;
    *ptid = found;
    return NO_ERROR;
  }

  auto record = registry.Find(*ptid);
  if (!record || *ptid == self) return ERROR_INVALID_THREADID;
  auto ended = [&] { return record->ended; };
  if (option == DCWW_NOWAIT) {
    return registry.WaitUntil(ended, std::chrono::steady_clock::now()) ? NO_ERROR : ERROR_THREAD_NOT_TERMINATED;
  }
  registry.WaitUntil(ended, std::chrono::steady_clock::time_point::max());
  return NO_ERROR;
}

APIRET DosKillThread(TID tid) {
  dos::Checkpoint();
  // The main thread and the caller itself cannot be killed this way.
  if (tid == 1 || tid == dos::CurrentTid()) return ERROR_INVALID_THREADID;
  return ThreadRegistry::Instance().Kill(tid) ? NO_ERROR : ERROR_INVALID_THREADID;
}

APIRET DosSleep(ULONG msec) {
  dos::Checkpoint();
  if (msec == 0) {
    sched_yield();
    return NO_ERROR;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msec);
  ThreadRegistry::Instance().WaitUntil([] { return false; }, deadline);
  return NO_ERROR;
}
