/*
 * Reads the program's arguments from left to right and either answers an option at once or leaves
 * a start argument for the caller. The result tells main whether to exit, before any configuration
 * is read or window created.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr PCSZ kUsage =
    "Usage: picmoor [--] [FOLDER-OR-FILE]\n"
    "Browse folders and preview images. FOLDER-OR-FILE is the folder to start in,\n"
    "or a file whose folder to start in: a Linux path, or a drive path (D:\\photos).\n"
    "A name that begins with \"-\" is given as ./-name or after \"--\".\n"
    "\n"
    "Options:\n"
    "  -h, --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "Configuration, read at start; the first of these that can be read, whole:\n"
    "  $PICMOOR_CONFIG, when set (and then only that file)\n"
    "  $XDG_CONFIG_HOME/picmoor/picmoor.cfg (default ~/.config/picmoor/picmoor.cfg)\n"
    "  picmoor.cfg beside the executable, the system-wide default\n"
    "\n"
    "Environment:\n"
    "  PICMOOR_CONFIG   the configuration file to read instead of the others\n"
    "  PICMOOR_DISPLAY  native or headless (native when DISPLAY or WAYLAND_DISPLAY is set)\n"
    "  PICMOOR_DESKTOP  the headless desktop's size, WxH (default 1024x768)\n"
    "  PICMOOR_DRIVES   the drive map, for example C=/;D=/media/usb\n"
    "  PICMOOR_PROFILE  the user profile (window position) instead of\n"
    "                   $XDG_CONFIG_HOME/picmoor/profile.json\n";

}  // namespace

// The start argument points into argv and is not copied. The first deciding option wins:
// "--version --bogus" prints the version and returns 0, while "--bogus --version" returns 2.
int ReadCommandLine(int argc, char* argv[], PCSZ* startArgument) {
  *startArgument = nullptr;
  BOOL options = TRUE;
  for (int i = 1; i < argc; ++i) {
    PCSZ arg = argv[i];
    // The exact matches must come before the test for a leading "--", which would otherwise report
    // them as unknown. After "--" the options are off, so in "-- --help" the text "--help" becomes
    // the start argument.
    if (options && std::strcmp(arg, "--") == 0) {
      options = FALSE;
    } else if (options && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (options && std::strcmp(arg, "--version") == 0) {
      std::fputs("picmoor " PICMOOR_VERSION "\n", stdout);
      return 0;
    } else if (options && std::strncmp(arg, "--", 2) == 0) {
      std::fprintf(stderr, "picmoor: unknown option %s (see picmoor --help)\n", arg);
      return 2;
    } else if (!*startArgument) {
      // Only the first argument counts; the options are still read past it.
      *startArgument = arg;
    }
  }
  // Main exits on any value of 0 or more, so "run" has to be negative.
  return -1;
}
