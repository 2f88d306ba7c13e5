// The entry: the options, settings, start folder, the main window, the
// message loop and the orderly end.
#include "app/app_state.h"
#include "app/command_line.h"
#include "browser/browser.h"
#include "config/config.h"
#include "pmwp/pmwp.h"
#include "preview/preview.h"

namespace {

constexpr ULONG kFrameCreateFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_DLGBORDER | FCF_SHELLPOSITION |
                                    FCF_TASKLIST | FCF_ICON;  // 0x00004D13
constexpr PCSZ kProfileApp = "Picmoor";
constexpr PCSZ kProfileKey = "WindowPosition";
constexpr LONG kFrameCx = 430, kFrameCy = 220;

}  // namespace

int main(int argc, char* argv[]) {
  PCSZ startArgument = nullptr;
  if (int exitCode = ReadCommandLine(argc, argv, &startArgument); exitCode >= 0) return exitCode;

  LoadConfig();
  if (startArgument) SetStartDirectory(startArgument);

  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "Picmoor", ClientWndProc, 0, 0);
  WinRegisterClass(hab, "Canvas", CanvasWndProc, 0, 0);

  ULONG flCreate = kFrameCreateFlags;
  HWND client = NULLHANDLE;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_ANIMATE, &flCreate, "Picmoor", "Picmoor - ", 0, NULLHANDLE, ID_ICON,
                                  &client);

  // The frame's one size comes first: the profile only places a frame of
  // that size, and any other size stored counts as no entry.
  WinSetWindowPos(frame, NULLHANDLE, 0, 0, kFrameCx, kFrameCy, SWP_SIZE);
  if (!WinRestoreWindowPos(kProfileApp, kProfileKey, frame))
    WinSetWindowPos(frame, NULLHANDLE, 0, 0, kFrameCx, kFrameCy, SWP_SIZE | SWP_SHOW);

  CreateChildWindows(client);
  WinSetActiveWindow(HWND_DESKTOP, frame);
  WinPostMsg(client, UM_INIT, MPVOID, MPVOID);

  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);

  ReleasePreview();
  WinStoreWindowPos(kProfileApp, kProfileKey, frame);
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
