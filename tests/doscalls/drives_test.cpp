/*
 * Checks how paths with drive letters are turned into Linux paths and back, and how the calls for
 * current folders, file status, modules and program types behave on top of that. The drive map,
 * the current drive and the current folders belong to the whole process, so tests set them up
 * first: either with a TwoDrives, whose c and d folders stand behind C: and D:, or by changing
 * PICMOOR_DRIVES and then calling ReloadDriveMap. Most checks read the state back through
 * FullName("."), which shows drive and folder in one string.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "doscalls/doscalls.h"
#include "drive_map.h"
#include "temp_tree.h"

namespace {

// Resolves path against the current drive and folder without needing it to exist. Gives "" on
// failure; pass rc to learn the reason.
std::string FullName(const std::string& path, APIRET* rc = nullptr) {
  char buf[CCHMAXPATH] = {};
  APIRET r = DosQueryPathInfo(path.c_str(), FIL_QUERYFULLNAME, buf, sizeof buf);
  if (rc) *rc = r;
  return r == NO_ERROR ? buf : "";
}

// Drive 0 means the current drive, 3 is C:. The result has neither drive letter nor leading
// backslash, as in "pics\\2000".
std::string CurrentDir(ULONG drive) {
  BYTE buf[CCHMAXPATH];
  ULONG cb = sizeof buf;
  EXPECT_EQ(DosQueryCurrentDir(drive, buf, &cb), NO_ERROR);
  return reinterpret_cast<char*>(buf);
}

// Disk numbers start at 1 for A:, while the bits of map start at 0: C: is disk 3 but bit 2.
ULONG CurrentDisk() {
  ULONG disk = 0, map = 0;
  EXPECT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
  return disk;
}

TEST(DriveMap, DefaultMapPutsSlashOnC) {
  unsetenv("PICMOOR_DRIVES");
  dos::ReloadDriveMap();
  ULONG disk = 0, map = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
  EXPECT_TRUE(map & (1u << 2));
  EXPECT_EQ(map & 0x3u, 0u) << "A: and B: are not made up";
  std::string p;
  ASSERT_TRUE(dos::ToPlatformPath("/usr/bin", p));
  EXPECT_EQ(p, "C:\\usr\\bin");
  std::string linux;
  // Both kinds of slash are accepted in one path, and the one at the end is dropped.
  ASSERT_EQ(dos::ToLinuxPath("C:\\usr/bin\\", linux), NO_ERROR);
  EXPECT_EQ(linux, "/usr/bin");
  // The working folder is the current folder of the current drive.
  std::string cwd;
  ASSERT_TRUE(dos::ToPlatformPath(fs::current_path().string(), cwd));
  EXPECT_EQ(FullName("."), cwd);
}

TEST(DriveMap, RemovableMediaFromMountinfo) {
  // The doubled backslash leaves \040 in the text, the octal form in which mountinfo writes a
  // space.
  std::istringstream mountinfo(
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "30 22 8:17 / /media/ann/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
      "31 22 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw\n"
      "32 22 8:49 / /run/media/bob/CAMERA rw - vfat /dev/sdd1 rw\n"
      "33 22 0:50 / /mnt/backup/inner/deep rw - tmpfs tmpfs rw\n"
      "34 22 0:51 / /home rw - ext4 /dev/sda2 rw\n"
      "35 22 0:52 / /mnt/backup rw - ext4 /dev/sdc1 rw\n"
      "36 22 0:53 / /media rw - tmpfs tmpfs rw\n");
  // /mnt/backup is mounted twice but listed once. /media itself, /home and the mount deeper inside
  // /mnt/backup do not count as removable media.
  EXPECT_EQ(dos::RemovableMounts(mountinfo),
            (std::vector<std::string>{"/media/ann/USB STICK", "/mnt/backup", "/run/media/bob/CAMERA"}));
}

TEST(DriveMap, EnvironmentReplacesMapAndLongestRootWins) {
  TwoDrives drives;
  std::string nested = drives.c + "/inner";
  fs::create_directories(nested);
  // The lower-case d is deliberate: it must still give D:, bit 3 of the map below.
  setenv("PICMOOR_DRIVES", ("C=" + drives.c + ";E=" + nested + ";d=" + drives.d).c_str(), 1);
  dos::ReloadDriveMap();
  ULONG disk = 0, map = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&disk, &map), NO_ERROR);
  EXPECT_EQ(map, (1u << 2) | (1u << 3) | (1u << 4));
  EXPECT_EQ(disk, 3u);
  std::string p;
  // nested lies under the roots of both C: and E:; the longer root, E:, must win.
  ASSERT_TRUE(dos::ToPlatformPath(nested + "/x/y.jpg", p));
  EXPECT_EQ(p, "E:\\x\\y.jpg");
  // "/innerx" begins with the text of E:'s root but is another folder, so roots have to match
  // whole names.
  ASSERT_TRUE(dos::ToPlatformPath(drives.c + "/innerx", p));
  EXPECT_EQ(p, "C:\\innerx");
  EXPECT_FALSE(dos::ToPlatformPath("/proc", p)) << "outside every drive";
  EXPECT_FALSE(dos::ToPlatformPath(drives.c + "/a\\b", p)) << "a name the platform cannot spell";
}

TEST(CurrentFolders, EachDriveKeepsItsOwnFolder) {
  TwoDrives drives;
  fs::create_directories(drives.c + "/pics/2000");
  fs::create_directories(drives.d + "/photos");

  ASSERT_EQ(DosSetCurrentDir("pics\\2000"), NO_ERROR);
  EXPECT_EQ(FullName("."), "C:\\pics\\2000");
  EXPECT_EQ(fs::current_path(), fs::path(drives.c) / "pics/2000") << "the working folder follows";

  ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
  EXPECT_EQ(CurrentDisk(), 4u);
  EXPECT_EQ(FullName("."), "D:\\") << "a drive not visited yet starts at its root";
  ASSERT_EQ(DosSetCurrentDir("photos"), NO_ERROR);
  EXPECT_EQ(fs::current_path(), fs::path(drives.d) / "photos");

  ASSERT_EQ(DosSetDefaultDisk(3), NO_ERROR);
  EXPECT_EQ(FullName("."), "C:\\pics\\2000");
  EXPECT_EQ(fs::current_path(), fs::path(drives.c) / "pics/2000");
  ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
  EXPECT_EQ(FullName("."), "D:\\photos");
  // Asks for C: by number while D: is current; 0 then asks for the current drive, D:.
  EXPECT_EQ(CurrentDir(3), "pics\\2000");
  EXPECT_EQ(CurrentDir(0), "photos");

  // 26 is Z:, which is not mapped. Here 0 is refused, although DosQueryCurrentDir takes it for the
  // current drive.
  EXPECT_EQ(DosSetDefaultDisk(26), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetDefaultDisk(0), ERROR_INVALID_DRIVE);
  EXPECT_EQ(CurrentDisk(), 4u);
}

TEST(CurrentFolders, RelativeParentRootAndDriveRelativeChanges) {
  TwoDrives drives;
  fs::create_directories(drives.c + "/a/b/c");
  fs::create_directories(drives.d + "/x/y");
  WriteFile(drives.c + "/a/file.txt");

  struct Step {
    const char* path;
    APIRET rc;
    const char* expected;  // full name of "." afterwards
  };
  // Each step starts where the one before it ended, so the order matters. "A\\B" is tried from the
  // root, where a\b does exist, so only the letter case can be the reason for refusal. A refused
  // step leaves the folder as it was.
  const Step steps[] = {
      {"a", NO_ERROR, "C:\\a"},
      {"b/c", NO_ERROR, "C:\\a\\b\\c"},
      {"..", NO_ERROR, "C:\\a\\b"},
      {".", NO_ERROR, "C:\\a\\b"},
      {"..\\..\\..\\..", NO_ERROR, "C:\\"},  // above the root stays at the root
      {"A\\B", ERROR_PATH_NOT_FOUND, "C:\\"},  // names keep their letter case
      {"a\\file.txt", ERROR_PATH_NOT_FOUND, "C:\\"},
      {"nosuch", ERROR_PATH_NOT_FOUND, "C:\\"},
      {"c:\\a\\b\\", NO_ERROR, "C:\\a\\b"},
      {"\\", NO_ERROR, "C:\\"},
      {"D:x\\y", NO_ERROR, "C:\\"},  // changes D:'s folder, not the drive
      {"Q:\\", ERROR_INVALID_DRIVE, "C:\\"},
      {"", ERROR_PATH_NOT_FOUND, "C:\\"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(DosSetCurrentDir(s.path), s.rc) << s.path;
    EXPECT_EQ(FullName("."), s.expected) << "after " << s.path;
  }
  EXPECT_EQ(CurrentDisk(), 3u);
  // A bare drive letter stands for that drive's current folder, set by the "D:x\\y" step while C:
  // stayed current.
  EXPECT_EQ(FullName("D:"), "D:\\x\\y");
  EXPECT_EQ(FullName("D:.."), "D:\\x");
}

TEST(CurrentFolders, FolderThatCannotBeEnteredIsRefused) {
  TwoDrives drives;
  fs::create_directories(drives.c + "/locked");
  chmod((drives.c + "/locked").c_str(), 0);
  // Root may enter a folder of mode 0, so the check runs without privileges. Its result tells what
  // failed: 1 for the error code, 2 for a current folder that moved, 0 for neither.
  EXPECT_EQ(WithoutPrivileges([] {
              if (DosSetCurrentDir("locked") != ERROR_ACCESS_DENIED) return 1;
              return FullName(".") == "C:\\" ? 0 : 2;
            }),
            0);
  // Without read permission an ordinary user could not list the folder, as a recursive delete
  // does.
  chmod((drives.c + "/locked").c_str(), 0755);
}

TEST(PathInfo, FullNamesNeedNotExist) {
  TwoDrives drives;
  fs::create_directories(drives.c + "/pics");
  ASSERT_EQ(DosSetCurrentDir("pics"), NO_ERROR);
  EXPECT_EQ(FullName("new.bmp"), "C:\\pics\\new.bmp");
  EXPECT_EQ(FullName("..\\other/x.jpg"), "C:\\other\\x.jpg");
  EXPECT_EQ(FullName("\\"), "C:\\");
  EXPECT_EQ(FullName("d:"), "D:\\");

  char small[8];
  // "C:\\pics\\new.bmp" needs 15 characters and a null, 16 bytes against 8.
  EXPECT_EQ(DosQueryPathInfo("new.bmp", FIL_QUERYFULLNAME, small, sizeof small), ERROR_BUFFER_OVERFLOW);
}

TEST(PathInfo, TooLongPathsAreRefused) {
  TwoDrives drives;
  // 259 characters and the null just fill a buffer of CCHMAXPATH, 260 bytes; one character more is
  // refused.
  std::string longest = "C:\\" + std::string(256, 'x');  // 259 characters
  APIRET rc;
  EXPECT_EQ(FullName(longest, &rc).size(), 259u);
  EXPECT_EQ(FullName(longest + "y", &rc), "");
  EXPECT_EQ(rc, ERROR_FILENAME_EXCED_RANGE);
  // Short to type, too long once resolved against the current folder.
  fs::create_directories(drives.c + "/" + std::string(200, 'a'));
  // The current folder is now 3 + 200 characters long; a backslash and a name of 60 make 264, over
  // the limit of 259.
  ASSERT_EQ(DosSetCurrentDir(std::string(200, 'a').c_str()), NO_ERROR);
  FILESTATUS3 st;
  EXPECT_EQ(DosQueryPathInfo(std::string(60, 'b').c_str(), FIL_STANDARD, &st, sizeof st), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(DosSetCurrentDir(std::string(60, 'b').c_str()), ERROR_FILENAME_EXCED_RANGE);
}

TEST(PathInfo, StatusAttributesSizesAndErrors) {
  TwoDrives drives;
  WriteFile(drives.c + "/plain.txt", "12345");
  WriteFile(drives.c + "/.hidden");
  WriteFile(drives.c + "/ro.txt");
  chmod((drives.c + "/ro.txt").c_str(), 0444);
  fs::create_directories(drives.c + "/folder");
  mkfifo((drives.c + "/fifo").c_str(), 0644);
  fs::create_symlink(drives.c + "/nowhere", drives.c + "/dangling");
  fs::create_symlink(drives.c + "/folder", drives.c + "/link");

  struct Case {
    const char* path;
    APIRET rc;
    ULONG attributes;
  };
  // Root can write to a file of mode 0444, so for root ro.txt is expected to be a normal file.
  const bool root = geteuid() == 0;
  // A link to a folder counts as the folder, while a dangling one is still found, as a system
  // file. A missing last name gives ERROR_FILE_NOT_FOUND; a missing folder before it, or a plain
  // file used as one, gives ERROR_PATH_NOT_FOUND.
  const Case cases[] = {
      {"plain.txt", NO_ERROR, FILE_NORMAL},
      {".hidden", NO_ERROR, FILE_HIDDEN},
      {"ro.txt", NO_ERROR, root ? ULONG{FILE_NORMAL} : ULONG{FILE_READONLY}},
      {"folder", NO_ERROR, FILE_DIRECTORY},
      {"link", NO_ERROR, FILE_DIRECTORY},
      {"fifo", NO_ERROR, FILE_SYSTEM},
      {"dangling", NO_ERROR, FILE_SYSTEM},
      {"C:\\", NO_ERROR, FILE_DIRECTORY},
      {"missing.txt", ERROR_FILE_NOT_FOUND, 0},
      {"nofolder\\x.txt", ERROR_PATH_NOT_FOUND, 0},
      {"plain.txt\\x", ERROR_PATH_NOT_FOUND, 0},
      {"Z:\\x", ERROR_INVALID_DRIVE, 0},
  };
  for (const Case& c : cases) {
    FILESTATUS3 st{};
    EXPECT_EQ(DosQueryPathInfo(c.path, FIL_STANDARD, &st, sizeof st), c.rc) << c.path;
    if (c.rc == NO_ERROR) {
      EXPECT_EQ(st.attrFile, c.attributes) << c.path;
    }
  }
  FILESTATUS3 st{};
  ASSERT_EQ(DosQueryPathInfo("plain.txt", FIL_STANDARD, &st, sizeof st), NO_ERROR);
  EXPECT_EQ(st.cbFile, 5u);
  // 40 stands for 2020.
  EXPECT_GE(st.fdateLastWrite.year, 40u) << "years count from 1980";
  EXPECT_EQ(DosQueryPathInfo("plain.txt", FIL_STANDARD, &st, 10), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryPathInfo("plain.txt", 7, &st, sizeof st), ERROR_INVALID_LEVEL);
}

TEST(PathInfo, SizesBeyondFourGigabytesAreClamped) {
  TwoDrives drives;
  std::string big = drives.c + "/big.bin";
  WriteFile(big, "");
  // Sets the length to 5 GB without writing data. Cut to 32 bits that length would read as 1 GB,
  // so the clamped value below cannot come from plain truncation.
  if (truncate(big.c_str(), 5LL << 30) != 0) GTEST_SKIP() << "no sparse files here";
  FILESTATUS3 st{};
  ASSERT_EQ(DosQueryPathInfo("big.bin", FIL_STANDARD, &st, sizeof st), NO_ERROR);
  EXPECT_EQ(st.cbFile, 0xFFFFFFFFu);
}

TEST(Modules, ModuleNameIsTheExecutableAsAPlatformPath) {
  // Without the variable C: is the Linux root, so the test program lies on a drive wherever it was
  // built.
  unsetenv("PICMOOR_DRIVES");
  dos::ReloadDriveMap();
  char name[CCHMAXPATH];
  ASSERT_EQ(DosQueryModuleName(0, sizeof name, name), NO_ERROR);
  std::string expected;
  ASSERT_TRUE(dos::ToPlatformPath(fs::read_symlink("/proc/self/exe").string(), expected));
  EXPECT_EQ(name, expected);
  EXPECT_EQ(std::string(name).substr(0, 3), "C:\\");
  // 4 bytes hold no more than "C:\\" and its null.
  EXPECT_EQ(DosQueryModuleName(0, 4, name), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryModuleName(77, sizeof name, name), ERROR_INVALID_HANDLE);

  PTIB tib = nullptr;
  PPIB pib = nullptr;
  ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), NO_ERROR);
  // 0 is also the handle by which DosQueryModuleName named the executable above.
  EXPECT_EQ(pib->pib_hmte, 0u);
  EXPECT_EQ(pib->pib_ulpid, static_cast<ULONG>(getpid()));
  EXPECT_EQ(tib->tib_ptib2->tib2_ultid, 1u);
}

TEST(Modules, AppTypeNeedsAnExecutableFile) {
  TwoDrives drives;
  WriteFile(drives.c + "/tool.sh", "#!/bin/sh\n");
  chmod((drives.c + "/tool.sh").c_str(), 0755);
  WriteFile(drives.c + "/data.txt");
  fs::create_directories(drives.c + "/dir.exe");
  // Copied into a string, since setenv may invalidate the pointer getenv returned.
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  // PATH is in Linux form and starts with C:'s folder. data.txt is therefore found there but is
  // not executable, and dir.exe is a folder; both must be refused.
  setenv("PATH", (drives.c + ":/usr/bin:/bin").c_str(), 1);

  const std::pair<std::string, APIRET> cases[] = {
      {"tool.sh", NO_ERROR},       {"sh", NO_ERROR},
      {"C:\\tool.sh", NO_ERROR},   {drives.c + "/tool.sh", NO_ERROR},
      {".\\tool.sh", NO_ERROR},    {"data.txt", ERROR_FILE_NOT_FOUND},
      {"dir.exe", ERROR_FILE_NOT_FOUND}, {"no-such-program-here", ERROR_FILE_NOT_FOUND},
      {"", ERROR_FILE_NOT_FOUND},
  };
  for (auto& [name, rc] : cases) {
    ULONG flags = 0;
    EXPECT_EQ(DosQueryAppType(name.c_str(), &flags), rc) << name;
  }
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
