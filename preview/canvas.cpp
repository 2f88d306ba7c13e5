// The 160 × 160 preview canvas: picture, focus border, pointers, gestures
// and the commands of its context menu.

#include "actions/actions.h"
#include "doscalls/doscalls.h"
#include "pmdrag/pmdrag.h"
#include "pmgpi/pmgpi.h"
#include "preview/preview.h"

namespace {

VOID PaintCanvas(HWND hwnd) {
  BOOL focused = WinQueryFocus(HWND_DESKTOP) == hwnd;
  RECTL rect;
  WinQueryWindowRect(hwnd, &rect);

  RECTL update;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
  GpiErase(hps);
  WinFillRect(hps, &update, CLR_PALEGRAY);

  const PREVIEWIMAGE& preview = app.PreviewImage;
  // While the program is busy, or without a bitmap that has a size, only the gray background and
  // the border are drawn.
  if (!app.busy && preview.hbm != NULLHANDLE && preview.cx != 0 && preview.cy != 0) {
    ULONG x0 = 0;
    ULONG y0 = 0;
    FitPreview(preview.cx, preview.cy, &x0, &y0);
    // The first two points are the target corners, the last two the source. A 320 × 200 picture
    // gives x0 = 0 and y0 = (160 - 100) / 2 = 30, so in a 160 × 160 window it fills (0, 30) to
    // (160, 130).
    POINTL points[4] = {{static_cast<LONG>(x0), static_cast<LONG>(y0)},
                        {rect.xRight - static_cast<LONG>(x0), rect.yTop - static_cast<LONG>(y0)},
                        {0, 0},
                        {static_cast<LONG>(preview.cx), static_cast<LONG>(preview.cy)}};
    GpiWCBitBlt(hps, preview.hbm, 4, points, ROP_SRCCOPY, BBO_IGNORE);
  }

  // Raised with the focus, sunken without.
  LONG first = focused ? CLR_WHITE : CLR_DARKGRAY;
  LONG second = focused ? CLR_DARKGRAY : CLR_WHITE;
  // Each line starts where the last one ended, from the lower left corner up, right, down and
  // back. The first colour thus marks the left and top edges, the second the right and bottom
  // ones. Drawn after the picture, the border stays visible over it.
  POINTL point = {0, 0};
  GpiMove(hps, &point);
  GpiSetColor(hps, first);
  point = {0, rect.yTop - 1};
  GpiLine(hps, &point);
  point = {rect.xRight - 1, rect.yTop - 1};
  GpiLine(hps, &point);
  GpiSetColor(hps, second);
  point = {rect.xRight - 1, 0};
  GpiLine(hps, &point);
  point = {0, 0};
  GpiLine(hps, &point);

  WinEndPaint(hps);
}

HPOINTER CanvasPointer() {
  if (app.busy) return app.waitPointer;
  return app.PreviewImage.hbm != NULLHANDLE ? app.canvasPointer : app.arrowPointer;
}

// Shared by the double click and the Enter key, which is why the message comes along: while busy,
// the default procedure gets it unchanged.
MRESULT OpenDefault(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (app.busy) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  DoMenuCommand(WinQueryWindow(hwnd, QW_PARENT), IDM_OPEN_OBJECT);
  return 0;
}

MRESULT OnChar(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  USHORT flags = SHORT1FROMMP(mp1);
  // Releases are left out, or one keystroke would act twice.
  if ((flags & KC_VIRTUALKEY) && !(flags & KC_KEYUP)) {
    switch (SHORT2FROMMP(mp2)) {
      case VK_SPACE:
        // The keyboard gives no position, so the menu opens at the middle of the 160 × 160 canvas.
        ShowPopupMenu(hwnd, app.clientWindow, POINTL{80, 80});
        return 0;
      case VK_NEWLINE:
        return OpenDefault(hwnd, WM_CHAR, mp1, mp2);
    }
  }
  return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
}

// Ends the loader thread at once instead of leaving that to the normal close. The wait comes
// before the post so that the thread has ended by the time the client handles WM_CLOSE.
VOID ForceExit() {
  DosKillThread(app.loaderTid);
  DosWaitThread(&app.loaderTid, DCWW_WAIT);
  WinPostMsg(app.clientWindow, WM_CLOSE, MPVOID, MPVOID);
}

MRESULT OnCommand(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  ULONG id = SHORT1FROMMP(mp1);
  if (id <= IDM_POPUP) return WinDefWindowProc(hwnd, WM_COMMAND, mp1, mp2);
  HWND client = app.clientWindow;
  switch (id) {
    case IDM_COPY_IMAGE:
      CopyImageToClipboard(WinQueryAnchorBlock(client));
      break;
    case IDM_COPY_NAME:
      CopyNameToClipboard(client);
      break;
    case IDM_PRIO_HIGH:
    case IDM_PRIO_NORMAL:
    case IDM_PRIO_LOW:
      // The priority is the distance from IDM_PRIO_HIGH, so the three ids must be consecutive and
      // in the order of the PRIORITY_ values that the menu later compares with.
      app.loaderPriority = static_cast<BYTE>(id - IDM_PRIO_HIGH);
      ApplyLoaderPriority();
      break;
    case IDM_EXIT_NORMAL:
      WinPostMsg(client, WM_CLOSE, MPVOID, MPVOID);
      break;
    case IDM_EXIT_FORCE:
      ForceExit();
      break;
    default:
      DoMenuCommand(client, id);
      break;
  }
  return 0;
}

}  // namespace

VOID DragSelectedFile(HWND hwndClient) {
  CHAR fullName[CCHMAXPATH];
  if (!QuerySelectedFullName(hwndClient, fullName)) return;

  HPOINTER dragPointer = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ID_DRAG_POINTER);
  PCSZ files[1] = {fullName};
  DrgDragFiles(WinQueryWindow(hwndClient, QW_PARENT), files, nullptr, nullptr, 1, dragPointer, VK_BUTTON2, FALSE, 0);
  // The drag uses this pointer until DrgDragFiles returns, so it cannot be destroyed earlier.
  WinDestroyPointer(dragPointer);
}

MRESULT CanvasWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      // The other handlers take the client window and the pointers from app, so this must run
      // before them.
      app.clientWindow = WinQueryWindow(hwnd, QW_PARENT);
      app.canvasPointer = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, ID_CANVAS_POINTER);
      app.arrowPointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
      app.waitPointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
      break;
    case WM_SETFOCUS:
      // The border's colours depend on the focus, so gaining or losing it needs a repaint.
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_COMMAND:
      return OnCommand(hwnd, mp1, mp2);
    case WM_PAINT:
      PaintCanvas(hwnd);
      return 0;
    case WM_CLOSE:
      // Only this pointer was loaded for the canvas; the other two are the system's shared ones
      // and are not destroyed here.
      WinDestroyPointer(app.canvasPointer);
      break;
    case WM_MOUSEMOVE:
      WinSetPointer(HWND_DESKTOP, CanvasPointer());
      // Answered here, since default handling could set a different pointer.
      return MRFROMLONG(TRUE);
    case WM_BUTTON1DBLCLK:
      return OpenDefault(hwnd, msg, mp1, mp2);
    case WM_CHAR:
      return OnChar(hwnd, mp1, mp2);
    case WM_BUTTON2CLICK:
      // The casts to SHORT keep the sign of a coordinate: -1 arrives as 65535 and would otherwise
      // land far to the right or top.
      ShowPopupMenu(hwnd, app.clientWindow,
                    POINTL{static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))});
      return 0;
    case WM_BEGINDRAG:
      if (app.busy) break;
      DragSelectedFile(app.clientWindow);
      return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
