// The directory list, the file list, the mask box and the title.
#include <cstring>

#include "app/text_cut.h"
#include "browser/browser.h"
#include "doscalls/doscalls.h"

namespace {

constexpr ULONG kBatchSlots = 64;
constexpr ULONG kSlotSize = 64;  // a name of at most 63 bytes and its NUL
constexpr ULONG kBatchBytes = kBatchSlots * kSlotSize;
constexpr ULONG kFindBufferLength = 286;
constexpr ULONG kMaskBufferLength = 16;
constexpr PCSZ kDefaultMask = "*.*";
constexpr PCSZ kRootEntry = "\\";
constexpr PCSZ kTitlePrefix = "Picmoor - ";

// Up to 64 names gathered for one LM_INSERTMULTITEMS.
struct NameBatch {
  PCHAR block = nullptr;
  PSZ slots[kBatchSlots];
  ULONG used = 0;
};

BOOL OpenBatch(NameBatch& batch) {
  PVOID block = nullptr;
  if (DosAllocMem(&block, kBatchBytes, PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR) return FALSE;
  batch.block = static_cast<PCHAR>(block);
  for (ULONG k = 0; k < kBatchSlots; ++k) batch.slots[k] = batch.block + k * kSlotSize;
  batch.used = 0;
  return TRUE;
}

VOID InsertBatch(HWND list, NameBatch& batch, LONG where) {
  LBOXINFO info{where, batch.used, 0, 0};
  WinSendMsg(list, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(batch.slots));
  batch.used = 0;
}

// Lists the search's entries into the list: full batches appended in search
// order, the rest placed by sorted insertion.
VOID ListSearch(HWND list, NameBatch& batch, PCSZ pattern, ULONG attributes) {
  HDIR hdir = HDIR_SYSTEM;
  FILEFINDBUF3 found{};
  ULONG count = 1;
  APIRET rc = DosFindFirst(pattern, &hdir, attributes, &found, kFindBufferLength, &count, FIL_STANDARD);
  if (rc != NO_ERROR) return;
  while (rc == NO_ERROR) {
    // Cut to 63 bytes without splitting a UTF-8 character.
    CopyCutText(batch.slots[batch.used], kSlotSize, found.achName, strnlen(found.achName, sizeof found.achName));
    if (++batch.used == kBatchSlots) InsertBatch(list, batch, LIT_END);
    count = 1;
    rc = DosFindNext(hdir, &found, kFindBufferLength, &count);
  }
  DosFindClose(hdir);
  InsertBatch(list, batch, LIT_SORTASCENDING);
}

// The mask is the text before its first white space (ASCII only: bytes of
// 128 and above are never white space).
VOID CutAtWhiteSpace(PCHAR text) {
  for (PCHAR p = text; *p; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') {
      *p = '\0';
      return;
    }
  }
}

// The mask box's text as a mask, read into length bytes (NUL included).
VOID QueryMask(HWND hwndClient, PCHAR mask, LONG length) {
  WinQueryWindowText(WinWindowFromID(hwndClient, ID_MASK), length, mask);
  CutIncompleteCharacter(mask);  // a short read may end inside a character
  CutAtWhiteSpace(mask);
}

// A mask is a pattern for the names of the current folder. One that names a
// drive or a folder would list another folder's files, while every user of
// an entry resolves it against the current folder: it matches no name.
BOOL MaskNamesAPlace(PCSZ mask) {
  return (mask[0] != '\0' && mask[1] == ':') || std::strpbrk(mask, "\\/") != nullptr;
}

VOID BeginFill(HWND list) {
  WinEnableWindowUpdate(list, FALSE);
  WinSendMsg(list, LM_DELETEALL, MPVOID, MPVOID);
}

VOID EndFill(HWND list, NameBatch& batch) {
  if (batch.block) DosFreeMem(batch.block);
  WinShowWindow(list, TRUE);
}

}  // namespace

VOID FillMaskBox(HWND hwndClient) {
  HWND box = WinWindowFromID(hwndClient, ID_MASK);
  int inserted = 0;
  for (; inserted < MASK_COUNT && app.MaskTable[inserted][0]; ++inserted)
    WinSendMsg(box, LM_INSERTITEM, MPFROMLONG(LIT_END), MPFROMP(app.MaskTable[inserted]));
  WinSetWindowText(box, inserted > 0 ? app.MaskTable[0] : kDefaultMask);
}

VOID FillDirList(HWND hwndClient) {
  HWND list = WinWindowFromID(hwndClient, ID_DIRS);
  BeginFill(list);
  NameBatch batch;
  // Without batch memory the list keeps only the root entry.
  if (OpenBatch(batch)) ListSearch(list, batch, "*.*", MUST_HAVE_DIRECTORY | FILE_DIRECTORY);
  WinSendMsg(list, LM_INSERTITEM, MPFROMLONG(0), MPFROMP(kRootEntry));
  EndFill(list, batch);
}

VOID FillFileList(HWND hwndClient) {
  CHAR mask[kMaskBufferLength] = "";
  QueryMask(hwndClient, mask, kMaskBufferLength);
  HWND list = WinWindowFromID(hwndClient, ID_FILES);
  BeginFill(list);
  NameBatch batch;
  if (!MaskNamesAPlace(mask) && OpenBatch(batch)) ListSearch(list, batch, mask, FILE_ARCHIVED | FILE_READONLY);
  EndFill(list, batch);
}

VOID UpdateTitle(HWND hwndClient) {
  CHAR title[CCHMAXPATH] = "";
  std::strcpy(title, kTitlePrefix);
  size_t length = std::strlen(title);
  DosQueryPathInfo(".", FIL_QUERYFULLNAME, title + length, CCHMAXPATH - length - 1);
  title[CCHMAXPATH - 1] = '\0';
  length = std::strlen(title);
  // A folder name that fills the buffer leaves no room for "\" or the mask.
  if (length > 0 && title[length - 1] != '\\' && length + 1 < CCHMAXPATH - 1) {
    title[length++] = '\\';
    title[length] = '\0';
  }
  LONG room = static_cast<LONG>(CCHMAXPATH - length);
  if (room - 1 > 0) QueryMask(hwndClient, title + length, room - 1);
  WinSetWindowText(WinQueryWindow(hwndClient, QW_PARENT), title);
}

VOID RefreshLists(HWND hwndClient, BYTE mode) {
  if (mode == REFRESH_FOLDER) FillDirList(hwndClient);
  FillFileList(hwndClient);
  UpdateTitle(hwndClient);
  ReleasePreview();
  WinEnableWindow(WinWindowFromID(hwndClient, ID_OPEN), FALSE);
  WinInvalidateRect(WinWindowFromID(hwndClient, ID_CANVAS), nullptr, FALSE);
}
