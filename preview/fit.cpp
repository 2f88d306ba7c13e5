// Where a preview stands in the 160 × 160 canvas, its proportions kept.
#include "preview/preview.h"

namespace {
constexpr ULONG kFitSide = 160;
}

VOID FitPreview(ULONG cx, ULONG cy, PULONG px0, PULONG py0) {
  // A bitmap with no size has nothing to fit: an empty target at the centre.
  if (cx == 0 && cy == 0) {
    *px0 = kFitSide >> 1;
    *py0 = kFitSide >> 1;
    return;
  }
  if (cx > cy) {
    *px0 = 0;
    *py0 = (kFitSide - cy * kFitSide / cx) >> 1;
  } else {
    *px0 = (kFitSide - cx * kFitSide / cy) >> 1;
    *py0 = 0;
  }
}
