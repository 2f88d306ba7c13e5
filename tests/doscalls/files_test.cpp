/*
 * Exercises the file calls on real files in temporary folders that stand for drives C: and D:.
 * Each test builds its TwoDrives first, since relative names resolve from C:'s root, where the
 * process then works. Opens go through one helper that fills in the usual arguments. The results
 * are checked both through the calls' own answers and by looking at the Linux file system behind
 * the drive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "doscalls/doscalls.h"
#include "temp_tree.h"

namespace {

// With these flags an open never creates: a missing name is an error.
constexpr ULONG kOpenExisting = OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
constexpr ULONG kReadShared = OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE;

// The size argument is 0, so a file created or replaced through here starts empty.
APIRET Open(const std::string& name, HFILE& h, ULONG flags = kOpenExisting, ULONG mode = kReadShared,
            ULONG* action = nullptr) {
  ULONG a = 0;
  APIRET rc = DosOpen(name.c_str(), &h, &a, 0, FILE_NORMAL, flags, mode, nullptr);
  if (action) *action = a;
  return rc;
}

TEST(Files, ReadSeekAndQueryAnExistingFile) {
  TwoDrives drives;
  // The leading dot is what makes the file hidden in the attribute check below.
  WriteFile(drives.c + "/pics/.photo.jpg", "0123456789");
  ASSERT_EQ(DosSetCurrentDir("pics"), NO_ERROR);
  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(Open(".photo.jpg", h, kOpenExisting, kReadShared, &action), NO_ERROR);
  EXPECT_EQ(action, FILE_EXISTED);

  FILESTATUS3 st{};
  ASSERT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &st, sizeof st), NO_ERROR);
  EXPECT_EQ(st.cbFile, 10u);
  EXPECT_EQ(st.attrFile, static_cast<ULONG>(FILE_HIDDEN));

  char buf[32] = {};
  ULONG got = 0;
  ASSERT_EQ(DosRead(h, buf, 4, &got), NO_ERROR);
  EXPECT_EQ(std::string(buf, got), "0123");
  ULONG pos = 0;
  // Three back from the end of 10 bytes is position 7, so the next read gets 3 bytes although the
  // buffer takes 32.
  ASSERT_EQ(DosSetFilePtr(h, -3, FILE_END, &pos), NO_ERROR);
  EXPECT_EQ(pos, 7u);
  ASSERT_EQ(DosRead(h, buf, sizeof buf, &got), NO_ERROR);
  EXPECT_EQ(std::string(buf, got), "789");
  // Reading at the end succeeds with a count of 0; it is not an error.
  ASSERT_EQ(DosRead(h, buf, sizeof buf, &got), NO_ERROR);
  EXPECT_EQ(got, 0u) << "end of file";
  // The position is 10 here, so moving by -100 would land at -90, before the start.
  EXPECT_EQ(DosSetFilePtr(h, -100, FILE_CURRENT, &pos), ERROR_NEGATIVE_SEEK);
  ASSERT_EQ(DosClose(h), NO_ERROR);

  // A closed handle is stale everywhere.
  EXPECT_EQ(DosRead(h, buf, 1, &got), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosSetFilePtr(h, 0, FILE_BEGIN, &pos), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &st, sizeof st), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosClose(h), ERROR_INVALID_HANDLE);
}

TEST(Files, OpenActions) {
  TwoDrives drives;
  HFILE h = 0;
  ULONG action = 0;
  constexpr ULONG kWrite = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE;
  // A missing file in a good folder and a missing folder give different codes.
  EXPECT_EQ(Open("new.txt", h), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open("nofolder\\new.txt", h), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(fs::exists(drives.c + "/new.txt"));

  ASSERT_EQ(Open("new.txt", h, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS, kWrite, &action), NO_ERROR);
  EXPECT_EQ(action, FILE_CREATED);
  ULONG written = 0;
  ASSERT_EQ(DosWrite(h, "hello", 5, &written), NO_ERROR);
  EXPECT_EQ(written, 5u);
  ASSERT_EQ(DosClose(h), NO_ERROR);

  ASSERT_EQ(Open("new.txt", h), NO_ERROR);
  char buf[8];
  ULONG got = 0;
  EXPECT_EQ(DosWrite(h, "x", 1, &got), ERROR_ACCESS_DENIED) << "opened for reading";
  ASSERT_EQ(DosRead(h, buf, sizeof buf, &got), NO_ERROR);
  EXPECT_EQ(std::string(buf, got), "hello");
  ASSERT_EQ(DosClose(h), NO_ERROR);

  // The file exists from the first create, so the same flags that made it must now fail.
  EXPECT_NE(Open("new.txt", h, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS, kWrite), NO_ERROR);
  ASSERT_EQ(Open("new.txt", h, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS, kWrite), NO_ERROR);
  ASSERT_EQ(DosClose(h), NO_ERROR);
  EXPECT_EQ(fs::file_size(drives.c + "/new.txt"), 0u) << "replaced";
}

TEST(Files, ShareModesHoldBetweenOpens) {
  TwoDrives drives;
  WriteFile(drives.c + "/shared.txt", "keep");
  constexpr ULONG kReadWrite = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE;
  constexpr ULONG kReplace = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
  HFILE reader = 0, other = 0;
  ASSERT_EQ(Open("shared.txt", reader), NO_ERROR);  // read, deny write
  // The reader's deny-write decides here; that the second open denies nothing does not help it.
  EXPECT_EQ(Open("shared.txt", other, kOpenExisting, kReadWrite), ERROR_SHARING_VIOLATION);
  // Sharing has to be checked before the file is truncated, or the refused open would already have
  // emptied it.
  EXPECT_EQ(Open("shared.txt", other, kReplace, kReadWrite), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(fs::file_size(drives.c + "/shared.txt"), 4u) << "a refused replace truncates nothing";
  ASSERT_EQ(Open("shared.txt", other), NO_ERROR) << "a second reader that denies writing too";
  ASSERT_EQ(DosClose(other), NO_ERROR);
  // The conflict also runs the other way: the newcomer denies reading, which the first handle is
  // already doing.
  EXPECT_EQ(Open("shared.txt", other, kOpenExisting, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYREAD),
            ERROR_SHARING_VIOLATION);
  ASSERT_EQ(DosClose(reader), NO_ERROR);
  ASSERT_EQ(Open("shared.txt", other, kReplace, kReadWrite), NO_ERROR) << "free again";
  ASSERT_EQ(DosClose(other), NO_ERROR);
  EXPECT_EQ(fs::file_size(drives.c + "/shared.txt"), 0u);
}

TEST(Files, NonRegularFilesAreRefusedWithoutBlocking) {
  TwoDrives drives;
  // On Linux a plain open of a FIFO for reading blocks until a writer comes, which would hang the
  // test.
  mkfifo((drives.c + "/fifo").c_str(), 0644);
  fs::create_directories(drives.c + "/folder");
  HFILE h = 0;
  EXPECT_EQ(Open("fifo", h), ERROR_ACCESS_DENIED) << "must not wait for a writer";
  EXPECT_EQ(Open("fifo", h, kOpenExisting, OPEN_ACCESS_WRITEONLY), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open("folder", h), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open("\\", h), ERROR_ACCESS_DENIED);
  // The name is 3 + 300 = 303 characters, and the length is reported rather than a missing file.
  EXPECT_EQ(Open("C:\\" + std::string(300, 'x'), h), ERROR_FILENAME_EXCED_RANGE);
}

TEST(Files, UnreadableFileIsAccessDenied) {
  TwoDrives drives;
  WriteFile(drives.c + "/secret");
  // Root passes over permission bits, so the open runs in a child without capabilities. The forked
  // child keeps the working directory and the drive map.
  chmod((drives.c + "/secret").c_str(), 0);
  EXPECT_EQ(WithoutPrivileges([] {
              HFILE h = 0;
              return Open("secret", h) == ERROR_ACCESS_DENIED ? 0 : 1;
            }),
            0);
}

}  // namespace
