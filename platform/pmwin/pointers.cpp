// Pointers (the platform's own and those loaded from resources) and alarms.
#include "doscalls/doscalls.h"
#include "doscalls/thread_control.h"
#include "pmwin/pointer_file.h"
#include "pmwin/pointer_images.h"
#include "pmwin/state.h"

namespace pmwin {

namespace {
constexpr ULONG kRtPointer = 1;
// System handles are this base plus the id, so SPTR_WAIT (3) is always 0x103.
constexpr HPOINTER kSystemBase = 0x100;
}  // namespace

// The caller must hold the lock. The image is built on first request and marked as the system's,
// which keeps WinDestroyPointer from removing it.
HPOINTER SystemPointer(LONG id) {
  if (id != SPTR_ARROW && id != SPTR_TEXT && id != SPTR_WAIT && id != SPTR_MOVE) return 0;
  const HPOINTER h = kSystemBase + static_cast<HPOINTER>(id);
  if (!S().pointers.count(h)) S().pointers[h] = PointerRecord{SystemPointerImage(id), true};
  return h;
}

// The result points into the shared table: use it only while the lock is held, and not after its
// entry is erased.
PointerRecord* FindPointer(HPOINTER hptr) {
  auto it = S().pointers.find(hptr);
  return it == S().pointers.end() ? nullptr : &it->second;
}

std::string PointerName(HPOINTER hptr) {
  PointerRecord* p = FindPointer(hptr);
  return p ? p->image.name : "arrow";
}

}  // namespace pmwin

using namespace pmwin;

HPOINTER WinQuerySysPointer(HWND, LONG lId, BOOL fCopy) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  const HPOINTER h = SystemPointer(lId);
  if (!h || !fCopy) return h;
  // The copy gets a fresh handle and is not marked as the system's, so its holder can destroy it.
  const HPOINTER copy = S().nextPointer++;
  S().pointers[copy] = PointerRecord{S().pointers[h].image, false};
  return copy;
}

HPOINTER WinLoadPointer(HWND, HMODULE hmod, ULONG idres) {
  dos::Checkpoint();
  PVOID data = nullptr;
  if (DosGetResource(hmod, kRtPointer, idres, &data) != NO_ERROR || !data) return 0;
  display::PointerImage image;
  // The text's length is found by its terminating zero, so the resource has to end with one.
  const bool ok = ParsePointerText(static_cast<const char*>(data), image);
  // The parsed image holds its own pixels, so the resource can go before the result is checked, on
  // success and failure alike.
  DosFreeResource(data);
  if (!ok) return 0;
  image.name = std::to_string(idres);
  std::lock_guard lk(S().lock);
  const HPOINTER h = S().nextPointer++;
  S().pointers[h] = PointerRecord{std::move(image), false};
  return h;
}

BOOL WinDestroyPointer(HPOINTER hptr) {
  dos::Checkpoint();
  bool wasCurrent;
  {
    std::lock_guard lk(S().lock);
    PointerRecord* p = FindPointer(hptr);
    if (!p || p->system) return FALSE;
    S().pointers.erase(hptr);
    // Only noted here: WinSetPointer takes the same non-recursive lock, so the switch back to the
    // arrow must wait until this block has released it.
    wasCurrent = S().pointer == hptr;
  }
  if (wasCurrent) WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
  return TRUE;
}

BOOL WinSetPointer(HWND, HPOINTER hptrNew) {
  dos::Checkpoint();
  display::PointerImage image;
  {
    std::lock_guard lk(S().lock);
    PointerRecord* p = FindPointer(hptrNew);
    if (!p) return FALSE;
    // Setting the pointer already in use succeeds without troubling the display.
    if (S().pointer == hptrNew) return TRUE;
    S().pointer = hptrNew;
    // Copied so that the display can be called without the lock, even if another thread destroys
    // the pointer meanwhile.
    image = p->image;
  }
  display::TheDisplay().SetPointer(image);
  return TRUE;
}

HPOINTER WinQueryPointer(HWND) {
  dos::Checkpoint();
  return ReadShared(&State::pointer);
}

BOOL WinAlarm(HWND, ULONG rgfType) {
  dos::Checkpoint();
  {
    std::lock_guard lk(S().lock);
    ++S().alarms;
  }
  display::TheDisplay().Alarm(rgfType);
  return TRUE;
}

namespace pmwin {

bool QueryPointerImage(HPOINTER hptr, display::PointerImage& out) {
  std::lock_guard lk(S().lock);
  PointerRecord* p = FindPointer(hptr);
  if (!p) return false;
  // The caller gets a copy, which stays valid after the handle is destroyed.
  out = p->image;
  return true;
}

}  // namespace pmwin
