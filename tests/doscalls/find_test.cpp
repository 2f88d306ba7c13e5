/*
 * Checks wildcard matching on its own, then directory searches over a folder holding one or more
 * entries of many kinds: plain, hidden, read-only, folders, links, a pipe and odd names. Most
 * searches go through List, which walks find-first, find-next and close with one entry per call
 * and returns the names as a set, so order is not checked. Tests of handles, buffer sizes and
 * error codes call the search functions directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "doscalls/doscalls.h"
#include "temp_tree.h"
#include "wildcard.h"

namespace {

constexpr ULONG kProgramBuffer = 286;  // what the browser gives every search call
// A MUST_HAVE bit demands the attribute, while a plain FILE bit merely permits it. Together these
// two list folders and leave files out.
constexpr ULONG kFolders = MUST_HAVE_DIRECTORY | FILE_DIRECTORY;
// Hidden, system and directory are not permitted here, so such entries are skipped.
constexpr ULONG kFiles = FILE_ARCHIVED | FILE_READONLY;

// Lists one name per call, as the browser does.
std::set<std::string> List(const std::string& fileSpec, ULONG attributes, APIRET* first = nullptr) {
  std::set<std::string> names;
  alignas(4) char buf[kProgramBuffer];
  auto* rec = reinterpret_cast<FILEFINDBUF3*>(buf);
  HDIR h = HDIR_SYSTEM;
  // The count goes in as the number of entries wanted and comes back as the number found, so it is
  // set again before each find-next.
  ULONG count = 1;
  APIRET rc = DosFindFirst(fileSpec.c_str(), &h, attributes, buf, sizeof buf, &count, FIL_STANDARD);
  if (first) *first = rc;
  while (rc == NO_ERROR) {
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(rec->cchName, strlen(rec->achName));
    names.insert(rec->achName);
    count = 1;
    rc = DosFindNext(h, buf, sizeof buf, &count);
  }
  // A caller that passes first wants to judge a failed search itself, so the closing checks are
  // skipped then. Without it, a failed first call is reported here unless it merely found nothing.
  if (!first || *first == NO_ERROR) {
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    EXPECT_EQ(DosFindClose(h), NO_ERROR);
  }
  return names;
}

using Names = std::set<std::string>;

// Case is ignored, "*.*" matches names without a dot, and "photo.*" matches "photo" but not
// "photos".
TEST(Wildcards, PlatformRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.*", "Makefile", true},      {"*.*", "a.b.c", true},      {"*.*", ".profile", true},
      {"*.jpg", "PHOTO.JPG", true},   {"*.JPG", "photo.jpeg", false}, {"?.bmp", "a.bmp", true},
      {"?.bmp", "ab.bmp", false},     {"a*b*c", "aXXbYYc", true},   {"a*b*c", "aXXbYY", false},
      {"photo.*", "photo", true},     {"photo.*", "photos", false},   {"*", "", true},
      {"x", "X", true},
  };
  for (const Case& c : cases) EXPECT_EQ(dos::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

class Find : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"a.jpg", "B.JPG", "readme", "notes.txt", ".hidden.jpg"}) WriteFile(drives.c + "/pics/" + f);
    WriteFile(drives.c + "/pics/ro.jpg");
    chmod((drives.c + "/pics/ro.jpg").c_str(), 0444);
    fs::create_directories(drives.c + "/pics/sub");
    fs::create_directories(drives.c + "/pics/.git");
    fs::create_directories(drives.c + "/pics/nodot");
    // The pipe and the dead link below count as system entries and show up only when FILE_SYSTEM
    // is asked for.
    mkfifo((drives.c + "/pics/pipe.jpg").c_str(), 0644);
    fs::create_symlink(drives.c + "/nowhere", drives.c + "/pics/dead.jpg");
    // A link takes the kind of its target: this one is listed as a folder, alias.jpg as a file.
    fs::create_symlink(drives.c + "/pics/sub", drives.c + "/pics/linked");
    fs::create_symlink(drives.c + "/pics/a.jpg", drives.c + "/pics/alias.jpg");
    // Backslash and colon are path syntax on a drive, so these two names are expected in no
    // listing.
    WriteFile(drives.c + "/pics/back\\slash.jpg");
    WriteFile(drives.c + "/pics/c:colon.jpg");
    ASSERT_EQ(DosSetCurrentDir("pics"), NO_ERROR);
  }
  // Built before SetUp runs, so C: is mapped by the time the folder is filled.
  TwoDrives drives;
};

TEST_F(Find, FilesAsTheBrowserAsksForThem) {
  EXPECT_EQ(List("*.*", kFiles), (Names{"a.jpg", "B.JPG", "readme", "notes.txt", "ro.jpg", "alias.jpg"}));
  EXPECT_EQ(List("*.jpg", kFiles), (Names{"a.jpg", "B.JPG", "ro.jpg", "alias.jpg"}));
  // The pattern's case does not matter, but names come back as spelled on disk.
  EXPECT_EQ(List("C:\\pics\\*.JPG", kFiles), (Names{"a.jpg", "B.JPG", "ro.jpg", "alias.jpg"}));
  EXPECT_EQ(List("..\\pics\\read*", kFiles), (Names{"readme"}));
}

TEST_F(Find, FoldersAsTheBrowserAsksForThem) {
  // The link to sub counts as a folder, while .git is missing because it is hidden.
  EXPECT_EQ(List("*.*", kFolders), (Names{".", "..", "sub", "nodot", "linked"}));
  ASSERT_EQ(DosSetCurrentDir("\\"), NO_ERROR);
  EXPECT_EQ(List("*.*", kFolders), (Names{"pics"})) << "a root has no . and ..";
}

TEST_F(Find, HiddenAndSystemNeedTheirMayHaveBits) {
  EXPECT_EQ(List("*.jpg", kFiles | FILE_HIDDEN), (Names{"a.jpg", "B.JPG", "ro.jpg", "alias.jpg", ".hidden.jpg"}));
  EXPECT_EQ(List("*.jpg", kFiles | FILE_SYSTEM), (Names{"a.jpg", "B.JPG", "ro.jpg", "alias.jpg", "pipe.jpg", "dead.jpg"}));
  // MUST_HAVE_HIDDEN drops the visible entries and FILE_DIRECTORY lets .git in. The entries . and
  // .. are not hidden, although they start with a dot.
  EXPECT_EQ(List("*", FILE_DIRECTORY | FILE_HIDDEN | MUST_HAVE_HIDDEN), (Names{".hidden.jpg", ".git"}));
}

TEST_F(Find, ResultsAndErrors) {
  APIRET rc;
  // Finding nothing is an error from the first call, not a success with a count of 0.
  EXPECT_TRUE(List("*.gif", kFiles, &rc).empty());
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
  List("nosuch\\*.*", kFiles, &rc);
  EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND);
  List("", kFiles, &rc);
  EXPECT_NE(rc, NO_ERROR);
  List("C:\\" + std::string(260, 'x'), kFiles, &rc);
  EXPECT_EQ(rc, ERROR_FILENAME_EXCED_RANGE);

  alignas(4) char buf[kProgramBuffer];
  ULONG count = 1;
  EXPECT_EQ(DosFindNext(0x1234, buf, sizeof buf, &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFindClose(0x1234), ERROR_INVALID_HANDLE);
  // A handle that is neither a special value nor an open search must not quietly start a new one.
  HDIR h = 0x1234;
  EXPECT_EQ(DosFindFirst("*", &h, kFiles, buf, sizeof buf, &count, FIL_STANDARD), ERROR_INVALID_HANDLE);
  // The handle is good now, so the unknown level 3 is what gets refused.
  h = HDIR_CREATE;
  EXPECT_EQ(DosFindFirst("*", &h, kFiles, buf, sizeof buf, &count, 3), ERROR_INVALID_LEVEL);
}

TEST_F(Find, UnreadableFolderIsAccessDenied) {
  fs::create_directories(drives.c + "/pics/sub/closed");
  // Mode 0311 lets the owner enter the folder but not list it, so the path resolves and the
  // listing itself fails.
  chmod((drives.c + "/pics/sub/closed").c_str(), 0311);
  EXPECT_EQ(WithoutPrivileges([] {
              alignas(4) char buf[kProgramBuffer];
              HDIR h = HDIR_SYSTEM;
              ULONG count = 1;
              return DosFindFirst("sub\\closed\\*.*", &h, kFiles, buf, sizeof buf, &count, FIL_STANDARD) ==
                             ERROR_ACCESS_DENIED
                         ? 0
                         : 1;
            }),
            0);
  // Removing the tree afterwards has to list this folder again.
  chmod((drives.c + "/pics/sub/closed").c_str(), 0755);
}

// With root's capabilities even a 0444 file is writable, so the check runs in a child without
// them.
TEST_F(Find, ReadOnlyIsWhatWeMayNotWrite) {
  EXPECT_EQ(WithoutPrivileges([] {
              auto names = List("*", MUST_HAVE_READONLY);
              return names == Names{"ro.jpg"} ? 0 : 1;
            }),
            0);
}

TEST_F(Find, BufferMustHoldTheEntry) {
  // 251 letters and the 4 of ".jpg" make 255, the longest file name common Linux file systems
  // take.
  std::string longName = std::string(255 - 4, 'n') + ".jpg";
  WriteFile(drives.c + "/pics/sub/" + longName);
  alignas(4) char buf[512];
  auto* rec = reinterpret_cast<FILEFINDBUF3*>(buf);
  HDIR h = HDIR_CREATE;
  ULONG count = 1;
  // The longest name fits the browser's 286 bytes.
  ASSERT_EQ(DosFindFirst("sub\\*.jpg", &h, kFiles, buf, kProgramBuffer, &count, FIL_STANDARD), NO_ERROR);
  EXPECT_EQ(rec->achName, longName);
  EXPECT_EQ(rec->cchName, 255);
  EXPECT_EQ(DosFindClose(h), NO_ERROR);

  h = HDIR_CREATE;
  count = 1;
  // The search is open in spite of the error: the handle is valid, and the entry must not be lost.
  EXPECT_EQ(DosFindFirst("sub\\*.jpg", &h, kFiles, buf, 100, &count, FIL_STANDARD), ERROR_BUFFER_OVERFLOW);
  count = 1;
  ASSERT_EQ(DosFindNext(h, buf, kProgramBuffer, &count), NO_ERROR) << "the entry that did not fit comes next";
  EXPECT_EQ(rec->achName, longName);
  EXPECT_EQ(DosFindClose(h), NO_ERROR);
  EXPECT_EQ(DosFindClose(h), ERROR_INVALID_HANDLE) << "a closed handle is stale";
}

TEST_F(Find, SeveralEntriesPerCallAndSeparateHandles) {
  alignas(4) char buf[4096];
  HDIR h1 = HDIR_CREATE, h2 = HDIR_CREATE;
  ULONG count = 100;
  ASSERT_EQ(DosFindFirst("*.jpg", &h1, kFiles, buf, sizeof buf, &count, FIL_STANDARD), NO_ERROR);
  EXPECT_EQ(count, 4u);
  Names names;
  // Each offset counts from its own record, not from the start of the buffer, and 0 marks the last
  // one.
  for (char* p = buf;; ) {
    auto* rec = reinterpret_cast<FILEFINDBUF3*>(p);
    names.insert(rec->achName);
    if (!rec->oNextEntryOffset) break;
    p += rec->oNextEntryOffset;
  }
  EXPECT_EQ(names, (Names{"a.jpg", "B.JPG", "ro.jpg", "alias.jpg"}));
  count = 1;
  // The buffer can be reused because the names were copied out; h1 is still open, so the two
  // searches overlap.
  ASSERT_EQ(DosFindFirst("read*", &h2, kFiles, buf, sizeof buf, &count, FIL_STANDARD), NO_ERROR);
  EXPECT_NE(h1, h2);
  EXPECT_EQ(DosFindClose(h1), NO_ERROR);
  EXPECT_EQ(DosFindClose(h2), NO_ERROR);
}

}  // namespace
