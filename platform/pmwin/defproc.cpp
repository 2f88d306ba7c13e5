// The default window procedure.
#include "doscalls/thread_control.h"
#include "pmwin/state.h"

using namespace pmwin;

// Supplies the fallback for messages a window leaves alone: closing ends the owning queue's loop
// through WM_QUIT, and unlisted messages get a null result.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  dos::Checkpoint();
  switch (msg) {
    case WM_CLOSE: {
      HMQ hmq = 0;
      {
        std::lock_guard lk(S().lock);
        if (Window* w = FindReal(hwnd)) hmq = w->queue;
      }
      WinPostQueueMsg(hmq, WM_QUIT, nullptr, nullptr);
      return nullptr;
    }
    case WM_CHAR: {
      // Keys a window does not use go on to its owner.
      const HWND owner = WinQueryWindow(hwnd, QW_OWNER);
      // The end of the owner chain: with no owner left, FALSE reports the key as unused.
      if (!owner) return MRFROMLONG(FALSE);
      return WinSendMsg(owner, WM_CHAR, mp1, mp2);
    }
    case WM_MOUSEMOVE:
      WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
      return MRFROMLONG(TRUE);
    case WM_PAINT: {
      // WinBeginPaint clears the update region, so this pair settles the paint request without
      // drawing.
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
      WinEndPaint(hps);
      return nullptr;
    }
    case WM_HITTEST:
      return MRFROMLONG(HT_NORMAL);
    default:
      return nullptr;
  }
}
