#include "pmwin/controls/control_protocol.h"
#include "pmwin/controls/menu_internal.h"

// The frame's system menu: one "~Close" item that sends SC_CLOSE to the
// frame. Built for each showing; the popup destroys it when dismissed.
void ShowSystemMenu(HWND hwndFrame, LONG x, LONG y) {
  const HWND menu = controls::CreateMenuWindow(hwndFrame, FID_SYSMENU);
  if (!menu) return;
  MENUITEM mi{};
  mi.iPosition = MIT_END;
  mi.afStyle = MIS_TEXT | MIS_SYSCOMMAND;
  mi.id = SC_CLOSE;
  WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP("~Close"));
  WinPopupMenu(HWND_DESKTOP, hwndFrame, menu, x, y, SC_CLOSE, PU_MOUSEBUTTON1 | PU_KEYBOARD | PU_SELECTITEM);
}
