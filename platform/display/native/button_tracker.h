// Pairs presses and releases across the native windows. X sends a release
// wherever the pointer happens to be once a menu that took the press has
// gone, or nowhere when that is outside the program: the platform hears each
// release once, after its press, and a vanished menu's press is released.
#pragma once

#include <vector>

#include "display/display.h"

namespace display::native {

class ButtonTracker {
 public:
  // Whether the event, coming from window, goes on to the platform.
  bool Pass(const InputEvent& event, HWND window);
  // The releases owed for presses that window took, which it can no longer
  // receive; they are then settled.
  std::vector<InputEvent> Abandon(HWND window);
  // A press whose release something else consumed (a drag).
  void Forget(int button);

 private:
  HWND pressedOn_[4] = {};
  POINTL last_{0, 0};
};

}  // namespace display::native
