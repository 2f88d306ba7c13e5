// The open and program commands of the context menu and of the canvas's
// default open action.
#include <cstring>

#include "actions/actions.h"
#include "doscalls/doscalls.h"
#include "pmwp/pmwp.h"
#include "preview/preview.h"

namespace {

// The second range has no upper end, so the ids of the object commands must stay below
// IDM_FLD_PROGRAM_FIRST.
BOOL TargetIsFolder(ULONG id) {
  return (id >= IDM_OPEN_FOLDER && id <= IDM_FLD_DETAILS) || id >= IDM_FLD_PROGRAM_FIRST;
}

// A submenu's own item stands for its default entry. The choice must match the default that
// AddPrograms marks in the menu, or a click would run something other than what is shown.
ULONG ResolveCascade(ULONG id) {
  if (id == IDM_OPEN_OBJECT) return app.openWithWps ? IDM_OBJ_DEFAULT : IDM_OBJ_PROGRAM_FIRST;
  if (id == IDM_OPEN_FOLDER) return app.openWithWps ? IDM_FLD_DEFAULT : IDM_FLD_PROGRAM_FIRST;
  return id;
}

// The desktop view that an open command asks for; OPEN_UNKNOWN for a
// program command.
LONG ViewOf(ULONG id) {
  switch (id) {
    case IDM_OBJ_DEFAULT:
    case IDM_FLD_DEFAULT:
      return OPEN_DEFAULT;
    case IDM_OBJ_SETTINGS:
    case IDM_FLD_SETTINGS:
      return OPEN_SETTINGS;
    case IDM_FLD_ICON:
      return OPEN_CONTENTS;
    case IDM_FLD_TREE:
      return OPEN_TREE;
    case IDM_FLD_DETAILS:
      return OPEN_DETAILS;
    default:
      return OPEN_UNKNOWN;
  }
}

// An empty name, or one for which no object is found, opens nothing and reports nothing.
VOID OpenAsObject(PCSZ fullName, ULONG view) {
  if (fullName[0] == '\0') return;
  HOBJECT object = WinQueryObject(fullName);
  if (object != NULLHANDLE) WinOpenObject(object, view, FALSE);
}

}  // namespace

VOID DoMenuCommand(HWND hwndClient, ULONG id) {
  CHAR target[CCHMAXPATH];
  CHAR fullName[CCHMAXPATH];
  std::memset(target, 0, sizeof(target));
  std::memset(fullName, 0, sizeof(fullName));

  // Tested before the id is resolved, which works because IDM_OPEN_FOLDER itself lies in the
  // folder range. Folder commands act on the current folder and need no selected file.
  if (TargetIsFolder(id)) {
    std::strcpy(target, ".");
  } else if (!QuerySelectedFile(hwndClient, target)) {
    return;
  }
  if (target[0] == '\0') return;
  DosQueryPathInfo(target, FIL_QUERYFULLNAME, fullName, sizeof(fullName));

  id = ResolveCascade(id);
  if (LONG view = ViewOf(id); view != OPEN_UNKNOWN) {
    OpenAsObject(fullName, static_cast<ULONG>(view));
    return;
  }
  if (id >= IDM_OBJ_PROGRAM_FIRST && id < IDM_OBJ_PROGRAM_FIRST + PROGRAM_COUNT) {
    LaunchProgram(app.ProgramTable[id - IDM_OBJ_PROGRAM_FIRST].command, target);
  } else if (id >= IDM_FLD_PROGRAM_FIRST && id < IDM_FLD_PROGRAM_FIRST + PROGRAM_COUNT) {
    // Both program lists share one table, the folder list starting at FOLDER_PROGRAM_BASE: the id
    // IDM_FLD_PROGRAM_FIRST + 2 runs entry FOLDER_PROGRAM_BASE + 2.
    LaunchProgram(app.ProgramTable[FOLDER_PROGRAM_BASE + id - IDM_FLD_PROGRAM_FIRST].command, target);
  }
}
