// The preview canvas and its context menu.
#pragma once

#include "app/app_state.h"

MRESULT CanvasWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
VOID DragSelectedFile(HWND hwndClient);
VOID ShowPopupMenu(HWND hwndCanvas, HWND hwndClient, POINTL point);
VOID DoMenuCommand(HWND hwndClient, ULONG id);
// Where a cx × cy preview stands in the 160 × 160 canvas: lower-left x0, y0.
VOID FitPreview(ULONG cx, ULONG cy, PULONG px0, PULONG py0);
