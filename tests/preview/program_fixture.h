// The real picmoor executable on the headless display, in a temporary
// folder of its own that is drive C:, with a configuration of the test's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "../loader/image_files.h"
#include "app/app_state.h"
#include "../app/program_fixture.h"
#include "../support/driver_session.h"

namespace preview_test {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr uint32_t kPaleGray = 0xCCCCCC;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kDarkGray = 0x808080;

struct Config {
  std::string priority = "Normal";
  std::string action = "WPS";
  std::vector<std::pair<std::string, std::string>> objectPrograms;
  std::vector<std::pair<std::string, std::string>> folderPrograms;
  std::map<std::string, std::string> env;  // added to the program's environment
};

// What the recording script saw: its working folder and its arguments.
struct Record {
  std::string cwd;
  std::vector<std::string> argv;
};

struct Screenshot {
  std::vector<uint32_t> pels;  // 0xRRGGBB, top row first
  int width = 0;
  int height = 0;
  // A pel by desktop coordinates, origin at the lower left.
  uint32_t At(long x, long y) const { return pels[static_cast<size_t>(height - 1 - y) * width + x]; }
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program on C:\pics and waits until it is ready and idle.
  void Start(const Config& config = {});
  DriverSession& Session() { return *session_; }
  json Ok(const std::string& line) { return session_->Ok(line); }
  void Wait() { session_->Wait(); }
  json Dump() { return session_->Dump(); }

  // Files the test puts into the listed folder C:\pics.
  void AddFile(const std::string& name, const std::vector<uint8_t>& bytes);
  // Four quadrants: top left red, top right green, bottom left blue, bottom right yellow.
  void AddQuadrantImage(const std::string& name, uint32_t cx, uint32_t cy);
  std::string PicsFolder() const { return (root_ / "pics").string(); }
  std::string Root() const { return root_.string(); }

  // A script that records its working folder and arguments, one file a run.
  std::string RecorderPath() const { return (root_ / "bin" / "record").string(); }
  std::vector<Record> WaitForRecords(size_t count, int timeoutMs = 10000);

  // The first window of the dump that matches class and id (id -1: any).
  static json FindWindow(json dump, const std::string& cls, long id = -1);
  // The shown top-level menu, or null.
  static json ShownMenu(const json& dump);
  static std::vector<long> Rect(const json& window);

  Screenshot Shoot();
  // "X Y" on the desktop of a point given in canvas coordinates.
  std::string CanvasPoint(long x, long y);
  // A pel of the canvas by canvas coordinates.
  uint32_t CanvasPel(const Screenshot& shot, const json& dump, long x, long y);

  // Selects the file list's first entry by keyboard and waits for its load.
  void SelectFirstFile();
  // Gives the canvas the keyboard focus (Tab from the file list).
  void FocusCanvas();

  // The loader thread's Linux scheduling: policy and nice value.
  struct Scheduling {
    int policy = -1;
    int nice = 0;
  };
  // Every thread of the program, and the loader alone by the Linux thread
  // id that the threads dump gives (policy -1 when it gives none).
  std::vector<Scheduling> ThreadSchedulings();
  Scheduling LoaderScheduling();
  int ProgramPid();

  fs::path root_;
  std::unique_ptr<DriverSession> session_;
};

}  // namespace preview_test
