// Mapping between the platform's desktop (origin lower left, y up) and the
// native windows (origin upper left, y down), and the part of a frame's pels
// that the native window shows.
#pragma once

#include <nlohmann/json.hpp>

#include "display/scale.h"
#include "os2types.h"

namespace display::native {

// A rectangle in pels from the top-left corner of a window's pels, or of the
// native desktop.
struct PelRect {
  LONG x = 0;
  LONG y = 0;
  LONG width = 0;
  LONG height = 0;
  bool operator==(const PelRect&) const = default;
};

// The part of a frame that lies inside its border and below its title bar:
// the client and menu bar, as the platform lays them out. The native window
// shows only this part; its own decorations stand in for the rest. Falls
// back to the whole frame when the dump does not show the frame's client.
PelRect FrameInterior(const nlohmann::json& dump, HWND frame, const RECTL& frameRect);

// The whole of a top-level window, for windows shown without cropping.
PelRect WholeWindow(const RECTL& rect);

// A point inside the native window (from its top-left, in the native
// window's logical units, which may fall between device pixels) on the
// desktop: the pel whose device pixels hold it. Never rounded: the last
// device row of a pel belongs to that pel.
POINTL LocalToDesktop(const RECTL& rect, const PelRect& shown, double x, double y, Scale scale = {});

// The device pixels of the shown part of a window's surface (from its
// top-left), for a window whose pels are rect's size.
PelRect ShownDevicePixels(const RECTL& rect, const PelRect& shown, Scale scale);

// Where the native window goes on a desktop of the given height.
PelRect NativePlace(const RECTL& rect, const PelRect& shown, LONG desktopHeight);

// The top-level's desktop rectangle once its native window sits at (x, y).
RECTL RectFromNativePlace(const RECTL& rect, const PelRect& shown, LONG x, LONG y, LONG desktopHeight);

// A dirty rectangle in window coordinates (origin lower left) as pels of a
// window pelsHeight high, clipped to width × pelsHeight.
PelRect DirtyToPels(const RECTL& dirty, LONG width, LONG pelsHeight);

}  // namespace display::native
