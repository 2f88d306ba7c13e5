// Handing files on: programs and the clipboard.
#pragma once

#include "app/app_state.h"

VOID FillProgramSpin(HWND hwndClient);
APIRET LaunchProgram(PCSZ pszCommand, PCSZ pszPath);
VOID CopyImageToClipboard(HAB hab);
VOID CopyNameToClipboard(HWND hwndClient);
