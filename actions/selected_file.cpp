// The file list's selected entry, as every action on "the selected file" reads it.
#include <cstring>

#include "actions/actions.h"
#include "doscalls/doscalls.h"

BOOL QuerySelectedFile(HWND hwndClient, PCHAR pszName) {
  HWND fileList = WinWindowFromID(hwndClient, ID_FILES);
  // The list answers with a 16-bit index; LIT_NONE comes back as 0xFFFF.
  LONG index = static_cast<SHORT>(
      SHORT1FROMMR(WinSendMsg(fileList, LM_QUERYSELECTION, MPFROMLONG(static_cast<ULONG>(LIT_FIRST)), MPVOID)));
  if (index == LIT_NONE) return FALSE;
  WinSendMsg(fileList, LM_QUERYITEMTEXT, MPFROM2SHORT(index, CCHMAXPATH), MPFROMP(pszName));
  return TRUE;
}

BOOL QuerySelectedFullName(HWND hwndClient, PCHAR pszFullName) {
  CHAR name[CCHMAXPATH];
  std::memset(name, 0, sizeof(name));
  std::memset(pszFullName, 0, CCHMAXPATH);
  if (!QuerySelectedFile(hwndClient, name)) return FALSE;
  DosQueryPathInfo(name, FIL_QUERYFULLNAME, pszFullName, CCHMAXPATH);
  return TRUE;
}
