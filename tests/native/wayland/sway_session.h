// A headless Wayland compositor (sway) of the tests' own, with a pointer
// device, and the desktop's tools run against it: swaymsg, grim, wtype,
// wl-paste.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <nlohmann/json.hpp>

#include "x_tools.h"

namespace native_test {

class SwaySession {
 public:
  // Why a session cannot run here (a tool missing), or empty.
  static std::string Missing();

  // Starts the compositor (as an unprivileged user when run as root: it
  // refuses to run as root) on a 1280 × 1024 headless output.
  SwaySession();
  ~SwaySession();
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  // Empty once the compositor and its pointer run, else what went wrong.
  const std::string& Error() const { return error_; }

  // The environment for a client: the compositor's socket, a runtime
  // folder of the client's own, no X display.
  std::vector<std::string> ClientEnvironment() const;

  // A tool run as a client of the compositor.
  ToolResult Run(const std::vector<std::string>& argv) const;

  // The compositor's tree of windows (swaymsg -t get_tree).
  nlohmann::json Tree() const;

  // The pointer moved to a point of the output, and a button (1 left,
  // 3 right) clicked there.
  void Click(int x, int y, int button) const;
  void MovePointer(int x, int y) const;
  // Keys typed into the focused window (wtype's key names, or characters).
  void Type(const std::string& characters) const;
  void Key(const std::string& name) const;

  // A second output right of the first, 1280 × 1024 device pixels at the
  // given scale; its name, or empty when the compositor made none.
  std::string AddOutput(double scale) const;

  // What an output shows, in its device pixels.
  QImage Screenshot(const std::string& output = kFirstOutput) const;

  static constexpr const char* kFirstOutput = "HEADLESS-1";

 private:
  bool Msg(const std::vector<std::string>& command) const;

  std::string error_;
  std::string dir_;         // the compositor's runtime folder and files
  std::string clientDir_;   // the clients' runtime folder
  std::string socket_;      // full path of the Wayland socket
  std::string swaySocket_;  // full path of the IPC socket
  std::unique_ptr<Program> sway_;
  std::unique_ptr<Program> pointer_;
};

// The first window of a process in the tree, or null.
const nlohmann::json* WindowNodeOf(const nlohmann::json& tree, int pid);

// The client area of the first window of a process in the tree: x, y of its
// top-left corner on the output, width, height. Zero size when there is none.
WindowPlace ClientAreaOf(const nlohmann::json& tree, int pid);

}  // namespace native_test
