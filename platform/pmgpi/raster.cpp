/*
 * Writes solid pels into a canvas as rectangles, single pels and lines. Callers pass pel
 * coordinates in the canvas's y-up system, and the scale turns them into device pixels just before
 * memory is written. FillCanvasRect clips in device pixels, while lines go pel by pel through
 * SetCanvasPel, which clips in pels.
 */
#include "raster.h"

#include <algorithm>
#include <cstdlib>

namespace gpi {

namespace {

// Does no clipping of its own: the rectangle must already lie inside the block.
void FillDeviceRect(const Canvas& canvas, const RECTL& r, uint32_t pel) {
  for (LONG y = r.yBottom; y < r.yTop; ++y) {
    uint32_t* row = &canvas.At(r.xLeft, y);
    std::fill(row, row + (r.xRight - r.xLeft), pel);
  }
}

}  // namespace

void FillCanvasRect(const Canvas& canvas, const RECTL& rect, uint32_t pel) {
  const RECTL device = canvas.scale.Edges(rect);
  // The clip rectangles are disjoint, so no device pixel is filled twice.
  for (const RECTL& clip : canvas.deviceClip) {
    RECTL r = Intersect(device, clip);
    if (!IsEmpty(r)) FillDeviceRect(canvas, r, pel);
  }
}

void SetCanvasPel(const Canvas& canvas, LONG x, LONG y, uint32_t pel) {
  if (!canvas.InClip(x, y)) return;
  // At scale 1 a pel is one device pixel, so it can be stored directly.
  if (canvas.scale.IsOne()) {
    canvas.At(x, y) = pel;
    return;
  }
  FillDeviceRect(canvas, canvas.scale.Edges(RECTL{x, y, x + 1, y + 1}), pel);
}

void DrawCanvasLine(const Canvas& canvas, POINTL from, POINTL to, uint32_t pel) {
  if (canvas.clip.empty()) return;
  RECTL bounds = canvas.clip.front();
  for (const RECTL& r : canvas.clip)
    bounds = RECTL{std::min(bounds.xLeft, r.xLeft), std::min(bounds.yBottom, r.yBottom),
                   std::max(bounds.xRight, r.xRight), std::max(bounds.yTop, r.yTop)};

  // Bresenham in closed form: step i along the major axis lands on the minor
  // coordinate round(i * minor / major). That lets the walk start and stop at
  // the clip bounds, so a line reaching far outside costs no more than one
  // crossing the clip.
  const int64_t dx = int64_t{to.x} - from.x;
  const int64_t dy = int64_t{to.y} - from.y;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const int64_t major = xMajor ? std::llabs(dx) : std::llabs(dy);
  const int64_t minor = xMajor ? std::llabs(dy) : std::llabs(dx);
  const int64_t majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const int64_t minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const int64_t majorStart = xMajor ? from.x : from.y;
  const int64_t minorStart = xMajor ? from.y : from.x;
  const int64_t lo = xMajor ? bounds.xLeft : bounds.yBottom;
  // The clip's upper bounds are exclusive, hence the 1 taken off for the last coordinate.
  const int64_t hi = (xMajor ? bounds.xRight : bounds.yTop) - 1;

  int64_t first = 0, last = major;
  if (majorStep > 0) {
    first = std::max<int64_t>(first, lo - majorStart);
    last = std::min<int64_t>(last, hi - majorStart);
  } else {
    // Going down from 100 with hi = 49, the first step inside is 51. A line that misses the bounds
    // ends up with first > last and draws nothing.
    first = std::max<int64_t>(first, majorStart - hi);
    last = std::min<int64_t>(last, majorStart - lo);
  }
  for (int64_t i = first; i <= last; ++i) {
    const int64_t m = majorStart + i * majorStep;
    // From (0,0) to (4,2) steps 0 to 4 give 0, 1, 1, 2, 2. When both ends coincide major is 0, and
    // the check avoids dividing by it while still drawing one pel.
    const int64_t n = minorStart + minorStep * (major == 0 ? 0 : (2 * i * minor + major) / (2 * major));
    const int64_t x = xMajor ? m : n;
    const int64_t y = xMajor ? n : m;
    if (x < bounds.xLeft || x >= bounds.xRight || y < bounds.yBottom || y >= bounds.yTop) continue;
    // The bounds only enclose the clip, which may have gaps, so each pel is tested again here.
    SetCanvasPel(canvas, static_cast<LONG>(x), static_cast<LONG>(y), pel);
  }
}

}  // namespace gpi
