// Graphics services: device contexts, presentation spaces, bitmaps, blits,
// lines and text.
#pragma once

#include "os2types.h"

// ---- colour indices
#define CLR_FALSE (-5L)
#define CLR_TRUE (-4L)
// The foreground colour a new presentation space starts with; CLR_BACKGROUND is its initial
// background colour.
#define CLR_DEFAULT (-3L)
#define CLR_WHITE (-2L)
#define CLR_BLACK (-1L)
// In RGB mode the number is taken as the colour itself, so 0 then means black and not the
// background.
#define CLR_BACKGROUND 0L
#define CLR_BLUE 1L
#define CLR_RED 2L
#define CLR_PINK 3L
#define CLR_GREEN 4L
#define CLR_CYAN 5L
#define CLR_YELLOW 6L
#define CLR_NEUTRAL 7L
#define CLR_DARKGRAY 8L
#define CLR_DARKBLUE 9L
#define CLR_DARKRED 10L
#define CLR_DARKPINK 11L
#define CLR_DARKGREEN 12L
#define CLR_DARKCYAN 13L
#define CLR_BROWN 14L
#define CLR_PALEGRAY 15L

// ---- device contexts
#define OD_QUEUED 2
#define OD_DIRECT 5
#define OD_INFO 6
#define OD_METAFILE 7
#define OD_MEMORY 8

typedef struct _DEVOPENSTRUC {
  PSZ pszLogAddress;
  PSZ pszDriverName;
  PVOID pdriv;
  PSZ pszDataType;
} DEVOPENSTRUC, *PDEVOPENSTRUC;
// The members of DEVOPENSTRUC are all pointers, so the structure can be passed as this array
// through a cast. Their order therefore matters, and lCount tells how many leading members are
// supplied.
typedef PSZ* PDEVOPENDATA;

HDC DevOpenDC(HAB hab, LONG lType, PCSZ pszToken, LONG lCount, PDEVOPENDATA pdopData, HDC hdcComp);
HDC DevCloseDC(HDC hdc);

// ---- presentation spaces
#define PU_ARBITRARY 0x0004
// The PU_, GPIF_, GPIT_ and GPIA_ values are combined with OR in flOptions: PU_PELS, GPIT_MICRO
// and GPIA_ASSOC together make 0x5008. The options with value 0 cannot be tested with a mask.
#define PU_PELS 0x0008
#define GPIF_DEFAULT 0x0000
#define GPIT_NORMAL 0x0000
#define GPIT_MICRO 0x1000
#define GPIA_NOASSOC 0x0000
#define GPIA_ASSOC 0x4000

HPS GpiCreatePS(HAB hab, HDC hdc, PSIZEL psizlSize, ULONG flOptions);
BOOL GpiDestroyPS(HPS hps);

// ---- bitmaps
typedef struct _RGB2 {
  // Blue comes first in memory, so the bytes 10 20 30 00 in hex, read as a little-endian integer,
  // are 0x00302010.
  BYTE bBlue;
  BYTE bGreen;
  BYTE bRed;
  BYTE fcOptions;
} RGB2, *PRGB2;

typedef struct _BITMAPINFOHEADER2 {
  // The length of the header actually supplied, which may be less than the whole structure. Fields
  // beyond it must not be read.
  ULONG cbFix;
  ULONG cx;
  ULONG cy;
  USHORT cPlanes;
  USHORT cBitCount;
  ULONG ulCompression;
  ULONG cbImage;
  ULONG cxResolution;
  ULONG cyResolution;
  ULONG cclrUsed;
  ULONG cclrImportant;
  USHORT usUnits;
  USHORT usReserved;
  USHORT usRecording;
  USHORT usRendering;
  ULONG cSize1;
  ULONG cSize2;
  ULONG ulColorEncoding;
  ULONG ulIdentifier;
} BITMAPINFOHEADER2, *PBITMAPINFOHEADER2;
// DescribeRows takes this size as the upper limit for cbFix, and callers fill the structure by its
// fixed layout.
static_assert(sizeof(BITMAPINFOHEADER2) == 64, "BITMAPINFOHEADER2 is 64 bytes");

typedef struct _BITMAPINFO2 {
  ULONG cbFix;
  ULONG cx;
  ULONG cy;
  USHORT cPlanes;
  USHORT cBitCount;
  ULONG ulCompression;
  ULONG cbImage;
  ULONG cxResolution;
  ULONG cyResolution;
  ULONG cclrUsed;
  ULONG cclrImportant;
  USHORT usUnits;
  USHORT usReserved;
  USHORT usRecording;
  USHORT usRendering;
  ULONG cSize1;
  ULONG cSize2;
  ULONG ulColorEncoding;
  ULONG ulIdentifier;
  // Stands for a table of varying length. It starts cbFix bytes into the structure, so only a full
  // 64-byte header puts it exactly here. A full 8-bit table needs 64 + 256 * 4 = 1088 bytes in
  // all.
  RGB2 argbColor[1];
} BITMAPINFO2, *PBITMAPINFO2;

#define BCA_UNCOMP 0L
#define CBM_INIT 0x0004L

HBITMAP GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER2 pbmpNew, ULONG flOptions, PBYTE pbInitData,
                        PBITMAPINFO2 pbmiInfoTable);
HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm);
LONG GpiSetBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer, PBITMAPINFO2 pbmiInfoTable);
LONG GpiQueryBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer, PBITMAPINFO2 pbmiInfoTable);
BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData);
BOOL GpiDeleteBitmap(HBITMAP hbm);

// ---- blits
#define ROP_SRCCOPY 0x00CCL
// The codes are truth tables with source 0xCC and destination 0xAA: OR gives 0xEE, AND 0x88, XOR
// 0x66, and the inverted destination 0x55.
#define ROP_SRCPAINT 0x00EEL
#define ROP_SRCAND 0x0088L
#define ROP_SRCINVERT 0x0066L
#define ROP_DSTINVERT 0x0055L
#define ROP_ZERO 0x0000L
#define ROP_ONE 0x00FFL

#define BBO_OR 0
#define BBO_AND 1
#define BBO_IGNORE 2

#define GPI_ERROR 0L
#define GPI_OK 1L
// Not zero, so a plain truth test takes it for success.
#define GPI_ALTERROR (-1L)

LONG GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop, ULONG flOptions);
// Takes the bitmap by handle, without a source presentation space; the target remembers the
// bitmap's size for BlittedBitmapSize.
LONG GpiWCBitBlt(HPS hpsTarget, HBITMAP hbmSource, LONG lCount, PPOINTL aptlPoints, LONG lRop, ULONG flOptions);

// ---- drawing
#define DRO_FILL 1L
#define DRO_OUTLINE 2L
// Fill and outline combined: 1 | 2 = 3.
#define DRO_OUTLINEFILL 3L

BOOL GpiErase(HPS hps);
BOOL GpiSetColor(HPS hps, LONG lColor);
LONG GpiQueryColor(HPS hps);
BOOL GpiSetBackColor(HPS hps, LONG lColor);
BOOL GpiMove(HPS hps, PPOINTL pptlPoint);
// Starts at the current position, so GpiMove normally comes first.
LONG GpiLine(HPS hps, PPOINTL pptlEndPoint);
LONG GpiBox(HPS hps, LONG lControl, PPOINTL pptlPoint, LONG lHRound, LONG lVRound);
BOOL GpiSetPel(HPS hps, PPOINTL pptlPoint);
LONG GpiQueryPel(HPS hps, PPOINTL pptlPoint);

// Logical colour table: LCOLF_RGB makes colours plain 0xRRGGBB values.
#define LCOL_RESET 0x0001L
#define LCOLF_INDRGB 1L
#define LCOLF_RGB 3L
BOOL GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount, PLONG alTable);

// ---- text (FreeType, a fontconfig font)
typedef struct _FONTMETRICS {
  LONG lEmHeight;
  LONG lXHeight;
  LONG lMaxAscender;
  LONG lMaxDescender;
  LONG lMaxBaselineExt;
  LONG lAveCharWidth;
  LONG lMaxCharInc;
} FONTMETRICS, *PFONTMETRICS;

#define TXTBOX_TOPLEFT 0L
#define TXTBOX_BOTTOMLEFT 1L
#define TXTBOX_TOPRIGHT 2L
#define TXTBOX_BOTTOMRIGHT 3L
#define TXTBOX_CONCAT 4L
// The array length that holds all the points above; the other TXTBOX_ values are indices into it.
#define TXTBOX_COUNT 5L

// Text is UTF-8; counts are in bytes.
LONG GpiCharStringAt(HPS hps, PPOINTL pptlPoint, LONG lCount, PCSZ pchString);
// lCount1 counts bytes of the string, lCount2 points in the array.
BOOL GpiQueryTextBox(HPS hps, LONG lCount1, PCSZ pchString, LONG lCount2, PPOINTL aptlPoints);
BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics);

// ---- further values and calls
#define CLR_NOINDEX (-254L)
#define CLR_ERROR (-255L)
#define LCOLF_CONSECRGB 2L
// All bits set rather than null, so a check against NULLHANDLE misses it.
#define HBM_ERROR ((HBITMAP)-1)
#define DEV_ERROR 0L
#define DEV_OK 1L

LONG GpiQueryBackColor(HPS hps);
BOOL GpiQueryCurrentPosition(HPS hps, PPOINTL pptlPoint);
