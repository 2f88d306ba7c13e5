// The displays that the chooser can make.
#pragma once

#include <memory>

#include "display/display.h"

namespace display {
std::unique_ptr<Display> CreateHeadlessDisplay();
std::unique_ptr<Display> CreateNativeDisplay();
}  // namespace display
