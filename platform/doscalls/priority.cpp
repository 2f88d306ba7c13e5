// Thread priorities on Linux scheduling. Idle-time is SCHED_IDLE; the other
// classes are SCHED_OTHER with a nice value from the level (0..31):
// regular 0 .. -19, foreground server the same, time-critical -10 .. -20.
// A raise that Linux refuses leaves the thread as it was.
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>

#include "doscalls/doscalls.h"
#include "doscalls/thread_control.h"
#include "thread_registry.h"

namespace {

int NiceFor(ULONG cls, LONG level) {
  if (cls == PRTYC_TIMECRITICAL) return -10 - static_cast<int>(level * 10 / 31);
  return -static_cast<int>(level * 19 / 31);
}

// Applies class and level to a Linux thread; on failure puts back what was.
bool Apply(pid_t tid, ULONG cls, LONG level) {
  int oldPolicy = sched_getscheduler(tid);
  errno = 0;
  int oldNice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (oldPolicy < 0 || (oldNice == -1 && errno != 0)) return false;
  sched_param param{};
  if (cls == PRTYC_IDLETIME) return sched_setscheduler(tid, SCHED_IDLE, &param) == 0;
  if (oldPolicy != SCHED_OTHER && sched_setscheduler(tid, SCHED_OTHER, &param) != 0) return false;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(cls, level)) == 0) return true;
  if (oldPolicy != SCHED_OTHER) sched_setscheduler(tid, oldPolicy, &param);
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), oldNice);
  return false;
}

}  // namespace

APIRET DosSetPriority(ULONG scope, ULONG ulClass, LONG delta, ULONG PorTid) {
  dos::Checkpoint();
  if (scope != PRTYS_THREAD) return ERROR_INVALID_SCOPE;
  if (ulClass > PRTYC_FOREGROUNDSERVER) return ERROR_INVALID_PCLASS;
  if (delta < PRTYD_MINIMUM || delta > PRTYD_MAXIMUM) return ERROR_INVALID_PDELTA;
  auto& registry = dos::ThreadRegistry::Instance();
  auto record = PorTid == 0 ? registry.Current() : registry.Find(PorTid);
  if (!record) return ERROR_INVALID_THREADID;

  std::lock_guard guard(registry.Lock());
  if (record->ended || record->linuxTid == 0) return ERROR_INVALID_THREADID;
  // A new class takes the delta as its level; no change of class moves the
  // level by the delta.
  ULONG cls = ulClass == PRTYC_NOCHANGE ? record->priorityClass : ulClass;
  LONG level = ulClass == PRTYC_NOCHANGE ? record->delta + delta : delta;
  level = std::clamp<LONG>(level, 0, PRTYD_MAXIMUM);
  if (!Apply(record->linuxTid, cls, level)) return ERROR_ACCESS_DENIED;
  record->priorityClass = cls;
  record->delta = level;
  return NO_ERROR;
}
