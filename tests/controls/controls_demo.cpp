// A frame with one control of each class, for driving the controls as a
// real program through the headless display. The title tells the last
// notification or command the client received.
#include <string>

#include "demo_controls.h"
#include "pmwin/pmwin.h"

namespace {

constexpr ULONG kMenuId = 130;

void Title(HWND client, const std::string& text) {
  WinSetWindowText(WinQueryWindow(client, QW_PARENT), text.c_str());
}

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT: {
      RECTL r;
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
      WinFillRect(hps, &r, CLR_PALEGRAY);
      WinEndPaint(hps);
      return 0;
    }
    // The low word of mp1 is the control's id and the high word its notification code, so a
    // selection in list 105 gives the title "control 105 1". The driver tests compare this exact
    // text.
    case WM_CONTROL:
      Title(hwnd, "control " + std::to_string(SHORT1FROMMP(mp1)) + " " + std::to_string(SHORT2FROMMP(mp1)));
      return 0;
    case WM_COMMAND:
      Title(hwnd, "command " + std::to_string(SHORT1FROMMP(mp1)));
      return 0;
    case WM_BUTTON2CLICK: {
      const HWND menu = WinLoadMenu(WinQueryWindow(hwnd, QW_PARENT), 0, kMenuId);
      HWND open = NULLHANDLE;
      MENUITEM mi{};
      // TRUE makes the query look inside submenus too. It fills mi with item 131, whose submenu
      // window the next two calls work on; if the item is not found, open stays null.
      if (WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(131, TRUE), MPFROMP(&mi))) open = mi.hwndSubMenu;
      // The new bit is ORed in so that the other style bits survive. A default item belongs to a
      // conditional cascade menu, so the style is set before item 132 becomes the default.
      WinSetWindowULong(open, QWL_STYLE, WinQueryWindowULong(open, QWL_STYLE) | MS_CONDITIONALCASCADE);
      WinSendMsg(open, MM_SETDEFAULTITEMID, MPFROMSHORT(132), MPVOID);
      WinPopupMenu(hwnd, hwnd, menu, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), 0,
                   PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2 | PU_KEYBOARD);
      return MRFROMLONG(TRUE);
    }
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

int main() {
  const HAB hab = WinInitialize(0);
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "ControlsDemo", ClientProc, 0, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_DLGBORDER | FCF_SHELLPOSITION;
  HWND client = NULLHANDLE;
  const HWND frame =
      WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "ControlsDemo", "Controls", 0, 0, 0, &client);
  // Replaces the position chosen by the shell, because the tests compute screen points from a
  // frame at (100, 100). The 3-pel borders take 6 from the width of 430, which leaves the 424 the
  // control layout is made for.
  WinSetWindowPos(frame, NULLHANDLE, 100, 100, 430, 220, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  FillWithOneControlOfEachClass(client);
  WinSetActiveWindow(HWND_DESKTOP, frame);
  QMSG q;
  while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &q);
  // Teardown runs in the reverse order of creation, as the window depends on the queue and the
  // queue on the initialized thread.
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
