/*
 * Keeps a record for each platform thread and lets others suspend, resume or kill it
 * cooperatively: they only set a flag, and the thread acts on it at its next Checkpoint or inside
 * WaitUntil. One mutex guards the map and the flags, and one condition variable announces changes
 * to them, so waiters recheck their own condition after each wake. A thread from _beginthread goes
 * through Reserve, Adopt and, at its exit, MarkEnded; one started otherwise gets its record in
 * Current.
 */
#include "thread_registry.h"

#include <pthread.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "display/display.h"
#include "doscalls/thread_control.h"

namespace dos {

namespace {

// Marks a thread that touched the platform as ended when it goes away,
// however it started.
struct CurrentThread {
  std::shared_ptr<ThreadRecord> record;
  ~CurrentThread() {
    if (record) ThreadRegistry::Instance().MarkEnded(record);
  }
};
thread_local CurrentThread current;

// Needs the registry's lock held. A killed thread that has not ended yet still shows as suspended
// or running.
const char* StateName(const ThreadRecord& r) {
  if (r.ended) return "ended";
  if (r.suspended) return "suspended";
  return "running";
}

}  // namespace

std::string PriorityClassName(ULONG cls) {
  switch (cls) {
    case 1: return "idletime";
    case 3: return "timecritical";
    case 4: return "foregroundserver";
    default: return "regular";
  }
}

ThreadRegistry& ThreadRegistry::Instance() {
  static ThreadRegistry* registry = new ThreadRegistry();  // outlives every thread_local
  return *registry;
}

ThreadRegistry::ThreadRegistry() {
  auto main = std::make_shared<ThreadRecord>();
  main->tid = 1;
  main->linuxTid = getpid();
  records_[1] = main;
  display::RegisterDumpSection("threads", [this] {
    nlohmann::json list = nlohmann::json::array();
    std::lock_guard guard(lock_);
    for (auto& [tid, r] : records_) {
      list.push_back({{"tid", tid}, {"class", PriorityClassName(r->priorityClass)}, {"delta", r->delta},
                      {"state", StateName(*r)}, {"linuxTid", r->linuxTid}});
    }
    return list;
  });
}

std::shared_ptr<ThreadRecord> ThreadRegistry::Current() {
  // Needs no lock: the pointer is thread_local.
  if (current.record) return current.record;
  std::lock_guard guard(lock_);
  // On Linux only the main thread's id equals the process id; it takes the record the constructor
  // made, and others count up from 2.
  if (gettid() == getpid()) {
    current.record = records_[1];
  } else {
    auto r = std::make_shared<ThreadRecord>();
    r->tid = nextTid_++;
    r->linuxTid = gettid();
    records_[r->tid] = r;
    current.record = r;
  }
  return current.record;
}

std::shared_ptr<ThreadRecord> ThreadRegistry::Reserve() {
  std::lock_guard guard(lock_);
  auto r = std::make_shared<ThreadRecord>();
  r->tid = nextTid_++;
  records_[r->tid] = r;
  return r;
}

// linuxTid is set under the lock because _beginthread waits for it to become nonzero under that
// lock; the notify ends its wait.
void ThreadRegistry::Adopt(const std::shared_ptr<ThreadRecord>& record) {
  {
    std::lock_guard guard(lock_);
    record->linuxTid = gettid();
  }
  current.record = record;
  changed_.notify_all();
}

std::shared_ptr<ThreadRecord> ThreadRegistry::Find(TID tid) {
  std::lock_guard guard(lock_);
  auto it = records_.find(tid);
  return it == records_.end() ? nullptr : it->second;
}

// Without this, a wait on the id would never finish, since no thread exists to mark the record
// ended.
void ThreadRegistry::Forget(TID tid) {
  std::lock_guard guard(lock_);
  records_.erase(tid);
}

// The record stays in the map, so a later DosWaitThread still finds the thread ended.
void ThreadRegistry::MarkEnded(const std::shared_ptr<ThreadRecord>& record) {
  {
    std::lock_guard guard(lock_);
    record->ended = true;
    record->suspended = false;
  }
  changed_.notify_all();
}

void ThreadRegistry::Wake(TID tid) {
  changed_.notify_all();
  std::function<void(TID)> hook;
  {
    std::lock_guard guard(lock_);
    hook = wakeHook_;
  }
  // Called on a copy with the lock released, so that the hook may call back into the registry
  // without deadlock.
  if (hook) hook(tid);
}

bool ThreadRegistry::SetFlag(TID tid, bool ThreadRecord::*flag, bool value) {
  {
    std::lock_guard guard(lock_);
    auto it = records_.find(tid);
    if (it == records_.end() || it->second->ended) return false;
    (*it->second).*flag = value;
  }
  Wake(tid);
  return true;
}

bool ThreadRegistry::Suspend(TID tid) { return SetFlag(tid, &ThreadRecord::suspended, true); }
bool ThreadRegistry::Resume(TID tid) { return SetFlag(tid, &ThreadRecord::suspended, false); }
bool ThreadRegistry::Kill(TID tid) { return SetFlag(tid, &ThreadRecord::killed, true); }

void ThreadRegistry::SetWakeHook(std::function<void(TID)> hook) {
  std::lock_guard guard(lock_);
  wakeHook_ = std::move(hook);
}

// Kill wins over suspend: a suspended thread that is killed leaves the wait at once and returns
// true.
bool ThreadRegistry::HoldLocked(std::unique_lock<std::mutex>& guard, ThreadRecord& self) {
  changed_.wait(guard, [&] { return self.killed || !self.suspended; });
  return self.killed;
}

void ThreadRegistry::Checkpoint() {
  auto self = Current();
  bool killed;
  {
    std::unique_lock guard(lock_);
    killed = HoldLocked(guard, *self);
  }
  if (killed) pthread_exit(nullptr);
}

// pred runs with lock_ held, so it must not call methods that lock, such as Find; Records() is
// fine. A deadline of now() makes this a poll, max() waits without limit.
bool ThreadRegistry::WaitUntil(const std::function<bool()>& pred, std::chrono::steady_clock::time_point deadline) {
  auto self = Current();
  bool killed = false;
  bool held = false;
  {
    std::unique_lock guard(lock_);
    for (;;) {
      if ((killed = HoldLocked(guard, *self))) break;
      if ((held = pred())) break;
      if (deadline == std::chrono::steady_clock::time_point::max()) {
        changed_.wait(guard);
      } else if (changed_.wait_until(guard, deadline) == std::cv_status::timeout) {
        // A thread suspended at the deadline loops back and holds first. A 100 ms sleep suspended
        // at 50 and resumed at 300 ends at 300.
        if (!self->suspended && !self->killed) {
          held = pred();
          break;
        }
      }
    }
  }
  // Exits after the lock's scope, as the thread's cleanup takes the lock again in MarkEnded.
  if (killed) pthread_exit(nullptr);
  return held;
}

// The "threads" dump section exists from the start.
const bool registered = (ThreadRegistry::Instance(), true);

void Checkpoint() { ThreadRegistry::Instance().Checkpoint(); }
bool KillRequested() {
  // A thread the platform has not met (a codec's own worker) cannot have
  // been killed, and is not made known to it here.
  if (!current.record) return false;
  std::lock_guard guard(ThreadRegistry::Instance().Lock());
  return current.record->killed;
}
// Read without the lock: tid is set before the record is shared and stays unchanged here.
TID CurrentTid() { return ThreadRegistry::Instance().Current()->tid; }
bool SuspendThread(TID tid) { return ThreadRegistry::Instance().Suspend(tid); }
bool ResumeThread(TID tid) { return ThreadRegistry::Instance().Resume(tid); }
void SetWakeHook(std::function<void(TID)> hook) { ThreadRegistry::Instance().SetWakeHook(std::move(hook)); }

}  // namespace dos
