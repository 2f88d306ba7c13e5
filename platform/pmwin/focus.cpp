// Keyboard focus, the active frame, the mouse capture and enabling.
#include "doscalls/thread_control.h"
#include "pmwin/state.h"

namespace pmwin {

// Keeps focus and activation in step across top-level windows. Activate and WinSetFocus call each
// other: activation may restore a focus window, and a focus change may activate its frame, but the
// latter passes restoreFocus as false, so the calls do not circle. Shared state changes under the
// lock, and messages go out after it is released, so handlers already see the new state.
void Activate(HWND top, bool restoreFocus) {
  HWND old, focusTarget = 0;
  {
    std::lock_guard lk(S().lock);
    Window* t = FindReal(top);
    if (!t || t->parent != HWND_DESKTOP) return;
    old = S().active;
    if (old != top) {
      // Saved before the switch, so that activating the old window again can bring its focus back.
      if (Window* o = FindReal(old); o && S().focus && IsAncestor(old, S().focus)) o->lastFocus = S().focus;
      S().active = top;
      InsertChildLocked(*Find(HWND_DESKTOP), top, HWND_TOP);
    }
    if (restoreFocus && !(S().focus && IsAncestor(top, S().focus))) {
      // The remembered window may have been destroyed or moved elsewhere since; then the
      // FID_CLIENT child is used, or the top-level window itself.
      if (t->lastFocus && FindReal(t->lastFocus) && IsAncestor(top, t->lastFocus)) {
        focusTarget = t->lastFocus;
      } else {
        focusTarget = top;
        for (HWND c : t->children)
          if (Window* w = Find(c); w && w->id == FID_CLIENT) focusTarget = c;
      }
    }
  }
  // Activating the window that is already active sends nothing here, yet can still restore the
  // focus below.
  if (old != top) {
    if (old) Send(old, WM_ACTIVATE, MPFROMSHORT(FALSE), MPFROMHWND(top));
    Send(top, WM_ACTIVATE, MPFROMSHORT(TRUE), MPFROMHWND(old));
    NotifyTopLevel(top);
  }
  if (focusTarget) WinSetFocus(HWND_DESKTOP, focusTarget);
}

}  // namespace pmwin

using namespace pmwin;

BOOL WinSetFocus(HWND, HWND hwndNewFocus) {
  dos::Checkpoint();
  HWND old, top;
  // The desktop stands for no focus at all, so it is stored as 0.
  const HWND target = hwndNewFocus == HWND_DESKTOP ? 0 : hwndNewFocus;
  {
    std::lock_guard lk(S().lock);
    if (target && !FindReal(target)) return FALSE;
    old = S().focus;
    if (old == target) return TRUE;
    S().focus = target;
    top = TopLevelOf(target);
    Window* t = FindReal(top);
    // A shown menu or list takes the focus but leaves its frame active.
    if (!t || t->className != "WC_FRAME") top = 0;
    if (t) t->lastFocus = target;
  }
  // Activation messages go out before the focus messages.
  if (top && top != WinQueryActiveWindow(HWND_DESKTOP)) Activate(top, false);
  if (old) Send(old, WM_SETFOCUS, MPFROMHWND(target), MPFROMSHORT(FALSE));
  if (target) Send(target, WM_SETFOCUS, MPFROMHWND(old), MPFROMSHORT(TRUE));
  return TRUE;
}

HWND WinQueryFocus(HWND) {
  dos::Checkpoint();
  return ReadShared(&State::focus);
}

BOOL WinSetActiveWindow(HWND, HWND hwnd) {
  dos::Checkpoint();
  HWND top;
  {
    std::lock_guard lk(S().lock);
    // Any window inside a frame will do; the activation applies to its top-level window.
    top = TopLevelOf(hwnd);
  }
  if (!top) return FALSE;
  Activate(top, true);
  return TRUE;
}

HWND WinQueryActiveWindow(HWND) {
  dos::Checkpoint();
  return ReadShared(&State::active);
}

BOOL WinSetCapture(HWND, HWND hwnd) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  if (!hwnd || hwnd == HWND_DESKTOP) {
    S().capture = 0;
    return TRUE;
  }
  // A bad handle leaves the current capture in place.
  if (!FindReal(hwnd)) return FALSE;
  S().capture = hwnd;
  return TRUE;
}

HWND WinQueryCapture(HWND) {
  dos::Checkpoint();
  return ReadShared(&State::capture);
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
  dos::Checkpoint();
  {
    std::lock_guard lk(S().lock);
    Window* w = FindReal(hwnd);
    if (!w) return FALSE;
    const bool enabled = !(w->style & WS_DISABLED);
    // Compared as truth values, so 5 counts as enabling; an unchanged state causes neither repaint
    // nor WM_ENABLE.
    if (enabled == (fEnable != FALSE)) return TRUE;
    if (fEnable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
    InvalidateLocked(*w, WholeRect(*w), false);
  }
  Send(hwnd, WM_ENABLE, MPFROMSHORT(fEnable ? TRUE : FALSE));
  return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  // Tests this window's own style bit; a disabled parent does not change the answer.
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}
