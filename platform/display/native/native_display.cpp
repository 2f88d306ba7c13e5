#include "native_display.h"

#include <optional>

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QClipboard>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QScreen>
#include <QThread>
#include <QUrl>

#ifdef PICMOOR_XCB
#include <xcb/xcb.h>
#endif

#include "cursors.h"
#include "desktop_objects.h"
#include "display/factories.h"
#include "geometry.h"
#include "screen_profile.h"
#include "screen_scale.h"

namespace display::native {

NativeDisplay::NativeDisplay() = default;

NativeDisplay::~NativeDisplay() {
  accessibility_.reset();
  windows_.clear();
  waitTimer_.reset();
  context_.reset();
  screenProfile_.reset();
}

namespace {

// One application object for the process, made once a display needs it and
// deleted by End. It must never be destroyed from the exit handlers, where
// Qt's own globals are gone already, so the holder itself is never freed.
std::unique_ptr<QGuiApplication>& Application() {
  static auto* app = new std::unique_ptr<QGuiApplication>;
  return *app;
}

}  // namespace

void NativeDisplay::EnsureApplication() {
  if (app_) return;
  std::unique_ptr<QGuiApplication>& app = Application();
  if (!app) {
    // Qt reads platform options from the command line; the program's own
    // arguments are the program's, so Qt gets a name and nothing else.
    static int argc = 1;
    static char name[] = "picmoor";
    static char* argv[] = {name, nullptr};
    ChooseScaleForQt();
    app = std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The Wayland app id and the X window class: desktops find the menu
    // entry (picmoor.desktop) and its icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("picmoor"));
  }
  app_ = app.get();
  context_ = std::make_unique<QObject>();
  {
    std::lock_guard lock(dispatcherLock_);
    dispatcher_ = QAbstractEventDispatcher::instance(app_->thread());
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    std::lock_guard lock(scalesMutex_);
    desktopScale_ = Scale::FromFactor(screen->devicePixelRatio());
  }
  // Its firing ends a wait with a timeout; nothing needs to listen to it.
  waitTimer_ = std::make_unique<QTimer>();
  waitTimer_->setSingleShot(true);
  screenProfile_ = FollowScreenProfile(app_);
}

void NativeDisplay::End() {
  if (!OnGuiThread()) return;
  // Windows, cursors and timers first: none may outlive the application.
  pendingFrames_.clear();
  shownPopups_.clear();
  accessibility_.reset();
  windows_.clear();
  cursors_.clear();
  cursorImage_ = PointerImage();
  cursorName_.clear();
  waitTimer_.reset();
  context_.reset();
  screenProfile_.reset();
  {
    std::lock_guard lock(dispatcherLock_);
    dispatcher_ = nullptr;
  }
  app_ = nullptr;
  Application().reset();
}

bool NativeDisplay::OnGuiThread() const { return app_ && QThread::currentThread() == app_->thread(); }

void NativeDisplay::OnGui(std::function<void()> f) {
  if (!app_) return;
  if (OnGuiThread()) {
    f();
  } else {
    QMetaObject::invokeMethod(context_.get(), std::move(f), Qt::QueuedConnection);
  }
}

SIZEL NativeDisplay::DesktopSize() {
  EnsureApplication();
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {1024, 768};
  const QRect desktop = screen->virtualGeometry();
  return {desktop.width(), desktop.height()};
}

Scale NativeDisplay::ScaleOf(HWND hwnd) {
  std::lock_guard lock(scalesMutex_);
  const auto known = scales_.find(hwnd);
  return known == scales_.end() ? desktopScale_ : known->second;
}

LONG NativeDisplay::DesktopHeight() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->virtualGeometry().height() : 768;
}

void NativeDisplay::Start(Host* host) {
  host_ = host;
  EnsureApplication();
  accessibility_ = std::make_unique<Accessibility>(host, [this](HWND hwnd) -> TopLevelWindow* {
    const auto window = windows_.find(hwnd);
    return window == windows_.end() ? nullptr : window->second.get();
  });
}

TopLevelWindow* NativeDisplay::FrameWindow() const {
  for (const auto& [hwnd, window] : windows_) {
    if (window->Top().isFrame) return window.get();
  }
  return nullptr;
}

QWindow* NativeDisplay::PopupParent(HWND popup) const {
  for (auto shown = shownPopups_.rbegin(); shown != shownPopups_.rend(); ++shown) {
    const auto window = windows_.find(*shown);
    if (*shown != popup && window != windows_.end() && window->second->isVisible()) return window->second.get();
  }
  return FrameWindow();
}

void NativeDisplay::TopLevelChanged(const TopLevel& top) {
  OnGui([this, top] {
    Changed(top.hwnd);
    auto& window = windows_[top.hwnd];
    if (!window) {
      auto sink = [this](const InputEvent& e, HWND from) { Input(e, from); };
      window = std::make_unique<TopLevelWindow>(top, sink, top.isPopup ? FrameWindow() : nullptr, ScaleOf(top.hwnd));
      window->CheckScale();
      if (!cursorName_.empty()) window->setCursor(CursorFor(*window));
    }
    if (!top.isFrame) {
      // Wayland stacks popups: each belongs to the one that was shown last.
      if (top.visible && !window->isVisible()) window->setTransientParent(PopupParent(top.hwnd));
      window->Apply(top, WholeWindow(top.rect), DesktopHeight());
      std::erase(shownPopups_, top.hwnd);
      if (top.visible) shownPopups_.push_back(top.hwnd);
      if (!top.visible) Abandon(top.hwnd);
      return;
    }
    window->setTitle(QString::fromStdString(top.title));
    window->SetIcon(top.icon);
    // The part of a frame that is shown follows its layout, which is read
    // from the platform once the event loop runs, not while the platform is
    // busy calling here.
    const bool queued = pendingFrames_.count(top.hwnd) != 0;
    pendingFrames_[top.hwnd] = top;
    if (!queued) QMetaObject::invokeMethod(context_.get(), [this, hwnd = top.hwnd] { Arrange(hwnd); }, Qt::QueuedConnection);
  });
}

void NativeDisplay::Arrange(HWND hwnd) {
  const auto pending = pendingFrames_.find(hwnd);
  if (pending == pendingFrames_.end()) return;
  const TopLevel top = pending->second;
  pendingFrames_.erase(pending);
  const auto window = windows_.find(hwnd);
  if (window == windows_.end()) return;
  // The layout is read when the frame is shown or changes size, not for
  // every new title: the dump holds every list's items.
  const TopLevel& before = window->second->Top();
  const bool sameSize = before.rect.xRight - before.rect.xLeft == top.rect.xRight - top.rect.xLeft &&
                        before.rect.yTop - before.rect.yBottom == top.rect.yTop - top.rect.yBottom;
  PelRect shown = window->second->Shown();
  if (!window->second->isVisible() || !sameSize || shown.width <= 0) {
    const nlohmann::json dump = host_ ? host_->Dump() : nlohmann::json::object();
    shown = FrameInterior(dump, hwnd, top.rect);
  }
  window->second->Apply(top, shown, DesktopHeight());
  if (!top.visible) Abandon(hwnd);
}

void NativeDisplay::TopLevelDestroyed(HWND hwnd) {
  OnGui([this, hwnd] {
    pendingFrames_.erase(hwnd);
    std::erase(shownPopups_, hwnd);
    if (accessibility_) accessibility_->Destroyed(hwnd);
    windows_.erase(hwnd);
    {
      std::lock_guard lock(scalesMutex_);
      scales_.erase(hwnd);
    }
    Abandon(hwnd);
  });
}

void NativeDisplay::Input(const InputEvent& event, HWND from) {
  if (event.kind == InputEvent::Kind::ScaleChanged) {
    const auto window = windows_.find(from);
    if (window == windows_.end() || !window->second) return;
    {
      std::lock_guard lock(scalesMutex_);
      scales_[from] = window->second->DeviceScale();
    }
    // The pointer too is made for the new scale.
    if (!cursorName_.empty()) window->second->setCursor(CursorFor(*window->second));
  }
  if (host_ && buttons_.Pass(event, from)) host_->Input(event);
}

void NativeDisplay::Abandon(HWND hwnd) {
  for (const InputEvent& release : buttons_.Abandon(hwnd)) {
    if (host_) host_->Input(release);
  }
}

void NativeDisplay::Present(HWND hwnd, const Pels& pels, const RECTL& dirty) {
  if (OnGuiThread()) {
    const auto window = windows_.find(hwnd);
    if (window != windows_.end()) window->second->Present(pels, dirty);
    Changed(hwnd);
    return;
  }
  // From another thread the pels are only valid during the call: keep a copy.
  auto copy = std::make_shared<std::vector<uint32_t>>(pels.data, pels.data + static_cast<size_t>(pels.stride) * pels.height);
  Pels kept = pels;
  OnGui([this, hwnd, copy, kept, dirty]() mutable {
    kept.data = copy->data();
    const auto window = windows_.find(hwnd);
    if (window != windows_.end()) window->second->Present(kept, dirty);
    Changed(hwnd);
  });
}

void NativeDisplay::SetPointer(const PointerImage& pointer) {
  OnGui([this, pointer] {
    // The platform sets the pointer on every mouse move: only a change
    // reaches the windows.
    if (pointer.name == cursorName_) return;
    Changed(0);
    cursorName_ = pointer.name;
    cursorImage_ = pointer;
    for (const auto& [hwnd, window] : windows_) window->setCursor(CursorFor(*window));
  });
}

const QCursor& NativeDisplay::CursorFor(const TopLevelWindow& window) {
  const Scale scale = window.DeviceScale();
  auto cached = cursors_.find({cursorName_, scale.Factor()});
  if (cached == cursors_.end())
    cached = cursors_.emplace(std::pair(cursorName_, scale.Factor()), MakeCursor(cursorImage_, scale)).first;
  return cached->second;
}

void NativeDisplay::Alarm(ULONG) {
  OnGui([this] {
#ifdef PICMOOR_XCB
    if (auto* x11 = app_->nativeInterface<QNativeInterface::QX11Application>()) {
      xcb_bell(x11->connection(), 0);
      xcb_flush(x11->connection());
    }
#endif
  });
}

void NativeDisplay::ClipboardChanged(const std::string* text, const Pels* bitmap, const std::string* file) {
  std::optional<std::string> keptText;
  if (text) keptText = *text;
  std::optional<std::string> keptFile;
  if (file) keptFile = *file;
  QImage image;
  if (bitmap && bitmap->data && bitmap->width > 0 && bitmap->height > 0) {
    image = QImage(reinterpret_cast<const uchar*>(bitmap->data), bitmap->width, bitmap->height,
                   static_cast<qsizetype>(bitmap->stride) * 4, QImage::Format_RGB32)
                .copy();
  }
  OnGui([keptText, keptFile, image] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!keptText && image.isNull()) {
      if (clipboard->ownsClipboard()) clipboard->clear();
      return;
    }
    auto mime = std::make_unique<QMimeData>();
    if (keptText) mime->setText(QString::fromStdString(*keptText));
    if (keptFile) {
      // A file manager pastes the file itself; the text stays as it is.
      const QUrl url = QUrl::fromLocalFile(QString::fromStdString(*keptFile));
      const QByteArray uri = url.toEncoded();
      mime->setData(QStringLiteral("text/uri-list"), uri + "\r\n");
      mime->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + uri);
    }
    if (!image.isNull()) {
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
      mime->setData("image/png", png);
    }
    clipboard->setMimeData(mime.release());  // the clipboard owns it
  });
}

bool NativeDisplay::DragFiles(const std::vector<std::string>& paths, const PointerImage& pointer, int button) {
  if (!OnGuiThread() || paths.empty()) return false;
  auto mime = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  for (const auto& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
  mime->setUrls(urls);
  // Qt deletes the drag once it is over; the source only has to outlive it.
  QObject* source = FrameWindow();
  if (!source) source = app_;
  auto* drag = new QDrag(source);
  drag->setMimeData(mime.release());
  const QPixmap pixmap = PointerPixmap(pointer, FrameWindow() ? FrameWindow()->DeviceScale() : ScaleOf(0));
  if (!pixmap.isNull()) {
    drag->setPixmap(pixmap);
    drag->setHotSpot(PointerHotSpot(pointer));
  }
  // Modal: returns when the drop is over, on the release of the button that
  // is being held.
  const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::LinkAction | Qt::MoveAction, Qt::CopyAction);
  // The drag took the button's release.
  buttons_.Forget(button);
  return action != Qt::IgnoreAction;
}

bool NativeDisplay::OpenObject(const std::string& path, ULONG view) {
  if (!OnGuiThread()) {
    OnGui([path, view] { OpenDesktopObject(path, view); });
    return true;
  }
  return OpenDesktopObject(path, view);
}

void NativeDisplay::Wait(int timeoutMs) {
  if (!app_) return;
  if (timeoutMs == 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  if (timeoutMs > 0) waitTimer_->start(timeoutMs);
  // Sleeps in the dispatcher until an event, a posted call, the timer or a
  // Wake; a Wake that comes before the sleep still ends it.
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  waitTimer_->stop();
  // No event loop runs, so what Qt has left to delete later goes now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void NativeDisplay::Wake() {
  std::lock_guard lock(dispatcherLock_);
  if (dispatcher_) dispatcher_->wakeUp();
}

}  // namespace display::native

namespace display {

std::unique_ptr<Display> CreateNativeDisplay() { return std::make_unique<native::NativeDisplay>(); }

}  // namespace display
