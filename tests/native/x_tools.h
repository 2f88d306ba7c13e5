// Running the X desktop's own tools from a test, while the display under test
// keeps answering the X server.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace native_test {

struct ToolResult {
  int exitCode = -1;  // -1: did not run or did not end in time
  std::string out;
};

// Runs argv (no shell) and returns its exit code and standard output; pump
// is called until the tool ends.
ToolResult RunTool(const std::vector<std::string>& argv, const std::function<void()>& pump = {},
                   int timeoutMs = 20000);

// The full path of an executable found through PATH, or empty.
std::string FindOnPath(const std::string& tool);

// Why the X tests cannot run here (no display, a tool missing), or empty.
std::string MissingForXTests();

// A fresh folder under the temporary folder.
std::string MakeTempDir();

// A folder for a run of Picmoor: drive C (folder/c) holding red.png, a
// 64 × 48 red image, and an empty configuration folder. Empty on failure.
std::string MakePicmoorFolder();
// The environment for a run of Picmoor on the native display with such a
// folder's drive, configuration and profile (folder/profile).
std::vector<std::string> PicmoorEnvironment(const std::string& folder);

// The mapped X window whose title matches the regular expression, or 0; of
// the process pid only, when pid is given.
unsigned long FindWindow(const std::string& titleRegex, const std::function<void()>& pump = {}, int pid = 0);

struct WindowPlace {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowPlace&) const = default;
};
WindowPlace PlaceOf(unsigned long window, const std::function<void()>& pump = {});

// Asks the window to close, as a window manager's close button does.
void RequestClose(unsigned long window);

// A window's property of 32-bit items (CARDINAL, ATOM, ...): its items, with
// atoms as their names.
std::vector<uint32_t> PropertyNumbers(unsigned long window, const std::string& property);
std::vector<std::string> PropertyAtomNames(unsigned long window, const std::string& property);

// X resources (as xrdb sets them) for the life of this object; the ones
// there before come back after. Holding a connection keeps the server from
// resetting, which would drop them, while the programs under test start.
class RootResources {
 public:
  explicit RootResources(const std::string& text);
  ~RootResources();
  RootResources(const RootResources&) = delete;
  RootResources& operator=(const RootResources&) = delete;

 private:
  struct Connection;
  Connection* connection_ = nullptr;
  bool hadBefore_ = false;
  std::string before_;
};

// A program started for a test, ended (killed) when this goes away unless it
// has ended by itself.
class Program {
 public:
  // env: "NAME=value" to set, "NAME" alone to remove.
  Program(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The exit code once the program has ended within timeoutMs, else -1.
  int Wait(int timeoutMs);
  bool Running();
  int Pid() const { return pid_; }
  const std::string& Stderr();

 private:
  int pid_ = -1;
  int status_ = -1;
  int errFd_ = -1;
  std::string err_;
};

}  // namespace native_test
