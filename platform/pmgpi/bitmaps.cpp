// Bitmaps: creation, selection, scan-line transfer, header query, deletion.
#include <algorithm>
#include <cstring>

#include "doscalls/thread_control.h"
#include "objects.h"
#include "row_format.h"

using gpi::Bitmaps;
using gpi::PresentationSpaces;

namespace {

// Each bitmap is a block of 32-bit pels kept top row first, whatever bit count its header states,
// and scan lines are converted on the way in and out. Handles resolve to shared pointers, so a
// bitmap deleted on another thread lives on until the call using it returns. GpiSetBitmapBits and
// GpiQueryBitmapBits reach the pels through the presentation space in which the bitmap is
// selected. A selection is recorded on both sides, in the space and in the bitmap's selectedIn,
// and changes under the selection mutex, which is taken before the space's own.
constexpr ULONG kMaxSide = 65535;

// Converts scans [start, start + count) counted from the bottom, reading
// rowBytes per scan from the buffer.
void StoreScans(gpi::Bitmap& bitmap, gpi::RowFormat format, LONG start, LONG count, const BYTE* buffer) {
  // A format without a width takes the bitmap's; this has to come before RowBytes, which works out
  // the buffer's stride from it.
  if (format.width == 0) format.width = static_cast<ULONG>(bitmap.cx);
  const size_t rowBytes = gpi::RowBytes(format.width, format.bitCount);
  // Surplus columns of a wider buffer are skipped, and a narrower one leaves the right part of
  // each row as it was.
  const size_t pels = std::min<size_t>(format.width, static_cast<size_t>(bitmap.cx));
  for (LONG i = 0; i < count; ++i) {
    const LONG scan = start + i;
    // Scan 0 is the bottom row but the last in memory: in a bitmap 10 high, scan 0 goes to row 9
    // and scan 9 to row 0. The cast makes the product size_t, as it can exceed a LONG.
    uint32_t* row = bitmap.pels.get() + static_cast<size_t>(bitmap.cy - 1 - scan) * bitmap.cx;
    gpi::RowToPels(format, buffer + static_cast<size_t>(i) * rowBytes, row, pels);
  }
}

// The bitmap selected in a memory presentation space.
std::shared_ptr<gpi::Bitmap> SelectedBitmap(HPS hps) {
  auto ps = PresentationSpaces().Find(hps);
  if (!ps) return nullptr;
  // The lock covers only the copy of the pointer; the caller then works on the pels without it,
  // and its reference keeps the bitmap alive.
  std::lock_guard lock(ps->mutex);
  return ps->bitmap;
}

// Clamps a scan range to the bitmap; false when it starts outside.
bool ClampScans(const gpi::Bitmap& bitmap, LONG start, LONG& count) {
  if (start < 0 || count < 0 || start >= bitmap.cy) return false;
  // Subtracting avoids start + count, which could overflow. With cy 100, start 90 and count 50
  // this leaves 10, and the transfer calls return that number.
  count = std::min(count, bitmap.cy - start);
  return true;
}

}  // namespace

namespace gpi {

HBITMAP AddBitmap(const BITMAPINFOHEADER2& header) {
  // The cap keeps the casts to LONG below positive. At the limit a bitmap has 4294836225 pels, too
  // many for a LONG, so sizes are computed in size_t.
  if (header.cx == 0 || header.cy == 0 || header.cx > kMaxSide || header.cy > kMaxSide) return NULLHANDLE;
  if (RowBytes(header.cx, header.cBitCount) == 0) return NULLHANDLE;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->cx = static_cast<LONG>(header.cx);
  bitmap->cy = static_cast<LONG>(header.cy);
  bitmap->pels = AllocatePels(bitmap->cx, bitmap->cy);
  if (!bitmap->pels) return NULLHANDLE;
  // Kept as given, since GpiQueryBitmapInfoHeader answers from it.
  bitmap->header = header;
  return Bitmaps().Add(std::move(bitmap));
}

// Copies the pels out top row first, without padding. On failure cx and cy are left alone, and
// running out of memory for the copy gives FALSE instead of an exception.
BOOL QueryBitmapPels(HBITMAP hbm, std::vector<uint32_t>& pels, LONG& cx, LONG& cy) {
  auto bitmap = Bitmaps().Find(hbm);
  if (!bitmap) return FALSE;
  try {
    pels.assign(bitmap->pels.get(), bitmap->pels.get() + static_cast<size_t>(bitmap->cx) * bitmap->cy);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  cx = bitmap->cx;
  cy = bitmap->cy;
  return TRUE;
}

// Expects cx * cy pels in the layout QueryBitmapPels delivers. The top byte of each is dropped, so
// 0xFF102030 is stored as 0x102030.
HBITMAP CreateBitmapFromPels(const uint32_t* pels, LONG cx, LONG cy) {
  if (!pels || cx <= 0 || cy <= 0) return NULLHANDLE;
  BITMAPINFOHEADER2 header{};
  header.cbFix = sizeof header;
  header.cx = static_cast<ULONG>(cx);
  header.cy = static_cast<ULONG>(cy);
  header.cPlanes = 1;
  header.cBitCount = 32;
  HBITMAP hbm = AddBitmap(header);
  if (auto bitmap = Bitmaps().Find(hbm))
    for (size_t i = 0, n = static_cast<size_t>(cx) * cy; i < n; ++i) bitmap->pels[i] = pels[i] & 0xFFFFFF;
  return hbm;
}

}  // namespace gpi

HBITMAP GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER2 pbmpNew, ULONG flOptions, PBYTE pbInitData,
                        PBITMAPINFO2 pbmiInfoTable) {
  dos::Checkpoint();
  if (!pbmpNew || !PresentationSpaces().Find(hps)) return NULLHANDLE;
  // The fields up to cBitCount are always there; the rest only as far as the
  // caller's cbFix says.
  BITMAPINFOHEADER2 header{};
  // The upper bound keeps a large cbFix from overrunning the local header; fields the caller did
  // not give stay zero.
  const size_t given = std::clamp<size_t>(pbmpNew->cbFix, offsetof(BITMAPINFOHEADER2, ulCompression), sizeof header);
  std::memcpy(&header, pbmpNew, given);
  gpi::RowFormat format;
  // Checked before the bitmap is added, so that bad initial data leaves no handle behind.
  if ((flOptions & CBM_INIT) && (!pbInitData || !gpi::DescribeRows(pbmiInfoTable, format))) return NULLHANDLE;
  HBITMAP hbm = gpi::AddBitmap(header);
  if (hbm && (flOptions & CBM_INIT))
    StoreScans(*Bitmaps().Find(hbm), format, 0, static_cast<LONG>(header.cy), pbInitData);
  return hbm;
}

HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm) {
  dos::Checkpoint();
  auto ps = PresentationSpaces().Find(hps);
  if (!ps) return HBM_ERROR;
  std::shared_ptr<gpi::Bitmap> bitmap;
  // NULLHANDLE is a valid request: it deselects the current bitmap and leaves the space without
  // one.
  if (hbm != NULLHANDLE && !(bitmap = Bitmaps().Find(hbm))) return HBM_ERROR;
  std::lock_guard lock(gpi::SelectionMutex());
  std::lock_guard psLock(ps->mutex);
  if (ps->onSurface) return HBM_ERROR;
  const HBITMAP previous = ps->bitmapHandle;
  // A bitmap can be selected in one space at a time; selecting it again where it already is
  // succeeds.
  if (bitmap && bitmap->selectedIn != NULLHANDLE && bitmap->selectedIn != hps) return HBM_ERROR;
  // The old bitmap is released before the new one is marked. In the other order, reselecting the
  // same bitmap would end with selectedIn cleared.
  if (ps->bitmap) ps->bitmap->selectedIn = NULLHANDLE;
  ps->bitmap = bitmap;
  ps->bitmapHandle = hbm;
  if (bitmap) bitmap->selectedIn = hps;
  return previous;
}

LONG GpiSetBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer, PBITMAPINFO2 pbmiInfoTable) {
  dos::Checkpoint();
  auto bitmap = SelectedBitmap(hps);
  gpi::RowFormat format;
  if (!bitmap || !pbBuffer || !gpi::DescribeRows(pbmiInfoTable, format)) return GPI_ALTERROR;
  if (!ClampScans(*bitmap, lScanStart, lScans)) return GPI_ALTERROR;
  StoreScans(*bitmap, format, lScanStart, lScans, pbBuffer);
  return lScans;
}

LONG GpiQueryBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer, PBITMAPINFO2 pbmiInfoTable) {
  dos::Checkpoint();
  auto bitmap = SelectedBitmap(hps);
  if (!bitmap || !pbBuffer || !pbmiInfoTable) return GPI_ALTERROR;
  const USHORT bits = pbmiInfoTable->cBitCount;
  if (bits != 24 && bits != 32) return GPI_ALTERROR;
  if (!ClampScans(*bitmap, lScanStart, lScans)) return GPI_ALTERROR;
  // Rows as wide as the bitmap: the caller sized the buffer from its header.
  const size_t rowBytes = gpi::RowBytes(static_cast<ULONG>(bitmap->cx), bits);
  for (LONG i = 0; i < lScans; ++i) {
    const LONG scan = lScanStart + i;
    const uint32_t* row = bitmap->pels.get() + static_cast<size_t>(bitmap->cy - 1 - scan) * bitmap->cx;
    gpi::PelsToRow(bits, row, static_cast<size_t>(bitmap->cx), pbBuffer + static_cast<size_t>(i) * rowBytes,
                   rowBytes);
  }
  return lScans;
}

BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData) {
  dos::Checkpoint();
  auto bitmap = Bitmaps().Find(hbm);
  if (!bitmap || !pbmpData || pbmpData->cbFix < offsetof(BITMAPINFOHEADER2, ulCompression)) return FALSE;
  // Saved because the copy overwrites the caller's cbFix with the one from the stored header.
  const ULONG cbFix = pbmpData->cbFix;
  std::memcpy(pbmpData, &bitmap->header, std::min<size_t>(cbFix, sizeof(BITMAPINFOHEADER2)));
  pbmpData->cbFix = cbFix;
  return TRUE;
}

BOOL GpiDeleteBitmap(HBITMAP hbm) {
  dos::Checkpoint();
  // Held so that selectedIn cannot change between the test and the removal; a selected bitmap is
  // refused.
  std::lock_guard lock(gpi::SelectionMutex());
  auto bitmap = Bitmaps().Find(hbm);
  if (!bitmap || bitmap->selectedIn != NULLHANDLE) return FALSE;
  Bitmaps().Remove(hbm);
  return TRUE;
}
