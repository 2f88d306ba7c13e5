// Update regions, paint cycles on the top-level windows' surfaces, the
// display's dirty parts and snapshots.
#include <algorithm>
#include <cstring>
#include <new>

#include "doscalls/thread_control.h"
#include "pmgpi/gpi_surface.h"
#include "pmwin/state.h"

namespace pmwin {

namespace {

// A surface for presentation spaces of windows that are not on the desktop:
// nothing drawn there is ever seen.
gpi::Surface Nowhere() {
  static uint32_t pel = 0;
  return gpi::Surface{&pel, 1, 1, 1, {}};
}

gpi::Surface SurfaceOf(Window& top) {
  if (!top.surface || top.surfaceCx <= 0 || top.surfaceCy <= 0) return Nowhere();
  return gpi::Surface{top.surface->data(), top.surfaceCx, top.surfaceCy, top.surfaceCx, top.surfaceScale};
}

RECTL RectInTopLevel(const Window& w) {
  const POINTL o = OriginInTopLevel(w);
  return RECTL{o.x, o.y, o.x + w.cx, o.y + w.cy};
}

// The part of the surface where w may draw: its rectangle cut by its
// ancestors' rectangles.
RECTL VisibleInTopLevel(const Window& w) {
  RECTL r = RectInTopLevel(w);
  for (const Window* v = FindReal(w.parent); v && v->parent != HWND_OBJECT; v = FindReal(v->parent)) {
    if (v->parent == HWND_DESKTOP) {
      r = Intersect(r, WholeRect(*v));
      break;
    }
    r = Intersect(r, RectInTopLevel(*v));
  }
  return r;
}

void ExcludeChildren(const Window& w, Region& region) {
  if (!(w.style & WS_CLIPCHILDREN)) return;
  for (HWND c : w.children)
    if (Window* child = Find(c); child && (child->style & WS_VISIBLE)) region.Subtract(RectInTopLevel(*child));
}

// Everything above the painted area in z-order has to be drawn again there:
// higher siblings of the window and of each of its ancestors, and the
// window's own children when it does not clip them.
void InvalidateAbove(const Window& w, const Region& painted) {
  auto invalidateWindow = [&](Window& s) {
    if (!(s.style & WS_VISIBLE)) return;
    const RECTL sr = RectInTopLevel(s);
    for (const RECTL& p : painted.Rects()) {
      const RECTL i = Intersect(p, sr);
      if (!IsEmpty(i)) InvalidateLocked(s, Offset(i, -sr.xLeft, -sr.yBottom), true);
    }
  };
  if (!(w.style & WS_CLIPCHILDREN))
    for (HWND c : w.children)
      if (Window* child = Find(c)) invalidateWindow(*child);
  for (const Window* v = &w; v && v->parent != HWND_DESKTOP; v = FindReal(v->parent)) {
    Window* p = FindReal(v->parent);
    if (!p) break;
    for (HWND s : p->children) {
      if (s == v->hwnd) break;
      if (Window* sib = Find(s)) invalidateWindow(*sib);
    }
  }
}

HPS MakePS(Window& w, const Region& clip) {
  Window* top = FindReal(TopLevelOf(w.hwnd));
  if (!top || !IsShowing(w)) {
    HPS hps = gpi::CreateSurfacePS(Nowhere(), POINTL{0, 0}, RECTL{0, 0, 0, 0});
    gpi::SetSurfacePSClip(hps, {});
    return hps;
  }
  const RECTL r = RectInTopLevel(w);
  HPS hps = gpi::CreateSurfacePS(SurfaceOf(*top), POINTL{r.xLeft, r.yBottom}, VisibleInTopLevel(w));
  gpi::SetSurfacePSClip(hps, clip.Rects());
  return hps;
}

HPS BeginLocked(Window& w, Region region, PRECTL prclPaint) {
  Window* top = FindReal(TopLevelOf(w.hwnd));
  if (!top || !IsShowing(w)) region.Clear();
  const RECTL r = RectInTopLevel(w);
  region.IntersectWith(VisibleInTopLevel(w));
  ExcludeChildren(w, region);
  if (prclPaint) {
    const RECTL box = region.BoundingBox();
    *prclPaint = region.Empty() ? RECTL{0, 0, 0, 0} : Offset(box, -r.xLeft, -r.yBottom);
  }
  HPS hps = MakePS(w, region);
  S().paints[hps] = PaintSession{w.hwnd, region};
  return hps;
}

BOOL EndLocked(HPS hps) {
  auto it = S().paints.find(hps);
  if (it == S().paints.end()) return FALSE;
  PaintSession session = std::move(it->second);
  S().paints.erase(it);
  Window* painted = FindReal(session.hwnd);
  if (painted && session.wholePaint) painted->paintedBitmap = gpi::BlittedBitmapSize(hps);
  if (Window* w = painted; w && !session.painted.Empty()) {
    if (Window* top = FindReal(TopLevelOf(w->hwnd))) {
      top->dirty = Bounds(top->dirty, session.painted.BoundingBox());
      if (Queue* q = QueueOfWindow(*top)) WakeQueue(*q);
    }
    InvalidateAbove(*w, session.painted);
  }
  return TRUE;
}

}  // namespace

// As wide and high as the largest headless desktop: more than any window
// needs. A top-level window's surface stays within a gigabyte of pels, and
// coordinates inside a window stay far from the ends of their range.
constexpr LONG kMaxWindowSide = 16384;

bool SizeFits(LONG cx, LONG cy) { return cx <= kMaxWindowSide && cy <= kMaxWindowSide; }

void EnsureSurface(Window& w) {
  if (w.parent != HWND_DESKTOP) return;
  const display::Scale scale = display::TheDisplay().ScaleOf(w.hwnd);
  const LONG cx = scale.Edge(w.cx), cy = scale.Edge(w.cy);
  if (w.surface && w.surfaceCx == cx && w.surfaceCy == cy && w.surfaceScale == scale) return;
  try {
    w.surface = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(cx) * static_cast<size_t>(cy),
                                                        gpi::ColorIndexToPel(CLR_PALEGRAY));
  } catch (const std::bad_alloc&) {
    DestroyWindowSurface(w);
    return;
  }
  w.surfaceCx = cx;
  w.surfaceCy = cy;
  w.surfaceScale = scale;
  InvalidateLocked(w, WholeRect(w), true);
}

void DestroyWindowSurface(Window& w) {
  w.surface.reset();
  w.surfaceCx = w.surfaceCy = 0;
  w.dirty = RECTL{0, 0, 0, 0};
}

void PresentDirty(Queue& q) {
  struct Item {
    HWND hwnd;
    std::shared_ptr<std::vector<uint32_t>> pels;
    LONG cx, cy;
    display::Scale scale;
    RECTL dirty;  // device pixels
  };
  std::vector<Item> items;
  {
    std::lock_guard lk(S().lock);
    Window* desktop = Find(HWND_DESKTOP);
    if (!desktop) return;
    for (HWND c : desktop->children) {
      Window* w = Find(c);
      if (!w || w->queue != q.hmq || IsEmpty(w->dirty)) continue;
      if (w->surface)
        items.push_back(Item{c, w->surface, w->surfaceCx, w->surfaceCy, w->surfaceScale, w->surfaceScale.Edges(w->dirty)});
      w->dirty = RECTL{0, 0, 0, 0};
    }
  }
  for (const Item& it : items)
    display::TheDisplay().Present(it.hwnd, display::Pels{it.pels->data(), it.cx, it.cy, it.cx, it.scale}, it.dirty);
}

// Copies what a top-level surface shows inside area into out, top row
// first. area and at (the surface's lower-left corner) are in one space of
// device pixels, y up: the surface's own for one window, the desktop's for
// all of them.
void CopySurface(const Window& top, POINTL at, const RECTL& area, std::vector<uint32_t>& out) {
  if (!top.surface) return;
  const LONG width = area.xRight - area.xLeft;
  const LONG x0 = std::max(area.xLeft, at.x), x1 = std::min(area.xRight, at.x + top.surfaceCx);
  const LONG y0 = std::max(area.yBottom, at.y), y1 = std::min(area.yTop, at.y + top.surfaceCy);
  if (x1 <= x0) return;
  for (LONG y = y0; y < y1; ++y) {
    const uint32_t* from =
        top.surface->data() + static_cast<size_t>(top.surfaceCy - 1 - (y - at.y)) * top.surfaceCx + (x0 - at.x);
    uint32_t* to = out.data() + static_cast<size_t>(area.yTop - 1 - y) * width + (x0 - area.xLeft);
    std::copy(from, from + (x1 - x0), to);
  }
}

bool SnapshotLocked(HWND hwnd, std::vector<uint32_t>& pels, LONG& cx, LONG& cy) {
  if (hwnd) {
    Window* w = FindReal(hwnd);
    Window* top = w ? FindReal(TopLevelOf(hwnd)) : nullptr;
    if (!w || !top) return false;
    const RECTL part = top->surfaceScale.Edges(RectInTopLevel(*w));
    cx = std::max<LONG>(part.xRight - part.xLeft, 0);
    cy = std::max<LONG>(part.yTop - part.yBottom, 0);
    pels.assign(static_cast<size_t>(cx) * static_cast<size_t>(cy), 0);
    if (cx && cy) CopySurface(*top, POINTL{0, 0}, part, pels);
    return true;
  }
  Window* desktop = Find(HWND_DESKTOP);
  if (!desktop) return false;
  const display::Scale scale = display::TheDisplay().ScaleOf(0);
  const RECTL whole = scale.Edges(WholeRect(*desktop));
  cx = whole.xRight;
  cy = whole.yTop;
  pels.assign(static_cast<size_t>(cx) * cy, gpi::ColorIndexToPel(CLR_BACKGROUND));
  for (auto it = desktop->children.rbegin(); it != desktop->children.rend(); ++it) {
    Window* w = Find(*it);
    if (w && (w->style & WS_VISIBLE)) CopySurface(*w, POINTL{scale.Edge(w->x), scale.Edge(w->y)}, whole, pels);
  }
  return true;
}

}  // namespace pmwin

using namespace pmwin;

BOOL WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  if (!w) return FALSE;
  InvalidateLocked(*w, prcl ? *prcl : WholeRect(*w), fIncludeChildren != FALSE);
  return TRUE;
}

BOOL WinUpdateWindow(HWND hwnd) {
  dos::Checkpoint();
  // Paint what is pending in the window's tree now, parents first.
  for (int round = 0; round < 64; ++round) {
    HWND next = 0;
    {
      std::lock_guard lk(S().lock);
      Window* w = FindReal(hwnd);
      if (!w) return FALSE;
      Queue* self = CurrentQueue();
      if (!self || w->queue != self->hmq) return FALSE;
      HWND candidate = NextToPaint(*self);
      if (candidate && IsAncestor(hwnd, candidate)) next = candidate;
    }
    if (!next) break;
    QMSG m{};
    m.hwnd = next;
    m.msg = WM_PAINT;
    WinDispatchMsg(0, &m);
  }
  if (Queue* self = OwnQueue()) PresentDirty(*self);
  return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS, PRECTL prclPaint) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  if (!w) return 0;
  w->beganPaint = true;
  Region region = w->update;
  w->update.Clear();
  region.Translate(RectInTopLevel(*w).xLeft, RectInTopLevel(*w).yBottom);
  const HPS hps = BeginLocked(*w, std::move(region), prclPaint);
  S().paints[hps].wholePaint = true;
  return hps;
}

BOOL WinEndPaint(HPS hps) {
  dos::Checkpoint();
  BOOL ok;
  {
    std::lock_guard lk(S().lock);
    ok = EndLocked(hps);
  }
  if (ok) GpiDestroyPS(hps);
  return ok;
}

HPS WinGetPS(HWND hwnd) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  if (!w) return 0;
  return BeginLocked(*w, Region(RectInTopLevel(*w)), nullptr);
}

BOOL WinReleasePS(HPS hps) { return WinEndPaint(hps); }

BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor) {
  dos::Checkpoint();
  if (!prcl) return FALSE;
  return gpi::FillRectPS(hps, *prcl, lColor);
}
