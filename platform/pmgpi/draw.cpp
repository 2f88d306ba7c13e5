// Filling, erasing, lines, boxes and single pels.
#include <algorithm>

#include "doscalls/thread_control.h"
#include "raster.h"

using gpi::BeginDraw;
using gpi::PresentationSpaces;

namespace gpi {

// Draws one shape for each call: BeginDraw turns a presentation space into a canvas with the
// current position and colour, ToCanvas converts the caller's coordinates, and the raster helpers
// write the pels. GpiMove sets the position from which GpiLine and GpiBox start; GpiLine moves it
// on to its end point, GpiBox leaves it. The space's mutex is held for short reads and writes of
// its state, not while the helpers draw.
BOOL FillRectPS(HPS hps, const RECTL& rcl, LONG color) {
  auto context = BeginDraw(hps);
  if (!context) return FALSE;
  uint32_t pel;
  {
    std::lock_guard lock(context->ps->mutex);
    pel = context->ps->colors.ToPel(color);
  }
  FillCanvasRect(context->canvas, ToCanvas(context->canvas, rcl), pel);
  return TRUE;
}

}  // namespace gpi

BOOL GpiErase(HPS hps) {
  dos::Checkpoint();
  auto context = BeginDraw(hps);
  if (!context) return FALSE;
  // The background index, not the value 0 of an RGB table.
  const uint32_t white = gpi::ColorIndexToPel(CLR_BACKGROUND);
  // The clip rectangles are already in canvas coordinates, so they skip ToCanvas. The colour set
  // by GpiSetBackColor plays no part.
  for (const RECTL& clip : context->canvas.clip) gpi::FillCanvasRect(context->canvas, clip, white);
  return TRUE;
}

BOOL GpiMove(HPS hps, PPOINTL pptlPoint) {
  dos::Checkpoint();
  auto ps = PresentationSpaces().Find(hps);
  if (!ps || !pptlPoint) return FALSE;
  std::lock_guard lock(ps->mutex);
  // Stored as the caller gave it; the call that draws converts it for the canvas of that moment.
  ps->position = *pptlPoint;
  return TRUE;
}

LONG GpiLine(HPS hps, PPOINTL pptlEndPoint) {
  dos::Checkpoint();
  if (!pptlEndPoint) return GPI_ERROR;
  auto context = BeginDraw(hps);
  if (!context) return GPI_ERROR;
  const gpi::Canvas& canvas = context->canvas;
  gpi::DrawCanvasLine(canvas, gpi::ToCanvas(canvas, context->position), gpi::ToCanvas(canvas, *pptlEndPoint),
                      context->color);
  std::lock_guard lock(context->ps->mutex);
  // Makes lines join up: a move to (0,0) and lines to (10,0) and (10,5) draw two connected
  // segments. A failed call leaves the position unchanged.
  context->ps->position = *pptlEndPoint;
  return GPI_OK;
}

LONG GpiBox(HPS hps, LONG lControl, PPOINTL pptlPoint, LONG, LONG) {
  dos::Checkpoint();
  if (!pptlPoint || lControl < DRO_FILL || lControl > DRO_OUTLINEFILL) return GPI_ERROR;
  auto context = BeginDraw(hps);
  if (!context) return GPI_ERROR;
  const gpi::Canvas& canvas = context->canvas;
  const POINTL a = gpi::ToCanvas(canvas, context->position);
  const POINTL b = gpi::ToCanvas(canvas, *pptlPoint);
  // The two corners may come in any order.
  const LONG left = std::min(a.x, b.x), right = std::max(a.x, b.x);
  const LONG bottom = std::min(a.y, b.y), top = std::max(a.y, b.y);
  // Both corners belong to the box, while a RECTL leaves out its right and top edges, hence the +
  // 1: corners (2,3) and (5,7) fill {2, 3, 6, 8}, 4 by 5 pels. DRO_OUTLINEFILL has both bits and
  // passes both tests.
  if (lControl & DRO_FILL) gpi::FillCanvasRect(canvas, RECTL{left, bottom, right + 1, top + 1}, context->color);
  if (lControl & DRO_OUTLINE) {
    // The outline is four strips one pel thick inside the box, so it covers the same extent as a
    // fill.
    gpi::FillCanvasRect(canvas, RECTL{left, bottom, right + 1, bottom + 1}, context->color);
    gpi::FillCanvasRect(canvas, RECTL{left, top, right + 1, top + 1}, context->color);
    gpi::FillCanvasRect(canvas, RECTL{left, bottom, left + 1, top + 1}, context->color);
    gpi::FillCanvasRect(canvas, RECTL{right, bottom, right + 1, top + 1}, context->color);
  }
  return GPI_OK;
}

BOOL GpiSetPel(HPS hps, PPOINTL pptlPoint) {
  dos::Checkpoint();
  if (!pptlPoint) return FALSE;
  auto context = BeginDraw(hps);
  if (!context) return FALSE;
  const POINTL p = gpi::ToCanvas(context->canvas, *pptlPoint);
  gpi::SetCanvasPel(context->canvas, p.x, p.y, context->color);
  return TRUE;
}

LONG GpiQueryPel(HPS hps, PPOINTL pptlPoint) {
  dos::Checkpoint();
  if (!pptlPoint) return CLR_ERROR;
  auto context = BeginDraw(hps);
  if (!context) return CLR_ERROR;
  const POINTL p = gpi::ToCanvas(context->canvas, *pptlPoint);
  const gpi::Canvas& canvas = context->canvas;
  // Tested before At, since a point outside the clip need not lie within the pel block.
  if (!canvas.InClip(p.x, p.y)) return CLR_NOINDEX;
  // A pel reads as its lower-left device pixel.
  const uint32_t pel = canvas.At(canvas.scale.Edge(p.x), canvas.scale.Edge(p.y)) & 0xFFFFFF;
  std::lock_guard lock(context->ps->mutex);
  if (context->ps->colors.rgb) return static_cast<LONG>(pel);
  // In index mode the answer is the index showing that colour, the named
  // black and white first.
  for (LONG index : {CLR_BLACK, CLR_WHITE})
    if (gpi::ColorIndexToPel(index) == pel) return index;
  // Goes through ToPel, so overrides count, and the lowest matching index wins. Index 0 is left
  // out; an ordinary white pel was already answered as CLR_WHITE.
  for (LONG index = CLR_BLUE; index <= CLR_PALEGRAY; ++index)
    if (context->ps->colors.ToPel(index) == pel) return index;
  return CLR_NOINDEX;
}
