// Blits: one to one (3 points) or stretched (4 points). Stretching picks one
// source pel for each target pel by integer stepping, so its cost follows
// the target, whatever the source's size. Both ends work in device pixels:
// a bitmap blitted onto a window surface of scale 2 is read at twice its
// target's pel size, so a large picture keeps its detail.
#include <algorithm>
#include <cstring>
#include <vector>

#include "doscalls/thread_control.h"
#include "objects.h"
#include "raster.h"

namespace {

struct Source {
  const uint32_t* pels = nullptr;
  LONG width = 0;  // device pixels
  LONG height = 0;
  LONG stride = 0;
  POINTL origin{0, 0};  // pels
  display::Scale scale;
  std::shared_ptr<gpi::Bitmap> keepAlive;
  const uint32_t* Row(LONG y) const { return pels + static_cast<size_t>(height - 1 - y) * stride; }
};

bool NeedsSource(LONG rop) { return rop != ROP_ZERO && rop != ROP_ONE && rop != ROP_DSTINVERT; }

bool KnownRop(LONG rop) {
  switch (rop) {
    case ROP_SRCCOPY:
    case ROP_SRCPAINT:
    case ROP_SRCAND:
    case ROP_SRCINVERT:
    case ROP_DSTINVERT:
    case ROP_ZERO:
    case ROP_ONE:
      return true;
    default:
      return false;
  }
}

inline uint32_t Apply(LONG rop, uint32_t dst, uint32_t src) {
  switch (rop) {
    case ROP_SRCCOPY:
      return src;
    case ROP_SRCPAINT:
      return dst | src;
    case ROP_SRCAND:
      return dst & src;
    case ROP_SRCINVERT:
      return (dst ^ src) & 0xFFFFFF;
    case ROP_DSTINVERT:
      return ~dst & 0xFFFFFF;
    case ROP_ZERO:
      return 0;
    default:
      return 0xFFFFFF;
  }
}

RECTL Normalized(POINTL a, POINTL b) {
  return RECTL{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Which source device pixel a target device pixel reads along one axis: the
// pixel's lower edge taken back to the target's pels, stepped into the
// source's pels, and on to the source's device pixels. With the scale 1 on
// both sides that is from + (d - target) * fromSize / targetSize; at the
// scale 2 a 160-pel target reads 320 source pels of a 320-pel bitmap, and a
// one-to-one blit keeps to whole pels at any scale.
struct Axis {
  LONG target, targetSize, from, fromSize;  // pels
  int64_t targetMilli, sourceMilli;

  int64_t SourceOf(LONG device) const {
    // Wide enough for any coordinates a caller passes.
    using Wide = __int128;
    constexpr Wide kOne = display::Scale::kOne;
    const Wide fromEdge = Wide{from} * targetSize * targetMilli;
    const Wide step = (Wide{device} * kOne - Wide{target} * targetMilli) * fromSize;
    const Wide num = (fromEdge + step) * sourceMilli;
    const Wide den = Wide{targetSize} * targetMilli * kOne;
    const __int128 q = num / den;
    return static_cast<int64_t>(q * den > num ? q - 1 : q);  // floored
  }
};

// target and from in pels of the canvas and of the source; source may be
// null for the rops that do not read one.
void Blit(const gpi::Canvas& canvas, const Source* source, const RECTL& targetPels, const RECTL& from, LONG rop) {
  const RECTL target = canvas.scale.Edges(targetPels);
  const int64_t tw = target.xRight - target.xLeft, th = target.yTop - target.yBottom;
  const LONG sw = from.xRight - from.xLeft, sh = from.yTop - from.yBottom;
  if (tw <= 0 || th <= 0 || (source && (sw <= 0 || sh <= 0))) return;
  const int64_t targetMilli = canvas.scale.Milli(), sourceMilli = source ? source->scale.Milli() : display::Scale::kOne;
  const Axis across{targetPels.xLeft, targetPels.xRight - targetPels.xLeft, from.xLeft, sw, targetMilli, sourceMilli};
  const Axis up{targetPels.yBottom, targetPels.yTop - targetPels.yBottom, from.yBottom, sh, targetMilli, sourceMilli};
  std::vector<LONG> columns;
  for (const RECTL& clip : canvas.deviceClip) {
    const RECTL r = gpi::Intersect(target, clip);
    if (gpi::IsEmpty(r)) continue;
    if (!source) {
      for (LONG y = r.yBottom; y < r.yTop; ++y) {
        uint32_t* dst = &canvas.At(r.xLeft, y);
        for (LONG x = r.xLeft; x < r.xRight; ++x, ++dst) *dst = Apply(rop, *dst, 0);
      }
      continue;
    }
    // Source column of each target column, -1 where it falls off the source.
    columns.resize(static_cast<size_t>(r.xRight - r.xLeft));
    LONG firstValid = -1, lastValid = -1;
    bool contiguous = rop == ROP_SRCCOPY;
    for (LONG x = r.xLeft; x < r.xRight; ++x) {
      const int64_t sx = across.SourceOf(x);
      const bool inside = sx >= 0 && sx < source->width;
      columns[x - r.xLeft] = inside ? static_cast<LONG>(sx) : -1;
      if (!inside) continue;
      if (firstValid < 0)
        firstValid = x - r.xLeft;
      else if (columns[x - r.xLeft] != columns[lastValid] + 1)
        contiguous = false;
      lastValid = x - r.xLeft;
    }
    if (firstValid < 0) continue;
    for (LONG y = r.yBottom; y < r.yTop; ++y) {
      const int64_t sy = up.SourceOf(y);
      if (sy < 0 || sy >= source->height) continue;
      const uint32_t* src = source->Row(static_cast<LONG>(sy));
      uint32_t* dst = &canvas.At(r.xLeft, y);
      if (contiguous) {
        std::memmove(dst + firstValid, src + columns[firstValid],
                     static_cast<size_t>(lastValid - firstValid + 1) * sizeof(uint32_t));
        continue;
      }
      for (LONG i = firstValid; i <= lastValid; ++i)
        if (columns[i] >= 0) dst[i] = Apply(rop, dst[i], src[columns[i]]);
    }
  }
}

LONG BlitInto(HPS hpsTarget, const Source* source, LONG lCount, const POINTL* points, LONG lRop) {
  if (!points || !KnownRop(lRop)) return GPI_ERROR;
  const bool needsSource = NeedsSource(lRop);
  if (needsSource && !source) return GPI_ERROR;
  if (lCount != 3 && lCount != 4 && !(lCount == 2 && !needsSource)) return GPI_ERROR;
  auto context = gpi::BeginDraw(hpsTarget);
  if (!context) return GPI_ERROR;
  const gpi::Canvas& canvas = context->canvas;

  const RECTL target = gpi::ToCanvas(canvas, Normalized(points[0], points[1]));
  if (!needsSource) {
    Blit(canvas, nullptr, target, RECTL{}, lRop);
    return GPI_OK;
  }
  RECTL from;
  if (lCount == 4) {
    from = Normalized(points[2], points[3]);
  } else {
    from = RECTL{points[2].x, points[2].y, points[2].x + (target.xRight - target.xLeft),
                 points[2].y + (target.yTop - target.yBottom)};
  }
  from = RECTL{from.xLeft + source->origin.x, from.yBottom + source->origin.y, from.xRight + source->origin.x,
               from.yTop + source->origin.y};

  // A blit within one block reads from a copy, so that overlapping rows are
  // not read after they were written.
  std::vector<uint32_t> copy;
  Source readable = *source;
  if (source->pels == canvas.pels) {
    copy.assign(source->pels, source->pels + static_cast<size_t>(source->height) * source->stride);
    readable.pels = copy.data();
  }
  Blit(canvas, &readable, target, from, lRop);
  return GPI_OK;
}

}  // namespace

LONG GpiWCBitBlt(HPS hpsTarget, HBITMAP hbmSource, LONG lCount, PPOINTL aptlPoints, LONG lRop, ULONG) {
  dos::Checkpoint();
  Source source;
  if (auto bitmap = gpi::Bitmaps().Find(hbmSource)) {
    source = Source{bitmap->pels.get(), bitmap->cx, bitmap->cy, bitmap->cx, {0, 0}, {}, bitmap};
    if (auto ps = gpi::PresentationSpaces().Find(hpsTarget)) {
      std::lock_guard lock(ps->mutex);
      ps->blittedBitmap = SIZEL{bitmap->cx, bitmap->cy};
    }
    return BlitInto(hpsTarget, &source, lCount, aptlPoints, lRop);
  }
  return BlitInto(hpsTarget, nullptr, lCount, aptlPoints, lRop);
}

LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop, ULONG) {
  dos::Checkpoint();
  auto context = hpsSource ? gpi::BeginDraw(hpsSource) : std::nullopt;
  if (!context) return BlitInto(hpsTarget, nullptr, lCount, aptlPoints, lRop);
  const gpi::Canvas& c = context->canvas;
  Source source{c.pels, c.width, c.height, c.stride, c.origin, c.scale, c.keepAlive};
  return BlitInto(hpsTarget, &source, lCount, aptlPoints, lRop);
}

namespace gpi {

SIZEL BlittedBitmapSize(HPS hps) {
  auto ps = PresentationSpaces().Find(hps);
  if (!ps) return SIZEL{0, 0};
  std::lock_guard lock(ps->mutex);
  return ps->blittedBitmap;
}

BOOL DrawImagePS(HPS hps, const RECTL& rcl, const uint32_t* argb, LONG cx, LONG cy) {
  if (!argb || cx <= 0 || cy <= 0) return FALSE;
  auto context = BeginDraw(hps);
  if (!context) return FALSE;
  const Canvas& canvas = context->canvas;
  const RECTL target = canvas.scale.Edges(ToCanvas(canvas, rcl));
  const int64_t tw = target.xRight - target.xLeft, th = target.yTop - target.yBottom;
  if (tw <= 0 || th <= 0) return TRUE;
  for (const RECTL& clip : canvas.deviceClip) {
    const RECTL r = Intersect(target, clip);
    if (IsEmpty(r)) continue;
    for (LONG y = r.yBottom; y < r.yTop; ++y) {
      const int64_t sy = (target.yTop - 1 - y) * cy / th;  // the image's top row first
      const uint32_t* row = argb + static_cast<size_t>(sy) * cx;
      uint32_t* dst = &canvas.At(r.xLeft, y);
      for (LONG x = r.xLeft; x < r.xRight; ++x, ++dst) {
        const uint32_t pel = row[(x - target.xLeft) * cx / tw];
        if (pel >> 24) *dst = pel & 0xFFFFFF;
      }
    }
  }
  return TRUE;
}

}  // namespace gpi
