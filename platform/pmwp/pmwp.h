// Workplace services: the user profile and desktop objects.
#pragma once

#include "os2types.h"

BOOL WinStoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd);
BOOL WinRestoreWindowPos(PCSZ pszAppName, PCSZ pszKeyName, HWND hwnd);

#define OPEN_UNKNOWN (-1)
#define OPEN_DEFAULT 0
#define OPEN_CONTENTS 1
#define OPEN_SETTINGS 2
#define OPEN_HELP 3
#define OPEN_RUNNING 4
#define OPEN_PROMPTDLG 5
#define OPEN_PALETTE 121
#define OPEN_TREE 101
#define OPEN_DETAILS 102

// Gives 0 when the id is null, empty or names nothing that exists.
HOBJECT WinQueryObject(PCSZ pszObjectID);
// Gives FALSE for an unknown handle or when the display does not open the object.
BOOL WinOpenObject(HOBJECT hObject, ULONG ulView, BOOL fFlag);
