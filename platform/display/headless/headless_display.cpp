// The headless display: top-level windows live in the host's surfaces; this
// side only waits, counts and starts the driver.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "display/factories.h"
#include "driver_state.h"
#include "headless.h"

namespace display::headless {

HeadlessState& State() {
  static HeadlessState* state = new HeadlessState;  // deliberately never freed
  return *state;
}

namespace {

SIZEL DesktopFromEnvironment() {
  SIZEL size{1024, 768};
  if (const char* env = std::getenv("PICMOOR_DESKTOP")) {
    long w = 0, h = 0;
    if (std::sscanf(env, "%ldx%ld", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384)
      size = SIZEL{static_cast<LONG>(w), static_cast<LONG>(h)};
  }
  return size;
}

void Answer(const std::string& line) {
  static std::mutex out;
  std::lock_guard guard(out);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// One line in, exactly one line out; the end of input closes the frame.
void DriverLoop() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::lock_guard answering(State().answering);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Answer(Execute(line));
  }
  Execute("close");
}

// At the process's end: the answer in hand goes out first. A command that
// waits on the windows' thread (which is ending) is not waited for long.
void LetTheAnswerOut() {
  constexpr auto kLongest = std::chrono::seconds(2);
  if (State().answering.try_lock_for(kLongest)) State().answering.unlock();
}

class HeadlessDisplay final : public Display {
 public:
  const char* Name() const override { return "headless"; }
  SIZEL DesktopSize() override { return State().desktop; }
  Scale ScaleOf(HWND) override { return scale_; }

  void Start(Host* host) override {
    {
      std::lock_guard guard(State().lock);
      State().host = host;
    }
    const char* driver = std::getenv("PICMOOR_DRIVER");
    if (driver && std::strcmp(driver, "none") == 0) return;
    std::atexit(LetTheAnswerOut);
    std::thread(DriverLoop).detach();
  }

  void TopLevelChanged(const TopLevel&) override {}
  void TopLevelDestroyed(HWND) override {}
  void Present(HWND, const Pels&, const RECTL&) override {}
  void SetPointer(const PointerImage&) override {}
  void Alarm(ULONG) override {}
  void ClipboardChanged(const std::string*, const Pels*, const std::string*) override {}
  bool DragFiles(const std::vector<std::string>&, const PointerImage&, int) override { return true; }
  bool OpenObject(const std::string&, ULONG) override { return true; }

  void Wait(int timeoutMs) override {
    std::unique_lock guard(State().lock);
    State().wakeCv.wait_for(guard, std::chrono::milliseconds(timeoutMs), [] { return State().woken; });
    State().woken = false;
  }

  void Wake() override {
    std::lock_guard guard(State().lock);
    State().woken = true;
    State().wakeCv.notify_all();
  }

 private:
  const Scale scale_ = Scale::FromEnvironment().value_or(Scale());
};

}  // namespace

}  // namespace display::headless

namespace display {

std::unique_ptr<Display> CreateHeadlessDisplay() {
  headless::State().desktop = headless::DesktopFromEnvironment();
  return std::make_unique<headless::HeadlessDisplay>();
}

}  // namespace display
