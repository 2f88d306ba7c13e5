#include "file_status.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace dos {

namespace {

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
  time.twosecs = static_cast<USHORT>(std::min(tm.tm_sec, 59) / 2);
  time.minutes = static_cast<USHORT>(tm.tm_min);
  time.hours = static_cast<USHORT>(tm.tm_hour);
}

bool InGroup(gid_t gid) {
  static const std::vector<gid_t> groups = [] {
    int n = getgroups(0, nullptr);
    std::vector<gid_t> g(n > 0 ? n : 0);
    if (n > 0) getgroups(n, g.data());
    g.push_back(getegid());
    return g;
  }();
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Writable by us, from the mode bits alone: cheap enough for a folder of
// 100,000 entries.
bool WritableByUs(const struct stat& st) {
  static const uid_t uid = geteuid();
  if (uid == 0) return true;
  if (st.st_uid == uid) return st.st_mode & S_IWUSR;
  if (InGroup(st.st_gid)) return st.st_mode & S_IWGRP;
  return st.st_mode & S_IWOTH;
}

}  // namespace

bool IsHiddenName(const std::string& name) { return name.size() > 0 && name[0] == '.' && name != "." && name != ".."; }

EntryStatus StatusOf(const std::string& name, const struct stat* st, bool readOnlyVolume) {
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
    s.allocated = Clamp32(static_cast<unsigned long long>(st->st_blocks) * 512);
  } else {
    s.attributes |= FILE_SYSTEM;
  }
  if (readOnlyVolume || !WritableByUs(*st)) s.attributes |= FILE_READONLY;
  // Linux keeps no creation time that stat reports; the last change of
  // content stands in for it.
  ToPlatformTime(st->st_mtime, s.creationDate, s.creationTime);
  ToPlatformTime(st->st_atime, s.accessDate, s.accessTime);
  ToPlatformTime(st->st_mtime, s.writeDate, s.writeTime);
  return s;
}

void FillFileStatus3(const EntryStatus& s, FILESTATUS3& out) {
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

}  // namespace dos
