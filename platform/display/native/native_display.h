// The native display: the platform's top-level windows on an X11 or Wayland
// desktop through QtGui.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "display/display.h"
#include "accessibility.h"
#include "button_tracker.h"
#include "top_level_window.h"

class QAbstractEventDispatcher;

namespace display::native {

class NativeDisplay final : public Display {
 public:
  NativeDisplay();
  ~NativeDisplay() override;

  const char* Name() const override { return "native"; }
  SIZEL DesktopSize() override;
  Scale ScaleOf(HWND hwnd) override;
  void Start(Host* host) override;

  void TopLevelChanged(const TopLevel& top) override;
  void TopLevelDestroyed(HWND hwnd) override;
  void Present(HWND hwnd, const Pels& pels, const RECTL& dirty) override;

  void SetPointer(const PointerImage& pointer) override;
  void Alarm(ULONG type) override;
  void ClipboardChanged(const std::string* text, const Pels* bitmap, const std::string* file) override;
  bool DragFiles(const std::vector<std::string>& paths, const PointerImage& pointer, int button) override;
  bool OpenObject(const std::string& path, ULONG view) override;

  void Wait(int timeoutMs) override;
  void Wake() override;
  void End() override;

 private:
  void EnsureApplication();
  bool OnGuiThread() const;
  // Runs f on the thread that owns the windows: at once when called there,
  // otherwise queued to it.
  void OnGui(std::function<void()> f);
  void Arrange(HWND hwnd);
  void Input(const InputEvent& event, HWND from);
  // Settles the presses that a window took once it is hidden or gone.
  void Abandon(HWND hwnd);
  LONG DesktopHeight() const;
  TopLevelWindow* FrameWindow() const;
  // The window a popup about to be shown belongs to: the popup shown last
  // (a submenu's menu), else the frame.
  QWindow* PopupParent(HWND popup) const;

  QGuiApplication* app_ = nullptr;  // the process's one, until End
  // Calls queued to the window thread go through this, so that none runs
  // after the display is gone.
  std::unique_ptr<QObject> context_;
  // Guards the dispatcher against a Wake from another thread while End
  // lets go of it.
  std::mutex dispatcherLock_;
  QAbstractEventDispatcher* dispatcher_ = nullptr;
  std::unique_ptr<QTimer> waitTimer_;
  // Follows the screen's colour profile while this display has the application.
  std::unique_ptr<QAbstractNativeEventFilter> screenProfile_;
  Host* host_ = nullptr;
  std::map<HWND, std::unique_ptr<TopLevelWindow>> windows_;
  // Frames whose new state waits for Arrange.
  std::map<HWND, TopLevel> pendingFrames_;
  // Popups shown, in the order they were shown.
  std::vector<HWND> shownPopups_;
  ButtonTracker buttons_;
  // The cursor of a window at its scale.
  const QCursor& CursorFor(const TopLevelWindow& window);
  std::string cursorName_;
  PointerImage cursorImage_;
  std::map<std::pair<std::string, double>, QCursor> cursors_;
  // Read by the platform from any thread: the scale of each window the
  // display knows, and of the primary screen for the others.
  std::mutex scalesMutex_;
  std::map<HWND, Scale> scales_;
  Scale desktopScale_;
  // The windows for the desktop's accessibility tools, from Start to End.
  std::unique_ptr<Accessibility> accessibility_;
  // Tells the accessibility tools that a top-level window (0: the pointer)
  // changed.
  void Changed(HWND hwnd) {
    if (accessibility_) accessibility_->Changed(hwnd);
  }
};

}  // namespace display::native
