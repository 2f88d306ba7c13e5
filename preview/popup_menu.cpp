// The canvas's context menu, built afresh from its template at each showing.
#include "actions/actions.h"
#include "preview/preview.h"

namespace {

VOID SetItemDisabled(HWND menu, USHORT id, BOOL disabled) {
  // TRUE extends the search to submenus. The second pair is a mask and a value, so only the
  // disabled bit changes.
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_DISABLED, disabled ? MIA_DISABLED : 0));
}

// The programs of one list behind the submenu's own items; choosing the
// submenu's item itself runs its default.
VOID AddPrograms(HWND menu, USHORT submenuId, ULONG tableBase, USHORT firstId, USHORT wpsDefault) {
  MENUITEM item = {};
  WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(submenuId, TRUE), MPFROMP(&item));
  HWND submenu = item.hwndSubMenu;
  // Added to the style already there, so that the template's other bits survive.
  WinSetWindowULong(submenu, QWL_STYLE, WinQueryWindowULong(submenu, QWL_STYLE) | MS_CONDITIONALCASCADE);

  // The first empty name ends the list, so entries behind a gap do not appear. An item's id is
  // firstId plus its place in the list, and DoMenuCommand subtracts firstId again to find the
  // command.
  for (ULONG i = 0; i < PROGRAM_COUNT && app.ProgramTable[tableBase + i].name[0] != '\0'; ++i) {
    MENUITEM program = {};
    program.iPosition = MIT_END;
    program.afStyle = MIS_TEXT;
    program.id = static_cast<USHORT>(firstId + i);
    WinSendMsg(submenu, MM_INSERTITEM, MPFROMP(&program), MPFROMP(app.ProgramTable[tableBase + i].name));
  }
  USHORT defaultId = app.openWithWps ? wpsDefault : firstId;
  WinSendMsg(submenu, MM_SETDEFAULTITEMID, MPFROMSHORT(defaultId), MPVOID);
}

// A value other than high or normal counts as low, so one item is always checked.
USHORT CheckedPriorityItem() {
  switch (app.loaderPriority) {
    case PRIORITY_HIGH:
      return IDM_PRIO_HIGH;
    case PRIORITY_NORMAL:
      return IDM_PRIO_NORMAL;
    default:
      return IDM_PRIO_LOW;
  }
}

}  // namespace

VOID ShowPopupMenu(HWND hwndCanvas, HWND hwndClient, POINTL point) {
  HWND frame = WinQueryWindow(hwndClient, QW_PARENT);
  HWND menu = WinLoadMenu(frame, NULLHANDLE, IDM_POPUP);
  if (menu == NULLHANDLE) return;

  CHAR name[CCHMAXPATH];
  BOOL selected = QuerySelectedFile(hwndClient, name);
  // Opening and copying the image also wait for the program to be idle; copying the name needs
  // just a selection. The folder submenu is left enabled, as its commands use the current folder.
  SetItemDisabled(menu, IDM_OPEN_OBJECT, app.busy || !selected);
  SetItemDisabled(menu, IDM_COPY_IMAGE, app.busy || app.PreviewImage.hbm == NULLHANDLE);
  SetItemDisabled(menu, IDM_COPY_NAME, !selected);

  AddPrograms(menu, IDM_OPEN_OBJECT, 0, IDM_OBJ_PROGRAM_FIRST, IDM_OBJ_DEFAULT);
  AddPrograms(menu, IDM_OPEN_FOLDER, FOLDER_PROGRAM_BASE, IDM_FLD_PROGRAM_FIRST, IDM_FLD_DEFAULT);

  // The menu is new at each showing, so no earlier check mark has to be cleared.
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(CheckedPriorityItem(), TRUE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));

  // The platform destroys a popup's menu tree when it is dismissed.
  WinPopupMenu(hwndCanvas, hwndCanvas, menu, point.x, point.y, 0, PU_MOUSEBUTTON1 | PU_MOUSEBUTTON2 | PU_KEYBOARD);
}
