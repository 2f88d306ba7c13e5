#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "display/factories.h"

namespace display {

namespace {

enum class Choice { Headless, Native, None };

Choice ChooseDisplay() {
  const char* chosen = std::getenv("PICMOOR_DISPLAY");
  if (chosen && std::strcmp(chosen, "headless") == 0) return Choice::Headless;
  if (chosen && std::strcmp(chosen, "native") == 0) return Choice::Native;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 && *x11) || (wayland && *wayland)) return Choice::Native;
  return Choice::None;
}

// A process without any display ends at its first need of one, so that a
// program can still answer what needs none (its --help, its --version).
Choice ChosenDisplay() {
  Choice c = ChooseDisplay();
  if (c == Choice::None) {
    std::fputs("picmoor: no display: set DISPLAY or WAYLAND_DISPLAY, or PICMOOR_DISPLAY=headless\n", stderr);
    std::exit(1);
  }
  return c;
}

}  // namespace

Display& TheDisplay() {
  static std::unique_ptr<Display> display =
      ChosenDisplay() == Choice::Headless ? CreateHeadlessDisplay() : CreateNativeDisplay();
  return *display;
}

}  // namespace display
