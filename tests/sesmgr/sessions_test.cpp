/*
 * Checks how DosStartSession finds a program, splits its inputs and sets up the new process. The
 * fixture makes a temporary folder drive C: and puts a script there; RunAndRead starts a program
 * and returns the report the script writes to the SESSION_OUT file. Current folder and environment
 * belong to the whole test process, so the tests depend on SetUp and TearDown changing them in
 * step.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "display/display.h"
#include "doscalls/doscalls.h"
#include "doscalls/paths.h"
#include "sesmgr/sesmgr.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A program of the test's own: writes its folder, arguments, process group
// and one variable of its environment to $SESSION_OUT.
constexpr const char* kScript = R"(#!/bin/sh
{
  pwd -P
  for a in "$@"; do printf '[%s]\n' "$a"; done
  cut -d' ' -f5 /proc/$$/stat
  echo "$SESSION_MARK"
} > "$SESSION_OUT.tmp" && mv "$SESSION_OUT.tmp" "$SESSION_OUT"
)";

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "picmoor-ses-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    // The script reports its folder with pwd -P, which resolves links, so root must be resolved
    // too or the texts would differ.
    root = fs::canonical(pattern);
    fs::create_directories(root / "pics");
    script = root / "session.sh";
    std::ofstream(script) << kScript;
    chmod(script.c_str(), 0755);
    out = root / "out.txt";
    setenv("SESSION_OUT", out.c_str(), 1);
    setenv("SESSION_MARK", "inherited", 1);
    setenv("PICMOOR_DRIVES", ("C=" + root.string()).c_str(), 1);
    old = fs::current_path();
    fs::current_path(root);
    dos::ReloadDriveMap();
  }
  void TearDown() override {
    // Leaves the folder before it is deleted; otherwise the next SetUp would ask for a current
    // folder that no longer exists.
    fs::current_path(old);
    unsetenv("PICMOOR_DRIVES");
    fs::remove_all(root);
  }

  std::string RunAndRead(const char* program, const char* inputs, PID& pid) {
    STARTDATA sd{};
    sd.Length = 32;
    sd.PgmName = const_cast<PSZ>(program);
    sd.PgmInputs = reinterpret_cast<PBYTE>(const_cast<char*>(inputs));
    sd.InheritOpt = SSF_INHERTOPT_PARENT;
    ULONG session = 0;
    pid = 0;
    EXPECT_EQ(DosStartSession(&sd, &session, &pid), NO_ERROR);
    // The script renames its finished report into place, so existence means it is complete. After
    // at least five seconds without one, the result is an empty string.
    for (int i = 0; i < 5000 && !fs::exists(out); ++i) std::this_thread::sleep_for(1ms);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // Without this a second run in the same test would read the first one's report.
    fs::remove(out);
    return text.str();
  }

  fs::path root, script, out, old;
};

// Polls until the process has vanished from /proc or can no longer be signalled. One that still
// runs or stays a zombie keeps the loop going, and the answer is false after 5000 rounds.
bool GoneOrNotZombie(PID pid) {
  for (int i = 0; i < 5000; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The state letter follows the program name in parentheses, which may itself hold spaces or
    // parentheses, so the search is for the last one: "12 (a) b) Z 1" gives Z.
    auto close = line.rfind(')');
    if (close == std::string::npos || line.substr(close + 2, 1) != "Z") {
      if (kill(pid, 0) != 0) return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST_F(Sessions, StartsWithArgumentsFolderGroupAndEnvironment) {
  ASSERT_EQ(DosSetCurrentDir("pics"), NO_ERROR);
  PID pid = 0;
  std::string text = RunAndRead("C:\\session.sh", "/e \"my pics.jpg\" A.JPG", pid);
  ASSERT_GT(pid, 0u);
  std::ostringstream expected;
  // The number the script prints is field 5 of its stat line, the process group; equal to pid, it
  // shows that the session leads its own group.
  expected << (root / "pics").string() << "\n[/e]\n[my pics.jpg]\n[A.JPG]\n" << pid << "\ninherited\n";
  EXPECT_EQ(text, expected.str()) << "its own process group, the current folder, our environment";
  EXPECT_TRUE(GoneOrNotZombie(pid)) << "an ended session leaves no zombie";

  auto dump = display::DumpSections();
  ASSERT_FALSE(dump["sessions"].empty());
  auto& last = dump["sessions"].back();
  EXPECT_EQ(last["program"], "C:\\session.sh");
  EXPECT_EQ(last["argv"], (nlohmann::json{"/e", "my pics.jpg", "A.JPG"}));
  EXPECT_EQ(last["cwd"], "C:\\pics");
  EXPECT_EQ(last["pid"], pid);
}

TEST_F(Sessions, NameIsFoundThroughPath) {
  // A copy is kept because the pointer from getenv may not outlive the setenv below.
  std::string oldPath = getenv("PATH");
  setenv("PATH", (root.string() + ":" + oldPath).c_str(), 1);
  PID pid = 0;
  std::string text = RunAndRead("session.sh", ".", pid);
  EXPECT_NE(text.find("[.]\n"), std::string::npos) << text;
  setenv("PATH", oldPath.c_str(), 1);
}

// A file without execute permission gives the same error as a missing one, and pid stays 0 in both
// cases.
TEST_F(Sessions, NothingStartsForAMissingOrPlainFile) {
  std::ofstream(root / "plain.txt") << "x";
  for (const char* name : {"", "plain.txt", "C:\\plain.txt", "no-such-program-anywhere"}) {
    STARTDATA sd{};
    sd.PgmName = const_cast<PSZ>(name);
    PID pid = 0;
    ULONG session = 0;
    EXPECT_EQ(DosStartSession(&sd, &session, &pid), ERROR_FILE_NOT_FOUND) << name;
    EXPECT_EQ(pid, 0u);
  }
  EXPECT_EQ(DosStartSession(nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

}  // namespace
