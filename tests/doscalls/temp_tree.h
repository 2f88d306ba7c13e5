// Temporary folders made into drives for the tests.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "doscalls/paths.h"

namespace fs = std::filesystem;

inline std::string MakeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "picmoor-dos-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  return made ? fs::canonical(made).string() : std::string();
}

inline void WriteFile(const fs::path& p, const std::string& text = "data") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Drives C: and D: on two fresh folders; the process works in C:'s root.
class TwoDrives {
 public:
  TwoDrives() : c(MakeTempDir()), d(MakeTempDir()), oldCwd(fs::current_path()) {
    setenv("PICMOOR_DRIVES", ("C=" + c + ";D=" + d).c_str(), 1);
    fs::current_path(c);
    dos::ReloadDriveMap();
  }
  ~TwoDrives() {
    fs::current_path(oldCwd);
    unsetenv("PICMOOR_DRIVES");
    dos::ReloadDriveMap();
    std::error_code ec;
    fs::permissions(c, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(c, ec);
    fs::remove_all(d, ec);
  }
  std::string c, d;

 private:
  fs::path oldCwd;
};

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <functional>

// Runs check in a child process that has no capabilities, so that file
// permissions hold even when the tests run as root. The child's result is
// check's: 0 when all was as expected, else the number of the step that
// was not.
inline int WithoutPrivileges(const std::function<int()>& check) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capset, &header, data) != 0) _exit(100);
    _exit(check());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
