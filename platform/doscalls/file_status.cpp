/*
 * Turns the result of a Linux stat into the platform's dates, sizes and attribute bits.
 * WriteRights::Now collects the identity and capability of the process, and StatusOf asks MayWrite
 * about an entry to set its read-only bit. One WriteRights can serve many entries, but it does not
 * notice later changes of identity.
 */
#include "file_status.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace dos {

namespace {

// A size of 4 GiB or more is reported as 0xFFFFFFFF instead of wrapping to a small number.
ULONG Clamp32(unsigned long long v) { return static_cast<ULONG>(std::min<unsigned long long>(v, 0xFFFFFFFFULL)); }

// Local time, limited to what the 7-bit year from 1980 can hold.
void ToPlatformTime(time_t t, FDATE& date, FTIME& time) {
  struct tm tm {};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    date = FDATE{1, 1, 0};
    time = FTIME{0, 0, 0};
    return;
  }
  if (year > 1980 + 127) {
    date = FDATE{31, 12, 127};
    time = FTIME{29, 59, 23};
    return;
  }
  date.day = static_cast<USHORT>(tm.tm_mday);
  date.month = static_cast<USHORT>(tm.tm_mon + 1);
  date.year = static_cast<USHORT>(year - 1980);
  // Seconds are kept in steps of two, so 37 is stored as 18. A leap second, 60, counts as 59 and
  // gives 29.
  time.twosecs = static_cast<USHORT>(std::min(tm.tm_sec, 59) / 2);
  time.minutes = static_cast<USHORT>(tm.tm_min);
  time.hours = static_cast<USHORT>(tm.tm_hour);
}

}  // namespace

WriteRights WriteRights::Now(bool readOnlyVolume) {
  WriteRights r;
  r.uid = geteuid();
  int n = getgroups(0, nullptr);
  if (n > 0) {
    r.groups.resize(static_cast<size_t>(n));
    n = getgroups(n, r.groups.data());
    r.groups.resize(static_cast<size_t>(std::max(n, 0)));
  }
  // The list from getgroups need not contain the effective group.
  r.groups.push_back(getegid());
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the interface fills two of these structures; CAP_DAC_OVERRIDE lies in the first.
  __user_cap_data_struct data[2] = {};
  r.overridesPermissions = syscall(SYS_capget, &header, data) == 0 && (data[0].effective & (1u << CAP_DAC_OVERRIDE));
  r.readOnlyVolume = readOnlyVolume;
  return r;
}

bool WriteRights::MayWrite(const struct stat& st) const {
  if (readOnlyVolume) return false;
  if (overridesPermissions) return true;
  // Only the first class that matches counts, as in the kernel: an owner without the write bit is
  // refused even if the group has it.
  if (st.st_uid == uid) return st.st_mode & S_IWUSR;
  if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) return st.st_mode & S_IWGRP;
  return st.st_mode & S_IWOTH;
}

bool IsHiddenName(const std::string& name) { return name.size() > 0 && name[0] == '.' && name != "." && name != ".."; }

EntryStatus StatusOf(const std::string& name, const struct stat* st, const WriteRights& rights) {
  EntryStatus s;
  if (IsHiddenName(name)) s.attributes |= FILE_HIDDEN;
  if (!st) {  // a link that leads nowhere
    s.attributes |= FILE_SYSTEM;
    return s;
  }
  if (S_ISDIR(st->st_mode)) {
    s.attributes |= FILE_DIRECTORY;
  } else if (S_ISREG(st->st_mode)) {
    s.size = Clamp32(static_cast<unsigned long long>(st->st_size));
    // st_blocks counts units of 512 bytes whatever the file system's block size; a sparse file can
    // show less here than its size.
    s.allocated = Clamp32(static_cast<unsigned long long>(st->st_blocks) * 512);
  } else {
    s.attributes |= FILE_SYSTEM;
  }
  if (!rights.MayWrite(*st)) s.attributes |= FILE_READONLY;
  // Linux keeps no creation time that stat reports; the last change of
  // content stands in for it.
  ToPlatformTime(st->st_mtime, s.creationDate, s.creationTime);
  ToPlatformTime(st->st_atime, s.accessDate, s.accessTime);
  ToPlatformTime(st->st_mtime, s.writeDate, s.writeTime);
  return s;
}

}  // namespace dos
