// DosStartSession: the program in a process and process group of its own,
// started without a shell, in the current folder, with the inherited
// environment. The browser never waits; a reaper collects each child so
// that none is left a zombie.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <thread>
#include <vector>

#include "doscalls/doscalls.h"
#include "doscalls/paths.h"
#include "doscalls/recorded_list.h"
#include "doscalls/thread_control.h"
#include "sesmgr/sesmgr.h"
#include "command_line.h"

extern char** environ;

namespace {

dos::RecordedList started("sessions");

// Waits for this one child only, so that no other part of the process
// loses the status of a child of its own.
void Reap(pid_t pid) {
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

APIRET DosStartSession(PSTARTDATA psd, PULONG pidSession, PPID ppid) {
  dos::Checkpoint();
  if (!psd) return ERROR_INVALID_PARAMETER;
  std::string name = psd->PgmName ? psd->PgmName : "";
  std::string program;
  APIRET rc = dos::ResolveProgram(name, program);
  if (rc != NO_ERROR) return rc;

  auto args = sesmgr::SplitArguments(psd->PgmInputs ? reinterpret_cast<const char*>(psd->PgmInputs) : "");
  std::vector<std::string> argvText{name};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::string cwd;
  char cwdBuf[PATH_MAX];
  if (getcwd(cwdBuf, sizeof cwdBuf)) cwd = cwdBuf;
  std::string platformCwd;
  dos::ToPlatformPath(cwd, platformCwd);

  SpawnSetup setup;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  // Standard input and output may carry the driver protocol: the session
  // reads nothing and writes its output where our errors go.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, 2, 1);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, cwd.c_str());

  pid_t pid = 0;
  int err = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (err != 0) return err == ENOEXEC ? ERROR_BAD_EXE_FORMAT : err == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  Reap(pid);

  started.Add({{"program", name}, {"argv", args}, {"cwd", platformCwd}, {"pid", pid}});
  if (pidSession) *pidSession = static_cast<ULONG>(pid);
  if (ppid) *ppid = static_cast<PID>(pid);
  return NO_ERROR;
}
