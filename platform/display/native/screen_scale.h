// The scale the native display asks Qt for before the application starts:
// PICMOOR_SCALE when set, else on X11 the one Xft.dpi asks for, so that it
// counts even where Qt's own high-DPI scaling is turned off. Qt's own
// QT_SCALE_FACTOR and QT_SCREEN_SCALE_FACTORS are left to Qt.
#pragma once

#include <optional>
#include <string_view>

namespace display::native {

// Sets Qt's environment for the scale; call before the QGuiApplication.
void ChooseScaleForQt();

// Xft.dpi from the text of the X resources ("Xft.dpi:\t192" on a line of its
// own); nullopt when it is not there or not a positive number.
std::optional<double> XftDpi(std::string_view resources);

}  // namespace display::native
