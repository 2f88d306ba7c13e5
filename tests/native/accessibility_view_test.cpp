// The accessible views on the platform's windows, asked in-process as Qt's
// AT-SPI bridge asks them: over a platform whose state a test describes.
#include <gtest/gtest.h>

#include <memory>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QGuiApplication>
#include <QWindow>

#include "display/display.h"
#include "display/factories.h"
#include "pmwin/pmwin.h"
#include "quiet_host.h"
#include "x_tools.h"

namespace {

using Log = std::vector<std::string>;

// Made-up handles, distinct so that the focus, the description and the log of actions can each
// name one window.
constexpr HWND kFrame = 0x20001, kClient = 0x20002, kButton = 0x20003, kFiles = 0x20004, kDirs = 0x20005,
               kCanvas = 0x20006, kField = 0x20007;

// Stands in for the platform in both directions: a test writes `state` for the views to read, and
// the actions they ask for come back as lines in `performed`.
class DescribedHost : public native_test::QuietHost {
 public:
  nlohmann::json DescribeTopLevel(HWND hwnd) override {
    // The description belongs to the frame alone; another handle gets an empty object.
    return hwnd == kFrame ? state : nlohmann::json::object();
  }
  bool Perform(HWND hwnd, const std::string& action, LONG item) override {
    // One line for each call, the handle in decimal: a press of kButton (0x20003) is logged as
    // "131075 press 0".
    performed.push_back(std::to_string(hwnd) + " " + action + " " + std::to_string(item));
    return true;
  }

  nlohmann::json state;
  Log performed;
};

// Describes one window. All share the id, the rectangle and the visible and enabled flags, so
// tests tell them apart by handle, class, text and their place among the children.
nlohmann::json Window(HWND hwnd, const char* cls, const char* text, nlohmann::json children = nlohmann::json::array()) {
  return {{"hwnd", hwnd}, {"class", cls}, {"id", 1},      {"text", text},
          {"rect", {10, 10, 100, 100}}, {"visible", true}, {"enabled", true}, {"children", std::move(children)}};
}

class AccessibleViews : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp before a display exists, which is why TearDown tests the pointer.
    if (const std::string missing = native_test::MissingForXTests(); !missing.empty()) GTEST_SKIP() << missing;
    // The host needs a full description before the display starts and can ask for it. -1 stands
    // for no selection.
    Describe(-1, -1, false, "");
    display_ = display::CreateNativeDisplay();
    display_->Start(&host_);
    display::TopLevel top;
    top.hwnd = kFrame;
    top.rect = {100, 100, 500, 400};
    top.isFrame = true;
    top.title = "Picmoor - C:\\*.*";
    display_->TopLevelChanged(top);
    display_->Wait(10);
    // The display hands out no window of its own, so the frame is looked up by its title among
    // Qt's top-level windows.
    for (QWindow* w : QGuiApplication::topLevelWindows())
      if (w->title() == "Picmoor - C:\\*.*") frame_ = QAccessible::queryAccessibleInterface(w);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use frame_
    // unchecked.
    ASSERT_NE(frame_, nullptr);
  }
  void TearDown() override {
    if (display_) display_->End();
  }

  // The frame: a client with a button, the file list, the folder list, an
  // image window and an entry field.
  void Describe(int fileSelection, int dirSelection, bool bitmap, const char* field) {
    // Rebuilds the whole description but changes the host only; a test calls Repaint afterwards to
    // have the views read it.
    nlohmann::json files = Window(kFiles, "WC_LISTBOX", "");
    files["items"] = {"A.BMP", "B.BMP", "C.BMP"};
    files["selection"] = fileSelection;
    files["top"] = 0;
    files["rowHeight"] = 16;
    files["inset"] = 2;
    nlohmann::json dirs = Window(kDirs, "WC_LISTBOX", "");
    dirs["items"] = {"\\", "PICS"};
    dirs["selection"] = dirSelection;
    nlohmann::json canvas = Window(kCanvas, "Canvas", "");
    // The key is there only while an image is shown; a canvas without it has no bitmap.
    if (bitmap) canvas["bitmap"] = {320, 200};
    nlohmann::json entry = Window(kField, "WC_ENTRYFIELD", field);
    // The cursor is at the end and the anchor at 0, so the whole text is selected: "*.jpg" gives
    // cursor 5.
    entry["cursor"] = std::string(field).size();
    entry["anchor"] = 0;
    // The order of the children fixes the indexes used with Control: 0 button, 1 file list, 2
    // folder list, 3 canvas, 4 entry field.
    nlohmann::json client =
        Window(kClient, "Picmoor", "", {Window(kButton, "WC_BUTTON", "~Open"), files, dirs, canvas, entry});
    // The focus is on the file list in each description, whatever is selected.
    host_.state = {{"window", Window(kFrame, "WC_FRAME", "Picmoor - C:\\*.*", {client})},
                   {"focus", kFiles},
                   {"active", kFrame},
                   {"pointer", "arrow"}};
  }
  // The platform painted the frame: the views read it again.
  void ShowPointer(const char* name) {
    // The pointer is changed both in the description and through the display, so the two agree
    // when the views are asked.
    host_.state["pointer"] = name;
    display::PointerImage pointer;
    pointer.name = name;
    display_->SetPointer(pointer);
    display_->Wait(10);
  }
  // A single pel is enough, since the call matters here and not the picture. It is static, so its
  // address stays valid after the return.
  void Repaint() {
    static const uint32_t pel = 0;
    display::Pels pels;
    pels.data = &pel;
    pels.width = pels.height = pels.stride = 1;
    display_->Present(kFrame, pels, {0, 0, 1, 1});
  }
  // Client and Control ask the tree again at each call, so they give the view that is current
  // after a change.
  QAccessibleInterface* Client() { return frame_->child(0); }
  QAccessibleInterface* Control(int i) { return Client()->child(i); }

  DescribedHost host_;
  std::unique_ptr<display::Display> display_;
  QAccessibleInterface* frame_ = nullptr;
};

TEST_F(AccessibleViews, RolesNamesAndItemsComeFromTheWindows) {
  EXPECT_EQ(frame_->role(), QAccessible::Window);
  EXPECT_EQ(frame_->text(QAccessible::Name), "Picmoor - C:\\*.*");
  ASSERT_EQ(frame_->childCount(), 1);
  EXPECT_EQ(Client()->role(), QAccessible::Pane);
  EXPECT_EQ(Client()->parent(), frame_);
  // The button's text is "~Open", and its name comes without the mnemonic mark. The lists, the
  // canvas and the field have no text and so no name.
  const std::vector<std::pair<QAccessible::Role, QString>> expected = {
      {QAccessible::Button, "Open"}, {QAccessible::List, ""}, {QAccessible::List, ""}, {QAccessible::Graphic, ""},
      {QAccessible::EditableText, ""}};
  ASSERT_EQ(Client()->childCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Control(i)->role(), expected[i].first) << i;
    EXPECT_EQ(Control(i)->text(QAccessible::Name), expected[i].second) << i;
    EXPECT_EQ(Control(i)->parent(), Client()) << i;
    // The parent, child and index answers must agree in both directions, or a reader walking the
    // tree would lose its place.
    EXPECT_EQ(Client()->indexOfChild(Control(i)), i);
  }
  QAccessibleInterface* files = Control(1);
  ASSERT_EQ(files->childCount(), 3);
  EXPECT_EQ(files->child(2)->role(), QAccessible::ListItem);
  EXPECT_EQ(files->child(2)->text(QAccessible::Name), "C.BMP");
  EXPECT_EQ(files->child(2)->parent(), files);
  EXPECT_EQ(files->child(0), files->child(0)) << "one view for each item";
  EXPECT_TRUE(files->state().focused);
  // SetUp described no selection, so the focused list has no selected item.
  EXPECT_FALSE(files->child(0)->state().selected);
}

TEST_F(AccessibleViews, SelectionAndFocusFollowThePlatform) {
  // Selects the second file; indexes count from 0.
  Describe(1, -1, false, "");
  Repaint();
  QAccessibleInterface* files = Control(1);
  EXPECT_FALSE(files->child(0)->state().selected);
  EXPECT_TRUE(files->child(1)->state().selected);
  EXPECT_TRUE(files->child(1)->state().focused) << "the focus is on the selected item of a focused list";
  // The folder list has neither the focus nor a selection.
  EXPECT_FALSE(Control(2)->child(1)->state().focused);
  // Rows are where the list shows them: the second below the first.
  EXPECT_EQ(files->child(1)->rect().top(), files->child(0)->rect().bottom() + 1);
  // QRect's bottom() is top + height - 1, hence the added 1 above: a row from 0 to 15 is 16 high
  // and the next starts at 16.
  EXPECT_EQ(files->child(0)->rect().height(), 16);
}

TEST_F(AccessibleViews, TheImageIsDescribedByTheItemChosenBeforeItsBitmap) {
  // The same view is kept through all the repaints below, so it must read its description afresh
  // each time it is asked.
  QAccessibleInterface* canvas = Control(3);
  EXPECT_EQ(canvas->text(QAccessible::Description), "no preview");
  Describe(0, -1, false, "");  // chosen, still loading
  Repaint();
  // The bitmap arrives in a later description than the selection. That order ties the image to
  // item 0, "A.BMP".
  Describe(0, -1, true, "");
  Repaint();
  EXPECT_EQ(canvas->text(QAccessible::Description), "A.BMP, 320 × 200");
  // A folder chosen meanwhile does not rename what the image shows.
  Describe(0, 1, true, "");
  Repaint();
  EXPECT_EQ(canvas->text(QAccessible::Description), "A.BMP, 320 × 200");
  // Without the bitmap the remembered name goes too, though both selections are still there.
  Describe(0, 1, false, "");
  Repaint();
  EXPECT_EQ(canvas->text(QAccessible::Description), "no preview");
}

TEST_F(AccessibleViews, BusyWhileTheProgramShowsTheWaitPointer) {
  EXPECT_FALSE(frame_->state().busy);
  ShowPointer("wait");
  EXPECT_TRUE(frame_->state().busy);
  EXPECT_TRUE(Control(3)->state().busy);
  // The wait pointer marks the frame and the canvas busy, but not the button.
  EXPECT_FALSE(Control(0)->state().busy);
  ShowPointer("arrow");
  EXPECT_FALSE(frame_->state().busy);
}

TEST_F(AccessibleViews, EntryFieldsAreText) {
  Describe(-1, -1, false, "*.jpg");
  Repaint();
  auto* text = Control(4)->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(0, text->characterCount()), "*.jpg");
  EXPECT_EQ(text->cursorPosition(), 5);
  // Both start at -1, a value no selection gives, so a call that left them unset would fail the
  // comparison.
  int start = -1, end = -1;
  text->selection(0, &start, &end);
  // The end is exclusive: 0 to 5 covers the five characters of "*.jpg".
  EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 5));
  EXPECT_TRUE(Control(4)->state().editable);
}

TEST_F(AccessibleViews, ActionsGoToThePlatform) {
  struct Case {
    QAccessibleInterface* view;
    QString action;
    std::string performed;
  };
  // The item number is 0 for views that are not list items; for a file it is the row, so the third
  // file gives 2.
  const Case cases[] = {
      {Control(0), QAccessibleActionInterface::pressAction(), std::to_string(kButton) + " press 0"},
      {Control(1)->child(2), "activate", std::to_string(kFiles) + " activate 2"},
      {Control(3), "open", std::to_string(kCanvas) + " open 0"},
      {Control(3), "menu", std::to_string(kCanvas) + " menu 0"},
  };
  for (const Case& c : cases) {
    auto* actions = c.view->actionInterface();
    ASSERT_NE(actions, nullptr) << c.performed;
    EXPECT_TRUE(actions->actionNames().contains(c.action));
    actions->doAction(c.action);
    // Taking the log empties it, so each case sees its own call. Comparing with a one-line log
    // also catches an action sent twice.
    EXPECT_EQ(std::exchange(host_.performed, {}), Log{c.performed});
  }
  EXPECT_EQ(Client()->actionInterface(), nullptr) << "a pane does nothing";
}

TEST_F(AccessibleViews, AWindowGoneAnswersAsInvalid) {
  QAccessibleInterface* files = Control(1);
  QAccessibleInterface* item = files->child(1);
  // The id is taken while the view is alive. It can still be looked up later, when the pointer may
  // no longer be used.
  const QAccessible::Id itemId = QAccessible::uniqueId(item);
  ASSERT_TRUE(files->isValid() && item->isValid());
  // The program destroyed the file list.
  host_.state["window"]["children"][0]["children"].erase(1);
  Repaint();
  // After the repaint the view still exists but answers as invalid, so a client holding it gets
  // empty text. It may be dropped in the Wait below, so item is not touched after that.
  EXPECT_FALSE(item->isValid());
  EXPECT_EQ(item->text(QAccessible::Name), "");
  // Of the client's five children the file list, index 1, was erased.
  EXPECT_EQ(Client()->childCount(), 4);
  display_->Wait(10);
  EXPECT_EQ(QAccessible::accessibleInterface(itemId), nullptr) << "the views of what is gone are dropped";
}

}  // namespace
