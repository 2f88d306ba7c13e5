// Starting a configured program on a file or on the current folder.
#include "actions/actions.h"
#include "actions/command_line.h"
#include "doscalls/doscalls.h"
#include "sesmgr/sesmgr.h"

// Composes the command line, checks that the program's type can be determined, then starts it as
// an independent foreground session. The first step that fails ends the launch and its code is
// returned. The program and input pointers lead into the local line buffer, which must therefore
// last until DosStartSession returns.
APIRET LaunchProgram(PCSZ pszCommand, PCSZ pszPath) {
  CHAR line[CCHMAXPATH];
  PSZ program = nullptr;
  PSZ inputs = nullptr;
  if (!ComposeCommandLine(pszCommand, pszPath, line, &program, &inputs)) return ERROR_FILENAME_EXCED_RANGE;

  ULONG appType = 0;
  if (APIRET rc = DosQueryAppType(program, &appType); rc != NO_ERROR) return rc;

  STARTDATA start = {};
  start.Length = 32;
  start.Related = SSF_RELATED_INDEPENDENT;
  start.FgBg = SSF_FGBG_FORE;
  start.TraceOpt = SSF_TRACEOPT_NONE;
  start.PgmName = program;
  start.PgmInputs = reinterpret_cast<PBYTE>(inputs);
  start.InheritOpt = SSF_INHERTOPT_PARENT;
  start.SessionType = SSF_TYPE_DEFAULT;

  ULONG session = 0;
  PID pid = 0;
  return DosStartSession(&start, &session, &pid);
}
