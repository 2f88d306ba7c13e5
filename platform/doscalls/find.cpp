// File search: DosFindFirst / DosFindNext / DosFindClose over a Linux
// folder stream. Only entries that can pass the attribute mask are looked
// at with fstatat, so a large folder costs one getdents pass and one stat
// per candidate.
#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "doscalls/doscalls.h"
#include "doscalls/handle_numbers.h"
#include "doscalls/thread_control.h"
#include "drive_map.h"
#include "file_status.h"
#include "wildcard.h"

namespace {

using dos::EntryStatus;

constexpr ULONG kMayHaveMask = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
constexpr size_t kNameOffset = offsetof(FILEFINDBUF3, achName);

struct Entry {
  std::string name;
  EntryStatus status;
};

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

struct Search {
  std::unique_ptr<DIR, DirCloser> dir;
  std::string pattern;
  ULONG attributes = 0;
  bool atRoot = false;
  dos::WriteRights rights;
  std::optional<Entry> pending;  // found but not yet handed out (buffer too small)
};

struct SearchTable {
  std::mutex lock;
  std::map<HDIR, std::unique_ptr<Search>> searches;
  HDIR next = 2;
};

SearchTable& Table() {
  static SearchTable table;
  return table;
}

// A name that a platform path cannot spell is not listed.
bool Spellable(const char* name) { return !strchr(name, '\\') && !(name[0] && name[1] == ':'); }

bool Admitted(const Search& s, ULONG attributes) {
  ULONG mayHave = s.attributes & kMayHaveMask;
  ULONG mustHave = (s.attributes >> 8) & (kMayHaveMask | FILE_READONLY | FILE_ARCHIVED);
  if (attributes & kMayHaveMask & ~mayHave) return false;
  return (attributes & mustHave) == mustHave;
}

// What the folder stream's type tells before any stat: false when the
// entry cannot pass whatever its status.
bool MayPass(const Search& s, unsigned char type) {
  ULONG mayHave = s.attributes & kMayHaveMask;
  bool wantsDirectory = (s.attributes >> 8) & FILE_DIRECTORY;
  switch (type) {
    case DT_DIR: return mayHave & FILE_DIRECTORY;
    case DT_REG: return !wantsDirectory;
    case DT_LNK:
    case DT_UNKNOWN: return true;
    default: return (mayHave & FILE_SYSTEM) && !wantsDirectory;  // FIFO, device, socket
  }
}

std::optional<Entry> NextMatch(Search& s) {
  if (s.pending) {
    auto e = std::move(s.pending);
    s.pending.reset();
    return e;
  }
  int fd = dirfd(s.dir.get());
  while (struct dirent* d = readdir(s.dir.get())) {
    const char* name = d->d_name;
    bool dots = strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
    if (dots && s.atRoot) continue;
    if (!Spellable(name) || !dos::WildcardMatch(s.pattern, name)) continue;
    if (name[0] == '.' && !dots && !(s.attributes & FILE_HIDDEN)) continue;
    if (!MayPass(s, d->d_type)) continue;
    struct stat st;
    const struct stat* status = &st;
    if (fstatat(fd, name, &st, 0) != 0) {
      // Gone since it was listed: skip; a link that leads nowhere: system.
      if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) continue;
      status = nullptr;
    }
    Entry e{name, dos::StatusOf(name, status, s.rights)};
    if (Admitted(s, e.status.attributes)) return e;
  }
  return std::nullopt;
}

// Writes entries until the count or the buffer is used up. The first entry
// must fit, else ERROR_BUFFER_OVERFLOW and it stays for the next call.
APIRET Fill(Search& s, PVOID buffer, ULONG cbBuf, PULONG pcount) {
  ULONG wanted = *pcount;
  ULONG written = 0;
  size_t offset = 0;
  FILEFINDBUF3* previous = nullptr;
  while (written < wanted) {
    auto e = NextMatch(s);
    if (!e) break;
    size_t size = kNameOffset + e->name.size() + 1;
    if (offset + size > cbBuf) {
      s.pending = std::move(e);
      if (written == 0) {
        *pcount = 0;
        return ERROR_BUFFER_OVERFLOW;
      }
      break;
    }
    auto* rec = reinterpret_cast<FILEFINDBUF3*>(static_cast<char*>(buffer) + offset);
    rec->oNextEntryOffset = 0;
    dos::FillStatusFields(e->status, *rec);
    rec->cchName = static_cast<UCHAR>(e->name.size());
    memcpy(rec->achName, e->name.c_str(), e->name.size() + 1);
    size_t aligned = (size + 3) & ~size_t{3};
    if (previous) previous->oNextEntryOffset = static_cast<ULONG>(reinterpret_cast<char*>(rec) - reinterpret_cast<char*>(previous));
    previous = rec;
    offset += aligned;
    ++written;
  }
  *pcount = written;
  return written ? NO_ERROR : ERROR_NO_MORE_FILES;
}

// Splits "C:\dir\*.jpg" into the folder to search and the pattern.
APIRET OpenSearch(const std::string& fileSpec, ULONG attributes, std::unique_ptr<Search>& out) {
  size_t cut = fileSpec.find_last_of("\\/");
  std::string folder, pattern;
  if (cut != std::string::npos) {
    folder = fileSpec.substr(0, cut + 1);
    pattern = fileSpec.substr(cut + 1);
  } else if (fileSpec.size() >= 2 && fileSpec[1] == ':') {
    folder = fileSpec.substr(0, 2);
    pattern = fileSpec.substr(2);
  } else {
    folder = ".";
    pattern = fileSpec;
  }
  if (fileSpec.size() > CCHMAXPATH - 1) return ERROR_FILENAME_EXCED_RANGE;
  if (pattern.empty()) return ERROR_FILE_NOT_FOUND;
  auto& map = dos::DriveMap::Instance();
  dos::PlatformPath where;
  APIRET rc = map.Resolve(folder, where);
  if (rc != NO_ERROR) return rc;
  std::string linux = map.LinuxPath(where);
  int fd = open(linux.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
  auto s = std::make_unique<Search>();
  s->dir.reset(fdopendir(fd));
  if (!s->dir) {
    close(fd);
    return ERROR_PATH_NOT_FOUND;
  }
  struct statvfs vfs;
  s->rights = dos::WriteRights::Now(fstatvfs(fd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY));
  s->pattern = pattern;
  s->attributes = attributes;
  s->atRoot = where.IsRoot();
  out = std::move(s);
  return NO_ERROR;
}

}  // namespace

APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf, PULONG pcFileNames,
                    ULONG ulInfoLevel) {
  dos::Checkpoint();
  if (!pszFileSpec || !phdir || !pfindbuf || !pcFileNames) return ERROR_INVALID_PARAMETER;
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (*pcFileNames == 0) return ERROR_INVALID_PARAMETER;
  auto& t = Table();
  std::lock_guard guard(t.lock);
  HDIR handle = *phdir;
  if (handle != HDIR_CREATE && handle != HDIR_SYSTEM && !t.searches.count(handle)) return ERROR_INVALID_HANDLE;
  // Starting again on a handle in use ends its previous search.
  if (handle != HDIR_CREATE) t.searches.erase(handle);

  std::unique_ptr<Search> search;
  APIRET rc = OpenSearch(pszFileSpec, flAttribute, search);
  if (rc != NO_ERROR) {
    *pcFileNames = 0;
    return rc;
  }
  rc = Fill(*search, pfindbuf, cbBuf, pcFileNames);
  if (rc != NO_ERROR && rc != ERROR_BUFFER_OVERFLOW) return rc;
  if (handle == HDIR_CREATE) {
    handle = dos::FreeHandle(t.searches, t.next, {HDIR_SYSTEM, HDIR_CREATE});
    *phdir = handle;
  }
  t.searches[handle] = std::move(search);
  return rc;
}

APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames) {
  dos::Checkpoint();
  if (!pfindbuf || !pcFilenames || *pcFilenames == 0) return ERROR_INVALID_PARAMETER;
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.searches.find(hDir);
  if (it == t.searches.end()) return ERROR_INVALID_HANDLE;
  return Fill(*it->second, pfindbuf, cbfindbuf, pcFilenames);
}

APIRET DosFindClose(HDIR hDir) {
  dos::Checkpoint();
  auto& t = Table();
  std::lock_guard guard(t.lock);
  return t.searches.erase(hDir) ? NO_ERROR : ERROR_INVALID_HANDLE;
}
