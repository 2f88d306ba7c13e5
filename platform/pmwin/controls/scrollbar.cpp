// WC_SCROLLBAR: arrows at both ends, a track and a thumb. It tells its owner
// what the user does (WM_VSCROLL or WM_HSCROLL); the owner moves the thumb.
#include <algorithm>

#include "pmwin/controls/control_util.h"
#include "pmwin/controls/controls.h"
#include "pmwin/controls/look.h"

namespace controls {
namespace {

constexpr ULONG kRepeatMs = 100;
constexpr LONG kMinThumb = 8;

enum class Part { None, LineUp, LineDown, PageUp, PageDown, Thumb };

// The messages keep first <= pos <= last. When first equals last there is nothing to scroll, and
// presses are swallowed without effect.
struct ScrollBar {
  SHORT first = 0, last = 0, pos = 0;
  // These two only size the thumb; while either is zero, the thumb fills the track.
  SHORT visible = 0, total = 0;
  Part pressed = Part::None;
  LONG grab = 0;     // where in the thumb the pointer took hold, along the bar
  // Position under the dragged thumb, meaningful only while pressed is Thumb. Dragging leaves pos
  // alone until the owner sets it.
  SHORT trackPos = 0;
};

// Positions along the bar are measured from its start: the top of a vertical
// bar, the left end of a horizontal one.
struct Geometry {
  bool vert;
  LONG length, thickness, arrow, trackStart, trackEnd, thumbStart, thumbEnd;
  // Window coordinates grow upward, so a vertical bar flips the span: in a bar 200 high, 0 to 16
  // becomes y 184 to 200.
  RECTL Span(const RECTL& r, LONG a0, LONG a1) const {
    return vert ? look::Rect(0, r.yTop - a1, r.xRight, r.yTop - a0) : look::Rect(a0, 0, a1, r.yTop);
  }
};

// Worked out afresh on each call, so it follows the window size and the position. Example: a
// horizontal bar 200 long and 16 thick has its track from 16 to 184. With visible 10 of total 40
// the thumb is 168 * 10 / 40 = 42 long; at position 15 of 0 to 30 its offset is 126 * 15 / 30 =
// 63, so it spans 79 to 121.
Geometry GeometryOf(HWND hwnd, const ScrollBar& s) {
  const RECTL r = RectOf(hwnd);
  Geometry g{};
  g.vert = StyleOf(hwnd) & SBS_VERT;
  g.length = g.vert ? r.yTop : r.xRight;
  g.thickness = g.vert ? r.xRight : r.yTop;
  // On a bar shorter than two full arrows, each arrow gets half of the length and the track
  // shrinks to nothing.
  g.arrow = std::min(g.thickness, g.length / 2);
  g.trackStart = g.arrow;
  g.trackEnd = g.length - g.arrow;
  const LONG track = std::max<LONG>(0, g.trackEnd - g.trackStart);
  LONG thumb = track;
  if (s.total > 0 && s.visible > 0 && s.visible < s.total) {
    thumb = std::max(kMinThumb, track * s.visible / s.total);
  }
  // The minimum thumb can be longer than a tiny track. Without this cut the upper bound of the
  // clamp below would be negative, which std::clamp does not allow.
  thumb = std::min(thumb, track);
  const LONG range = s.last - s.first;
  const SHORT shown = s.pressed == Part::Thumb ? s.trackPos : s.pos;
  const LONG offset = range > 0 ? (track - thumb) * (shown - s.first) / range : 0;
  g.thumbStart = g.trackStart + std::clamp<LONG>(offset, 0, track - thumb);
  g.thumbEnd = g.thumbStart + thumb;
  return g;
}

// The topmost pixel row is yTop - 1, hence the extra 1 that makes it distance 0.
LONG AlongOf(const Geometry& g, HWND hwnd, MPARAM mp1) {
  const MousePoint p = PointFromMP(mp1);
  return g.vert ? RectOf(hwnd).yTop - 1 - p.y : p.x;
}

// The tests run from the start of the bar to its end, and each part excludes its end pixel, so a
// point belongs to exactly one part.
Part PartAt(const Geometry& g, LONG a) {
  if (a < g.trackStart) return Part::LineUp;
  if (a >= g.trackEnd) return Part::LineDown;
  if (a < g.thumbStart) return Part::PageUp;
  if (a >= g.thumbEnd) return Part::PageDown;
  return Part::Thumb;
}

// Sent, not posted: the owner may already have moved the thumb with SBM_SETPOS when this returns,
// so callers read pos again afterwards.
void Tell(HWND hwnd, USHORT cmd, SHORT pos) {
  const ULONG msg = (StyleOf(hwnd) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  WinSendMsg(OwnerOf(hwnd), msg, MPFROMSHORT(IdOf(hwnd)), MPFROM2SHORT(pos, cmd));
}

USHORT CommandOf(Part p) {
  switch (p) {
    case Part::LineUp: return SB_LINEUP;
    case Part::LineDown: return SB_LINEDOWN;
    case Part::PageUp: return SB_PAGEUP;
    case Part::PageDown: return SB_PAGEDOWN;
    default: return 0;
  }
}

void Paint(HWND hwnd, ScrollBar& s) {
  RECTL update;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
  const RECTL r = RectOf(hwnd);
  const Geometry g = GeometryOf(hwnd, s);
  const bool active = s.last > s.first && IsEnabled(hwnd);
  const LONG glyph = active ? CLR_BLACK : CLR_DARKGRAY;
  look::Dither(hps, g.Span(r, g.trackStart, g.trackEnd));
  const RECTL up = look::Raised(hps, g.Span(r, 0, g.arrow), true, s.pressed == Part::LineUp);
  look::DrawArrow(hps, up, g.vert ? look::Arrow::Up : look::Arrow::Left, glyph);
  const RECTL down = look::Raised(hps, g.Span(r, g.trackEnd, g.length), true, s.pressed == Part::LineDown);
  look::DrawArrow(hps, down, g.vert ? look::Arrow::Down : look::Arrow::Right, glyph);
  if (active && g.thumbEnd > g.thumbStart) look::Raised(hps, g.Span(r, g.thumbStart, g.thumbEnd), true);
  WinEndPaint(hps);
}

// The inverse of the offset in GeometryOf, rounded to the nearest position. With the bar from that
// example and a grab of 10, a pointer at 89 gives along 63 and (63 * 30 + 63) / 126 = 15.
SHORT TrackPosAt(const Geometry& g, const ScrollBar& s, LONG a) {
  const LONG room = (g.trackEnd - g.trackStart) - (g.thumbEnd - g.thumbStart);
  if (room <= 0) return s.first;
  const LONG along = std::clamp<LONG>(a - s.grab - g.trackStart, 0, room);
  return static_cast<SHORT>(s.first + (along * (s.last - s.first) + room / 2) / room);
}

MRESULT ScrollBarWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ScrollBar* s = StateOf<ScrollBar>(hwnd);
  if (!s && msg != WM_CREATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE:
      Attach(hwnd, std::make_unique<ScrollBar>());
      return 0;
    case WM_DESTROY:
      StopRepeat(hwnd);
      Detach<ScrollBar>(hwnd);
      return 0;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case SBM_SETSCROLLBAR:
      s->first = static_cast<SHORT>(SHORT1FROMMP(mp2));
      // last is raised to first if it is smaller, so that the clamp of pos gets a valid range.
      s->last = std::max(s->first, static_cast<SHORT>(SHORT2FROMMP(mp2)));
      s->pos = std::clamp(static_cast<SHORT>(SHORT1FROMMP(mp1)), s->first, s->last);
      Redraw(hwnd);
      return MRFromBool(true);
    case SBM_SETPOS:
      s->pos = std::clamp(static_cast<SHORT>(SHORT1FROMMP(mp1)), s->first, s->last);
      Redraw(hwnd);
      return MRFromBool(true);
    case SBM_QUERYPOS:
      return MRFROMSHORT(s->pos);
    case SBM_QUERYRANGE:
      return MRFROM2SHORT(s->first, s->last);
    case SBM_SETTHUMBSIZE:
      s->visible = static_cast<SHORT>(SHORT1FROMMP(mp1));
      s->total = static_cast<SHORT>(SHORT2FROMMP(mp1));
      Redraw(hwnd);
      return MRFromBool(true);
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
      // A quick second press arrives as a double click: it scrolls again.
      if (s->pressed != Part::None || s->last <= s->first) return MRFromBool(true);
      const Geometry g = GeometryOf(hwnd, *s);
      const LONG a = AlongOf(g, hwnd, mp1);
      s->pressed = PartAt(g, a);
      WinSetCapture(HWND_DESKTOP, hwnd);
      if (s->pressed == Part::Thumb) {
        // Remembering the offset within the thumb keeps it from jumping under the pointer at the
        // first move.
        s->grab = a - g.thumbStart;
        s->trackPos = s->pos;
      } else {
        Tell(hwnd, CommandOf(s->pressed), s->pos);
        StartRepeat(hwnd, kRepeatMs);
      }
      Redraw(hwnd);
      return MRFromBool(true);
    }
    case WM_TIMER:
      if (LONGFROMMP(mp1) != kRepeatTimer) break;
      if (s->pressed != Part::None && s->pressed != Part::Thumb) {
        const POINTL pt = PointerIn(hwnd);
        const Geometry g = GeometryOf(hwnd, *s);
        const LONG a = g.vert ? RectOf(hwnd).yTop - 1 - pt.y : pt.x;
        // Repeats pause while the pointer is off the pressed part. Paging also stops once the
        // owner has brought the thumb under the pointer, since the geometry is new at each tick.
        if (PartAt(g, a) == s->pressed) Tell(hwnd, CommandOf(s->pressed), s->pos);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (s->pressed == Part::Thumb) {
        const Geometry g = GeometryOf(hwnd, *s);
        const SHORT p = TrackPosAt(g, *s, AlongOf(g, hwnd, mp1));
        // Moves within the same position stay silent, so the owner hears of each step once.
        if (p != s->trackPos) {
          s->trackPos = p;
          Tell(hwnd, SB_SLIDERTRACK, p);
          Redraw(hwnd);
        }
        return MRFromBool(true);
      }
      break;
    case WM_BUTTON1UP:
      if (s->pressed != Part::None) {
        const Part was = s->pressed;
        // Cleared before the owner is told, so that geometry goes by pos again and not by
        // trackPos. SB_ENDSCROLL comes last and carries the pos the owner may just have set.
        s->pressed = Part::None;
        StopRepeat(hwnd);
        WinSetCapture(HWND_DESKTOP, NULLHANDLE);
        if (was == Part::Thumb) Tell(hwnd, SB_SLIDERPOSITION, s->trackPos);
        Tell(hwnd, SB_ENDSCROLL, s->pos);
        Redraw(hwnd);
        return MRFromBool(true);
      }
      break;
  }
  return ControlDefault(hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP ScrollBarProc() { return ScrollBarWndProc; }

}  // namespace controls
