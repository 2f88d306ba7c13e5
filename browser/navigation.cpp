// The drive box and moving between drives and folders.
#include <cstring>

#include "browser/browser.h"
#include "doscalls/doscalls.h"

namespace {

constexpr ULONG kDriveTextLength = 64;
constexpr LONG kLinesAboveReselected = 4;

// 'A' or 'a' is drive 1.
ULONG DriveNumber(CHAR letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<CHAR>(letter - 'a' + 'A');
  return static_cast<ULONG>(static_cast<UCHAR>(letter)) - 0x40;
}

LONG ListIndex(MRESULT result) { return static_cast<LONG>(LONGFROMMR(result)); }

// The platform also takes "/" between names, as a Linux user types paths.
BOOL IsSeparator(CHAR c) { return c == '\\' || c == '/'; }

PCHAR LastSeparator(PCHAR path) {
  PCHAR last = nullptr;
  for (PCHAR p = path; *p; ++p)
    if (IsSeparator(*p)) last = p;
  return last;
}

BOOL IsFolder(PCSZ path) {
  FILESTATUS3 status{};
  return DosQueryPathInfo(path, FIL_STANDARD, &status, sizeof status) == NO_ERROR &&
         (status.attrFile & FILE_DIRECTORY);
}

// Selects the folder just left, as the fifth visible line of the list.
VOID ReselectFolderLeft(HWND hwndDirList, PCSZ fullNameLeft) {
  PCSZ lastSlash = std::strrchr(fullNameLeft, '\\');
  PCSZ name = lastSlash ? lastSlash + 1 : fullNameLeft;
  LONG found = ListIndex(WinSendMsg(hwndDirList, LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST),
                                    MPFROMP(name)));
  if (found == LIT_ERROR || found == LIT_NONE) return;
  LONG top = found > kLinesAboveReselected ? found - kLinesAboveReselected : 0;
  WinPostMsg(hwndDirList, LM_SETTOPINDEX, MPFROMSHORT(top), MPVOID);
  WinPostMsg(hwndDirList, LM_SELECTITEM, MPFROMSHORT(found), MPFROMLONG(TRUE));
}

}  // namespace

VOID FillDriveBox(HWND hwndClient) {
  HWND box = WinWindowFromID(hwndClient, ID_DRIVES);
  ULONG current = 0;
  ULONG map = 0;
  DosQueryCurrentDisk(&current, &map);
  for (int k = 0; k < 26; ++k) {
    app.DriveTable[k][0] = static_cast<CHAR>('A' + k);
    app.DriveTable[k][1] = ':';
    app.DriveTable[k][2] = '\0';
    if (map & 1) WinSendMsg(box, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(app.DriveTable[k]));
    map >>= 1;
  }
  if (current >= 1 && current <= 26) WinSetWindowText(box, app.DriveTable[current - 1]);
}

VOID OnDriveSelected(HWND hwndClient, HWND hwndDriveBox) {
  CHAR text[kDriveTextLength] = "";
  WinQueryWindowText(hwndDriveBox, kDriveTextLength, text);
  DosSetDefaultDisk(DriveNumber(text[0]));
  RefreshLists(hwndClient, REFRESH_FOLDER);
}

VOID OnDirEntered(HWND hwndClient, HWND hwndDirList) {
  CHAR left[CCHMAXPATH] = "";
  DosQueryPathInfo(".", FIL_QUERYFULLNAME, left, sizeof left);
  CHAR entered[CCHMAXPATH] = "";
  if (!QueryListSelection(hwndDirList, entered)) return;
  DosSetCurrentDir(entered);
  RefreshLists(hwndClient, REFRESH_FOLDER);
  if (std::strcmp(entered, "..") == 0) ReselectFolderLeft(hwndDirList, left);
}

VOID SetStartDirectory(PCSZ pszArgument) {
  if (pszArgument[0] && pszArgument[1] == ':') DosSetDefaultDisk(DriveNumber(pszArgument[0]));
  // A path longer than the buffer would be cut into another path: only the
  // drive prefix takes effect.
  size_t length = std::strlen(pszArgument);
  if (length == 0 || length >= CCHMAXPATH) return;
  CHAR path[CCHMAXPATH];
  std::memcpy(path, pszArgument, length + 1);

  // C:\PICS\ becomes C:\PICS, while a root (C:\ or a lone \) keeps its "\".
  if (length > 1 && IsSeparator(path[length - 1]) && path[length - 2] != ':') path[--length] = '\0';

  if (IsFolder(path)) {
    DosSetCurrentDir(path);
    return;
  }
  PCHAR lastSlash = LastSeparator(path);
  if (!lastSlash) return;
  // The root of the drive (C:\A.BMP, or \A.BMP on the current drive) keeps
  // its "\"; anything deeper is cut at it, leaving the containing folder.
  if (lastSlash == path || lastSlash[-1] == ':') {
    lastSlash[1] = '\0';
  } else {
    *lastSlash = '\0';
  }
  if (IsFolder(path)) DosSetCurrentDir(path);
}
