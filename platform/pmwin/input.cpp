// Input from the display, turned into messages on the thread that owns the
// windows: mouse to the window under the pointer (or the capture), keys to
// the focus window, and the clicks, double clicks and drags made of them.
#include <cstdlib>

#include "pmwin/controls/control_protocol.h"
#include "pmwin/state.h"

namespace pmwin {

namespace {

constexpr LONG kClickSlop = 4;
constexpr auto kDoubleClickTime = std::chrono::milliseconds(500);

struct ButtonState {
  bool down = false;
  bool moved = false;     // went further than the slop since going down
  bool dragging = false;  // WM_BEGINDRAG was sent for this press
  bool doubled = false;   // this press was the second of a double click
  bool pressedBefore = false;  // downAt and downTime hold the last press
  POINTL downAt{0, 0};
  Clock::time_point downTime;
  HWND downWindow = 0;
};

ButtonState g_buttons[3];

bool Near(POINTL a, POINTL b) { return std::abs(a.x - b.x) <= kClickSlop && std::abs(a.y - b.y) <= kClickSlop; }

void NotePointerAt(POINTL pt) {
  std::lock_guard lk(S().lock);
  S().pointerPos = pt;
}

struct Target {
  HWND hwnd = 0;
  LONG ht = HT_NORMAL;
  bool captured = false;  // the capture window: it gets everything, even disabled
};

// Depth first, top to bottom; a window that answers HT_TRANSPARENT lets the
// windows below it have the point.
Target Search(HWND parent, POINTL p) {
  std::vector<HWND> children;
  {
    std::lock_guard lk(S().lock);
    Window* w = Find(parent);
    if (!w) return {};
    children = w->children;
  }
  for (HWND c : children) {
    POINTL q;
    {
      std::lock_guard lk(S().lock);
      Window* child = FindReal(c);
      if (!child || !(child->style & WS_VISIBLE)) continue;
      q = POINTL{p.x - child->x, p.y - child->y};
      if (q.x < 0 || q.y < 0 || q.x >= child->cx || q.y >= child->cy) continue;
    }
    Target inner = Search(c, q);
    if (inner.hwnd) return inner;
    const LONG ht = static_cast<LONG>(LONGFROMMR(Send(c, WM_HITTEST, MPFROM2SHORT(q.x, q.y))));
    if (ht == HT_TRANSPARENT) continue;
    return Target{c, ht, false};
  }
  return {};
}

Target TargetAt(POINTL desktopPt) {
  {
    std::lock_guard lk(S().lock);
    if (S().capture && FindReal(S().capture)) return Target{S().capture, HT_NORMAL, true};
  }
  return Search(HWND_DESKTOP, desktopPt);
}

struct Placed {
  POINTL local{0, 0};
  bool enabled = false;
  HMQ queue = 0;
};

Placed Place(HWND hwnd, POINTL desktopPt) {
  std::lock_guard lk(S().lock);
  Placed p;
  Window* w = FindReal(hwnd);
  if (!w) return p;
  const POINTL o = OriginOnDesktop(*w);
  p.local = POINTL{desktopPt.x - o.x, desktopPt.y - o.y};
  p.enabled = IsEnabledTree(*w);
  p.queue = w->queue;
  return p;
}

// When the event being routed arrived.
Clock::time_point g_arrived;

void PostMouse(HWND hwnd, ULONG msg, POINTL desktopPt, LONG ht, ULONG kc) {
  const Placed p = Place(hwnd, desktopPt);
  if (!p.queue) return;
  std::lock_guard lk(S().lock);
  Queue* q = FindQueue(p.queue);
  if (!q) return;
  QMSG m{};
  m.hwnd = hwnd;
  m.msg = msg;
  m.mp1 = MPFROM2SHORT(p.local.x, p.local.y);
  m.mp2 = MPFROM2SHORT(static_cast<SHORT>(ht), kc);
  m.ptl = desktopPt;
  m.time = static_cast<ULONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(g_arrived.time_since_epoch()).count());
  q->posted.push_back(m);
  WakeQueue(*q);
}

enum Gesture { kDown, kUp, kDoubleClick, kClick };

ULONG ButtonMessage(int button, Gesture gesture) {
  static const ULONG table[3][4] = {
      {WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1DBLCLK, WM_BUTTON1CLICK},
      {WM_BUTTON2DOWN, WM_BUTTON2UP, WM_BUTTON2DBLCLK, WM_BUTTON2CLICK},
      {WM_BUTTON3DOWN, WM_BUTTON3UP, WM_BUTTON3DBLCLK, WM_BUTTON3CLICK},
  };
  return table[button - 1][gesture];
}

void OnMove(const display::InputEvent& ev) {
  NotePointerAt(ev.pt);
  const Target t = TargetAt(ev.pt);
  if (t.hwnd && t.ht != HT_DISCARD)
    PostMouse(t.hwnd, WM_MOUSEMOVE, ev.pt, t.ht, ev.kcShift);
  else if (!t.hwnd)
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
  for (int b = 0; b < 3; ++b) {
    ButtonState& s = g_buttons[b];
    if (!s.down || Near(s.downAt, ev.pt)) continue;
    s.moved = true;
    if (b == 1 && !s.dragging && s.downWindow) {
      s.dragging = true;
      const Placed p = Place(s.downWindow, ev.pt);
      if (p.queue) WinPostMsg(s.downWindow, WM_BEGINDRAG, MPFROM2SHORT(p.local.x, p.local.y), MPFROMLONG(0));
    }
  }
}

// Button messages go to enabled windows only, but the capture window gets
// them whatever its state, so that a window disabled while it tracks the
// mouse still sees the release that ends the tracking.
bool Accepts(const Target& t, POINTL desktopPt) {
  if (t.captured) return true;
  return t.ht != HT_DISCARD && t.ht != HT_ERROR && Place(t.hwnd, desktopPt).enabled;
}

void ActivateFrameOf(HWND hwnd) {
  HWND top;
  bool isFrame;
  {
    std::lock_guard lk(S().lock);
    top = TopLevelOf(hwnd);
    Window* t = FindReal(top);
    isFrame = t && t->className == "WC_FRAME" && S().active != top;
  }
  if (isFrame) Activate(top, true);
}

void OnPress(const display::InputEvent& ev) {
  if (ev.button < 1 || ev.button > 3) return;
  NotePointerAt(ev.pt);
  ButtonState& s = g_buttons[ev.button - 1];
  const auto now = g_arrived;
  const bool doubled = s.pressedBefore && !s.doubled && now - s.downTime <= kDoubleClickTime && Near(s.downAt, ev.pt);
  s.down = true;
  s.moved = s.dragging = false;
  s.doubled = doubled;
  s.pressedBefore = true;
  s.downAt = ev.pt;
  s.downTime = now;
  s.downWindow = 0;
  const Target t = TargetAt(ev.pt);
  if (!t.hwnd) return;
  if (ev.button == 1) ActivateFrameOf(t.hwnd);
  if (!Accepts(t, ev.pt)) return;
  s.downWindow = t.hwnd;
  PostMouse(t.hwnd, ButtonMessage(ev.button, doubled ? kDoubleClick : kDown), ev.pt, t.ht, ev.kcShift);
}

void OnRelease(const display::InputEvent& ev) {
  if (ev.button < 1 || ev.button > 3) return;
  NotePointerAt(ev.pt);
  ButtonState& s = g_buttons[ev.button - 1];
  const bool click = s.down && !s.moved && !s.dragging && !s.doubled && s.downWindow;
  s.down = false;
  const Target t = TargetAt(ev.pt);
  if (!t.hwnd || !Accepts(t, ev.pt)) return;
  PostMouse(t.hwnd, ButtonMessage(ev.button, kUp), ev.pt, t.ht, ev.kcShift);
  if (click) PostMouse(t.hwnd, ButtonMessage(ev.button, kClick), ev.pt, t.ht, ev.kcShift);
}

USHORT ScanCode(const display::InputEvent& ev) {
  if (ev.vk) return static_cast<USHORT>(0x40 + ev.vk);
  return static_cast<USHORT>(ev.ch & 0x3F) | 0x01;
}

void OnKey(const display::InputEvent& ev) {
  HWND focus;
  {
    std::lock_guard lk(S().lock);
    focus = FindReal(S().focus) ? S().focus : 0;
  }
  if (!focus) return;
  ULONG flags = ev.kcShift & (KC_SHIFT | KC_CTRL | KC_ALT);
  if (ev.ch) flags |= KC_CHAR;
  if (ev.vk) flags |= KC_VIRTUALKEY;
  flags |= KC_SCANCODE;
  if (!ev.down) flags |= KC_KEYUP | KC_PREVDOWN;
  const ULONG mp1 = (flags & 0xFFFF) | (1UL << 16) | (static_cast<ULONG>(ScanCode(ev) & 0xFF) << 24);
  const ULONG mp2 = (ev.ch & 0xFFFF) | (static_cast<ULONG>(ev.vk) << 16);
  WinPostMsg(focus, WM_CHAR, MPFROMLONG(mp1), MPFROMLONG(mp2));
}

void OnClose(const display::InputEvent& ev) {
  HWND frame = 0;
  {
    std::lock_guard lk(S().lock);
    if (Window* w = FindReal(ev.topLevel); w && w->className == "WC_FRAME") frame = w->hwnd;
    if (!frame)
      if (Window* d = Find(HWND_DESKTOP))
        for (HWND c : d->children)
          if (Window* w = Find(c); w && w->className == "WC_FRAME") {
            frame = c;
            break;
          }
  }
  if (frame) WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
}

// Each notch scrolls the window under the pointer by a line, as its
// vertical scroll bar would.
void OnWheel(const display::InputEvent& ev) {
  const Target t = TargetAt(ev.pt);
  if (!t.hwnd || !Accepts(t, ev.pt)) return;
  const USHORT cmd = ev.wheel > 0 ? SB_LINEUP : SB_LINEDOWN;
  for (int i = 0; i < std::abs(ev.wheel); ++i)
    WinPostMsg(t.hwnd, WM_VSCROLL, MPFROMSHORT(0), MPFROM2SHORT(0, cmd));
}

}  // namespace

void RouteInput(const TimedInput& input) {
  using Kind = display::InputEvent::Kind;
  const display::InputEvent& ev = input.event;
  g_arrived = input.arrived;
  switch (ev.kind) {
    case Kind::Move: OnMove(ev); break;
    case Kind::Press: OnPress(ev); break;
    case Kind::Release: OnRelease(ev); break;
    case Kind::Key: OnKey(ev); break;
    case Kind::Close: OnClose(ev); break;
    case Kind::TopLevelMoved:
      WinSetWindowPos(ev.topLevel, 0, ev.rect.xLeft, ev.rect.yBottom, 0, 0, SWP_MOVE);
      break;
    case Kind::ScaleChanged: {
      // A surface at the new resolution, painted anew.
      std::lock_guard lk(S().lock);
      if (Window* w = FindReal(ev.topLevel)) EnsureSurface(*w);
      break;
    }
    case Kind::Wheel: OnWheel(ev); break;
    case Kind::PopupDismissed: WinPostMsg(ev.topLevel, WM_PLATFORM_DISMISS, MPVOID, MPVOID); break;
  }
}

}  // namespace pmwin
