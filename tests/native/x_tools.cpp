/*
 * Starts child processes for tests and talks to the X server. RunTool runs a short tool to its end
 * and collects its standard output, while Program keeps a longer-lived process and collects its
 * standard error. The window helpers either run xdotool through RunTool or open an xcb connection
 * for one call; RootResources holds its connection for its whole life. A pump passed to RunTool
 * lets the caller's own display keep answering while the tool waits for it.
 */
#include "x_tools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <QImage>
#include <xcb/xcb.h>

namespace native_test {

// exitCode stays -1 when the pipe or fork fails, on timeout and when a signal ends the tool. A
// tool that cannot be executed gives 127.
ToolResult RunTool(const std::vector<std::string>& argv, const std::function<void()>& pump, int timeoutMs) {
  ToolResult result;
  int out[2];
  // Close-on-exec keeps both ends out of programs started elsewhere in the process. The copy that
  // dup2 makes as standard output has no such flag and survives the exec.
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    dup2(out[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process.
    _exit(127);
  }
  // While the parent held the write end, read could never report end of file.
  close(out[1]);
  // A blocking read would keep the loop from calling pump and from noticing the deadline.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<size_t>(n));
    // Here n is 0 at end of file, or -1 when a background process left by the tool still holds the
    // pipe. Both count as drained, so such a process does not hold up the result.
    if (ended && n <= 0) break;
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      continue;  // read what is left
    }
    if (pump) {
      // There is no sleep on this path, so pump sets the pace; without a pump, poll waits up to 20
      // ms for output.
      pump();
    } else {
      pollfd p{out[0], POLLIN, 0};
      poll(&p, 1, 20);
    }
  }
  if (!ended) {
    // The second waitpid reaps the killed child, which would otherwise stay as a zombie.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  close(out[0]);
  return result;
}

std::string FindOnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string file = dir + "/" + tool;
    if (access(file.c_str(), X_OK) == 0) return file;
  }
  return {};
}

std::string MissingForXTests() {
  if (!std::getenv("DISPLAY")) return "no X display";
  for (const char* tool : {"xdotool", "xclip", "import"}) {
    if (FindOnPath(tool).empty())
      return std::string("no ") + tool + " (xdotool, xclip and ImageMagick's import check the desktop)";
  }
  return {};
}

std::string MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "picmoor-native-XXXXXX").string();
  // mkdtemp replaces the X's in place, which is why the pattern is a mutable string and is also
  // the result.
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

std::string MakePicmoorFolder() {
  const std::string dir = MakeTempDir();
  if (dir.empty()) return {};
  std::filesystem::create_directories(dir + "/c");
  std::filesystem::create_directories(dir + "/config");
  QImage red(64, 48, QImage::Format_RGB32);
  red.fill(QColor(255, 0, 0));
  if (!red.save(QString::fromStdString(dir + "/c/red.png"))) return {};
  return dir;
}

std::vector<std::string> PicmoorEnvironment(const std::string& folder) {
  return {"PICMOOR_DISPLAY=native", "PICMOOR_DRIVES=C=" + folder + "/c", "PICMOOR_PROFILE=" + folder + "/profile",
          "XDG_CONFIG_HOME=" + folder + "/config"};
}

unsigned long FindWindow(const std::string& titleRegex, const std::function<void()>& pump, int pid) {
  // Only mapped windows: a window has its title before it is mapped, and
  // Qt drops a close request that comes before the mapping.
  std::vector<std::string> argv{"xdotool", "search", "--onlyvisible"};
  // --all makes xdotool require both the pid and the name; by default it accepts a window that
  // meets either.
  if (pid > 0) argv.insert(argv.end(), {"--all", "--pid", std::to_string(pid)});
  argv.insert(argv.end(), {"--name", titleRegex});
  const ToolResult r = RunTool(argv, pump);
  // xdotool prints one id per line and strtoul stops at the first line break, so the first match
  // wins. Empty output gives 0.
  return std::strtoul(r.out.c_str(), nullptr, 10);
}

WindowPlace PlaceOf(unsigned long window, const std::function<void()>& pump) {
  const ToolResult r = RunTool({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)}, pump);
  WindowPlace place;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    // The lines look like WIDTH=640. Other keys are ignored, and a failed call leaves the place
    // all zero.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") place.x = value;
    if (key == "Y") place.y = value;
    if (key == "WIDTH") place.width = value;
    if (key == "HEIGHT") place.height = value;
  }
  return place;
}

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  // The 0 passed to xcb_intern_atom creates a name the server does not know yet, so NONE means the
  // request itself failed.
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

}  // namespace

void RequestClose(unsigned long window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    // xcb_connect returns an object even on failure, and that object has to be released too.
    xcb_disconnect(c);
    return;
  }
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  // Format 32 makes the data five 32-bit values, of which the protocol atom and a timestamp are
  // used. The send below has an empty event mask, so the server delivers the event to the client
  // that created the window.
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window);
  message.type = Atom(c, "WM_PROTOCOLS");
  message.data.data32[0] = Atom(c, "WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  // Waits for the server to have taken the request: a client that hangs up
  // right after sending may lose what it sent.
  std::free(xcb_request_check(c, xcb_send_event_checked(c, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                                                        reinterpret_cast<const char*>(&message))));
  xcb_disconnect(c);
}

namespace {

std::vector<uint32_t> ReadProperty(xcb_connection_t* c, unsigned long window, const std::string& property) {
  std::vector<uint32_t> items;
  // The length counts 32-bit units, so up to 4 MiB are read and anything beyond is left off.
  const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, static_cast<xcb_window_t>(window),
                                                            Atom(c, property.c_str()), XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                            1u << 20);
  if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
    // A missing property has format 0 and gives an empty list, as does one with 8- or 16-bit
    // items.
    if (reply->format == 32) {
      const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
      // The reply's length is in bytes: 12 bytes are 3 items.
      items.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
  }
  return items;
}

}  // namespace

std::vector<uint32_t> PropertyNumbers(unsigned long window, const std::string& property) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  std::vector<uint32_t> items;
  if (!xcb_connection_has_error(c)) items = ReadProperty(c, window, property);
  xcb_disconnect(c);
  return items;
}

std::vector<std::string> PropertyAtomNames(unsigned long window, const std::string& property) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  std::vector<std::string> names;
  if (!xcb_connection_has_error(c)) {
    for (const uint32_t atom : ReadProperty(c, window, property)) {
      if (xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr)) {
        // The name in the reply has no terminating zero, so its length must be passed.
        names.emplace_back(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        std::free(reply);
      }
    }
  }
  xcb_disconnect(c);
  return names;
}

struct RootResources::Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
};

namespace {

void SetResources(xcb_connection_t* c, xcb_window_t root, const std::string& text) {
  // Checking the request waits until the server has handled it, so a program started afterwards
  // sees the new text.
  std::free(xcb_request_check(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER,
                                                             XCB_ATOM_STRING, 8, static_cast<uint32_t>(text.size()),
                                                             text.data())));
}

}  // namespace

RootResources::RootResources(const std::string& text) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_screen_t* screen = xcb_connection_has_error(c) ? nullptr : xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) {
    xcb_disconnect(c);
    // connection_ stays null here, which tells the destructor that there is nothing to restore.
    return;
  }
  connection_ = new Connection{c, screen->root};
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(c, 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1u << 20);
  if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
    // Format 0 means there was no property. Keeping that apart from an empty text lets the
    // destructor delete the property instead of leaving an empty one.
    hadBefore_ = reply->format == 8;
    if (hadBefore_)
      before_.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
  }
  SetResources(c, screen->root, text);
}

RootResources::~RootResources() {
  if (!connection_) return;
  if (hadBefore_)
    SetResources(connection_->c, connection_->root, before_);
  else
    std::free(xcb_request_check(connection_->c,
                                xcb_delete_property_checked(connection_->c, connection_->root, XCB_ATOM_RESOURCE_MANAGER)));
  xcb_disconnect(connection_->c);
  delete connection_;
}

extern "C" char** environ;

Program::Program(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  for (const auto& change : env) {
    const std::string name = change.substr(0, change.find('='));
    // The comparison includes the equals sign: DISPLAY removes DISPLAY=:0 but keeps DISPLAYFD=3.
    // For a bare name, find gives npos and substr returns the whole string.
    std::erase_if(environment, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (change.find('=') != std::string::npos) environment.push_back(change);
  }
  // A file, not a pipe: a program that writes much there never waits for a
  // test that reads it only when something failed.
  errFd_ = memfd_create("stderr", MFD_CLOEXEC);
  // pid_ stays -1, as after a failed fork, so Running gives false and Wait gives -1.
  if (errFd_ < 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(errFd_, 2);
    // Exit code 126 stands for a working folder that cannot be entered, 127 below for a program
    // that cannot be executed.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // execve does not search PATH, so argv[0] must be a path; a relative one is resolved after the
    // chdir.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
}

Program::~Program() {
  // Running reaps a program that has already ended, so the kill cannot hit a pid the system has
  // given to another process.
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (errFd_ >= 0) close(errFd_);
}

bool Program::Running() {
  // status_ is -1 until the child is reaped. A child can be reaped only once, so its status is
  // kept for later calls.
  if (pid_ <= 0 || status_ != -1) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

int Program::Wait(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Running() && std::chrono::steady_clock::now() < deadline) poll(nullptr, 0, 10);
  // A timeout leaves the program running. An end by signal gives 128 plus its number, so SIGKILL
  // (9) gives 137.
  if (Running() || status_ == -1) return -1;
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

const std::string& Program::Stderr() {
  char buffer[4096];
  ssize_t n;
  // The child shares this descriptor's file offset, and an ordinary read would move the place
  // where it writes next. pread leaves the offset alone and starts after what err_ already holds.
  while (errFd_ >= 0 && (n = pread(errFd_, buffer, sizeof buffer, static_cast<off_t>(err_.size()))) > 0)
    err_.append(buffer, static_cast<size_t>(n));
  return err_;
}

}  // namespace native_test
