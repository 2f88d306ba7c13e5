// Picmoor itself on a headless Wayland compositor, driven and checked from
// outside with the compositor's own tools.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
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
    for (const auto& [name, image] : files_) ASSERT_TRUE(image.save(QString::fromStdString(drive_ + "/" + name)));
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
    // Until the window shows its file list where the compositor says it is.
    const bool shown = Eventually(
        [&] {
          if (!program_->Running()) return true;
          client_ = SettledClientArea();
          return client_.width > 0 && ShowsTheFile(Screenshot()) && SettledClientArea() == client_;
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

  // The window's client area once the compositor has decorated it, else
  // none. The compositor first maps a new window bare and then adds the
  // title bar that the configuration asks for, moving the client down by
  // the bar's height: a place read before then is wrong, more likely so on
  // a loaded machine, and clicks made there miss.
  WindowPlace SettledClientArea() const {
    const nlohmann::json tree = sway_->Tree();
    const nlohmann::json* window = WindowNodeOf(tree, program_->Pid());
    if (!window || window->value("border", "") != "normal") return {};
    return ClientAreaOf(tree, program_->Pid());
  }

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
  // shows.
  bool ClickShows(int x, int y, const std::function<bool()>& shown) {
    sway_->Click(X(x), Y(y), 1);
    return Eventually(shown);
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

  // Files of drive C: beside red.png.
  std::vector<std::pair<std::string, QImage>> files_;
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

// One-pel squares, 320 × 320: the 160 × 160 canvas shows them only with the
// 320 × 320 device pixels of scale 2; at scale 1 every other pel is dropped.
QImage Checkerboard() {
  QImage board(320, 320, QImage::Format_RGB32);
  for (int y = 0; y < board.height(); ++y)
    for (int x = 0; x < board.width(); ++x) board.setPixel(x, y, (x + y) % 2 ? 0x000000 : 0xffffff);
  return board;
}

// A second output at scale 2 right of the first: the window is moved there
// and back, and is drawn at each output's resolution in turn.
class PicmoorOnWaylandWithTwoScales : public PicmoorOnWayland {
 protected:
  PicmoorOnWaylandWithTwoScales() { files_ = {{"tiles.png", Checkerboard()}}; }

  void SetUp() override {
    PicmoorOnWayland::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    second_.name = sway_->AddOutput(second_.scale);
    ASSERT_NE(second_.name, "");
  }

  // An output: its name, its left edge and width in the layout (pels), its
  // device pixels per pel.
  struct Output {
    std::string name;
    int left, width, scale;
  };

  // The window moved to an output, once the compositor has it there; its
  // client area then.
  bool MoveTo(const Output& output) {
    sway_->Run({"swaymsg", "[pid=" + std::to_string(program_->Pid()) + "]", "move", "container", "to", "output",
                output.name});
    return Eventually([&] {
      client_ = SettledClientArea();
      return client_.width > 0 && client_.x >= output.left && client_.x + client_.width <= output.left + output.width &&
             SettledClientArea() == client_;
    });
  }

  // The client as the output it is on shows it: device pixels, from the
  // top-left.
  QImage Client(const Output& output) {
    sway_->MovePointer(1270, 1014);
    Settle(200);
    const int s = output.scale;
    return sway_->Screenshot(output.name).copy((client_.x - output.left) * s, client_.y * s, client_.width * s,
                                               client_.height * s);
  }

  // A client point (pels, origin lower left) in such a picture.
  static uint32_t At(const QImage& client, int scale, int x, int y) {
    return Rgb(client, x * scale, client.height() - (y + 1) * scale);
  }

  // Whether the canvas inside its border shows the checkerboard's every
  // pel: each device pixel black or white, and its right and lower
  // neighbours the other.
  static bool CanvasAlternates(const QImage& client, int scale) {
    const int left = 7 * scale, right = 163 * scale, top = client.height() - 188 * scale,
              bottom = client.height() - 32 * scale;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) {
        const uint32_t p = Rgb(client, x, y);
        const bool blackOrWhite = p == 0 || p == 0xffffff;
        if (!blackOrWhite || Rgb(client, x + 1, y) != (p ^ 0xffffff) || Rgb(client, x, y + 1) != (p ^ 0xffffff))
          return false;
      }
    return true;
  }

  // The share of a part of the client (pels from its top-left) whose device
  // pixels are none of the part's solid colours: the glyphs' blended edges.
  // Text from the font at the device size keeps its fringe about a device
  // pixel wide, so at scale 2 the fringe takes a smaller share; a magnified
  // picture would keep the share of scale 1, or raise it.
  static double BlendedShare(const QImage& client, int scale, const QRect& part, const std::set<uint32_t>& solid) {
    long blended = 0, all = 0;
    for (int y = part.top() * scale; y <= part.bottom() * scale; ++y)
      for (int x = part.left() * scale; x <= part.right() * scale; ++x) {
        blended += !solid.count(Rgb(client, x, y));
        ++all;
      }
    return static_cast<double>(blended) / static_cast<double>(all);
  }
  // The file list's two rows of names, left of its scroll bar.
  static double FileListBlendedShare(const QImage& client, int scale) {
    return BlendedShare(client, scale, QRect(297, 30, 93, 35), {0xffffff, 0x000000, 0x000080});
  }

  // The context menu opened at the canvas's middle, as the output shows it:
  // the client's picture with the menu over it.
  QImage WithMenu(const Output& output) {
    OpenMenu();
    QImage shown;
    Eventually([&] {
      shown = Client(output);
      return ClientShowsMenu(shown, output.scale);
    });
    sway_->Key("Escape");
    Eventually([&] { return !ClientShowsMenu(Client(output), output.scale); });
    return shown;
  }
  static bool ClientShowsMenu(const QImage& client, int scale) {
    return At(client, scale, 85 + 8, 110 - 8) != At(client, scale, 85 - 8, 110 + 8);
  }
  // The menu's first items, right and below of its corner.
  static double MenuBlendedShare(const QImage& client, int scale) {
    const QRect part(85 + 4, 194 - 110 + 4, 130, 60);
    const uint32_t background = Rgb(client, part.left() * scale, part.top() * scale);
    return BlendedShare(client, scale, part, {background, 0x000000, 0xffffff, 0x808080});
  }

  // The client y (pels) of the second file's row: below the end of the
  // selected first row's highlight at the list's right end.
  int SecondRow(const QImage& client) {
    int y = 157;
    while (y > 100 && At(client, 1, 390, y - 1) != 0xffffff) --y;
    return y - 5;
  }

  Output first_{SwaySession::kFirstOutput, 0, 1280, 1};
  Output second_{"", 1280, 640, 2};  // its 1280 × 1024 device pixels
};

TEST_F(PicmoorOnWaylandWithTwoScales, IsDrawnAtTheResolutionOfTheOutputItIsMovedTo) {
  ASSERT_TRUE(SelectFirstFile());
  const int secondRow = SecondRow(Client(first_));
  ASSERT_TRUE(ClickShows(320, secondRow, [&] {
    const uint32_t middle = Rgb(Screenshot(), X(85), Y(110));
    return middle == 0 || middle == 0xffffff;
  }));
  const QImage atOne = Client(first_);
  EXPECT_FALSE(CanvasAlternates(atOne, 1));
  const QImage menuAtOne = WithMenu(first_);

  // On the output of scale 2 the window keeps its size in pels and is drawn
  // at the device resolution: text from the font at twice the size, in the
  // window and in menus opened there, and the preview with every pel of the
  // photo.
  ASSERT_TRUE(MoveTo(second_));
  EXPECT_EQ(client_.width, 424);
  EXPECT_EQ(client_.height, 194);
  QImage atTwo;
  EXPECT_TRUE(Eventually([&] {
    atTwo = Client(second_);
    return CanvasAlternates(atTwo, 2);
  })) << "the preview is not drawn at the device resolution";
  EXPECT_LT(FileListBlendedShare(atTwo, 2), 0.7 * FileListBlendedShare(atOne, 1));
  EXPECT_LT(MenuBlendedShare(WithMenu(second_), 2), 0.7 * MenuBlendedShare(menuAtOne, 1));

  // Clicks land on the pels they are made on.
  auto canvasRed = [&] { return At(Client(second_), 2, 85, 110) == kRed; };
  EXPECT_TRUE(ClickShows(320, 157, canvasRed));
  EXPECT_TRUE(ClickShows(320, secondRow, [&] { return CanvasAlternates(Client(second_), 2); }));

  // Back on the first output: drawn as it was there before.
  ASSERT_TRUE(MoveTo(first_));
  EXPECT_TRUE(Eventually([&] { return Client(first_) == atOne; })) << "not drawn at scale 1 again";
  EXPECT_TRUE(SelectFirstFile());
}

}  // namespace
