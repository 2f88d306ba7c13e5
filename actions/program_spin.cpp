/*
 * Offers the leading named entries of app.ProgramTable in the program selector, up to the first
 * empty name.
 */
#include "actions/actions.h"

VOID FillProgramSpin(HWND hwndClient) {
  PSZ names[PROGRAM_COUNT];
  USHORT count = 0;
  while (count < PROGRAM_COUNT && app.ProgramTable[count].name[0]) {
    names[count] = app.ProgramTable[count].name;
    ++count;
  }
  if (count > 0)
    WinSendMsg(WinWindowFromID(hwndClient, ID_PROGRAMS), SPBM_SETARRAY, MPFROMP(names), MPFROMSHORT(count));
}
