// The loader thread: one image file at a time into a bitmap.
#pragma once

#include "app/app_state.h"

VOID LoaderThread(PVOID pClientWindow);
// The bytes of one translated row: 4 * ceil(width * bitCount / 32).
ULONG RowStride(ULONG width, ULONG bitCount);
