/*
 * Builds the demo's controls under one client window, which is both their parent and their owner,
 * so their notifications arrive there. All windows are created first, and the order of creation
 * decides which lies on top; messages then fill them with items, a selection and a scroll range.
 * The focus is set last, once the file list is filled.
 */
#include "demo_controls.h"

#include <string>

void FillWithOneControlOfEachClass(HWND client) {
  const auto child = [client](PCSZ cls, PCSZ text, ULONG style, LONG x, LONG y, LONG cx, LONG cy, ULONG id) {
    return WinCreateWindow(client, cls, text, WS_VISIBLE | style, x, y, cx, cy, client, HWND_BOTTOM, id, nullptr,
                           nullptr);
  };
  child(WC_BUTTON, "~Open", BS_PUSHBUTTON, 5, 5, 40, 22, 106);
  const HWND spin = child(WC_SPINBUTTON, nullptr, SPBS_MASTER | SPBS_READONLY, 50, 7, 115, 22, 108);
  // Created before the folder list because HWND_BOTTOM puts each new window below its earlier
  // siblings. This box spans y 100 to 190 and the folder list 5 to 165, so the opened drive list
  // would otherwise be covered.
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
    // The numbers run from 20 down to 7 but sort as text: folder10 comes first, and folder7
    // follows folder20.
    WinSendMsg(dirs, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(("folder" + std::to_string(20 - i)).c_str()));
    WinSendMsg(files, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(("picture" + std::to_string(i) + ".jpg").c_str()));
  }
  WinSendMsg(files, LM_SELECTITEM, MPFROMSHORT(2), MPFROMLONG(TRUE));
  WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(3), MPFROM2SHORT(0, 10));
  // With 4 of 14 lines visible the last scroll position is 14 - 4 = 10, the upper end of the range
  // set above.
  WinSendMsg(bar, SBM_SETTHUMBSIZE, MPFROM2SHORT(4, 14), MPVOID);
  WinSetFocus(HWND_DESKTOP, files);
}
