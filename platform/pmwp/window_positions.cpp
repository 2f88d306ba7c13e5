// WinStoreWindowPos / WinRestoreWindowPos: a frame's position and size in
// the user profile under an application and a key.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "doscalls/thread_control.h"
#include "pmwin/pmwin.h"
#include "pmwp/pmwp.h"
#include "profile_file.h"

namespace {

// Stores from several threads must not lose each other's entries.
std::mutex& ProfileLock() {
  static std::mutex lock;
  return lock;
}

struct StoredPos {
  LONG x, y, cx, cy;
};

// The entry's place and size; nothing unless it holds the four as integers
// of 32 bits (larger ones would wrap into other values).
std::optional<StoredPos> ReadStoredPos(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  LONG values[4];
  const char* fields[4] = {"x", "y", "cx", "cy"};
  for (int i = 0; i < 4; ++i) {
    auto field = entry.find(fields[i]);
    if (field == entry.end() || !field->is_number_integer()) return std::nullopt;
    if (field->is_number_unsigned() && field->get<uint64_t>() > INT32_MAX) return std::nullopt;
    const int64_t value = field->get<int64_t>();
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    values[i] = static_cast<LONG>(value);
  }
  return StoredPos{values[0], values[1], values[2], values[3]};
}

// A frame that its user cannot size keeps its own size; a stored one a little
// off (a frame of another version, say) still gives the place.
bool CloseTo(LONG stored, LONG own) { return std::abs(int64_t{stored} - own) <= own / 8; }

// Where a frame of cx by cy (no larger than the desktop) goes for a stored
// place: there, unless no part of its title bar would be on the desktop (a
// monitor that has gone away, say); then the least move that brings the
// whole frame onto it.
POINTL WithTitleBarOnDesktop(HWND frame, const SWP& now, LONG x, LONG y, LONG cx, LONG cy, const RECTL& desk) {
  // The title bar keeps its distance from the frame's upper-left corner and
  // takes up what the frame gains in width.
  RECTL bar{0, 0, now.cx, now.cy};
  SWP title{};
  if (HWND titleBar = WinWindowFromID(frame, FID_TITLEBAR); titleBar && WinQueryWindowPos(titleBar, &title))
    bar = RECTL{title.x, title.y, title.x + title.cx, title.y + title.cy};
  const int64_t left = int64_t{x} + bar.xLeft, right = int64_t{x} + bar.xRight + (cx - now.cx);
  const int64_t bottom = int64_t{y} + bar.yBottom + (cy - now.cy), top = int64_t{y} + bar.yTop + (cy - now.cy);
  if (left < desk.xRight && right > desk.xLeft && bottom < desk.yTop && top > desk.yBottom) return POINTL{x, y};
  return POINTL{std::clamp(x, desk.xLeft, desk.xRight - cx), std::clamp(y, desk.yBottom, desk.yTop - cy)};
}

}  // namespace

BOOL WinStoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd) {
  dos::Checkpoint();
  if (!pszAppName || !pszKeyName || !*pszAppName || !*pszKeyName) return FALSE;
  SWP swp{};
  if (!WinQueryWindowPos(hwnd, &swp)) return FALSE;
  std::lock_guard guard(ProfileLock());
  std::string path = pmwp::ProfilePath();
  auto profile = pmwp::ReadProfile(path);
  auto& app = profile[pszAppName];
  if (!app.is_object()) app = nlohmann::json::object();
  app[pszKeyName] = {{"x", swp.x}, {"y", swp.y}, {"cx", swp.cx}, {"cy", swp.cy}};
  return pmwp::WriteProfile(path, profile) ? TRUE : FALSE;
}

BOOL WinRestoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd) {
  dos::Checkpoint();
  if (!pszAppName || !pszKeyName) return FALSE;
  nlohmann::json entry;
  {
    std::lock_guard guard(ProfileLock());
    auto profile = pmwp::ReadProfile(pmwp::ProfilePath());
    auto app = profile.find(pszAppName);
    if (app == profile.end() || !app->is_object()) return FALSE;
    auto key = app->find(pszKeyName);
    if (key == app->end()) return FALSE;
    entry = *key;
  }
  const std::optional<StoredPos> stored = ReadStoredPos(entry);
  SWP now{};
  RECTL desk{0, 0, 0, 0};
  if (!stored || !WinQueryWindowPos(hwnd, &now) || !WinQueryWindowRect(HWND_DESKTOP, &desk)) return FALSE;
  LONG cx = stored->cx, cy = stored->cy;
  if (cx <= 0 || cy <= 0 || cx > desk.xRight || cy > desk.yTop) return FALSE;
  if (!(WinQueryWindowULong(hwnd, QWL_STYLE) & FS_SIZEBORDER)) {
    if (!CloseTo(cx, now.cx) || !CloseTo(cy, now.cy)) return FALSE;
    cx = now.cx;
    cy = now.cy;
  }
  const POINTL at = WithTitleBarOnDesktop(hwnd, now, stored->x, stored->y, cx, cy, desk);
  return WinSetWindowPos(hwnd, 0, at.x, at.y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW) ? TRUE : FALSE;
}
