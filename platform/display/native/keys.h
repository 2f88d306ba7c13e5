// Qt keys as the platform's virtual keys and characters.
#pragma once

#include <cstdint>
#include <string>

#include "os2types.h"

namespace display::native {

struct PlatformKey {
  USHORT vk = 0;    // VK_* or 0 for a plain character
  uint32_t ch = 0;  // Unicode code point or 0
};

// qtKey is a Qt::Key; qtModifiers are the event's Qt::KeyboardModifiers
// (the keypad and Shift matter); text is the event's text as UTF-8. Keys
// that are neither a virtual key nor a character map to {0, 0}.
PlatformKey MapKey(int qtKey, unsigned qtModifiers, const std::string& text);

// Qt::KeyboardModifiers as KC_SHIFT | KC_CTRL | KC_ALT.
ULONG MapModifiers(unsigned qtModifiers);

// Qt::MouseButton as the platform's button 1 (left), 2 (right), 3 (middle);
// 0 for any other.
int MapButton(unsigned qtButton);

}  // namespace display::native
