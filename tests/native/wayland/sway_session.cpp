/*
 * Starts a private headless sway in temporary folders and runs command-line tools against it as
 * clients. The constructor writes the configuration, starts sway, waits for its two sockets and
 * then starts the pointer program; a failure it detects goes into error_, so callers check Error()
 * before using the session. The later operations go through Run, which starts one short-lived
 * process per call with the socket paths in its environment. The free functions at the end search
 * the JSON that Tree returns.
 */
#include "sway_session.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace native_test {

namespace {

constexpr const char* kTools[] = {"sway", "swaymsg", "grim", "wtype", "wl-paste"};

// The user the compositor runs as when the tests run as root.
const passwd* Unprivileged() { return getpwnam("nobody"); }

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

std::string SwaySession::Missing() {
  for (const char* tool : kTools) {
    if (FindOnPath(tool).empty())
      return std::string("no ") + tool + " (sway, grim, wtype and wl-clipboard run the Wayland tests)";
  }
  // The constructor relies on both the user entry and setpriv when it runs as root, so this check
  // has to come before it.
  if (geteuid() == 0 && (!Unprivileged() || FindOnPath("setpriv").empty()))
    return "running as root without the user nobody or setpriv: sway does not run as root";
  return {};
}

SwaySession::SwaySession() {
  dir_ = MakeTempDir();
  // Kept apart from dir_, which is handed to nobody when the tests run as root; this folder keeps
  // its owner.
  clientDir_ = MakeTempDir();
  if (dir_.empty() || clientDir_.empty()) {
    error_ = "no temporary folder";
    return;
  }
  const std::string config = dir_ + "/config";
  std::ofstream(config) << "output HEADLESS-1 resolution 1280x1024 position 0 0\n"
                           "default_border normal\n"
                           "focus_follows_mouse no\n";
  std::vector<std::string> argv{FindOnPath("sway"), "-c", config};
  if (geteuid() == 0) {
    // sway refuses root: it runs as nobody, in a runtime folder of its own
    // that root (the tests) can still reach.
    const passwd* user = Unprivileged();
    // The folder comes from mkdtemp, open to its owner alone, and sway has to create its sockets
    // there. The configuration file still belongs to root, so it is made readable for other users
    // whatever the umask.
    if (chown(dir_.c_str(), user->pw_uid, user->pw_gid) != 0 || chmod(config.c_str(), 0644) != 0) {
      error_ = "cannot hand the compositor's folder to nobody";
      return;
    }
    // setpriv goes in front of the sway command and replaces itself with sway, so the pid that
    // sway_ holds and later kills is the compositor's own.
    argv.insert(argv.begin(), {FindOnPath("setpriv"), "--reuid=" + std::to_string(user->pw_uid),
                               "--regid=" + std::to_string(user->pw_gid), "--clear-groups"});
  }
  // XDG_RUNTIME_DIR makes sway create its sockets in dir_, where the loop below looks for them.
  // The bare names drop what a surrounding desktop session would pass on.
  sway_ = std::make_unique<Program>(
      argv, std::vector<std::string>{"XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_, "WLR_BACKENDS=headless",
                                     "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "DISPLAY",
                                     "WAYLAND_DISPLAY", "SWAYSOCK", "XDG_CONFIG_HOME"});
  // Waits at most about 5 seconds (200 × 25 ms) and stops early if sway exits. Both sockets are
  // needed, and one may appear before the other.
  for (int i = 0; i < 200 && sway_->Running() && (socket_.empty() || swaySocket_.empty()); ++i) {
    Sleep(25);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
      const std::string name = entry.path().filename().string();
      // The socket test matters: the lock file beside the socket, such as wayland-1.lock, has the
      // same prefix.
      if (entry.is_socket() && name.rfind("wayland-", 0) == 0) socket_ = entry.path().string();
      if (entry.is_socket() && name.rfind("sway-ipc.", 0) == 0) swaySocket_ = entry.path().string();
    }
  }
  if (socket_.empty() || swaySocket_.empty()) {
    error_ = "sway did not start: " + sway_->Stderr();
    return;
  }
  std::vector<std::string> env = ClientEnvironment();
  pointer_ = std::make_unique<Program>(std::vector<std::string>{VIRTUAL_POINTER}, env);
  // The pointer program writes "ready" once the compositor has its device. The wait is at most
  // about 2 seconds, and the text is checked again afterwards because the loop can also end by
  // timeout or exit.
  for (int i = 0; i < 200 && pointer_->Running() && pointer_->Stderr().find("ready") == std::string::npos; ++i)
    Sleep(10);
  if (pointer_->Stderr().find("ready") == std::string::npos) error_ = "no virtual pointer: " + pointer_->Stderr();
}

SwaySession::~SwaySession() {
  // The client goes before the compositor, and both are killed and reaped before their folders are
  // removed. After an early return in the constructor the pointers are null and the resets do
  // nothing.
  pointer_.reset();
  sway_.reset();
  for (const std::string& dir : {dir_, clientDir_}) {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
}

std::vector<std::string> SwaySession::ClientEnvironment() const {
  return {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + clientDir_, "SWAYSOCK=" + swaySocket_, "DISPLAY"};
}

ToolResult SwaySession::Run(const std::vector<std::string>& argv) const {
  std::vector<std::string> withEnvironment{"env", "-u", "DISPLAY"};
  for (const std::string& e : ClientEnvironment()) {
    // The bare DISPLAY means removal to Program only; env would take it for the command to run, so
    // -u does that job here.
    if (e.find('=') != std::string::npos) withEnvironment.push_back(e);
  }
  withEnvironment.insert(withEnvironment.end(), argv.begin(), argv.end());
  return RunTool(withEnvironment);
}

bool SwaySession::Msg(const std::vector<std::string>& command) const {
  std::vector<std::string> argv{"swaymsg"};
  argv.insert(argv.end(), command.begin(), command.end());
  return Run(argv).exitCode == 0;
}

nlohmann::json SwaySession::Tree() const {
  const ToolResult r = Run({"swaymsg", "-r", "-t", "get_tree"});
  // With exceptions off, a failed parse gives a discarded value, which WindowNodeOf answers with
  // null since it is not an object.
  return nlohmann::json::parse(r.out, nullptr, false);
}

void SwaySession::MovePointer(int x, int y) const {
  Msg({"seat", "-", "cursor", "set", std::to_string(x), std::to_string(y)});
}

void SwaySession::Click(int x, int y, int button) const {
  MovePointer(x, y);
  // The window under the pointer takes the move (and the pointer's entry)
  // before the button.
  Sleep(50);
  const std::string name = "button" + std::to_string(button);
  Msg({"seat", "-", "cursor", "press", name});
  Msg({"seat", "-", "cursor", "release", name});
}

// wtype makes a keyboard of its own for each run; the leading pause lets the
// client take the new keyboard's keymap before the first key comes.
void SwaySession::Type(const std::string& characters) const { Run({"wtype", "-s", "300", characters}); }

void SwaySession::Key(const std::string& name) const { Run({"wtype", "-s", "300", "-k", name}); }

std::string SwaySession::AddOutput(double scale) const {
  auto names = [&] {
    std::vector<std::string> found;
    const std::string reply = Run({"swaymsg", "-r", "-t", "get_outputs"}).out;
    const nlohmann::json outputs = nlohmann::json::parse(reply, nullptr, false);
    if (outputs.is_array())
      for (const auto& output : outputs) found.push_back(output.value("name", ""));
    return found;
  };
  // The new output is found by comparing the names before and after create_output.
  const std::vector<std::string> before = names();
  if (!Msg({"create_output"})) return {};
  for (const std::string& name : names()) {
    if (std::find(before.begin(), before.end(), name) != before.end()) continue;
    std::ostringstream factor;
    // The stream writes 1.5 as "1.5" and 2.0 as "2", without the trailing zeros of std::to_string.
    factor << scale;
    // The position is in layout units, which the scale does not change: at scale 2 the output
    // starts at x 1280 and covers 640 × 512 units.
    if (!Msg({"output", name, "resolution", "1280x1024", "position", "1280", "0", "scale", factor.str()})) return {};
    return name;
  }
  return {};
}

QImage SwaySession::Screenshot(const std::string& output) const {
  const std::string file = clientDir_ + "/screen.png";
  Run({"grim", "-o", output, file});
  QImage image(QString::fromStdString(file));
  // The file name is the same for each call, so a leftover picture would pass for the result of a
  // later grim run that failed.
  std::filesystem::remove(file);
  return image;
}

const nlohmann::json* WindowNodeOf(const nlohmann::json& node, int pid) {
  if (!node.is_object()) return nullptr;
  // Depth first, tiled children before floating ones. The result points into the caller's tree and
  // is valid only as long as that tree.
  if (node.value("pid", 0) == pid && node.contains("window_rect")) return &node;
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (!node.contains(children)) continue;
    for (const auto& child : node[children]) {
      if (const nlohmann::json* found = WindowNodeOf(child, pid)) return found;
    }
  }
  return nullptr;
}

WindowPlace ClientAreaOf(const nlohmann::json& tree, int pid) {
  const nlohmann::json* node = WindowNodeOf(tree, pid);
  if (!node) return {};
  const auto& rect = (*node)["rect"];
  const auto& inside = (*node)["window_rect"];
  // window_rect is relative to rect: a container at x 640 with a 2 pixel border gives 642.
  return {rect.value("x", 0) + inside.value("x", 0), rect.value("y", 0) + inside.value("y", 0),
          inside.value("width", 0), inside.value("height", 0)};
}

}  // namespace native_test
