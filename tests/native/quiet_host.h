// A host for the native display's tests: the platform's side answers
// nothing, and a test overrides what it looks at.
#pragma once

#include "display/display.h"

namespace native_test {

class QuietHost : public display::Host {
 public:
  void Input(const display::InputEvent&) override {}
  nlohmann::json Dump() override { return nlohmann::json::object(); }
  nlohmann::json DescribeTopLevel(HWND) override { return nlohmann::json::object(); }
  bool Perform(HWND, const std::string&, LONG) override { return false; }
  bool WaitIdle(int, bool) override { return true; }
  bool Snapshot(HWND, std::vector<uint32_t>&, LONG&, LONG&) override { return false; }
  bool SuspendThread(TID) override { return false; }
  bool ResumeThread(TID) override { return false; }
  bool ClipboardText(std::string&) override { return false; }
  bool ClipboardBitmap(std::vector<uint32_t>&, LONG&, LONG&) override { return false; }
};

}  // namespace native_test
