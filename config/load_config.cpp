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

}  // namespace

APIRET LoadConfig(VOID) {
  EmptyTables();

  // The user's own file, or the one that PICMOOR_CONFIG names, replaces the
  // one beside the executable whole: the platform picks which.
  HFILE file = NULLHANDLE;
  APIRET rc = DosOpenConfigFile(&file);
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
