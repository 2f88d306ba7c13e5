// WC_ENTRYFIELD: one line of editable text. The text lives in a window's
// text (its own, or the combo box's or spin button's that it belongs to),
// so WinQueryWindowText on the outer control gives what the field shows.
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "pmwin/controls/control_util.h"
#include "pmwin/controls/controls.h"
#include "pmwin/controls/look.h"

namespace controls {
namespace {

constexpr LONG kDefaultLimit = 32;
constexpr LONG kInset = 2;  // the sunken border
constexpr LONG kMargin = 2;

// The text is not kept here but read from storage when needed, so the offsets can outlast the text
// they were measured on. Code that cuts the text at them runs Clamp first.
struct EntryField {
  HWND storage = NULLHANDLE;
  size_t cursor = 0;  // byte offsets into the UTF-8 text, on character starts
  // The other end of the selection, on either side of the cursor; equal to it when nothing is
  // selected.
  size_t anchor = 0;
  LONG limit = kDefaultLimit;
  LONG scroll = 0;  // pels of text scrolled out at the left
  bool changed = false;
  bool tracking = false;
  bool editing = false;  // our own change of the text is on its way
};

// UTF-8 bytes after a character's first have the form 10xxxxxx, so the top two bits tell them
// apart.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Steps back over continuation bytes to the start of the previous character. With the bytes 61 C3
// A9, offset 3 goes to 2 and on to 1; offset 0 stays.
size_t Prev(const std::string& t, size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && IsContinuation(t[i])) --i;
  return i;
}
size_t Next(const std::string& t, size_t i) {
  if (i >= t.size()) return t.size();
  ++i;
  while (i < t.size() && IsContinuation(t[i])) ++i;
  return i;
}
LONG CharCount(const std::string& t) {
  return static_cast<LONG>(std::count_if(t.begin(), t.end(), [](char c) { return !IsContinuation(c); }));
}

// The first byte tells the length and the others carry six bits apiece: U+00E9 gives C3 A9, U+20AC
// gives E2 82 AC.
std::string Utf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

std::string TextOf(const EntryField& e) { return WindowText(e.storage); }

// The text can be replaced from outside, and EM_SETSEL takes offsets as they come. Both ends are
// cut to the text's length, itself valid as the place after the last character, then moved back to
// a character start so that substr does not split one.
void Clamp(EntryField& e, const std::string& t) {
  e.cursor = std::min(e.cursor, t.size());
  e.anchor = std::min(e.anchor, t.size());
  while (e.cursor > 0 && e.cursor < t.size() && IsContinuation(t[e.cursor])) --e.cursor;
  while (e.anchor > 0 && e.anchor < t.size() && IsContinuation(t[e.anchor])) --e.anchor;
}

void SetText(HWND hwnd, EntryField& e, const std::string& t) {
  // While this is set, WM_PLATFORM_TEXTCHANGED returns at once. Otherwise a message arriving
  // during the call would send cursor and anchor to the end of the text and undo the position that
  // Replace has just set.
  e.editing = true;
  WinSetWindowText(e.storage, t.c_str());
  e.editing = false;
  e.changed = true;
  Redraw(hwnd);
  // Sent last, so that an owner asking for the text or the changed flag from its handler gets the
  // new state.
  Notify(hwnd, EN_CHANGE);
}

RECTL TextArea(HWND hwnd) {
  const RECTL r = RectOf(hwnd);
  return look::Rect(r.xLeft + kInset + kMargin, r.yBottom + kInset, r.xRight - kInset - kMargin, r.yTop - kInset);
}

// The scroll offset is settled here, so code that moves the cursor need only call Redraw.
void Paint(HWND hwnd, EntryField& e) {
  RECTL update;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
  const std::string t = TextOf(e);
  Clamp(e, t);
  const RECTL r = RectOf(hwnd);
  const RECTL in = look::Sunken(hps, r);
  look::Fill(hps, in, CLR_WHITE);
  const RECTL area = TextArea(hwnd);
  const LONG width = area.xRight - area.xLeft;
  const LONG cursorX = look::TextWidth(hps, std::string_view(t).substr(0, e.cursor));
  // Scrolls just far enough to put the cursor in the last column: with a width of 100 and cursorX
  // 130, scroll becomes 31 and the cursor lands at 99.
  if (cursorX - e.scroll > width - 1) e.scroll = cursorX - width + 1;
  if (cursorX < e.scroll) e.scroll = cursorX;
  e.scroll = std::max<LONG>(0, e.scroll);
  const LONG x0 = area.xLeft - e.scroll;
  const LONG base = look::Baseline(hps, area);
  const bool focused = HasFocus(hwnd);
  const LONG textColor = IsEnabled(hwnd) ? CLR_BLACK : CLR_DARKGRAY;
  look::Text(hps, x0, base, t, textColor);
  const size_t s0 = std::min(e.cursor, e.anchor), s1 = std::max(e.cursor, e.anchor);
  // The whole text is already drawn; the selected part is covered in blue and drawn again in white
  // at the same place, found from the width of the text before it.
  if (focused && s1 > s0) {
    const LONG a = x0 + look::TextWidth(hps, std::string_view(t).substr(0, s0));
    const std::string_view sel = std::string_view(t).substr(s0, s1 - s0);
    look::Fill(hps, look::Rect(std::max(a, in.xLeft), in.yBottom + 1, std::min(a + look::TextWidth(hps, sel), in.xRight),
                               in.yTop - 1),
               CLR_DARKBLUE);
    look::Text(hps, a, base, sel, CLR_WHITE);
  }
  if (focused) {
    const LONG cx = x0 + cursorX;
    look::Fill(hps, look::Rect(cx, in.yBottom + 2, cx + 1, in.yTop - 2), CLR_BLACK);
  }
  look::Sunken(hps, r);  // text that ran past the edges is covered again
  WinEndPaint(hps);
}

// Gives the character boundary nearest to x, by comparing it with the middle of each character in
// turn. With characters 8 pels wide, target 11 passes the first middle at 4 but not the second at
// 12, so the result is offset 1; target 13 gives 2.
size_t OffsetAt(HWND hwnd, const EntryField& e, LONG x) {
  const std::string t = TextOf(e);
  HPS hps = WinGetPS(hwnd);
  const LONG target = x - TextArea(hwnd).xLeft + e.scroll;
  size_t best = 0;
  LONG prevW = 0;
  for (size_t i = 0; i < t.size();) {
    const size_t n = Next(t, i);
    const LONG w = hps ? look::TextWidth(hps, std::string_view(t).substr(0, n)) : static_cast<LONG>(n) * 7;
    if (target < (prevW + w) / 2) break;
    best = n;
    prevW = w;
    i = n;
  }
  if (hps) WinReleasePS(hps);
  return best;
}

// Replaces the selection with ins; false when the limit refuses it.
bool Replace(HWND hwnd, EntryField& e, const std::string& ins) {
  std::string t = TextOf(e);
  Clamp(e, t);
  const size_t s0 = std::min(e.cursor, e.anchor), s1 = std::max(e.cursor, e.anchor);
  std::string next = t.substr(0, s0) + ins + t.substr(s1);
  // The limit counts characters and is checked for insertions alone, so text that a program has
  // set beyond the limit can still be deleted.
  if (!ins.empty() && CharCount(next) > e.limit) return false;
  // Set before SetText, whose EN_CHANGE may lead the owner to query the selection.
  e.cursor = e.anchor = s0 + ins.size();
  SetText(hwnd, e, next);
  return true;
}

void MoveTo(HWND hwnd, EntryField& e, size_t pos, bool extend) {
  e.cursor = pos;
  if (!extend) e.anchor = pos;
  Redraw(hwnd);
}

// Returns false for keys the field does not use: they go on to the owner.
bool Key(HWND hwnd, EntryField& e, const Key& k) {
  const bool readOnly = StyleOf(hwnd) & ES_READONLY;
  if (k.alt() || k.ctrl()) return false;
  const std::string t = TextOf(e);
  Clamp(e, t);
  const bool hasSel = e.cursor != e.anchor;
  if (k.virt()) {
    switch (k.vk) {
      case VK_LEFT:
        // Without Shift, an existing selection collapses to its left end instead of the cursor
        // moving by one. The release is claimed as well as the press, though it does nothing.
        if (!k.up()) MoveTo(hwnd, e, hasSel && !k.shift() ? std::min(e.cursor, e.anchor) : Prev(t, e.cursor), k.shift());
        return true;
      case VK_RIGHT:
        if (!k.up()) MoveTo(hwnd, e, hasSel && !k.shift() ? std::max(e.cursor, e.anchor) : Next(t, e.cursor), k.shift());
        return true;
      case VK_HOME:
        if (!k.up()) MoveTo(hwnd, e, 0, k.shift());
        return true;
      case VK_END:
        if (!k.up()) MoveTo(hwnd, e, t.size(), k.shift());
        return true;
      case VK_BACKSPACE:
      case VK_DELETE:
        // Without a selection, the character before or after the cursor.
        if (readOnly) return false;
        if (!k.up()) {
          // Selects the neighbouring character, so that Replace removes it by the same path as a
          // real selection.
          if (!hasSel) e.anchor = k.vk == VK_BACKSPACE ? Prev(t, e.cursor) : Next(t, e.cursor);
          Replace(hwnd, e, "");
        }
        return true;
      case VK_SPACE:
        if (readOnly) return false;
        if (!k.up()) Replace(hwnd, e, " ");
        return true;
      default:
        return false;
    }
  }
  if (k.character() && k.ch >= ' ') {
    if (readOnly) return false;
    if (!k.up()) Replace(hwnd, e, Utf8(k.ch));
    return true;
  }
  return false;
}

MRESULT EntryFieldWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  EntryField* e = StateOf<EntryField>(hwnd);
  if (!e && msg != WM_CREATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE:
      e = Attach(hwnd, std::make_unique<EntryField>());
      e->storage = hwnd;
      return 0;
    case WM_DESTROY:
      Detach<EntryField>(hwnd);
      return 0;
    case WM_PAINT:
      Paint(hwnd, *e);
      return 0;
    case WM_PLATFORM_DUMP:
      if (auto* j = static_cast<nlohmann::json*>(PVOIDFROMMP(mp1))) {
        (*j)["text"] = TextOf(*e);
        // The caret and the selection's other end, as byte offsets.
        (*j)["cursor"] = e->cursor;
        (*j)["anchor"] = e->anchor;
      }
      return 0;
    case EM_PLATFORM_SETSTORAGE:
      e->storage = HWNDFROMMP(mp1) ? HWNDFROMMP(mp1) : hwnd;
      Redraw(hwnd);
      return 0;
    case WM_PLATFORM_TEXTCHANGED:
      if (e->editing) return 0;
      // The text was changed by someone else, so the old offsets mean nothing in it: the cursor
      // goes to the end with no selection.
      e->cursor = e->anchor = TextOf(*e).size();
      Redraw(hwnd);
      return 0;
    case EM_SETTEXTLIMIT:
      e->limit = std::max<LONG>(0, SHORT1FROMMP(mp1));
      return MRFromBool(true);
    case EM_QUERYSEL:
      return MRFROM2SHORT(std::min(e->cursor, e->anchor), std::max(e->cursor, e->anchor));
    case EM_SETSEL:
      // The second value becomes the cursor, which Paint keeps in view. Clamp cuts values that are
      // too large, so 0 and 65535 select the whole of any shorter text.
      e->anchor = SHORT1FROMMP(mp1);
      e->cursor = SHORT2FROMMP(mp1);
      Clamp(*e, TextOf(*e));
      Redraw(hwnd);
      return MRFromBool(true);
    case EM_QUERYCHANGED: {
      // Asking clears the flag, so the answer covers the time since the last query.
      const bool was = e->changed;
      e->changed = false;
      return MRFromBool(was);
    }
    case WM_BUTTON1DOWN: {
      WinSetFocus(HWND_DESKTOP, hwnd);
      const size_t at = OffsetAt(hwnd, *e, PointFromMP(mp1).x);
      MoveTo(hwnd, *e, at, false);
      e->tracking = true;
      // With the capture, moves and the button's release still arrive once the pointer has left
      // the field; tracking would otherwise stay on.
      WinSetCapture(HWND_DESKTOP, hwnd);
      return MRFromBool(true);
    }
    case WM_MOUSEMOVE:
      if (e->tracking) {
        MoveTo(hwnd, *e, OffsetAt(hwnd, *e, PointFromMP(mp1).x), true);
        return MRFromBool(true);
      }
      break;
    case WM_BUTTON1UP:
      if (e->tracking) {
        e->tracking = false;
        WinSetCapture(HWND_DESKTOP, NULLHANDLE);
        return MRFromBool(true);
      }
      break;
    case WM_BUTTON1DBLCLK:
      e->anchor = 0;
      e->cursor = TextOf(*e).size();
      Redraw(hwnd);
      return MRFromBool(true);
    case WM_CHAR:
      if (Key(hwnd, *e, KeyFromMP(mp1, mp2))) return MRFromBool(true);
      break;
    case WM_SETFOCUS:
      Redraw(hwnd);
      Notify(hwnd, SHORT1FROMMP(mp2) ? EN_SETFOCUS : EN_KILLFOCUS);
      return 0;
  }
  return ControlDefault(hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP EntryFieldProc() { return EntryFieldWndProc; }

}  // namespace controls
