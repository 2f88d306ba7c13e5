// For the other platform services only (window painting, screenshots,
// pointers, clipboard): presentation spaces on window surfaces and raw pel
// access. The program never includes this.
#pragma once

#include <cstdint>
#include <vector>

#include "os2types.h"

namespace gpi {

// 32-bit BGRX pels (0x00RRGGBB as a uint32_t), top row first.
struct Surface {
  uint32_t* pels = nullptr;
  LONG width = 0;
  LONG height = 0;
  LONG stride = 0;  // in pels
};

// A presentation space that draws into a window's part of a surface.
// origin: the window's lower-left corner in surface coordinates (y up from the
// surface's bottom row). clip: surface coordinates, y up, exclusive upper
// bounds; nothing outside it is touched.
HPS CreateSurfacePS(const Surface& surface, POINTL origin, RECTL clip);
// Re-aim an existing surface presentation space (a window moved or the
// surface was reallocated).
BOOL SetSurfacePS(HPS hps, const Surface& surface, POINTL origin, RECTL clip);
// Narrow the clip to a union of rectangles (surface coordinates, y up,
// exclusive upper bounds, not overlapping one another), for a window whose
// visible part is not one rectangle. An empty list clips everything away.
BOOL SetSurfacePSClip(HPS hps, const std::vector<RECTL>& clip);

// The display colour of a colour index (CLR_*) or, in RGB mode, the value.
uint32_t ColorToPel(HPS hps, LONG color);
uint32_t ColorIndexToPel(LONG color);

BOOL FillRectPS(HPS hps, const RECTL& rcl, LONG color);

// The size of the bitmap that GpiWCBitBlt last drew through the
// presentation space, or 0 × 0 when it drew none.
SIZEL BlittedBitmapSize(HPS hps);

// A copy of a bitmap's pels, top row first.
BOOL QueryBitmapPels(HBITMAP hbm, std::vector<uint32_t>& pels, LONG& cx, LONG& cy);
// A new bitmap from pels, top row first (for pointers and tests).
HBITMAP CreateBitmapFromPels(const uint32_t* pels, LONG cx, LONG cy);

}  // namespace gpi
