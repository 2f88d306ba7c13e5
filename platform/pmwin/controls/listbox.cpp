// WC_LISTBOX: a single-selection list of texts with a vertical scroll bar.
// Items are plain strings in one vector, so 100,000 of them cost nothing
// beyond their text; painting touches the visible rows only.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pmwin/controls/control_util.h"
#include "pmwin/controls/controls.h"
#include "pmwin/controls/list_search.h"
#include "pmwin/controls/look.h"

namespace controls {
namespace {

constexpr ULONG kScrollBarId = 1;
constexpr LONG kScrollBarWidth = 16;
constexpr LONG kBorder = 2;
// Scroll bar positions are 16-bit: long lists map their top index onto this.
constexpr LONG kScrollScale = 32000;

// The selection is a valid index or LIT_NONE, and top is the index of the first visible row. Code
// that changes items has to adjust the selection itself and then call ItemsChanged, which brings
// top back into range.
struct ListBox {
  std::vector<std::string> items;
  LONG selection = LIT_NONE;
  LONG top = 0;
  // A divisor in the row calculations, so it must stay above zero.
  LONG rowHeight = 16;
  HWND scrollBar = NULLHANDLE;
  bool dropDown = false;  // the list of a combo box
  bool tracking = false;
};

LONG Count(const ListBox& l) { return static_cast<LONG>(l.items.size()); }

// The scroll bar's strip is left out even when everything fits. A list of 100 by 60 has its rows
// from (2, 2) to (82, 58); a tiny window gives an empty area.
RECTL RowsArea(HWND hwnd) {
  const RECTL r = RectOf(hwnd);
  return look::Rect(kBorder, kBorder, std::max(kBorder, r.xRight - kBorder - kScrollBarWidth),
                    std::max(kBorder, r.yTop - kBorder));
}

// A row cut off at the bottom does not count: a height of 56 with rows of 16 gives 3. The result
// is at least 1, so scrolling still has a step in a very low window.
LONG FullRows(HWND hwnd, const ListBox& l) {
  const RECTL a = RowsArea(hwnd);
  return std::max<LONG>(1, (a.yTop - a.yBottom) / l.rowHeight);
}

// The top index at which the last item sits in the last full row: 10 items in 3 rows give 7.
LONG MaxTop(HWND hwnd, const ListBox& l) { return std::max<LONG>(0, Count(l) - FullRows(hwnd, l)); }

void Layout(HWND hwnd, ListBox& l) {
  if (!l.scrollBar) return;
  const RECTL r = RectOf(hwnd);
  const LONG x = std::max<LONG>(0, r.xRight - kBorder - kScrollBarWidth);
  const LONG cy = std::max<LONG>(0, r.yTop - 2 * kBorder);
  SWP swp{};
  WinQueryWindowPos(l.scrollBar, &swp);
  // Paint comes through here every time, so the scroll bar is moved only when its place has really
  // changed.
  if (swp.x != x || swp.y != kBorder || swp.cx != kScrollBarWidth || swp.cy != cy) {
    WinSetWindowPos(l.scrollBar, NULLHANDLE, x, kBorder, kScrollBarWidth, cy, SWP_MOVE | SWP_SIZE);
  }
}

// Sends the range and the thumb size, scaled down when they exceed kScrollScale. For 100,000 items
// in 10 rows the largest top is 99,990, so top 49,995 becomes position 16,000 and the thumb 3 out
// of 32,000. The products pass the range of 32 bits, hence the long long.
void UpdateScrollBar(HWND hwnd, ListBox& l) {
  if (!l.scrollBar) return;
  const LONG maxTop = MaxTop(hwnd, l);
  const LONG count = Count(l);
  const LONG rows = FullRows(hwnd, l);
  LONG pos = l.top, last = maxTop, visible = rows, total = count;
  if (maxTop > kScrollScale) {
    pos = static_cast<LONG>(static_cast<long long>(l.top) * kScrollScale / maxTop);
    last = kScrollScale;
  }
  // Tested apart from maxTop, because a count can exceed the scale while maxTop does not: 32,005
  // items in 10 rows have a maxTop of 31,995.
  if (count > kScrollScale) {
    visible = std::max<LONG>(1, static_cast<LONG>(static_cast<long long>(rows) * kScrollScale / count));
    total = kScrollScale;
  }
  WinSendMsg(l.scrollBar, SBM_SETSCROLLBAR, MPFROMSHORT(pos), MPFROM2SHORT(0, last));
  WinSendMsg(l.scrollBar, SBM_SETTHUMBSIZE, MPFROM2SHORT(visible, total), MPVOID);
}

// The reverse of the scaling in UpdateScrollBar. In the list of 100,000, position 16,000 gives
// 49,995 and 16,001 gives 49,998, so dragging the slider skips items that the line steps still
// reach.
LONG TopFromScrollPos(HWND hwnd, const ListBox& l, SHORT pos) {
  const LONG maxTop = MaxTop(hwnd, l);
  if (maxTop > kScrollScale) return static_cast<LONG>(static_cast<long long>(pos) * maxTop / kScrollScale);
  return pos;
}

void SetTop(HWND hwnd, ListBox& l, LONG top) {
  top = std::clamp<LONG>(top, 0, MaxTop(hwnd, l));
  // Scrolling at either end stops here, without a message to the scroll bar or a repaint.
  if (top == l.top) return;
  l.top = top;
  UpdateScrollBar(hwnd, l);
  Redraw(hwnd);
}

// Scrolls as little as possible: with 3 rows and top 0, index 5 sets top to 3, which makes it the
// last full row. A negative index, such as LIT_NONE, leaves the list where it is.
void ShowIndex(HWND hwnd, ListBox& l, LONG index) {
  if (index < 0) return;
  const LONG rows = FullRows(hwnd, l);
  if (index < l.top) {
    SetTop(hwnd, l, index);
  } else if (index >= l.top + rows) {
    SetTop(hwnd, l, index - rows + 1);
  }
}

// Every change of the selection, by the user or by LM_SELECTITEM, tells the
// owner with LN_SELECT.
void Select(HWND hwnd, ListBox& l, LONG index) {
  // Selecting the same item again sends nothing, so a drag within one row does not flood the
  // owner.
  if (index == l.selection) return;
  l.selection = index;
  ShowIndex(hwnd, l, index);
  Redraw(hwnd);
  // Comes last, so an owner that queries the list from its handler finds the new selection already
  // in place.
  Notify(hwnd, LN_SELECT);
}

// A double click on an item: it is selected and entered.
bool Choose(HWND hwnd, ListBox& l, LONG index) {
  // A double click below the last item gives an index past the end and enters nothing.
  if (index < 0 || index >= Count(l)) return false;
  Select(hwnd, l, index);
  Notify(hwnd, LN_ENTER);
  return true;
}

// Changes the items and the selection but not the display; the caller follows up with
// ItemsChanged, once for a whole group of insertions.
LONG Insert(ListBox& l, LONG where, const char* text) {
  LONG index;
  if (where == LIT_END) {
    index = Count(l);
  } else if (where == LIT_SORTASCENDING || where == LIT_SORTDESCENDING) {
    index = SortedInsertPosition(l.items, text, where == LIT_SORTDESCENDING);
  } else if (where >= 0 && where <= Count(l)) {
    index = where;
  } else {
    return LIT_ERROR;
  }
  l.items.insert(l.items.begin() + index, text);
  // An item put at or before the selected one pushes it down: selection 2 becomes 3 after an
  // insertion at 2. LIT_NONE is negative and stays as it is.
  if (l.selection >= index) ++l.selection;
  return index;
}

void ItemsChanged(HWND hwnd, ListBox& l) {
  // Deleting items or enlarging the window can leave top beyond the last allowed value, with empty
  // rows below the items.
  l.top = std::clamp<LONG>(l.top, 0, MaxTop(hwnd, l));
  UpdateScrollBar(hwnd, l);
  Redraw(hwnd);
}

LONG RowAt(HWND hwnd, const ListBox& l, LONG y) {
  const RECTL a = RowsArea(hwnd);
  // Above the rows the answer is the item just before the first visible one, so dragging up there
  // scrolls the list back by one for each move.
  if (y >= a.yTop) return l.top - 1;
  // y grows upwards while rows count downwards. With the area's top at 58 and rows of 16, y 57 to
  // 42 is row 0 and 41 is row 1. The result may lie past the last item, so callers check it.
  const LONG row = (a.yTop - 1 - y) / l.rowHeight;
  return l.top + row;
}

void Paint(HWND hwnd, ListBox& l) {
  Layout(hwnd, l);
  RECTL update;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
  const RECTL a = RowsArea(hwnd);
  look::Fill(hps, a, CLR_WHITE);
  const bool focused = HasFocus(hwnd);
  const bool enabled = IsEnabled(hwnd);
  // Limits the loop to rows that touch the update rectangle: with the area's top at 58, rows of 16
  // and an update from 40 down to 10, these are rows 1 to 3.
  const LONG first = std::max<LONG>(0, (a.yTop - update.yTop) / l.rowHeight);
  const LONG last = (a.yTop - std::max(update.yBottom, a.yBottom)) / l.rowHeight;
  const look::Font font = look::FontOf(hps);
  for (LONG row = first; row <= last; ++row) {
    const LONG index = l.top + row;
    if (index >= Count(l)) break;
    const LONG y1 = a.yTop - row * l.rowHeight;
    // The last row may be visible in part; its background stops at the bottom of the area.
    const RECTL rr = look::Rect(a.xLeft, std::max(a.yBottom, y1 - l.rowHeight), a.xRight, y1);
    const bool selected = index == l.selection;
    if (selected) look::Fill(hps, rr, CLR_DARKBLUE);
    // Centres the font's height in the row. For a row of 16, an ascender of 11 and a descender of
    // 3, one pel stays free below and the baseline lies 4 above the row's bottom.
    const LONG base = y1 - l.rowHeight + (l.rowHeight - font.ascender - font.descender) / 2 + font.descender;
    const LONG color = !enabled ? CLR_DARKGRAY : selected ? CLR_WHITE : CLR_BLACK;
    look::Text(hps, a.xLeft + 2, base, l.items[index], color);
    if (selected && focused) look::DottedOutline(hps, rr, CLR_WHITE);
    // With nothing selected the focus shows on the first visible row.
    if (focused && l.selection == LIT_NONE && row == 0) look::DottedOutline(hps, rr, CLR_BLACK);
  }
  // Drawn last, so that the border lies over any text that ran into it.
  look::Sunken(hps, RectOf(hwnd));
  WinEndPaint(hps);
}

MRESULT QueryItemText(const ListBox& l, MPARAM mp1, MPARAM mp2) {
  const LONG index = ShortIndex(SHORT1FROMMP(mp1));
  const LONG cch = SHORT2FROMMP(mp1);
  char* buffer = static_cast<char*>(PVOIDFROMMP(mp2));
  if (!buffer || cch <= 0) return 0;
  buffer[0] = '\0';  // a bad index leaves an empty text, not what was there
  if (index < 0 || index >= Count(l)) return 0;
  return MRFromLong(CopyToBuffer(l.items[index], buffer, cch));
}

// Looks from the item after the selection and wraps around, so typing a letter repeatedly goes
// through the items that begin with it. The selected item is tried last and is found again if it
// is the sole match. With no selection the search begins at 0.
LONG NextStartingWith(const ListBox& l, char c) {
  const LONG n = Count(l);
  const int want = std::tolower(static_cast<unsigned char>(c));
  for (LONG step = 1; step <= n; ++step) {
    const LONG i = ((l.selection < 0 ? -1 : l.selection) + step) % n;
    const std::string& t = l.items[i];
    if (!t.empty() && std::tolower(static_cast<unsigned char>(t[0])) == want) return i;
  }
  return LIT_NONE;
}

// Returns false for keys that the list does not use: they go on to the owner.
bool Key(HWND hwnd, ListBox& l, const Key& k) {
  if (k.alt() || k.ctrl()) return false;
  const LONG n = Count(l);
  const LONG rows = FullRows(hwnd, l);
  const LONG cur = l.selection;
  if (k.virt()) {
    LONG target;
    switch (k.vk) {
      // With nothing selected, the first Up or Down selects the first item instead of moving.
      case VK_UP: target = cur < 0 ? 0 : cur - 1; break;
      case VK_DOWN: target = cur < 0 ? 0 : cur + 1; break;
      case VK_HOME: target = 0; break;
      case VK_END: target = n - 1; break;
      // A page is one row less than what is visible, so one item stays in sight: with 10 rows,
      // Page Down goes from 20 to 29. With a single row it still moves by one.
      case VK_PAGEUP: target = cur < 0 ? 0 : cur - (rows > 1 ? rows - 1 : 1); break;
      case VK_PAGEDOWN: target = cur < 0 ? 0 : cur + (rows > 1 ? rows - 1 : 1); break;
      case VK_NEWLINE:
      case VK_ENTER:
        // Sent even when nothing is selected, so the owner has to query the selection.
        if (!k.up()) Notify(hwnd, LN_ENTER);
        return true;
      default: return false;
    }
    // The targets above may be -1 or beyond the end; the clamp turns them into the first or last
    // item.
    if (!k.up() && n > 0) Select(hwnd, l, std::clamp<LONG>(target, 0, n - 1));
    return true;
  }
  if (k.character() && k.ch > ' ' && k.ch < 0x7F) {
    if (!k.up() && n > 0) {
      const LONG i = NextStartingWith(l, static_cast<char>(k.ch));
      if (i != LIT_NONE) Select(hwnd, l, i);
    }
    return true;
  }
  return false;
}

void Dump(const ListBox& l, nlohmann::json& j) {
  j["items"] = l.items;
  j["selection"] = l.selection;
  j["top"] = l.top;
  // Where the rows are, for the desktop's accessibility tools.
  j["rowHeight"] = l.rowHeight;
  j["inset"] = kBorder;
}

MRESULT ListBoxWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ListBox* l = StateOf<ListBox>(hwnd);
  if (!l && msg != WM_CREATE) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE: {
      l = Attach(hwnd, std::make_unique<ListBox>());
      // Measured before Layout and UpdateScrollBar, which comes to the row count through this
      // height. Without a presentation space the default of 16 stays.
      if (HPS hps = WinGetPS(hwnd)) {
        l->rowHeight = look::RowHeight(hps);
        WinReleasePS(hps);
      }
      // Created without a size, since Layout places it. The list is its owner, and WM_VSCROLL is
      // handled below.
      l->scrollBar = WinCreateWindow(hwnd, WC_SCROLLBAR, "", WS_VISIBLE | SBS_VERT, 0, 0, 0, 0, hwnd, HWND_TOP,
                                     kScrollBarId, nullptr, nullptr);
      Layout(hwnd, *l);
      UpdateScrollBar(hwnd, *l);
      return 0;
    }
    case WM_DESTROY:
      Detach<ListBox>(hwnd);
      return 0;
    case WM_SIZE:
      Layout(hwnd, *l);
      ItemsChanged(hwnd, *l);
      return 0;
    case WM_PAINT:
      Paint(hwnd, *l);
      return 0;
    case WM_PLATFORM_DUMP:
      if (auto* j = static_cast<nlohmann::json*>(PVOIDFROMMP(mp1))) Dump(*l, *j);
      return 0;
    // Unlike LM_SELECTITEM this sends no LN_SELECT, and an index out of range clears the selection
    // instead of failing.
    case LM_PLATFORM_SETSELECTION: {
      const LONG index = IndexFromMP(mp1);
      l->selection = index >= 0 && index < Count(*l) ? index : LIT_NONE;
      ShowIndex(hwnd, *l, l->selection);
      Redraw(hwnd);
      return 0;
    }
    case LM_PLATFORM_SETDROPDOWN:
      l->dropDown = LONGFROMMP(mp1) != 0;
      return 0;

    case LM_QUERYITEMCOUNT:
      return MRFromLong(Count(*l));
    case LM_INSERTITEM: {
      const char* text = static_cast<const char*>(PVOIDFROMMP(mp2));
      if (!text) return MRFromLong(LIT_ERROR);
      const LONG index = Insert(*l, IndexFromMP(mp1), text);
      if (index >= 0) ItemsChanged(hwnd, *l);
      return MRFromLong(index);
    }
    case LM_INSERTMULTITEMS: {
      const auto* info = static_cast<const LBOXINFO*>(PVOIDFROMMP(mp1));
      const auto* texts = static_cast<const char* const*>(PVOIDFROMMP(mp2));
      if (!info || !texts) return 0;
      LONG where = info->lItemIndex, inserted = 0;
      if (where == LIT_SORTASCENDING) {
        std::vector<std::string> batch;
        for (ULONG i = 0; i < info->ulItemCount; ++i) {
          // Null entries are skipped and not counted in the result.
          if (texts[i]) batch.emplace_back(texts[i]);
        }
        inserted = static_cast<LONG>(batch.size());
        const std::vector<LONG> places = InsertSortedBatch(l->items, std::move(batch));
        if (l->selection >= 0) {
          // Counts the new texts that went in at or before the selected item. With places 0, 1, 1,
          // 4 and selection 1 there are three, so it becomes 4; upper_bound is needed because a
          // text placed at 1 goes in front of the old item 1.
          l->selection += static_cast<LONG>(std::upper_bound(places.begin(), places.end(), l->selection) - places.begin());
        }
        if (inserted) ItemsChanged(hwnd, *l);
        return MRFromLong(inserted);
      }
      for (ULONG i = 0; i < info->ulItemCount; ++i) {
        if (!texts[i]) continue;
        const LONG index = Insert(*l, where, texts[i]);
        if (index < 0) break;
        // Texts given for index 2 go to 2, 3 and 4; with where unchanged they would end up in
        // reverse. The LIT_ codes are negative and stay, so the place is worked out anew for each
        // text.
        if (where >= 0) where = index + 1;  // keep the given order at an index
        ++inserted;
      }
      if (inserted) ItemsChanged(hwnd, *l);
      return MRFromLong(inserted);
    }
    case LM_DELETEITEM: {
      const LONG index = IndexFromMP(mp1);
      if (index < 0 || index >= Count(*l)) return MRFromLong(LIT_ERROR);
      l->items.erase(l->items.begin() + index);
      // Deleting the selected item leaves nothing selected, and the owner gets no LN_SELECT for
      // it. A selection further down moves up with its item.
      if (l->selection == index) {
        l->selection = LIT_NONE;
      } else if (l->selection > index) {
        --l->selection;
      }
      ItemsChanged(hwnd, *l);
      return MRFromLong(Count(*l));
    }
    case LM_DELETEALL:
      l->items.clear();
      l->items.shrink_to_fit();
      l->selection = LIT_NONE;
      l->top = 0;
      ItemsChanged(hwnd, *l);
      return MRFromBool(true);
    case LM_SELECTITEM: {
      const LONG index = IndexFromMP(mp1);
      const bool on = LONGFROMMP(mp2) != 0;
      if (on) {
        if (index < 0 || index >= Count(*l)) return MRFromBool(false);
        Select(hwnd, *l, index);
      } else {
        if (index != LIT_NONE && (index < 0 || index >= Count(*l))) return MRFromBool(false);
        // Deselecting some other item succeeds without any change; LIT_NONE clears whatever is
        // selected.
        if (index == LIT_NONE || index == l->selection) Select(hwnd, *l, LIT_NONE);
      }
      return MRFromBool(true);
    }
    case LM_QUERYSELECTION: {
      const LONG after = IndexFromMP(mp1);
      // A caller may pass the last index found to ask for the next selected one. As there is at
      // most one, that second query gives LIT_NONE and ends the caller's loop.
      if (l->selection == LIT_NONE || (after >= 0 && l->selection <= after)) return MRFromLong(LIT_NONE);
      return MRFromLong(l->selection);
    }
    case LM_SETTOPINDEX:
      SetTop(hwnd, *l, IndexFromMP(mp1));
      return MRFromBool(true);
    case LM_QUERYTOPINDEX:
      return MRFromLong(Count(*l) ? l->top : LIT_NONE);
    case LM_QUERYITEMTEXT:
      return QueryItemText(*l, mp1, mp2);
    case LM_QUERYITEMTEXTLENGTH: {
      const LONG index = IndexFromMP(mp1);
      if (index < 0 || index >= Count(*l)) return MRFromLong(LIT_ERROR);
      return MRFromLong(static_cast<LONG>(l->items[index].size()));
    }
    case LM_SETITEMTEXT: {
      const LONG index = IndexFromMP(mp1);
      const char* text = static_cast<const char*>(PVOIDFROMMP(mp2));
      if (index < 0 || index >= Count(*l) || !text) return MRFromBool(false);
      l->items[index] = text;
      Redraw(hwnd);
      return MRFromBool(true);
    }
    case LM_SEARCHSTRING:
      return MRFromLong(SearchItems(l->items, SHORT1FROMMP(mp1), ShortIndex(SHORT2FROMMP(mp1)),
                                    static_cast<const char*>(PVOIDFROMMP(mp2))));

    case WM_VSCROLL: {
      const SHORT pos = static_cast<SHORT>(SHORT1FROMMP(mp2));
      const LONG rows = FullRows(hwnd, *l);
      switch (SHORT2FROMMP(mp2)) {
        case SB_LINEUP: SetTop(hwnd, *l, l->top - 1); break;
        case SB_LINEDOWN: SetTop(hwnd, *l, l->top + 1); break;
        case SB_PAGEUP: SetTop(hwnd, *l, l->top - rows); break;
        case SB_PAGEDOWN: SetTop(hwnd, *l, l->top + rows); break;
        case SB_SLIDERTRACK:
        case SB_SLIDERPOSITION: SetTop(hwnd, *l, TopFromScrollPos(hwnd, *l, pos)); break;
      }
      return 0;
    }
    case WM_BUTTON1DOWN: {
      // The list of a combo box leaves the focus where it is.
      if (!l->dropDown) WinSetFocus(HWND_DESKTOP, hwnd);
      const MousePoint p = PointFromMP(mp1);
      if (!Inside(RowsArea(hwnd), p.x, p.y)) return MRFromBool(true);
      const LONG index = RowAt(hwnd, *l, p.y);
      if (index >= 0 && index < Count(*l)) Select(hwnd, *l, index);
      // Set even when the press was below the last item, so dragging up onto the items still
      // selects.
      l->tracking = true;
      WinSetCapture(HWND_DESKTOP, hwnd);
      return MRFromBool(true);
    }
    case WM_MOUSEMOVE:
      if (l->tracking) {
        // Moves still arrive once the owner has disabled us (a selection
        // started a long task): the selection must then stay where it is.
        if (!IsEnabledTree(hwnd)) return MRFromBool(true);
        const MousePoint p = PointFromMP(mp1);
        const LONG index = std::clamp<LONG>(RowAt(hwnd, *l, p.y), 0, Count(*l) - 1);
        if (Count(*l) > 0) Select(hwnd, *l, index);
        return MRFromBool(true);
      }
      break;
    case WM_BUTTON1UP:
      if (l->tracking) {
        l->tracking = false;
        WinSetCapture(HWND_DESKTOP, NULLHANDLE);
        const MousePoint p = PointFromMP(mp1);
        const LONG index = RowAt(hwnd, *l, p.y);
        // In a combo box the choice is made by releasing the button over an item; a release
        // elsewhere ends the drag without reporting one.
        if (l->dropDown && Inside(RowsArea(hwnd), p.x, p.y) && index >= 0 && index < Count(*l)) {
          Notify(hwnd, LN_PLATFORM_CHOSEN);
        }
        return MRFromBool(true);
      }
      break;
    case WM_BUTTON1DBLCLK: {
      const MousePoint p = PointFromMP(mp1);
      if (!Inside(RowsArea(hwnd), p.x, p.y)) return MRFromBool(true);
      Choose(hwnd, *l, RowAt(hwnd, *l, p.y));
      return MRFromBool(true);
    }
    case WM_PLATFORM_ACTION:
      // An action does not come from the mouse or keyboard, so the enabled state is checked here
      // before it may select and enter an item.
      if (LONGFROMMP(mp1) != PLATFORM_ACTION_ACTIVATE || !IsEnabledTree(hwnd)) return MRFromBool(false);
      return MRFromBool(Choose(hwnd, *l, LONGFROMMP(mp2)));
    case WM_CHAR:
      if (Key(hwnd, *l, KeyFromMP(mp1, mp2))) return MRFromBool(true);
      break;
    case WM_SETFOCUS:
      // The dotted outline depends on the focus, so it has to be drawn or removed.
      Redraw(hwnd);
      return 0;
  }
  return ControlDefault(hwnd, msg, mp1, mp2);
}

}  // namespace

PFNWP ListBoxProc() { return ListBoxWndProc; }

}  // namespace controls
