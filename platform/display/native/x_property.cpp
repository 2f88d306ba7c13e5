/*
 * Fetches a whole property in one request and copies its bytes out before the reply, owned by a
 * unique_ptr, is freed.
 */
#ifdef PICMOOR_XCB
#include "x_property.h"

#include <cstdlib>
#include <memory>

namespace display::native {

std::vector<uint8_t> ReadByteProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom, uint32_t maxBytes) {
  const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, maxBytes / 4 + 1),
                             nullptr),
      &std::free);
  if (!reply || reply->format != 8 || reply->bytes_after > 0) return {};
  const auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(reply.get()));
  const auto length = static_cast<uint32_t>(xcb_get_property_value_length(reply.get()));
  // The request counts 4-byte units: for maxBytes 10 it asks for 3, so a property of 11 bytes
  // arrives with bytes_after 0.
  if (length > maxBytes) return {};
  return {bytes, bytes + length};
}

}  // namespace display::native
#endif
