// Pointer and icon resources in their text form (see docs/resources.md).
#pragma once

#include <string_view>

#include "display/display.h"

namespace pmwin {

// The colour image closest to 32 x 32, or the mono image when there is no
// colour one. False when the text holds no usable image.
bool ParsePointerText(std::string_view text, display::PointerImage& out);

// The pointers the platform draws itself: "arrow", "wait", "text", "move".
display::PointerImage SystemPointerImage(LONG id);

}  // namespace pmwin
