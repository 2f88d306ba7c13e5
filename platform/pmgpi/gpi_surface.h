// For the other platform services only (window painting, screenshots,
// pointers, clipboard): presentation spaces on window surfaces and raw pel
// access. The program never includes this.
#pragma once

#include <cstdint>
#include <vector>

#include "display/scale.h"
#include "os2types.h"

namespace gpi {

// 32-bit BGRX pixels (0x00RRGGBB as a uint32_t), top row first, at the
// device resolution of the scale: presentation spaces on it speak pels and
// draw each pel as the device pixels the scale gives it.
struct Surface {
  uint32_t* pels = nullptr;
  LONG width = 0;   // device pixels
  LONG height = 0;
  LONG stride = 0;  // in device pixels
  display::Scale scale;
};

// A presentation space that draws into a window's part of a surface.
// origin: the window's lower-left corner in surface coordinates (pels, y up
// from the surface's bottom edge). clip: surface coordinates in pels, y up,
// exclusive upper bounds; nothing outside it is touched.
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

// An ARGB image (top row first) stretched into a rectangle of pels at the
// device resolution; pixels of alpha 0 leave what is there.
BOOL DrawImagePS(HPS hps, const RECTL& rcl, const uint32_t* argb, LONG cx, LONG cy);

// A copy of a bitmap's pels, top row first.
BOOL QueryBitmapPels(HBITMAP hbm, std::vector<uint32_t>& pels, LONG& cx, LONG& cy);
// A new bitmap from pels, top row first (for pointers and tests).
HBITMAP CreateBitmapFromPels(const uint32_t* pels, LONG cx, LONG cy);

}  // namespace gpi
