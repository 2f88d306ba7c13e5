// Composing the command line of a configured program for one file or folder.
#pragma once

#include "os2types.h"

// Splits `command` at its first blank into the program name and its leading
// parameters, and appends `path` as exactly one more argument: quoted for
// the session service's argument splitting, and prefixed with "./" when it
// begins with "-" so that it cannot act as an option. Both results point
// into `line`. FALSE, with nothing composed, when the whole line (program,
// blank, parameters) would not fit 259 characters.
BOOL ComposeCommandLine(PCSZ command, PCSZ path, CHAR (&line)[CCHMAXPATH], PSZ* program, PSZ* inputs);
