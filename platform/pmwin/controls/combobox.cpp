// WC_COMBOBOX: a field at the top of the window and a list that drops down
// below it, inside the window's own rectangle. While the list is closed the
// area below the field is neither painted nor hit, so what lies below shows
// and takes the clicks.
#include <algorithm>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "pmwin/controls/control_util.h"
#include "pmwin/controls/controls.h"
#include "pmwin/controls/look.h"

namespace controls {
namespace {

// Joins an optional entry field, a list box and a self-painted arrow button into one control. The
// combo box's own window text is the shared value: choices in the list are written to it, and text
// set from outside is searched for in the list. Opening and closing go through one function,
// called from keys, clicks, list notifications and focus checks. A choice made by click also
// starts a short mouse capture, during which mouse messages take a separate path. List box
// messages sent to the combo box are handed to its list.
constexpr LONG kFieldHeight = 20;
constexpr LONG kButtonWidth = 18;
constexpr ULONG kGuardTimer = 1;
constexpr ULONG kDoubleClickMs = 500;
// Pointer travel, in pels on either axis, still accepted as part of the same double click.
constexpr LONG kClickSlop = 4;

struct ComboBox {
  HWND field = NULLHANDLE;  // CBS_DROPDOWN only
  // Made in WM_CREATE and kept while closed, merely hidden, so it can be queried and searched at
  // all times.
  HWND list = NULLHANDLE;
  bool open = false;
  // After a click choice closes the list, the second press of a double
  // click must not fall through to the window below: we hold the capture
  // for one double-click time and treat that press as the double click.
  bool guard = false;
  // In desktop coordinates, where the guard began.
  POINTL guardAt{0, 0};
};

bool IsDropDownList(HWND hwnd) { return StyleOf(hwnd) & CBS_DROPDOWNLIST; }

// As y grows upwards, the field is the top strip: a window 120 high gives 100. One lower than the
// field gives 0, leaving the list no height.
LONG FieldBottom(HWND hwnd) { return std::max<LONG>(0, RectOf(hwnd).yTop - kFieldHeight); }

RECTL ButtonRect(HWND hwnd) {
  const RECTL r = RectOf(hwnd);
  return look::Rect(std::max<LONG>(0, r.xRight - kButtonWidth), FieldBottom(hwnd), r.xRight, r.yTop);
}

// A window of 200 by 120 gives the field 182 by 20 at y 100, with the button to its right, and the
// list 200 by 100 below.
void Layout(HWND hwnd, ComboBox& c) {
  const RECTL r = RectOf(hwnd);
  const LONG bottom = FieldBottom(hwnd);
  if (c.field) {
    WinSetWindowPos(c.field, NULLHANDLE, 0, bottom, std::max<LONG>(0, r.xRight - kButtonWidth), r.yTop - bottom,
                    SWP_MOVE | SWP_SIZE);
  }
  WinSetWindowPos(c.list, NULLHANDLE, 0, 0, r.xRight, bottom, SWP_MOVE | SWP_SIZE);
}

void RedrawField(HWND hwnd, const ComboBox& c) {
  RECTL f = look::Rect(0, FieldBottom(hwnd), RectOf(hwnd).xRight, RectOf(hwnd).yTop);
  WinInvalidateRect(hwnd, &f, FALSE);
  // The entry field is a window of its own and needs its own invalidation.
  if (c.field) WinInvalidateRect(c.field, nullptr, FALSE);
}

// Our text changed from outside the field: the field shows it afresh.
void TextChanged(HWND hwnd, const ComboBox& c) {
  RedrawField(hwnd, c);
  if (c.field) WinSendMsg(c.field, WM_PLATFORM_TEXTCHANGED, MPVOID, MPVOID);
}

void SetOpen(HWND hwnd, ComboBox& c, bool open) {
  // Asking for the present state does nothing, so callers may close without checking and no second
  // CBN_SHOWLIST goes out.
  if (open == c.open) return;
  c.open = open;
  if (open) {
    Layout(hwnd, c);
    const LONG sel = static_cast<LONG>(LONGFROMMR(WinSendMsg(c.list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
    // Scrolls the selected item into view before the list is shown; a negative index means there
    // is no selection.
    if (sel >= 0) WinSendMsg(c.list, LM_SETTOPINDEX, MPFROMLONG(sel), MPVOID);
  }
  WinShowWindow(c.list, open);
  if (!open) {
    // What the list covered shows again: our parent and the windows below.
    RECTL below = look::Rect(0, 0, RectOf(hwnd).xRight, FieldBottom(hwnd));
    // The rectangle is mapped as its two corner points, since the parent needs it in its own
    // coordinates.
    WinMapWindowPoints(hwnd, WinQueryWindow(hwnd, QW_PARENT), reinterpret_cast<PPOINTL>(&below), 2);
    WinInvalidateRect(WinQueryWindow(hwnd, QW_PARENT), &below, TRUE);
  }
  RedrawField(hwnd, c);
  // Sent last, so the owner finds the list already placed and visible.
  if (open) Notify(hwnd, CBN_SHOWLIST);
}

// Harmless when no guard is running. The capture is given back only if it is still ours, because
// another window may have taken it meanwhile.
void EndGuard(HWND hwnd, ComboBox& c) {
  if (!c.guard) return;
  c.guard = false;
  WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kGuardTimer);
  if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
}

void StartGuard(HWND hwnd, ComboBox& c) {
  c.guard = true;
  WinQueryPointerPos(HWND_DESKTOP, &c.guardAt);
  WinSetCapture(HWND_DESKTOP, hwnd);
  WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kGuardTimer, kDoubleClickMs);
}

// Mouse messages while the guard holds the capture.
MRESULT Guarded(HWND hwnd, ComboBox& c, ULONG msg, MPARAM mp1) {
  if (msg == WM_MOUSEMOVE) {
    // Positions arrive relative to this window but guardAt is relative to the desktop. Starting
    // from x 100, a move to 104 keeps the guard and one to 105 ends it.
    POINTL p{PointFromMP(mp1).x, PointFromMP(mp1).y};
    WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1);
    if (std::abs(p.x - c.guardAt.x) > kClickSlop || std::abs(p.y - c.guardAt.y) > kClickSlop) EndGuard(hwnd, c);
    return MRFromBool(true);
  }
  if (msg == WM_BUTTON1DBLCLK) {
    // A drop-down list already reported CBN_ENTER at the first click, so only the other style
    // reports it here. The guard stays on until the button comes up, which keeps that release from
    // the window below as well.
    if (!IsDropDownList(hwnd)) Notify(hwnd, CBN_ENTER);
  } else if (msg == WM_BUTTON1UP || msg == WM_BUTTON2DOWN || msg == WM_BUTTON3DOWN) {
    EndGuard(hwnd, c);
  }
  return MRFromBool(true);
}

std::string SelectedText(const ComboBox& c) {
  const LONG sel = static_cast<LONG>(LONGFROMMR(WinSendMsg(c.list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
  if (sel < 0) return {};
  const LONG len = static_cast<LONG>(LONGFROMMR(WinSendMsg(c.list, LM_QUERYITEMTEXTLENGTH, MPFROMLONG(sel), MPVOID)));
  // One extra byte holds the terminating NUL; the string is then cut to the number of characters
  // really copied.
  std::string t(static_cast<size_t>(std::max<LONG>(len, 0)) + 1, '\0');
  const LONG got = static_cast<LONG>(
      LONGFROMMR(WinSendMsg(c.list, LM_QUERYITEMTEXT, MPFROM2SHORT(sel, t.size()), MPFROMP(t.data()))));
  t.resize(static_cast<size_t>(std::max<LONG>(got, 0)));
  return t;
}

void ListControl(HWND hwnd, ComboBox& c, USHORT code) {
  switch (code) {
    case LN_SELECT:
      // The new text is stored and shown before the owner is told, so an owner that reads it in
      // CBN_LBSELECT gets the chosen item.
      WinSetWindowText(hwnd, SelectedText(c).c_str());
      TextChanged(hwnd, c);
      Notify(hwnd, CBN_LBSELECT);
      break;
    case LN_PLATFORM_CHOSEN:
      // A choice reported while the list is closed must not start a guard, which would take the
      // capture for no reason.
      if (!c.open) break;
      SetOpen(hwnd, c, false);
      StartGuard(hwnd, c);
      // Choosing a drive or a fixed choice with a click is the user's whole
      // intent, so a drop-down list reports it like Enter.
      if (IsDropDownList(hwnd)) Notify(hwnd, CBN_ENTER);
      break;
    case LN_ENTER:
      // No guard here, unlike a click choice.
      SetOpen(hwnd, c, false);
      Notify(hwnd, CBN_ENTER);
      break;
  }
}

bool IsListKey(USHORT vk) {
  return vk == VK_UP || vk == VK_DOWN || vk == VK_PAGEUP || vk == VK_PAGEDOWN || vk == VK_HOME || vk == VK_END;
}

// Keys from the field (passed on to us) or our own when a drop-down list.
bool Key(HWND hwnd, ComboBox& c, const Key& k, MPARAM mp1, MPARAM mp2) {
  if ((k.alt() && k.is(VK_DOWN)) || (k.is(VK_F4) && !k.alt())) {
    if (!k.up()) SetOpen(hwnd, c, !c.open);
    return true;
  }
  if (k.alt() || k.ctrl()) return false;
  // With the list closed, Esc is left to the default handling.
  if (k.is(VK_ESC) && c.open) {
    if (!k.up()) SetOpen(hwnd, c, false);
    return true;
  }
  if (k.is(VK_NEWLINE) || k.is(VK_ENTER)) {
    if (!k.up()) {
      SetOpen(hwnd, c, false);
      Notify(hwnd, CBN_ENTER);
    }
    return true;
  }
  if (k.virt() && IsListKey(k.vk)) {
    // Home and End belong to the editable field while the list is closed.
    if (!c.open && !IsDropDownList(hwnd) && (k.vk == VK_HOME || k.vk == VK_END)) return false;
    WinSendMsg(c.list, WM_CHAR, mp1, mp2);
    return true;
  }
  // Without an editable field, typed characters go to the list.
  if (IsDropDownList(hwnd) && k.character() && !k.virt()) {
    WinSendMsg(c.list, WM_CHAR, mp1, mp2);
    return true;
  }
  return false;
}

void Paint(HWND hwnd, ComboBox& c) {
  RECTL update;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
  const RECTL r = RectOf(hwnd);
  const RECTL button = ButtonRect(hwnd);
  // An entry field paints itself, so this strip is drawn only for a drop-down list.
  if (!c.field) {
    const RECTL fieldRect = look::Rect(0, FieldBottom(hwnd), button.xLeft, r.yTop);
    const RECTL in = look::Sunken(hps, fieldRect);
    look::Fill(hps, in, CLR_WHITE);
    const std::string text = WindowText(hwnd);
    const bool focused = HasFocus(hwnd);
    const LONG base = look::Baseline(hps, in);
    if (focused && !text.empty()) {
      // The highlight leaves 2 pels on both sides of the text: a text 40 wide runs from 3 to 43
      // inside the field and the bar from 1 to 45, unless the field ends sooner.
      look::Fill(hps, look::Rect(in.xLeft + 1, in.yBottom + 1, std::min(in.xRight - 1, in.xLeft + 5 + look::TextWidth(hps, text)),
                                 in.yTop - 1),
                 CLR_DARKBLUE);
    }
    look::Text(hps, in.xLeft + 3, base, text, !IsEnabled(hwnd) ? CLR_DARKGRAY : focused ? CLR_WHITE : CLR_BLACK);
    look::Sunken(hps, fieldRect);  // again, over a text too long for the field
  }
  const RECTL face = look::Raised(hps, button, true, c.open);
  look::DrawArrow(hps, face, look::Arrow::Down, IsEnabled(hwnd) ? CLR_BLACK : CLR_DARKGRAY);
  WinEndPaint(hps);
}

MRESULT ComboBoxWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ComboBox* c = StateOf<ComboBox>(hwnd);
  if (!c && msg != WM_CREATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  // Must come before the switch, so that the press being guarded against does not reach the normal
  // click handling and reopen the list.
  if (c && c->guard && msg >= WM_MOUSEMOVE && msg <= WM_BUTTON3DBLCLK) return Guarded(hwnd, *c, msg, mp1);
  // Lets a program use the combo box as if it were the list box itself.
  if (msg >= LM_QUERYITEMCOUNT && msg <= LM_INSERTMULTITEMS) return WinSendMsg(c->list, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE: {
      c = Attach(hwnd, std::make_unique<ComboBox>());
      if (!IsDropDownList(hwnd)) {
        // This window is both parent and owner, so the field's WM_CONTROL messages arrive here.
        // Its size stays zero until Layout below.
        c->field = WinCreateWindow(hwnd, WC_ENTRYFIELD, "", WS_VISIBLE, 0, 0, 0, 0, hwnd, HWND_TOP, CBID_EDIT,
                                   nullptr, nullptr);
        // The field edits this window's text directly, so there is no second copy to keep in step.
        WinSendMsg(c->field, EM_PLATFORM_SETSTORAGE, MPFROMHWND(hwnd), MPVOID);
      }
      // Created without WS_VISIBLE, matching the initial closed state.
      c->list = WinCreateWindow(hwnd, WC_LISTBOX, "", 0, 0, 0, 0, 0, hwnd, HWND_TOP, CBID_LIST, nullptr, nullptr);
      WinSendMsg(c->list, LM_PLATFORM_SETDROPDOWN, MPFROMLONG(TRUE), MPVOID);
      Layout(hwnd, *c);
      return 0;
    }
    case WM_DESTROY:
      // The guard must end first: Detach frees the record, and the timer and capture would
      // otherwise outlive it.
      EndGuard(hwnd, *c);
      Detach<ComboBox>(hwnd);
      return 0;
    case WM_SIZE:
      Layout(hwnd, *c);
      return 0;
    case WM_PAINT:
      Paint(hwnd, *c);
      return 0;
    case WM_HITTEST: {
      const MousePoint p = PointFromMP(mp1);
      if (!c->open && p.y < FieldBottom(hwnd)) return MRFromLong(HT_TRANSPARENT);
      return MRFromLong(HT_NORMAL);
    }
    case WM_PLATFORM_DUMP:
      if (auto* j = static_cast<nlohmann::json*>(PVOIDFROMMP(mp1))) {
        nlohmann::json list = nlohmann::json::object();
        WinSendMsg(c->list, WM_PLATFORM_DUMP, MPFROMP(&list), MPVOID);
        (*j)["text"] = WindowText(hwnd);
        (*j)["items"] = list.value("items", nlohmann::json::array());
        (*j)["open"] = c->open;
      }
      return 0;
    case WM_PLATFORM_TEXTCHANGED: {
      // Text set from outside marks the matching item, so that the list
      // opens on it and Up and Down go on from it.
      const std::string text = WindowText(hwnd);
      const LONG found = static_cast<LONG>(LONGFROMMR(
          WinSendMsg(c->list, LM_SEARCHSTRING, MPFROM2SHORT(0, LIT_FIRST), MPFROMP(text.c_str()))));
      // Selecting silently avoids an LN_SELECT, which would write the text back and tell the owner
      // of a choice nobody made. Without a match the old selection stays.
      if (found >= 0) WinSendMsg(c->list, LM_PLATFORM_SETSELECTION, MPFROMLONG(found), MPVOID);
      TextChanged(hwnd, *c);
      return 0;
    }
    case WM_PLATFORM_FOCUSFIELD:
      // This message was posted, so the focus may have moved elsewhere since; it is passed to the
      // field only if still here.
      if (c->field && HasFocus(hwnd)) WinSetFocus(HWND_DESKTOP, c->field);
      return 0;
    case CBM_PLATFORM_CHECKFOCUS: {
      const HWND f = WinQueryFocus(HWND_DESKTOP);
      // Focus on this window or on one of its children keeps the list open.
      if (f != hwnd && !WinIsChild(f, hwnd)) SetOpen(hwnd, *c, false);
      return 0;
    }
    case CBM_SHOWLIST:
      SetOpen(hwnd, *c, LONGFROMMP(mp1) != 0);
      return MRFromBool(true);
    case CBM_ISLISTSHOWING:
      return MRFromBool(c->open);
    case WM_CONTROL: {
      const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
      if (id == CBID_LIST) {
        ListControl(hwnd, *c, code);
      } else if (id == CBID_EDIT) {
        if (code == EN_CHANGE) Notify(hwnd, CBN_EFCHANGE);
        // Posted because the focus is still changing at this point; the check runs once its new
        // place is known.
        if (code == EN_KILLFOCUS) WinPostMsg(hwnd, CBM_PLATFORM_CHECKFOCUS, MPVOID, MPVOID);
      }
      return 0;
    }
    case WM_TIMER:
      // No second press came in time, so the mouse is released. Other timers go to the default
      // handling.
      if (LONGFROMMP(mp1) == kGuardTimer) {
        EndGuard(hwnd, *c);
        return 0;
      }
      break;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
      const MousePoint p = PointFromMP(mp1);
      WinSetFocus(HWND_DESKTOP, c->field ? c->field : hwnd);
      // The arrow button toggles the list, and so does the whole top strip when there is no entry
      // field.
      if (Inside(ButtonRect(hwnd), p.x, p.y) || (!c->field && p.y >= FieldBottom(hwnd))) SetOpen(hwnd, *c, !c->open);
      return MRFromBool(true);
    }
    case WM_BUTTON1UP:
      return MRFromBool(true);
    case WM_CHAR:
      if (Key(hwnd, *c, KeyFromMP(mp1, mp2), mp1, mp2)) return MRFromBool(true);
      break;
    case WM_SETFOCUS:
      if (SHORT1FROMMP(mp2)) {
        // Gaining the focus hands it on to the field by a posted message, since moving it again
        // inside the change would nest one focus change in another.
        if (c->field) WinPostMsg(hwnd, WM_PLATFORM_FOCUSFIELD, MPVOID, MPVOID);
      } else {
        WinPostMsg(hwnd, CBM_PLATFORM_CHECKFOCUS, MPVOID, MPVOID);
      }
      RedrawField(hwnd, *c);
      return 0;
    case WM_ENABLE:
      RedrawField(hwnd, *c);
      return 0;
  }
  return ControlDefault(hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP ComboBoxProc() { return ComboBoxWndProc; }

}  // namespace controls
