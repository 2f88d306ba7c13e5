// The drive box, the lists, the title and navigation.
#pragma once

#include "app/app_state.h"

// Names the fill and navigation steps behind the client's drive, mask and list controls;
// REFRESH_FOLDER refills both lists, REFRESH_FILES leaves the directory list alone.
#define REFRESH_FOLDER 0
#define REFRESH_FILES 1

VOID FillMaskBox(HWND hwndClient);
VOID FillDirList(HWND hwndClient);
VOID FillFileList(HWND hwndClient);
VOID UpdateTitle(HWND hwndClient);
VOID RefreshLists(HWND hwndClient, BYTE mode);
VOID FillDriveBox(HWND hwndClient);
VOID OnDriveSelected(HWND hwndClient, HWND hwndDriveBox);
VOID OnDirEntered(HWND hwndClient, HWND hwndDirList);
VOID SetStartDirectory(PCSZ pszArgument);
