// Base types shared by every platform service header.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixed-width integers stand behind the API's type names, so ULONG and LONG stay 32 bits even
// where the compiler's own long has 64. Handles build on ULONG, while message parameters and
// results are pointers; the macros pack integers into them and take them out again. Packing goes
// through an unsigned type of the field's width, so the sign of a negative value does not spill
// into the neighbouring bits.
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef char CHAR;
// A 32-bit integer, not C++ bool: a nonzero value other than 1 is true in a condition but does not
// equal TRUE.
typedef ULONG BOOL;
typedef ULONG APIRET;
typedef void VOID;

typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef USHORT* PUSHORT;
typedef BYTE* PBYTE;
typedef UCHAR* PUCHAR;
typedef CHAR* PCHAR;
typedef char* PSZ;
typedef const char* PCSZ;
typedef void* PVOID;
typedef PVOID* PPVOID;
typedef BOOL* PBOOL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Handles are 32-bit values looked up in tables, never pointers: a stale
// handle makes a call fail instead of crashing.
typedef ULONG LHANDLE;
#define NULLHANDLE ((LHANDLE)0)
typedef LHANDLE HWND;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HPS;
typedef LHANDLE HDC;
typedef LHANDLE HBITMAP;
typedef LHANDLE HPOINTER;
typedef LHANDLE HMODULE;
typedef LHANDLE HFILE;
typedef LHANDLE HDIR;
typedef LHANDLE HMMIO;
typedef LHANDLE HOBJECT;
typedef HWND* PHWND;
typedef HFILE* PHFILE;
typedef HDIR* PHDIR;
typedef HMODULE* PHMODULE;

typedef ULONG TID;
typedef ULONG PID;
typedef TID* PTID;
typedef PID* PPID;

typedef ULONG FOURCC;
// The first character lands in the lowest byte: 'R', 'I', 'F', 'F' gives 0x46464952, which a
// little-endian machine stores in reading order.
#define mmioFOURCC(a, b, c, d) \
  ((FOURCC)(BYTE)(a) | ((FOURCC)(BYTE)(b) << 8) | ((FOURCC)(BYTE)(c) << 16) | ((FOURCC)(BYTE)(d) << 24))

// Message parameters and results are pointer-sized so that a message can
// carry an address.
typedef void* MPARAM;
typedef void* MRESULT;
typedef MPARAM* PMPARAM;
typedef MRESULT (*PFNWP)(HWND, ULONG, MPARAM, MPARAM);

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(h) ((MPARAM)(uintptr_t)(ULONG)(h))
#define MPFROMCHAR(c) ((MPARAM)(uintptr_t)(USHORT)(c))
#define MPFROMSHORT(s) ((MPARAM)(uintptr_t)(USHORT)(s))
// With lo = -1 and hi = 2 this gives 0x0002FFFF; without the USHORT cast the -1 would fill the
// high half too.
#define MPFROM2SHORT(lo, hi) ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(lo)) | (((ULONG)(USHORT)(hi)) << 16)))
#define MPFROMSH2CH(s, c1, c2) \
  ((MPARAM)(uintptr_t)(((ULONG)(USHORT)(s)) | (((ULONG)(UCHAR)(c1)) << 16) | (((ULONG)(UCHAR)(c2)) << 24)))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))

#define PVOIDFROMMP(mp) ((PVOID)(mp))
#define HWNDFROMMP(mp) ((HWND)(uintptr_t)(mp))
#define CHAR1FROMMP(mp) ((UCHAR)((uintptr_t)(mp)))
#define CHAR2FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 8))
#define CHAR3FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 16))
#define CHAR4FROMMP(mp) ((UCHAR)((uintptr_t)(mp) >> 24))
// The result is unsigned, so a signed value needs a cast back to SHORT: -5 packed by MPFROMSHORT
// comes out as 65531.
#define SHORT1FROMMP(mp) ((USHORT)((uintptr_t)(mp)))
#define SHORT2FROMMP(mp) ((USHORT)((uintptr_t)(mp) >> 16))
#define LONGFROMMP(mp) ((ULONG)((uintptr_t)(mp)))

#define MRFROMP(p) ((MRESULT)(p))
#define MRFROMSHORT(s) ((MRESULT)(uintptr_t)(USHORT)(s))
#define MRFROM2SHORT(lo, hi) ((MRESULT)(uintptr_t)(((ULONG)(USHORT)(lo)) | (((ULONG)(USHORT)(hi)) << 16)))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define PVOIDFROMMR(mr) ((PVOID)(mr))
#define SHORT1FROMMR(mr) ((USHORT)((uintptr_t)(mr)))
#define SHORT2FROMMR(mr) ((USHORT)((uintptr_t)(mr) >> 16))
#define LONGFROMMR(mr) ((ULONG)((uintptr_t)(mr)))

typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;

// The y axis points up. The drawing code takes xRight and yTop as exclusive, so {3, 3, 4, 4} is a
// single pel.
typedef struct _RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
} RECTL, *PRECTL;

typedef struct _SIZEL {
  LONG cx;
  LONG cy;
} SIZEL, *PSIZEL;

#define CCHMAXPATH 260
