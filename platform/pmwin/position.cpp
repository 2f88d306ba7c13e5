// Size, place, z-order and visibility of windows; mapping points.
#include <algorithm>

#include "doscalls/thread_control.h"
#include "pmwin/state.h"

using namespace pmwin;

namespace {

// What WinSetWindowPos really changed, gathered under the lock and used after it is released to
// decide which messages to send.
struct PosChange {
  bool sized = false, moved = false, shown = false, hidden = false, top = false;
  LONG oldCx = 0, oldCy = 0;
};

}  // namespace

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  dos::Checkpoint();
  PosChange ch;
  {
    std::lock_guard lk(S().lock);
    Window* w = FindReal(hwnd);
    if (!w) return FALSE;
    // Checked before anything is altered, so a refused size leaves place, order and visibility as
    // they were.
    if ((fl & SWP_SIZE) && !SizeFits(cx, cy)) return FALSE;
    ch.top = w->parent == HWND_DESKTOP;
    ch.oldCx = w->cx;
    ch.oldCy = w->cy;
    const bool wasVisible = (w->style & WS_VISIBLE) != 0;
    const RECTL oldRect{w->x, w->y, w->x + w->cx, w->y + w->cy};
    // Taken before the changes, along with the old rectangle, because the parent must repaint the
    // area the window used to cover.
    const bool wasShowing = IsShowing(*w);
    if ((fl & SWP_SIZE) && (std::max<LONG>(cx, 0) != w->cx || std::max<LONG>(cy, 0) != w->cy)) {
      // Negative sizes become zero, and the comparison above uses the same limit: asking for -5 on
      // a window of width 0 is no change.
      w->cx = std::max<LONG>(cx, 0);
      w->cy = std::max<LONG>(cy, 0);
      ch.sized = true;
    }
    if ((fl & SWP_MOVE) && (x != w->x || y != w->y)) {
      w->x = x;
      w->y = y;
      ch.moved = true;
    }
    bool reordered = false;
    if (fl & SWP_ZORDER) {
      if (Window* p = Find(w->parent)) {
        // The list is compared before and after, so a z-order request that moves nothing causes no
        // repaint.
        const auto before = p->children;
        InsertChildLocked(*p, hwnd, hwndInsertBehind ? hwndInsertBehind : HWND_TOP);
        reordered = before != p->children;
      }
    }
    if (fl & SWP_SHOW) {
      w->style |= WS_VISIBLE;
      // Showing also turns drawing on again, or a window disabled by WinEnableWindowUpdate would
      // be visible but never painted.
      w->updateEnabled = true;
    }
    if (fl & SWP_HIDE) w->style &= ~WS_VISIBLE;
    const bool isVisible = (w->style & WS_VISIBLE) != 0;
    ch.shown = !wasVisible && isVisible;
    ch.hidden = wasVisible && !isVisible;
    if (ch.sized || ch.moved || reordered || ch.shown || ch.hidden) {
      // A child leaves its old area to the parent to repaint; a top-level window has no parent
      // window to do so.
      if (!ch.top && wasShowing) {
        if (Window* p = FindReal(w->parent)) InvalidateLocked(*p, oldRect, true);
      }
      if (ch.sized) EnsureSurface(*w);
      // A top-level window that only moved or changed order keeps its contents, so it is repainted
      // only when sized or shown. A child is repainted after any change.
      if (IsShowing(*w) && (!ch.top || ch.sized || ch.shown)) InvalidateLocked(*w, WholeRect(*w), true);
    }
    if (ch.hidden) ReleaseCaptureOf(hwnd);
  }
  // Messages go out after the lock is released, since Send takes it again and the window procedure
  // may call back into these services. The order is size, move, show, then activation.
  if (ch.sized) Send(hwnd, WM_SIZE, MPFROM2SHORT(ch.oldCx, ch.oldCy), MPFROM2SHORT(cx, cy));
  if (ch.moved) Send(hwnd, WM_MOVE);
  if (ch.shown || ch.hidden) Send(hwnd, WM_SHOW, MPFROMSHORT(ch.shown ? TRUE : FALSE));
  if (fl & SWP_ACTIVATE) Activate(hwnd, true);
  if (ch.top) NotifyTopLevel(hwnd);
  return TRUE;
}

BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
  dos::Checkpoint();
  if (fShow) {
    // Showing a window whose drawing was off draws it once, as it now is.
    std::lock_guard lk(S().lock);
    Window* w = FindReal(hwnd);
    if (!w) return FALSE;
    if (!w->updateEnabled) {
      w->updateEnabled = true;
      // Needed even if the window is already visible: WinSetWindowPos would then see no change and
      // repaint nothing.
      InvalidateLocked(*w, WholeRect(*w), true);
    }
  }
  // The lock has ended with the block above, as WinSetWindowPos takes it itself.
  return WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, fShow ? SWP_SHOW : SWP_HIDE);
}

BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  if (!w) return FALSE;
  const bool was = w->updateEnabled;
  w->updateEnabled = fEnable != FALSE;
  // Only the step from off to on repaints; enabling twice costs nothing, and disabling leaves the
  // update region alone.
  if (fEnable && !was) InvalidateLocked(*w, WholeRect(*w), true);
  return TRUE;
}

BOOL WinIsWindowVisible(HWND hwnd) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = Find(hwnd);
  // Asks whether the window is showing and not just for its own style bit, which WinQueryWindowPos
  // reports instead.
  return w && IsShowing(*w) ? TRUE : FALSE;
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = Find(hwnd);
  if (!w || !pswp) return FALSE;
  *pswp = SWP{};
  pswp->fl = (w->style & WS_VISIBLE) ? SWP_SHOW : SWP_HIDE;
  if (w->style & WS_MINIMIZED) pswp->fl |= SWP_MINIMIZE;
  pswp->x = w->x;
  pswp->y = w->y;
  pswp->cx = w->cx;
  pswp->cy = w->cy;
  pswp->hwnd = hwnd;
  pswp->hwndInsertBehind = HWND_TOP;
  if (Window* p = Find(w->parent)) {
    auto it = std::find(p->children.begin(), p->children.end(), hwnd);
    // Children are listed front to back, so the entry before this one is the sibling directly in
    // front of it.
    if (it != p->children.end() && it != p->children.begin()) pswp->hwndInsertBehind = *(it - 1);
  }
  return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = Find(hwnd);
  if (!w || !prcl) return FALSE;
  *prcl = WholeRect(*w);
  return TRUE;
}

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* from = Find(hwndFrom ? hwndFrom : HWND_DESKTOP);
  Window* to = Find(hwndTo ? hwndTo : HWND_DESKTOP);
  if (!from || !to || !prgptl || cwpt < 0) return FALSE;
  const POINTL a = OriginOnDesktop(*from);
  const POINTL b = OriginOnDesktop(*to);
  for (LONG i = 0; i < cwpt; ++i) {
    // Goes through desktop coordinates: with origins (100, 50) and (30, 20), the point (5, 5)
    // becomes (5 + 100 - 30, 5 + 50 - 20) = (75, 35).
    prgptl[i].x += a.x - b.x;
    prgptl[i].y += a.y - b.y;
  }
  return TRUE;
}

HWND WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = Find(hwnd);
  if (!w || !pptl) return 0;
  POINTL p = *pptl;
  // The left and bottom edges belong to the window and the far edges do not: a width of 10 covers
  // x from 0 to 9.
  if (hwnd != HWND_DESKTOP && (p.x < 0 || p.y < 0 || p.x >= w->cx || p.y >= w->cy)) return 0;
  HWND found = hwnd;
  // Each round takes the frontmost visible child under the point and then looks inside it, with
  // the point shifted to that child's origin. Without fChildren it stops after one level.
  for (bool descend = true; descend;) {
    descend = false;
    for (HWND c : w->children) {
      Window* child = Find(c);
      if (!child || !(child->style & WS_VISIBLE)) continue;
      const POINTL q{p.x - child->x, p.y - child->y};
      if (q.x < 0 || q.y < 0 || q.x >= child->cx || q.y >= child->cy) continue;
      found = c;
      w = child;
      p = q;
      descend = fChildren != FALSE;
      break;
    }
  }
  return found;
}

BOOL WinQueryPointerPos(HWND, PPOINTL pptl) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  if (!pptl) return FALSE;
  *pptl = S().pointerPos;
  return TRUE;
}
