// Files: a table of open Linux descriptors behind HFILE values.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "doscalls/doscalls.h"
#include "doscalls/handle_numbers.h"
#include "doscalls/paths.h"
#include "doscalls/thread_control.h"
#include "drive_map.h"
#include "file_status.h"

namespace {

constexpr ULONG kFileTruncated = 3;  // pulAction when an existing file was replaced

// Owns its descriptor, which is closed when the last shared_ptr goes. Device and inode identify
// the file for the sharing test, so two names for one file still meet.
struct OpenFile {
  int fd = -1;
  std::string name;  // the last name of the path, for the hidden attribute
  ULONG access = OPEN_ACCESS_READONLY;
  ULONG share = OPEN_SHARE_DENYNONE;
  dev_t device = 0;
  ino_t inode = 0;
  ~OpenFile() {
    if (fd >= 0) close(fd);
  }
};

// The lock guards the map and the next number, not the reading and writing, which go on without
// it.
struct FileTable {
  std::mutex lock;
  std::map<HFILE, std::shared_ptr<OpenFile>> files;
  HFILE next = 1;
};

FileTable& Table() {
  static FileTable table;
  return table;
}

// The caller gets a share in the entry, so the descriptor stays open until its call is done even
// if another thread closes the handle meanwhile.
std::shared_ptr<OpenFile> Find(HFILE h) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.files.find(h);
  return it == t.files.end() ? nullptr : it->second;
}

APIRET FromErrno(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENXIO: return ERROR_ACCESS_DENIED;  // ENXIO: a FIFO that nobody reads
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    default: return ERROR_OPEN_FAILED;
  }
}

// Read-write access counts as both reading and writing.
bool Reads(ULONG access) { return access != OPEN_ACCESS_WRITEONLY; }
bool Writes(ULONG access) { return access != OPEN_ACCESS_READONLY; }

// What a share mode refuses to others. No share mode given counts as
// denying nothing.
bool Denies(ULONG share, ULONG access) {
  bool denyRead = share == OPEN_SHARE_DENYREAD || share == OPEN_SHARE_DENYREADWRITE;
  bool denyWrite = share == OPEN_SHARE_DENYWRITE || share == OPEN_SHARE_DENYREADWRITE;
  return (denyRead && Reads(access)) || (denyWrite && Writes(access));
}

// Sharing holds between the opens of this process: Linux has no share
// modes that other processes would keep.
bool Conflict(const OpenFile& open, const OpenFile& wanted) {
  // Both directions matter: a file already open for writing with nothing denied still conflicts
  // with a new open that denies writes.
  return Denies(open.share, wanted.access) || Denies(wanted.share, open.access);
}

// A missing file in an existing folder, or a missing folder on the way.
APIRET OpenError(int err, const std::string& path) {
  // ENOENT does not tell which part of the path is missing, so the parent folder is looked up. For
  // "/a.txt" the parent comes out empty and stands for the root.
  if (err != ENOENT) return FromErrno(err);
  struct stat st;
  std::string parent = path.substr(0, path.find_last_of('/'));
  return stat(parent.empty() ? "/" : parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                                       : ERROR_PATH_NOT_FOUND;
}

// The open itself, once the name is a Linux path; name is its last part,
// for the hidden attribute.
APIRET OpenLinuxFile(const std::string& path, const std::string& name, PHFILE phf, PULONG pulAction, ULONG cbFile,
                     ULONG ulAttribute, ULONG ifExists, ULONG ifNew, ULONG access, ULONG share) {
  int flags = O_CLOEXEC | O_NONBLOCK;  // never hang in the open of a FIFO
  flags |= access == OPEN_ACCESS_READONLY ? O_RDONLY : access == OPEN_ACCESS_WRITEONLY ? O_WRONLY : O_RDWR;
  // The umask still takes its bits from this. A file created as 0444 can be written through the
  // descriptor that created it, since the mode governs later opens.
  mode_t mode = (ulAttribute & FILE_READONLY) ? 0444 : 0666;

  int fd = -1;
  ULONG action = FILE_EXISTED;
  // Another round is needed only when the file was missing at the first open but present at the
  // create. The limit ends cases that would repeat forever, such as a link leading nowhere:
  // opening it gives ENOENT and creating it EEXIST.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    if (ifExists != OPEN_ACTION_FAIL_IF_EXISTS) {
      fd = open(path.c_str(), flags);  // replaced only once sharing allows it
      if (fd >= 0) {
        action = ifExists == OPEN_ACTION_REPLACE_IF_EXISTS ? kFileTruncated : FILE_EXISTED;
        break;
      }
      if (errno != ENOENT || ifNew != OPEN_ACTION_CREATE_IF_NEW) return OpenError(errno, path);
    }
    if (ifNew == OPEN_ACTION_CREATE_IF_NEW) {
      // O_EXCL makes the test and the creation one step, so FILE_CREATED is reported only if this
      // call made the file.
      fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
      if (fd >= 0) {
        action = FILE_CREATED;
        break;
      }
      if (errno != EEXIST) return OpenError(errno, path);
      if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
      // Made by someone else in between: open it as existing.
    }
  }
  if (fd < 0) return ERROR_OPEN_FAILED;

  // From here on the OpenFile owns fd, and the error returns below close it.
  auto file = std::make_shared<OpenFile>();
  file->fd = fd;
  file->name = name;
  file->access = access;
  file->share = share;
  struct stat st;
  // The test is made on the descriptor, not the path, so it concerns the very file that was
  // opened.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;  // folders, FIFOs, devices
  file->device = st.st_dev;
  file->inode = st.st_ino;
  // O_NONBLOCK was wanted for the open alone and is taken off again.
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

  auto& t = Table();
  // The lock is held from the sharing test until the entry is in the table; otherwise two
  // conflicting opens could both pass the test.
  std::lock_guard guard(t.lock);
  for (auto& [h, other] : t.files) {
    if (other->device == file->device && other->inode == file->inode && Conflict(*other, *file)) {
      return ERROR_SHARING_VIOLATION;
    }
  }
  // A replaced file is set to cbFile even when that is 0; a new one is empty already and needs
  // this only for a larger size. It comes after the sharing test so that a refused open changes no
  // existing contents.
  bool sized = action == kFileTruncated || (action == FILE_CREATED && cbFile > 0);
  if (sized && ftruncate(fd, cbFile) != 0) return ERROR_OPEN_FAILED;
  *phf = dos::FreeHandle(t.files, t.next);
  t.files[*phf] = std::move(file);
  *pulAction = action;
  return NO_ERROR;
}

}  // namespace

APIRET DosOpen(PCSZ pszFileName, PHFILE phf, PULONG pulAction, ULONG cbFile, ULONG ulAttribute, ULONG fsOpenFlags,
               ULONG fsOpenMode, PVOID /*peaop2*/) {
  dos::Checkpoint();
  if (!pszFileName || !phf || !pulAction) return ERROR_INVALID_PARAMETER;
  // The low digit says what to do with an existing file, the next one with a missing file: 0x12
  // replaces the one and creates the other.
  ULONG ifExists = fsOpenFlags & 0x0F;
  ULONG ifNew = fsOpenFlags & 0xF0;
  ULONG access = fsOpenMode & 0x07;
  if (ifExists > OPEN_ACTION_REPLACE_IF_EXISTS || (ifNew != 0 && ifNew != OPEN_ACTION_CREATE_IF_NEW) || access > 2) {
    return ERROR_INVALID_PARAMETER;
  }
  // Failing in both cases could never open anything.
  if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS && ifNew == OPEN_ACTION_FAIL_IF_NEW) return ERROR_INVALID_PARAMETER;

  auto& map = dos::DriveMap::Instance();
  dos::PlatformPath p;
  APIRET rc = map.Resolve(pszFileName, p);
  if (rc != NO_ERROR) return rc;
  // The root is a folder and has no last name, so this also keeps names.back() below valid.
  if (p.IsRoot()) return ERROR_ACCESS_DENIED;
  return OpenLinuxFile(map.LinuxPath(p), p.names.back(), phf, pulAction, cbFile, ulAttribute, ifExists, ifNew,
                       access, fsOpenMode & 0x70);
}

APIRET DosOpenConfigFile(PHFILE phf) {
  dos::Checkpoint();
  if (!phf) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> candidates;
  // A file named here is the only candidate: if it cannot be opened, the other places are not
  // tried.
  if (const char* named = getenv("PICMOOR_CONFIG"); named && *named) {
    candidates.push_back(named);
  } else {
    candidates.push_back(dos::UserConfigFolder() + "/picmoor.cfg");
    // Only a "." in the last name counts as the extension's.
    std::string beside = dos::ExecutablePath();
    size_t slash = beside.rfind('/');
    size_t dot = beside.rfind('.');
    // "/opt/tool.bin" leads to "/opt/tool.cfg", while "/opt/x.y/tool" keeps its folder's dot and
    // leads to "/opt/x.y/tool.cfg".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) beside.erase(dot);
    if (!beside.empty()) candidates.push_back(beside + ".cfg");
  }
  APIRET rc = ERROR_FILE_NOT_FOUND;
  // The first file that opens wins. If none does, the caller gets the error of the last candidate,
  // not of the user's own file.
  for (const std::string& path : candidates) {
    ULONG action = 0;
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path serves as the name.
    rc = OpenLinuxFile(path, path.substr(path.rfind('/') + 1), phf, &action, 0, FILE_NORMAL,
                       OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACTION_FAIL_IF_NEW, OPEN_ACCESS_READONLY, OPEN_SHARE_DENYWRITE);
    if (rc == NO_ERROR) break;
  }
  return rc;
}

APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, PULONG pcbActual) {
  dos::Checkpoint();
  // A null buffer is accepted when nothing is to be read.
  if (!pcbActual || (!pBuffer && cbRead)) return ERROR_INVALID_PARAMETER;
  auto file = Find(hFile);
  if (!file) return ERROR_INVALID_HANDLE;
  ULONG done = 0;
  // One read() may deliver less than asked for, so the loop goes on until the count is reached or
  // the file ends. At the end of the file the result is NO_ERROR with a smaller count, possibly 0.
  while (done < cbRead) {
    ssize_t n = read(file->fd, static_cast<char*>(pBuffer) + done, cbRead - done);
    if (n < 0 && errno == EINTR) continue;
    // Bytes read before the error are still reported.
    if (n < 0) {
      *pcbActual = done;
      return errno == EACCES || errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_INVALID_FUNCTION;
    }
    if (n == 0) break;
    done += static_cast<ULONG>(n);
  }
  *pcbActual = done;
  return NO_ERROR;
}

APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, PULONG pcbActual) {
  dos::Checkpoint();
  if (!pcbActual || (!pBuffer && cbWrite)) return ERROR_INVALID_PARAMETER;
  auto file = Find(hFile);
  if (!file) return ERROR_INVALID_HANDLE;
  ULONG done = 0;
  while (done < cbWrite) {
    ssize_t n = write(file->fd, static_cast<const char*>(pBuffer) + done, cbWrite - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing ends the loop too, which would otherwise never finish.
    if (n <= 0) {
      *pcbActual = done;
      return errno == EBADF ? ERROR_ACCESS_DENIED : ERROR_INVALID_FUNCTION;
    }
    done += static_cast<ULONG>(n);
  }
  *pcbActual = done;
  return NO_ERROR;
}

APIRET DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, PULONG ibActual) {
  dos::Checkpoint();
  auto file = Find(hFile);
  if (!file) return ERROR_INVALID_HANDLE;
  // An unknown method becomes -1 and is refused before the file pointer is touched.
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) return ERROR_INVALID_FUNCTION;
  off_t pos = lseek(file->fd, ib, whence);
  // A target before the start of the file ends here; one past the end is allowed by lseek and does
  // not lengthen the file by itself.
  if (pos < 0) return ERROR_NEGATIVE_SEEK;
  if (pos > 0xFFFFFFFFLL) return ERROR_INVALID_PARAMETER;
  if (ibActual) *ibActual = static_cast<ULONG>(pos);
  return NO_ERROR;
}

APIRET DosClose(HFILE hFile) {
  dos::Checkpoint();
  auto& t = Table();
  // Declared outside the block so that the descriptor is closed after the lock is released. If
  // another thread is still using the entry, the close waits for that thread's share to go.
  std::shared_ptr<OpenFile> file;
  {
    std::lock_guard guard(t.lock);
    auto it = t.files.find(hFile);
    if (it == t.files.end()) return ERROR_INVALID_HANDLE;
    file = std::move(it->second);
    t.files.erase(it);
  }
  return NO_ERROR;
}

APIRET DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf) {
  dos::Checkpoint();
  if (!pInfo) return ERROR_INVALID_PARAMETER;
  auto file = Find(hf);
  if (!file) return ERROR_INVALID_HANDLE;
  if (ulInfoLevel != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (cbInfoBuf < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return ERROR_ACCESS_DENIED;
  struct statvfs vfs;
  // If the file system cannot be queried, it counts as writable.
  bool readOnly = fstatvfs(file->fd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
  // The status comes from the descriptor, so it is still found after the file is renamed or
  // deleted; the hidden bit goes by the name used at the open.
  dos::FillStatusFields(dos::StatusOf(file->name, &st, dos::WriteRights::Now(readOnly)), *static_cast<FILESTATUS3*>(pInfo));
  return NO_ERROR;
}
