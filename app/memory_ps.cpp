// A memory presentation space compatible with the screen, for the steps
// that draw into a bitmap of their own (the loader, the clipboard copy).
#include "app/app_state.h"
#include "pmgpi/pmgpi.h"

HPS CreateMemoryPS(HAB hab, SIZEL size, HDC* phdc) {
  CHAR deviceName[] = "DISPLAY";
  PSZ devOpenData[2] = {nullptr, deviceName};
  *phdc = DevOpenDC(hab, OD_MEMORY, "*", 2, devOpenData, NULLHANDLE);
  return GpiCreatePS(hab, *phdc, &size, PU_PELS | GPIF_DEFAULT | GPIT_MICRO | GPIA_ASSOC);
}

VOID DestroyMemoryPS(HPS hps, HDC hdc) {
  GpiSetBitmap(hps, NULLHANDLE);
  GpiDestroyPS(hps);
  DevCloseDC(hdc);
}
