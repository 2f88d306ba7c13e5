// Drag services: dragging files out of a window.
#pragma once

#include "os2types.h"

BOOL DrgDragFiles(HWND hwnd, PCSZ* apszFiles, PCSZ* apszTypes, PCSZ* apszTargets, ULONG cFiles, HPOINTER hptrDrag,
                  ULONG vkTerm, BOOL fSourceRender, ULONG ulReserved);
