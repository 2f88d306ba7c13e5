// A program of the platform on the native display, checked from outside with
// the X desktop's tools.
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

// The mask drops the alpha byte so that the result compares with plain 0xRRGGBB constants.
uint32_t Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

// Captures the whole root window, so coordinates are desktop pels. The image is loaded before its
// directory is removed, and is null if the capture failed.
QImage Screenshot() {
  const std::string dir = MakeTempDir();
  const std::string file = dir + "/screen.png";
  RunTool({"import", "-window", "root", file});
  QImage image(QString::fromStdString(file));
  std::filesystem::remove_all(dir);
  return image;
}

// Tries 200 times, 50 ms apart, but gives up as soon as the program has ended. 0 means that no
// window was found.
unsigned long AwaitWindow(const std::string& titleRegex, Program& program) {
  for (int i = 0; i < 200 && program.Running(); ++i) {
    if (unsigned long w = FindWindow(titleRegex, {}, program.Pid())) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }

constexpr uint32_t kGreen = 0x00ff00, kYellow = 0xffff00;

TEST(NativeDemo, ShowsItsClientAndTakesClicksKeysAndClose) {
  if (const std::string missing = MissingForXTests(); !missing.empty()) GTEST_SKIP() << missing;
  // The process id keeps this window apart from those of other runs on the same X server.
  const std::string title = "Native demo " + std::to_string(getpid());
  Program demo({NATIVE_DEMO, title}, {"PICMOOR_DISPLAY=native"});
  const unsigned long window = AwaitWindow("^" + title + "$", demo);
  ASSERT_NE(window, 0u) << demo.Stderr();
  Settle();

  const WindowPlace place = PlaceOf(window);
  ASSERT_GT(place.width, 100);
  ASSERT_GT(place.height, 100);
  // Only the client shows: the platform's own frame and title bar do not.
  EXPECT_LT(place.width, 320);
  // Both bounds are upper limits on the client's size; the checks above them give the lower ones.
  EXPECT_LT(place.height, 240);
  QImage screen = Screenshot();
  ASSERT_FALSE(screen.isNull());
  // Samples lie a few pels inside the edges: the left half is green, the right half yellow.
  EXPECT_EQ(Rgb(screen, place.x + 2, place.y + 2), kGreen);
  EXPECT_EQ(Rgb(screen, place.x + place.width / 4, place.y + place.height - 3), kGreen);
  EXPECT_EQ(Rgb(screen, place.x + place.width - 3, place.y + place.height / 2), kYellow);

  RunTool({"xdotool", "mousemove", "--window", std::to_string(window), "20", "20", "click", "1"});
  Settle();
  screen = Screenshot();
  // The click swaps the halves, so the left is now yellow and the right green.
  EXPECT_EQ(Rgb(screen, place.x + 20, place.y + 20), kYellow);
  EXPECT_EQ(Rgb(screen, place.x + place.width - 20, place.y + 20), kGreen);

  // Typed keys go to the window with the focus, so it must have it before the typing starts.
  RunTool({"xdotool", "windowfocus", "--sync", std::to_string(window)});
  RunTool({"xdotool", "type", "--delay", "30", "ok"});
  Settle();
  // The program adds the typed characters to its title, which makes them visible from outside.
  EXPECT_NE(FindWindow("^" + title + " - ok$"), 0u);

  RequestClose(window);
  // A requested close must end the program normally, with exit code 0, within ten seconds.
  EXPECT_EQ(demo.Wait(10000), 0) << demo.Stderr();
}

TEST(NativeDemo, WithoutAnyDisplayItSaysSoAndEnds) {
  Program demo({NATIVE_DEMO}, {"DISPLAY", "WAYLAND_DISPLAY", "PICMOOR_DISPLAY"});
  EXPECT_EQ(demo.Wait(10000), 1);
  const std::string err = demo.Stderr();
  EXPECT_NE(err.find("display"), std::string::npos) << err;
  // One newline means a message of exactly one line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
