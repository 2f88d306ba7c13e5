// Linux file status as the platform's dates, sizes and attributes (private).
#pragma once

#include <sys/stat.h>

#include <string>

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

// st is the status of what the name leads to (a symlink followed); dangling
// is set for a link that leads nowhere. readOnlyVolume: the file system is
// mounted read-only.
EntryStatus StatusOf(const std::string& name, const struct stat* st, bool readOnlyVolume);
void FillFileStatus3(const EntryStatus& s, FILESTATUS3& out);
bool IsHiddenName(const std::string& name);

}  // namespace dos

namespace dos {
APIRET QueryLinuxStatus(const std::string& linuxPath, const std::string& name, EntryStatus& out);
}  // namespace dos
