// Pel-level drawing onto a canvas, clipped to its clip rectangles.
// Coordinates are the canvas's own (y up), in pels; each pel covers the
// device pixels that the canvas's scale gives it, so edges stay on whole
// device pixels.
#pragma once

#include "objects.h"

namespace gpi {

void FillCanvasRect(const Canvas& canvas, const RECTL& rect, uint32_t pel);
// One pel, when it lies in the clip.
void SetCanvasPel(const Canvas& canvas, LONG x, LONG y, uint32_t pel);
// One pel wide, both end points drawn.
void DrawCanvasLine(const Canvas& canvas, POINTL from, POINTL to, uint32_t pel);

inline POINTL ToCanvas(const Canvas& canvas, POINTL p) { return POINTL{p.x + canvas.origin.x, p.y + canvas.origin.y}; }
inline RECTL ToCanvas(const Canvas& canvas, const RECTL& r) {
  return RECTL{r.xLeft + canvas.origin.x, r.yBottom + canvas.origin.y, r.xRight + canvas.origin.x,
               r.yTop + canvas.origin.y};
}

}  // namespace gpi
