// The platform's windows for the desktop's accessibility tools, through Qt's
// accessibility layer (which carries them to AT-SPI).
//
// The platform owns the window tree; what Qt is given are views on it: each
// accessible object names a window by its hwnd (and an item of it by its
// place), and looks it up in the latest state read from the platform every
// time it is asked. A window that is gone answers as invalid.
//
// Everything here runs on the thread that owns the platform's windows: it is
// also the thread that runs Qt's event loop (in Display::Wait), where Qt's
// AT-SPI bridge answers the desktop's questions. The state is read through
// the Host there, which takes the platform's lock and asks the controls on
// their own thread, never while the platform is busy calling the display.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAccessible>
#include <QObject>
#include <QRect>
#include <QString>

#include "display/display.h"

class QAccessibleInterface;
class QWindow;

namespace display::native {

class TopLevelWindow;

// A window, or an item of it (a list's row; a menu's item, then an item of
// its submenu, ...), by its place.
struct AccessibleKey {
  HWND hwnd = 0;
  std::vector<int> item;
  bool operator<(const AccessibleKey& o) const { return hwnd != o.hwnd ? hwnd < o.hwnd : item < o.item; }
  bool operator==(const AccessibleKey& o) const = default;
};

class Accessibility final : public QAccessible::ActivationObserver {
 public:
  using WindowLookup = std::function<TopLevelWindow*(HWND)>;
  Accessibility(Host* host, WindowLookup windows);
  ~Accessibility();
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;

  // The platform changed or painted a top-level window, or the pointer
  // (hwnd 0): what is known of it is read again, and the differences told
  // to the desktop, once the event loop gets to it. Costs nothing while no
  // accessibility tool listens.
  void Changed(HWND top);
  void Destroyed(HWND top);
  void accessibilityActiveChanged(bool active) override;

  // What the accessible objects ask; null or empty when the key names
  // nothing (any more).
  const nlohmann::json* Node(const AccessibleKey& key);
  // The window's node, for items.
  const nlohmann::json* WindowNode(HWND hwnd);
  HWND TopOf(HWND hwnd);
  HWND ParentOf(HWND hwnd);
  std::vector<AccessibleKey> Children(const AccessibleKey& key);
  QAccessibleInterface* Interface(const AccessibleKey& key);
  QWindow* NativeWindow(HWND hwnd);
  // A desktop rectangle [x, y, cx, cy] of a window inside top, on the screen.
  QRect ScreenRect(HWND top, const nlohmann::json& rect);
  // The key that has the keyboard focus: the selected item of a focused
  // list, a spin button for its field, else the focus window.
  AccessibleKey FocusKey();
  HWND Active();
  HWND Frame();
  // A load in hand: the program shows the wait pointer.
  bool Busy();
  // What an image window shows: "A.BMP, 320 × 200", or "no preview".
  QString ImageDescription(HWND hwnd);
  bool Perform(HWND hwnd, const std::string& action, LONG item);

 private:
  struct NodeRef {
    HWND top = 0;
    HWND parent = 0;
    const nlohmann::json* node = nullptr;
  };
  void Refresh();
  void ReadDirty();
  void Read(HWND top);
  void Index();
  void Follow(const nlohmann::json& before, const nlohmann::json& after);
  void Announce(HWND top, const nlohmann::json& before, const nlohmann::json& after);
  void DropStale();

  Host* host_;
  WindowLookup windows_;
  std::unique_ptr<QObject> context_;  // queued refreshes go through it
  bool queued_ = false;
  bool reading_ = false;
  std::set<HWND> dirty_;
  // By top-level window, what Host::DescribeTopLevel said. The views hold
  // on to nodes of these while they answer, so a state replaced stays until
  // the next refresh.
  using State = std::shared_ptr<const nlohmann::json>;
  std::map<HWND, State> current_;
  std::map<HWND, State> told_;  // what the desktop was last told
  std::vector<State> retired_;
  std::unordered_map<HWND, NodeRef> index_;
  std::map<AccessibleKey, unsigned> registered_;  // Qt's ids of the child views
  // The item last chosen in a list, and for each image window the item
  // chosen before it began to show its bitmap: its name.
  std::string lastChosen_;
  std::map<HWND, std::string> imageNames_;
};

}  // namespace display::native
