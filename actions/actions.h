// Handing files on: programs and the clipboard.
#pragma once

#include "app/app_state.h"

VOID FillProgramSpin(HWND hwndClient);
APIRET LaunchProgram(PCSZ pszCommand, PCSZ pszPath);
VOID CopyImageToClipboard(HAB hab);
VOID CopyNameToClipboard(HWND hwndClient);
// The text of the file list's selected entry into a 260-byte buffer; FALSE,
// with the buffer untouched, when nothing is selected.
BOOL QuerySelectedFile(HWND hwndClient, PCHAR pszName);
// The full path name of the selected entry, resolved against the current
// folder, into a zero-filled 260-byte buffer; FALSE when nothing is
// selected or the full name cannot be formed (it would not fit, for one).
BOOL QuerySelectedFullName(HWND hwndClient, PCHAR pszFullName);
