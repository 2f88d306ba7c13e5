// WC_SPINBUTTON: a field showing one of an array of texts and two arrows at
// its right. Spinning past either end wraps around to the other.
#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pmwin/controls/control_util.h"
#include "pmwin/controls/controls.h"
#include "pmwin/controls/look.h"

namespace controls {
namespace {

constexpr LONG kArrowWidth = 16;
constexpr ULONG kRepeatMs = 150;

// index is a valid place in values, or 0 while values is empty.
struct SpinButton {
  std::vector<std::string> values;
  LONG index = 0;
  HWND field = NULLHANDLE;
  int held = 0;  // +1 up arrow, -1 down arrow pressed
};

// The up arrow takes the upper half and any odd pixel: at height 21 the down arrow covers y 0 to
// 10 and the up arrow 10 to 21.
RECTL ArrowRect(HWND hwnd, bool up) {
  const RECTL r = RectOf(hwnd);
  const LONG mid = r.yTop / 2;
  const LONG x = std::max<LONG>(0, r.xRight - kArrowWidth);
  return up ? look::Rect(x, mid, r.xRight, r.yTop) : look::Rect(x, 0, r.xRight, mid);
}

// The text is set on the spin button's own window; the field is then told that it changed.
void Show(HWND hwnd, SpinButton& s) {
  const std::string text = s.values.empty() ? std::string() : s.values[s.index];
  WinSetWindowText(hwnd, text.c_str());
  if (s.field) WinSendMsg(s.field, WM_PLATFORM_TEXTCHANGED, MPVOID, MPVOID);
}

// Choosing the value already shown sends no SPBN_CHANGE, which also covers spinning through an
// array of one.
void SetIndex(HWND hwnd, SpinButton& s, LONG index) {
  if (index == s.index) return;
  s.index = index;
  Show(hwnd, s);
  Notify(hwnd, SPBN_CHANGE);
}

void Spin(HWND hwnd, SpinButton& s, LONG steps) {
  const LONG n = static_cast<LONG>(s.values.size());
  if (n == 0) return;
  // In C++ the remainder keeps the sign, so n is added before the second one. With 5 values, index
  // 1 and -3 steps: -2 % 5 is -2, plus 5 is 3. From index 4, one step up gives 0.
  SetIndex(hwnd, s, ((s.index + steps) % n + n) % n);
}

// The arrow notice goes out first and even when there are no values; SPBN_CHANGE follows only if
// the index moves.
void Arrow(HWND hwnd, SpinButton& s, int dir) {
  Notify(hwnd, dir > 0 ? SPBN_UPARROW : SPBN_DOWNARROW);
  Spin(hwnd, s, dir);
}

void Paint(HWND hwnd, SpinButton& s) {
  RECTL update;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
  const LONG glyph = IsEnabled(hwnd) && !s.values.empty() ? CLR_BLACK : CLR_DARKGRAY;
  look::DrawArrow(hps, look::Raised(hps, ArrowRect(hwnd, true), true, s.held > 0), look::Arrow::Up, glyph);
  look::DrawArrow(hps, look::Raised(hps, ArrowRect(hwnd, false), true, s.held < 0), look::Arrow::Down, glyph);
  WinEndPaint(hps);
}

// The buffer size in mp2 picks the form of the answer: zero stores the index as a LONG, anything
// else copies the text. With no values the result is false, though 0 or an empty text is still
// handed over.
MRESULT QueryValue(const SpinButton& s, MPARAM mp1, MPARAM mp2) {
  const USHORT size = SHORT1FROMMP(mp2);
  if (size == 0) {
    // Numeric storage: the index of the value shown.
    auto* out = static_cast<LONG*>(PVOIDFROMMP(mp1));
    if (out) *out = s.values.empty() ? 0 : s.index;
    return MRFromBool(!s.values.empty());
  }
  auto* out = static_cast<char*>(PVOIDFROMMP(mp1));
  if (!out) return MRFromBool(false);
  CopyToBuffer(s.values.empty() ? std::string() : s.values[s.index], out, size);
  return MRFromBool(!s.values.empty());
}

void Layout(HWND hwnd, SpinButton& s) {
  const RECTL r = RectOf(hwnd);
  WinSetWindowPos(s.field, NULLHANDLE, 0, 0, std::max<LONG>(0, r.xRight - kArrowWidth), r.yTop, SWP_MOVE | SWP_SIZE);
}

void Release(HWND hwnd, SpinButton& s) {
  // Nothing is held when the button went down outside the arrows, so there is no timer or capture
  // to give up.
  if (!s.held) return;
  s.held = 0;
  StopRepeat(hwnd);
  WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  Redraw(hwnd);
}

MRESULT SpinButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  SpinButton* s = StateOf<SpinButton>(hwnd);
  if (!s && msg != WM_CREATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE: {
      s = Attach(hwnd, std::make_unique<SpinButton>());
      const ULONG fieldStyle = WS_VISIBLE | ((StyleOf(hwnd) & SPBS_READONLY) ? ES_READONLY : 0);
      // Created with no size; Layout below places it left of the arrows. The spin button is both
      // its parent and its owner.
      s->field = WinCreateWindow(hwnd, WC_ENTRYFIELD, "", fieldStyle, 0, 0, 0, 0, hwnd, HWND_TOP, 0, nullptr, nullptr);
      WinSendMsg(s->field, EM_PLATFORM_SETSTORAGE, MPFROMHWND(hwnd), MPVOID);
      Layout(hwnd, *s);
      return 0;
    }
    case WM_DESTROY:
      StopRepeat(hwnd);
      Detach<SpinButton>(hwnd);
      return 0;
    case WM_SIZE:
      Layout(hwnd, *s);
      return 0;
    case WM_PAINT:
      Paint(hwnd, *s);
      return 0;
    case WM_PLATFORM_DUMP:
      if (auto* j = static_cast<nlohmann::json*>(PVOIDFROMMP(mp1))) {
        (*j)["values"] = s->values;
        (*j)["value"] = s->index;
      }
      return 0;
    case WM_PLATFORM_TEXTCHANGED:
      if (s->field) WinSendMsg(s->field, WM_PLATFORM_TEXTCHANGED, MPVOID, MPVOID);
      return 0;
    case WM_PLATFORM_FOCUSFIELD:
      // This message was posted, so the focus may have moved elsewhere by now; without the test
      // the field would pull it back.
      if (HasFocus(hwnd)) WinSetFocus(HWND_DESKTOP, s->field);
      return 0;
    case SPBM_SETARRAY: {
      const auto* texts = static_cast<const char* const*>(PVOIDFROMMP(mp1));
      const USHORT count = SHORT1FROMMP(mp2);
      s->values.clear();
      // A null array leaves the list empty, and a null entry becomes an empty text so that later
      // indexes still match the caller's.
      for (USHORT i = 0; texts && i < count; ++i) s->values.emplace_back(texts[i] ? texts[i] : "");
      s->index = 0;
      Show(hwnd, *s);
      Redraw(hwnd);
      return MRFromBool(true);
    }
    case SPBM_SETCURRENTVALUE: {
      const LONG index = static_cast<LONG>(LONGFROMMP(mp1));
      // With no values every index is refused, even 0.
      if (index < 0 || index >= static_cast<LONG>(s->values.size())) return MRFromBool(false);
      SetIndex(hwnd, *s, index);
      return MRFromBool(true);
    }
    case SPBM_QUERYVALUE:
      return QueryValue(*s, mp1, mp2);
    case SPBM_SPINUP:
      // A step count of zero still moves one step.
      Spin(hwnd, *s, std::max<LONG>(1, LONGFROMMP(mp1)));
      return MRFromBool(!s->values.empty());
    case SPBM_SPINDOWN:
      Spin(hwnd, *s, -std::max<LONG>(1, LONGFROMMP(mp1)));
      return MRFromBool(!s->values.empty());
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
      if (s->held) return MRFromBool(true);
      const MousePoint p = PointFromMP(mp1);
      // A press anywhere on the spin button gives the field the focus; only one on an arrow goes
      // on to spin.
      WinSetFocus(HWND_DESKTOP, s->field);
      const bool up = Inside(ArrowRect(hwnd, true), p.x, p.y);
      if (!up && !Inside(ArrowRect(hwnd, false), p.x, p.y)) return MRFromBool(true);
      s->held = up ? 1 : -1;
      WinSetCapture(HWND_DESKTOP, hwnd);
      StartRepeat(hwnd, kRepeatMs);
      Redraw(hwnd);
      // The first step comes at once and the timer brings the later ones. held is set before this,
      // so the arrow is already marked as pressed when the owner is notified.
      Arrow(hwnd, *s, s->held);
      return MRFromBool(true);
    }
    case WM_TIMER:
      if (LONGFROMMP(mp1) != kRepeatTimer) break;
      if (s->held) {
        const POINTL pt = PointerIn(hwnd);
        // Off the held arrow the spinning only pauses; it resumes when the pointer comes back,
        // until the button is released.
        if (Inside(ArrowRect(hwnd, s->held > 0), pt.x, pt.y)) Arrow(hwnd, *s, s->held);
      }
      return 0;
    case WM_BUTTON1UP:
      Release(hwnd, *s);
      return MRFromBool(true);
    case WM_CHAR: {
      const Key k = KeyFromMP(mp1, mp2);
      if (!k.alt() && !k.ctrl() && (k.is(VK_UP) || k.is(VK_DOWN))) {
        // The release of an arrow key is swallowed too, but does not spin.
        if (!k.up()) Arrow(hwnd, *s, k.vk == VK_UP ? 1 : -1);
        return MRFromBool(true);
      }
      break;
    }
    case WM_PLATFORM_ACTION:
      if (LONGFROMMP(mp1) != PLATFORM_ACTION_PRESS || !IsEnabledTree(hwnd)) return MRFromBool(false);
      Arrow(hwnd, *s, static_cast<LONG>(LONGFROMMP(mp2)) > 0 ? 1 : -1);
      return MRFromBool(true);
    case WM_SETFOCUS:
      // Posted so that the focus change under way can finish before the focus moves on to the
      // field.
      if (SHORT1FROMMP(mp2)) WinPostMsg(hwnd, WM_PLATFORM_FOCUSFIELD, MPVOID, MPVOID);
      return 0;
  }
  return ControlDefault(hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP SpinButtonProc() { return SpinButtonWndProc; }

}  // namespace controls
