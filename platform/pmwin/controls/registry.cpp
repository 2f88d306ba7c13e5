/*
 * Registers the control window classes from one table of names and window procedures, all with no
 * class style bits and with extra window bytes for one pointer.
 */
#include "pmwin/controls/control_protocol.h"
#include "pmwin/controls/controls.h"

void RegisterPlatformControls() {
  struct Class {
    PCSZ name;
    PFNWP proc;
  };
  const Class classes[] = {
      {WC_BUTTON, controls::ButtonProc()},         {WC_ENTRYFIELD, controls::EntryFieldProc()},
      {WC_LISTBOX, controls::ListBoxProc()},       {WC_COMBOBOX, controls::ComboBoxProc()},
      {WC_SPINBUTTON, controls::SpinButtonProc()}, {WC_SCROLLBAR, controls::ScrollBarProc()},
      {WC_MENU, controls::MenuProc()},
  };
  for (const Class& c : classes) WinRegisterClass(NULLHANDLE, c.name, c.proc, 0, sizeof(void*));
}
