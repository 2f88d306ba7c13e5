// The window core's shared state: windows, classes, queues, focus, pointers
// and the clipboard, behind one lock. Window procedures are never called
// with the lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "display/display.h"
#include "pmwin/pmwin.h"
#include "pmwin/region.h"

namespace pmwin {

using Clock = std::chrono::steady_clock;

struct ClassInfo {
  std::string name;  // the registered name, or "WC_FRAME" and the like
  PFNWP proc = nullptr;
  ULONG style = 0;
  ULONG cbWindowData = 0;
};

struct Window {
  HWND hwnd = 0;
  std::string className;
  PFNWP proc = nullptr;
  ULONG style = 0;
  USHORT id = 0;
  std::string text;
  LONG x = 0, y = 0, cx = 0, cy = 0;  // in the parent's coordinates
  HWND parent = 0;
  HWND owner = 0;
  std::vector<HWND> children;  // top first
  std::vector<unsigned char> words;
  HMQ queue = 0;
  bool updateEnabled = true;
  bool beganPaint = false;  // WinBeginPaint ran during the current WM_PAINT
  Region update;            // window coordinates
  // Top-level windows only: their own device pixels at the display's scale
  // and the part not yet presented (pels).
  std::shared_ptr<std::vector<uint32_t>> surface;
  LONG surfaceCx = 0, surfaceCy = 0;  // device pixels
  display::Scale surfaceScale;
  RECTL dirty{0, 0, 0, 0};
  // Frames: the focus window to give back on activation, and the icon.
  HWND lastFocus = 0;
  HPOINTER icon = 0;
  ULONG frameFlags = 0;
  // The size of the bitmap that its last WM_PAINT drew, 0 × 0 for none: what
  // the window shows, for the desktop's accessibility tools.
  SIZEL paintedBitmap{0, 0};
};

struct SentMessage {
  HWND hwnd = 0;
  ULONG msg = 0;
  MPARAM mp1 = nullptr, mp2 = nullptr;
  MRESULT result = nullptr;
  bool done = false;
};

struct Task {
  std::function<void()> run;
  bool done = false;
};

struct Timer {
  HWND hwnd = 0;
  ULONG id = 0;
  ULONG interval = 0;
  Clock::time_point due;
};

struct Queue {
  HMQ hmq = 0;
  HAB hab = 0;
  TID tid = 0;
  std::thread::id thread;
  bool ui = false;  // the thread that owns the display
  std::deque<QMSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::deque<std::shared_ptr<Task>> tasks;
  std::vector<Timer> timers;
  std::condition_variable cv;
  bool waiting = false;  // blocked on an empty queue
};

struct PointerRecord {
  display::PointerImage image;
  bool system = false;
};

struct PaintSession {
  HWND hwnd = 0;
  Region painted;  // surface coordinates
  bool wholePaint = false;  // from WinBeginPaint: the window's painting for its WM_PAINT
};

struct ClipboardState {
  std::thread::id openBy;
  bool open = false;
  PVOID text = nullptr;  // CF_TEXT: a shared memory block
  HBITMAP bitmap = 0;    // CF_BITMAP
};

// Input as it arrived from the display: gestures are timed by arrival, not
// by when the windows' thread gets to them.
struct TimedInput {
  display::InputEvent event;
  Clock::time_point arrived;
};

struct State {
  std::mutex lock;
  std::condition_variable idleCv;  // a queue started waiting

  std::unordered_map<HWND, Window> windows;
  HWND nextHwnd = 0x10000;
  std::map<std::string, ClassInfo> programClasses;
  std::map<uintptr_t, ClassInfo> platformClasses;

  std::unordered_map<HMQ, std::unique_ptr<Queue>> queues;
  HMQ nextHmq = 0x100;
  std::map<HAB, std::thread::id> anchors;
  HAB nextHab = 0x10;
  HMQ uiQueue = 0;
  std::thread::id uiThread;
  bool started = false;

  HWND focus = 0, active = 0, capture = 0;
  POINTL pointerPos{0, 0};
  std::deque<TimedInput> input;
  std::set<TID> suspended;

  std::map<HPOINTER, PointerRecord> pointers;
  HPOINTER nextPointer = 0x1000;
  HPOINTER pointer = 0;
  ULONG alarms = 0;
  std::map<HPS, PaintSession> paints;
  ClipboardState clipboard;
  ULONG shellPlaced = 0;
};

// Never destroyed: threads still running at process exit may touch it.
State& S();

// ---- with the lock held
Window* Find(HWND hwnd);            // any window, the desktop and object windows included
Window* FindReal(HWND hwnd);        // a created window (not the desktop or object window)
Queue* FindQueue(HMQ hmq);
Queue* CurrentQueue();              // the calling thread's queue, or null
void SetCurrentQueue(HMQ hmq);
Queue* QueueOfWindow(const Window& w);
void WakeQueue(Queue& q);
bool IsAncestor(HWND ancestor, HWND hwnd);  // ancestor == hwnd counts
HWND TopLevelOf(HWND hwnd);                 // the desktop child holding hwnd, or 0
POINTL OriginOnDesktop(const Window& w);    // lower-left corner, desktop coordinates
POINTL OriginInTopLevel(const Window& w);   // lower-left corner in its top-level window
bool IsShowing(const Window& w);            // it and its ancestors visible, under the desktop
bool IsEnabledTree(const Window& w);        // it and its ancestors enabled
// The whole of a window, in its own coordinates.
inline RECTL WholeRect(const Window& w) { return RECTL{0, 0, w.cx, w.cy}; }
void InvalidateLocked(Window& w, const RECTL& r, bool includeChildren);
bool PaintPending(const Queue& q);
HWND NextToPaint(const Queue& q);
bool HasDirty(const Queue& q);
bool NothingQueued(const Queue& q);  // no message, task, input or painting waits for it
bool QueueIdle(const Queue& q);      // suspended, or waiting with nothing queued
std::condition_variable& DoneCv();
void ReleaseCaptureOf(HWND hwnd);
void InsertChildLocked(Window& parent, HWND hwnd, HWND behind);
void Activate(HWND top, bool restoreFocus);  // without the lock

// ---- without the lock
MRESULT Send(HWND hwnd, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr);
bool Post(HWND hwnd, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr);
void NotifyTopLevel(HWND hwnd);  // tells the display about a top-level window
// The calling thread's queue, or null. Only its own thread destroys a queue,
// so the record stays valid for the caller after the lock is let go.
Queue* OwnQueue();
// Runs fn on the thread owning the windows; false when that thread did not
// get to it within timeoutMs (fn is then dropped).
bool RunOnUiThread(const std::function<void()>& fn, int timeoutMs);
void EnsureStarted();  // the display, the platform classes, the host
// One field of the shared state, read under the lock.
template <class T>
T ReadShared(T State::*field) {
  std::lock_guard lk(S().lock);
  return S().*field;
}

// Provided by the other parts of the core.
void RegisterFrameClasses();
void RouteInput(const TimedInput& input);
void PresentDirty(Queue& q);
bool SnapshotLocked(HWND hwnd, std::vector<uint32_t>& pels, LONG& cx, LONG& cy);
nlohmann::json DumpAll(bool withControls);
// One top-level window with its controls' fields, and the focus, active
// window and pointer; on the thread owning the windows, without the lock.
nlohmann::json DumpTopLevel(HWND hwnd);
// The display's Host::Perform, on the thread owning the windows.
bool PerformAction(HWND hwnd, const std::string& action, LONG item);
PointerRecord* FindPointer(HPOINTER hptr);
HPOINTER SystemPointer(LONG id);
std::string PointerName(HPOINTER hptr);
void DestroyWindowSurface(Window& w);
// Whether a window may have that size; the calls that would give one a
// larger size fail instead.
bool SizeFits(LONG cx, LONG cy);
// A top-level window's surface at its size. When the memory cannot be had
// the window has none and draws nothing.
void EnsureSurface(Window& w);
bool ClipboardTextLocked(std::string& text);
// Without the lock: a bitmap's pels, top row first.
bool BitmapPels(HBITMAP hbm, std::vector<uint32_t>& pels, LONG& cx, LONG& cy, ULONG* bitCount);

constexpr LONG kFrameBorder = 3;
constexpr LONG kTitleHeight = 20;

}  // namespace pmwin
