/*
 * Shows the program's windows to assistive tools through Qt's accessibility interfaces, working
 * from JSON states that the host describes window by window. Changed marks a window dirty and may
 * queue one Refresh; a lookup reads dirty windows first, so a tool's question is answered from
 * fresh states. Views keep a key, a window handle plus a path of item places, and look their node
 * up anew for a question. Refresh compares current_ with told_, the states as last announced, and
 * sends events for the differences. States replaced meanwhile stay in retired_, because nodes are
 * passed around by reference.
 */
#include "accessibility.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleTextInterface>
#include <QAccessibleValueInterface>
#include <QGuiApplication>
#include <QThread>

#include "pmwin/pmwin.h"
#include "top_level_window.h"

namespace display::native {

namespace {

Accessibility* current = nullptr;  // the display's, while it lives

std::string ClassOf(const nlohmann::json& node) { return node.value("class", std::string()); }
// With position 0, rfind tests the start of the name alone: "WC_BUTTON" is a system class, and any
// other name, an empty one too, counts as the program's own.
bool IsProgramClass(const nlohmann::json& node) { return ClassOf(node).rfind("WC_", 0) != 0; }
QString Utf8(const std::string& s) { return QString::fromStdString(s); }

// A control's text without its mnemonic marks: "~Open" is "Open".
QString WithoutMnemonics(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A doubled mark stands for one real tilde: at "~~" this test fails, the next line steps to
    // the second mark, and that one is kept, so "A~~B" becomes "A~B".
    if (text[i] == '~' && i + 1 < text.size() && text[i + 1] != '~') continue;
    if (text[i] == '~') ++i;
    out += text[i];
  }
  return Utf8(out);
}

// A byte offset into UTF-8 text as a character offset.
int Chars(const std::string& text, size_t bytes) {
  // Qt counts in UTF-16 units: in "éa", where the first letter takes two bytes, offset 2 gives 1
  // and offset 3 gives 2. An offset past the end counts as the end.
  return static_cast<int>(Utf8(text.substr(0, std::min(bytes, text.size()))).size());
}

// The state maps are used without a lock, so a view calls itself valid only on the application
// object's thread.
bool OnOwningThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// The frame's buttons are the platform's static windows by their ids.
constexpr USHORT kSysMenuId = FID_SYSMENU;
constexpr USHORT kMinMaxId = FID_MINMAX;

// One element as a tool sees it: a window, or an item of a list or menu inside it. It caches
// nothing from the states, so it can outlive a replaced one and reports itself invalid once its
// node is gone. All four interfaces sit in one object, and interface_cast decides which of them it
// admits to.
class PlatformAccessible final : public QAccessibleInterface,
                                 public QAccessibleActionInterface,
                                 public QAccessibleTextInterface,
                                 public QAccessibleValueInterface {
 public:
  PlatformAccessible(Accessibility& a11y, AccessibleKey key, QWindow* window)
      : a11y_(a11y), key_(std::move(key)), window_(window) {}

  bool isValid() const override { return OnOwningThread() && a11y_.Node(key_); }
  QObject* object() const override { return window_; }
  QWindow* window() const override { return a11y_.NativeWindow(a11y_.TopOf(key_.hwnd)); }

  QAccessibleInterface* parent() const override {
    if (!key_.item.empty()) {
      // An item's parent is its path without the last step: {2, 1}, an entry of a submenu, leads
      // to {2}, and {2} leads to the list or menu window itself.
      AccessibleKey up = key_;
      up.item.pop_back();
      return a11y_.Interface(up);
    }
    const HWND parent = a11y_.ParentOf(key_.hwnd);
    if (parent) return a11y_.Interface({parent, {}});
    // A shown menu belongs to the frame; the frame to the application.
    if (ClassOf(Node()) == "WC_MENU") {
      if (const HWND frame = a11y_.Frame()) return a11y_.Interface({frame, {}});
    }
    return QAccessible::queryAccessibleInterface(qApp);
  }
  int childCount() const override { return static_cast<int>(a11y_.Children(key_).size()); }
  QAccessibleInterface* child(int index) const override {
    const auto children = a11y_.Children(key_);
    if (index < 0 || index >= static_cast<int>(children.size())) return nullptr;
    return a11y_.Interface(children[index]);
  }
  // Comparing pointers works because Interface hands out the same view for the same key for as
  // long as that view is registered.
  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto children = a11y_.Children(key_);
    for (size_t i = 0; i < children.size(); ++i)
      if (a11y_.Interface(children[i]) == child) return static_cast<int>(i);
    return -1;
  }
  // Tests direct children alone, in screen coordinates, and the first hit wins. Menu items have an
  // empty rect and so are never found here.
  QAccessibleInterface* childAt(int x, int y) const override {
    for (const AccessibleKey& k : a11y_.Children(key_)) {
      QAccessibleInterface* c = a11y_.Interface(k);
      if (c && c->rect().contains(x, y)) return c;
    }
    return nullptr;
  }

  QString text(QAccessible::Text t) const override {
    const nlohmann::json& node = Node();
    if (node.is_null()) return {};
    if (IsItem()) {
      if (t != QAccessible::Name) return {};
      // List items are plain strings and keep their tildes, which may belong to a file name; menu
      // items are objects whose text carries mnemonic marks.
      return ListItem() ? Utf8(node.get<std::string>()) : WithoutMnemonics(node.value("text", std::string()));
    }
    const std::string cls = ClassOf(node);
    const std::string text = node.value("text", std::string());
    switch (t) {
      case QAccessible::Name:
        // A title bar is named by the text of its top-level window, not by a text of its own.
        if (cls == "WC_TITLEBAR") return Utf8(a11y_.WindowNode(a11y_.TopOf(key_.hwnd))->value("text", std::string()));
        if (cls == "WC_STATIC" && node.value("id", 0) == kSysMenuId) return QStringLiteral("System menu");
        if (cls == "WC_STATIC" && node.value("id", 0) == kMinMaxId) return QStringLiteral("Minimize");
        // What an entry field holds is its contents, so it goes out as the Value below and the
        // Name stays empty.
        if (cls == "WC_ENTRYFIELD") return {};
        return WithoutMnemonics(text);
      case QAccessible::Value:
        if (cls == "WC_SPINBUTTON" || cls == "WC_COMBOBOX" || cls == "WC_ENTRYFIELD") return Utf8(text);
        return {};
      case QAccessible::Description:
        if (IsImage()) return a11y_.ImageDescription(key_.hwnd);
        return {};
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    const nlohmann::json& node = Node();
    if (node.is_null()) return {};
    const HWND top = a11y_.TopOf(key_.hwnd);
    if (!IsItem()) return a11y_.ScreenRect(top, node["rect"]);
    if (!ListItem()) return {};
    // A list's row, when it is among the rows shown.
    const nlohmann::json& list = *a11y_.WindowNode(key_.hwnd);
    const int row = key_.item[0] - list.value("top", 0);
    const int height = list.value("rowHeight", 0), inset = list.value("inset", 0);
    const auto& r = list["rect"];
    // A row scrolled above the top gives a negative place. One that would be cut off at the bottom
    // counts as not shown, because its lower edge, (row + 1) * height, must fit between the
    // insets.
    if (height <= 0 || row < 0 || (row + 1) * height > r[3].get<int>() - 2 * inset) return {};
    // Here y grows upwards, so rows are counted down from the upper edge. With rect [10, 20, 100,
    // 68], inset 2, height 16 and row 2, yTop is 20 + 68 - 2 - 32 = 54, and the row becomes [12,
    // 38, 96, 16].
    const int yTop = r[1].get<int>() + r[3].get<int>() - inset - row * height;
    return a11y_.ScreenRect(top, nlohmann::json{r[0].get<int>() + inset, yTop - height, r[2].get<int>() - 2 * inset,
                                                height});
  }

  QAccessible::Role role() const override {
    const nlohmann::json& node = Node();
    if (IsItem()) {
      // List items are JSON strings, on which value() would throw, so the list case must be
      // answered before the separator flag is looked up.
      if (ListItem()) return QAccessible::ListItem;
      return node.value("separator", false) ? QAccessible::Separator : QAccessible::MenuItem;
    }
    const std::string cls = ClassOf(node);
    if (cls == "WC_FRAME") return QAccessible::Window;
    if (cls == "WC_TITLEBAR") return QAccessible::TitleBar;
    if (cls == "WC_BUTTON") return QAccessible::Button;
    if (cls == "WC_LISTBOX") return QAccessible::List;
    if (cls == "WC_COMBOBOX") return QAccessible::ComboBox;
    if (cls == "WC_ENTRYFIELD") return QAccessible::EditableText;
    if (cls == "WC_SPINBUTTON") return QAccessible::SpinBox;
    if (cls == "WC_SCROLLBAR") return QAccessible::ScrollBar;
    // A menu window with a parent is a menu bar; one that is itself a top-level window is a popup.
    if (cls == "WC_MENU") return a11y_.ParentOf(key_.hwnd) ? QAccessible::MenuBar : QAccessible::PopupMenu;
    if (cls == "WC_STATIC") {
      const int id = node.value("id", 0);
      return id == kSysMenuId || id == kMinMaxId ? QAccessible::Button : QAccessible::StaticText;
    }
    if (IsImage()) return QAccessible::Graphic;
    return QAccessible::Pane;
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    const nlohmann::json& node = Node();
    if (node.is_null()) {
      s.invisible = true;
      return s;
    }
    // Not null here: Node finds an item by way of its window, so the window is in the index too.
    // For a window's own key this is the same node again.
    const nlohmann::json& window = *a11y_.WindowNode(key_.hwnd);
    s.invisible = !window.value("visible", false);
    s.disabled = !EnabledTree();
    const AccessibleKey focus = a11y_.FocusKey();
    if (IsItem()) {
      if (ListItem()) {
        s.selectable = true;
        s.focusable = true;
        s.selected = window.value("selection", -1) == key_.item[0];
        s.focused = focus == key_;
        // A row outside the visible part of its list has an empty rect, which serves here as the
        // test for being scrolled away.
        s.offscreen = rect().isEmpty();
      } else {
        s.disabled = s.disabled || node.value("disabled", false);
        // The menu says only whether an item is checked, not whether it
        // could be: a checked item is the one that tells.
        s.checkable = node.value("checked", false);
        s.checked = s.checkable;
        s.hasPopup = node.contains("submenu") && node["submenu"].is_array();
      }
      return s;
    }
    const std::string cls = ClassOf(node);
    s.focusable = cls == "WC_BUTTON" || cls == "WC_LISTBOX" || cls == "WC_COMBOBOX" || cls == "WC_ENTRYFIELD" ||
                  cls == "WC_SPINBUTTON" || IsImage();
    // When a focused list has a selection, FocusKey names the selected row and not the list. The
    // second test lets the list report the focus as well.
    s.focused = focus == key_ || (focus.hwnd == key_.hwnd && cls == "WC_LISTBOX");
    if (cls == "WC_FRAME") s.active = a11y_.Active() == key_.hwnd;
    if (cls == "WC_ENTRYFIELD") s.editable = true;
    if (cls == "WC_COMBOBOX") {
      s.expandable = true;
      s.expanded = node.value("open", false);
      s.collapsed = !s.expanded;
    }
    // A load in hand: the program shows the wait pointer.
    if (cls == "WC_FRAME" || IsImage()) s.busy = a11y_.Busy();
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    const nlohmann::json& node = Node();
    if (node.is_null()) return nullptr;
    // The casts matter: the result travels as void*, and the base classes lie at different
    // addresses within this object. An element without actions, such as a separator, does not
    // offer the interface at all.
    if (type == QAccessible::ActionInterface && !Actions().isEmpty()) return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::TextInterface && !IsItem() && ClassOf(node) == "WC_ENTRYFIELD")
      return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::ValueInterface && !IsItem() && ClassOf(node) == "WC_SPINBUTTON")
      return static_cast<QAccessibleValueInterface*>(this);
    return nullptr;
  }

  // Actions.
  QStringList actionNames() const override { return Actions(); }
  QString localizedActionDescription(const QString& name) const override { return name; }
  void doAction(const QString& name) override {
    // Names outside Actions are ignored, so the host is not asked for an action that this element
    // does not offer.
    if (!Actions().contains(name)) return;
    // Qt's name for the press action is replaced by the host's own word; "activate", "open" and
    // "menu" pass through as they are.
    const std::string action = name == pressAction() ? "press" : name.toStdString();
    // A list's item by its place, a menu's by its id.
    LONG item = 0;
    if (IsItem()) item = ListItem() ? key_.item[0] : Node().value("id", 0);
    a11y_.Perform(key_.hwnd, action, item);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // Text, of an entry field.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    // An entry field has at most one selection, so an index other than 0 yields the empty range
    // set above.
    if (index != 0) return;
    const auto [from, to] = Selected();
    *start = from;
    *end = to;
  }
  int selectionCount() const override {
    const auto [from, to] = Selected();
    return from != to ? 1 : 0;
  }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override {
    const nlohmann::json& node = Node();
    return Chars(node.value("text", std::string()), node.value("cursor", size_t{0}));
  }
  void setCursorPosition(int) override {}
  QString text(int start, int end) const override { return FieldText().mid(start, end - start); }
  int characterCount() const override { return static_cast<int>(FieldText().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return {};
  }

  // Value, of a spin button: the place of its value among its values. A
  // new value is had as the user has it, one arrow press at a time.
  QVariant currentValue() const override { return Node().value("value", 0); }
  void setCurrentValue(const QVariant& value) override {
    const int now = currentValue().toInt(), wanted = value.toInt();
    // The distance is not passed on, just the direction: with 2 now and 5 wanted the host gets a
    // single press with 1. Asking for the present value does nothing.
    if (wanted != now) a11y_.Perform(key_.hwnd, "press", wanted > now ? 1 : -1);
  }
  QVariant maximumValue() const override {
    const nlohmann::json& node = Node();
    // Values are places in the list, counted from 0, so five entries give 4 as the maximum.
    return node.contains("values") ? static_cast<int>(node["values"].size()) - 1 : 0;
  }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  const nlohmann::json& Node() const {
    // Stands in for a node that is gone, so that a reference can be returned. value() throws on a
    // null JSON value, hence the is_null tests in text, rect, state and interface_cast.
    static const nlohmann::json none;
    const nlohmann::json* node = a11y_.Node(key_);
    return node ? *node : none;
  }
  bool IsItem() const { return !key_.item.empty(); }
  bool ListItem() const {
    // Looks at the window's class alone and is therefore true for the list itself too; callers ask
    // IsItem first.
    const nlohmann::json* window = a11y_.WindowNode(key_.hwnd);
    return window && ClassOf(*window) == "WC_LISTBOX";
  }
  // A program's window without children: what it shows is painted.
  bool IsImage() const {
    const nlohmann::json& node = Node();
    return !IsItem() && IsProgramClass(node) && node.value("children", nlohmann::json::array()).empty();
  }
  bool EnabledTree() const {
    // A window counts as enabled only if its whole chain of parents is. A state without an
    // "enabled" entry, or a window no longer known, counts as disabled.
    for (HWND h = key_.hwnd; h; h = a11y_.ParentOf(h)) {
      const nlohmann::json* node = a11y_.WindowNode(h);
      if (!node || !node->value("enabled", false)) return false;
    }
    return true;
  }
  QStringList Actions() const {
    const nlohmann::json& node = Node();
    if (IsItem()) {
      if (ListItem()) return {QStringLiteral("activate")};
      if (node.value("separator", false)) return {};
      return {pressAction()};
    }
    if (ClassOf(node) == "WC_BUTTON") return {pressAction()};
    if (IsImage()) return {QStringLiteral("open"), QStringLiteral("menu")};
    return {};
  }
  QString FieldText() const { return Utf8(Node().value("text", std::string())); }
  std::pair<int, int> Selected() const {
    const nlohmann::json& node = Node();
    const std::string text = node.value("text", std::string());
    const int a = Chars(text, node.value("anchor", size_t{0})), c = Chars(text, node.value("cursor", size_t{0}));
    // The anchor stays where the selection began, and the cursor may lie on either side of it:
    // anchor 5 and cursor 2 give the range 2 to 5.
    return {std::min(a, c), std::max(a, c)};
  }

  Accessibility& a11y_;
  const AccessibleKey key_;
  QWindow* const window_;  // a top-level window's native window, else null
};

// Qt takes a plain function without context here, so the Accessibility is reached through current.
// Null, for an object that is not a TopLevelWindow, leaves the choice to Qt's other factories.
QAccessibleInterface* Factory(const QString&, QObject* object) {
  auto* window = qobject_cast<TopLevelWindow*>(object);
  if (!window || !current) return nullptr;
  return new PlatformAccessible(*current, AccessibleKey{window->Top().hwnd, {}}, window);
}

// Accepts null, so callers can pass on what Interface returned without testing it.
void Tell(QAccessibleInterface* iface, QAccessible::Event type) {
  if (!iface) return;
  QAccessibleEvent event(iface, type);
  QAccessible::updateAccessibility(&event);
}

// A menu popping up or down: as that, and as shown or hidden, which is what
// AT-SPI carries.
void TellMenu(QAccessibleInterface* menu, bool shown) {
  Tell(menu, shown ? QAccessible::PopupMenuStart : QAccessible::PopupMenuEnd);
  Tell(menu, shown ? QAccessible::ObjectShow : QAccessible::ObjectHide);
}

// The state in such an event marks which flags changed, not their new values; those are read from
// the view's state(). That is why callers set a flag to true even when it has just been cleared.
void TellState(QAccessibleInterface* iface, void (*set)(QAccessible::State&)) {
  if (!iface) return;
  QAccessible::State changed;
  set(changed);
  QAccessibleStateChangeEvent event(iface, changed);
  QAccessible::updateAccessibility(&event);
}

// The node of hwnd in a window's tree, and its parent's.
const nlohmann::json* FindNode(const nlohmann::json& node, HWND hwnd, const nlohmann::json** parent = nullptr) {
  if (node.value("hwnd", HWND{0}) == hwnd) return &node;
  for (const auto& child : node["children"]) {
    // Written when a child matches, so a match at the root leaves *parent untouched. Callers must
    // set it to null beforehand.
    if (child.value("hwnd", HWND{0}) == hwnd && parent) *parent = &node;
    if (const nlohmann::json* found = FindNode(child, hwnd, parent)) return found;
  }
  return nullptr;
}

// Where the keyboard focus is in a top-level window's state: on the selected
// item of a focused list, on a spin button for its field, else on the focus
// window; nowhere when the focus is in another window.
AccessibleKey FocusKeyOf(const nlohmann::json& state) {
  const HWND focus = state.value("focus", HWND{0});
  const nlohmann::json* parent = nullptr;
  const nlohmann::json* node = focus ? FindNode(state["window"], focus, &parent) : nullptr;
  // The empty key has handle 0, and callers test that handle to learn that the focus is not in
  // this window.
  if (!node) return {};
  if (ClassOf(*node) == "WC_LISTBOX" && node->value("selection", -1) >= 0) return {focus, {node->value("selection", -1)}};
  if (parent && ClassOf(*parent) == "WC_SPINBUTTON") return {(*parent)["hwnd"].get<HWND>(), {}};
  return {focus, {}};
}

bool ShownMenu(const nlohmann::json& state) {
  // Looks at the root of the tree alone, so a menu bar inside a frame does not count, just a menu
  // that is a top-level window.
  return ClassOf(state["window"]) == "WC_MENU" && state["window"].value("visible", false);
}

// Every node of a window's tree, with its own.
void EachNode(const nlohmann::json& node, const std::function<void(const nlohmann::json&)>& f) {
  f(node);
  for (const auto& child : node["children"]) EachNode(child, f);
}

}  // namespace

QAccessibleInterface* TopLevelWindow::accessibleRoot() const {
  // Leads to Factory the first time; Qt then keeps the view for this window and returns it again.
  // The cast is needed because Qt takes a non-const QObject.
  return QAccessible::queryAccessibleInterface(const_cast<TopLevelWindow*>(this));
}

Accessibility::Accessibility(Host* host, WindowLookup windows)
    : host_(host), windows_(std::move(windows)), context_(std::make_unique<QObject>()) {
  // Set before the factory is installed, since Factory answers null while it is empty.
  current = this;
  QAccessible::installFactory(Factory);
  QAccessible::installActivationObserver(this);
}

Accessibility::~Accessibility() {
  QAccessible::removeActivationObserver(this);
  QAccessible::removeFactory(Factory);
  // These views hold a reference to this object and must not outlive it. They are deleted by id
  // because Qt owns them.
  for (const auto& [key, id] : registered_) QAccessible::deleteAccessibleInterface(id);
  registered_.clear();
  if (current == this) current = nullptr;
}

void Accessibility::Changed(HWND top) {
  // Zero means all windows read so far; one that has never been read must be named by its handle.
  if (top) {
    dirty_.insert(top);
  } else {
    for (const auto& [hwnd, state] : current_) dirty_.insert(hwnd);
  }
  // Views that were asked for are dropped once what they show is gone, even
  // when nobody listens any more.
  if ((!QAccessible::isActive() && registered_.empty()) || queued_) return;
  queued_ = true;
  // Refresh runs from the event loop, not inside the caller, and queued_ folds a burst of changes
  // into one comparison. With context_ as the receiver, Qt drops the call if this object is
  // destroyed first.
  QMetaObject::invokeMethod(context_.get(), [this] { Refresh(); }, Qt::QueuedConnection);
}

// A screen reader came: what it is told from now on starts from what the
// windows are now.
void Accessibility::accessibilityActiveChanged(bool active) {
  if (active) Changed(0);
}

void Accessibility::Destroyed(HWND top) {
  // Taken out first, so that the lookups below do not ask the host to describe a window that is
  // going away.
  dirty_.erase(top);
  const auto told = told_.find(top);
  // The hiding has to be told before the state is erased, because Interface finds no view for a
  // key without a node.
  if (told != told_.end() && ShownMenu(*told->second) && current_.count(top))
    TellMenu(Interface({top, {}}), false);
  current_.erase(top);
  if (told != told_.end()) told_.erase(told);
  // The index holds bare pointers into the erased state, so it is rebuilt before DropStale looks
  // any key up.
  Index();
  DropStale();
}

void Accessibility::ReadDirty() {
  // The flag stops a nested call, should describing a window lead back to a lookup; that lookup is
  // then answered from the states as they stand.
  if (dirty_.empty() || reading_) return;
  reading_ = true;
  // The set is emptied before reading, so a window marked dirty meanwhile stays marked for the
  // next read and does not disturb this loop.
  const std::set<HWND> tops = std::exchange(dirty_, {});
  for (HWND top : tops) Read(top);
  Index();
  reading_ = false;
}

void Accessibility::Read(HWND top) {
  auto state = std::make_shared<const nlohmann::json>(host_ ? host_->DescribeTopLevel(top) : nlohmann::json::object());
  const auto before = current_.find(top);
  // Callers further up the stack, and the index until it is rebuilt, may still point into the old
  // state. It is kept alive here until Refresh clears the list.
  if (before != current_.end()) retired_.push_back(before->second);
  // A description without "window" means that there is nothing to show, and the window is
  // forgotten. Without a host this is the result for each window.
  if (!state->contains("window")) {
    current_.erase(top);
    return;
  }
  Follow(before != current_.end() ? (*before->second)["window"] : nlohmann::json(), (*state)["window"]);
  // What is first read of a window is what the desktop knows of it, but a
  // menu already shown is news.
  if (!told_.count(top)) {
    if (ShownMenu(*state)) {
      // The copy kept as told has the menu hidden, so the comparison in Refresh sees it go from
      // hidden to shown and announces it.
      auto hidden = std::make_shared<nlohmann::json>(*state);
      (*hidden)["window"]["visible"] = false;
      told_[top] = std::move(hidden);
    } else {
      // Both maps share one state here. Unless the window is read again first, Refresh compares it
      // with itself and announces nothing.
      told_[top] = state;
    }
  }
  current_[top] = std::move(state);
}

void Accessibility::Index() {
  // Replacing a state leaves its old pointers stale, so the whole index is built anew after a
  // batch of reads or a removal.
  index_.clear();
  for (const auto& entry : current_) {
    // Named, not a structured binding: clang 14 cannot capture those.
    const HWND top = entry.first;
    const auto& state = entry.second;
    std::function<void(const nlohmann::json&, HWND)> add = [&](const nlohmann::json& node, HWND parent) {
      const HWND hwnd = node.value("hwnd", HWND{0});
      index_[hwnd] = NodeRef{top, parent, &node};
      for (const auto& child : node["children"]) add(child, hwnd);
    };
    // Parent 0 marks a top-level window; climbs such as the one in EnabledTree end on it.
    add((*state)["window"], 0);
  }
}

// Names image windows by the item last chosen in a list before they began
// to show a new bitmap: in a browser, the file the picture comes from.
void Accessibility::Follow(const nlohmann::json& before, const nlohmann::json& after) {
  auto chosen = [](const nlohmann::json& list) -> std::string {
    const int selection = list.value("selection", -1);
    const auto& items = list.value("items", nlohmann::json::array());
    // No selection, or one beyond the items, counts as an empty text, which never replaces
    // lastChosen_.
    return selection >= 0 && selection < static_cast<int>(items.size()) ? items[selection].get<std::string>()
                                                                          : std::string();
  };
  EachNode(after, [&](const nlohmann::json& node) {
    if (ClassOf(node) != "WC_LISTBOX" || !node.value("visible", false)) return;
    const nlohmann::json* was = before.is_null() ? nullptr : FindNode(before, node["hwnd"].get<HWND>());
    const std::string now = chosen(node);
    // Texts are compared, not places: the same item moved by an insertion above it is no new
    // choice. On a window's first read any selected item counts as new.
    if (!now.empty() && (!was || chosen(*was) != now)) lastChosen_ = now;
  });
  // A second pass, so that lastChosen_ is settled for the whole window first. A choice and the
  // bitmap it brought may arrive in the same state, with the image ahead of the list in the tree.
  EachNode(after, [&](const nlohmann::json& node) {
    if (!node.contains("bitmap")) return;
    const HWND hwnd = node["hwnd"].get<HWND>();
    const nlohmann::json* was = before.is_null() ? nullptr : FindNode(before, hwnd);
    // While the bitmap entry stays equal the image keeps its name, even if another item has been
    // chosen since.
    if (!was || !was->contains("bitmap") || (*was)["bitmap"] != node["bitmap"] || !imageNames_.count(hwnd))
      imageNames_[hwnd] = lastChosen_;
  });
}

// The pointer leads into the present state and must not be kept beyond the current call from the
// event loop; keep the key and look it up again.
const nlohmann::json* Accessibility::WindowNode(HWND hwnd) {
  ReadDirty();
  const auto ref = index_.find(hwnd);
  return ref == index_.end() ? nullptr : ref->second.node;
}

const nlohmann::json* Accessibility::Node(const AccessibleKey& key) {
  const nlohmann::json* node = WindowNode(key.hwnd);
  if (!node || key.item.empty()) return node;
  // A list's items are texts; a menu's items may hold a submenu's.
  const nlohmann::json* items = node->contains("items") ? &(*node)["items"] : nullptr;
  // For the path {2, 1} this takes items[2], then entry 1 of its submenu. A place past the end of
  // a shortened list gives null, by which DropStale recognises outdated views.
  for (size_t i = 0; i < key.item.size(); ++i) {
    if (!items || !items->is_array() || key.item[i] < 0 || key.item[i] >= static_cast<int>(items->size())) return nullptr;
    node = &(*items)[key.item[i]];
    items = node->is_object() && node->contains("submenu") ? &(*node)["submenu"] : nullptr;
  }
  return node;
}

HWND Accessibility::TopOf(HWND hwnd) {
  ReadDirty();
  const auto ref = index_.find(hwnd);
  return ref == index_.end() ? 0 : ref->second.top;
}

// Zero stands both for a top-level window and for an unknown one.
HWND Accessibility::ParentOf(HWND hwnd) {
  ReadDirty();
  const auto ref = index_.find(hwnd);
  return ref == index_.end() ? 0 : ref->second.parent;
}

std::vector<AccessibleKey> Accessibility::Children(const AccessibleKey& key) {
  std::vector<AccessibleKey> out;
  const nlohmann::json* node = Node(key);
  if (!node) return out;
  const nlohmann::json* window = WindowNode(key.hwnd);
  const std::string cls = ClassOf(*window);
  auto items = [&](const nlohmann::json& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      AccessibleKey k = key;
      k.item.push_back(static_cast<int>(i));
      out.push_back(k);
    }
  };
  if (!key.item.empty()) {
    // Each entry's place is added to the key: entry 1 below {2} becomes {2, 1}, the form that Node
    // walks down again.
    if (node->is_object() && node->contains("submenu") && (*node)["submenu"].is_array()) items((*node)["submenu"]);
    return out;
  }
  // A list's rows are its children; its scroll bar and a spin button's
  // field are parts of them, not of their own.
  if (cls == "WC_LISTBOX" || cls == "WC_MENU") {
    items(node->value("items", nlohmann::json::array()));
    return out;
  }
  if (cls == "WC_SPINBUTTON") return out;
  for (const auto& child : (*node)["children"]) out.push_back({child["hwnd"].get<HWND>(), {}});
  // The menus shown belong to the frame.
  if (cls == "WC_FRAME")
    for (const auto& [top, state] : current_)
      if (ShownMenu(*state)) out.push_back({top, {}});
  return out;
}

QAccessibleInterface* Accessibility::Interface(const AccessibleKey& key) {
  if (!Node(key)) return nullptr;
  // The view of a top-level window belongs to its QWindow: Qt makes it through Factory and keeps
  // it. Registering one here as well would give the same window two views.
  if (key.item.empty() && TopOf(key.hwnd) == key.hwnd) {
    QWindow* window = NativeWindow(key.hwnd);
    return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
  }
  const auto known = registered_.find(key);
  if (known != registered_.end()) return QAccessible::accessibleInterface(known->second);
  auto* view = new PlatformAccessible(*this, key, nullptr);
  registered_[key] = QAccessible::registerAccessibleInterface(view);  // Qt owns it now
  return view;
}

QWindow* Accessibility::NativeWindow(HWND hwnd) { return windows_(hwnd); }

QRect Accessibility::ScreenRect(HWND top, const nlohmann::json& rect) {
  TopLevelWindow* window = windows_(top);
  if (!window || !rect.is_array() || rect.size() != 4) return {};
  const RECTL& place = window->Top().rect;
  const PelRect& shown = window->Shown();
  // Both rects are in desktop coordinates with y growing upwards, while Qt counts down from the
  // window's upper edge. With xLeft 100, yTop 600, shown at 0, 0 and rect [120, 500, 50, 20], x is
  // 20 and yTop is 600 - 520 = 80.
  const int x = rect[0].get<int>() - place.xLeft - shown.x;
  const int yTop = place.yTop - (rect[1].get<int>() + rect[3].get<int>()) - shown.y;
  return QRect(window->mapToGlobal(QPoint(x, yTop)), QSize(rect[2].get<int>(), rect[3].get<int>()));
}

AccessibleKey Accessibility::FocusKey() {
  ReadDirty();
  // FocusKeyOf gives a handle only where the focus lies within that window's own tree, so the
  // first hit is the answer.
  for (const auto& [top, state] : current_) {
    const AccessibleKey key = FocusKeyOf(*state);
    if (key.hwnd) return key;
  }
  return {};
}

HWND Accessibility::Active() {
  ReadDirty();
  // Read from the first state alone, so this entry has to be the same in each window's
  // description; Busy relies on the same for "pointer".
  return current_.empty() ? 0 : current_.begin()->second->value("active", HWND{0});
}

HWND Accessibility::Frame() {
  ReadDirty();
  for (const auto& [top, state] : current_)
    if (ClassOf((*state)["window"]) == "WC_FRAME") return top;
  return 0;
}

bool Accessibility::Busy() {
  ReadDirty();
  return !current_.empty() && current_.begin()->second->value("pointer", nlohmann::json()) == "wait";
}

QString Accessibility::ImageDescription(HWND hwnd) {
  const nlohmann::json* node = WindowNode(hwnd);
  if (!node || !node->contains("bitmap")) return QStringLiteral("no preview");
  const auto& size = (*node)["bitmap"];
  // With a known name the result reads "boat.bmp, 640 × 480", without one just "640 × 480".
  QString out = QStringLiteral("%1 × %2").arg(size[0].get<int>()).arg(size[1].get<int>());
  const auto name = imageNames_.find(hwnd);
  if (name != imageNames_.end() && !name->second.empty()) out = Utf8(name->second) + QStringLiteral(", ") + out;
  return out;
}

bool Accessibility::Perform(HWND hwnd, const std::string& action, LONG item) {
  return host_ && host_->Perform(hwnd, action, item);
}

void Accessibility::Refresh() {
  // Cleared first, so that a change arriving while events are sent can queue another Refresh.
  queued_ = false;
  // No view is reading the states now: those replaced may go.
  retired_.clear();
  ReadDirty();
  // What the desktop was told is compared with what is known now.
  for (const auto& [top, state] : current_) {
    const auto told = told_.find(top);
    if (told != told_.end()) Announce(top, *told->second, *state);
  }
  // This copies shared pointers, not the JSON itself, and also drops windows that are no longer
  // known.
  told_ = current_;
  DropStale();
}

void Accessibility::Announce(HWND top, const nlohmann::json& before, const nlohmann::json& after) {
  const nlohmann::json& was = before["window"];
  const nlohmann::json& now = after["window"];
  // A menu shown or hidden again.
  if (ClassOf(now) == "WC_MENU" && was.value("visible", false) != now.value("visible", false)) {
    TellMenu(Interface({top, {}}), now.value("visible", false));
  }
  if (ClassOf(now) == "WC_FRAME" && was.value("text", std::string()) != now.value("text", std::string())) {
    Tell(Interface({top, {}}), QAccessible::NameChanged);
  }
  // Busy changes only on the way into or out of "wait"; a switch between two other pointers is not
  // announced.
  if (before.value("pointer", nlohmann::json()) != after.value("pointer", nlohmann::json()) &&
      (before.value("pointer", nlohmann::json()) == "wait" || after.value("pointer", nlohmann::json()) == "wait")) {
    TellState(Interface({top, {}}), [](QAccessible::State& s) { s.busy = true; });
  }
  EachNode(now, [&](const nlohmann::json& node) {
    const HWND hwnd = node["hwnd"];
    const nlohmann::json* old = FindNode(was, hwnd);
    // A window new to this tree has no earlier state to compare. Its arrival shows in the
    // ObjectReorder of its parent.
    if (!old) return;
    QAccessibleInterface* iface = Interface({hwnd, {}});
    if (!iface) return;
    const std::string cls = ClassOf(node);
    // A child came, went or moved (the program moves the preview to the
    // frame during a load).
    const auto hwnds = [](const nlohmann::json& n) {
      std::vector<HWND> out;
      for (const auto& child : n["children"]) out.push_back(child["hwnd"].get<HWND>());
      return out;
    };
    if (hwnds(*old) != hwnds(node)) Tell(iface, QAccessible::ObjectReorder);
    if ((*old)["visible"] != node["visible"]) TellState(iface, [](QAccessible::State& s) { s.invisible = true; });
    if ((*old)["enabled"] != node["enabled"]) TellState(iface, [](QAccessible::State& s) { s.disabled = true; });
    const std::string oldText = old->value("text", std::string()), newText = node.value("text", std::string());
    if (cls == "WC_ENTRYFIELD") {
      if (oldText != newText) {
        // The whole text goes out as one replacement at position 0: from "ab" to "abc" is told as
        // "ab" taken out and "abc" put in, without looking for the common part.
        QAccessibleTextUpdateEvent event(iface, 0, Utf8(oldText), Utf8(newText));
        QAccessible::updateAccessibility(&event);
      } else if ((*old)["cursor"] != node["cursor"]) {
        QAccessibleTextCursorEvent event(iface, Chars(newText, node.value("cursor", size_t{0})));
        QAccessible::updateAccessibility(&event);
      }
      if ((*old)["anchor"] != node["anchor"] || (*old)["cursor"] != node["cursor"]) {
        const int a = Chars(newText, node.value("anchor", size_t{0})), c = Chars(newText, node.value("cursor", size_t{0}));
        QAccessibleTextSelectionEvent event(iface, std::min(a, c), std::max(a, c));
        QAccessible::updateAccessibility(&event);
      }
    } else if (cls == "WC_SPINBUTTON" || cls == "WC_COMBOBOX") {
      // The value is compared as well as the text, since two places in a spin button's list may
      // read the same. A control without a value compares null with null.
      if (oldText != newText || old->value("value", nlohmann::json()) != node.value("value", nlohmann::json())) {
        QAccessibleValueChangeEvent event(iface, Utf8(newText));
        QAccessible::updateAccessibility(&event);
      }
    } else if (oldText != newText) {
      Tell(iface, QAccessible::NameChanged);
    }
    if (cls == "WC_LISTBOX") {
      if ((*old)["items"] != node["items"]) Tell(iface, QAccessible::ObjectReorder);
      const int oldSel = old->value("selection", -1), newSel = node.value("selection", -1);
      // Changed items count even when the selected place is the same, because another item may now
      // stand there.
      if (oldSel != newSel || (*old)["items"] != node["items"]) {
        // The old row may be gone from a shorter list; Interface then gives null and TellState
        // passes it over.
        if (oldSel >= 0) TellState(Interface({hwnd, {oldSel}}), [](QAccessible::State& s) { s.selected = true; });
        if (QAccessibleInterface* item = newSel >= 0 ? Interface({hwnd, {newSel}}) : nullptr) {
          TellState(item, [](QAccessible::State& s) { s.selected = true; });
          Tell(item, QAccessible::Selection);
        }
      }
    }
    if (node.contains("bitmap") != old->contains("bitmap") || node.value("bitmap", nlohmann::json()) != old->value("bitmap", nlohmann::json()))
      Tell(iface, QAccessible::DescriptionChanged);
  });
  // The focus moved, or moved on inside a list with its selection.
  const AccessibleKey newFocus = FocusKeyOf(after);
  // Keys include the selected row, so going from {h, {3}} to {h, {4}} within one list counts as a
  // move. When the focus has left this window nothing is said here; the window that received it
  // announces it.
  if (newFocus.hwnd && !(FocusKeyOf(before) == newFocus)) Tell(Interface(newFocus), QAccessible::Focus);
}

void Accessibility::DropStale() {
  std::erase_if(imageNames_, [&](const auto& name) { return !index_.count(name.first); });
  for (auto it = registered_.begin(); it != registered_.end();) {
    // Keys name places, not contents: after a list is refilled, the view for row 0 stays
    // registered and speaks for the new row 0.
    if (Node(it->first)) {
      ++it;
      continue;
    }
    QAccessible::deleteAccessibleInterface(it->second);
    it = registered_.erase(it);
  }
}

}  // namespace display::native
