// Actions that the desktop's accessibility tools ask of a window: each done
// as the window's user would do it, so the program sees nothing new.
#include "pmwin/controls/control_protocol.h"
#include "pmwin/state.h"

namespace pmwin {

bool PerformAction(HWND hwnd, const std::string& action, LONG item) {
  bool platformClass;
  LONG cx, cy;
  {
    std::lock_guard lk(S().lock);
    Window* w = FindReal(hwnd);
    // Clicks never reach a hidden or disabled window: neither do these.
    if (!w || !IsShowing(*w) || !IsEnabledTree(*w)) return false;
    platformClass = w->className.rfind("WC_", 0) == 0;
    cx = w->cx;
    cy = w->cy;
  }
  if (platformClass) {
    const LONG code = action == "press" ? PLATFORM_ACTION_PRESS : action == "activate" ? PLATFORM_ACTION_ACTIVATE : 0;
    return code != 0 && Send(hwnd, WM_PLATFORM_ACTION, MPFROMLONG(code), MPFROMLONG(item)) != nullptr;
  }
  // A program's own window: its double click and its context click, in its
  // middle.
  const MPARAM middle = MPFROM2SHORT(static_cast<SHORT>(cx / 2), static_cast<SHORT>(cy / 2));
  if (action == "open") return WinPostMsg(hwnd, WM_BUTTON1DBLCLK, middle, MPVOID);
  if (action == "menu") return WinPostMsg(hwnd, WM_BUTTON2CLICK, middle, MPVOID);
  return false;
}

}  // namespace pmwin
