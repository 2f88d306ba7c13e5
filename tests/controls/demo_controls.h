// The controls of the demo frame: one of each class, laid out in a 424 × 194
// client as the program lays out its own, with items, a selection and the
// focus on the file list.
#pragma once

#include "pmwin/pmwin.h"

void FillWithOneControlOfEachClass(HWND client);
