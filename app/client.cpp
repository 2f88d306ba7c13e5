// The client window: notifications to browser actions, load requests, the
// focus cycle, painting and the shutdown handshake with the loader.
#include "actions/actions.h"
#include "app/app_state.h"
#include "browser/browser.h"
#include "doscalls/doscalls.h"
#include "loader/loader.h"

namespace {

// Handles the client window's messages on the main thread and works with the loader thread through
// posted messages. Selecting a file stores its name in app.loadFileName, requests the image and
// sets app.busy; UM_IMAGE_LOADED brings the result and ends the busy state. A load or close that
// comes before the loader has a queue is remembered in a flag and delivered on UM_LOADER_READY.
// Closing asks the loader to quit first, and the program's own loop ends once UM_LOADER_ENDED
// arrives.
constexpr PCSZ kClosingTitle = "Picmoor - waiting thread termination...";

// A thread id of -1 from the thread start means that no loader exists.
BOOL LoaderStarted(VOID) { return app.loaderTid != static_cast<TID>(-1); }

VOID PostLoadRequest(HWND hwndClient) {
  if (app.loaderQueue) {
    // The message carries a pointer to the shared name buffer, not a copy, so app.loadFileName
    // must stay unchanged until the load is answered.
    WinPostQueueMsg(app.loaderQueue, UM_LOAD_IMAGE, MPFROMP(app.loadFileName), MPVOID);
  } else if (LoaderStarted()) {
    app.loadPending = TRUE;  // sent when the loader announces its queue
  } else {
    // Nobody can answer: answer "nothing loaded" so the busy state ends.
    WinPostMsg(hwndClient, UM_IMAGE_LOADED, MPVOID, MPVOID);
  }
}

MRESULT OnLoadRequest(HWND hwndClient) {
  if (!QuerySelectedFile(hwndClient, app.loadFileName)) return 0;
  // Posting before the busy state is set does no harm: the answer is itself a posted message,
  // dispatched only after this handler has returned.
  PostLoadRequest(hwndClient);
  app.busy = 1;
  SetBusy(hwndClient, FALSE);
  return 0;
}

MRESULT OnControl(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  // Ignoring notifications during a load keeps a new selection from overwriting the file name that
  // the loader was given.
  if (app.busy) return WinDefWindowProc(hwnd, WM_CONTROL, mp1, mp2);
  USHORT id = SHORT1FROMMP(mp1);
  USHORT code = SHORT2FROMMP(mp1);
  HWND control = HWNDFROMMP(mp2);
  if (id == ID_DRIVES && code == CBN_ENTER) {
    OnDriveSelected(hwnd, control);
  } else if (id == ID_DIRS && code == LN_ENTER) {
    OnDirEntered(hwnd, control);
  } else if (id == ID_MASK && code == CBN_ENTER) {
    RefreshLists(hwnd, REFRESH_FILES);
  } else if (id == ID_FILES && code == LN_SELECT) {
    return OnLoadRequest(hwnd);
  } else {
    return WinDefWindowProc(hwnd, WM_CONTROL, mp1, mp2);
  }
  return 0;
}

MRESULT OnOpenButton(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  CHAR fileName[CCHMAXPATH] = "";
  if (!QuerySelectedFile(hwnd, fileName)) return WinDefWindowProc(hwnd, WM_COMMAND, mp1, mp2);
  // The selector's value serves directly as a table index, because FillProgramSpin hands over the
  // names in table order from entry 0.
  ULONG value = 0;
  if (WinSendMsg(WinWindowFromID(hwnd, ID_PROGRAMS), SPBM_QUERYVALUE, MPFROMP(&value), MPVOID)) {
    // The selector only offers object programs; a value beyond them would
    // index past the table, so it starts nothing.
    if (value < PROGRAM_COUNT) LaunchProgram(app.ProgramTable[value].command, fileName);
  }
  return 0;
}

MRESULT OnCommand(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  if (app.busy) return WinDefWindowProc(hwnd, WM_COMMAND, mp1, mp2);
  switch (SHORT1FROMMP(mp1)) {
    case ID_OPEN:
      return OnOpenButton(hwnd, mp1, mp2);
    case ID_CLOSE:
      WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
      return 0;
    default:
      return WinDefWindowProc(hwnd, WM_COMMAND, mp1, mp2);
  }
}

MRESULT OnPaint(HWND hwnd) {
  RECTL update;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
  GpiErase(hps);
  WinFillRect(hps, &update, CLR_PALEGRAY);
  WinEndPaint(hps);
  return 0;
}

// Tab and Backtab move the focus among the client's children in z-order.
MRESULT OnChar(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  USHORT flags = SHORT1FROMMP(mp1);
  // Only the press of a virtual key passes: KC_VIRTUALKEY must be set and KC_KEYUP clear, so
  // releasing Tab does not move the focus a second time.
  if ((flags & (KC_VIRTUALKEY | KC_KEYUP)) != KC_VIRTUALKEY) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);

  // The focus is often an inner part of a control: walk up to the child.
  HWND child = WinQueryFocus(HWND_DESKTOP);
  // The loop stops at the window whose parent is the client. If the focus is on the client itself
  // or outside it, the walk runs out at the top and the focus stays where it is.
  for (;;) {
    if (child == NULLHANDLE || child == HWND_DESKTOP) return 0;
    HWND parent = WinQueryWindow(child, QW_PARENT);
    if (parent == hwnd) break;
    child = parent;
  }

  HWND target;
  switch (SHORT2FROMMP(mp2)) {
    case VK_TAB:
      target = WinQueryWindow(child, QW_NEXT);
      // Past the last child the cycle starts again at the first; Backtab wraps the other way.
      if (!target) target = WinQueryWindow(hwnd, QW_TOP);
      break;
    case VK_BACKTAB:
      target = WinQueryWindow(child, QW_PREV);
      if (!target) target = WinQueryWindow(hwnd, QW_BOTTOM);
      break;
    default:
      return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  }
  WinSetFocus(HWND_DESKTOP, target);
  return 0;
}

MRESULT OnClose(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  if (app.loaderQueue) {
    WinPostQueueMsg(app.loaderQueue, WM_QUIT, MPVOID, MPVOID);
  } else if (LoaderStarted()) {
    app.closePending = TRUE;  // the loader is told once it has a queue
  }
  WinSetWindowText(WinQueryWindow(hwnd, QW_PARENT), kClosingTitle);
  // DosWaitThread writes a thread id back through its argument, so it gets a copy and
  // app.loaderTid stays intact.
  TID tid = app.loaderTid;
  // The check must not block, since this thread still has to dispatch UM_LOADER_ENDED. While the
  // loader runs, the window stays open under the closing title; with any other result the default
  // handling closes it at once.
  if (DosWaitThread(&tid, DCWW_NOWAIT) == ERROR_THREAD_NOT_TERMINATED) return 0;
  return WinDefWindowProc(hwnd, WM_CLOSE, mp1, mp2);
}

MRESULT OnLoaderReady(MPARAM mp1) {
  app.loaderQueue = static_cast<HMQ>(LONGFROMMP(mp1));
  // app.loaderTid is already set here, because this posted message is dispatched only after
  // WM_CREATE has returned.
  ApplyLoaderPriority();
  // A waiting load is posted ahead of a waiting quit, so the loader's queue receives them in that
  // order.
  if (app.loadPending) {
    app.loadPending = FALSE;
    WinPostQueueMsg(app.loaderQueue, UM_LOAD_IMAGE, MPFROMP(app.loadFileName), MPVOID);
  }
  if (app.closePending) {
    app.closePending = FALSE;
    WinPostQueueMsg(app.loaderQueue, WM_QUIT, MPVOID, MPVOID);
  }
  return 0;
}

MRESULT OnInit(HWND hwnd) {
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, ID_FILES));
  FillProgramSpin(hwnd);
  FillDriveBox(hwnd);
  FillMaskBox(hwnd);
  // This comes after FillMaskBox because filling the file list reads its pattern from the mask
  // box.
  RefreshLists(hwnd, REFRESH_FOLDER);
  return 0;
}

}  // namespace

MRESULT ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      app.loaderTid = static_cast<TID>(
          _beginthread(LoaderThread, nullptr, 0x8000, reinterpret_cast<PVOID>(static_cast<uintptr_t>(hwnd))));
      return 0;
    case WM_COMMAND:
      return OnCommand(hwnd, mp1, mp2);
    case WM_PAINT:
      return OnPaint(hwnd);
    case WM_CLOSE:
      return OnClose(hwnd, mp1, mp2);
    case WM_CONTROL:
      return OnControl(hwnd, mp1, mp2);
    case WM_MOUSEMOVE:
      // During a load the wait pointer is set again on each move, and TRUE reports the message as
      // handled.
      if (!app.busy) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
      return MRFROMLONG(TRUE);
    case WM_CHAR:
      return OnChar(hwnd, mp1, mp2);
    case UM_INIT:
      return OnInit(hwnd);
    case UM_IMAGE_LOADED:
      app.busy = 0;
      // The preview is stored before SetBusy, which puts the canvas back under the client with a
      // redraw. Width and height share one parameter as 16-bit halves. A zero handle means no
      // preview, yet the busy state still ends.
      app.PreviewImage.hbm = static_cast<HBITMAP>(LONGFROMMP(mp1));
      app.PreviewImage.cx = SHORT1FROMMP(mp2);
      app.PreviewImage.cy = SHORT2FROMMP(mp2);
      SetBusy(hwnd, TRUE);
      return 0;
    case UM_LOADER_READY:
      return OnLoaderReady(mp1);
    case UM_LOADER_ENDED:
      WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}
