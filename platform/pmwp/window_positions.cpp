// WinStoreWindowPos / WinRestoreWindowPos: a frame's position and size in
// the user profile under an application and a key.
#include <mutex>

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
  // An entry that is not a sound position and size counts as none.
  for (const char* field : {"x", "y", "cx", "cy"}) {
    if (!entry.is_object() || !entry.contains(field) || !entry[field].is_number_integer()) return FALSE;
  }
  LONG x = entry["x"], y = entry["y"], cx = entry["cx"], cy = entry["cy"];
  if (cx <= 0 || cy <= 0) return FALSE;
  return WinSetWindowPos(hwnd, 0, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW) ? TRUE : FALSE;
}
