/*
 * Translates between drive-letter paths and Linux paths and keeps a current folder for each drive.
 * One map for the process holds the drive roots, filled from PICMOOR_DRIVES or else from / and the
 * removable mounts. A platform path is resolved to a drive and a list of names, then joined to the
 * drive's root; the way back picks the longest root that holds the Linux path. A mutex guards the
 * map, and the methods ending in Locked expect it to be held, except during construction. The
 * working folder of the process is kept in step with the current drive.
 */
#include "drive_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "doscalls/doscalls.h"
#include "doscalls/paths.h"
#include "doscalls/thread_control.h"

namespace dos {

namespace {

constexpr size_t kMaxPath = CCHMAXPATH - 1;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Roots are kept as real paths so that getcwd() and /proc results match.
std::string NormalRoot(const std::string& path) {
  char buf[PATH_MAX];
  // realpath fails for a folder that does not exist; the path then stays as written and the drive
  // is still made. Slashes at the end go, except for "/" itself, because FromLinuxLocked expects
  // the slash after the root, not in it.
  std::string root = realpath(path.c_str(), buf) ? std::string(buf) : path;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// Mount points in /proc/self/mountinfo spell blanks and the like as \ooo.
std::string UnescapeMount(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Three characters must follow the backslash; this test comes first so that the digit loop
    // stays inside the string.
    bool octal = s[i] == '\\' && i + 3 < s.size();
    for (size_t k = 1; octal && k <= 3; ++k) octal = s[i + k] >= '0' && s[i + k] <= '7';
    if (octal) {
      // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One name further along a path: "." stays, ".." goes up but never above
// the root.
void Step(std::vector<std::string>& names, const std::string& name) {
  if (name == ".") return;
  if (name == "..") {
    // This works on the text alone: after a symlink, ".." leads to the folder holding the link,
    // not to the parent of its target.
    if (!names.empty()) names.pop_back();
    return;
  }
  names.push_back(name);
}

}  // namespace

// Where desktops and people mount removable media: /mnt/NAME,
// /media/NAME or /media/USER/NAME, /run/media/USER/NAME. Deeper mounts are
// parts of something else, not media of their own.
bool IsRemovableMount(const std::string& mountPoint) {
  struct Place {
    const char* prefix;
    int minDepth, maxDepth;
  };
  for (const Place& place : {Place{"/mnt/", 1, 1}, Place{"/media/", 1, 2}, Place{"/run/media/", 2, 2}}) {
    std::string p = place.prefix;
    // A mount point equal to the prefix is passed over here, so rest has at least one character
    // and back() is valid.
    if (mountPoint.size() <= p.size() || mountPoint.compare(0, p.size(), p) != 0) continue;
    std::string rest = mountPoint.substr(p.size());
    if (rest.back() == '/') return false;
    // "/media/u/stick" leaves "u/stick", depth 2, which is accepted; "/mnt/a/b" leaves "a/b", also
    // depth 2, but /mnt/ allows only 1.
    int depth = 1 + static_cast<int>(std::count(rest.begin(), rest.end(), '/'));
    return depth >= place.minDepth && depth <= place.maxDepth;
  }
  return false;
}

std::vector<std::string> RemovableMounts(std::istream& in) {
  std::vector<std::string> mounts;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, mountPoint;
    // The mount point is the fifth field. What follows it is not needed, and a line with fewer
    // fields is skipped.
    if (!(fields >> id >> parent >> dev >> root >> mountPoint)) continue;
    // Unescaping has to wait until the line is split, or a blank in the mount point would end the
    // field early.
    mountPoint = UnescapeMount(mountPoint);
    // A place that is mounted over is listed more than once and must not take two letters.
    if (IsRemovableMount(mountPoint) && std::find(mounts.begin(), mounts.end(), mountPoint) == mounts.end()) {
      mounts.push_back(mountPoint);
    }
  }
  // LoadLocked hands out letters in this order, so they do not depend on which medium was mounted
  // first.
  std::sort(mounts.begin(), mounts.end());
  return mounts;
}

std::vector<std::string> SplitNames(const std::string& path) {
  std::vector<std::string> names;
  std::string name;
  for (char c : path) {
    if (IsSeparator(c)) {
      if (!name.empty()) names.push_back(name);
      name.clear();
    } else {
      name += c;
    }
  }
  if (!name.empty()) names.push_back(name);
  return names;
}

// A root keeps its backslash, as in "C:\", so the first three characters are the drive part;
// DosQueryCurrentDir cuts them off.
std::string PlatformPath::Full() const {
  std::string s;
  s += static_cast<char>('A' + drive);
  s += ":\\";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) s += '\\';
    s += names[i];
  }
  return s;
}

DriveMap& DriveMap::Instance() {
  static DriveMap map;
  return map;
}

// No lock is needed here: the static in Instance() is built by one thread while others wait for
// it.
DriveMap::DriveMap() { LoadLocked(); }

// Forgets the folders of the drives as well as their roots; the current drive is then worked out
// again from the working folder of the process.
void DriveMap::Reload() {
  std::lock_guard guard(lock_);
  LoadLocked();
}

void DriveMap::LoadLocked() {
  roots_.fill({});
  for (auto& f : folders_) f.clear();

  const char* env = getenv("PICMOOR_DRIVES");
  if (env && *env) {
    std::istringstream entries(env);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
      // Entries look like "C=/home;D=/data". One that is malformed or has a relative path is
      // skipped, and a letter given twice keeps the later root.
      if (entry.size() < 3 || entry[1] != '=' || entry[2] != '/') continue;
      char letter = static_cast<char>(toupper(static_cast<unsigned char>(entry[0])));
      if (letter < 'A' || letter > 'Z') continue;
      roots_[letter - 'A'] = NormalRoot(entry.substr(2));
    }
  }
  // Without a single usable entry, C: becomes / and the removable mounts follow from D: on. Mounts
  // left over after Z: get no letter.
  if (std::all_of(roots_.begin(), roots_.end(), [](auto& r) { return r.empty(); })) {
    roots_[2] = std::string(1, '/');
    int next = 3;
    std::ifstream mountinfo("/proc/self/mountinfo");
    for (auto& mount : RemovableMounts(mountinfo)) {
      if (next >= 26) break;
      roots_[next++] = NormalRoot(mount);
    }
  }

  // The drive holding the working folder starts there; the others at
  // their roots.
  current_ = -1;
  char buf[PATH_MAX];
  PlatformPath here;
  // This fails when the working folder lies under none of the roots; current_ then stays -1 and a
  // drive is chosen below.
  if (getcwd(buf, sizeof buf) && FromLinuxLocked(buf, here)) {
    current_ = here.drive;
    folders_[here.drive] = here.names;
  }
  if (current_ < 0) {
    // C: if it exists, else the first drive there is.
    auto first = std::find_if(roots_.begin(), roots_.end(), [](auto& r) { return !r.empty(); });
    // The search finds a drive even if C: is missing, because the fallback above makes C: whenever
    // no other root was set.
    current_ = !roots_[2].empty() ? 2 : static_cast<int>(first - roots_.begin());
    FollowLocked();
  }
}

// Moves the process into the current drive's folder. Names dropped on the way are dropped from
// folders_ too, so the map and the working folder agree.
void DriveMap::FollowLocked() {
  // A folder that went away since: the nearest folder above it that exists.
  auto& names = folders_[current_];
  for (;;) {
    PlatformPath p{current_, names};
    // At the root there is nothing left to drop, so the loop ends even if chdir fails; the working
    // folder then stays where it was.
    if (chdir(LinuxPathLocked(p).c_str()) == 0 || names.empty()) return;
    names.pop_back();
  }
}

bool DriveMap::ExistsLocked(int drive) const { return drive >= 0 && drive < 26 && !roots_[drive].empty(); }

// p.drive is used as an index without a test and must be 0 to 25.
std::string DriveMap::LinuxPathLocked(const PlatformPath& p) const {
  std::string s = roots_[p.drive];
  for (auto& name : p.names) {
    // The root "/" already ends in a slash, so C:\a becomes "/a", while a root "/data" gives
    // "/data/a".
    if (s.empty() || s.back() != '/') s += '/';
    s += name;
  }
  return s;
}

bool DriveMap::FromLinuxLocked(const std::string& linuxPath, PlatformPath& out) const {
  if (linuxPath.empty() || linuxPath[0] != '/') return false;
  int best = -1;
  size_t bestLength = 0;
  for (int d = 0; d < 26; ++d) {
    const std::string& root = roots_[d];
    if (root.empty()) continue;
    // The character after the root must be a slash, or "/mnt/stick2" would count as lying in
    // "/mnt/stick".
    bool inside = root == "/" || linuxPath == root ||
                  (linuxPath.compare(0, root.size(), root) == 0 && linuxPath.size() > root.size() &&
                   linuxPath[root.size()] == '/');
    // Roots may nest: with C: at / and D: at /mnt/stick, "/mnt/stick/a" is D:\a. Of two equal
    // roots the lower letter wins.
    if (inside && (best < 0 || root.size() > bestLength)) {
      best = d;
      bestLength = root.size();
    }
  }
  if (best < 0) return false;
  out.drive = best;
  out.names.clear();
  std::string rest = roots_[best] == "/" ? linuxPath : linuxPath.substr(bestLength);
  std::string name;
  std::istringstream parts(rest);
  while (std::getline(parts, name, '/')) {
    if (name.empty()) continue;
    // A backslash within a Linux name would read as a separator, so such a path has no platform
    // spelling. By then out is partly filled.
    if (name.find('\\') != std::string::npos) return false;
    Step(out.names, name);
  }
  return true;
}

// With C: current and its folder \a\b, "..\c" gives C:\a\c and "\c" gives C:\c, while "D:c" starts
// from D:'s own current folder.
APIRET DriveMap::ResolveLocked(const std::string& path, PlatformPath& out) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  if (path.size() > kMaxPath) return ERROR_FILENAME_EXCED_RANGE;
  std::string rest = path;
  int drive = current_;
  if (path.size() >= 2 && path[1] == ':') {
    char letter = static_cast<char>(toupper(static_cast<unsigned char>(path[0])));
    if (letter < 'A' || letter > 'Z') return ERROR_INVALID_DRIVE;
    drive = letter - 'A';
    rest = path.substr(2);
  }
  if (!ExistsLocked(drive)) return ERROR_INVALID_DRIVE;
  out.drive = drive;
  out.names = (!rest.empty() && IsSeparator(rest[0])) ? std::vector<std::string>{} : folders_[drive];
  for (auto& name : SplitNames(rest)) Step(out.names, name);
  // The length is tested again because a short relative path grows by the current folder in front
  // of it.
  if (out.Full().size() > kMaxPath) return ERROR_FILENAME_EXCED_RANGE;
  return NO_ERROR;
}

APIRET DriveMap::Resolve(const std::string& path, PlatformPath& out) {
  std::lock_guard guard(lock_);
  return ResolveLocked(path, out);
}

std::string DriveMap::LinuxPath(const PlatformPath& p) {
  std::lock_guard guard(lock_);
  return LinuxPathLocked(p);
}

bool DriveMap::FromLinux(const std::string& linuxPath, PlatformPath& out) {
  std::lock_guard guard(lock_);
  return FromLinuxLocked(linuxPath, out);
}

int DriveMap::CurrentDrive() {
  std::lock_guard guard(lock_);
  return current_;
}

ULONG DriveMap::LogicalMap() {
  std::lock_guard guard(lock_);
  ULONG map = 0;
  for (int d = 0; d < 26; ++d) {
    // Bit 0 stands for A:, so a system with only C: and D: gives 4 + 8 = 12.
    if (!roots_[d].empty()) map |= 1UL << d;
  }
  return map;
}

APIRET DriveMap::SetCurrentDrive(int drive) {
  std::lock_guard guard(lock_);
  if (!ExistsLocked(drive)) return ERROR_INVALID_DRIVE;
  current_ = drive;
  FollowLocked();
  return NO_ERROR;
}

// The folder is stored only after the tests and the chdir have succeeded, so a failure leaves the
// map as it was.
APIRET DriveMap::SetCurrentFolder(const PlatformPath& p) {
  std::lock_guard guard(lock_);
  std::string linux = LinuxPathLocked(p);
  struct stat st;
  if (stat(linux.c_str(), &st) != 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
  if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  // For a drive that is not current no chdir is tried, so the right to enter the folder is tested
  // here.
  if (access(linux.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  if (p.drive == current_ && chdir(linux.c_str()) != 0) return ERROR_ACCESS_DENIED;
  folders_[p.drive] = p.names;
  return NO_ERROR;
}

bool DriveMap::CurrentFolder(int drive, PlatformPath& out) {
  std::lock_guard guard(lock_);
  if (!ExistsLocked(drive)) return false;
  out = PlatformPath{drive, folders_[drive]};
  return true;
}

// ---- the public helpers

APIRET ToLinuxPath(const std::string& platformPath, std::string& linuxPath) {
  PlatformPath p;
  APIRET rc = DriveMap::Instance().Resolve(platformPath, p);
  // On an error linuxPath keeps its old value.
  if (rc == NO_ERROR) linuxPath = DriveMap::Instance().LinuxPath(p);
  return rc;
}

bool ToPlatformPath(const std::string& linuxPath, std::string& platformPath) {
  PlatformPath p;
  if (!DriveMap::Instance().FromLinux(linuxPath, p)) return false;
  platformPath = p.Full();
  return true;
}

void ReloadDriveMap() { DriveMap::Instance().Reload(); }

}  // namespace dos

// ---- drives and current folders

using dos::DriveMap;
using dos::PlatformPath;

// The callers' drive numbers start at 1 for A:, those of DriveMap at 0; the functions here convert
// between them.
APIRET DosQueryCurrentDisk(PULONG pdisknum, PULONG plogical) {
  dos::Checkpoint();
  if (!pdisknum || !plogical) return ERROR_INVALID_PARAMETER;
  auto& map = DriveMap::Instance();
  *pdisknum = static_cast<ULONG>(map.CurrentDrive() + 1);
  *plogical = map.LogicalMap();
  return NO_ERROR;
}

APIRET DosSetDefaultDisk(ULONG disknum) {
  dos::Checkpoint();
  // Zero is refused here, whereas DosQueryCurrentDir takes it for the current drive.
  if (disknum < 1 || disknum > 26) return ERROR_INVALID_DRIVE;
  return DriveMap::Instance().SetCurrentDrive(static_cast<int>(disknum) - 1);
}

APIRET DosSetCurrentDir(PCSZ pszDir) {
  dos::Checkpoint();
  if (!pszDir) return ERROR_INVALID_PARAMETER;
  PlatformPath p;
  APIRET rc = DriveMap::Instance().Resolve(pszDir, p);
  if (rc != NO_ERROR) return rc;
  return DriveMap::Instance().SetCurrentFolder(p);
}

APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf) {
  dos::Checkpoint();
  if (!pcbBuf) return ERROR_INVALID_PARAMETER;
  auto& map = DriveMap::Instance();
  // A number past Z:, such as 27, becomes 26 and is refused by CurrentFolder.
  int drive = disknum == 0 ? map.CurrentDrive() : static_cast<int>(disknum) - 1;
  PlatformPath p;
  if (!map.CurrentFolder(drive, p)) return ERROR_INVALID_DRIVE;
  // Without the drive and the leading backslash: "" for the root.
  std::string folder = p.Full().substr(3);
  // The size includes the closing zero: "a\b" needs 4. A buffer that is too small or null gets
  // that size back in *pcbBuf, so the caller can try again.
  if (*pcbBuf < folder.size() + 1 || !pBuf) {
    *pcbBuf = static_cast<ULONG>(folder.size() + 1);
    return ERROR_BUFFER_OVERFLOW;
  }
  std::copy(folder.begin(), folder.end(), pBuf);
  pBuf[folder.size()] = 0;
  *pcbBuf = static_cast<ULONG>(folder.size() + 1);
  return NO_ERROR;
}
