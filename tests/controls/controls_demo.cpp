// A frame with one control of each class, for driving the controls as a
// real program through the headless display. The title tells the last
// notification or command the client received.
#include <string>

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
      if (WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(131, TRUE), MPFROMP(&mi))) open = mi.hwndSubMenu;
      WinSetWindowULong(open, QWL_STYLE, WinQueryWindowULong(open, QWL_STYLE) | MS_CONDITIONALCASCADE);
      WinSendMsg(open, MM_SETDEFAULTITEMID, MPFROMSHORT(132), MPVOID);
      WinPopupMenu(hwnd, hwnd, menu, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), 0,
                   PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2 | PU_KEYBOARD);
      return MRFROMLONG(TRUE);
    }
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void Fill(HWND client) {
  const auto child = [client](PCSZ cls, PCSZ text, ULONG style, LONG x, LONG y, LONG cx, LONG cy, ULONG id) {
    return WinCreateWindow(client, cls, text, WS_VISIBLE | style, x, y, cx, cy, client, HWND_BOTTOM, id, nullptr,
                           nullptr);
  };
  child(WC_BUTTON, "~Open", BS_PUSHBUTTON, 5, 5, 40, 22, 106);
  const HWND spin = child(WC_SPINBUTTON, nullptr, SPBS_MASTER | SPBS_READONLY, 50, 7, 115, 22, 108);
  const HWND drives = child(WC_COMBOBOX, nullptr, CBS_DROPDOWNLIST, 170, 100, 120, 90, 102);
  const HWND dirs = child(WC_LISTBOX, nullptr, LS_NOADJUSTPOS, 170, 5, 120, 160, 103);
  const HWND mask = child(WC_COMBOBOX, nullptr, CBS_DROPDOWN, 295, 100, 120, 90, 104);
  child(WC_ENTRYFIELD, "entry", 0, 5, 40, 120, 20, 110);
  const HWND bar = child(WC_SCROLLBAR, nullptr, SBS_VERT, 140, 35, 16, 150, 120);
  const HWND files = child(WC_LISTBOX, nullptr, LS_NOADJUSTPOS, 295, 5, 120, 160, 105);
  WinEnableWindow(child(WC_BUTTON, "~Disabled", BS_PUSHBUTTON, 5, 70, 80, 22, 107), FALSE);

  const char* programs[] = {"Viewer", "Editor"};
  WinSendMsg(spin, SPBM_SETARRAY, MPFROMP(programs), MPFROMSHORT(2));
  for (const char* d : {"C:", "D:", "E:"}) WinSendMsg(drives, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(d));
  WinSetWindowText(drives, "C:");
  for (const char* m : {"*.jpg", "*.png"}) WinSendMsg(mask, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(m));
  WinSetWindowText(mask, "*.*");
  WinSendMsg(dirs, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("\\"));
  for (int i = 0; i < 14; ++i) {
    WinSendMsg(dirs, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(("folder" + std::to_string(20 - i)).c_str()));
    WinSendMsg(files, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(("picture" + std::to_string(i) + ".jpg").c_str()));
  }
  WinSendMsg(files, LM_SELECTITEM, MPFROMSHORT(2), MPFROMLONG(TRUE));
  WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(3), MPFROM2SHORT(0, 10));
  WinSendMsg(bar, SBM_SETTHUMBSIZE, MPFROM2SHORT(4, 14), MPVOID);
  WinSetFocus(HWND_DESKTOP, files);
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
  WinSetWindowPos(frame, NULLHANDLE, 100, 100, 430, 220, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  Fill(client);
  WinSetActiveWindow(HWND_DESKTOP, frame);
  QMSG q;
  while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &q);
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
