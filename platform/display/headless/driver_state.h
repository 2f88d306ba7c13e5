// State shared by the headless display and its driver (private).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "display/display.h"

namespace display::headless {

struct HeadlessState {
  std::mutex lock;
  // Held from taking a command until its answer is out, so that a command
  // that ends the program (choosing Close) still gets its answer.
  std::timed_mutex answering;
  std::condition_variable wakeCv;
  bool woken = false;
  Host* host = nullptr;
  SIZEL desktop{1024, 768};
  // The driver's view of the devices: where the pointer is and what is held.
  POINTL pointer{0, 0};
  ULONG modifiers = 0;  // KC_SHIFT | KC_CTRL | KC_ALT held by "key down"
};

// Never destroyed: the driver thread may still run at process exit.
HeadlessState& State();

// A PNG file of 0x00RRGGBB pels, top row first.
bool WritePng(const std::string& path, const std::vector<uint32_t>& pels, LONG cx, LONG cy);

}  // namespace display::headless
