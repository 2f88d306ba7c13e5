// Between the window core and the platform's controls (private to pmwin).
#pragma once

#include "pmwin/pmwin.h"

// Sent by the driver's dump to every window: mp1 is a nlohmann::json* to
// which a control adds its class's fields (items, selection, ...).
#define WM_PLATFORM_DUMP 0x0FF0

// Sent by the core to a window after WinSetWindowText stored its new text,
// so that controls which show their window text repaint (mp1 = mp2 = 0).
#define WM_PLATFORM_TEXTCHANGED 0x0FF1

// Sent for the desktop's accessibility tools: do what the user would do to
// choose in the control. mp1: PLATFORM_ACTION_PRESS (a button; a menu's item,
// mp2 its id; a spin button's arrow, mp2 1 up or -1 down) or
// PLATFORM_ACTION_ACTIVATE (a list's item, mp2 its index).
// Returns TRUE when done.
#define WM_PLATFORM_ACTION 0x0FF2
#define PLATFORM_ACTION_PRESS 1
#define PLATFORM_ACTION_ACTIVATE 2

// Registers WC_BUTTON, WC_ENTRYFIELD, WC_LISTBOX, WC_COMBOBOX,
// WC_SPINBUTTON, WC_SCROLLBAR and WC_MENU. Called once by the core.
void RegisterPlatformControls();

// The frame's system menu button shows this (a WC_MENU with "~Close" that
// sends WM_SYSCOMMAND SC_CLOSE to the frame); x, y in desktop coordinates.
void ShowSystemMenu(HWND hwndFrame, LONG x, LONG y);
