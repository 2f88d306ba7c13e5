// Window services: anchor blocks, queues, windows, classes, messages, focus,
// painting, pointers, controls, menus and the clipboard.
#pragma once

#include "os2types.h"
#include "pmgpi/pmgpi.h"

// ---- special windows and window queries
#define HWND_DESKTOP ((HWND)1)
// WinQueryAnchorBlock answers for HWND_OBJECT and HWND_DESKTOP with the calling thread's own
// anchor block, and does not look for a queue behind them.
#define HWND_OBJECT ((HWND)2)
// WinSetWindowPos takes a zero hwndInsertBehind as HWND_TOP, and WinQueryWindowPos reports
// HWND_TOP for a window with no sibling in front of it.
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5

// Indexes from zero up are byte offsets into the window's own data of cbWindowData bytes; the
// negative ones name fixed fields.
#define QWL_USER 0
#define QWS_ID (-1)
#define QWL_STYLE (-2)
// Holds an address, so go through the Ptr calls for it and not the ULong ones.
#define QWP_PFNWP (-3)

// ---- window styles
#define WS_VISIBLE 0x80000000UL
// A set bit means disabled, while a set WS_VISIBLE means visible, so a style of zero is an enabled
// but hidden window.
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_PARENTCLIP 0x08000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_SYNCPAINT 0x02000000UL
// WinQueryWindowPos reports this bit as SWP_MINIMIZE, which has a different value; the two flags
// are not interchangeable.
#define WS_MINIMIZED 0x01000000UL
#define WS_MAXIMIZED 0x00800000UL
#define WS_ANIMATE 0x00400000UL

// ---- the platform's own window classes, named by number
#define WC_FRAME ((PCSZ)(uintptr_t)0xFFFF0001UL)
// The WC_ values are numbers cast to pointers. Code that takes a class name must test for them
// before it reads the name as text, because no string lies at such an address.
#define WC_COMBOBOX ((PCSZ)(uintptr_t)0xFFFF0002UL)
#define WC_BUTTON ((PCSZ)(uintptr_t)0xFFFF0003UL)
#define WC_MENU ((PCSZ)(uintptr_t)0xFFFF0004UL)
#define WC_STATIC ((PCSZ)(uintptr_t)0xFFFF0005UL)
#define WC_ENTRYFIELD ((PCSZ)(uintptr_t)0xFFFF0006UL)
#define WC_LISTBOX ((PCSZ)(uintptr_t)0xFFFF0007UL)
#define WC_SCROLLBAR ((PCSZ)(uintptr_t)0xFFFF0008UL)
#define WC_TITLEBAR ((PCSZ)(uintptr_t)0xFFFF0009UL)
#define WC_SPINBUTTON ((PCSZ)(uintptr_t)0xFFFF0020UL)

// ---- frame creation flags, styles and frame control ids
#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
// This is FCF_MINBUTTON and FCF_MAXBUTTON together, 0x10 + 0x20. A plain bit test with it succeeds
// for either button; compare the masked value with 0x30 to require both.
#define FCF_MINMAX 0x00000030UL
#define FCF_VERTSCROLL 0x00000040UL
#define FCF_HORZSCROLL 0x00000080UL
#define FCF_DLGBORDER 0x00000100UL
#define FCF_BORDER 0x00000200UL
#define FCF_SHELLPOSITION 0x00000400UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_NOBYTEALIGN 0x00001000UL
#define FCF_NOMOVEWITHOWNER 0x00002000UL
#define FCF_ICON 0x00004000UL
// Frame style of a standard window made with FCF_SIZEBORDER: its user may
// size it. Any other frame has the size its program gives it.
#define FS_SIZEBORDER 0x00000008UL

// The FID_ values are the ids of the frame's children, so WinWindowFromID(frame, FID_CLIENT) finds
// the client window. A program must keep its own frame children off these numbers.
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_CLIENT 0x8008

// ---- messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
// WinSetWindowPos sends this only when the visible bit really changed; mp1 is TRUE for shown and
// FALSE for hidden.
#define WM_SHOW 0x0005
// Comes without parameters; a receiver that needs the new place asks WinQueryWindowPos.
#define WM_MOVE 0x0006
// mp1 packs the old width and height, mp2 the width and height asked for, each as a 16-bit half.
#define WM_SIZE 0x0007
#define WM_ACTIVATE 0x000D
#define WM_SETFOCUS 0x000F
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
// WinGetMsg and WinPeekMsg make this on the spot while a window has something to repaint. It holds
// no place among the posted messages and comes again until the update region is cleared.
#define WM_PAINT 0x0023
// mp1 carries the timer id in 16 bits, so an id above 0xFFFF would not reach the receiver whole.
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
// WinGetMsg returns FALSE for this message, which ends the usual get-and-dispatch loop. WinPeekMsg
// returns TRUE for it, so a peeking loop must test msg itself.
#define WM_QUIT 0x002A
#define WM_CONTROL 0x0030
#define WM_VSCROLL 0x0031
#define WM_HSCROLL 0x0032
#define WM_MENUEND 0x0035
#define WM_MOUSEMOVE 0x0070
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_BUTTON3DOWN 0x0077
#define WM_BUTTON3UP 0x0078
#define WM_BUTTON3DBLCLK 0x0079
#define WM_CHAR 0x007A
// The click numbers lie apart from the other button messages: a filter from WM_MOUSEMOVE to
// WM_BUTTON3DBLCLK, 0x0070 to 0x0079, lets no click through.
#define WM_BUTTON1CLICK 0x0413
#define WM_BUTTON2CLICK 0x0416
#define WM_BUTTON3CLICK 0x0419
#define WM_BEGINDRAG 0x0420
#define WM_ENDDRAG 0x0421
// A program's own messages start here; the control messages defined further down stay below this
// number.
#define WM_USER 0x1000

// WM_SETFOCUS: mp1 = the other window, mp2 = TRUE when gaining the focus.
// WM_COMMAND: mp1 low 16 bits = the command id; mp2 low 16 bits = the source.
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_OTHER 0

#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_CLOSE 0x8004
#define SC_RESTORE 0x8008

// ---- WM_CHAR: mp1 = flags (low 16), repeat (byte 2), scan code (byte 3);
//      mp2 = character (low 16), virtual key (high 16)
#define KC_NONE 0x0000
// Check KC_CHAR before using the low half of mp2, and KC_VIRTUALKEY before using the high half.
#define KC_CHAR 0x0001
#define KC_VIRTUALKEY 0x0002
#define KC_SCANCODE 0x0004
#define KC_SHIFT 0x0008
#define KC_CTRL 0x0010
#define KC_ALT 0x0020
// Releases arrive as WM_CHAR too, with this bit set, so code that acts on key presses must rule it
// out first.
#define KC_KEYUP 0x0040
#define KC_PREVDOWN 0x0080
#define KC_LONEKEY 0x0100

#define VK_BUTTON1 0x01
#define VK_BUTTON2 0x02
#define VK_BUTTON3 0x03
#define VK_BREAK 0x04
#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_BACKTAB 0x07
#define VK_NEWLINE 0x08
#define VK_SHIFT 0x09
#define VK_CTRL 0x0A
#define VK_ALT 0x0B
#define VK_ALTGRAF 0x0C
#define VK_PAUSE 0x0D
#define VK_CAPSLOCK 0x0E
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_PRINTSCRN 0x19
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_SCRLLOCK 0x1C
#define VK_NUMLOCK 0x1D
#define VK_ENTER 0x1E
#define VK_SYSRQ 0x1F
// The function keys are consecutive, so key n is VK_F1 + n - 1: F5 is 0x20 + 4 = 0x24.
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2A
#define VK_F12 0x2B

// ---- window positioning
#define SWP_SIZE 0x0001
// Without this flag x and y are ignored, just as cx and cy are without SWP_SIZE.
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
// When given together with SWP_SHOW, hiding wins, because WinSetWindowPos clears the visible bit
// after setting it.
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000

// Height stands before width and y before x, so a positional initialiser in the usual x, y, cx, cy
// order would fill the wrong fields.
typedef struct _SWP {
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  // From WinQueryWindowPos this is the sibling directly in front, so passing it back with
  // SWP_ZORDER asks for the same place.
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1;
  ULONG ulReserved2;
} SWP, *PSWP;

typedef struct _QMSG {
  // Zero for a message from WinPostQueueMsg. WinDispatchMsg does nothing with such a message, so
  // the program's loop must handle it before dispatching.
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  // A millisecond count cut down to a ULONG. Measure a span by unsigned subtraction of two times,
  // which stays right across a wrap.
  ULONG time;
  // Where the pointer was when the message was made; for a posted message that is the time of
  // posting, not of taking it out.
  POINTL ptl;
  ULONG reserved;
} QMSG, *PQMSG;

// ---- anchor blocks and queues
HAB WinInitialize(ULONG flOptions);
// Call it after WinDestroyMsgQueue, since on the UI thread it also ends the display.
BOOL WinTerminate(HAB hab);
// A thread has at most one queue: a second call hands back the handle of the first. Both
// parameters are ignored.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
// Fails on any thread but the one that made the queue.
BOOL WinDestroyMsgQueue(HMQ hmq);
// Posted messages that the filter rejects stay in the queue for a later call with a wider filter.
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
#define PM_REMOVE 0x0001
// Zero, so it cannot be tested as a bit; WinPeekMsg looks at PM_REMOVE alone.
#define PM_NOREMOVE 0x0000
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast, ULONG fl);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
// Returns after the window procedure has run. For a window of another thread the caller waits
// until that thread next serves its queue, whereas WinPostMsg returns at once.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
HAB WinQueryAnchorBlock(HWND hwnd);

// ---- classes and windows
BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx, LONG cy,
                     HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData, PVOID pPresParams);
// The return value is the frame; the client window comes back through phwndClient and ends with
// the frame.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass, PCSZ pszTitle,
                        ULONG flClientStyle, HMODULE hmod, ULONG idResources, PHWND phwndClient);
BOOL WinDestroyWindow(HWND hwnd);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Returns the former procedure. The new one must pass on to it the messages it does not handle, or
// the window loses the behaviour of its class.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);
BOOL WinIsWindow(HAB hab, HWND hwnd);
LONG WinQueryClassName(HWND hwnd, LONG cchMax, PCHAR pch);

BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw);
BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren);
BOOL WinIsChild(HWND hwnd, HWND hwndParent);
// Rewrites the points in place, so keep a copy if the old coordinates are still needed. A zero
// handle stands for the desktop on either side.
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt);

ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowEnabled(HWND hwnd);
BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl);
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);

// ---- focus, activation, capture
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndNewFocus);
HWND WinQueryFocus(HWND hwndDesktop);
BOOL WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
HWND WinQueryActiveWindow(HWND hwndDesktop);
BOOL WinSetCapture(HWND hwndDesktop, HWND hwnd);
HWND WinQueryCapture(HWND hwndDesktop);
BOOL WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl);

// ---- painting
BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren);
BOOL WinUpdateWindow(HWND hwnd);
HPS WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint);
BOOL WinEndPaint(HPS hps);
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);
BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor);

// ---- timers
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
// Needs the same window and id as the start; for a timer started without either, the id is the one
// WinStartTimer returned.
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

// ---- pointers and sound
#define SPTR_ARROW 1
#define SPTR_TEXT 2
#define SPTR_WAIT 3
#define SPTR_MOVE 5

// With fCopy set the caller gets a handle of its own to end with WinDestroyPointer. Without it the
// handle is the shared one, which WinDestroyPointer refuses.
HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG lId, BOOL fCopy);
HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
BOOL WinDestroyPointer(HPOINTER hptr);
BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
HPOINTER WinQueryPointer(HWND hwndDesktop);

#define WA_WARNING 0
#define WA_NOTE 1
#define WA_ERROR 2
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);

// ---- push button
#define BS_PUSHBUTTON 0x0000
#define BS_DEFAULT 0x0400
#define BS_NOPOINTERFOCUS 0x0800

// ---- entry field
#define ES_LEFT 0x0000
#define ES_AUTOSCROLL 0x0004
#define ES_MARGIN 0x0008
#define ES_READONLY 0x0040
#define EM_QUERYCHANGED 0x0140
#define EM_QUERYSEL 0x0141
#define EM_SETSEL 0x0142
#define EM_SETTEXTLIMIT 0x0143
#define EN_SETFOCUS 0x0001
#define EN_KILLFOCUS 0x0002
#define EN_CHANGE 0x0004

// ---- list box
#define LS_MULTIPLESEL 0x0001
#define LS_OWNERDRAW 0x0002
#define LS_NOADJUSTPOS 0x0004
#define LS_HORZSCROLL 0x0008

#define LM_QUERYITEMCOUNT 0x0160
#define LM_INSERTITEM 0x0161
#define LM_SETTOPINDEX 0x0162
#define LM_DELETEITEM 0x0163
#define LM_SELECTITEM 0x0164
#define LM_QUERYSELECTION 0x0165
#define LM_SETITEMTEXT 0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT 0x0168
#define LM_SEARCHSTRING 0x016B
#define LM_QUERYTOPINDEX 0x016D
#define LM_DELETEALL 0x016E
#define LM_INSERTMULTITEMS 0x016F

// The LIT_ values overlap: -3 is LIT_ERROR and LIT_SORTDESCENDING, and -1 has three names. The
// meaning depends on whether the value goes in with a message or comes back from one.
#define LIT_CURSOR (-4)
#define LIT_ERROR (-3)
#define LIT_MEMERROR (-2)
#define LIT_NONE (-1)
#define LIT_FIRST (-1)
#define LIT_END (-1)
#define LIT_SORTASCENDING (-2)
#define LIT_SORTDESCENDING (-3)

#define LSS_SUBSTRING 0x0001
#define LSS_PREFIX 0x0002
#define LSS_CASESENSITIVE 0x0004

#define LN_SELECT 1
#define LN_SETFOCUS 2
#define LN_KILLFOCUS 3
#define LN_SCROLL 4
#define LN_ENTER 5

typedef struct _LBOXINFO {
  LONG lItemIndex;
  ULONG ulItemCount;
  ULONG reserved;
  ULONG reserved2;
} LBOXINFO, *PLBOXINFO;

// ---- combo box
#define CBS_SIMPLE 0x0001
#define CBS_DROPDOWN 0x0002
#define CBS_DROPDOWNLIST 0x0004

// The ids of the combo box's own children, so its entry field is WinWindowFromID(combo,
// CBID_EDIT).
#define CBID_LIST 0x029A
#define CBID_EDIT 0x029B

#define CBM_SHOWLIST 0x0170
#define CBM_HILITE 0x0171
#define CBM_ISLISTSHOWING 0x0172

#define CBN_EFCHANGE 1
#define CBN_LBSELECT 4
#define CBN_SHOWLIST 6
#define CBN_ENTER 7

// ---- spin button
#define SPBS_ALLCHARACTERS 0x0000
#define SPBS_NUMERICONLY 0x0001
#define SPBS_READONLY 0x0002
#define SPBS_MASTER 0x0010
#define SPBS_SERVANT 0x0000

#define SPBM_SPINUP 0x0203
#define SPBM_SPINDOWN 0x0204
#define SPBM_QUERYVALUE 0x0205
#define SPBM_SETARRAY 0x0206
#define SPBM_SETCURRENTVALUE 0x0208

#define SPBQ_UPDATEIFVALID 0
#define SPBQ_ALWAYSUPDATE 1
#define SPBQ_DONOTUPDATE 3

#define SPBN_UPARROW 0x020A
#define SPBN_DOWNARROW 0x020B
#define SPBN_CHANGE 0x020D

// ---- scroll bar
#define SBS_HORZ 0x0000
#define SBS_VERT 0x0001
#define SBM_SETSCROLLBAR 0x01A0
#define SBM_SETPOS 0x01A1
#define SBM_QUERYPOS 0x01A2
#define SBM_QUERYRANGE 0x01A3
#define SBM_SETTHUMBSIZE 0x01A6
#define SB_LINEUP 1
#define SB_LINEDOWN 2
#define SB_PAGEUP 3
#define SB_PAGEDOWN 4
#define SB_SLIDERTRACK 5
#define SB_SLIDERPOSITION 6
#define SB_ENDSCROLL 7

// ---- menus
#define MS_ACTIONBAR 0x0001
#define MS_TITLEBUTTON 0x0002
#define MS_VERTICALFLIP 0x0004
#define MS_CONDITIONALCASCADE 0x0040

#define MIS_TEXT 0x0001
#define MIS_BITMAP 0x0002
#define MIS_SEPARATOR 0x0004
#define MIS_SUBMENU 0x0010
#define MIS_SYSCOMMAND 0x0040

// MIA_ bits go into afAttribute and MIS_ bits into afStyle of a MENUITEM; they are separate sets.
#define MIA_NODISMISS 0x0020
#define MIA_FRAMED 0x1000
#define MIA_CHECKED 0x2000
#define MIA_DISABLED 0x4000
#define MIA_HILITED 0x8000

// These names share the value -1, so a caller cannot tell from the number which of the outcomes it
// got.
#define MIT_END (-1)
#define MIT_NONE (-1)
#define MIT_MEMERROR (-1)
#define MIT_ERROR (-1)

#define MM_INSERTITEM 0x0180
#define MM_DELETEITEM 0x0181
#define MM_QUERYITEM 0x0182
#define MM_QUERYITEMCOUNT 0x0184
#define MM_QUERYITEMTEXT 0x018B
#define MM_ITEMIDFROMPOSITION 0x0190
#define MM_QUERYITEMATTR 0x0191
#define MM_SETITEMATTR 0x0192
#define MM_QUERYDEFAULTITEMID 0x0431
#define MM_SETDEFAULTITEMID 0x0432

typedef struct _MENUITEM {
  SHORT iPosition;
  USHORT afStyle;
  USHORT afAttribute;
  USHORT id;
  HWND hwndSubMenu;
  // Pointer-sized, so an address fits without being cut.
  uintptr_t hItem;
} MENUITEM, *PMENUITEM;

#define PU_POSITIONONITEM 0x0001
#define PU_HCONSTRAIN 0x0002
#define PU_VCONSTRAIN 0x0004
#define PU_NONE 0x0000
#define PU_MOUSEBUTTON1DOWN 0x0008
#define PU_MOUSEBUTTON2DOWN 0x0010
#define PU_SELECTITEM 0x0020
#define PU_MOUSEBUTTON1 0x0040
#define PU_MOUSEBUTTON2 0x0080
#define PU_MOUSEBUTTON3 0x0100
#define PU_KEYBOARD 0x0200

HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu);
// idItem counts only together with PU_POSITIONONITEM or PU_SELECTITEM.
BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG idItem, ULONG fs);

// ---- clipboard
// The data value carries an address for CFI_POINTER, so it is pointer-sized.
#define CF_TEXT 1
#define CF_BITMAP 2
#define CFI_OWNERFREE 0x0001
#define CFI_HANDLE 0x0200
#define CFI_POINTER 0x0400

// To replace the contents, open, empty, set the data and close, in that order; other programs
// cannot open the clipboard until it is closed.
BOOL WinOpenClipbrd(HAB hab);
BOOL WinEmptyClipbrd(HAB hab);
BOOL WinSetClipbrdData(HAB hab, uintptr_t ulData, ULONG fmt, ULONG rgfFmtInfo);
uintptr_t WinQueryClipbrdData(HAB hab, ULONG fmt);
BOOL WinCloseClipbrd(HAB hab);

// ---- creation record: WM_CREATE's mp2 points at it
typedef struct _CREATESTRUCT {
  // The fields run in the exact reverse of WinCreateWindow's parameters, from pPresParams back to
  // hwndParent, so a change to one list has to be mirrored in the other.
  PVOID pPresParams;
  PVOID pCtlData;
  ULONG id;
  HWND hwndInsertBehind;
  HWND hwndOwner;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  ULONG flStyle;
  PCSZ pszText;
  PCSZ pszClass;
  HWND hwndParent;
} CREATESTRUCT, *PCREATESTRUCT;

// ---- hit testing: WM_HITTEST mp1 = the point in window coordinates
#define WM_HITTEST 0x000C
#define HT_NORMAL 0
// Lets the search go on to the window beneath, so a window can be seen without taking the mouse.
#define HT_TRANSPARENT (-1)
#define HT_DISCARD (-2)
#define HT_ERROR (-3)
