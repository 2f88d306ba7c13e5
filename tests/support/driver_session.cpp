/*
 * Runs the program under test as a child process and talks to it in lines, one command out and one
 * answer back. The constructor spawns it with pipes; Send writes a line and waits in ReadLine, and
 * Ok checks and parses the answer for Dump, Settle and Wait. Finish ends the talk by closing the
 * child's stdin and collects the exit code; the destructor calls it if that has not happened yet.
 */
#include "driver_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace {

// A command may legitimately take long (wait defaults to 10 s); past this
// the program is taken as hung.
constexpr int kAnswerTimeoutMs = 60000;

// Later entries win: the headless display replaces an inherited one, and extra replaces both.
// PICMOOR_DRIVER is dropped so that the child gets it only when the test passes it in extra.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    // Split at the first '=', so "A=b=c" gives A the value "b=c".
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  env["PICMOOR_DISPLAY"] = "headless";
  env.erase("PICMOOR_DRIVER");
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The pointers borrow the strings' storage, so the vector must stay alive and unchanged until the
// spawn is done. The closing null ends the list for exec.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

DriverSession::DriverSession(const DriverOptions& options) {
  // A program that died must not take the test with it on the next write.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  // Close-on-exec keeps the parent's ends out of the child, which would never see its stdin end
  // while it held a write end itself. The dup2 copies on 0 and 1 do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  std::vector<std::string> argv{options.exe};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env = Environment(options.env);
  auto argvp = Pointers(argv);
  auto envp = Pointers(env);
  const int rc = posix_spawn(&pid_, options.exe.c_str(), &actions, nullptr, argvp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies; with out[1] still open here, a read would never report end of
  // file after the program died.
  close(in[0]);
  close(out[1]);
  toChild_ = in[1];
  fromChild_ = out[0];
  // posix_spawn returns its error instead of setting errno. Marking the session finished keeps
  // Finish from waiting for a child that was never started.
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << options.exe << ": " << std::strerror(rc);
    pid_ = -1;
    finished_ = true;
  }
}

DriverSession::~DriverSession() {
  if (!finished_) Finish(10000);
  if (fromChild_ >= 0) close(fromChild_);
}

bool DriverSession::ReadLine(std::string& line, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // One read may bring part of a line or several lines; what follows the newline stays in
    // buffer_ for the next call.
    const size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || fromChild_ < 0) return false;
    pollfd p{fromChild_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, and the deadline check above decides.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    const ssize_t n = read(fromChild_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

std::string DriverSession::Send(const std::string& line) {
  if (toChild_ < 0) return "";
  const std::string out = line + "\n";
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = write(toChild_, out.data() + done, out.size() - done);
    if (n <= 0) return "";
    done += static_cast<size_t>(n);
  }
  std::string answer;
  return ReadLine(answer, kAnswerTimeoutMs) ? answer : "";
}

nlohmann::json DriverSession::Ok(const std::string& line) {
  const std::string answer = Send(line);
  if (answer.rfind("ok", 0) != 0) {
    ADD_FAILURE() << "driver command '" << line << "' answered '" << answer << "'";
    return nlohmann::json::object();
  }
  // A bare "ok" carries no data; otherwise the JSON starts at index 3, after "ok" and a space.
  if (answer.size() <= 3) return nlohmann::json::object();
  nlohmann::json j = nlohmann::json::parse(answer.substr(3), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    ADD_FAILURE() << "driver command '" << line << "' answered bad JSON";
    return nlohmann::json::object();
  }
  return j;
}

nlohmann::json DriverSession::Dump() { return Ok("dump"); }
void DriverSession::Settle() { Ok("settle"); }
void DriverSession::Wait() { Ok("wait"); }

int DriverSession::Finish(int timeoutMs) {
  if (finished_) return exitCode_;
  // Set before the wait, so that a second call returns the stored code and does not wait for a
  // reaped process.
  finished_ = true;
  if (toChild_ >= 0) {
    close(toChild_);
    toChild_ = -1;
  }
  if (pid_ <= 0) return exitCode_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    // Polled every 10 ms, as waitpid has no timeout of its own.
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (r < 0) return exitCode_ = -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      return exitCode_ = -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Death by a signal counts as -1, like a timeout.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exitCode_;
}

// Tests a window before its children. The result points into dump, so it holds only while dump
// lives and is not restructured.
nlohmann::json* DriverSession::FindWindow(nlohmann::json& dump,
                                          std::function<bool(const nlohmann::json&)> match) {
  std::function<nlohmann::json*(nlohmann::json&)> visit = [&](nlohmann::json& list) -> nlohmann::json* {
    if (!list.is_array()) return nullptr;
    for (auto& w : list) {
      if (match(w)) return &w;
      if (w.contains("children"))
        if (nlohmann::json* found = visit(w["children"])) return found;
    }
    return nullptr;
  };
  if (!dump.contains("windows")) return nullptr;
  return visit(dump["windows"]);
}
