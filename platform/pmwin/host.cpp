// What the window services offer the display, and the one-time start of
// the platform on the thread that will own the windows.
#include "doscalls/thread_control.h"
#include "pmgpi/gpi_surface.h"
#include "pmwin/controls/control_protocol.h"
#include "pmwin/state.h"

namespace pmwin {

namespace {

// The dump asks the controls on their own thread; a busy thread gets this
// long before the dump goes on without their fields.
constexpr int kDumpWaitMs = 2000;

class WindowHost final : public display::Host {
 public:
  void Input(const display::InputEvent& event) override {
    std::lock_guard lk(S().lock);
    S().input.push_back(TimedInput{event, Clock::now()});
    if (Queue* ui = FindQueue(S().uiQueue)) WakeQueue(*ui);
  }

  nlohmann::json Dump() override {
    nlohmann::json result;
    if (!RunOnUiThread([&] { result = DumpAll(true); }, kDumpWaitMs)) result = DumpAll(false);
    return result;
  }

  nlohmann::json DescribeTopLevel(HWND hwnd) override {
    nlohmann::json result = nlohmann::json::object();
    RunOnUiThread([&] { result = DumpTopLevel(hwnd); }, kDumpWaitMs);
    return result;
  }

  bool Perform(HWND hwnd, const std::string& action, LONG item) override {
    bool done = false;
    RunOnUiThread([&] { done = PerformAction(hwnd, action, item); }, kDumpWaitMs);
    return done;
  }

  bool WaitIdle(int timeoutMs, bool uiOnly) override {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Queue* own = OwnQueue();
    const HMQ self = own ? own->hmq : 0;
    for (;;) {
      // Called on a thread with a queue (tests in the same process): that
      // queue is worked off here instead of being waited for.
      if (self) PumpOwnQueue();
      {
        std::unique_lock lk(S().lock);
        if (AllIdle(self, uiOnly) && (!self || OwnQueueEmpty(self))) return true;
        if (Clock::now() >= deadline) return false;
        S().idleCv.wait_for(lk, std::chrono::milliseconds(self ? 2 : 10));
      }
    }
  }

  bool Snapshot(HWND hwnd, std::vector<uint32_t>& pels, LONG& cx, LONG& cy) override {
    bool ok = false;
    // Pels are written by painting on the UI thread: read them there.
    auto take = [&] {
      std::lock_guard lk(S().lock);
      ok = SnapshotLocked(hwnd, pels, cx, cy);
    };
    if (!RunOnUiThread(take, kDumpWaitMs)) take();
    return ok;
  }

  bool SuspendThread(TID tid) override {
    if (!dos::SuspendThread(tid)) return false;
    std::lock_guard lk(S().lock);
    S().suspended.insert(tid);
    return true;
  }

  bool ResumeThread(TID tid) override {
    {
      std::lock_guard lk(S().lock);
      S().suspended.erase(tid);
    }
    return dos::ResumeThread(tid);
  }

  bool ClipboardText(std::string& text) override {
    std::lock_guard lk(S().lock);
    return ClipboardTextLocked(text);
  }

  bool ClipboardBitmap(std::vector<uint32_t>& pels, LONG& cx, LONG& cy) override {
    HBITMAP hbm;
    {
      std::lock_guard lk(S().lock);
      hbm = S().clipboard.bitmap;
    }
    return BitmapPels(hbm, pels, cx, cy, nullptr);
  }

 private:
  static bool AllIdle(HMQ self, bool uiOnly) {
    for (auto& [hmq, q] : S().queues) {
      if (hmq == self || (uiOnly && !q->ui)) continue;
      if (!QueueIdle(*q)) return false;
    }
    // Before the windows' thread has its queue the program has not got
    // going yet: that is not idle.
    return S().uiQueue != 0 || self;
  }

  static bool OwnQueueEmpty(HMQ self) {
    Queue* q = FindQueue(self);
    return !q || NothingQueued(*q);
  }

  static void PumpOwnQueue() {
    QMSG m;
    while (WinPeekMsg(0, &m, 0, 0, 0, PM_NOREMOVE) && m.msg != WM_QUIT) {
      if (!WinPeekMsg(0, &m, 0, 0, 0, PM_REMOVE)) break;
      WinDispatchMsg(0, &m);
    }
  }
};

display::Host& TheHost() {
  static WindowHost* host = new WindowHost;  // outlives every thread
  return *host;
}

}  // namespace

void EnsureStarted() {
  {
    std::lock_guard lk(S().lock);
    if (S().started) return;
    S().started = true;
    S().uiThread = std::this_thread::get_id();
  }
  display::Display& d = display::TheDisplay();
  const SIZEL size = d.DesktopSize();
  {
    std::lock_guard lk(S().lock);
    Window desktop;
    desktop.hwnd = HWND_DESKTOP;
    desktop.className = "WC_DESKTOP";
    desktop.style = WS_VISIBLE;
    desktop.cx = size.cx;
    desktop.cy = size.cy;
    S().windows.emplace(HWND_DESKTOP, std::move(desktop));
    Window object;
    object.hwnd = HWND_OBJECT;
    object.className = "WC_OBJECT";
    S().windows.emplace(HWND_OBJECT, std::move(object));
    S().pointer = SystemPointer(SPTR_ARROW);
  }
  dos::SetWakeHook([](TID tid) {
    std::lock_guard lk(S().lock);
    for (auto& [hmq, q] : S().queues)
      if (q->tid == tid) WakeQueue(*q);
  });
  RegisterFrameClasses();
  RegisterPlatformControls();
  d.Start(&TheHost());
}

}  // namespace pmwin
