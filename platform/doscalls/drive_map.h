// The drives, their Linux roots and each drive's current folder (private).
#pragma once

#include <array>
#include <istream>
#include <mutex>
#include <string>
#include <vector>

#include "os2types.h"

namespace dos {

// A resolved platform path: a drive (0 for A .. 25 for Z) and the names
// below its root.
struct PlatformPath {
  int drive = 0;
  std::vector<std::string> names;

  std::string Full() const;  // C:\a\b, or C:\ for a root
  bool IsRoot() const { return names.empty(); }
};

class DriveMap {
 public:
  static DriveMap& Instance();

  void Reload();
  // Resolves against the current drive and folders; NO_ERROR or a code.
  APIRET Resolve(const std::string& path, PlatformPath& out);
  std::string LinuxPath(const PlatformPath& p);
  bool FromLinux(const std::string& linuxPath, PlatformPath& out);

  int CurrentDrive();
  ULONG LogicalMap();
  APIRET SetCurrentDrive(int drive);
  // Makes p the current folder of its drive (it must be an existing folder).
  APIRET SetCurrentFolder(const PlatformPath& p);
  bool CurrentFolder(int drive, PlatformPath& out);

 private:
  DriveMap();
  void LoadLocked();
  void FollowLocked();  // the Linux working folder follows the current drive
  bool ExistsLocked(int drive) const;
  APIRET ResolveLocked(const std::string& path, PlatformPath& out);
  std::string LinuxPathLocked(const PlatformPath& p) const;
  bool FromLinuxLocked(const std::string& linuxPath, PlatformPath& out) const;

  std::mutex lock_;
  std::array<std::string, 26> roots_;  // empty: no such drive
  std::array<std::vector<std::string>, 26> folders_;
  int current_ = 2;
};

// Mount points of removable media in a /proc/self/mountinfo text, sorted.
std::vector<std::string> RemovableMounts(std::istream& mountinfo);
bool IsRemovableMount(const std::string& mountPoint);

// Splits on "\" and "/", dropping empty names.
std::vector<std::string> SplitNames(const std::string& path);

}  // namespace dos
