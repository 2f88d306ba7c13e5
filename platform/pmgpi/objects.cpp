/*
 * Keeps the process-wide handle tables and turns a presentation space handle into something
 * drawable. BeginDraw finds the space, locks it and has ResolveCanvas pick the pel block and clip
 * from either a window surface or the selected bitmap. The result is a snapshot, so drawing runs
 * after the lock is released. Pel memory comes from AllocatePels and is returned by PelDeleter.
 */
#include "objects.h"

#include <algorithm>
#include <cstdlib>

#include "doscalls/large_blocks.h"

namespace gpi {

LHANDLE NextHandle() {
  static std::atomic<LHANDLE> next{0x10000};
  return next.fetch_add(1);
}

HandleTable<Bitmap>& Bitmaps() {
  static HandleTable<Bitmap> table;
  return table;
}

HandleTable<DeviceContext>& DeviceContexts() {
  static HandleTable<DeviceContext> table;
  return table;
}

HandleTable<PresentationSpace>& PresentationSpaces() {
  static HandleTable<PresentationSpace> table;
  return table;
}

std::mutex& SelectionMutex() {
  static std::mutex mutex;
  return mutex;
}

RECTL Intersect(const RECTL& a, const RECTL& b) {
  // Rectangles that do not meet give an inverted result, so test it with IsEmpty: x ranges 0..10
  // and 20..30 yield 20..10.
  return RECTL{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
               std::min(a.yTop, b.yTop)};
}

bool IsEmpty(const RECTL& r) { return r.xLeft >= r.xRight || r.yBottom >= r.yTop; }

std::optional<Canvas> PresentationSpace::ResolveCanvas() {
  Canvas canvas;
  if (onSurface) {
    if (!surface.pels || surface.width <= 0 || surface.height <= 0) return std::nullopt;
    canvas.pels = surface.pels;
    canvas.width = surface.width;
    canvas.height = surface.height;
    canvas.stride = surface.stride;
    canvas.scale = surface.scale;
    canvas.origin = origin;
    // The pels whose device pixels all lie in the block.
    const RECTL bounds{0, 0, surface.scale.PelOf(surface.width), surface.scale.PelOf(surface.height)};
    // When every rectangle is clipped away the canvas is still returned, with empty clip lists, so
    // drawing succeeds but touches nothing.
    for (const RECTL& r : surfaceClip) {
      RECTL clipped = Intersect(r, bounds);
      if (IsEmpty(clipped)) continue;
      canvas.clip.push_back(clipped);
      canvas.deviceClip.push_back(surface.scale.Edges(clipped));
    }
  } else {
    if (!bitmap) return std::nullopt;
    canvas.pels = bitmap->pels.get();
    canvas.width = bitmap->cx;
    canvas.height = bitmap->cy;
    canvas.stride = bitmap->cx;
    canvas.clip.push_back(RECTL{0, 0, bitmap->cx, bitmap->cy});
    canvas.deviceClip = canvas.clip;
    // Shares ownership, so the pels outlive a deletion of the bitmap during drawing.
    canvas.keepAlive = bitmap;
  }
  return canvas;
}

std::optional<DrawContext> BeginDraw(HPS hps) {
  auto ps = PresentationSpaces().Find(hps);
  if (!ps) return std::nullopt;
  std::lock_guard lock(ps->mutex);
  auto canvas = ps->ResolveCanvas();
  if (!canvas) return std::nullopt;
  DrawContext context;
  context.canvas = std::move(*canvas);
  context.color = ps->colors.ToPel(ps->color);
  context.backColor = ps->colors.ToPel(ps->backColor);
  context.position = ps->position;
  // Moved last because the lines above still read through ps.
  context.ps = std::move(ps);
  return context;
}

void PelDeleter::operator()(uint32_t* p) const {
  // Zero marks a calloc block.
  if (mappedBytes)
    dos::GiveLargeBlock({p, mappedBytes});
  else
    std::free(p);
}

PelBuffer AllocatePels(LONG cx, LONG cy) {
  if (cx <= 0 || cy <= 0) return nullptr;
  // Widened before multiplying: 65535 x 65535 pels need 17179344900 bytes, beyond 32 bits.
  const size_t bytes = static_cast<size_t>(cx) * static_cast<size_t>(cy) * 4;
  // Both ways leave untouched pages unbacked and refuse what the system
  // cannot give, instead of throwing or being killed later.
  constexpr size_t kAlign = dos::kLargeBlockAlign;
  if (bytes < 2 * kAlign) return PelBuffer(static_cast<uint32_t*>(std::calloc(bytes, 1)));
  const dos::LargeBlock block = dos::TakeLargeBlock(bytes);
  if (!block.base) return nullptr;
  return PelBuffer(static_cast<uint32_t*>(block.base), PelDeleter{block.length});
}

}  // namespace gpi
