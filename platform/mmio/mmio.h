// Multimedia file I/O: identification and translated reading of image files
// through a table of image I/O procedures.
#pragma once

#include "os2types.h"
#include "pmgpi/pmgpi.h"

typedef FOURCC* PFOURCC;

#define MMIO_SUCCESS 0L
#define MMIO_ERROR (-1L)

// Reasons left in MMIOINFO.ulErrorRet by a failed mmioOpen, and returned by
// mmioClose for a handle that is not open.
#define MMIOERR_INVALID_HANDLE 5001UL
#define MMIOERR_INVALID_PARAMETER 5002UL
#define MMIOERR_CANNOTOPEN 5003UL
#define MMIOERR_UNSUPPORTED 5004UL
#define MMIOERR_INVALID_FILE 5005UL

// Codes shorter than four characters are padded with a space, so 'DOS' without the fourth
// character is a different value.
#define FOURCC_DOS mmioFOURCC('D', 'O', 'S', ' ')
#define FOURCC_MEM mmioFOURCC('M', 'E', 'M', ' ')

// mmioOpen flags
#define MMIO_READ 0x00000004UL
// Read-write has a bit of its own and is not the sum of the other two: MMIO_READ | MMIO_WRITE
// gives 5, MMIO_READWRITE is 2. Code that tests for write access has to look at both bits.
#define MMIO_WRITE 0x00000001UL
#define MMIO_READWRITE 0x00000002UL
#define MMIO_DENYWRITE 0x00000080UL
#define MMIO_DENYNONE 0x00000100UL
#define MMIO_NOIDENTIFY 0x00040000UL

// ulTranslate
#define MMIO_TRANSLATEDATA 0x00000001UL
#define MMIO_TRANSLATEHEADER 0x00000002UL

// media types
#define MMIO_MEDIATYPE_IMAGE 0x00000001UL
#define MMIO_MEDIATYPE_AUDIO 0x00000002UL
#define MMIO_MEDIATYPE_MIDI 0x00000004UL
#define MMIO_MEDIATYPE_COMPOUND 0x00000008UL
#define MMIO_MEDIATYPE_OTHER 0x00000010UL
#define MMIO_MEDIATYPE_UNKNOWN 0x00000020UL

// capability flags of an I/O procedure
#define MMIO_CANREADTRANSLATED 0x00000001UL
#define MMIO_CANWRITETRANSLATED 0x00000002UL
#define MMIO_CANREADWRITETRANSLATED 0x00000004UL
#define MMIO_CANREADUNTRANSLATED 0x00000008UL
#define MMIO_CANWRITEUNTRANSLATED 0x00000010UL
#define MMIO_CANSEEKTRANSLATED 0x00000100UL

// I/O procedure types
#define MMIO_IOPROC_STORAGESYSTEM 0x00000001UL
#define MMIO_IOPROC_FILEFORMAT 0x00000002UL

typedef struct _MMIOINFO {
  ULONG ulFlags;
  FOURCC fccIOProc;
  PVOID pIOProc;
  ULONG ulErrorRet;
  LONG cchBuffer;
  PCHAR pchBuffer;
  PCHAR pchNext;
  PCHAR pchEndRead;
  PCHAR pchEndWrite;
  LONG lBufOffset;
  LONG lDiskOffset;
  ULONG aulInfo[4];
  LONG lLogicalFilePos;
  ULONG ulTranslate;
  FOURCC fccChildIOProc;
  PVOID pExtraInfoStruct;
  HMMIO hmmio;
} MMIOINFO, *PMMIOINFO;

typedef struct _MMFORMATINFO {
  ULONG ulStructLen;
  FOURCC fccIOProc;
  ULONG ulIOProcType;
  ULONG ulMediaType;
  ULONG ulFlags;
  // Room for four characters and the terminating null; "PNG" and "DNG" leave one spare.
  CHAR szDefaultFormatExt[sizeof(FOURCC) + 1];
  ULONG ulCodePage;
  ULONG ulLanguage;
  LONG lNameLength;
} MMFORMATINFO, *PMMFORMATINFO;

typedef struct _MMXIMAGEHEADER {
  USHORT usTransType;
  USHORT usReserved;
  ULONG ulReserved[3];
} MMXIMAGEHEADER, *PMMXIMAGEHEADER;
static_assert(sizeof(MMXIMAGEHEADER) == 16, "MMXIMAGEHEADER is 16 bytes");

// The size is fixed by the layout: 12 bytes of leading fields, 16 of extension, 64 of bitmap
// header and 256 colours of 4 bytes (1024) make 1116. The colour table is part of the structure
// even when an image has no palette.
typedef struct _MMIMAGEHEADER {
  ULONG ulHeaderLength;
  ULONG ulContentType;
  ULONG ulMediaType;
  MMXIMAGEHEADER mmXImageHeader;
  BITMAPINFOHEADER2 mmbiHeader;
  RGB2 bmiColors[256];
} MMIMAGEHEADER, *PMMIMAGEHEADER;
static_assert(sizeof(MMIMAGEHEADER) == 1116, "MMIMAGEHEADER is 1116 bytes");

ULONG mmioIdentifyFile(PCSZ pszFileName, PMMIOINFO pmmioinfo, PMMFORMATINFO pmmformatinfo, PFOURCC pfccStorageSystem,
                       ULONG ulReserved, ULONG ulFlags);
// A successful open does not prove that the pels can be decoded. A camera raw without a usable
// preview is developed at the first row read, and if that fails its reader returns 0 bytes for the
// row.
HMMIO mmioOpen(PCSZ pszFileName, PMMIOINFO pmmioinfo, ULONG ulOpenFlags);
ULONG mmioGetHeader(HMMIO hmmio, PVOID pHeader, LONG lHeaderLength, PLONG plBytesRead, ULONG ulReserved, ULONG ulFlags);
// Developed raw rows come bottom row first, each pel as blue, green, red: with 100 rows, row 0 is
// taken from image row 99.
LONG mmioRead(HMMIO hmmio, PCHAR pchBuffer, LONG cBytes);
// The result is only 16 bits wide, which holds MMIOERR_INVALID_HANDLE (5001); a larger code has to
// stay within 65535.
USHORT mmioClose(HMMIO hmmio, USHORT usFlags);
