// The selected item of a list box, as the file and directory lists are read.
#include "app/app_state.h"

BOOL QueryListSelection(HWND hwndList, PCHAR pszText) {
  // The list answers with a 16-bit index; LIT_NONE comes back as 0xFFFF.
  LONG index = static_cast<SHORT>(
      SHORT1FROMMR(WinSendMsg(hwndList, LM_QUERYSELECTION, MPFROMLONG(static_cast<ULONG>(LIT_FIRST)), MPVOID)));
  if (index == LIT_NONE) return FALSE;
  WinSendMsg(hwndList, LM_QUERYITEMTEXT, MPFROM2SHORT(index, CCHMAXPATH), MPFROMP(pszText));
  return TRUE;
}
