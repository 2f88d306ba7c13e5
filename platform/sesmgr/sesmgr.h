// Session manager: programs started in sessions (processes) of their own.
#pragma once

#include "os2types.h"

#define SSF_RELATED_INDEPENDENT 0
#define SSF_RELATED_CHILD 1
#define SSF_FGBG_FORE 0
#define SSF_FGBG_BACK 1
#define SSF_TRACEOPT_NONE 0
#define SSF_INHERTOPT_SHELL 0
#define SSF_INHERTOPT_PARENT 1
#define SSF_TYPE_DEFAULT 0

typedef struct _STARTDATA {
  USHORT Length;
  USHORT Related;
  USHORT FgBg;
  USHORT TraceOpt;
  PSZ PgmTitle;
  PSZ PgmName;
  PBYTE PgmInputs;
  PBYTE TermQ;
  PBYTE Environment;
  USHORT InheritOpt;
  USHORT SessionType;
} STARTDATA, *PSTARTDATA;

// Needs a non-null psd, else ERROR_INVALID_PARAMETER. The two result pointers may be null; both
// receive the same process id, and only once the program has started.
APIRET DosStartSession(PSTARTDATA psd, PULONG pidSession, PPID ppid);
