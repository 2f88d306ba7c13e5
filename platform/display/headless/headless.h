// The headless display: a desktop in memory, driven by the driver protocol
// (docs/driver.md) on standard input and output, or in-process through
// Execute when PICMOOR_DRIVER=none.
#pragma once

#include <string>

namespace display::headless {

// Runs one driver command and returns its answer line (without newline):
// "ok", "ok {...}" or "error reason".
std::string Execute(const std::string& line);

}  // namespace display::headless
