// The process and its module: information blocks, module name and the
// program-type query.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <mutex>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "doscalls/doscalls.h"
#include "doscalls/paths.h"
#include "doscalls/thread_control.h"
#include "thread_registry.h"

// Answers queries about the running process from what Linux exposes: /proc, the environment and
// the thread registry. The command and environment blocks are built once, on the first
// DosGetInfoBlocks call, and the process block points into them from then on; the thread block is
// refilled per call. Program names go through ResolveProgram, which DosQueryAppType uses to decide
// whether a program exists. DosQueryModuleName turns the executable's Linux path back into a
// platform path.
extern char** environ;

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to an executable passes; a folder, which may also carry
  // the execute bit, fails on S_ISREG.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The command line as the platform lays it out: the program name, NUL, the
// arguments separated by blanks, NUL, NUL.
std::vector<char> CommandBlock() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string arg;
  for (char c : raw) {
    // Each argument ends with a NUL in /proc, so the last one is stored by its own terminator and
    // empty arguments are kept.
    if (c == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += c;
    }
  }
  std::vector<char> block;
  if (!args.empty()) block.assign(args[0].begin(), args[0].end());
  block.push_back(0);
  for (size_t i = 1; i < args.size(); ++i) {
    // The blank goes only between arguments: prog, a, b becomes "prog", NUL, "a b", NUL, NUL. With
    // no arguments the name is followed by three NULs.
    if (i > 1) block.push_back(' ');
    block.insert(block.end(), args[i].begin(), args[i].end());
  }
  block.push_back(0);
  block.push_back(0);
  return block;
}

std::vector<char> EnvironmentBlock() {
  std::vector<char> block;
  // The + 1 copies each string's own NUL; the extra NUL after the loop marks the end of the list.
  for (char** e = environ; e && *e; ++e) block.insert(block.end(), *e, *e + strlen(*e) + 1);
  block.push_back(0);
  return block;
}

}  // namespace

namespace dos {

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink adds no terminating NUL, so the string is built from the returned length.
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

std::string UserConfigFolder() {
  std::string config;
  if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else {
    const char* home = getenv("HOME");
    if (!home || !*home) {
      const passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : "/";
    }
    config = std::string(home) + "/.config";
  }
  return config + "/picmoor";
}

APIRET ResolveProgram(const std::string& name, std::string& linuxPath) {
  if (name.empty()) return ERROR_FILE_NOT_FOUND;
  bool platform = name.find('\\') != std::string::npos || (name.size() >= 2 && name[1] == ':');
  // A relative name with a slash, such as bin/tool, is also resolved as a platform path, against
  // the current drive and folder; only a bare name reaches the PATH search.
  if (platform || (name[0] != '/' && name.find('/') != std::string::npos)) {
    std::string path;
    if (ToLinuxPath(name, path) != NO_ERROR || !IsExecutableFile(path)) return ERROR_FILE_NOT_FOUND;
    linuxPath = path;
    return NO_ERROR;
  }
  if (name[0] == '/') {
    if (!IsExecutableFile(name)) return ERROR_FILE_NOT_FOUND;
    linuxPath = name;
    return NO_ERROR;
  }
  const char* env = getenv("PATH");
  std::istringstream dirs(env ? env : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH means the current folder.
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (IsExecutableFile(candidate)) {
      linuxPath = candidate;
      return NO_ERROR;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace dos

APIRET DosQueryAppType(PCSZ pszName, PULONG pFlags) {
  dos::Checkpoint();
  if (!pszName || !pFlags) return ERROR_INVALID_PARAMETER;
  std::string path;
  APIRET rc = dos::ResolveProgram(pszName, path);
  if (rc != NO_ERROR) return rc;
  *pFlags = FAPPTYP_WINDOWAPI;
  return NO_ERROR;
}

APIRET DosGetInfoBlocks(PTIB* pptib, PPIB* pppib) {
  dos::Checkpoint();
  // These two must be initialised before pib, which keeps their data() pointers; neither vector
  // may be changed afterwards.
  static std::vector<char> command = CommandBlock();
  static std::vector<char> environment = EnvironmentBlock();
  static PIB pib{static_cast<ULONG>(getpid()), static_cast<ULONG>(getppid()), 0, command.data(),
                 environment.data(), 0, 3};
  // One pair per thread, so the pointer handed out stays valid until that thread ends and another
  // thread's call does not overwrite it.
  thread_local TIB2 tib2{};
  thread_local TIB tib{};
  if (pptib) {
    auto& registry = dos::ThreadRegistry::Instance();
    auto record = registry.Current();
    // DosSetPriority changes class and level under this lock, so the two are read as a matching
    // pair.
    std::lock_guard guard(registry.Lock());
    tib2.tib2_ultid = record->tid;
    // Class above the low byte, level in it: class 2 with level 5 gives 0x205.
    tib2.tib2_ulpri = (record->priorityClass << 8) | static_cast<ULONG>(record->delta);
    tib.tib_ptib2 = &tib2;
    tib.tib_ordinal = record->tid;
    *pptib = &tib;
  }
  if (pppib) *pppib = &pib;
  return NO_ERROR;
}

APIRET DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch) {
  dos::Checkpoint();
  if (hmod != 0) return ERROR_INVALID_HANDLE;
  if (!pch) return ERROR_INVALID_PARAMETER;
  std::string exe = dos::ExecutablePath();
  std::string name;
  if (exe.empty() || !dos::ToPlatformPath(exe, name)) return ERROR_FILE_NOT_FOUND;
  if (name.size() + 1 > cbName) return ERROR_BUFFER_OVERFLOW;
  memcpy(pch, name.c_str(), name.size() + 1);
  return NO_ERROR;
}
