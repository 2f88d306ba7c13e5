// The driver's command reader on arbitrary bytes, in-process: each line of
// the input is one command to a desktop that holds a frame window.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "display/headless/headless.h"
#include "pmwin/pmwin.h"

namespace {

// The fuzzer's own folder for the files that commands write, removed when
// the process ends.
struct TempFolder {
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-driver-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    path = pattern;
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

const std::string& Folder() {
  static const TempFolder folder;
  return folder.path;
}

HWND g_frame = 0;

void SetUpDesktop() {
  if (g_frame) return;
  setenv("PICMOOR_DISPLAY", "headless", 1);
  setenv("PICMOOR_DRIVER", "none", 1);
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER | FCF_MINBUTTON;
  HWND client = 0;
  WinRegisterClass(hab, "FuzzClient", WinDefWindowProc, 0, 0);
  g_frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "FuzzClient", "Fuzz", 0, 0, 0, &client);
  WinSetWindowPos(g_frame, 0, 10, 10, 300, 200, SWP_MOVE | SWP_SIZE);
}

// Commands that name a file write it into the fuzzer's own folder, never
// where the input says; suspend is left out, as holding the only thread
// that could resume it stops the process by design.
bool Rewrite(std::string& line) {
  const std::string word = line.substr(0, line.find(' '));
  if (word == "suspend") return false;
  if (word == "screenshot" || word == "clipboard") {
    std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    const size_t space = rest.find(' ');
    std::string tail = space == std::string::npos ? "" : rest.substr(space);
    line = word + " " + Folder() + "/out.png" + tail;
  }
  // Waits are cut short: a desktop kept busy (a menu's timers) would
  // otherwise spend the whole timeout on every input.
  if (word == "wait" || word == "settle") {
    const std::string arg = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    if (arg.empty() || std::strtol(arg.c_str(), nullptr, 10) > 20) line = word + " 20";
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpDesktop();
  std::string input(reinterpret_cast<const char*>(data), size);
  // The first line is also the frame's title, so that the dump meets text
  // of any bytes, as window texts from file names can be.
  WinSetWindowText(g_frame, input.substr(0, input.find('\n')).c_str());
  size_t start = 0;
  for (int n = 0; n < 64 && start <= input.size(); ++n) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    start = end + 1;
    if (Rewrite(line)) display::headless::Execute(line);
  }
  display::headless::Execute("dump");
  return 0;
}
