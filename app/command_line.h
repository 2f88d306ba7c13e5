// The options a Linux user expects of a program on its command line.
#pragma once

#include "os2types.h"

// Reads the options (--help, -h, --version; "--" ends them) and finds the
// start argument: the first other argument, or nullptr. Returns -1 when the
// program is to run, else the exit code: 0 after the help or the version,
// 2 after an unknown option.
int ReadCommandLine(int argc, char* argv[], PCSZ* startArgument);
