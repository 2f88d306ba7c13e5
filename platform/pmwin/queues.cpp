// Anchor blocks, message queues, posting, sending, getting and dispatching.
#include <algorithm>

#include "doscalls/thread_control.h"
#include "pmwin/state.h"

namespace pmwin {

namespace {

// Each thread has its own anchor block; zero means WinInitialize has not run here or WinTerminate
// has undone it.
thread_local HAB t_hab = 0;

// A thread that ends without destroying its queue (a killed thread) must not
// leave a queue behind that never gets idle.
struct QueueOfThread {
  // Zero once WinDestroyMsgQueue has cleaned up, which turns the destructor into a no-op.
  HMQ hmq = 0;
  ~QueueOfThread() {
    if (!hmq) return;
    std::lock_guard lk(S().lock);
    if (Queue* q = FindQueue(hmq)) {
      // Marks unanswered messages as done so that their senders stop waiting; they get the result
      // the message was created with.
      for (auto& m : q->sent) m->done = true;
      for (auto& t : q->tasks) t->done = true;
    }
    if (S().uiQueue == hmq) S().uiQueue = 0;
    S().queues.erase(hmq);
    DoneCv().notify_all();
    S().idleCv.notify_all();
  }
};
thread_local QueueOfThread t_ownQueue;

ULONG NowMs() {
  return static_cast<ULONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// Two zeros let every number through. A first above the last wraps round: first 0x20 and last 0x10
// accept numbers from 0x20 up and those up to 0x10, but not 0x18.
bool Matches(const QMSG& m, HWND filter, ULONG first, ULONG last) {
  if (filter && !IsAncestor(filter, m.hwnd)) return false;
  if (first == 0 && last == 0) return true;
  if (first <= last) return m.msg >= first && m.msg <= last;
  return m.msg >= first || m.msg <= last;
}

// With the lock held.
QMSG Make(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  QMSG m{};
  m.hwnd = hwnd;
  m.msg = msg;
  m.mp1 = mp1;
  m.mp2 = mp2;
  m.time = NowMs();
  m.ptl = S().pointerPos;
  return m;
}

// Calls the window's procedure; the lock is held on entry and exit.
MRESULT CallLocked(std::unique_lock<std::mutex>& lk, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = Find(hwnd);
  if (!w || !w->proc) return nullptr;
  // Read under the lock, because another thread may subclass the window while the call runs.
  PFNWP proc = w->proc;
  // The procedure may call any window service, and those take this non-recursive lock themselves.
  // Anything looked up before this point may be gone afterwards.
  lk.unlock();
  MRESULT r = proc(hwnd, msg, mp1, mp2);
  lk.lock();
  return r;
}

// Runs one waiting task or sent message for q; false when there was none.
bool ServeIncoming(std::unique_lock<std::mutex>& lk, Queue* q) {
  if (!q) return false;
  if (!q->tasks.empty()) {
    // Shared ownership keeps the task alive here after it leaves the list.
    auto task = q->tasks.front();
    q->tasks.pop_front();
    lk.unlock();
    task->run();
    lk.lock();
    // Set under the lock and only after the run, so that a waiter in RunOnUiThread sees a finished
    // task.
    task->done = true;
    DoneCv().notify_all();
    return true;
  }
  if (!q->sent.empty()) {
    auto m = q->sent.front();
    q->sent.pop_front();
    m->result = CallLocked(lk, m->hwnd, m->msg, m->mp1, m->mp2);
    m->done = true;
    DoneCv().notify_all();
    // A UI thread waiting in Send sleeps in the display and not on DoneCv, so the notification
    // above would not reach it.
    for (auto& [hmq, other] : S().queues)
      if (other->ui) WakeQueue(*other);
    return true;
  }
  return false;
}

// Finds the first due timer that passes the filter. Otherwise nextDue is lowered to the earliest
// coming time, so the caller knows how long it may sleep.
bool TimerDue(Queue& q, HWND filter, ULONG first, ULONG last, bool remove, QMSG* out,
              Clock::time_point& nextDue) {
  const auto now = Clock::now();
  for (Timer& t : q.timers) {
    if (t.due <= now) {
      QMSG m = Make(t.hwnd, WM_TIMER, MPFROMSHORT(t.id), nullptr);
      if (!Matches(m, filter, first, last)) continue;
      // Counted from now and not from the missed time, so late ticks do not pile up: a 100 ms
      // timer served 350 ms late gives one message and is next due 100 ms from now.
      if (remove) t.due = now + std::chrono::milliseconds(t.interval);
      *out = m;
      return true;
    }
    nextDue = std::min(nextDue, t.due);
  }
  return false;
}

// The heart of WinGetMsg and WinPeekMsg: sent messages and tasks, then
// posted messages, then input, then painting, then timers.
bool NextMessage(Queue* q, QMSG* out, HWND filter, ULONG first, ULONG last, bool remove, bool wait) {
  std::unique_lock lk(S().lock);
  for (;;) {
    q = FindQueue(q->hmq);
    if (!q) return false;
    // Starts over after each served item, since the handler ran unlocked and may have changed the
    // queue or brought in more work.
    if (ServeIncoming(lk, q)) continue;
    auto it = std::find_if(q->posted.begin(), q->posted.end(),
                           [&](const QMSG& m) { return Matches(m, filter, first, last); });
    if (it != q->posted.end()) {
      *out = *it;
      if (remove) q->posted.erase(it);
      return true;
    }
    if (q->ui && !S().input.empty()) {
      // Input is taken out before it is routed, and routing runs unlocked. It hands no message
      // back directly; the next round picks up whatever it led to.
      const TimedInput in = S().input.front();
      S().input.pop_front();
      lk.unlock();
      RouteInput(in);
      lk.lock();
      continue;
    }
    // Nothing is taken away here even when remove is set; painting or WinDispatchMsg clears the
    // update region.
    if (HWND paint = NextToPaint(*q)) {
      QMSG m = Make(paint, WM_PAINT, nullptr, nullptr);
      if (Matches(m, filter, first, last)) {
        *out = m;
        return true;
      }
    }
    // Finished drawing goes to the screen only once no matching paint message is left, so several
    // windows' repaints appear together.
    if (HasDirty(*q)) {
      lk.unlock();
      PresentDirty(*q);
      lk.lock();
      continue;
    }
    // Without a nearer timer the sleep lasts at most a second, after which everything is checked
    // again.
    Clock::time_point nextDue = Clock::now() + std::chrono::seconds(1);
    if (TimerDue(*q, filter, first, last, remove, out, nextDue)) return true;
    if (!wait) return false;
    // QueueIdle counts a queue as idle only while this is set, so those watching idleCv are told
    // at once.
    q->waiting = true;
    S().idleCv.notify_all();
    if (q->ui) {
      lk.unlock();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(nextDue - Clock::now()).count();
      // The UI thread sleeps in the display so that input can wake it. A timer that came due
      // meanwhile gives a negative wait, raised to 0.
      display::TheDisplay().Wait(static_cast<int>(std::clamp<long long>(ms, 0, 1000)));
      lk.lock();
    } else {
      q->cv.wait_until(lk, nextDue);
    }
    if ((q = FindQueue(q->hmq)) == nullptr) return false;
    q->waiting = false;
    lk.unlock();
    // Done without the lock, because a thread suspended at the checkpoint would otherwise stop all
    // the others.
    dos::Checkpoint();
    lk.lock();
  }
}

}  // namespace

std::condition_variable& DoneCv() {
  // Made once and never destroyed, so a thread that ends late in the shutdown can still notify
  // through it.
  static std::condition_variable* cv = new std::condition_variable;
  return *cv;
}

// Goes depth first, a parent before its children and siblings from back to front. A hidden window
// or one with drawing off rules out its whole subtree. The caller must hold the lock.
HWND NextToPaint(const Queue& q) {
  std::function<HWND(HWND)> visit = [&](HWND hwnd) -> HWND {
    Window* w = Find(hwnd);
    if (!w) return 0;
    if (hwnd != HWND_DESKTOP) {
      if (!(w->style & WS_VISIBLE) || !w->updateEnabled) return 0;
      if (w->queue == q.hmq && !w->update.Empty()) return hwnd;
    }
    for (auto c = w->children.rbegin(); c != w->children.rend(); ++c)
      if (HWND found = visit(*c)) return found;
    return 0;
  };
  return visit(HWND_DESKTOP);
}

bool PaintPending(const Queue& q) { return NextToPaint(q) != 0; }

// Looks at top-level windows only; drawing done in their children has to be recorded there to be
// presented.
bool HasDirty(const Queue& q) {
  Window* desktop = Find(HWND_DESKTOP);
  if (!desktop) return false;
  for (HWND c : desktop->children)
    if (Window* w = Find(c); w && w->queue == q.hmq && !IsEmpty(w->dirty)) return true;
  return false;
}

Queue* OwnQueue() {
  std::lock_guard lk(S().lock);
  return CurrentQueue();
}

bool NothingQueued(const Queue& q) {
  return q.posted.empty() && q.sent.empty() && q.tasks.empty() && (!q.ui || S().input.empty()) && !PaintPending(q) &&
         !HasDirty(q);
}

// A suspended thread counts as idle whatever it has waiting, since it cannot work on it. Call with
// the lock held.
bool QueueIdle(const Queue& q) { return S().suspended.count(q.tid) || (q.waiting && NothingQueued(q)); }

// Calls the procedure directly when the window belongs to this thread or has no queue. Otherwise
// the message is left with the owning thread, and this one waits for the result.
MRESULT Send(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::unique_lock lk(S().lock);
  Window* w = Find(hwnd);
  if (!w || !w->proc) return nullptr;
  Queue* target = QueueOfWindow(*w);
  if (!target || target->thread == std::this_thread::get_id()) return CallLocked(lk, hwnd, msg, mp1, mp2);
  // The handle is kept instead of the pointer, because the target queue may be destroyed during
  // the wait.
  const HMQ targetHmq = target->hmq;
  // Shared by both threads, so the message outlives whichever of them lets go first.
  auto m = std::make_shared<SentMessage>();
  m->hwnd = hwnd;
  m->msg = msg;
  m->mp1 = mp1;
  m->mp2 = mp2;
  target->sent.push_back(m);
  WakeQueue(*target);
  // While waiting, serve what others send us, so that two threads sending
  // to each other do not lock up.
  while (!m->done) {
    Queue* self = CurrentQueue();
    if (ServeIncoming(lk, self)) continue;
    if (!FindQueue(targetHmq)) return nullptr;
    // A thread suspended or killed while it waits for an answer stops here.
    lk.unlock();
    dos::Checkpoint();
    lk.lock();
    if (self && self->ui) {
      lk.unlock();
      // The UI thread waits in short steps in the display; other threads wait as briefly on
      // DoneCv, so both soon look again for incoming work and a vanished target.
      display::TheDisplay().Wait(20);
      lk.lock();
    } else {
      DoneCv().wait_for(lk, std::chrono::milliseconds(20));
    }
  }
  return m->result;
}

bool Post(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  if (!w) return false;
  Queue* q = QueueOfWindow(*w);
  if (!q) return false;
  // The message is complete when it is queued, with its time and pointer position taken now.
  q->posted.push_back(Make(hwnd, msg, mp1, mp2));
  WakeQueue(*q);
  return true;
}

// Returns true only when fn has run to its end. Without a UI queue, or on the UI thread itself, fn
// runs at once in the caller, since waiting there would never finish.
bool RunOnUiThread(const std::function<void()>& fn, int timeoutMs) {
  std::unique_lock lk(S().lock);
  Queue* ui = FindQueue(S().uiQueue);
  if (!ui || ui->thread == std::this_thread::get_id()) {
    lk.unlock();
    fn();
    return true;
  }
  auto task = std::make_shared<Task>();
  task->run = fn;
  ui->tasks.push_back(task);
  WakeQueue(*ui);
  const HMQ uiHmq = ui->hmq;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  if (DoneCv().wait_until(lk, deadline, [&] { return task->done; })) return true;
  Queue* still = FindQueue(uiHmq);
  if (!still) return false;
  // On timeout a task not yet started is withdrawn, so fn cannot run after the caller has returned
  // and its captured variables are gone.
  auto it = std::find(still->tasks.begin(), still->tasks.end(), task);
  if (it != still->tasks.end()) {
    still->tasks.erase(it);
    return false;
  }
  // The UI thread has taken it already and runs it to its end.
  DoneCv().wait(lk, [&] { return task->done; });
  return true;
}

}  // namespace pmwin

using namespace pmwin;

HAB WinInitialize(ULONG) {
  dos::Checkpoint();
  EnsureStarted();
  // A second call on the same thread returns the same anchor block.
  if (t_hab) return t_hab;
  std::lock_guard lk(S().lock);
  t_hab = S().nextHab++;
  S().anchors[t_hab] = std::this_thread::get_id();
  return t_hab;
}

BOOL WinTerminate(HAB hab) {
  dos::Checkpoint();
  {
    std::lock_guard lk(S().lock);
    if (!S().anchors.erase(hab)) return FALSE;
    if (t_hab == hab) t_hab = 0;
    // Another thread gives up only its anchor; the display ends with the UI thread's.
    if (std::this_thread::get_id() != S().uiThread) return TRUE;
  }
  // The program's windows end with the thread that owns them.
  display::TheDisplay().End();
  return TRUE;
}

HMQ WinCreateMsgQueue(HAB, LONG) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  if (Queue* q = CurrentQueue()) return q->hmq;
  auto q = std::make_unique<Queue>();
  q->hmq = S().nextHmq++;
  q->hab = t_hab;
  q->tid = dos::CurrentTid();
  q->thread = std::this_thread::get_id();
  // Marks the queue that receives input and sleeps in the display.
  q->ui = q->thread == S().uiThread;
  if (q->ui) S().uiQueue = q->hmq;
  const HMQ hmq = q->hmq;
  S().queues[hmq] = std::move(q);
  SetCurrentQueue(hmq);
  // Hands the queue to the thread's cleanup object, in case the thread ends without destroying it.
  t_ownQueue.hmq = hmq;
  return hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Queue* q = FindQueue(hmq);
  if (!q || q->thread != std::this_thread::get_id()) return FALSE;
  // Waiting senders and tasks are released before the queue goes, as they would otherwise have no
  // one left to answer them.
  for (auto& m : q->sent) m->done = true;
  for (auto& t : q->tasks) t->done = true;
  if (S().uiQueue == hmq) S().uiQueue = 0;
  S().queues.erase(hmq);
  SetCurrentQueue(0);
  t_ownQueue.hmq = 0;
  DoneCv().notify_all();
  S().idleCv.notify_all();
  return TRUE;
}

BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last) {
  dos::Checkpoint();
  Queue* q = OwnQueue();
  if (!q || !pqmsg) return FALSE;
  if (!NextMessage(q, pqmsg, hwndFilter, first, last, true, true)) {
    *pqmsg = QMSG{};
    // The queue has gone, so a quit message is made up; a loop that tests msg instead of the
    // return value stops as well.
    pqmsg->msg = WM_QUIT;
    return FALSE;
  }
  return pqmsg->msg != WM_QUIT;
}

BOOL WinPeekMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, ULONG fl) {
  dos::Checkpoint();
  Queue* q = OwnQueue();
  if (!q || !pqmsg) return FALSE;
  return NextMessage(q, pqmsg, hwndFilter, first, last, (fl & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
  dos::Checkpoint();
  if (!pqmsg || !pqmsg->hwnd) return nullptr;
  std::unique_lock lk(S().lock);
  Window* w = FindReal(pqmsg->hwnd);
  if (!w || !w->proc) return nullptr;
  // Cleared before the call, so that afterwards it tells whether this WM_PAINT was answered with a
  // paint.
  if (pqmsg->msg == WM_PAINT) w->beganPaint = false;
  PFNWP proc = w->proc;
  lk.unlock();
  MRESULT r = proc(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
  if (pqmsg->msg == WM_PAINT) {
    // A window that ignored its WM_PAINT is taken as painted, or it would be
    // asked again forever.
    lk.lock();
    // Looked up again because the procedure may have destroyed the window.
    if (Window* again = FindReal(pqmsg->hwnd); again && !again->beganPaint) again->update.Clear();
  }
  return r;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  dos::Checkpoint();
  return Post(hwnd, msg, mp1, mp2) ? TRUE : FALSE;
}

BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Queue* q = FindQueue(hmq);
  if (!q) return FALSE;
  q->posted.push_back(Make(0, msg, mp1, mp2));
  WakeQueue(*q);
  return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  dos::Checkpoint();
  return Send(hwnd, msg, mp1, mp2);
}

HAB WinQueryAnchorBlock(HWND hwnd) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  if (hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT) return t_hab;
  Window* w = FindReal(hwnd);
  if (!w) return 0;
  Queue* q = QueueOfWindow(*w);
  return q ? q->hab : 0;
}

namespace {

// A timer without a window and without a number gets one that no other such
// timer of the queue holds, or starting it would replace that one.
ULONG FreeTimerId(const Queue& q) {
  // Counts up from this base past the ids in use: if 0x7F00 and 0x7F01 are taken, the result is
  // 0x7F02.
  ULONG id = 0x7F00;
  while (std::any_of(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return !t.hwnd && t.id == id; })) ++id;
  return id;
}

}  // namespace

ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Queue* q = nullptr;
  if (hwnd) {
    Window* w = FindReal(hwnd);
    if (!w) return 0;
    q = QueueOfWindow(*w);
  } else {
    q = CurrentQueue();
  }
  if (!q) return 0;
  if (!hwnd && !idTimer) idTimer = FreeTimerId(*q);
  // Starting a timer with the same window and id replaces the old one, which restarts its
  // interval.
  std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == idTimer; });
  // An interval of zero becomes 1 ms; otherwise the timer would be due again the moment it was
  // served.
  const ULONG interval = std::max<ULONG>(dtTimeout, 1);
  q->timers.push_back(Timer{hwnd, idTimer, interval, Clock::now() + std::chrono::milliseconds(interval)});
  WakeQueue(*q);
  return idTimer;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG idTimer) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  // Searches all queues, so a timer can be stopped from a thread other than the one that receives
  // it.
  for (auto& [hmq, q] : S().queues) {
    const size_t removed =
        std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == idTimer; });
    if (removed) return TRUE;
  }
  return FALSE;
}
