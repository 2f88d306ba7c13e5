// Reading a property of an X window as bytes (format 8: strings and blobs).
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace display::native {

// Empty when the window has no such property, it is not of format 8 or it
// is longer than maxBytes.
std::vector<uint8_t> ReadByteProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom, uint32_t maxBytes);

}  // namespace display::native
