// WC_BUTTON: the push button. A click, or Space while it has the focus,
// sends WM_COMMAND with its id to the owner.
#include <nlohmann/json.hpp>

#include "pmwin/controls/control_util.h"
#include "pmwin/controls/controls.h"
#include "pmwin/controls/look.h"

namespace controls {
namespace {

// Runs a push button as a small state machine fed by mouse, keyboard and accessibility messages. A
// press takes the capture, moves switch the pushed look as the pointer crosses the edge, and the
// release fires only if the pointer is still inside. Space works in the same two steps, down then
// up, with its own flag. The three ways of pressing end in one function that posts the command to
// the owner, and painting derives the look from the flags.
struct Button {
  bool tracking = false;  // button 1 went down on us and the capture is ours
  bool pressed = false;   // drawn pushed in: tracking and the pointer is over us
  bool spaceDown = false;
};

void Paint(HWND hwnd, Button& b) {
  RECTL update;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
  const RECTL r = RectOf(hwnd);
  const bool down = b.pressed || b.spaceDown;
  const RECTL face = look::Raised(hps, r, true, down);
  const std::string text = WindowText(hwnd);
  const LONG w = look::MnemonicTextWidth(hps, text);
  // The label moves one pel right and, as y grows upwards, one pel down when pushed. A face from 4
  // to 96 with a label 40 wide puts it at x 30, or 31 when down.
  const LONG shift = down ? 1 : 0;
  const LONG x = face.xLeft + (face.xRight - face.xLeft - w) / 2 + shift;
  const LONG base = look::Baseline(hps, face) - shift;
  look::MnemonicText(hps, x, base, text, IsEnabled(hwnd) ? CLR_BLACK : CLR_DARKGRAY);
  if (HasFocus(hwnd)) {
    const look::Font f = look::FontOf(hps);
    look::DottedOutline(hps, look::Rect(x - 2, base - f.descender - 1, x + w + 2, base + f.ascender + 1), CLR_BLACK);
  }
  WinEndPaint(hps);
}

// Posted rather than sent, so the button's procedure finishes before the owner acts, even if the
// owner then destroys the button.
void Press(HWND hwnd) {
  WinPostMsg(OwnerOf(hwnd), WM_COMMAND, MPFROMSHORT(IdOf(hwnd)), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
}

MRESULT ButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Button* b = StateOf<Button>(hwnd);
  // Messages before WM_CREATE or after WM_DESTROY find no record, and the cases below rely on
  // having one.
  if (!b && msg != WM_CREATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE:
      Attach(hwnd, std::make_unique<Button>());
      return 0;
    case WM_DESTROY:
      Detach<Button>(hwnd);
      return 0;
    case WM_PAINT:
      Paint(hwnd, *b);
      return 0;
    case WM_BUTTON1DOWN:
    // The second press of a quick pair arrives as a double click; handling it as a press lets both
    // clicks fire.
    case WM_BUTTON1DBLCLK:
      if (b->tracking) return MRFromBool(true);
      if (!(StyleOf(hwnd) & BS_NOPOINTERFOCUS)) WinSetFocus(HWND_DESKTOP, hwnd);
      WinSetCapture(HWND_DESKTOP, hwnd);
      b->tracking = b->pressed = true;
      Redraw(hwnd);
      return MRFromBool(true);
    case WM_MOUSEMOVE:
      if (b->tracking) {
        const MousePoint p = PointFromMP(mp1);
        const bool over = Inside(RectOf(hwnd), p.x, p.y);
        if (over != b->pressed) {
          b->pressed = over;
          Redraw(hwnd);
        }
        return MRFromBool(true);
      }
      break;
    case WM_BUTTON1UP:
      if (b->tracking) {
        const bool fire = b->pressed;
        // The result is saved and the flags cleared before the capture goes, so messages caused by
        // its release find the button idle.
        b->tracking = b->pressed = false;
        WinSetCapture(HWND_DESKTOP, NULLHANDLE);
        Redraw(hwnd);
        // Releasing outside cancels the press, and so does a button disabled while it was held.
        if (fire && IsEnabled(hwnd)) Press(hwnd);
        return MRFromBool(true);
      }
      break;
    case WM_CHAR: {
      const Key k = KeyFromMP(mp1, mp2);
      if (k.is(VK_SPACE) && !k.alt() && !k.ctrl()) {
        if (!k.up()) {
          // Key repeats only set the flag again. A release without its press, as when the focus
          // arrives with Space already held, sends nothing.
          b->spaceDown = true;
        } else if (b->spaceDown) {
          b->spaceDown = false;
          Press(hwnd);
        }
        Redraw(hwnd);
        return MRFromBool(true);
      }
      break;
    }
    case WM_PLATFORM_ACTION:
      if (LONGFROMMP(mp1) != PLATFORM_ACTION_PRESS || !IsEnabledTree(hwnd)) return MRFromBool(false);
      Press(hwnd);
      return MRFromBool(true);
    case WM_SETFOCUS:
      // Losing the focus cancels a held Space, because its release will go to another window.
      if (!SHORT1FROMMP(mp2)) b->spaceDown = false;
      Redraw(hwnd);
      return 0;
    case WM_PLATFORM_TEXTCHANGED:
      Redraw(hwnd);
      return 0;
  }
  return ControlDefault(hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP ButtonProc() { return ButtonWndProc; }

}  // namespace controls
