// Small helpers shared by the control window procedures (private to pmwin).
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "pmwin/controls/control_protocol.h"

namespace controls {

// Each control's state record lives in a table by window handle: made in
// WM_CREATE, freed in WM_DESTROY. A stale handle, or a window of another
// class, finds no record, and the window words stay free for programs.
template <class State>
struct StateTable {
  std::mutex lock;
  std::unordered_map<HWND, std::unique_ptr<State>> records;
};
template <class State>
StateTable<State>& TableOf() {
  static auto* table = new StateTable<State>;  // never freed: threads may outlive static destruction
  return *table;
}
template <class State>
State* StateOf(HWND hwnd) {
  auto& t = TableOf<State>();
  std::lock_guard lk(t.lock);
  auto it = t.records.find(hwnd);
  return it == t.records.end() ? nullptr : it->second.get();
}
template <class State>
State* Attach(HWND hwnd, std::unique_ptr<State> state) {
  auto& t = TableOf<State>();
  std::lock_guard lk(t.lock);
  State* record = state.get();
  t.records[hwnd] = std::move(state);
  return record;
}
template <class State>
void Detach(HWND hwnd) {
  std::unique_ptr<State> owned;
  auto& t = TableOf<State>();
  {
    std::lock_guard lk(t.lock);
    auto it = t.records.find(hwnd);
    if (it == t.records.end()) return;
    owned = std::move(it->second);
    t.records.erase(it);
  }
}

inline MRESULT MRFromLong(LONG v) { return reinterpret_cast<MRESULT>(static_cast<intptr_t>(v)); }
inline MRESULT MRFromBool(bool b) { return MRFromLong(b ? TRUE : FALSE); }

// An index parameter: a plain 32-bit index, or one of the negative LIT_
// values, which may arrive sign-extended or as a 16-bit value.
inline LONG IndexFromMP(MPARAM mp) {
  const ULONG v = LONGFROMMP(mp);
  if ((v & 0xFFFF0000UL) == 0 && v >= 0xFFFCUL) return static_cast<SHORT>(v);
  return static_cast<LONG>(v);
}
inline LONG ShortIndex(USHORT v) { return static_cast<SHORT>(v); }

inline USHORT IdOf(HWND hwnd) { return WinQueryWindowUShort(hwnd, QWS_ID); }
inline ULONG StyleOf(HWND hwnd) { return WinQueryWindowULong(hwnd, QWL_STYLE); }
inline HWND OwnerOf(HWND hwnd) { return WinQueryWindow(hwnd, QW_OWNER); }
inline RECTL RectOf(HWND hwnd) {
  RECTL r{0, 0, 0, 0};
  WinQueryWindowRect(hwnd, &r);
  return r;
}
inline void Redraw(HWND hwnd) { WinInvalidateRect(hwnd, nullptr, FALSE); }
inline bool HasFocus(HWND hwnd) { return WinQueryFocus(HWND_DESKTOP) == hwnd; }
inline bool IsEnabled(HWND hwnd) { return !(StyleOf(hwnd) & WS_DISABLED); }
// Enabled itself and all its ancestors: what takes mouse input.
inline bool IsEnabledTree(HWND hwnd) {
  for (HWND w = hwnd; w && w != HWND_DESKTOP && w != HWND_OBJECT; w = WinQueryWindow(w, QW_PARENT)) {
    if (!IsEnabled(w)) return false;
  }
  return true;
}

// What every control does with the messages its procedure leaves: the
// click that its press already acted on goes no further, and a change of
// enabling repaints it greyed or not.
inline MRESULT ControlDefault(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_BUTTON1CLICK:
      return MRFromBool(true);
    case WM_ENABLE:
      Redraw(hwnd);
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// WM_CONTROL to the owner: mp1 = id and code, mp2 = the control.
inline MRESULT Notify(HWND hwnd, USHORT code) {
  const HWND owner = OwnerOf(hwnd);
  if (!owner) return 0;
  return WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(IdOf(hwnd), code), MPFROMHWND(hwnd));
}

// The timer that repeats a held arrow of a scroll bar or spin button.
constexpr ULONG kRepeatTimer = 1;
inline void StartRepeat(HWND hwnd, ULONG ms) { WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kRepeatTimer, ms); }
inline void StopRepeat(HWND hwnd) { WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kRepeatTimer); }

struct MousePoint {
  LONG x;
  LONG y;
};
inline MousePoint PointFromMP(MPARAM mp1) {
  return MousePoint{static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))};
}
inline bool Inside(const RECTL& r, LONG x, LONG y) {
  return x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop;
}
// Where the pointer is now, in hwnd's coordinates (for timers, which carry
// no position).
inline POINTL PointerIn(HWND hwnd) {
  POINTL pt{0, 0};
  WinQueryPointerPos(HWND_DESKTOP, &pt);
  WinMapWindowPoints(HWND_DESKTOP, hwnd, &pt, 1);
  return pt;
}

struct Key {
  USHORT flags;
  USHORT ch;
  USHORT vk;
  bool up() const { return flags & KC_KEYUP; }
  bool virt() const { return flags & KC_VIRTUALKEY; }
  bool character() const { return (flags & KC_CHAR) && !(flags & (KC_CTRL | KC_ALT)); }
  bool alt() const { return flags & KC_ALT; }
  bool shift() const { return flags & KC_SHIFT; }
  bool ctrl() const { return flags & KC_CTRL; }
  bool is(USHORT v) const { return virt() && vk == v; }
};
inline Key KeyFromMP(MPARAM mp1, MPARAM mp2) { return Key{SHORT1FROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2)}; }

// Copies text into a caller's buffer of cch bytes, cut to fit and
// NUL-terminated; returns the characters copied (0 without room).
inline LONG CopyToBuffer(const std::string& text, char* buffer, LONG cch) {
  if (!buffer || cch <= 0) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(cch - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = '\0';
  return static_cast<LONG>(n);
}

inline std::string WindowText(HWND hwnd) {
  const LONG len = WinQueryWindowTextLength(hwnd);
  std::string s(static_cast<size_t>(std::max<LONG>(len, 0)) + 1, '\0');
  const LONG got = WinQueryWindowText(hwnd, static_cast<LONG>(s.size()), s.data());
  s.resize(static_cast<size_t>(std::max<LONG>(got, 0)));
  return s;
}

// Private messages between the controls (not seen by programs).
#define WM_PLATFORM_CONTROL_FIRST 0x0FC0
// To an entry field: keep the text in window mp1 instead of its own.
#define EM_PLATFORM_SETSTORAGE (WM_PLATFORM_CONTROL_FIRST + 0)
// To a list box inside a combo box: mp1 = TRUE makes it a drop-down list
// (it takes no focus and reports a click choice with LN_PLATFORM_CHOSEN).
#define LM_PLATFORM_SETDROPDOWN (WM_PLATFORM_CONTROL_FIRST + 1)
#define LN_PLATFORM_CHOSEN 0x7F01
// Posted by a combo box to itself: close the list unless the focus stayed inside.
#define CBM_PLATFORM_CHECKFOCUS (WM_PLATFORM_CONTROL_FIRST + 2)
// Posted to a shown menu when it has been dismissed: destroy its tree.
#define MM_PLATFORM_DESTROYTREE (WM_PLATFORM_CONTROL_FIRST + 3)
// Posted by a combo box or spin button to itself: hand the focus to its field.
#define WM_PLATFORM_FOCUSFIELD (WM_PLATFORM_CONTROL_FIRST + 4)
// To a list box: select item mp1 (or none) without telling the owner, so a
// combo box's list can follow text set from outside.
#define LM_PLATFORM_SETSELECTION (WM_PLATFORM_CONTROL_FIRST + 5)

}  // namespace controls
