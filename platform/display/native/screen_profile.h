// The screen's colour profile, for image I/O: on X11 the _ICC_PROFILE
// property of the root window, which colour managers set (and may change
// while Picmoor runs). Elsewhere the screen says nothing and stays sRGB.
#pragma once

#include <memory>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

namespace display::native {

// Hands the profile on now and whenever the property changes, for as long as
// the returned watch is kept (null where there is nothing to watch).
std::unique_ptr<QAbstractNativeEventFilter> FollowScreenProfile(QGuiApplication* app);

}  // namespace display::native
