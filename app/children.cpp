#include "app/app_state.h"

namespace {

struct ChildWindow {
  ULONG id;
  PCSZ windowClass;
  PCSZ text;
  ULONG style;
  LONG x, y, cx, cy;
};

// In creation order, which is also the z-order from top to bottom and so
// the order of the focus cycle.
constexpr ChildWindow kChildren[] = {
    {ID_OPEN, WC_BUTTON, "~Open", WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON | BS_NOPOINTERFOCUS, 5, 5, 40, 22},
    {ID_PROGRAMS, WC_SPINBUTTON, nullptr, WS_VISIBLE | SPBS_MASTER | SPBS_READONLY, 50, 7, 115, 22},
    {ID_DRIVES, WC_COMBOBOX, nullptr, WS_VISIBLE | CBS_DROPDOWNLIST, 170, 100, 120, 90},
    {ID_DIRS, WC_LISTBOX, nullptr, WS_VISIBLE | LS_NOADJUSTPOS, 170, 5, 120, 160},
    {ID_MASK, WC_COMBOBOX, nullptr, WS_VISIBLE | CBS_DROPDOWN, 295, 100, 120, 90},
    {ID_FILES, WC_LISTBOX, nullptr, WS_VISIBLE | LS_NOADJUSTPOS, 295, 5, 120, 160},
    {ID_CANVAS, "Canvas", nullptr, WS_VISIBLE, 5, 30, 160, 160},
};

}  // namespace

VOID CreateChildWindows(HWND hwndClient) {
  for (const ChildWindow& child : kChildren) {
    HWND hwnd = WinCreateWindow(hwndClient, child.windowClass, child.text, child.style, child.x, child.y, child.cx,
                                child.cy, hwndClient, HWND_BOTTOM, child.id, nullptr, nullptr);
    if (child.id == ID_FILES) {
      PFNWP previous = WinSubclassWindow(hwnd, FileListSubclassProc);
      // Kept at once as well, so that a message reaching the list before
      // its UM_INIT still finds the list's own procedure.
      app.prevFileListProc = previous;
      WinPostMsg(hwnd, UM_INIT, MPFROMP(reinterpret_cast<PVOID>(previous)), MPVOID);
    }
  }
}
