// Linux file status as the platform's dates, sizes and attributes (private).
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "doscalls/doscalls.h"

namespace dos {

// What the platform reports of one entry.
struct EntryStatus {
  FDATE creationDate{}, accessDate{}, writeDate{};
  FTIME creationTime{}, accessTime{}, writeTime{};
  ULONG size = 0;
  ULONG allocated = 0;
  ULONG attributes = 0;
};

// Who we are when it comes to writing: taken once per listing, so that a
// folder of 100,000 entries needs no access() call per entry.
struct WriteRights {
  uid_t uid = 0;
  std::vector<gid_t> groups;
  bool overridesPermissions = false;  // CAP_DAC_OVERRIDE
  bool readOnlyVolume = false;        // the file system is mounted read-only

  static WriteRights Now(bool readOnlyVolume);
  bool MayWrite(const struct stat& st) const;
};

// st is the status of what the name leads to (a symlink followed), null
// for a link that leads nowhere.
EntryStatus StatusOf(const std::string& name, const struct stat* st, const WriteRights& rights);
// The fields that FILESTATUS3 and FILEFINDBUF3 both carry, by the same names.
template <typename Record>
void FillStatusFields(const EntryStatus& s, Record& out) {
  out.fdateCreation = s.creationDate;
  out.ftimeCreation = s.creationTime;
  out.fdateLastAccess = s.accessDate;
  out.ftimeLastAccess = s.accessTime;
  out.fdateLastWrite = s.writeDate;
  out.ftimeLastWrite = s.writeTime;
  out.cbFile = s.size;
  out.cbFileAlloc = s.allocated;
  out.attrFile = s.attributes;
}
bool IsHiddenName(const std::string& name);

}  // namespace dos

namespace dos {
APIRET QueryLinuxStatus(const std::string& linuxPath, const std::string& name, EntryStatus& out);
}  // namespace dos
