// The platform's pointers as native cursors.
#pragma once

#include <QCursor>

#include "display/display.h"

namespace display::native {

// "arrow" and "wait" are the desktop's own cursors; others are built from
// their pels, at the device size of the scale, with the hot spot turned to
// the top-left origin.
QCursor MakeCursor(const PointerImage& pointer, Scale scale = {});

// The pointer's pels as a pixmap at the device size of the scale (null when
// it has none) and its hot spot from the top-left corner, in pels.
QPixmap PointerPixmap(const PointerImage& pointer, Scale scale = {});
QPoint PointerHotSpot(const PointerImage& pointer);

}  // namespace display::native
