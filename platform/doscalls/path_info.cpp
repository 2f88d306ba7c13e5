// DosQueryPathInfo: the status of a path, or its full platform name.
#include <sys/statvfs.h>

#include <cstring>

#include "doscalls/doscalls.h"
#include "doscalls/thread_control.h"
#include "drive_map.h"
#include "file_status.h"

namespace dos {

// The status of a Linux path as the platform reports it (used by files.cpp
// too). NO_ERROR, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or
// ERROR_ACCESS_DENIED.
APIRET QueryLinuxStatus(const std::string& linuxPath, const std::string& name, EntryStatus& out) {
  struct stat st;
  const struct stat* status = &st;
  if (stat(linuxPath.c_str(), &st) != 0) {
    int err = errno;
    if (lstat(linuxPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      status = nullptr;  // a link that leads nowhere
    } else if (err == EACCES) {
      return ERROR_ACCESS_DENIED;
    } else if (err == ENOTDIR) {
      return ERROR_PATH_NOT_FOUND;
    } else {
      // Missing: the file, or a folder on the way.
      auto slash = linuxPath.find_last_of('/');
      std::string parent = slash == 0 ? "/" : linuxPath.substr(0, slash);
      struct stat pst;
      return stat(parent.c_str(), &pst) == 0 && S_ISDIR(pst.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
  }
  struct statvfs vfs;
  bool readOnly = status && statvfs(linuxPath.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
  out = StatusOf(name, status, WriteRights::Now(readOnly));
  return NO_ERROR;
}

}  // namespace dos

APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
  dos::Checkpoint();
  if (!pszPathName || !pInfoBuf) return ERROR_INVALID_PARAMETER;
  auto& map = dos::DriveMap::Instance();
  dos::PlatformPath p;
  APIRET rc = map.Resolve(pszPathName, p);
  if (rc != NO_ERROR) return rc;

  if (ulInfoLevel == FIL_QUERYFULLNAME) {
    std::string full = p.Full();
    if (full.size() + 1 > cbInfoBuf) return ERROR_BUFFER_OVERFLOW;
    memcpy(pInfoBuf, full.c_str(), full.size() + 1);
    return NO_ERROR;
  }
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  dos::EntryStatus status;
  rc = dos::QueryLinuxStatus(map.LinuxPath(p), p.IsRoot() ? std::string() : p.names.back(), status);
  if (rc != NO_ERROR) return rc;
  dos::FillStatusFields(status, *static_cast<FILESTATUS3*>(pInfoBuf));
  return NO_ERROR;
}
