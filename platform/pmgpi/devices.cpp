// Memory device contexts and presentation spaces, on bitmaps or on window
// surfaces.
#include <cstring>

#include "doscalls/thread_control.h"
#include "objects.h"

using gpi::DeviceContexts;
using gpi::PresentationSpaces;

// Opens memory device contexts, ties at most one presentation space to each, and makes the spaces
// that draw on a window surface. A context and its space hold each other's handles, not pointers,
// so either can go first and clears its handle in the other. A memory space is set up by
// DevOpenDC, then GpiCreatePS, then GpiSetBitmap. These links change under the selection mutex,
// taken before a space's own.
HDC DevOpenDC(HAB, LONG lType, PCSZ, LONG lCount, PDEVOPENDATA pdopData, HDC) {
  dos::Checkpoint();
  if (lType != OD_MEMORY) return NULLHANDLE;
  // The second item, when given, names the driver; only the display's exists.
  if (pdopData && lCount >= 2 && pdopData[1] && std::strcmp(pdopData[1], "DISPLAY") != 0) return NULLHANDLE;
  return DeviceContexts().Add(std::make_shared<gpi::DeviceContext>());
}

HDC DevCloseDC(HDC hdc) {
  dos::Checkpoint();
  // Out of the table first, so a second close of the same handle gets DEV_ERROR.
  auto dc = DeviceContexts().Remove(hdc);
  if (!dc) return DEV_ERROR;
  std::lock_guard lock(gpi::SelectionMutex());
  if (dc->associated)
    if (auto ps = PresentationSpaces().Find(dc->associated)) {
      std::lock_guard psLock(ps->mutex);
      // The space stays in its table without a context and still has to go through GpiDestroyPS.
      ps->hdc = NULLHANDLE;
    }
  return DEV_OK;
}

HPS GpiCreatePS(HAB, HDC hdc, PSIZEL, ULONG flOptions) {
  dos::Checkpoint();
  if (!(flOptions & GPIA_ASSOC)) return NULLHANDLE;
  auto dc = DeviceContexts().Find(hdc);
  if (!dc) return NULLHANDLE;
  std::lock_guard lock(gpi::SelectionMutex());
  // Tested under the lock, so two threads cannot both attach a space to this context.
  if (dc->associated) return NULLHANDLE;
  auto ps = std::make_shared<gpi::PresentationSpace>();
  ps->hdc = hdc;
  HPS hps = PresentationSpaces().Add(ps);
  dc->associated = hps;
  return hps;
}

BOOL GpiDestroyPS(HPS hps) {
  dos::Checkpoint();
  auto ps = PresentationSpaces().Remove(hps);
  if (!ps) return FALSE;
  std::lock_guard lock(gpi::SelectionMutex());
  std::lock_guard psLock(ps->mutex);
  // Destroying a space releases the bitmap selected in it.
  if (ps->bitmap) ps->bitmap->selectedIn = NULLHANDLE;
  // Drops only this reference; the bitmap keeps its handle and can now be selected elsewhere or
  // deleted.
  ps->bitmap.reset();
  // If the context was closed first, DevCloseDC has already set hdc to NULLHANDLE.
  if (auto dc = DeviceContexts().Find(ps->hdc)) dc->associated = NULLHANDLE;
  return TRUE;
}

BOOL GpiQueryCurrentPosition(HPS hps, PPOINTL pptlPoint) {
  dos::Checkpoint();
  auto ps = PresentationSpaces().Find(hps);
  if (!ps || !pptlPoint) return FALSE;
  std::lock_guard lock(ps->mutex);
  *pptlPoint = ps->position;
  return TRUE;
}

namespace gpi {

HPS CreateSurfacePS(const Surface& surface, POINTL origin, RECTL clip) {
  auto ps = std::make_shared<PresentationSpace>();
  // Marks the space as one for SetSurfacePS and SetSurfacePSClip; GpiSetBitmap refuses it.
  ps->onSurface = true;
  ps->surface = surface;
  ps->origin = origin;
  ps->surfaceClip = {clip};
  return PresentationSpaces().Add(ps);
}

BOOL SetSurfacePS(HPS hps, const Surface& surface, POINTL origin, RECTL clip) {
  auto ps = PresentationSpaces().Find(hps);
  if (!ps) return FALSE;
  std::lock_guard lock(ps->mutex);
  if (!ps->onSurface) return FALSE;
  // Surface, origin and clip change under one lock, so a reader holding it never pairs a new
  // surface with an old origin.
  ps->surface = surface;
  ps->origin = origin;
  ps->surfaceClip = {clip};
  return TRUE;
}

BOOL SetSurfacePSClip(HPS hps, const std::vector<RECTL>& clip) {
  auto ps = PresentationSpaces().Find(hps);
  if (!ps) return FALSE;
  std::lock_guard lock(ps->mutex);
  if (!ps->onSurface) return FALSE;
  ps->surfaceClip = clip;
  return TRUE;
}

}  // namespace gpi
