// In-process tests of the controls: a top-level owner window records what
// the controls tell it, and input is injected through the headless display.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pmwin/pmwin.h"

namespace controls_test {

enum class Kind { ListBox, ComboBox, EntryField, SpinButton, Button, ScrollBar };

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A control as a child of the owner window, which also owns it.
  HWND Make(PCSZ cls, Kind kind, ULONG style, LONG x, LONG y, LONG cx, LONG cy, USHORT id, PCSZ text = "");

  // Runs one driver command in-process, then dispatches what it caused.
  std::string Execute(const std::string& line);
  void Pump();
  // Clicks (button 1, or b) at a point given in hwnd's coordinates.
  void Click(HWND hwnd, LONG x, LONG y, int b = 1);
  void DoubleClick(HWND hwnd, LONG x, LONG y);
  void Key(const std::string& name);
  void Type(const std::string& text);
  void Focus(HWND hwnd);

  // What the owner received since the last call, one line a message:
  // "WM_CONTROL 105 LN_SELECT", "WM_COMMAND 106 PUSHBUTTON", "WM_CHAR Tab".
  std::vector<std::string> Take();
  // The control's own dump fields (WM_PLATFORM_DUMP).
  nlohmann::json DumpOf(HWND hwnd);

  HAB hab_ = NULLHANDLE;
  HMQ hmq_ = NULLHANDLE;
  HWND owner_ = NULLHANDLE;
};

std::string Text(HWND hwnd);
std::vector<std::string> Items(HWND list);

}  // namespace controls_test
