// The table of platform threads behind thread_control.h (private).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "os2types.h"

namespace dos {

struct ThreadRecord {
  TID tid = 0;
  pid_t linuxTid = 0;
  bool suspended = false;
  bool killed = false;
  bool ended = false;
  ULONG priorityClass = 2;  // PRTYC_REGULAR
  LONG delta = 0;
};

class ThreadRegistry {
 public:
  static ThreadRegistry& Instance();

  // The caller's record, made on first use.
  std::shared_ptr<ThreadRecord> Current();
  // A record for a thread about to start through _beginthread.
  std::shared_ptr<ThreadRecord> Reserve();
  // Called first on the new thread: binds the reserved record to it.
  void Adopt(const std::shared_ptr<ThreadRecord>& record);
  // Drops a reserved record whose thread could not be made.
  void Forget(TID tid);
  std::shared_ptr<ThreadRecord> Find(TID tid);
  void MarkEnded(const std::shared_ptr<ThreadRecord>& record);

  bool Suspend(TID tid);
  bool Resume(TID tid);
  bool Kill(TID tid);
  void SetWakeHook(std::function<void(TID)> hook);

  // Blocks the caller until pred() holds (checked under the lock) or the
  // deadline passes; meanwhile honours suspend and kill of the caller.
  // True when pred() held.
  bool WaitUntil(const std::function<bool()>& pred, std::chrono::steady_clock::time_point deadline);
  void Checkpoint();

  std::mutex& Lock() { return lock_; }
  const std::map<TID, std::shared_ptr<ThreadRecord>>& Records() const { return records_; }

 private:
  ThreadRegistry();
  void Wake(TID tid);
  // Sets one flag of a live thread's record and wakes the thread to act on
  // it; false for an unknown or ended thread.
  bool SetFlag(TID tid, bool ThreadRecord::*flag, bool value);
  // With lock_ held: holds while suspended; returns true when killed.
  bool HoldLocked(std::unique_lock<std::mutex>& guard, ThreadRecord& self);

  std::mutex lock_;
  std::condition_variable changed_;
  std::map<TID, std::shared_ptr<ThreadRecord>> records_;
  TID nextTid_ = 2;
  std::function<void(TID)> wakeHook_;
};

std::string PriorityClassName(ULONG cls);

}  // namespace dos
