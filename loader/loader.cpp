// The loader thread: takes one file name per request, decodes the file
// through the multimedia image I/O procedures into a bitmap and answers
// every request with exactly one UM_IMAGE_LOADED.
#include "loader/loader.h"

#include <cstring>

#include "doscalls/doscalls.h"
#include "mmio/mmio.h"
#include "pmgpi/pmgpi.h"
#include "pmwin/pmwin.h"

namespace {

// Sizes travel in 16-bit fields of the reply; anything larger cannot be
// described to the client, and the stride and row count would be wrong.
constexpr ULONG kLargestSide = 0xFFFF;

struct LoadResult {
  HBITMAP hbm = NULLHANDLE;
  ULONG cx = 0;
  ULONG cy = 0;
};

// Identification must name a real image procedure that can translate.
BOOL IsReadableImage(PCSZ name, PMMFORMATINFO info) {
  FOURCC storageSystem = 0;
  std::memset(info, 0, sizeof(*info));
  if (static_cast<LONG>(mmioIdentifyFile(name, nullptr, info, &storageSystem, 0, 0)) == MMIO_ERROR) return FALSE;
  if (info->fccIOProc == FOURCC_DOS) return FALSE;
  if (info->ulMediaType != MMIO_MEDIATYPE_IMAGE) return FALSE;
  return (info->ulFlags & MMIO_CANREADTRANSLATED) != 0;
}

// Rows arrive bottom row first, so the i-th row read is scan line i.
VOID ReadRows(HMMIO hmmio, HAB hab, MMIMAGEHEADER* header, LoadResult* result) {
  HDC hdc = NULLHANDLE;
  HPS hps = CreateMemoryPS(hab, SIZEL{0, 0}, &hdc);

  result->cx = header->mmbiHeader.cx & 0xFFFF;
  result->cy = header->mmbiHeader.cy & 0xFFFF;
  ULONG stride = RowStride(result->cx, header->mmbiHeader.cBitCount);

  PVOID rowBuffer = nullptr;
  if (DosAllocMem(&rowBuffer, stride, PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR) rowBuffer = nullptr;

  // Without a row buffer there is nothing to fill a bitmap with: answer
  // without one rather than hand over an empty picture.
  if (rowBuffer != nullptr) {
    result->hbm = GpiCreateBitmap(hps, &header->mmbiHeader, 0, nullptr, nullptr);
    GpiSetBitmap(hps, result->hbm);
    auto* rowFormat = reinterpret_cast<PBITMAPINFO2>(&header->mmbiHeader);
    for (ULONG i = 0; i < result->cy; ++i) {
      mmioRead(hmmio, static_cast<PCHAR>(rowBuffer), static_cast<LONG>(stride));
      GpiSetBitmapBits(hps, static_cast<LONG>(i), 1, static_cast<PBYTE>(rowBuffer), rowFormat);
    }
    DosFreeMem(rowBuffer);
  }

  DestroyMemoryPS(hps, hdc);
}

LoadResult LoadImage(HAB hab, PCSZ requested) {
  LoadResult result;
  if (requested == nullptr) return result;

  CHAR name[CCHMAXPATH];
  std::strncpy(name, requested, sizeof(name) - 1);
  name[sizeof(name) - 1] = '\0';
  if (name[0] == '\0') return result;

  FILESTATUS3 status;
  if (DosQueryPathInfo(name, FIL_STANDARD, &status, sizeof(status)) != NO_ERROR || status.cbFile == 0) return result;

  MMFORMATINFO format;
  if (!IsReadableImage(name, &format)) return result;

  MMIOINFO openInfo;
  std::memset(&openInfo, 0, sizeof(openInfo));
  openInfo.fccIOProc = format.fccIOProc;
  openInfo.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  HMMIO hmmio = mmioOpen(name, &openInfo, MMIO_READ | MMIO_DENYWRITE | MMIO_NOIDENTIFY);
  if (hmmio == NULLHANDLE) return result;

  MMIMAGEHEADER header;
  std::memset(&header, 0, sizeof(header));
  LONG bytesRead = 0;
  if (mmioGetHeader(hmmio, &header, sizeof(header), &bytesRead, 0, 0) != MMIO_SUCCESS ||
      header.mmbiHeader.cx > kLargestSide || header.mmbiHeader.cy > kLargestSide) {
    mmioClose(hmmio, 0);
    return result;
  }

  ReadRows(hmmio, hab, &header, &result);
  mmioClose(hmmio, 0);
  return result;
}

}  // namespace

VOID LoaderThread(PVOID pClientWindow) {
  HWND client = static_cast<HWND>(reinterpret_cast<uintptr_t>(pClientWindow));
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinPostMsg(client, UM_LOADER_READY, MPFROMLONG(hmq), MPVOID);

  QMSG qmsg;
  while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
    if (qmsg.msg != UM_LOAD_IMAGE) continue;
    LoadResult result = LoadImage(hab, static_cast<PCSZ>(PVOIDFROMMP(qmsg.mp1)));
    WinPostMsg(client, UM_IMAGE_LOADED, MPFROMLONG(result.hbm), MPFROM2SHORT(result.cx, result.cy));
  }

  WinPostMsg(client, UM_LOADER_ENDED, MPVOID, MPVOID);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}
