// The platform's control classes, registered by RegisterPlatformControls
// (private to pmwin).
#pragma once

#include "os2types.h"

namespace controls {

PFNWP ButtonProc();
PFNWP EntryFieldProc();
PFNWP ListBoxProc();
PFNWP ComboBoxProc();
PFNWP SpinButtonProc();
PFNWP ScrollBarProc();
PFNWP MenuProc();

}  // namespace controls
