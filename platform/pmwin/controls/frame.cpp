// WC_FRAME and its frame controls: the title bar, the system-menu button
// (showing the frame icon) and the minimize button, with the client inside
// the dialog border and below the title bar.
#include <algorithm>

#include "doscalls/thread_control.h"
#include "pmgpi/gpi_surface.h"
#include "pmwin/controls/control_util.h"
#include "pmwin/controls/look.h"
#include "pmwin/state.h"

namespace pmwin {

namespace {

// Private classes of the two frame buttons; the dump names them WC_STATIC.
#define WC_PLATFORM_SYSMENU ((PCSZ)(uintptr_t)0xFFFF0040UL)
#define WC_PLATFORM_MINMAX ((PCSZ)(uintptr_t)0xFFFF0041UL)

// Rectangles in the frame's own coordinates, with y growing upwards. Those of a missing system
// menu or minimize button stay all zero.
struct FrameLayout {
  RECTL sysmenu, titlebar, minmax, client;
};

// Cuts the strip under the top border into a square button at either end and the title between
// them; the client gets the rest. With a size border, all three controls, a title height of h and
// a 200 by 100 frame, the title runs from 4+h to 196-h and the client from (4, 4) to (196, 96-h).
FrameLayout Layout(ULONG flags, LONG cx, LONG cy) {
  // When several border flags are set the dialog border wins, then the size border, then the thin
  // one.
  const LONG border = (flags & FCF_DLGBORDER) ? kFrameBorder : (flags & FCF_SIZEBORDER) ? 4 : (flags & FCF_BORDER) ? 1 : 0;
  // Any one of the three controls reserves the full strip, so the client's top does not depend on
  // which of them are present.
  const bool hasTitle = flags & (FCF_TITLEBAR | FCF_SYSMENU | FCF_MINMAX);
  const LONG title = hasTitle ? kTitleHeight : 0;
  const LONG top = cy - border;
  FrameLayout l{};
  LONG left = border, right = cx - border;
  if (flags & FCF_SYSMENU) {
    l.sysmenu = RECTL{left, top - title, left + title, top};
    left += title;
  }
  if (flags & FCF_MINMAX) {
    l.minmax = RECTL{right - title, top - title, right, top};
    right -= title;
  }
  l.titlebar = RECTL{left, top - title, std::max(left, right), top};
  // A frame may be smaller than its borders, or 0 by 0 when it is created without a shell
  // position; the client then gets an empty rectangle instead of a negative size.
  l.client = RECTL{border, border, std::max(border, cx - border), std::max(border, top - title)};
  return l;
}

// Does nothing when the frame has no such child, so Relayout can go through all four ids without
// looking at the flags.
void Place(HWND frame, USHORT id, const RECTL& r) {
  if (HWND c = WinWindowFromID(frame, id))
    WinSetWindowPos(c, 0, r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom, SWP_MOVE | SWP_SIZE);
}

// Copies the flags out under the lock, so Relayout makes its window calls without holding it. A
// window that is gone counts as having none.
ULONG FlagsOf(HWND frame) {
  std::lock_guard lk(S().lock);
  Window* w = FindReal(frame);
  return w ? w->frameFlags : 0;
}

// The window rectangle starts at (0, 0), so its right and top are the frame's width and height.
void Relayout(HWND frame) {
  RECTL r{0, 0, 0, 0};
  WinQueryWindowRect(frame, &r);
  const FrameLayout l = Layout(FlagsOf(frame), r.xRight, r.yTop);
  Place(frame, FID_SYSMENU, l.sysmenu);
  Place(frame, FID_TITLEBAR, l.titlebar);
  Place(frame, FID_MINMAX, l.minmax);
  Place(frame, FID_CLIENT, l.client);
}

RECTL Inset(const RECTL& r, LONG d) { return RECTL{r.xLeft + d, r.yBottom + d, r.xRight - d, r.yTop - d}; }

void RaisedFace(HPS hps, const RECTL& r) {
  look::Fill(hps, r, CLR_PALEGRAY);
  look::Edge(hps, r, CLR_WHITE, CLR_DARKGRAY);
}

MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_SIZE:
      Relayout(hwnd);
      return nullptr;
    case WM_PAINT: {
      RECTL r;
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
      WinQueryWindowRect(hwnd, &r);
      look::Fill(hps, r, CLR_PALEGRAY);
      look::Edge(hps, r, CLR_PALEGRAY, CLR_BLACK);
      look::Edge(hps, Inset(r, 1), CLR_WHITE, CLR_DARKGRAY);
      WinEndPaint(hps);
      return nullptr;
    }
    case WM_CLOSE:
      // The client decides whether to close, and its answer is passed back. The default handling
      // applies to a frame without a client.
      if (HWND client = WinWindowFromID(hwnd, FID_CLIENT)) return WinSendMsg(client, WM_CLOSE, mp1, mp2);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_SYSCOMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case SC_CLOSE:
          // Posted, not sent: the close, which may destroy this window, runs after this handler
          // has returned.
          WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
          return nullptr;
        case SC_MINIMIZE:
          // Minimizing amounts to hiding the frame with WS_MINIMIZED set; that bit tells it from a
          // frame that is merely hidden. SC_RESTORE undoes both.
          WinSetWindowULong(hwnd, QWL_STYLE, WinQueryWindowULong(hwnd, QWL_STYLE) | WS_MINIMIZED);
          WinShowWindow(hwnd, FALSE);
          return nullptr;
        case SC_RESTORE:
          WinSetWindowULong(hwnd, QWL_STYLE, WinQueryWindowULong(hwnd, QWL_STYLE) & ~WS_MINIMIZED);
          WinShowWindow(hwnd, TRUE);
          return nullptr;
        default:
          return nullptr;
      }
    case WM_COMMAND:
      if (HWND client = WinWindowFromID(hwnd, FID_CLIENT)) return WinSendMsg(client, msg, mp1, mp2);
      return nullptr;
    case WM_DESTROY: {
      HPOINTER icon = 0;
      {
        std::lock_guard lk(S().lock);
        // The swap takes the icon out and leaves 0 in the record, so the frame gives it up exactly
        // once. The pointer is destroyed after the lock has been released.
        if (Window* f = FindReal(hwnd)) std::swap(icon, f->icon);
      }
      if (icon) WinDestroyPointer(icon);
      return nullptr;
    }
    case WM_ACTIVATE:
    case WM_PLATFORM_TEXTCHANGED:
      // The title bar paints the frame's text and its active state but holds neither, so it has to
      // be redrawn when one of them changes.
      if (HWND title = WinWindowFromID(hwnd, FID_TITLEBAR)) WinInvalidateRect(title, nullptr, FALSE);
      return nullptr;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// The title bar draws its frame's text and moves the frame when dragged.
struct TitleDrag {
  HWND hwnd = 0;
  POINTL start{0, 0};
};
// One record serves all title bars, since just one window at a time can hold the mouse capture. A
// zero hwnd means that no drag is going on.
TitleDrag g_drag;

MRESULT TitleBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT: {
      const HWND frame = WinQueryWindow(hwnd, QW_PARENT);
      RECTL r;
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
      WinQueryWindowRect(hwnd, &r);
      const bool active = WinQueryActiveWindow(HWND_DESKTOP) == frame;
      look::Fill(hps, r, active ? CLR_DARKBLUE : CLR_DARKGRAY);
      const std::string text = controls::WindowText(frame);
      // Centred, but starting no further left than 2, so a long title loses its end and not its
      // beginning: in a bar 200 wide, a text of 100 starts at 50 and one of 220 at 2 instead of
      // -10.
      const LONG x = std::max<LONG>(2, (r.xRight - look::TextWidth(hps, text)) / 2);
      look::Text(hps, x, look::Baseline(hps, r), text, CLR_WHITE);
      WinEndPaint(hps);
      return nullptr;
    }
    case WM_BUTTON1DOWN:
      g_drag.hwnd = hwnd;
      // The position is taken on the desktop, because the title bar moves along with the frame and
      // coordinates within it would shift during the drag.
      WinQueryPointerPos(HWND_DESKTOP, &g_drag.start);
      WinSetCapture(HWND_DESKTOP, hwnd);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      if (g_drag.hwnd == hwnd) {
        POINTL now;
        WinQueryPointerPos(HWND_DESKTOP, &now);
        const HWND frame = WinQueryWindow(hwnd, QW_PARENT);
        SWP swp;
        WinQueryWindowPos(frame, &swp);
        // Adds what the pointer has moved since the last message: with the frame at x 100 and the
        // pointer going from 300 to 307, the frame goes to 107. The start then moves to 307, or
        // the same 7 pels would be added again next time.
        WinSetWindowPos(frame, 0, swp.x + now.x - g_drag.start.x, swp.y + now.y - g_drag.start.y, 0, 0, SWP_MOVE);
        g_drag.start = now;
      }
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_BUTTON1UP:
      if (g_drag.hwnd == hwnd) {
        g_drag.hwnd = 0;
        WinSetCapture(HWND_DESKTOP, NULLHANDLE);
      }
      return MRFROMLONG(TRUE);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// The image is copied under the lock, so drawing works on its own pixels even if the icon is
// destroyed meanwhile. Without a usable icon the button keeps its plain face.
void DrawIcon(HPS hps, const RECTL& r, HWND frame) {
  display::PointerImage image;
  {
    std::lock_guard lk(S().lock);
    Window* f = FindReal(frame);
    PointerRecord* p = f ? FindPointer(f->icon) : nullptr;
    if (!p) return;
    image = p->image;
  }
  if (image.width <= 0 || image.height <= 0) return;
  // Leaves 2 pels free on all sides of a square button: one of 20 gets an icon of 16, and the
  // offsets below centre it.
  const LONG side = std::min(r.xRight - r.xLeft, r.yTop - r.yBottom) - 4;
  if (side <= 0) return;
  const LONG x0 = r.xLeft + (r.xRight - r.xLeft - side) / 2;
  const LONG y0 = r.yBottom + (r.yTop - r.yBottom - side) / 2;
  // The drawing call is given a bare pointer, so the pixel array must hold width times height
  // entries before it is passed on.
  if (image.argb.size() < static_cast<size_t>(image.width) * image.height) return;
  // At the device resolution: a large icon keeps its detail on a scaled display.
  gpi::DrawImagePS(hps, RECTL{x0, y0, x0 + side, y0 + side}, image.argb.data(), image.width, image.height);
}

// The system-menu and minimize buttons differ only in their glyph and in
// what a click does.
struct FrameButtonKind {
  void (*glyph)(HPS hps, const RECTL& r, HWND frame);
  void (*click)(HWND button, HWND frame);
};

void MinimizeGlyph(HPS hps, const RECTL& r, HWND) {
  const LONG cx = (r.xLeft + r.xRight) / 2;
  look::Fill(hps, RECTL{cx - 2, r.yBottom + 6, cx + 2, r.yBottom + 10}, CLR_BLACK);
}

// Maps the button's origin, its lower left corner, to the desktop, which is where the menu is
// placed.
void ShowSystemMenuBelow(HWND button, HWND frame) {
  POINTL p{0, 0};
  WinMapWindowPoints(button, HWND_DESKTOP, &p, 1);
  ShowSystemMenu(frame, p.x, p.y);
}

// Goes through WM_SYSCOMMAND, so a click takes the same path in FrameProc as any other minimize
// command.
void Minimize(HWND, HWND frame) {
  WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_MINIMIZE), MPFROM2SHORT(CMDSRC_OTHER, TRUE));
}

MRESULT FrameButtonProc(const FrameButtonKind& kind, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  const HWND frame = WinQueryWindow(hwnd, QW_PARENT);
  switch (msg) {
    case WM_PAINT: {
      RECTL r;
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
      WinQueryWindowRect(hwnd, &r);
      RaisedFace(hps, r);
      kind.glyph(hps, r, frame);
      WinEndPaint(hps);
      return nullptr;
    }
    case WM_BUTTON1DOWN:
      return MRFROMLONG(TRUE);
    case WM_BUTTON1CLICK:
      kind.click(hwnd, frame);
      return MRFROMLONG(TRUE);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

MRESULT SysMenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  static constexpr FrameButtonKind kSysMenu{DrawIcon, ShowSystemMenuBelow};
  return FrameButtonProc(kSysMenu, hwnd, msg, mp1, mp2);
}

MRESULT MinMaxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  static constexpr FrameButtonKind kMinimize{MinimizeGlyph, Minimize};
  return FrameButtonProc(kMinimize, hwnd, msg, mp1, mp2);
}

// Where the shell puts a new frame: cascading from the upper left.
RECTL ShellRect() {
  RECTL desk{0, 0, 0, 0};
  WinQueryWindowRect(HWND_DESKTOP, &desk);
  ULONG n;
  {
    std::lock_guard lk(S().lock);
    // The lock keeps two threads from taking the same step. The remainder brings the ninth frame
    // back to the first place.
    n = S().shellPlaced++ % 8;
  }
  const LONG cx = std::min<LONG>(512, desk.xRight * 2 / 3);
  const LONG cy = std::min<LONG>(384, desk.yTop * 2 / 3);
  const LONG x = 40 + 24 * static_cast<LONG>(n);
  // Measured down from the top of the desktop: at 1024 by 768 the height is 384, so the first
  // frame has its bottom at 344 and the next at 320. On a low desktop the bottom stops at 0.
  const LONG y = std::max<LONG>(0, desk.yTop - 40 - 24 * static_cast<LONG>(n) - cy);
  return RECTL{x, y, x + cx, y + cy};
}

}  // namespace

void RegisterFrameClasses() {
  WinRegisterClass(0, WC_FRAME, FrameProc, 0, 0);
  WinRegisterClass(0, WC_TITLEBAR, TitleBarProc, 0, 0);
  WinRegisterClass(0, WC_PLATFORM_SYSMENU, SysMenuProc, 0, 0);
  WinRegisterClass(0, WC_PLATFORM_MINMAX, MinMaxProc, 0, 0);
}

}  // namespace pmwin

using namespace pmwin;

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass, PCSZ pszTitle,
                        ULONG flClientStyle, HMODULE hmod, ULONG idResources, PHWND phwndClient) {
  dos::Checkpoint();
  ULONG flags = pflCreateFlags ? *pflCreateFlags : 0;
  const RECTL place = (flags & FCF_SHELLPOSITION) ? ShellRect() : RECTL{0, 0, 0, 0};
  const LONG cx = place.xRight - place.xLeft, cy = place.yTop - place.yBottom;
  // The frame is created hidden whatever the caller asked for and shown at the very end, once its
  // controls and client are in place.
  const ULONG style = (flStyle & ~WS_VISIBLE) | WS_CLIPCHILDREN | ((flags & FCF_SIZEBORDER) ? FS_SIZEBORDER : 0);
  const HWND frame = WinCreateWindow(hwndParent, WC_FRAME, pszTitle, style, place.xLeft, place.yBottom, cx, cy, 0,
                                     HWND_TOP, idResources, &flags, nullptr);
  if (!frame) return 0;
  // Loaded before the lock is taken. From here the frame owns the icon, and its WM_DESTROY frees
  // it.
  const HPOINTER icon = (flags & FCF_ICON) ? WinLoadPointer(HWND_DESKTOP, hmod, idResources) : 0;
  {
    std::lock_guard lk(S().lock);
    if (Window* f = FindReal(frame)) {
      f->frameFlags = flags;
      f->icon = icon;
    }
  }
  const FrameLayout l = Layout(flags, cx, cy);
  // The frame is both parent and owner of its controls. Their ids are the ones by which Relayout
  // and FrameProc find them later.
  auto make = [&](PCSZ cls, const RECTL& r, USHORT id) {
    WinCreateWindow(frame, cls, nullptr, WS_VISIBLE, r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom,
                    frame, HWND_BOTTOM, id, nullptr, nullptr);
  };
  if (flags & FCF_SYSMENU) make(WC_PLATFORM_SYSMENU, l.sysmenu, FID_SYSMENU);
  if (flags & FCF_TITLEBAR) make(WC_TITLEBAR, l.titlebar, FID_TITLEBAR);
  if (flags & FCF_MINMAX) make(WC_PLATFORM_MINMAX, l.minmax, FID_MINMAX);
  HWND client = 0;
  if (pszClientClass) {
    client = WinCreateWindow(frame, pszClientClass, nullptr, flClientStyle | WS_VISIBLE, l.client.xLeft,
                             l.client.yBottom, l.client.xRight - l.client.xLeft, l.client.yTop - l.client.yBottom,
                             frame, HWND_BOTTOM, FID_CLIENT, nullptr, nullptr);
    // A client that cannot be created fails the whole call: the frame goes with the children made
    // so far, and *phwndClient is left untouched. Passing no client class is not a failure and
    // gives a client of 0.
    if (!client) {
      WinDestroyWindow(frame);
      return 0;
    }
  }
  if (phwndClient) *phwndClient = client;
  if (flStyle & WS_VISIBLE) WinShowWindow(frame, TRUE);
  return frame;
}
