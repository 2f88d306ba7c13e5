// For the other platform services (drag): the image behind a pointer handle.
#pragma once

#include "display/display.h"
#include "os2types.h"

namespace pmwin {
// False for a stale or unknown handle.
bool QueryPointerImage(HPOINTER hptr, display::PointerImage& out);
}  // namespace pmwin
