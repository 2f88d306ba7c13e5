/*
 * Remembers for buttons 1 to 3 which window took the press still open, and lets a release through
 * only while there is one.
 */
#include "button_tracker.h"

namespace display::native {

bool ButtonTracker::Pass(const InputEvent& event, HWND window) {
  const bool button = event.button >= 1 && event.button <= 3;
  switch (event.kind) {
    case InputEvent::Kind::Move:
      last_ = event.pt;
      return true;
    case InputEvent::Kind::Press:
      if (!button) return false;
      pressedOn_[event.button] = window;
      last_ = event.pt;
      return true;
    case InputEvent::Kind::Release:
      // The window is not compared: a release may arrive from another window than its press. A
      // second release finds 0 here and is dropped.
      if (!button || !pressedOn_[event.button]) return false;
      pressedOn_[event.button] = 0;
      last_ = event.pt;
      return true;
    default:
      return true;
  }
}

std::vector<InputEvent> ButtonTracker::Abandon(HWND window) {
  std::vector<InputEvent> owed;
  for (int b = 1; b <= 3; ++b) {
    if (pressedOn_[b] != window) continue;
    pressedOn_[b] = 0;
    InputEvent release;
    release.kind = InputEvent::Kind::Release;
    release.button = b;
    // No event supplies a position here, so the release happens where the pointer was last seen.
    release.pt = last_;
    owed.push_back(release);
  }
  return owed;
}

void ButtonTracker::Forget(int button) {
  if (button >= 1 && button <= 3) pressedOn_[button] = 0;
}

}  // namespace display::native
