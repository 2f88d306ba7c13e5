// The clipboard: one text and one bitmap, owned by the clipboard once set.
#include <cctype>
#include <cstring>
#include <filesystem>

#include "doscalls/doscalls.h"
#include "doscalls/paths.h"
#include "doscalls/thread_control.h"
#include "pmgpi/gpi_surface.h"
#include "pmwin/state.h"

namespace pmwin {

// Keeps one text pointer and one bitmap handle in the shared state and passes their content on to
// the desktop display. A thread opens the clipboard, may empty or set it, and closes it; emptying,
// setting and closing fail for a thread that is not the opener. The stored values change under the
// state lock, while replaced data is freed after the lock is released. Closing is the step that
// publishes, so the display hears of several changes at once. The text helper here expects its
// caller to hold the lock.
bool ClipboardTextLocked(std::string& text) {
  if (!S().clipboard.text) return false;
  text = static_cast<const char*>(S().clipboard.text);
  return true;
}

// Fails on a null handle or unreadable bitmap and then leaves bitCount untouched. The depth is
// optional, and 32 stands in when the header query fails.
bool BitmapPels(HBITMAP hbm, std::vector<uint32_t>& pels, LONG& cx, LONG& cy, ULONG* bitCount) {
  if (!hbm || !gpi::QueryBitmapPels(hbm, pels, cx, cy)) return false;
  if (bitCount) {
    BITMAPINFOHEADER2 h{};
    h.cbFix = sizeof h;
    *bitCount = GpiQueryBitmapInfoHeader(hbm, &h) ? h.cBitCount : 32;
  }
  return true;
}

namespace {

// Needs the state lock. The open flag must be tested too, because openBy keeps the last opener's
// id after a close.
bool OpenByMe() { return S().clipboard.open && S().clipboard.openBy == std::this_thread::get_id(); }

// The Linux path of the one existing file that a text names in full (drive,
// colon, backslash), or empty: such a text can go to the desktop as the
// file itself.
std::string NamedFile(const std::string& text) {
  // "C:\" is the shortest text that passes; "C:notes" fails for lack of the backslash. The cast is
  // needed because isalpha is undefined for negative char values.
  if (text.size() < 3 || !std::isalpha(static_cast<unsigned char>(text[0])) || text[1] != ':' || text[2] != '\\')
    return {};
  if (text.find_first_of("\r\n") != std::string::npos) return {};
  std::string linuxPath;
  if (dos::ToLinuxPath(text, linuxPath) != NO_ERROR) return {};
  // With an error code, exists returns false on failure instead of throwing.
  std::error_code error;
  return std::filesystem::exists(linuxPath, error) ? linuxPath : std::string{};
}

// Frees what the clipboard holds in one format; called without the lock.
void Release(PVOID text, HBITMAP bitmap) {
  if (text) DosFreeMem(text);
  if (bitmap) GpiDeleteBitmap(bitmap);
}

}  // namespace

}  // namespace pmwin

using namespace pmwin;

BOOL WinOpenClipbrd(HAB) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  // The opener may open again, but opens are not counted: one close ends them all.
  if (S().clipboard.open && !OpenByMe()) return FALSE;
  S().clipboard.open = true;
  S().clipboard.openBy = std::this_thread::get_id();
  return TRUE;
}

BOOL WinEmptyClipbrd(HAB) {
  dos::Checkpoint();
  PVOID text;
  HBITMAP bitmap;
  {
    std::lock_guard lk(S().lock);
    if (!OpenByMe()) return FALSE;
    text = S().clipboard.text;
    bitmap = S().clipboard.bitmap;
    // Cleared under the lock before the data is freed, so a later query cannot return a freed
    // pointer or a deleted bitmap.
    S().clipboard.text = nullptr;
    S().clipboard.bitmap = 0;
  }
  Release(text, bitmap);
  return TRUE;
}

BOOL WinSetClipbrdData(HAB, uintptr_t ulData, ULONG fmt, ULONG rgfFmtInfo) {
  dos::Checkpoint();
  // What the format held before is freed, unless it is being set again.
  PVOID replacedText = nullptr;
  HBITMAP replacedBitmap = 0;
  {
    std::lock_guard lk(S().lock);
    if (!OpenByMe()) return FALSE;
    if (fmt == CF_TEXT && (rgfFmtInfo & CFI_POINTER)) {
      const auto text = reinterpret_cast<PVOID>(ulData);
      // Setting the same pointer again must not free it, or the clipboard would hold freed memory.
      if (S().clipboard.text != text) replacedText = S().clipboard.text;
      S().clipboard.text = text;
    } else if (fmt == CF_BITMAP && (rgfFmtInfo & CFI_HANDLE)) {
      const auto bitmap = static_cast<HBITMAP>(ulData);
      if (S().clipboard.bitmap != bitmap) replacedBitmap = S().clipboard.bitmap;
      S().clipboard.bitmap = bitmap;
    } else {
      // An unknown format, or one without its matching flag, changes and frees nothing.
      return FALSE;
    }
  }
  Release(replacedText, replacedBitmap);
  return TRUE;
}

uintptr_t WinQueryClipbrdData(HAB, ULONG fmt) {
  dos::Checkpoint();
  std::lock_guard lk(S().lock);
  // The caller gets the clipboard's own pointer, not a copy; it lasts until the text is replaced
  // or emptied.
  if (fmt == CF_TEXT) return reinterpret_cast<uintptr_t>(S().clipboard.text);
  if (fmt == CF_BITMAP) return S().clipboard.bitmap;
  return 0;
}

BOOL WinCloseClipbrd(HAB) {
  dos::Checkpoint();
  std::string text;
  bool hasText;
  std::vector<uint32_t> pels;
  LONG cx = 0, cy = 0;
  bool hasBitmap;
  HBITMAP bitmap;
  {
    std::lock_guard lk(S().lock);
    if (!OpenByMe()) return FALSE;
    S().clipboard.open = false;
    // The text is copied while the lock is held, since another thread may open and empty the
    // clipboard once it is released.
    hasText = ClipboardTextLocked(text);
    bitmap = S().clipboard.bitmap;
  }
  hasBitmap = BitmapPels(bitmap, pels, cx, cy, nullptr);
  // This only points into pels, which must therefore live until ClipboardChanged returns.
  const display::Pels shown{pels.data(), cx, cy, cx, {}};
  const std::string file = hasText ? NamedFile(text) : std::string{};
  display::TheDisplay().ClipboardChanged(hasText ? &text : nullptr, hasBitmap ? &shown : nullptr,
                                         file.empty() ? nullptr : &file);
  return TRUE;
}
