// Desktop objects: any existing file or folder, named by its full platform
// path; opening one is the display's business (the desktop's launcher or
// file manager).
#include <sys/stat.h>

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "display/display.h"
#include "doscalls/doscalls.h"
#include "doscalls/paths.h"
#include "doscalls/recorded_list.h"
#include "doscalls/thread_control.h"
#include "pmwp/pmwp.h"

namespace {

struct Object {
  std::string platformPath;
  std::string linuxPath;
};

// Both maps describe the same objects and change together under the lock: byPath finds the handle
// a path already has, byHandle finds what to open. Entries are not removed here, so a handle once
// given stays known even if its file goes away.
struct Objects {
  std::mutex lock;
  std::map<HOBJECT, Object> byHandle;
  std::map<std::string, HOBJECT> byPath;
  HOBJECT next = 0x40001;
};

Objects& TheObjects() {
  static Objects objects;
  return objects;
}

dos::RecordedList opened("objects");

}  // namespace

HOBJECT WinQueryObject(PCSZ pszObjectID) {
  dos::Checkpoint();
  if (!pszObjectID || !*pszObjectID) return 0;
  char full[CCHMAXPATH];
  if (DosQueryPathInfo(pszObjectID, FIL_QUERYFULLNAME, full, sizeof full) != NO_ERROR) return 0;
  std::string linux;
  if (dos::ToLinuxPath(full, linux) != NO_ERROR) return 0;
  struct stat st;
  // A path must exist at the moment of the query to get a handle.
  if (stat(linux.c_str(), &st) != 0) return 0;

  auto& o = TheObjects();
  std::lock_guard guard(o.lock);
  // A full path seen before gets its first handle back. With an empty table, the first path gets
  // 0x40001, a second one 0x40002, and the first again 0x40001.
  auto known = o.byPath.find(full);
  if (known != o.byPath.end()) return known->second;
  HOBJECT h = o.next++;
  o.byHandle[h] = Object{full, linux};
  o.byPath[full] = h;
  return h;
}

BOOL WinOpenObject(HOBJECT hObject, ULONG ulView, BOOL /*fFlag*/) {
  dos::Checkpoint();
  Object object;
  {
    auto& o = TheObjects();
    std::lock_guard guard(o.lock);
    auto it = o.byHandle.find(hObject);
    if (it == o.byHandle.end()) return FALSE;
    // Copied out so that the lock is free again before the display is called.
    object = it->second;
  }
  opened.Add({{"path", object.platformPath}, {"view", static_cast<LONG>(ulView)}});
  return display::TheDisplay().OpenObject(object.linuxPath, ulView) ? TRUE : FALSE;
}
