// Picmoor itself on the native display, driven and checked from outside with
// the X desktop's own tools: xdotool, import and xclip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <QImage>

#include "x_tools.h"

using namespace native_test;

namespace {

uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

void Settle(int ms = 500) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class PicmoorOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingForXTests(); !missing.empty()) GTEST_SKIP() << missing;
    dir_ = MakePicmoorFolder();
    ASSERT_NE(dir_, "");
    drive_ = dir_ + "/c";
    for (const auto& [name, colour] : files_) {
      QImage image(64, 48, QImage::Format_RGB32);
      image.fill(colour);
      ASSERT_TRUE(image.save(QString::fromStdString(drive_ + "/" + name)));
    }
    std::vector<std::string> env = PicmoorEnvironment(dir_);
    env.insert(env.end(), extraEnv_.begin(), extraEnv_.end());
    program_ = std::make_unique<Program>(std::vector<std::string>{PICMOOR}, env, drive_);
    for (int i = 0; i < 200 && program_->Running() && !window_; ++i) {
      window_ = FindWindow("^Picmoor - C:", {}, program_->Pid());
      if (!window_) Settle(50);
    }
    ASSERT_NE(window_, 0u) << program_->Stderr();
    Settle();
    place_ = PlaceOf(window_);
  }

  void TearDown() override {
    if (window_ && program_ && program_->Running()) {
      RequestClose(window_);
      program_->Wait(10000);
    }
    program_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // A point of the client (origin lower left) inside the native window.
  std::vector<std::string> At(int x, int y) {
    return {"mousemove", "--window", std::to_string(window_), std::to_string(x),
            std::to_string(place_.height - 1 - y)};
  }

  void Do(std::vector<std::string> steps) {
    steps.insert(steps.begin(), "xdotool");
    RunTool(steps);
  }

  QImage Screenshot() {
    const std::string file = dir_ + "/screen.png";
    RunTool({"import", "-window", "root", file});
    return QImage(QString::fromStdString(file));
  }

  // Selects the first file of the file list (client 295,5 120 × 160) and
  // waits for its preview.
  void SelectFirstFile() {
    auto steps = At(320, 157);
    steps.insert(steps.end(), {"click", "1"});
    Do(steps);
    Settle(1000);
  }

  // Opens the canvas's context menu (client 5,30 160 × 160) and picks
  // through it by mnemonics.
  void MenuKeys(const std::vector<std::string>& keys) {
    auto steps = At(85, 110);
    steps.insert(steps.end(), {"click", "3"});
    Do(steps);
    Settle();
    for (const auto& key : keys) {
      Do({"key", key});
      Settle(300);
    }
  }

  // The files of drive C: and what the program's environment adds.
  std::vector<std::pair<std::string, QColor>> files_ = {{"red.png", QColor(255, 0, 0)}};
  std::vector<std::string> extraEnv_;
  std::string dir_, drive_;
  std::unique_ptr<Program> program_;
  unsigned long window_ = 0;
  WindowPlace place_;
};

TEST_F(PicmoorOnX, ShowsTheSelectedImageInTheCanvas) {
  EXPECT_EQ(program_->Running(), true);
  SelectFirstFile();
  const QImage screen = Screenshot();
  ASSERT_FALSE(screen.isNull());
  // The canvas's middle, in screen pels.
  const int x = place_.x + 85, y = place_.y + place_.height - 1 - 110;
  EXPECT_EQ(Rgb(screen, x, y), 0xff0000u);
  // The file list is not red: the preview stays inside the canvas.
  EXPECT_NE(Rgb(screen, place_.x + 350, place_.y + place_.height - 1 - 60), 0xff0000u);
}

TEST_F(PicmoorOnX, CopiesTheFileNameAndTheImageToTheDesktopsClipboard) {
  SelectFirstFile();
  MenuKeys({"c", "f"});
  const ToolResult name = RunTool({"xclip", "-selection", "clipboard", "-o"});
  EXPECT_EQ(name.exitCode, 0);
  EXPECT_EQ(name.out, "C:\\red.png");

  MenuKeys({"c", "i"});
  const ToolResult png = RunTool({"xclip", "-selection", "clipboard", "-o", "-t", "image/png"});
  QImage image;
  ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.out.data()), static_cast<int>(png.out.size()), "PNG"))
      << png.out.size();
  EXPECT_EQ(image.size(), QSize(64, 48));
  EXPECT_EQ(Rgb(image, 10, 10), 0xff0000u);
}

TEST_F(PicmoorOnX, ClosesFromTheDesktop) {
  RequestClose(window_);
  EXPECT_EQ(program_->Wait(10000), 0) << program_->Stderr();
}

// At the scale 2 the window keeps its size in pels on twice as many device
// pixels, and a click anywhere on a list item's device pixels, its last row
// too, picks that item.
class PicmoorOnXAtScale2 : public PicmoorOnX {
 protected:
  PicmoorOnXAtScale2() {
    files_.emplace_back("sky.png", QColor(0, 0, 255));
    extraEnv_ = {"PICMOOR_SCALE=2"};
  }

  // A point of the client in pels (origin lower left) as device pixels of
  // the native window.
  std::vector<std::string> AtDevice(int x, int y) {
    return {"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)};
  }
  void ClickDevice(int x, int y) {
    auto steps = AtDevice(x, y);
    steps.insert(steps.end(), {"click", "1"});
    Do(steps);
    Settle(1000);
  }
  // The canvas's middle (client 85, 110) on the screen.
  uint32_t CanvasMiddle() {
    const QImage screen = Screenshot();
    return Rgb(screen, place_.x + 2 * 85, place_.y + place_.height - 2 * 110 - 1);
  }
};

// The window manager draws the icon at the screen's size: it is offered at
// the device size too, not only as 32 × 32 pels to be magnified.
TEST_F(PicmoorOnXAtScale2, OffersItsIconAtTheDeviceSize) {
  const std::vector<uint32_t> icon = PropertyNumbers(window_, "_NET_WM_ICON");
  std::vector<uint32_t> sides;
  for (size_t at = 0; at + 2 <= icon.size(); at += 2 + static_cast<size_t>(icon[at]) * icon[at + 1])
    sides.push_back(icon[at]);
  EXPECT_NE(std::find(sides.begin(), sides.end(), 64u), sides.end()) << "offered sides: " << testing::PrintToString(sides);
}

TEST_F(PicmoorOnXAtScale2, TheLastDeviceRowOfAListItemSelectsThatItem) {
  // The client is 424 × 194 pels.
  EXPECT_EQ(place_.width, 2 * 424);
  EXPECT_EQ(place_.height, 2 * 194);
  // The first file's row, found by its highlight at the right end of the
  // file list (client x 390 pels, left of the scroll bar).
  ClickDevice(2 * 320, place_.height - 2 * 157);
  ASSERT_EQ(CanvasMiddle(), 0xff0000u);
  const QImage screen = Screenshot();
  const int column = place_.x + 2 * 390;
  int row = place_.y + place_.height - 2 * 157;
  while (row + 1 < place_.y + place_.height && Rgb(screen, column, row + 1) != 0xffffffu) ++row;
  const int lastRow = row - place_.y;  // the first item's last device row
  ASSERT_GT(lastRow, place_.height - 2 * 157);

  ClickDevice(2 * 320, lastRow + 8);  // the second item
  ASSERT_EQ(CanvasMiddle(), 0x0000ffu);
  ClickDevice(2 * 320, lastRow);
  EXPECT_EQ(CanvasMiddle(), 0xff0000u);
}

// With Xft.dpi at 192 and Qt's own high-DPI scaling turned off, Qt reports
// no scale: the display takes it from Xft.dpi, the window is twice its size
// in pels.
class PicmoorOnXWithXftDpi : public PicmoorOnXAtScale2 {
 protected:
  PicmoorOnXWithXftDpi() : resources_("Xft.dpi:\t192\n") { extraEnv_ = {"QT_ENABLE_HIGHDPI_SCALING=0"}; }
  RootResources resources_;
};

TEST_F(PicmoorOnXWithXftDpi, TakesItsScaleFromXftDpi) {
  EXPECT_EQ(place_.width, 2 * 424);
  EXPECT_EQ(place_.height, 2 * 194);
  ClickDevice(2 * 320, place_.height - 2 * 157);
  EXPECT_EQ(CanvasMiddle(), 0xff0000u);
}

// The same under a window manager (openbox), which decorates, places and
// closes the window and may be asked to make it fullscreen.
class PicmoorUnderAWindowManager : public PicmoorOnX {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingForXTests(); !missing.empty()) GTEST_SKIP() << missing;
    for (const char* tool : {"openbox", "wmctrl"})
      if (FindOnPath(tool).empty()) GTEST_SKIP() << "no " << tool << " (openbox and wmctrl run the window manager tests)";
    wmHome_ = MakeTempDir();
    // A window manager of the test's own, unless the display has one.
    if (RunTool({"wmctrl", "-m"}).exitCode != 0) {
      windowManager_ = std::make_unique<Program>(std::vector<std::string>{FindOnPath("openbox"), "--sm-disable"},
                                                 std::vector<std::string>{"HOME=" + wmHome_,
                                                                          "XDG_CONFIG_HOME=" + wmHome_});
      for (int i = 0; i < 100 && RunTool({"wmctrl", "-m"}).exitCode != 0; ++i) Settle(50);
      ASSERT_EQ(RunTool({"wmctrl", "-m"}).exitCode, 0) << windowManager_->Stderr();
    }
    PicmoorOnX::SetUp();
  }

  void TearDown() override {
    PicmoorOnX::TearDown();
    windowManager_.reset();
    if (!wmHome_.empty()) std::filesystem::remove_all(wmHome_);
  }

  std::string wmHome_;
  std::unique_ptr<Program> windowManager_;
};

TEST_F(PicmoorUnderAWindowManager, ClosesWithAMenuOpen) {
  SelectFirstFile();
  auto steps = At(85, 110);
  steps.insert(steps.end(), {"click", "3"});
  Do(steps);
  Settle();
  // The menu's corner is at the canvas's red middle.
  ASSERT_NE(Rgb(Screenshot(), place_.x + 85 + 8, place_.y + place_.height - 1 - 110 + 8), 0xff0000u) << "no menu";
  RunTool({"wmctrl", "-i", "-c", std::to_string(window_)});
  EXPECT_EQ(program_->Wait(10000), 0) << program_->Stderr();
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/profile"));
}

TEST_F(PicmoorUnderAWindowManager, TellsTheWindowManagerItsIconAndItsFixedSize) {
  const std::vector<uint32_t> icon = PropertyNumbers(window_, "_NET_WM_ICON");
  ASSERT_GE(icon.size(), 2u);
  EXPECT_EQ(icon[0], 32u);
  EXPECT_EQ(icon[1], 32u);
  EXPECT_EQ(icon.size(), 2u + 32 * 32);
  const std::vector<std::string> allowed = PropertyAtomNames(window_, "_NET_WM_ALLOWED_ACTIONS");
  auto offered = [&](const std::string& action) {
    return std::find(allowed.begin(), allowed.end(), "_NET_WM_ACTION_" + action) != allowed.end();
  };
  EXPECT_TRUE(offered("CLOSE"));
  EXPECT_TRUE(offered("MINIMIZE"));
  for (const char* action : {"RESIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT"}) EXPECT_FALSE(offered(action)) << action;
}

TEST_F(PicmoorUnderAWindowManager, KeepsItsSizeWhenAskedToFillTheScreen) {
  for (const char* state : {"fullscreen", "maximized_vert,maximized_horz"}) {
    RunTool({"wmctrl", "-i", "-r", std::to_string(window_), "-b", std::string("add,") + state});
    Settle();
    // The window manager may take the request and the program turn it back
    // a moment later.
    WindowPlace now;
    std::vector<std::string> states;
    for (int i = 0; i < 50; ++i) {
      now = PlaceOf(window_);
      states = PropertyAtomNames(window_, "_NET_WM_STATE");
      const bool filled = std::any_of(states.begin(), states.end(), [](const std::string& s) {
        return s == "_NET_WM_STATE_FULLSCREEN" || s.rfind("_NET_WM_STATE_MAXIMIZED", 0) == 0;
      });
      if (!filled && now.width == place_.width && now.height == place_.height && now.x == place_.x &&
          now.y == place_.y)
        break;
      Settle(100);
    }
    EXPECT_EQ(now.width, place_.width) << state;
    EXPECT_EQ(now.height, place_.height) << state;
    EXPECT_EQ(now.x, place_.x) << state;
    EXPECT_EQ(now.y, place_.y) << state;
    EXPECT_EQ(std::find(states.begin(), states.end(), "_NET_WM_STATE_FULLSCREEN"), states.end()) << state;
  }
  EXPECT_TRUE(program_->Running());
}

TEST(Picmoor, WithoutAnyDisplayItSaysSoAndEnds) {
  Program picmoor({PICMOOR}, {"DISPLAY", "WAYLAND_DISPLAY", "PICMOOR_DISPLAY"});
  EXPECT_EQ(picmoor.Wait(10000), 1);
  const std::string err = picmoor.Stderr();
  EXPECT_NE(err.find("no display"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
