#include "top_level_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>

#include "cursors.h"
#include "keys.h"

namespace display::native {

namespace {

Qt::WindowFlags FlagsFor(const TopLevel& top) {
  if (top.isPopup) return Qt::Popup | Qt::FramelessWindowHint;
  if (!top.isFrame) return Qt::Tool | Qt::FramelessWindowHint;
  // No maximize button: the frame has a fixed size.
  return Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
}

// Long enough for the press of a repeat to follow its release.
constexpr int kReleaseWaitMs = 30;

bool SameRect(const RECTL& a, const RECTL& b) {
  return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}

}  // namespace

TopLevelWindow::TopLevelWindow(const TopLevel& top, InputSink sink, QWindow* transientParent, Scale platformScale)
    : top_(top), sink_(std::move(sink)), reportedScale_(platformScale) {
  setFlags(FlagsFor(top));
  if (transientParent) setTransientParent(transientParent);
  connect(this, &QWindow::screenChanged, this, &TopLevelWindow::CheckScale);
}

void TopLevelWindow::CheckScale() {
  const Scale scale = DeviceScale();
  if (scale == reportedScale_) return;
  reportedScale_ = scale;
  SetIcon(icon_);
  InputEvent e;
  e.kind = InputEvent::Kind::ScaleChanged;
  e.topLevel = top_.hwnd;
  sink_(e, top_.hwnd);
}

void TopLevelWindow::Apply(const TopLevel& platformTop, const PelRect& shown, LONG desktopHeight) {
  TopLevel top = platformTop;
  const auto answered = std::find_if(reported_.begin(), reported_.end(),
                                     [&](const RECTL& r) { return SameRect(r, top.rect); });
  if (answered != reported_.end()) {
    reported_.erase(reported_.begin(), answered + 1);
    if (!reported_.empty()) top.rect = reported_.back();
  } else {
    reported_.clear();  // the platform placed the window itself
  }
  const bool placeChanged = !(shown == shown_) || desktopHeight != desktopHeight_ || !SameRect(top.rect, top_.rect) ||
                            !isVisible();
  top_ = top;
  shown_ = shown;
  desktopHeight_ = desktopHeight;
  const QString title = QString::fromStdString(top.title);
  if (this->title() != title) setTitle(title);
  if (placeChanged) Place();
  if (top.visible && !isVisible()) {
    show();
    if (top.isFrame) requestActivate();
  } else if (!top.visible && isVisible()) {
    if (grabbed_) {
      setMouseGrabEnabled(false);
      setKeyboardGrabEnabled(false);
      grabbed_ = false;
    }
    hide();
  }
}

PelRect TopLevelWindow::PlatformPlace() const { return NativePlace(top_.rect, shown_, desktopHeight_); }

void TopLevelWindow::Place() {
  const PelRect place = PlatformPlace();
  if (place.width <= 0 || place.height <= 0) return;
  const QSize size(place.width, place.height);
  // The same least and greatest size tell the window manager that the
  // window is not resized, so it offers neither resizing nor maximizing.
  setMinimumSize(size);
  setMaximumSize(size);
  QPoint at(place.x, place.y);
  // Wayland has no desktop coordinates: a popup goes where its parent is in
  // Qt's eyes, plus its offset from the parent on the platform's desktop.
  const auto* parent = dynamic_cast<const TopLevelWindow*>(transientParent());
  if (top_.isPopup && parent && QGuiApplication::platformName() != "xcb") {
    const PelRect from = parent->PlatformPlace();
    at = parent->geometry().topLeft() + QPoint(place.x - from.x, place.y - from.y);
  }
  setGeometry(QRect(at, size));
}

void TopLevelWindow::SetIcon(const PointerImage& icon) {
  const Scale scale = DeviceScale();
  if (icon.name == icon_.name && scale == iconScale_) return;
  icon_ = icon;
  iconScale_ = scale;
  const QPixmap pixmap = PointerPixmap(icon);
  if (pixmap.isNull()) {
    setIcon(QIcon());
    return;
  }
  QIcon offered(pixmap);
  // Also at the device size, so that a scaled screen's window manager need
  // not magnify the pels.
  if (!scale.IsOne()) {
    QPixmap device = PointerPixmap(icon, scale);
    device.setDevicePixelRatio(1);
    offered.addPixmap(device);
  }
  setIcon(offered);
}

void TopLevelWindow::Present(const Pels& pels, const RECTL& dirty) {
  if (!pels.data || pels.width <= 0 || pels.height <= 0) return;
  if (pels_.width() != pels.width || pels_.height() != pels.height || !(pelsScale_ == pels.scale)) {
    pels_ = QImage(pels.width, pels.height, QImage::Format_RGB32);
    pels_.fill(Qt::lightGray);
    pels_.setDevicePixelRatio(pels.scale.Factor());
    pelsScale_ = pels.scale;
  }
  // The platform's BGRX pels are Format_RGB32 as they lie in memory; only the
  // dirty rows and columns are copied.
  const PelRect d = DirtyToPels(dirty, pels.width, pels.height);
  for (LONG row = d.y; row < d.y + d.height; ++row) {
    const uint32_t* from = pels.data + static_cast<size_t>(row) * pels.stride + d.x;
    auto* to = reinterpret_cast<uint32_t*>(pels_.scanLine(row)) + d.x;
    for (LONG i = 0; i < d.width; ++i) to[i] = from[i] | 0xff000000u;
  }
  if (d.width <= 0) return;
  const PelRect device = ShownDevicePixels(top_.rect, shown_, pelsScale_);
  const double s = pelsScale_.Factor();
  update(QRectF((d.x - device.x) / s, (d.y - device.y) / s, d.width / s, d.height / s).toAlignedRect());
}

void TopLevelWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  if (pels_.isNull()) {
    painter.fillRect(QRect(QPoint(0, 0), size()), Qt::lightGray);
    return;
  }
  // Painting the whole window from the kept pels costs little and never
  // leaves a stale strip; the backing store shows it at once, without flicker.
  // At the window's own scale that is a copy, pixel for pixel.
  const PelRect device = ShownDevicePixels(top_.rect, shown_, pelsScale_);
  painter.drawImage(QRectF(0, 0, shown_.width, shown_.height), pels_,
                    QRectF(device.x, device.y, device.width, device.height));
}

void TopLevelWindow::exposeEvent(QExposeEvent* event) {
  QRasterWindow::exposeEvent(event);
  // A Wayland window learns its scale once it is on an output.
  CheckScale();
  // A menu takes the pointer and keyboard while it is shown, so that a click
  // elsewhere reaches it and the platform can close it.
  if (top_.isPopup && isExposed() && !grabbed_) {
    grabbed_ = setMouseGrabEnabled(true);
    setKeyboardGrabEnabled(true);
  }
}

void TopLevelWindow::moveEvent(QMoveEvent* event) {
  QRasterWindow::moveEvent(event);
  // Wayland keeps windows' places to itself: the platform's place stands.
  if (!top_.isFrame || !isVisible() || QGuiApplication::platformName() != "xcb") return;
  const QPoint at = geometry().topLeft();
  const RECTL moved = RectFromNativePlace(top_.rect, shown_, at.x(), at.y(), desktopHeight_);
  if (SameRect(moved, top_.rect)) return;
  top_.rect = moved;
  reported_.push_back(moved);
  InputEvent e;
  e.kind = InputEvent::Kind::TopLevelMoved;
  e.topLevel = top_.hwnd;
  e.rect = moved;
  sink_(e, top_.hwnd);
}

void TopLevelWindow::SendMouse(InputEvent::Kind kind, const QPointF& local, unsigned qtButton, unsigned qtModifiers) {
  FlushRelease();  // input keeps its order
  InputEvent e;
  e.kind = kind;
  e.pt = LocalToDesktop(top_.rect, shown_, local.x(), local.y(), DeviceScale());
  e.button = MapButton(qtButton);
  e.kcShift = MapModifiers(qtModifiers);
  if (kind != InputEvent::Kind::Move && e.button == 0) return;
  sink_(e, top_.hwnd);
}

// Qt delivers a double click's second press and then a double click event
// of its own: the platform makes its own double clicks from the presses, so
// that event is left to Qt.
void TopLevelWindow::mousePressEvent(QMouseEvent* event) {
  SendMouse(InputEvent::Kind::Press, event->position(), event->button(), event->modifiers());
}

void TopLevelWindow::mouseReleaseEvent(QMouseEvent* event) {
  SendMouse(InputEvent::Kind::Release, event->position(), event->button(), event->modifiers());
}

void TopLevelWindow::mouseMoveEvent(QMouseEvent* event) {
  SendMouse(InputEvent::Kind::Move, event->position(), Qt::NoButton, event->modifiers());
}

void TopLevelWindow::wheelEvent(QWheelEvent* event) {
  FlushRelease();
  // Whole notches only; fine-grained touchpads add up to notches.
  wheelRest_ += event->angleDelta().y();
  const int notches = wheelRest_ / 120;
  wheelRest_ -= notches * 120;
  if (notches == 0) return;
  InputEvent e;
  e.kind = InputEvent::Kind::Wheel;
  e.pt = LocalToDesktop(top_.rect, shown_, event->position().x(), event->position().y(), DeviceScale());
  e.wheel = notches;
  e.kcShift = MapModifiers(event->modifiers());
  sink_(e, top_.hwnd);
}

void TopLevelWindow::SendKey(QKeyEvent* event, bool down) {
  const PlatformKey key = MapKey(event->key(), event->modifiers(), event->text().toStdString());
  if (key.vk == 0 && key.ch == 0) return;
  if (!down && event->isAutoRepeat()) return;
  if (release_ && down && release_->scanCode == event->nativeScanCode() && release_->time == event->timestamp()) {
    release_.reset();  // a repeat: the key stays down
  } else {
    FlushRelease();
  }
  InputEvent e;
  e.kind = InputEvent::Kind::Key;
  e.down = down;
  e.vk = key.vk;
  e.ch = key.ch;
  e.kcShift = MapModifiers(event->modifiers());
  if (down) {
    sink_(e, top_.hwnd);
    return;
  }
  release_ = HeldRelease{e, event->nativeScanCode(), event->timestamp()};
  QTimer::singleShot(kReleaseWaitMs, this, &TopLevelWindow::FlushRelease);
}

void TopLevelWindow::FlushRelease() {
  if (!release_) return;
  const InputEvent e = release_->event;
  release_.reset();
  sink_(e, top_.hwnd);
}

void TopLevelWindow::keyPressEvent(QKeyEvent* event) { SendKey(event, true); }
void TopLevelWindow::keyReleaseEvent(QKeyEvent* event) { SendKey(event, false); }

bool TopLevelWindow::event(QEvent* event) {
  if (event->type() == QEvent::Close && top_.isPopup) {
    // The desktop dismissed the menu (on Wayland: a click elsewhere, another
    // window, a workspace switch). That ends the hold of every open level,
    // and the compositor tells only the levels it had already mapped, so the
    // platform closes the whole menu and hides its windows itself.
    event->ignore();
    FlushRelease();
    InputEvent e;
    e.kind = InputEvent::Kind::PopupDismissed;
    e.topLevel = top_.hwnd;
    sink_(e, top_.hwnd);
    return true;
  }
  if (event->type() == QEvent::WindowStateChange && top_.isFrame &&
      (windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized))) {
    // The frame keeps its size and place whatever the desktop asks.
    setWindowStates(windowStates() & ~(Qt::WindowFullScreen | Qt::WindowMaximized));
    return true;
  }
  if (event->type() == QEvent::Close) {
    // The platform decides whether and how the window goes away, as after
    // Close in its system menu.
    event->ignore();
    InputEvent e;
    e.kind = InputEvent::Kind::Close;
    e.topLevel = top_.hwnd;
    sink_(e, top_.hwnd);
    return true;
  }
  return QRasterWindow::event(event);
}

}  // namespace display::native
