// The configuration file: the user's own, or the system-wide one beside
// the executable.
#pragma once

#include "app/app_state.h"

APIRET LoadConfig(VOID);
// Fills the settings and tables from the text of a configuration file (the
// text ends at its first NUL); the buffer is cut up in place.
VOID ParseConfigText(PCHAR text);
