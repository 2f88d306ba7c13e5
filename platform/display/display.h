// The display interface: where the platform's top-level windows appear and
// where input comes from. The window services call a Display; a Display
// calls back through its Host. Implementations: headless/ and native/.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "display/scale.h"
#include "os2types.h"

namespace display {

struct InputEvent {
  // ScaleChanged: the window's scale (ScaleOf) is another now.
  enum class Kind { Move, Press, Release, Key, Wheel, Close, TopLevelMoved, ScaleChanged };
  Kind kind = Kind::Move;
  HWND topLevel = 0;  // the window that a Close, TopLevelMoved or ScaleChanged is about
  POINTL pt{0, 0};    // desktop coordinates, origin lower left, y up
  int button = 0;     // 1, 2, 3
  bool down = false;  // Key: pressed or released
  USHORT vk = 0;      // VK_* or 0 for a plain character
  uint32_t ch = 0;    // Unicode code point or 0
  ULONG kcShift = 0;  // KC_SHIFT | KC_CTRL | KC_ALT held with the event
  int wheel = 0;      // Wheel: positive away from the user
  RECTL rect{0, 0, 0, 0};  // TopLevelMoved: the new place on the desktop
};

struct PointerImage {
  std::string name;  // "arrow", "wait", or the resource id in decimal
  LONG width = 0;
  LONG height = 0;
  LONG xHot = 0;  // from the lower-left corner
  LONG yHot = 0;
  std::vector<uint32_t> argb;  // top row first, 0 alpha is transparent
};

// A top-level window (a child of the desktop) as the display sees it.
struct TopLevel {
  HWND hwnd = 0;
  RECTL rect{0, 0, 0, 0};  // desktop coordinates, exclusive upper bounds
  bool visible = false;
  bool isFrame = false;    // a frame window: native decorations
  bool isPopup = false;    // a menu or drop-down list: no decorations
  std::string title;       // frame text, UTF-8
  PointerImage icon;       // a frame's icon; no pels when it has none
};

// 32-bit BGRX pixels, top row first: pels at the scale 1, device pixels of
// the scale for a top-level window's surface.
struct Pels {
  const uint32_t* data = nullptr;
  LONG width = 0;
  LONG height = 0;
  LONG stride = 0;  // in pixels
  Scale scale;
};

// What the window services offer a display (implemented by pmwin).
class Host {
 public:
  virtual ~Host() = default;
  // Thread-safe: queued on the system input queue.
  virtual void Input(const InputEvent& event) = 0;
  // The whole platform state for the driver's dump.
  virtual nlohmann::json Dump() = 0;
  // For the desktop's accessibility tools, on the thread owning the windows:
  // one top-level window as the dump shows it, with the focus, the active
  // window and the pointer ({window, focus, active, pointer}; {} when hwnd
  // is no top-level window).
  virtual nlohmann::json DescribeTopLevel(HWND hwnd) = 0;
  // Does to a window what its user would: "press" (a button; a shown menu's
  // item, by id; a spin button's arrow, 1 up or -1 down), "activate" (a
  // list's item, by index), "open" and "menu" (a
  // program's window: its double click and its context click). False when
  // the window cannot do that now.
  virtual bool Perform(HWND hwnd, const std::string& action, LONG item) = 0;
  // Every queue thread waits on an empty queue and nothing needs painting
  // (uiOnly: the thread owning the windows only). False on timeout.
  virtual bool WaitIdle(int timeoutMs, bool uiOnly) = 0;
  // Compose the desktop (or one window, when hwnd != 0) into device pixels.
  virtual bool Snapshot(HWND hwnd, std::vector<uint32_t>& pels, LONG& cx, LONG& cy) = 0;
  virtual bool SuspendThread(TID tid) = 0;
  virtual bool ResumeThread(TID tid) = 0;
  // The clipboard's content for the driver: text, or a bitmap's pels.
  virtual bool ClipboardText(std::string& text) = 0;
  virtual bool ClipboardBitmap(std::vector<uint32_t>& pels, LONG& cx, LONG& cy) = 0;
};

class Display {
 public:
  virtual ~Display() = default;
  virtual const char* Name() const = 0;
  virtual SIZEL DesktopSize() = 0;
  // Called once by the window services on the thread that will own the
  // windows, before any window exists.
  virtual void Start(Host* host) = 0;

  // Device pixels per pel of a top-level window, also before the display
  // has seen it (thread-safe). The desktop (hwnd 0) has one scale too.
  virtual Scale ScaleOf(HWND hwnd) = 0;

  virtual void TopLevelChanged(const TopLevel& top) = 0;
  virtual void TopLevelDestroyed(HWND hwnd) = 0;
  // The platform painted into a top-level window's surface; dirty is in
  // its device pixels, y up.
  virtual void Present(HWND hwnd, const Pels& pels, const RECTL& dirty) = 0;

  virtual void SetPointer(const PointerImage& pointer) = 0;
  virtual void Alarm(ULONG type) = 0;
  // CF_TEXT (UTF-8) and CF_BITMAP (pels) as the clipboard now holds them;
  // file is the Linux path of the one existing file that the text names in
  // full, so that the desktop can be offered the file itself.
  virtual void ClipboardChanged(const std::string* text, const Pels* bitmap, const std::string* file) = 0;
  // Drag one or more files (full Linux paths); returns when the drop is over.
  virtual bool DragFiles(const std::vector<std::string>& paths, const PointerImage& pointer, int button) = 0;
  // Open a desktop object (a Linux path) in a view (OPEN_*).
  virtual bool OpenObject(const std::string& path, ULONG view) = 0;

  // The owning thread waits here when its queue is empty; Wake may be
  // called from any thread and makes Wait return.
  virtual void Wait(int timeoutMs) = 0;
  virtual void Wake() = 0;

  // The thread owning the windows has ended its use of the window services:
  // the display lets go of everything it holds on the desktop now, while
  // the process is still whole, rather than in the exit handlers.
  virtual void End() {}
};

// The display chosen by PICMOOR_DISPLAY, DISPLAY and WAYLAND_DISPLAY; made at
// the first call. Without any display it prints one line on standard error
// and ends the process with code 1.
Display& TheDisplay();

// Sections that services add to the driver's dump ("sessions", "objects",
// "drags", "threads", ...): each is asked for its current value.
void RegisterDumpSection(const std::string& key, std::function<nlohmann::json()> section);
nlohmann::json DumpSections();

}  // namespace display
