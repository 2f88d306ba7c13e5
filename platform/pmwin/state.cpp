/*
 * Lookups in the shared window and queue tables, walks up the parent chain, and the spreading of
 * changes: invalidation runs down to the children and wakes their queues, while NotifyTopLevel
 * passes a window's state to the display. Apart from NotifyTopLevel, nothing here takes the lock,
 * so a returned pointer is good only while the caller holds it. Parent walks also end at a handle
 * that Find doesn't know.
 */
#include "pmwin/state.h"

namespace pmwin {

State& S() {
  static State* state = new State;  // deliberately never freed
  return *state;
}

namespace {
// A handle, not a pointer: once the queue has left the table, CurrentQueue gives null instead of a
// dangling record.
thread_local HMQ t_queue = 0;
}

void SetCurrentQueue(HMQ hmq) { t_queue = hmq; }

Window* Find(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto it = S().windows.find(hwnd);
  return it == S().windows.end() ? nullptr : &it->second;
}

Window* FindReal(HWND hwnd) {
  if (hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT) return nullptr;
  return Find(hwnd);
}

Queue* FindQueue(HMQ hmq) {
  auto it = S().queues.find(hmq);
  return it == S().queues.end() ? nullptr : it->second.get();
}

Queue* CurrentQueue() { return t_queue ? FindQueue(t_queue) : nullptr; }

Queue* QueueOfWindow(const Window& w) { return FindQueue(w.queue); }

void WakeQueue(Queue& q) {
  q.cv.notify_all();
  if (q.ui) display::TheDisplay().Wake();
}

bool IsAncestor(HWND ancestor, HWND hwnd) {
  for (Window* w = Find(hwnd); w; w = Find(w->parent))
    if (w->hwnd == ancestor) return true;
  return false;
}

HWND TopLevelOf(HWND hwnd) {
  for (Window* w = FindReal(hwnd); w; w = FindReal(w->parent))
    if (w->parent == HWND_DESKTOP) return w->hwnd;
  return 0;
}

// Adds up the offsets to the desktop: a child at 10,20 in a top-level window at 100,50 gives
// 110,70. OriginInTopLevel stops one level sooner and gives 10,20.
POINTL OriginOnDesktop(const Window& w) {
  POINTL p{0, 0};
  for (const Window* v = &w; v && v->hwnd != HWND_DESKTOP && v->hwnd != HWND_OBJECT; v = Find(v->parent)) {
    p.x += v->x;
    p.y += v->y;
  }
  return p;
}

POINTL OriginInTopLevel(const Window& w) {
  POINTL p{0, 0};
  for (const Window* v = &w; v && v->parent != HWND_DESKTOP && v->parent != HWND_OBJECT; v = Find(v->parent)) {
    p.x += v->x;
    p.y += v->y;
  }
  return p;
}

bool IsShowing(const Window& w) {
  for (const Window* v = &w; v; v = Find(v->parent)) {
    if (v->hwnd == HWND_DESKTOP) return true;
    if (v->hwnd == HWND_OBJECT || !(v->style & WS_VISIBLE)) return false;
  }
  return false;
}

bool IsEnabledTree(const Window& w) {
  for (const Window* v = FindReal(w.hwnd); v; v = FindReal(v->parent))
    if (v->style & WS_DISABLED) return false;
  return true;
}

// Clips at each level, then shifts into the child's coordinates: 0,0..50,50 reaches a child at
// 20,10 as -20,-10..30,40, and its own clipping removes the negative part. The recursion stops
// where nothing is left.
void InvalidateLocked(Window& w, const RECTL& r, bool includeChildren) {
  const RECTL inside = Intersect(r, WholeRect(w));
  if (IsEmpty(inside)) return;
  w.update.Add(inside);
  if (Queue* q = QueueOfWindow(w)) WakeQueue(*q);
  if (!includeChildren) return;
  for (HWND c : w.children)
    if (Window* child = Find(c)) InvalidateLocked(*child, Offset(inside, -child->x, -child->y), true);
}

void ReleaseCaptureOf(HWND hwnd) {
  // The capture is also dropped when a descendant of hwnd holds it.
  if (S().capture && IsAncestor(hwnd, S().capture)) S().capture = 0;
}

void NotifyTopLevel(HWND hwnd) {
  // Filled under the lock but handed over after its release: the mutex isn't recursive, so a
  // display that came back for it on this thread would otherwise deadlock.
  display::TopLevel top;
  {
    std::lock_guard lk(S().lock);
    Window* w = FindReal(hwnd);
    if (!w || w->parent != HWND_DESKTOP || !S().started) return;
    top.hwnd = hwnd;
    top.rect = RECTL{w->x, w->y, w->x + w->cx, w->y + w->cy};
    top.visible = (w->style & WS_VISIBLE) != 0;
    top.isFrame = w->className == "WC_FRAME";
    top.isPopup = !top.isFrame;
    top.title = w->text;
    if (top.isFrame)
      if (PointerRecord* icon = FindPointer(w->icon)) top.icon = icon->image;
  }
  display::TheDisplay().TopLevelChanged(top);
}

}  // namespace pmwin
