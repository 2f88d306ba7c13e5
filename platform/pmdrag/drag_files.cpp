// DrgDragFiles: the display drags the files (as file:// URIs) and returns
// when the drop is over.
#include <string>
#include <vector>

#include "display/display.h"
#include "doscalls/doscalls.h"
#include "doscalls/paths.h"
#include "doscalls/recorded_list.h"
#include "doscalls/thread_control.h"
#include "pmdrag/pmdrag.h"
#include "pmwin/pmwin.h"
#include "pmwin/pointer_images.h"

namespace {

dos::RecordedList started("drags");

// The button that ends the drag; none given means the drag button, 2.
int ButtonOf(ULONG vkTerm) {
  switch (vkTerm) {
    case VK_BUTTON1: return 1;
    case VK_BUTTON3: return 3;
    default: return 2;
  }
}

}  // namespace

BOOL DrgDragFiles(HWND /*hwnd*/, PCSZ* apszFiles, PCSZ* /*apszTypes*/, PCSZ* /*apszTargets*/, ULONG cFiles,
                  HPOINTER hptrDrag, ULONG vkTerm, BOOL /*fSourceRender*/, ULONG /*ulReserved*/) {
  dos::Checkpoint();
  if (!apszFiles || cFiles == 0) return FALSE;
  std::vector<std::string> platformPaths, linuxPaths;
  for (ULONG i = 0; i < cFiles; ++i) {
    if (!apszFiles[i]) return FALSE;
    std::string linux;
    if (dos::ToLinuxPath(apszFiles[i], linux) != NO_ERROR) return FALSE;
    platformPaths.push_back(apszFiles[i]);
    linuxPaths.push_back(linux);
  }
  int button = ButtonOf(vkTerm);
  // Named as the dump names the pointer: a resource pointer by its id as a
  // number, a system one by its name; a stale handle by its number.
  display::PointerImage pointer;
  nlohmann::json pointerName = hptrDrag;
  if (pmwin::QueryPointerImage(hptrDrag, pointer)) {
    bool id = !pointer.name.empty() && pointer.name.find_first_not_of("0123456789") == std::string::npos;
    pointerName = id ? nlohmann::json(std::stoul(pointer.name)) : nlohmann::json(pointer.name);
  }
  started.Add({{"files", platformPaths}, {"pointer", pointerName}, {"button", button}});
  return display::TheDisplay().DragFiles(linuxPaths, pointer, button) ? TRUE : FALSE;
}
