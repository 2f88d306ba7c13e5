// One of the platform's top-level windows as a native window: it shows the
// platform's pels and turns native input into the platform's input events.
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include <QImage>
#include <QRasterWindow>

#include "display/display.h"
#include "geometry.h"

namespace display::native {

class TopLevelWindow : public QRasterWindow {
  Q_OBJECT

 public:
  // Input from this window: the event and the window's hwnd.
  using InputSink = std::function<void(const InputEvent&, HWND)>;

  // platformScale: the scale the platform draws the window at for now.
  TopLevelWindow(const TopLevel& top, InputSink sink, QWindow* transientParent, Scale platformScale);

  const TopLevel& Top() const { return top_; }
  // Device pixels per pel on the screen the window is on.
  Scale DeviceScale() const { return Scale::FromFactor(devicePixelRatio()); }
  // Tells the platform when that is not the scale it draws the window at.
  void CheckScale();
  const PelRect& Shown() const { return shown_; }
  // The platform's new idea of the window; shown says which part of its
  // pels the native window shows.
  void Apply(const TopLevel& top, const PelRect& shown, LONG desktopHeight);
  void Present(const Pels& pels, const RECTL& dirty);
  // The frame's icon for the window manager and the task bar.
  void SetIcon(const PointerImage& icon);
  // Where the platform puts the window on a desktop of the given height.
  PelRect PlatformPlace() const;
  // What the desktop's accessibility tools see of it (accessibility.cpp).
  QAccessibleInterface* accessibleRoot() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void exposeEvent(QExposeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void SendMouse(InputEvent::Kind kind, const QPointF& local, unsigned qtButton, unsigned qtModifiers);
  void SendKey(QKeyEvent* event, bool down);
  void FlushRelease();
  void Place();

  TopLevel top_;
  InputSink sink_;
  PelRect shown_;
  LONG desktopHeight_ = 0;
  QImage pels_;  // the platform's latest device pixels of the whole window
  Scale pelsScale_;  // the scale they were drawn at
  Scale reportedScale_;  // the scale the platform last heard of
  // Places reported to the platform that it has not answered yet: while the
  // user drags the window, its answers lag behind and must not pull the
  // window back.
  std::deque<RECTL> reported_;
  int wheelRest_ = 0;
  // X repeats a held key as release and press at one time; a release waits
  // a moment so that such a pair can be told from a real release.
  struct HeldRelease {
    InputEvent event;
    quint32 scanCode = 0;
    ulong time = 0;
  };
  std::optional<HeldRelease> release_;
  bool grabbed_ = false;
  PointerImage icon_;
  Scale iconScale_;  // the device scale icon_ was last offered at
};

}  // namespace display::native
