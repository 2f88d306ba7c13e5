// A small program of the platform for trying the native display: a frame
// whose client is green on the left and yellow on the right. Button 1 swaps
// the colours; typed characters are added to the title; Close ends it.
// The first argument, when given, is the title.
#include <string>

#include "pmgpi/pmgpi.h"
#include "pmwin/pmwin.h"

namespace {

std::string title = "Native demo";
std::string typed;
bool swapped = false;
HWND frame = 0;

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT: {
      RECTL all;
      WinQueryWindowRect(hwnd, &all);
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
      RECTL left = all, right = all;
      left.xRight = right.xLeft = all.xRight / 2;
      WinFillRect(hps, &left, swapped ? CLR_YELLOW : CLR_GREEN);
      WinFillRect(hps, &right, swapped ? CLR_GREEN : CLR_YELLOW);
      WinEndPaint(hps);
      return nullptr;
    }
    case WM_BUTTON1DOWN:
      swapped = !swapped;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_CHAR: {
      const USHORT flags = SHORT1FROMMP(mp1);
      const USHORT ch = SHORT1FROMMP(mp2);
      if ((flags & KC_CHAR) && !(flags & KC_KEYUP) && ch >= 0x20 && ch < 0x7f) {
        typed += static_cast<char>(ch);
        WinSetWindowText(frame, (title + " - " + typed).c_str());
        return reinterpret_cast<MRESULT>(TRUE);
      }
      break;
    }
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) title = argv[1];
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "NativeDemo", ClientProc, 0, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_BORDER;
  HWND client = 0;
  frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "NativeDemo", title.c_str(), 0, NULLHANDLE, 0, &client);
  WinSetWindowPos(frame, 0, 100, 300, 320, 240, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
