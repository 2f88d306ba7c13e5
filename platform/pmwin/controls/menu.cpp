// WC_MENU: a column of items (texts, separators, submenus), WinLoadMenu that
// builds one from a template, and WinPopupMenu that shows it.
//
// A shown menu is a top-level window that holds the capture and the focus.
// Its open submenus are top-level windows too; the mouse messages all reach
// the first menu (the capture), which maps the point to whichever level is
// under it. Only one popup is shown at a time.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "doscalls/doscalls.h"
#include "pmwin/controls/control_util.h"
#include "pmwin/controls/controls.h"
#include "pmwin/controls/look.h"
#include "pmwin/controls/menu_internal.h"
#include "pmwin/controls/menu_template.h"

namespace controls {
namespace {

constexpr LONG kFrame = 3;         // black outline and the raised bevel
constexpr LONG kCheckColumn = 16;  // left of the texts: the check mark
constexpr LONG kArrowColumn = 18;  // right of the texts: the cascade arrow
constexpr LONG kSeparatorHeight = 6;

// An item owns its submenu window: deleting the item or destroying its menu destroys the submenu
// too. The submenu handle is set only when InsertItem found a live menu behind it, so code tests
// the handle and not the style. The text keeps its "~" marks.
struct Item {
  USHORT id = 0;
  USHORT style = MIS_TEXT;
  USHORT attr = 0;
  std::string text;
  HWND submenu = NULLHANDLE;
  uintptr_t handle = 0;
  bool separator() const { return style & MIS_SEPARATOR; }
  bool disabled() const { return attr & MIA_DISABLED; }
};

// The state of one menu window, attached at WM_CREATE and freed at WM_DESTROY. The highlight is an
// index into items, or -1 for none. MeasureMenu refreshes rowHeight, and painting and hit testing
// both use it, so it has to match the height the window was sized with.
struct Menu {
  std::vector<Item> items;
  std::optional<USHORT> defaultId;
  LONG highlight = -1;
  LONG rowHeight = 18;
};

// A submenu handle finds a menu only while that menu lives.
Menu* MenuOf(HWND hwnd) { return StateOf<Menu>(hwnd); }

bool IsConditional(HWND sub) { return StyleOf(sub) & MS_CONDITIONALCASCADE; }

// The item points into the vector of the menu named here, which may be a submenu of the one
// searched. It is good only until an item is inserted into or deleted from that menu.
struct Found {
  HWND menu = NULLHANDLE;
  size_t index = 0;
  Item* item = nullptr;
};

// A menu's own items are tried before any submenu, so with a duplicate id the item at the upper
// level wins. Separators never match, whatever their id.
Found FindItem(HWND hwnd, USHORT id, bool deep) {
  Menu* m = MenuOf(hwnd);
  if (!m) return {};
  for (size_t i = 0; i < m->items.size(); ++i) {
    if (m->items[i].id == id && !m->items[i].separator()) return {hwnd, i, &m->items[i]};
  }
  if (deep) {
    for (const Item& it : m->items) {
      if (it.submenu) {
        Found f = FindItem(it.submenu, id, true);
        if (f.item) return f;
      }
    }
  }
  return {};
}

// ---- geometry

LONG ItemHeight(const Menu& m, const Item& it) { return it.separator() ? kSeparatorHeight : m.rowHeight; }

// Besides returning the size this sets m.rowHeight, on which ItemRect depends, so it has to run
// before the menu is placed.
SIZEL MeasureMenu(HWND hwnd, Menu& m) {
  LONG textWidth = 40, height = 0;
  bool arrows = false;
  // A menu that has not been shown may have no surface yet: measure with
  // the desktop's presentation space then, which has the same font.
  HPS hps = WinGetPS(hwnd);
  if (!hps) hps = WinGetPS(HWND_DESKTOP);
  if (hps) m.rowHeight = look::RowHeight(hps) + 2;
  for (const Item& it : m.items) {
    height += ItemHeight(m, it);
    if (!it.separator()) {
      const LONG w = hps ? look::MnemonicTextWidth(hps, it.text) : 7 * static_cast<LONG>(it.text.size());
      textWidth = std::max(textWidth, w);
    }
    if (it.submenu) arrows = true;
  }
  if (hps) WinReleasePS(hps);
  // With a 16-pel font a row is 18 high, so item, separator, item makes 6 + 18 + 6 + 18 = 48.
  // Short texts count as 40 wide, giving 6 + 16 + 40 + 8 = 70, or 88 when some item has a cascade
  // arrow.
  return SIZEL{2 * kFrame + kCheckColumn + textWidth + 8 + (arrows ? kArrowColumn : 0), 2 * kFrame + height};
}

// The result is in the menu window's own coordinates. Items run downward while y grows upward, so
// the heights above are taken off the top: in a window 48 high, item 0 is 27..45, a separator
// after it 21..27 and the next item 3..21. The index must name an existing item.
RECTL ItemRect(HWND hwnd, const Menu& m, size_t index) {
  const RECTL r = RectOf(hwnd);
  LONG top = r.yTop - kFrame;
  for (size_t i = 0; i < index; ++i) top -= ItemHeight(m, m.items[i]);
  return look::Rect(kFrame, top - ItemHeight(m, m.items[index]), r.xRight - kFrame, top);
}

// This may return a separator, which callers have to rule out themselves; -1 means the frame or a
// point outside.
LONG ItemAt(HWND hwnd, const Menu& m, LONG x, LONG y) {
  for (size_t i = 0; i < m.items.size(); ++i) {
    if (Inside(ItemRect(hwnd, m, i), x, y)) return static_cast<LONG>(i);
  }
  return -1;
}

bool OnCascadeArrow(HWND hwnd, const Menu& m, size_t index, LONG x) {
  return x >= ItemRect(hwnd, m, index).xRight - kArrowColumn;
}

// ---- painting

void Paint(HWND hwnd, Menu& m) {
  RECTL update;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
  look::Raised(hps, RectOf(hwnd), true);
  for (size_t i = 0; i < m.items.size(); ++i) {
    const Item& it = m.items[i];
    const RECTL r = ItemRect(hwnd, m, i);
    if (it.separator()) {
      // A separator is a groove of two lines, dark above white, at the middle of its six pels.
      const LONG y = (r.yBottom + r.yTop) / 2;
      look::Fill(hps, look::Rect(r.xLeft + 2, y, r.xRight - 2, y + 1), CLR_DARKGRAY);
      look::Fill(hps, look::Rect(r.xLeft + 2, y - 1, r.xRight - 2, y), CLR_WHITE);
      continue;
    }
    const bool lit = static_cast<LONG>(i) == m.highlight;
    if (lit) look::Fill(hps, r, CLR_DARKBLUE);
    // Disabled wins over lit: the keyboard and the mouse can highlight a disabled item, and its
    // text then stays grey on the blue bar.
    const LONG color = it.disabled() ? CLR_DARKGRAY : lit ? CLR_WHITE : CLR_BLACK;
    look::MnemonicText(hps, r.xLeft + kCheckColumn, look::Baseline(hps, r), it.text, color);
    if (it.attr & MIA_CHECKED) {
      look::CheckMark(hps, look::Rect(r.xLeft, r.yBottom, r.xLeft + kCheckColumn, r.yTop), color);
    }
    if (it.submenu) {
      RECTL a = look::Rect(r.xRight - kArrowColumn, r.yBottom + 1, r.xRight - 1, r.yTop - 1);
      // A conditional cascade shows its arrow on a small raised button of its own, because
      // pressing there does something else than pressing the text. Raised fills that button pale
      // grey even in a lit row, so the arrow must be black there.
      if (IsConditional(it.submenu)) a = look::Raised(hps, a, false);
      look::DrawArrow(hps, a, look::Arrow::Right, IsConditional(it.submenu) ? CLR_BLACK : color);
    }
  }
  WinEndPaint(hps);
}

// ---- the shown popup

struct Popup {
  HWND root = NULLHANDLE;
  HWND owner = NULLHANDLE;
  // Gets the focus back when the popup ends, unless the focus has already moved elsewhere;
  // WM_SETFOCUS then clears this field first.
  HWND previousFocus = NULLHANDLE;
  ULONG flags = 0;
  // Each level after the root is a submenu of an item in the level before it. The last one takes
  // the keys.
  std::vector<HWND> levels;  // root first, then each open submenu
  bool sawPress = false;     // a button went down on the menu since it showed
  bool held = false;         // and is still down: dragging through the menu
};
// An empty slot means no popup is shown. Dismiss empties it, so a Popup reference taken from here
// is dead after any call that may dismiss.
std::optional<Popup>& ThePopup() {
  static std::optional<Popup> popup;
  return popup;
}

void SetHighlight(HWND hwnd, LONG index) {
  Menu* m = MenuOf(hwnd);
  if (!m || m->highlight == index) return;
  m->highlight = index;
  Redraw(hwnd);
}

// The window is only hidden and parked under the object window, not destroyed, so the same level
// can be opened again by ShowLevel, which moves it back to the desktop.
void HideLevel(HWND hwnd) {
  SetHighlight(hwnd, -1);
  WinShowWindow(hwnd, FALSE);
  WinSetParent(hwnd, HWND_OBJECT, FALSE);
}

// Shows a menu level with its upper-left corner at (x, yTop) on the desktop,
// moved as needed to stay on the desktop.
void ShowLevel(HWND hwnd, LONG x, LONG yTop) {
  Menu* m = MenuOf(hwnd);
  if (!m) return;
  WinSetParent(hwnd, HWND_DESKTOP, FALSE);
  const SIZEL size = MeasureMenu(hwnd, *m);
  const RECTL desk = RectOf(HWND_DESKTOP);
  // Windows are placed by their lower-left corner: a top of 300 and a height of 48 give y = 252.
  LONG y = yTop - size.cy;
  if (desk.xRight > 0) {
    // The inner max keeps the upper bound from falling below 0 when the menu is larger than the
    // desktop, since std::clamp requires ordered bounds. Such a menu is placed at 0.
    x = std::clamp<LONG>(x, 0, std::max<LONG>(0, desk.xRight - size.cx));
    y = std::clamp<LONG>(y, 0, std::max<LONG>(0, desk.yTop - size.cy));
  }
  WinSetWindowPos(hwnd, HWND_TOP, x, y, size.cx, size.cy, SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_SHOW);
  Redraw(hwnd);
}

// Window positions are relative to the parent, so this is in desktop coordinates only for a level
// that ShowLevel has put under the desktop.
RECTL DesktopRect(HWND hwnd) {
  SWP swp{};
  WinQueryWindowPos(hwnd, &swp);
  return look::Rect(swp.x, swp.y, swp.x + swp.cx, swp.y + swp.cy);
}

// Here keep is a count and not an index: 1 leaves only the root, 0 closes the root too. The
// deepest level goes first.
void CloseLevelsAfter(Popup& p, size_t keep) {
  while (p.levels.size() > keep) {
    HideLevel(p.levels.back());
    p.levels.pop_back();
  }
}

// Only separators are passed over; a disabled item can be the first one highlighted.
LONG FirstSelectable(const Menu& m) {
  for (size_t i = 0; i < m.items.size(); ++i) {
    if (!m.items[i].separator()) return static_cast<LONG>(i);
  }
  return -1;
}

void OpenSubmenu(Popup& p, size_t level, size_t index, bool highlightFirst) {
  HWND hwnd = p.levels[level];
  Menu* m = MenuOf(hwnd);
  const HWND sub = m->items[index].submenu;
  // Anything open below this level goes first, so the new submenu becomes entry level + 1. This
  // happens even when the item then turns out to be disabled or its submenu gone.
  CloseLevelsAfter(p, level + 1);
  if (!MenuOf(sub) || m->items[index].disabled()) return;
  SetHighlight(hwnd, static_cast<LONG>(index));
  const RECTL item = ItemRect(hwnd, *m, index);
  const RECTL on = DesktopRect(hwnd);
  // The item's top is relative to its menu, so the menu's bottom is added. The extra kFrame makes
  // up for the submenu's own frame, so its first row lines up with the item; to the right the two
  // frames overlap.
  ShowLevel(sub, on.xRight - kFrame, on.yBottom + item.yTop + kFrame);
  p.levels.push_back(sub);
  SetHighlight(sub, highlightFirst ? FirstSelectable(*MenuOf(sub)) : -1);
}

// Ends the popup; the chosen command, if any, is posted after the request to
// destroy the menu, so the menu is gone before the owner runs the command.
// The menu tree goes too: a popup's menu is built for one showing.
void Dismiss(std::optional<Item> chosen, bool destroy = true) {
  std::optional<Popup>& slot = ThePopup();
  if (!slot) return;
  // The slot is emptied before any window is touched. Hiding levels and moving the capture or the
  // focus can send messages back to MenuWndProc, which must find no popup then, or it would
  // dismiss a second time. The rest works on the copy.
  Popup p = *slot;
  slot.reset();
  CloseLevelsAfter(p, 0);
  if (WinQueryCapture(HWND_DESKTOP) == p.root) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  if (p.previousFocus && WinIsWindow(NULLHANDLE, p.previousFocus)) WinSetFocus(HWND_DESKTOP, p.previousFocus);
  // Posted and not sent, because Dismiss often runs inside the window procedure of the very menu
  // that is to be destroyed.
  if (destroy) WinPostMsg(p.root, MM_PLATFORM_DESTROYTREE, MPVOID, MPVOID);
  if (chosen) {
    const ULONG msg = (chosen->style & MIS_SYSCOMMAND) ? WM_SYSCOMMAND : WM_COMMAND;
    WinPostMsg(p.owner, msg, MPFROMSHORT(chosen->id), MPFROM2SHORT(CMDSRC_MENU, TRUE));
  }
}

// The default item of a conditional cascade: the one set, else the first;
// nothing when the one set names no item or a disabled one.
std::optional<Item> DefaultOf(HWND sub) {
  Menu* m = MenuOf(sub);
  if (!m) return std::nullopt;
  for (const Item& it : m->items) {
    if (it.separator()) continue;
    if (!m->defaultId || it.id == *m->defaultId) {
      // The first match settles it, with no search for a later one. If no default is set and the
      // first item is disabled, the cascade has no default; an item with a submenu of its own
      // cannot be one either.
      if (it.disabled() || it.submenu) return std::nullopt;
      return it;
    }
  }
  return std::nullopt;
}

// Choosing an item: a plain item is the command; a conditional cascade runs
// its default, and without one the choice still ends the menu; a plain
// cascade opens. Disabled items cannot be chosen.
void Activate(Popup& p, size_t level, size_t index, bool fromKeyboard) {
  Menu* m = MenuOf(p.levels[level]);
  // A copy, so the item does not depend on the menu's vector while levels close. Unless a cascade
  // was opened, p is dead after this function, and callers must return without touching it.
  const Item it = m->items[index];
  if (it.separator() || it.disabled()) return;
  if (!it.submenu) {
    Dismiss(it);
  } else if (IsConditional(it.submenu)) {
    Dismiss(DefaultOf(it.submenu));
  } else {
    OpenSubmenu(p, level, index, fromKeyboard);
  }
}

ULONG ButtonFlag(ULONG msg) {
  switch (msg) {
    case WM_BUTTON1DOWN: case WM_BUTTON1UP: case WM_BUTTON1DBLCLK: return PU_MOUSEBUTTON1;
    case WM_BUTTON2DOWN: case WM_BUTTON2UP: case WM_BUTTON2DBLCLK: return PU_MOUSEBUTTON2;
    default: return PU_MOUSEBUTTON3;
  }
}

bool ButtonAllowed(const Popup& p, ULONG msg) {
  const ULONG buttons = p.flags & (PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2 | PU_MOUSEBUTTON3);
  // Flags that name no button stand for button 1.
  return (buttons ? buttons : PU_MOUSEBUTTON1) & ButtonFlag(msg);
}

// The index is -1 while onMenu is true when the point is on a level's frame. x is relative to that
// level's window, as OnCascadeArrow expects.
struct Hit {
  size_t level = 0;
  LONG index = -1;
  LONG x = 0;
  bool onMenu = false;
};

Hit HitOf(const Popup& p, HWND hwnd, MPARAM mp1) {
  POINTL pt{PointFromMP(mp1).x, PointFromMP(mp1).y};
  // The capture delivers points relative to the root, even when the mouse is over a submenu.
  WinMapWindowPoints(hwnd, HWND_DESKTOP, &pt, 1);
  // The deepest level is tried first, since a submenu lies over the edge of its parent.
  // Decrementing inside the test gives 2, 1, 0 for three levels without wrapping the unsigned
  // index below zero.
  for (size_t l = p.levels.size(); l-- > 0;) {
    const RECTL r = DesktopRect(p.levels[l]);
    if (!Inside(r, pt.x, pt.y)) continue;
    const LONG x = pt.x - r.xLeft, y = pt.y - r.yBottom;
    return Hit{l, ItemAt(p.levels[l], *MenuOf(p.levels[l]), x, y), x, true};
  }
  return {};
}

MRESULT PopupMouse(HWND hwnd, ULONG msg, MPARAM mp1) {
  // MenuWndProc calls this only while the popup is shown, so the slot is filled.
  Popup& p = *ThePopup();
  const Hit h = HitOf(p, hwnd, mp1);
  Menu* m = h.onMenu ? MenuOf(p.levels[h.level]) : nullptr;
  const bool onItem = m && h.index >= 0 && !m->items[h.index].separator();
  switch (msg) {
    case WM_MOUSEMOVE:
      // Moving off the items leaves the last highlight as it is.
      if (onItem) {
        SetHighlight(p.levels[h.level], h.index);
        // Dragging with the button down opens plain cascades on the way.
        const Item& it = m->items[h.index];
        // Without this test each move within the item would close its submenu and open it again.
        const bool isOpen = p.levels.size() > h.level + 1 && p.levels[h.level + 1] == it.submenu;
        if (p.held && it.submenu && !IsConditional(it.submenu) && !isOpen) OpenSubmenu(p, h.level, h.index, false);
      }
      WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
      return MRFromBool(true);
    case WM_BUTTON1DOWN: case WM_BUTTON2DOWN: case WM_BUTTON3DOWN:
    case WM_BUTTON1DBLCLK: case WM_BUTTON2DBLCLK: case WM_BUTTON3DBLCLK: {
      if (!h.onMenu) {
        Dismiss(std::nullopt);  // a click outside closes every level
        return MRFromBool(true);
      }
      // Any button dismisses from outside the menu, but inside it the buttons not asked for are
      // swallowed without effect.
      if (!ButtonAllowed(p, msg)) return MRFromBool(true);
      p.sawPress = p.held = true;
      if (!onItem) return MRFromBool(true);
      const Item& it = m->items[h.index];
      SetHighlight(p.levels[h.level], h.index);
      // A press opens a plain cascade anywhere on its row, but a conditional one only on its
      // arrow. Any other press closes the levels below this one.
      if (it.submenu && !it.disabled() &&
          (!IsConditional(it.submenu) || OnCascadeArrow(p.levels[h.level], *m, h.index, h.x))) {
        const bool isOpen = p.levels.size() > h.level + 1 && p.levels[h.level + 1] == it.submenu;
        if (!isOpen) OpenSubmenu(p, h.level, h.index, false);
      } else {
        CloseLevelsAfter(p, h.level + 1);
      }
      return MRFromBool(true);
    }
    case WM_BUTTON1UP: case WM_BUTTON2UP: case WM_BUTTON3UP: {
      if (ButtonAllowed(p, msg)) p.held = false;
      // Without a press seen by this popup, a release left over from the click that brought the
      // menu up would choose the item under the pointer.
      if (!ButtonAllowed(p, msg) || !p.sawPress || !onItem) return MRFromBool(true);
      const Item& it = m->items[h.index];
      // The press has already dealt with the cascade, so the release leaves it open. A release on
      // the text of a conditional cascade goes on to Activate, which runs the default.
      if (it.submenu && (!IsConditional(it.submenu) || OnCascadeArrow(p.levels[h.level], *m, h.index, h.x))) {
        return MRFromBool(true);
      }
      Activate(p, h.level, static_cast<size_t>(h.index), false);
      return MRFromBool(true);
    }
  }
  return MRFromBool(true);
}

LONG Step(const Menu& m, LONG from, int dir) {
  const LONG n = static_cast<LONG>(m.items.size());
  for (LONG k = 1; k <= n; ++k) {
    // With no start, the base is -1 going down and 0 going up: for 4 items the first step lands on
    // 0 or, by (-1 % 4 + 4) % 4, on 3. Going down from 3 wraps to 0. At k = n the search is back
    // where it began, and an empty menu never reaches the modulo.
    const LONG i = (((from < 0 ? (dir > 0 ? -1 : 0) : from) + dir * k) % n + n) % n;
    if (!m.items[i].separator()) return i;
  }
  return -1;
}

// The places of the item with that id, from a menu down through its submenus.
bool PathTo(HWND hwnd, USHORT id, std::vector<size_t>& path) {
  const Menu* m = MenuOf(hwnd);
  if (!m) return false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const Item& it = m->items[i];
    // The index stays in path only if the search below it succeeds: {2, 0} means the first item in
    // the submenu of the third item. After a failure path is as it was.
    path.push_back(i);
    if ((it.id == id && !it.separator()) || (it.submenu && PathTo(it.submenu, id, path))) return true;
    path.pop_back();
  }
  return false;
}

// An item of the shown menu chosen from outside, as the user would: each
// submenu on the way opened, then the item chosen. Nothing behind a
// disabled item can be chosen.
bool ChooseItem(USHORT id) {
  std::optional<Popup>& slot = ThePopup();
  std::vector<size_t> path;
  if (!slot || slot->levels.empty() || !PathTo(slot->levels[0], id, path)) return false;
  for (size_t level = 0; level + 1 < path.size(); ++level) {
    const Item via = MenuOf(slot->levels[level])->items[path[level]];
    if (via.disabled()) return false;
    // A submenu that is already open on the way is kept, not reopened.
    if (slot->levels.size() <= level + 1 || slot->levels[level + 1] != via.submenu)
      OpenSubmenu(*slot, level, path[level], false);
    // OpenSubmenu adds no level when the submenu's window is no longer a menu, and the next step
    // needs that level.
    if (slot->levels.size() <= level + 1) return false;
  }
  const size_t last = path.size() - 1;
  if (MenuOf(slot->levels[last])->items[path[last]].disabled()) return false;
  Activate(*slot, last, path[last], true);
  return true;
}

MRESULT PopupKey(const Key& k) {
  Popup& p = *ThePopup();
  if (k.up()) return MRFromBool(true);
  const size_t level = p.levels.size() - 1;
  const HWND hwnd = p.levels[level];
  Menu* m = MenuOf(hwnd);
  // Esc is handled before the PU_KEYBOARD test, so it works in popups that take no other keys. It
  // closes one level at a time and ends the popup at the root.
  if (k.is(VK_ESC)) {
    if (level > 0) {
      CloseLevelsAfter(p, level);
    } else {
      Dismiss(std::nullopt);
    }
    return MRFromBool(true);
  }
  if (!(p.flags & PU_KEYBOARD) || !m || m->items.empty()) return MRFromBool(true);
  if (k.virt()) {
    switch (k.vk) {
      case VK_UP: SetHighlight(hwnd, Step(*m, m->highlight, -1)); break;
      case VK_DOWN: SetHighlight(hwnd, Step(*m, m->highlight, +1)); break;
      // Starting from -1, Step gives the first item that is no separator going down and the last
      // one going up.
      case VK_HOME: SetHighlight(hwnd, Step(*m, -1, +1)); break;
      case VK_END: SetHighlight(hwnd, Step(*m, -1, -1)); break;
      case VK_RIGHT:
        // Right opens a conditional cascade too, whereas Enter runs its default.
        if (m->highlight >= 0 && m->items[m->highlight].submenu) OpenSubmenu(p, level, m->highlight, true);
        break;
      case VK_LEFT:
        if (level > 0) CloseLevelsAfter(p, level);
        break;
      case VK_NEWLINE:
      case VK_ENTER:
        if (m->highlight >= 0) Activate(p, level, m->highlight, true);
        break;
    }
    return MRFromBool(true);
  }
  if (k.character() && k.ch < 0x80) {
    const char c = static_cast<char>(std::tolower(k.ch));
    for (size_t i = 0; i < m->items.size(); ++i) {
      // Both sides are lower-cased, so the shift state does not matter. The first item with the
      // mnemonic is taken, even a disabled one, which is then only highlighted. The loop must stop
      // there, because Activate may have ended the popup.
      if (!m->items[i].separator() && look::MnemonicOf(m->items[i].text) == c) {
        SetHighlight(hwnd, static_cast<LONG>(i));
        Activate(p, level, i, true);
        break;
      }
    }
  }
  return MRFromBool(true);
}

// ---- messages

nlohmann::json DumpItems(HWND hwnd) {
  nlohmann::json items = nlohmann::json::array();
  Menu* m = MenuOf(hwnd);
  if (!m) return items;
  for (const Item& it : m->items) {
    items.push_back({{"id", it.id},
                     {"text", it.text},
                     {"disabled", it.disabled()},
                     {"checked", (it.attr & MIA_CHECKED) != 0},
                     {"separator", it.separator()},
                     {"submenu", it.submenu && MenuOf(it.submenu) ? DumpItems(it.submenu) : nlohmann::json()}});
  }
  return items;
}

void FillMenuItem(const Item& it, SHORT position, MENUITEM& out) {
  out.iPosition = position;
  out.afStyle = it.style;
  out.afAttribute = it.attr;
  out.id = it.id;
  out.hwndSubMenu = it.submenu;
  out.hItem = it.handle;
}

MRESULT InsertItem(HWND hwnd, Menu& m, const MENUITEM* mi, const char* text) {
  if (!mi) return MRFromLong(MIT_ERROR);
  Item it;
  it.id = mi->id;
  it.style = mi->afStyle;
  it.attr = mi->afAttribute;
  it.text = text && !(mi->afStyle & MIS_SEPARATOR) ? text : "";
  it.handle = mi->hItem;
  // A menu is refused as its own submenu, as the recursive searches would never end. An item with
  // an unusable handle is still inserted, but has no submenu.
  if ((mi->afStyle & MIS_SUBMENU) && mi->hwndSubMenu != hwnd && MenuOf(mi->hwndSubMenu)) {
    it.submenu = mi->hwndSubMenu;
    WinSetOwner(it.submenu, hwnd);
  }
  const LONG n = static_cast<LONG>(m.items.size());
  // A negative position or one past the end appends: with 3 items, 7 becomes 3. The reply is the
  // place really used.
  const LONG at = (mi->iPosition < 0 || mi->iPosition > n) ? n : mi->iPosition;
  m.items.insert(m.items.begin() + at, std::move(it));
  Redraw(hwnd);
  return MRFromLong(at);
}

MRESULT MenuWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Menu* m = StateOf<Menu>(hwnd);
  // Before WM_CREATE has attached the state, and after WM_DESTROY has detached it, messages take
  // the default path.
  if (!m && msg != WM_CREATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  std::optional<Popup>& popup = ThePopup();
  const bool shownRoot = popup && popup->root == hwnd;
  switch (msg) {
    case WM_CREATE:
      Attach(hwnd, std::make_unique<Menu>());
      return 0;
    case WM_DESTROY: {
      if (popup) {
        auto& levels = popup->levels;
        if (std::find(levels.begin(), levels.end(), hwnd) != levels.end()) Dismiss(std::nullopt);
      }
      // The handles are copied out because Detach gives up the items. The state goes before the
      // submenus do, so no live menu lists a submenu that is already destroyed.
      std::vector<HWND> subs;
      for (const Item& it : m->items) {
        if (it.submenu) subs.push_back(it.submenu);
      }
      Detach<Menu>(hwnd);
      for (HWND sub : subs) WinDestroyWindow(sub);
      return 0;
    }
    case MM_PLATFORM_DESTROYTREE:
      WinDestroyWindow(hwnd);
      return 0;
    case WM_PLATFORM_DISMISS:
      // Late word about a level that is no longer shown leaves the menu be.
      if (popup && std::find(popup->levels.begin(), popup->levels.end(), hwnd) != popup->levels.end())
        Dismiss(std::nullopt);
      return 0;
    case WM_PAINT:
      Paint(hwnd, *m);
      return 0;
    case WM_PLATFORM_DUMP:
      if (auto* j = static_cast<nlohmann::json*>(PVOIDFROMMP(mp1))) {
        (*j)["items"] = DumpItems(hwnd);
        (*j)["default"] = m->defaultId ? *m->defaultId : 0;  // 0: none set, as MM_QUERYDEFAULTITEMID says
        (*j)["conditionalCascade"] = IsConditional(hwnd);
      }
      return 0;

    case MM_INSERTITEM:
      return InsertItem(hwnd, *m, static_cast<const MENUITEM*>(PVOIDFROMMP(mp1)),
                        static_cast<const char*>(PVOIDFROMMP(mp2)));
    case MM_DELETEITEM: {
      Found f = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
      if (!f.item) return MRFromLong(static_cast<LONG>(m->items.size()));
      // Read before the erase, which leaves f.item pointing at another item or past the end.
      const HWND sub = f.item->submenu;
      Menu* owner = MenuOf(f.menu);
      owner->items.erase(owner->items.begin() + f.index);
      // The indices after the erased item have shifted, so the old highlight could name the wrong
      // item.
      owner->highlight = -1;
      Redraw(f.menu);
      if (sub) WinDestroyWindow(sub);
      return MRFromLong(static_cast<LONG>(owner->items.size()));
    }
    case MM_QUERYITEM: {
      Found f = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
      auto* out = static_cast<MENUITEM*>(PVOIDFROMMP(mp2));
      if (!f.item || !out) return MRFromBool(false);
      FillMenuItem(*f.item, static_cast<SHORT>(f.index), *out);
      return MRFromBool(true);
    }
    case MM_QUERYITEMCOUNT:
      return MRFromLong(static_cast<LONG>(m->items.size()));
    case MM_QUERYITEMTEXT: {
      Found f = FindItem(hwnd, SHORT1FROMMP(mp1), false);
      const LONG cch = SHORT2FROMMP(mp1);
      char* buffer = static_cast<char*>(PVOIDFROMMP(mp2));
      return f.item ? MRFromLong(CopyToBuffer(f.item->text, buffer, cch)) : 0;
    }
    case MM_ITEMIDFROMPOSITION: {
      // The cast to SHORT makes 0xFFFF read as -1, which is then refused.
      const LONG pos = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (pos < 0 || pos >= static_cast<LONG>(m->items.size())) return MRFromLong(MIT_ERROR);
      return MRFromLong(m->items[pos].id);
    }
    case MM_SETITEMATTR: {
      Found f = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
      if (!f.item) return MRFromBool(false);
      const USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
      // Only bits in mask change: attributes 0101 with mask 0011 and value 0010 become 0110.
      f.item->attr = static_cast<USHORT>((f.item->attr & ~mask) | (value & mask));
      Redraw(f.menu);
      return MRFromBool(true);
    }
    case MM_QUERYITEMATTR: {
      Found f = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
      if (!f.item) return 0;
      return MRFROMSHORT(f.item->attr & SHORT1FROMMP(mp2));
    }
    case WM_PLATFORM_ACTION:
      return MRFromBool(LONGFROMMP(mp1) == PLATFORM_ACTION_PRESS && ChooseItem(SHORT1FROMMP(mp2)));
    case MM_SETDEFAULTITEMID:
      // The id is not checked against the items here; DefaultOf looks it up when the cascade is
      // chosen.
      m->defaultId = SHORT1FROMMP(mp1);
      return MRFromBool(true);
    case MM_QUERYDEFAULTITEMID:
      return MRFromLong(m->defaultId ? *m->defaultId : 0);

    case WM_MOUSEMOVE:
    case WM_BUTTON1DOWN: case WM_BUTTON1UP: case WM_BUTTON1DBLCLK:
    case WM_BUTTON2DOWN: case WM_BUTTON2UP: case WM_BUTTON2DBLCLK:
    case WM_BUTTON3DOWN: case WM_BUTTON3UP: case WM_BUTTON3DBLCLK:
      if (shownRoot) return PopupMouse(hwnd, msg, mp1);
      break;
    case WM_BUTTON1CLICK: case WM_BUTTON2CLICK: case WM_BUTTON3CLICK: case WM_BEGINDRAG:
      if (shownRoot) return MRFromBool(true);
      break;
    case WM_CHAR:
      if (shownRoot) return PopupKey(KeyFromMP(mp1, mp2));
      break;
    case WM_SETFOCUS:
      // The focus going anywhere but the menu ends the popup.
      if (shownRoot && !SHORT1FROMMP(mp2)) {
        const HWND next = HWNDFROMMP(mp1);
        const auto& levels = popup->levels;
        if (std::find(levels.begin(), levels.end(), next) == levels.end()) {
          // The focus already belongs to another window, so Dismiss must not pull it back.
          popup->previousFocus = NULLHANDLE;
          Dismiss(std::nullopt);
        }
      }
      return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND BuildMenu(const std::vector<MenuTemplateItem>& items, HWND owner, ULONG id) {
  const HWND menu = CreateMenuWindow(owner, id);
  if (!menu) return NULLHANDLE;
  for (const MenuTemplateItem& t : items) {
    MENUITEM mi{};
    mi.iPosition = MIT_END;
    mi.id = t.id;
    mi.afStyle = MIS_TEXT;
    if (t.kind == MenuTemplateItem::Kind::Separator) mi.afStyle = MIS_SEPARATOR;
    if (t.kind == MenuTemplateItem::Kind::Submenu) {
      mi.afStyle |= MIS_SUBMENU;
      // The submenu is complete before its item is inserted, and InsertItem then makes it part of
      // this menu. If it could not be created, the item goes in without one.
      mi.hwndSubMenu = BuildMenu(t.children, menu, t.id);
    }
    mi.afAttribute = (t.disabled ? MIA_DISABLED : 0) | (t.checked ? MIA_CHECKED : 0);
    // Sent, not posted: mi lives only for this pass of the loop, and InsertItem copies what it
    // keeps, the text included.
    WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(t.text.c_str()));
  }
  return menu;
}

}  // namespace

HWND CreateMenuWindow(HWND owner, ULONG id) {
  // A menu waits under the object window, with no size, until ShowLevel moves it to the desktop;
  // the desktop serves as parent from the start if that creation fails.
  HWND menu = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, owner, HWND_BOTTOM, id, nullptr, nullptr);
  if (!menu) menu = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, 0, 0, 0, 0, owner, HWND_BOTTOM, id, nullptr, nullptr);
  return menu;
}

PFNWP MenuProc() { return MenuWndProc; }

}  // namespace controls

HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu) {
  PVOID data = nullptr;
  if (DosGetResource(hmod, RT_MENU, idMenu, &data) != 0 || !data) return NULLHANDLE;
  // The template is read as text up to its first NUL and copied, so the resource can be freed
  // before parsing.
  const std::string text(static_cast<const char*>(data));
  DosFreeResource(data);
  const auto items = controls::ParseMenuTemplate(text);
  if (!items) return NULLHANDLE;
  return controls::BuildMenu(*items, hwndFrame, idMenu);
}

BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG idItem, ULONG fs) {
  using namespace controls;
  if (!MenuOf(hwndMenu)) return FALSE;
  const bool again = ThePopup() && ThePopup()->root == hwndMenu;
  // A popup still shown is ended first. Its menu tree is destroyed with it, unless the same menu
  // is being shown again.
  Dismiss(std::nullopt, !again);
  POINTL pt{x, y};
  WinMapWindowPoints(hwndParent ? hwndParent : HWND_DESKTOP, HWND_DESKTOP, &pt, 1);
  Popup p;
  p.root = hwndMenu;
  p.owner = hwndOwner;
  p.flags = fs;
  // Asked only after Dismiss, which may just have given the focus back; earlier it could have been
  // the old menu.
  p.previousFocus = WinQueryFocus(HWND_DESKTOP);
  p.levels.push_back(hwndMenu);
  WinSetOwner(hwndMenu, hwndOwner);
  ShowLevel(hwndMenu, pt.x, pt.y);
  if (fs & PU_SELECTITEM) {
    Found f = FindItem(hwndMenu, static_cast<USHORT>(idItem), false);
    if (f.item) SetHighlight(hwndMenu, static_cast<LONG>(f.index));
  }
  // The slot has to be filled before the capture and the focus are set, so that the messages these
  // cause find the popup. The function returns at once; a choice reaches the owner later as a
  // posted command.
  ThePopup() = p;
  WinSetCapture(HWND_DESKTOP, hwndMenu);
  WinSetFocus(HWND_DESKTOP, hwndMenu);
  return TRUE;
}
