// Menus between menu.cpp (the WC_MENU class, loading and popping up) and
// sysmenu.cpp (private to pmwin).
#pragma once

#include "pmwin/pmwin.h"

namespace controls {

// A hidden, empty WC_MENU window owned by owner (a child of the object
// window until it is shown).
HWND CreateMenuWindow(HWND owner, ULONG id);

}  // namespace controls
