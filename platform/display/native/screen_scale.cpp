/*
 * Settles on one scale factor and passes it to Qt through environment variables, which Qt reads as
 * the application starts. A scale from Scale::FromEnvironment comes first. Otherwise, on X11 and
 * with neither of Qt's own factor variables set, XftDpi searches the text XResources fetched, and
 * its dpi over 96 gives the factor. If neither yields a scale, the environment stays as it was.
 */
#include "screen_scale.h"

#include <QByteArray>
#include <QtGlobal>

#include <charconv>
#include <string>

#include "display/scale.h"

#ifdef PICMOOR_XCB
#include "x_property.h"
#endif

namespace display::native {

namespace {

constexpr double kBaseDpi = 96;

#ifdef PICMOOR_XCB
// The X resources of the first screen, as xrdb sets them.
std::string XResources() {
  // Resources larger than this are no desktop's.
  constexpr uint32_t kMaxBytes = 1u << 20;
  std::string text;
  // There is no QGuiApplication to borrow a connection from yet, so this opens a short-lived one.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (!xcb_connection_has_error(c)) {
    if (const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data) {
      const std::vector<uint8_t> bytes = ReadByteProperty(c, screen->root, XCB_ATOM_RESOURCE_MANAGER, kMaxBytes);
      text.assign(bytes.begin(), bytes.end());
    }
  }
  // xcb_connect returns an object even when it fails, so both paths release it.
  xcb_disconnect(c);
  return text;
}

bool OnX11() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty()) return platform.startsWith("xcb");
  // With both variables set, as on a Wayland desktop that also runs an X server, this answers
  // false.
  return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY");
}
#endif

// Qt's own scaling from the screens goes; the factor stands alone (a
// Wayland compositor's output scale still applies on top).
void ForceQtScale(double factor) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qputenv("QT_SCALE_FACTOR", QByteArray::number(factor));
}

}  // namespace

std::optional<double> XftDpi(std::string_view resources) {
  constexpr std::string_view kKey = "Xft.dpi:";
  for (size_t start = 0; start < resources.size();) {
    size_t end = resources.find('\n', start);
    if (end == std::string_view::npos) end = resources.size();
    std::string_view line = resources.substr(start, end - start);
    // After a last line without a newline this passes the end, which stops the loop.
    start = end + 1;
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    double dpi = 0;
    const auto [stop, error] = std::from_chars(line.data(), line.data() + line.size(), dpi);
    // The whole value must be a number: "192" gives 192, while "192x", "0" and an empty value give
    // nullopt. The first Xft.dpi line decides, even when a later one would parse.
    if (error != std::errc() || stop != line.data() + line.size() || !(dpi > 0)) return std::nullopt;
    return dpi;
  }
  return std::nullopt;
}

void ChooseScaleForQt() {
  if (const std::optional<Scale> forced = Scale::FromEnvironment()) {
    ForceQtScale(forced->Factor());
    return;
  }
#ifdef PICMOOR_XCB
  if (!OnX11() || qEnvironmentVariableIsSet("QT_SCALE_FACTOR") || qEnvironmentVariableIsSet("QT_SCREEN_SCALE_FACTORS"))
    return;
  if (const std::optional<double> dpi = XftDpi(XResources())) {
    // For example, 144 dpi asks for 144 / 96 = 1.5.
    const Scale scale = Scale::FromFactor(*dpi / kBaseDpi);
    // At a scale of one Qt's own high-DPI scaling is left on.
    if (!scale.IsOne()) ForceQtScale(scale.Factor());
  }
#endif
}

}  // namespace display::native
