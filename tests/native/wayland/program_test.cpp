// Picmoor itself on a headless Wayland compositor, driven and checked from
// outside with the compositor's own tools.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include <QImage>

#include "sway_session.h"

using namespace native_test;

namespace {

void Settle(int ms = 500) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Whether the condition holds within ms, asked again and again: a loaded
// machine may take its time.
bool Eventually(const std::function<bool()>& condition, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Settle(100);
  }
  return true;
}

uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

constexpr uint32_t kRed = 0xff0000;

// Where the program put its window before this run: the compositor places
// the window itself, and the place must survive a run for X11 sessions.
const nlohmann::json kStoredPlace = {{"x", 200}, {"y", 300}, {"cx", 430}, {"cy", 220}};

class PicmoorOnWayland : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = SwaySession::Missing(); !missing.empty()) GTEST_SKIP() << missing;
    sway_ = std::make_unique<SwaySession>();
    ASSERT_EQ(sway_->Error(), "");
    dir_ = MakePicmoorFolder();
    ASSERT_NE(dir_, "");
    drive_ = dir_ + "/c";
    std::ofstream(Profile()) << nlohmann::json{{"Picmoor", {{"WindowPosition", kStoredPlace}}}};

    std::vector<std::string> env = sway_->ClientEnvironment();
    const std::vector<std::string> picmoor = PicmoorEnvironment(dir_);
    env.insert(env.end(), picmoor.begin(), picmoor.end());
    // Under AddressSanitizer: Qt's Wayland plugin and Mesa have no frame
    // pointers, and only full stacks let the leak check's suppressions for
    // them (tools/test-sanitizers) see where their leaks come from.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
      env.push_back(std::string("ASAN_OPTIONS=") + asan + ":fast_unwind_on_malloc=0");
    program_ = std::make_unique<Program>(std::vector<std::string>{PICMOOR}, env, drive_);
    // Until the window shows its file list where the compositor says it is:
    // on a loaded machine the compositor may tell of the window before it
    // has placed and shown it, and clicks there would be lost.
    const bool shown = Eventually(
        [&] {
          client_ = ClientAreaOf(sway_->Tree(), program_->Pid());
          return !program_->Running() || (client_.width > 0 && ShowsTheFile(Screenshot()));
        },
        20000);
    ASSERT_TRUE(shown && program_->Running()) << program_->Stderr();
  }

  void TearDown() override {
    program_.reset();
    sway_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string Profile() const { return dir_ + "/profile"; }

  // A point of the client (origin lower left) on the output.
  int X(int x) const { return client_.x + x; }
  int Y(int y) const { return client_.y + client_.height - 1 - y; }

  // The file list (client 295,5 120 × 160) shows the file on its first row:
  // dark text.
  bool ShowsTheFile(const QImage& screen) const {
    for (int y = Y(157) - 3; y <= Y(157) + 3; ++y)
      for (int x = X(300); x < X(360); ++x)
        if (x >= 0 && y >= 0 && x < screen.width() && y < screen.height() &&
            QColor::fromRgb(Rgb(screen, x, y)).value() < 100)
          return true;
    return false;
  }

  // A left click at a point of the client, and whether what it does then
  // shows. Under load a window's first click is now and then lost; a second
  // one comes well past the double-click time.
  bool ClickShows(int x, int y, const std::function<bool()>& shown) {
    for (int click = 0; click < 2; ++click) {
      sway_->Click(X(x), Y(y), 1);
      if (Eventually(shown, 5000)) return true;
    }
    return false;
  }

  // Whether the canvas then shows the file's red.
  bool SelectFirstFile() {
    return ClickShows(320, 157, [&] { return Rgb(Screenshot(), X(85), Y(110)) == kRed; });
  }

  // The canvas's context menu (client 5,30 160 × 160), opened at its middle.
  void OpenMenu() {
    sway_->Click(X(85), Y(110), 3);
    Settle();
  }

  // A screenshot with the pointer out of the way.
  QImage Screenshot() {
    sway_->MovePointer(1270, 1014);
    Settle(200);
    return sway_->Screenshot();
  }

  // The menu's corner lies at the canvas's middle, where it was opened.
  bool MenuShown(const QImage& screen) const { return Rgb(screen, X(85) + 8, Y(110) + 8) != kRed; }
  bool MenuShownSoon(bool shown) {
    return Eventually([&] { return MenuShown(Screenshot()) == shown; });
  }

  // "Copy to Clipboard", the menu's third item, opened by its mnemonic:
  // whether its submenu then shows beside it.
  bool OpenCopySubmenu() {
    const QImage before = Screenshot();
    const int besideX = X(85) + 190, besideY = Y(110) + 60;
    sway_->Type("c");
    return Eventually([&] { return Rgb(Screenshot(), besideX, besideY) != Rgb(before, besideX, besideY); });
  }

  // What the clipboard holds as the type, once it holds the expected.
  std::string Pasted(const std::string& type, const std::string& expected) {
    std::string pasted;
    Eventually([&] {
      pasted = sway_->Run({"wl-paste", "-n", "-t", type}).out;
      return pasted == expected;
    });
    return pasted;
  }

  std::string CloseFromTheCompositor() {
    return sway_->Run({"swaymsg", "[pid=" + std::to_string(program_->Pid()) + "]", "kill"}).out;
  }

  nlohmann::json StoredPlace() {
    std::ifstream in(Profile());
    const nlohmann::json profile = nlohmann::json::parse(in, nullptr, false);
    return profile.is_object() && profile.contains("Picmoor") ? profile["Picmoor"].value("WindowPosition", nlohmann::json())
                                                               : nlohmann::json();
  }

  std::unique_ptr<SwaySession> sway_;
  std::string dir_, drive_;
  std::unique_ptr<Program> program_;
  WindowPlace client_;
};

TEST_F(PicmoorOnWayland, ShowsTheWindowAndTheSelectedImage) {
  EXPECT_EQ(client_.width, 424);
  EXPECT_EQ(client_.height, 194);
  // The app id names the menu entry, whose icon the compositor shows.
  const nlohmann::json tree = sway_->Tree();
  const nlohmann::json* window = WindowNodeOf(tree, program_->Pid());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->value("app_id", ""), "picmoor");
  EXPECT_EQ(window->value("name", ""), "Picmoor - C:\\*.*");
  ASSERT_TRUE(SelectFirstFile());
  const QImage screen = Screenshot();
  ASSERT_FALSE(screen.isNull());
  EXPECT_EQ(Rgb(screen, X(85), Y(110)), kRed);
  EXPECT_NE(Rgb(screen, X(350), Y(60)), kRed);
}

TEST_F(PicmoorOnWayland, TheMenuOpensAtThePointerAndCopiesToTheClipboard) {
  ASSERT_TRUE(SelectFirstFile());
  OpenMenu();
  ASSERT_TRUE(MenuShownSoon(true));
  const QImage screen = Screenshot();
  EXPECT_EQ(Rgb(screen, X(85) - 4, Y(110) - 4), kRed);  // above and left of the corner: the canvas

  EXPECT_TRUE(OpenCopySubmenu());
  sway_->Type("f");
  EXPECT_EQ(Pasted("text/plain", "C:\\red.png"), "C:\\red.png");
  const std::string uri = "file://" + std::filesystem::canonical(drive_).string() + "/red.png";
  EXPECT_EQ(Pasted("text/uri-list", uri + "\r\n"), uri + "\r\n");
  EXPECT_EQ(Pasted("x-special/gnome-copied-files", "copy\n" + uri), "copy\n" + uri);

  OpenMenu();
  ASSERT_TRUE(MenuShownSoon(true));
  sway_->Type("c");
  sway_->Type("i");
  QImage image;
  Eventually([&] {
    const ToolResult png = sway_->Run({"wl-paste", "-t", "image/png"});
    return image.loadFromData(reinterpret_cast<const uchar*>(png.out.data()), static_cast<int>(png.out.size()), "PNG");
  });
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(64, 48));
  EXPECT_EQ(Rgb(image, 10, 10), kRed);
  // Submenus open on the menu that opened them, without Qt's complaints.
  EXPECT_EQ(program_->Stderr().find("setGrabPopup"), std::string::npos) << program_->Stderr();
}

TEST_F(PicmoorOnWayland, TheDriveListDropsDownUnderItsBoxAndTakesAChoice) {
  // Its one drive, selected (dark blue), in the list right under the box.
  auto driveShown = [&] {
    const QColor at = QColor::fromRgb(Rgb(Screenshot(), X(182), Y(159)));
    return at.blue() > 100 && at.red() < 60;
  };
  // The drive box (client 170,100 120 × 90) with its button at the right.
  ASSERT_TRUE(ClickShows(280, 180, driveShown));
  sway_->Click(X(182), Y(159), 1);
  EXPECT_TRUE(Eventually([&] { return !driveShown(); })) << "the list is still shown";
  EXPECT_TRUE(program_->Running());
}

TEST_F(PicmoorOnWayland, ShiftWithTabMovesBackwards) {
  // wtype's keymap has no Backtab: Shift+Tab comes as Tab with Shift. From
  // the file list, backwards is the mask's entry field.
  sway_->Run({"wtype", "-s", "300", "-M", "shift", "-k", "Tab", "-m", "shift"});
  sway_->Type("x");
  sway_->Key("Return");
  std::string title;
  EXPECT_TRUE(Eventually([&] {
    const nlohmann::json tree = sway_->Tree();
    const nlohmann::json* window = WindowNodeOf(tree, program_->Pid());
    title = window ? window->value("name", "") : "";
    return title == "Picmoor - C:\\*.*x";
  })) << title;
}

TEST_F(PicmoorOnWayland, ClosesFromTheCompositorKeepingTheStoredPlace) {
  CloseFromTheCompositor();
  EXPECT_EQ(program_->Wait(10000), 0) << program_->Stderr();
  EXPECT_EQ(StoredPlace(), kStoredPlace);
}

TEST_F(PicmoorOnWayland, AMenuDismissedByTheCompositorOnlyCloses) {
  ASSERT_TRUE(SelectFirstFile());
  OpenMenu();
  ASSERT_TRUE(MenuShownSoon(true));
  // With its submenu shown: a click on the empty desktop then ends the grab
  // of both levels.
  ASSERT_TRUE(OpenCopySubmenu());
  sway_->Click(40, 40, 1);
  EXPECT_TRUE(MenuShownSoon(false));
  ASSERT_TRUE(program_->Running()) << program_->Stderr();
  OpenMenu();
  EXPECT_TRUE(MenuShownSoon(true));
  EXPECT_TRUE(program_->Running()) << program_->Stderr();
}

TEST_F(PicmoorOnWayland, ClosesWithAMenuOpen) {
  ASSERT_TRUE(SelectFirstFile());
  OpenMenu();
  ASSERT_TRUE(MenuShownSoon(true));
  CloseFromTheCompositor();
  EXPECT_EQ(program_->Wait(10000), 0) << program_->Stderr();
  EXPECT_TRUE(StoredPlace().is_object());
}

}  // namespace
