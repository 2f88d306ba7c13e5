#include "pmwin/controls/control_protocol.h"

void ShowSystemMenu(HWND hwndFrame, LONG, LONG) {
  WinPostMsg(hwndFrame, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
}
