// The file list's selected entry, as every action on "the selected file" reads it.
#include <cstring>

#include "actions/actions.h"
#include "doscalls/doscalls.h"

BOOL QuerySelectedFile(HWND hwndClient, PCHAR pszName) {
  return QueryListSelection(WinWindowFromID(hwndClient, ID_FILES), pszName);
}

BOOL QuerySelectedFullName(HWND hwndClient, PCHAR pszFullName) {
  CHAR name[CCHMAXPATH];
  std::memset(name, 0, sizeof(name));
  std::memset(pszFullName, 0, CCHMAXPATH);
  if (!QuerySelectedFile(hwndClient, name)) return FALSE;
  return DosQueryPathInfo(name, FIL_QUERYFULLNAME, pszFullName, CCHMAXPATH) == NO_ERROR ? TRUE : FALSE;
}
