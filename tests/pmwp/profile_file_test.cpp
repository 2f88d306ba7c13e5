/*
 * Checks where the profile is looked up, how it is written and replaced, and what reading or
 * writing does when the file or folder is unusable. Each test works in a temporary folder of its
 * own, and the environment variables that steer the lookup are unset afterwards. Failed reads must
 * yield an empty object, while failed writes must return false and leave what was there before.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "profile_file.h"

namespace fs = std::filesystem;

namespace {

class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "picmoor-wp-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs the string's own mutable buffer.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    root = pattern;
  }
  void TearDown() override {
    // One test takes away write permission on the folder; without it an ordinary user could not
    // delete the entries inside.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root);
    unsetenv("PICMOOR_PROFILE");
    unsetenv("XDG_CONFIG_HOME");
  }
  fs::path root;
};

TEST_F(ProfileFile, WhereTheProfileLives) {
  // Cleared first because this variable overrides the other places. After it come XDG_CONFIG_HOME
  // and then .config under HOME.
  unsetenv("PICMOOR_PROFILE");
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  EXPECT_EQ(pmwp::ProfilePath(), (root / "picmoor/profile.json").string());
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(pmwp::ProfilePath(), "/home/ann/.config/picmoor/profile.json");
  setenv("PICMOOR_PROFILE", (root / "mine.json").c_str(), 1);
  EXPECT_EQ(pmwp::ProfilePath(), (root / "mine.json").string());
}

TEST_F(ProfileFile, WritesIntoAMissingFolderAndReadsBack) {
  std::string path = (root / "a/b/profile.json").string();
  nlohmann::json profile = {{"Picmoor", {{"WindowPosition", {{"x", 10}, {"y", 20}, {"cx", 430}, {"cy", 220}}}}}};
  ASSERT_TRUE(pmwp::WriteProfile(path, profile));
  EXPECT_EQ(pmwp::ReadProfile(path), profile);
  // Nothing but the profile is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "a/b"), fs::directory_iterator()), 1);
}

TEST_F(ProfileFile, ReplacingKeepsOtherReadersOnAWholeFile) {
  std::string path = (root / "profile.json").string();
  ASSERT_TRUE(pmwp::WriteProfile(path, {{"old", 1}}));
  std::ifstream before(path);  // opened before the replacement
  struct stat st1, st2;
  stat(path.c_str(), &st1);
  ASSERT_TRUE(pmwp::WriteProfile(path, {{"new", 2}}));
  stat(path.c_str(), &st2);
  // The open stream keeps the old inode in use, so the new file cannot be given the same number by
  // chance.
  EXPECT_NE(st1.st_ino, st2.st_ino) << "a new file renamed over the old one, not rewritten in place";
  // Read only now, after the replacement: the stream still refers to the old file and has to
  // deliver all of it.
  std::string oldText((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
  EXPECT_EQ(nlohmann::json::parse(oldText), (nlohmann::json{{"old", 1}}));
  EXPECT_EQ(pmwp::ReadProfile(path), (nlohmann::json{{"new", 2}}));
}

TEST_F(ProfileFile, BadProfilesReadAsEmpty) {
  const std::pair<const char*, const char*> files[] = {
      {"empty.json", ""}, {"corrupt.json", "{\"Picmoor\": {"}, {"array.json", "[1, 2]"}, {"text.json", "hello"}};
  for (auto& [name, text] : files) {
    // The temporary stream closes at the end of this statement, so the text is on file before
    // ReadProfile opens it.
    std::ofstream(root / name) << text;
    EXPECT_EQ(pmwp::ReadProfile((root / name).string()), nlohmann::json::object()) << name;
  }
  EXPECT_EQ(pmwp::ReadProfile((root / "missing.json").string()), nlohmann::json::object());
}

// In a child without capabilities, so that the folder's permissions hold
// even for root.
TEST_F(ProfileFile, UnwritableFolderFailsAndLeavesTheOldProfile) {
  std::string path = (root / "profile.json").string();
  ASSERT_TRUE(pmwp::WriteProfile(path, {{"old", 1}}));
  chmod(root.c_str(), 0555);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface splits the 64-bit capability sets over two elements; all zero
    // drops every capability, and pid 0 in the header means the caller.
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capset, &header, data) != 0) _exit(100);
    // Exit code 0 means that the write was refused, 1 that it went through, and 100 that the
    // capabilities could not be dropped. _exit skips the exit handlers and buffered output that
    // the child inherited from the test process.
    _exit(pmwp::WriteProfile(path, {{"new", 2}}) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write must fail";
  EXPECT_EQ(pmwp::ReadProfile(path), (nlohmann::json{{"old", 1}}));
}

TEST_F(ProfileFile, ProfileThatIsAFolderIsNotWritten) {
  fs::create_directories(root / "profile.json");
  EXPECT_FALSE(pmwp::WriteProfile((root / "profile.json").string(), {{"x", 1}}));
  // The one entry is the folder named profile.json itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1) << "no temporary left";
}

}  // namespace
