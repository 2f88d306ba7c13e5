// Copying the preview or the selected file's full name to the clipboard.
#include <cstring>

#include "actions/actions.h"
#include "doscalls/doscalls.h"
#include "pmgpi/pmgpi.h"

// Each function prepares its data before opening the clipboard, so the clipboard is held only for
// the exchange itself. When WinSetClipbrdData succeeds, the bitmap or memory block belongs to the
// clipboard; when opening or setting fails, the function releases it. The image is drawn into a
// second bitmap because the preview stays the program's own and ReleasePreview deletes it later.
VOID CopyImageToClipboard(HAB hab) {
  if (app.busy || app.PreviewImage.hbm == NULLHANDLE) return;

  BITMAPINFOHEADER2 header;
  std::memset(&header, 0, sizeof(header));
  header.cbFix = sizeof(header);
  GpiQueryBitmapInfoHeader(app.PreviewImage.hbm, &header);

  HDC hdc = NULLHANDLE;
  HPS hps = CreateMemoryPS(hab, SIZEL{static_cast<LONG>(header.cx), static_cast<LONG>(header.cy)}, &hdc);
  HBITMAP copy = GpiCreateBitmap(hps, &header, 0, nullptr, nullptr);
  GpiSetBitmap(hps, copy);

  POINTL points[3] = {{0, 0},
                      {static_cast<LONG>(app.PreviewImage.cx), static_cast<LONG>(app.PreviewImage.cy)},
                      {0, 0}};
  GpiWCBitBlt(hps, app.PreviewImage.hbm, 3, points, ROP_SRCCOPY, BBO_IGNORE);

  // This takes the copy out of the presentation space before the clipboard gets it; a bitmap still
  // set in a space cannot be handed over.
  DestroyMemoryPS(hps, hdc);

  if (!WinOpenClipbrd(hab)) {
    GpiDeleteBitmap(copy);
    return;
  }
  WinEmptyClipbrd(hab);
  // A copy the clipboard refuses would belong to nobody.
  if (!WinSetClipbrdData(hab, copy, CF_BITMAP, CFI_HANDLE)) GpiDeleteBitmap(copy);
  WinCloseClipbrd(hab);
}

VOID CopyNameToClipboard(HWND hwndClient) {
  CHAR fullName[CCHMAXPATH];
  if (!QuerySelectedFullName(hwndClient, fullName)) return;

  // CF_TEXT data ends at its NUL, so the NUL is counted and copied too: a 12-byte name takes 13
  // bytes.
  ULONG length = static_cast<ULONG>(std::strlen(fullName)) + 1;
  PVOID block = nullptr;
  if (DosAllocSharedMem(&block, nullptr, length, PAG_WRITE | PAG_COMMIT | OBJ_GIVEABLE) != NO_ERROR ||
      block == nullptr)
    return;
  std::memcpy(block, fullName, length);

  HAB hab = WinQueryAnchorBlock(hwndClient);
  if (!WinOpenClipbrd(hab)) {
    DosFreeMem(block);
    return;
  }
  WinEmptyClipbrd(hab);
  if (!WinSetClipbrdData(hab, reinterpret_cast<uintptr_t>(block), CF_TEXT, CFI_POINTER)) DosFreeMem(block);
  WinCloseClipbrd(hab);
}
