#include "display/factories.h"

namespace display {

std::unique_ptr<Display> CreateNativeDisplay() { return nullptr; }

}  // namespace display
