/*
 * Reads the root window's colour profile over Qt's own X connection, hands the bytes to
 * mmio::SetScreenProfile, and does so again at each change notice. FollowX11 makes the first read
 * and installs a ProfileWatch, which picks later changes out of Qt's event stream. Builds without
 * PICMOOR_XCB, and applications not running on X11, get null and set no profile.
 */
#include "screen_profile.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "mmio/display_profile.h"

#ifdef PICMOOR_XCB
#include <xcb/xcb.h>

#include "x_property.h"
#endif

namespace display::native {

#ifdef PICMOOR_XCB
namespace {

// Profiles larger than this are not display profiles.
constexpr uint32_t kMaxProfileBytes = 16u << 20;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

std::vector<uint8_t> ReadProperty(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) {
  return ReadByteProperty(c, root, atom, kMaxProfileBytes);
}

// Qt already listens to property changes of the root window; this only
// picks out the profile's.
class ProfileWatch final : public QAbstractNativeEventFilter {
 public:
  ProfileWatch(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) : c_(c), root_(root), atom_(atom) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events that a client sent itself; masking it lets those match too.
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    // The notice names the property but carries no value, so the bytes are fetched again, also
    // after a deletion.
    if (notify->window == root_ && notify->atom == atom_) mmio::SetScreenProfile(ReadProperty(c_, root_, atom_));
    // False lets Qt go on handling the event itself.
    return false;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_atom_t atom_;
};

std::unique_ptr<QAbstractNativeEventFilter> FollowX11(QGuiApplication* app) {
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return nullptr;
  xcb_connection_t* c = x11->connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  static const char kName[] = "_ICC_PROFILE";
  // The 0 creates the atom if no one has yet, so a profile set later still matches.
  Reply<xcb_intern_atom_reply_t> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr), &std::free);
  if (!screen || !atom) return nullptr;
  mmio::SetScreenProfile(ReadProperty(c, screen->root, atom->atom));
  auto watch = std::make_unique<ProfileWatch>(c, screen->root, atom->atom);
  // Qt does not own the filter; destroying it uninstalls it.
  app->installNativeEventFilter(watch.get());
  return watch;
}

}  // namespace
#endif

std::unique_ptr<QAbstractNativeEventFilter> FollowScreenProfile(QGuiApplication* app) {
#ifdef PICMOOR_XCB
  return FollowX11(app);
#else
  (void)app;
  return nullptr;
#endif
}

}  // namespace display::native
