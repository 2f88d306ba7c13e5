// The program-wide state, the program's own messages and the control,
// menu and resource ids.
#pragma once

#include "os2types.h"
#include "pmwin/pmwin.h"

// ---- the program's own messages (all posted, never sent)
#define UM_INIT (WM_USER + 1)
#define UM_LOAD_IMAGE (WM_USER + 2)
#define UM_IMAGE_LOADED (WM_USER + 3)
#define UM_LOADER_READY (WM_USER + 4)
#define UM_LOADER_ENDED (WM_USER + 5)

// ---- children of the client
#define ID_CANVAS 101
#define ID_DRIVES 102
#define ID_DIRS 103
#define ID_MASK 104
#define ID_FILES 105
#define ID_OPEN 106
#define ID_CLOSE 107
#define ID_PROGRAMS 108

// ---- resources
#define ID_ICON 100
#define ID_DRAG_POINTER 120
#define ID_CANVAS_POINTER 121
#define IDM_POPUP 130

// ---- context menu items
#define IDM_OPEN_OBJECT 131
#define IDM_OBJ_DEFAULT 132
#define IDM_OBJ_SETTINGS 133
#define IDM_OPEN_FOLDER 134
#define IDM_FLD_DEFAULT 135
#define IDM_FLD_SETTINGS 136
#define IDM_FLD_ICON 137
#define IDM_FLD_TREE 138
#define IDM_FLD_DETAILS 139
#define IDM_COPY 140
#define IDM_COPY_IMAGE 141
#define IDM_COPY_NAME 142
#define IDM_PRIORITY 143
#define IDM_PRIO_HIGH 144
#define IDM_PRIO_NORMAL 145
#define IDM_PRIO_LOW 146
#define IDM_EXIT 147
#define IDM_EXIT_NORMAL 148
#define IDM_EXIT_FORCE 149
#define IDM_OBJ_PROGRAM_FIRST 150
#define IDM_FLD_PROGRAM_FIRST 160

// ---- tables
#define MASK_COUNT 10
#define MASK_WIDTH 32
#define PROGRAM_COUNT 10
#define PROGRAM_NAME_WIDTH 32
#define PROGRAM_COMMAND_WIDTH 300
#define FOLDER_PROGRAM_BASE 10

// loaderPriority values
#define PRIORITY_HIGH 0
#define PRIORITY_NORMAL 1
#define PRIORITY_LOW 2

typedef struct _PREVIEWIMAGE {
  HBITMAP hbm;  // 0: no preview, whatever cx and cy hold
  ULONG cx;
  ULONG cy;
} PREVIEWIMAGE;

typedef struct _ProgramEntry {
  CHAR name[PROGRAM_NAME_WIDTH];
  CHAR command[PROGRAM_COMMAND_WIDTH];
} ProgramEntry;

typedef struct _AppState {
  ULONG busy;
  TID loaderTid;
  HMQ loaderQueue;
  PREVIEWIMAGE PreviewImage;
  CHAR loadFileName[CCHMAXPATH];
  PFNWP prevFileListProc;
  HWND clientWindow;
  HPOINTER canvasPointer;
  HPOINTER arrowPointer;
  HPOINTER waitPointer;
  BYTE loaderPriority;
  LONG openWithWps;
  CHAR MaskTable[MASK_COUNT][MASK_WIDTH];
  ProgramEntry ProgramTable[2 * PROGRAM_COUNT];
  CHAR DriveTable[26][4];
  // A load request or a close that came before the loader announced its
  // queue; delivered on UM_LOADER_READY.
  BOOL loadPending;
  BOOL closePending;
} AppState;

extern AppState app;

// ---- the main window (app/)
MRESULT ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT FileListSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
VOID SetBusy(HWND hwndClient, BOOL fEnable);
VOID ReleasePreview(VOID);
// The class and delta of a loaderPriority value, used wherever it is applied.
VOID ApplyLoaderPriority(VOID);
// Creates the client's seven children at their places, subclassing the file list.
VOID CreateChildWindows(HWND hwndClient);
// A memory device context and a presentation space on it in pels, made
// and destroyed together within one operation; destroying also releases a
// bitmap still set in the space.
HPS CreateMemoryPS(HAB hab, SIZEL size, HDC* phdc);
VOID DestroyMemoryPS(HPS hps, HDC hdc);
// The text of a list box's selected item into a 260-byte buffer; FALSE, with
// the buffer untouched, when nothing is selected.
BOOL QueryListSelection(HWND hwndList, PCHAR pszText);
