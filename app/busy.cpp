// The busy state while a load runs, the file list's keyboard guard and the
// loader's priority.
#include "app/app_state.h"
#include "doscalls/doscalls.h"

VOID SetBusy(HWND hwndClient, BOOL fEnable) {
  HWND frame = WinQueryWindow(hwndClient, QW_PARENT);
  WinEnableWindow(WinWindowFromID(hwndClient, ID_OPEN), fEnable);
  WinEnableWindow(hwndClient, fEnable);
  if (!fEnable) ReleasePreview();
  // Under the frame the canvas stays outside the disabled client, so its
  // context menu stays usable during the load.
  if (fEnable) {
    WinSetParent(WinWindowFromID(frame, ID_CANVAS), hwndClient, TRUE);
  } else {
    WinSetParent(WinWindowFromID(hwndClient, ID_CANVAS), frame, TRUE);
  }
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, fEnable ? SPTR_ARROW : SPTR_WAIT, FALSE));
}

MRESULT FileListSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case UM_INIT:
      app.prevFileListProc = reinterpret_cast<PFNWP>(PVOIDFROMMP(mp1));
      return 0;
    case WM_CHAR:
      if (!app.busy) break;
      if (!(SHORT1FROMMP(mp1) & KC_KEYUP)) WinAlarm(HWND_DESKTOP, WA_WARNING);
      return 0;
  }
  if (!app.prevFileListProc) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  return app.prevFileListProc(hwnd, msg, mp1, mp2);
}

VOID ReleasePreview(VOID) {
  if (!app.PreviewImage.hbm) return;
  GpiDeleteBitmap(app.PreviewImage.hbm);
  app.PreviewImage.cy = 0;
  app.PreviewImage.cx = 0;
  app.PreviewImage.hbm = NULLHANDLE;
}

VOID ApplyLoaderPriority(VOID) {
  ULONG priorityClass = app.loaderPriority == PRIORITY_LOW ? PRTYC_IDLETIME : PRTYC_REGULAR;
  LONG delta = app.loaderPriority == PRIORITY_NORMAL ? 0 : 15;
  DosSetPriority(PRTYS_THREAD, priorityClass, delta, app.loaderTid);
}
