#include <cstring>

#include "config/config.h"
#include "doscalls/doscalls.h"

namespace {

VOID EmptyTables(VOID) {
  for (int i = 0; i < MASK_COUNT; ++i) {
    app.MaskTable[i][0] = '\0';
    app.ProgramTable[i].name[0] = '\0';
    app.ProgramTable[FOLDER_PROGRAM_BASE + i].name[0] = '\0';
  }
}

// The executable's name with its extension replaced by ".cfg"; false when
// the result would not fit.
BOOL ConfigFileName(PCHAR name) {
  PTIB ptib = nullptr;
  PPIB ppib = nullptr;
  DosGetInfoBlocks(&ptib, &ppib);
  if (!ppib || DosQueryModuleName(ppib->pib_hmte, CCHMAXPATH, name) != NO_ERROR) return FALSE;
  // Only a "." in the last name counts as the extension's; a name without
  // one gets ".cfg" appended.
  PCHAR dot = std::strrchr(name, '.');
  PCHAR slash = std::strrchr(name, '\\');
  if (dot && (!slash || dot > slash)) *dot = '\0';
  if (std::strlen(name) + 4 >= CCHMAXPATH) return FALSE;
  std::strcat(name, ".cfg");
  return TRUE;
}

}  // namespace

APIRET LoadConfig(VOID) {
  EmptyTables();

  CHAR name[CCHMAXPATH];
  if (!ConfigFileName(name)) return ERROR_FILENAME_EXCED_RANGE;

  HFILE file = NULLHANDLE;
  ULONG action = 0;
  APIRET rc = DosOpen(name, &file, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
  if (rc != NO_ERROR) return rc;

  FILESTATUS3 status{};
  rc = DosQueryFileInfo(file, FIL_STANDARD, &status, sizeof status);
  PVOID buffer = nullptr;
  if (rc == NO_ERROR) rc = DosAllocMem(&buffer, status.cbFile + 1, PAG_COMMIT | PAG_WRITE | PAG_READ);
  ULONG read = 0;
  if (rc == NO_ERROR) rc = DosRead(file, buffer, status.cbFile, &read);
  DosClose(file);
  if (buffer) {
    // A failed read leaves the tables empty rather than half filled.
    if (rc == NO_ERROR) {
      static_cast<PCHAR>(buffer)[read] = '\0';
      ParseConfigText(static_cast<PCHAR>(buffer));
    }
    DosFreeMem(buffer);
  }
  return rc;
}
