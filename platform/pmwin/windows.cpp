// Window classes, creation and destruction, the window tree, window words
// and window text.
#include <algorithm>
#include <cstring>

#include "doscalls/thread_control.h"
#include "pmwin/controls/control_util.h"
#include "pmwin/state.h"

namespace pmwin {

namespace {

// A platform class is a number carried in the pointer itself: 0xFFFF0003 masks to 0xFFFF0000 and
// passes. This test must come before the name is read as a string, since such a pointer has no
// text behind it.
bool IsPlatformClass(PCSZ name) {
  const auto v = reinterpret_cast<uintptr_t>(name);
  return (v & ~uintptr_t{0xFFFF}) == 0xFFFF0000UL;
}

const char* PlatformClassName(uintptr_t v) {
  switch (v) {
    case 0xFFFF0001UL: return "WC_FRAME";
    case 0xFFFF0002UL: return "WC_COMBOBOX";
    case 0xFFFF0003UL: return "WC_BUTTON";
    case 0xFFFF0004UL: return "WC_MENU";
    case 0xFFFF0005UL: return "WC_STATIC";
    case 0xFFFF0006UL: return "WC_ENTRYFIELD";
    case 0xFFFF0007UL: return "WC_LISTBOX";
    case 0xFFFF0008UL: return "WC_SCROLLBAR";
    case 0xFFFF0009UL: return "WC_TITLEBAR";
    case 0xFFFF0020UL: return "WC_SPINBUTTON";
    default: return nullptr;
  }
}

// The result points into a class map, so the caller keeps the lock for as long as it uses it.
const ClassInfo* FindClass(PCSZ name) {
  if (!name) return nullptr;
  if (IsPlatformClass(name)) {
    auto it = S().platformClasses.find(reinterpret_cast<uintptr_t>(name));
    return it == S().platformClasses.end() ? nullptr : &it->second;
  }
  auto it = S().programClasses.find(name);
  return it == S().programClasses.end() ? nullptr : &it->second;
}

// Removing hwnd first lets the same call restack an existing child without listing it twice.
// Children are kept top first, so with A, B, C, putting C behind A gives A, C, B. A sibling that
// isn't found in the list puts hwnd on top.
void InsertChild(Window& parent, HWND hwnd, HWND behind) {
  auto& c = parent.children;
  c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
  if (behind == HWND_BOTTOM) {
    c.push_back(hwnd);
    return;
  }
  auto it = std::find(c.begin(), c.end(), behind);
  if (behind != HWND_TOP && it != c.end()) {
    c.insert(it + 1, hwnd);
    return;
  }
  c.insert(c.begin(), hwnd);
}

// Lists a window before its children, which is also the order in which WM_DESTROY goes out.
void CollectTree(HWND hwnd, std::vector<HWND>& out) {
  Window* w = Find(hwnd);
  if (!w) return;
  out.push_back(hwnd);
  for (HWND c : w->children) CollectTree(c, out);
}

void RemoveFromParent(Window& w) {
  if (Window* p = Find(w.parent)) {
    auto& c = p->children;
    c.erase(std::remove(c.begin(), c.end(), w.hwnd), c.end());
  }
}

// The parent repaints where a showing window stood.
void ExposeParent(Window& w) {
  // FindReal leaves out the desktop, so a top-level window exposes nothing here. Callers run this
  // before unlinking or moving the window, while its parent and position still describe the old
  // place.
  Window* p = FindReal(w.parent);
  if (p && IsShowing(w)) InvalidateLocked(*p, RECTL{w.x, w.y, w.x + w.cx, w.y + w.cy}, true);
}

// Window words hold values at any byte offset; an index whose value would
// reach past the words fails.
template <class T>
bool ReadWord(const Window& w, LONG index, T& out) {
  // The sign is tested before the cast, which would turn a negative index into a huge one. With 8
  // bytes of words, a 2-byte value fits at index 6 (6 + 2 = 8) but not at 7. The copy is bytewise
  // because the index need not be aligned.
  if (index < 0 || static_cast<size_t>(index) + sizeof(T) > w.words.size()) return false;
  std::memcpy(&out, w.words.data() + index, sizeof out);
  return true;
}

// Has the same bounds as ReadWord; a failed write leaves the words untouched.
template <class T>
bool WriteWord(Window& w, LONG index, T value) {
  if (index < 0 || static_cast<size_t>(index) + sizeof(T) > w.words.size()) return false;
  std::memcpy(w.words.data() + index, &value, sizeof value);
  return true;
}


}  // namespace

void InsertChildLocked(Window& parent, HWND hwnd, HWND behind) { InsertChild(parent, hwnd, behind); }

}  // namespace pmwin

using namespace pmwin;

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData) {
  dos::Checkpoint();
  if (!pszClassName || !pfnWndProc) return FALSE;
  std::lock_guard lk(S().lock);
  if (IsPlatformClass(pszClassName)) {
    const auto v = reinterpret_cast<uintptr_t>(pszClassName);
    const char* name = PlatformClassName(v);
    // A number without a name in the table is registered as WC_STATIC.
    S().platformClasses[v] = ClassInfo{name ? name : "WC_STATIC", pfnWndProc, flStyle, cbWindowData};
  } else {
    if (!*pszClassName) return FALSE;
    // Registering a name again replaces its entry, but existing windows keep the procedure and
    // words they got at creation.
    S().programClasses[pszClassName] = ClassInfo{pszClassName, pfnWndProc, flStyle, cbWindowData};
  }
  return TRUE;
}

// Enters the window in the tables under the lock, then lets go of it to send WM_CREATE and
// WM_SIZE, because window procedures run without it. The handle is therefore already valid inside
// WM_CREATE, and the procedure can query or change its own window.
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx, LONG cy,
                     HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData, PVOID pPresParams) {
  dos::Checkpoint();
  EnsureStarted();
  CREATESTRUCT cs{};
  HWND hwnd;
  {
    std::lock_guard lk(S().lock);
    Window* parent = Find(hwndParent);
    const ClassInfo* cls = FindClass(pszClass);
    Queue* q = CurrentQueue();
    // The parent comes from Find, so the desktop and object windows are accepted. The calling
    // thread must have a queue, since the new window is tied to it.
    if (!parent || !cls || !q) return 0;
    if (!SizeFits(cx, cy)) return 0;
    hwnd = S().nextHwnd++;
    Window w;
    w.hwnd = hwnd;
    w.className = cls->name;
    w.proc = cls->proc;
    w.style = flStyle;
    w.id = static_cast<USHORT>(id);
    w.text = pszName ? pszName : "";
    w.x = x;
    w.y = y;
    w.cx = std::max<LONG>(cx, 0);
    w.cy = std::max<LONG>(cy, 0);
    w.parent = hwndParent;
    // An owner that isn't a created window is stored as 0 and doesn't make the call fail.
    w.owner = FindReal(hwndOwner) ? hwndOwner : 0;
    w.words.assign(cls->cbWindowData, 0);
    w.queue = q->hmq;
    S().windows.emplace(hwnd, std::move(w));
    // A zero hwndInsertBehind means on top.
    InsertChild(*Find(hwndParent), hwnd, hwndInsertBehind ? hwndInsertBehind : HWND_TOP);
    Window& made = *Find(hwnd);
    EnsureSurface(made);
    cs.pPresParams = pPresParams;
    cs.pCtlData = pCtlData;
    cs.id = id;
    cs.hwndInsertBehind = hwndInsertBehind;
    cs.hwndOwner = made.owner;
    cs.cy = made.cy;
    cs.cx = made.cx;
    cs.y = y;
    cs.x = x;
    cs.flStyle = flStyle;
    cs.pszText = pszName;
    cs.pszClass = pszClass;
    cs.hwndParent = hwndParent;
  }
  // A nonzero answer to WM_CREATE refuses the window. It is then taken down the normal way, so its
  // procedure also sees WM_DESTROY.
  if (Send(hwnd, WM_CREATE, pCtlData, &cs)) {
    WinDestroyWindow(hwnd);
    return 0;
  }
  if (cx > 0 || cy > 0) Send(hwnd, WM_SIZE, MPFROM2SHORT(0, 0), MPFROM2SHORT(cx, cy));
  {
    std::lock_guard lk(S().lock);
    // Looked up again, because the procedures just called may have destroyed the window.
    if (Window* w = FindReal(hwnd)) InvalidateLocked(*w, WholeRect(*w), true);
  }
  NotifyTopLevel(hwnd);
  return hwnd;
}

// Works in two passes: WM_DESTROY goes to the whole tree without the lock while its windows can
// still be queried, then the records are removed under the lock.
BOOL WinDestroyWindow(HWND hwnd) {
  dos::Checkpoint();
  std::vector<HWND> tree;
  bool topLevel;
  {
    std::lock_guard lk(S().lock);
    Window* w = FindReal(hwnd);
    if (!w) return FALSE;
    // Noted now, because the record is gone by the time the display is told.
    topLevel = w->parent == HWND_DESKTOP;
    CollectTree(hwnd, tree);
  }
  for (HWND h : tree) Send(h, WM_DESTROY);
  {
    std::lock_guard lk(S().lock);
    Window* w = FindReal(hwnd);
    // A procedure destroyed the window during WM_DESTROY; the aim is reached, so this counts as
    // success.
    if (!w) return TRUE;
    ExposeParent(*w);
    RemoveFromParent(*w);
    // Collected afresh, since the procedures may have added or destroyed children in the meantime.
    tree.clear();
    CollectTree(hwnd, tree);
    for (HWND h : tree) {
      if (S().focus == h) S().focus = 0;
      if (S().active == h) S().active = 0;
      if (S().capture == h) S().capture = 0;
      // Timers are dropped from all queues, so none is left naming a handle that no longer exists.
      for (auto& [hmq, q] : S().queues) std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == h; });
      S().windows.erase(h);
    }
    // Owned windows outlive their owner here; they just lose the link to it.
    for (auto& [h, other] : S().windows)
      if (other.owner && !Find(other.owner)) other.owner = 0;
  }
  if (topLevel) display::TheDisplay().TopLevelDestroyed(hwnd);
  return TRUE;
}

// Returns the previous procedure so that the new one can pass messages on to it; null means that
// nothing was changed.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  if (!w || !pfnwp) return nullptr;
  PFNWP old = w->proc;
  w->proc = pfnwp;
  return old;
}

BOOL WinIsWindow(HAB, HWND hwnd) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  // Find, not FindReal: the desktop and object windows count as windows too.
  return Find(hwnd) ? TRUE : FALSE;
}

LONG WinQueryClassName(HWND hwnd, LONG cchMax, PCHAR pch) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  if (!w) return 0;
  // The number is the low half of the class value, in decimal: 0xFFFF0003 gives "#3" and
  // 0xFFFF0020 gives "#32". Program classes keep their registered name.
  std::string name = w->className;
  // The platform's own classes are named by number, "#1" for the frame.
  for (auto& [v, cls] : S().platformClasses)
    if (cls.name == w->className) name = "#" + std::to_string(v & 0xFFFF);
  return controls::CopyToBuffer(name, pch, cchMax);
}

BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw) {
  dos::Checkpoint();
  bool wasTop, isTop;
  {
    std::lock_guard lk(S().lock);
    Window* w = FindReal(hwnd);
    Window* np = Find(hwndNewParent);
    // IsAncestor also counts the window itself, so neither it nor a descendant can become its
    // parent. Such a cycle would make the walks up the parent chain run forever.
    if (!w || !np || IsAncestor(hwnd, hwndNewParent)) return FALSE;
    if (w->parent == hwndNewParent) return TRUE;
    wasTop = w->parent == HWND_DESKTOP;
    // The old place is exposed while the window is still linked to its old parent; afterwards it
    // would be worked out against the new one.
    ExposeParent(*w);
    RemoveFromParent(*w);
    w->parent = hwndNewParent;
    InsertChild(*np, hwnd, HWND_TOP);
    isTop = hwndNewParent == HWND_DESKTOP;
    // Only top-level windows have a surface of their own, so a window that leaves the desktop
    // gives it up.
    if (!isTop) DestroyWindowSurface(*w);
    EnsureSurface(*w);
    if (fRedraw) InvalidateLocked(*w, WholeRect(*w), true);
  }
  // The display is told once the lock is released; NotifyTopLevel takes it itself and would
  // deadlock inside the block above.
  if (wasTop && !isTop) display::TheDisplay().TopLevelDestroyed(hwnd);
  if (isTop) NotifyTopLevel(hwnd);
  return TRUE;
}

BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  if (!w) return FALSE;
  // Any handle that isn't a created window clears the owner, and the call still succeeds.
  w->owner = FindReal(hwndNewOwner) ? hwndNewOwner : 0;
  return TRUE;
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (cmd) {
    case QW_PARENT: return w->parent;
    case QW_OWNER: return w->owner;
    // Children are stored top first, so front is the topmost and QW_NEXT moves down the stack.
    // Both ends of the list give 0 rather than wrapping round.
    case QW_TOP: return w->children.empty() ? 0 : w->children.front();
    case QW_BOTTOM: return w->children.empty() ? 0 : w->children.back();
    case QW_NEXT:
    case QW_PREV: {
      Window* p = Find(w->parent);
      if (!p) return 0;
      auto& c = p->children;
      auto it = std::find(c.begin(), c.end(), hwnd);
      if (it == c.end()) return 0;
      if (cmd == QW_NEXT) return it + 1 == c.end() ? 0 : *(it + 1);
      return it == c.begin() ? 0 : *(it - 1);
    }
    default: return 0;
  }
}

// Searches direct children only, from the top, so the topmost wins when ids repeat. The id is cut
// to 16 bits as at creation: 0x10005 finds a child with id 5.
HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* p = Find(hwndParent);
  if (!p) return 0;
  for (HWND c : p->children)
    if (Window* w = Find(c); w && w->id == static_cast<USHORT>(id)) return c;
  return 0;
}

BOOL WinIsChild(HWND hwnd, HWND hwndParent) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  // IsAncestor is true for equal handles, hence the separate test; a descendant at any depth
  // counts as a child.
  return hwnd != hwndParent && Find(hwnd) && IsAncestor(hwndParent, hwnd) ? TRUE : FALSE;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  if (!w) return 0;
  if (index == QWL_STYLE) return w->style;
  if (index == QWS_ID) return w->id;
  ULONG v = 0;
  // A failed read leaves v at 0, so the caller can't tell a bad index from a stored zero.
  ReadWord(*w, index, v);
  return v;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  if (!w) return FALSE;
  if (index == QWL_STYLE) {
    // Just the stored style changes: nothing is repainted and the display isn't told.
    w->style = ul;
    return TRUE;
  }
  return WriteWord(*w, index, ul) ? TRUE : FALSE;
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  if (!w) return 0;
  if (index == QWS_ID) return w->id;
  USHORT v = 0;
  // Reads sizeof(USHORT) bytes at that offset; out of range gives 0.
  ReadWord(*w, index, v);
  return v;
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  if (!w) return nullptr;
  // The procedure lives in the window record, not in the words, so it is answered before the
  // offset is tried.
  if (index == QWP_PFNWP) return reinterpret_cast<PVOID>(w->proc);
  PVOID p = nullptr;
  ReadWord(*w, index, p);
  return p;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  if (!w) return FALSE;
  // Stores the pointer value itself, so the class must have reserved sizeof(PVOID) bytes from
  // index on. What it points to is neither copied nor freed with the window.
  return WriteWord(*w, index, p) ? TRUE : FALSE;
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  dos::Checkpoint();
  {
    std::lock_guard lk(S().lock);
    Window* w = FindReal(hwnd);
    if (!w) return FALSE;
    // The text is copied, so the caller may reuse its buffer; null clears it. The lock ends with
    // this block because the message and the display call below must run without it.
    w->text = pszText ? pszText : "";
  }
  Send(hwnd, WM_PLATFORM_TEXTCHANGED);
  NotifyTopLevel(hwnd);
  return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCHAR pchBuffer) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  return w ? controls::CopyToBuffer(w->text, pchBuffer, cchBufferMax) : 0;
}

LONG WinQueryWindowTextLength(HWND hwnd) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  Window* w = FindReal(hwnd);
  // Counts bytes without a terminating zero; an unknown window and an empty text both give 0.
  return w ? static_cast<LONG>(w->text.size()) : 0;
}
