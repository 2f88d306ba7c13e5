// A small program of the platform for the driver tests: a frame whose
// client (blue) holds three blocks of its own class: red (counts clicks in
// its text), green above it (sets pointer 5 on moves) and a disabled grey
// one (sets the wait pointer on moves). Keys typed into the client become
// its text; "c" puts "copied" on the clipboard; "!" keeps the client busy
// for four seconds. Blocks add "block": id to their dump entries.
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "doscalls/doscalls.h"
#include "pmwin/pmwin.h"

namespace {

HPOINTER g_square = 0;

void Paint(HWND hwnd, LONG color) {
  RECTL r;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
  WinFillRect(hps, &r, color);
  WinEndPaint(hps);
}

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT:
      Paint(hwnd, CLR_BLUE);
      return 0;
    case WM_CHAR: {
      const USHORT flags = SHORT1FROMMP(mp1);
      if ((flags & KC_KEYUP) || !(flags & KC_CHAR)) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      const char ch = static_cast<char>(SHORT1FROMMP(mp2));
      if (ch == '!') {
        DosSleep(4000);
        return 0;
      }
      if (ch == 'c') {
        PVOID mem = nullptr;
        DosAllocSharedMem(&mem, nullptr, 7, PAG_COMMIT | PAG_READ | PAG_WRITE | OBJ_GIVEABLE);
        std::memcpy(mem, "copied", 7);
        HAB hab = WinQueryAnchorBlock(hwnd);
        WinOpenClipbrd(hab);
        WinEmptyClipbrd(hab);
        WinSetClipbrdData(hab, reinterpret_cast<uintptr_t>(mem), CF_TEXT, CFI_POINTER);
        WinCloseClipbrd(hab);
        return 0;
      }
      char text[64];
      WinQueryWindowText(hwnd, sizeof text, text);
      WinSetWindowText(hwnd, (std::string(text) + ch).c_str());
      return 0;
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

MRESULT BlockProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  const USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);
  switch (msg) {
    case WM_PAINT:
      Paint(hwnd, id == 1 ? CLR_RED : id == 2 ? CLR_GREEN : CLR_DARKGRAY);
      return 0;
    case 0x0FF0:  // the driver's dump
      (*static_cast<nlohmann::json*>(mp1))["block"] = id;
      return 0;
    case WM_BUTTON1CLICK: {
      char text[16];
      WinQueryWindowText(hwnd, sizeof text, text);
      WinSetWindowText(hwnd, std::to_string(std::atoi(text) + 1).c_str());
      return MRFROMLONG(TRUE);
    }
    case WM_MOUSEMOVE: {
      const HPOINTER pointer = id == 2 ? g_square : id == 3 ? WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE) : 0;
      if (!pointer) break;
      WinSetPointer(HWND_DESKTOP, pointer);
      return MRFROMLONG(TRUE);
    }
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

int main() {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "DemoClient", ClientProc, 0, 0);
  WinRegisterClass(hab, "Block", BlockProc, 0, 0);
  g_square = WinLoadPointer(HWND_DESKTOP, 0, 5);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_DLGBORDER | FCF_SHELLPOSITION;
  HWND client = 0;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "DemoClient", "Demo", 0, 0, 0, &client);
  WinSetWindowPos(frame, 0, 100, 100, 430, 220, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  WinCreateWindow(client, "Block", "0", WS_VISIBLE, 10, 10, 60, 40, client, HWND_BOTTOM, 1, nullptr, nullptr);
  WinCreateWindow(client, "Block", "", WS_VISIBLE, 50, 30, 60, 40, client, HWND_TOP, 2, nullptr, nullptr);
  WinCreateWindow(client, "Block", "", WS_VISIBLE | WS_DISABLED, 200, 10, 40, 40, client, HWND_BOTTOM, 3, nullptr,
                  nullptr);
  WinSetActiveWindow(HWND_DESKTOP, frame);
  QMSG q;
  while (WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
