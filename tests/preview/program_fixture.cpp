/*
 * Runs a copy of the picmoor executable in a temporary folder and reads back what it did from
 * window dumps, screenshots and the files a recorder script leaves. SetUp lays out the folders and
 * the script, Start writes the settings file and launches the program, and TearDown ends it and
 * deletes the folder. Input, dumps and screenshots go through session_, which is null until Start
 * has run. All paths hang off root_.
 */
#include "program_fixture.h"

#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "image_bytes.h"

namespace preview_test {

namespace {

using test_bytes::ReadText;

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

void ProgramTest::SetUp() {
  char tmpl[] = "/tmp/picmoor-preview-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  root_ = tmpl;
  fs::create_directories(root_ / "bin");
  fs::create_directories(root_ / "pics");
  fs::create_directories(root_ / "records");
  fs::create_directories(root_ / "config");
  // NUL-separated: the working folder, then each argument.
  WriteText(RecorderPath(),
            "#!/bin/sh\n"
            "out=\"" + (root_ / "records").string() + "/run-$$\"\n"
            "printf '%s\\0' \"$PWD\" > \"$out.tmp\"\n"
            "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.tmp\"; done\n"
            "mv \"$out.tmp\" \"$out\"\n");
  // The script needs the execute bit to be run as a program. Its output file is named after the
  // shell's process id, and the final mv makes a record appear under its real name only once it is
  // complete.
  fs::permissions(RecorderPath(), fs::perms::owner_all);
}

// The program is ended before its folder is deleted. session_ may be null here, when a test never
// called Start or has already finished the session itself; the error_code overload keeps a failed
// removal from throwing.
void ProgramTest::TearDown() {
  if (session_) session_->Finish();
  session_.reset();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void ProgramTest::Start(const Config& config) {
  const fs::path exe = root_ / "bin" / "picmoor";
  // The copy sits beside the picmoor.cfg written below, and its unique path is what ProgramPid
  // looks for. Overwriting lets one test call Start several times.
  fs::copy_file(PICMOOR_EXE, exe, fs::copy_options::overwrite_existing);

  std::string text = "Written by the test.\n; settings\n" + config.priority + "\n" + config.action +
                     "\n; masks\n*.*\n; object programs\n";
  for (const auto& [name, command] : config.objectPrograms) text += name + "," + command + "\n";
  text += "; folder programs\n";
  for (const auto& [name, command] : config.folderPrograms) text += name + "," + command + "\n";
  WriteText(root_ / "bin" / "picmoor.cfg", text);

  DriverOptions options;
  options.exe = exe.string();
  options.args = {"C:\\pics"};
  options.env = {{"PICMOOR_DRIVES", "C=" + root_.string()},
                 {"PICMOOR_PROFILE", (root_ / "profile.json").string()},
                 {"XDG_CONFIG_HOME", (root_ / "config").string()},
                 {"PICMOOR_CONFIG", ""}};
  options.env.insert(config.env.begin(), config.env.end());
  options.cwd = root_.string();
  session_ = std::make_unique<DriverSession>(options);
  WaitUntilReady(*session_);
}

void ProgramTest::AddFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  loader_test::WriteFile((root_ / "pics" / name).string(), bytes);
}

void ProgramTest::AddQuadrantImage(const std::string& name, uint32_t cx, uint32_t cy) {
  auto colour = [cx, cy](uint32_t x, uint32_t y) -> loader_test::Rgb {
    // Halves are split by integer division: at 320 × 200, x = 160 and y = 100 are already right
    // and top, so green. With an odd size the right and top halves get the extra pel.
    const bool right = x >= cx / 2, top = y >= cy / 2;  // rows counted from the bottom
    if (top) return right ? loader_test::Rgb{0, 255, 0} : loader_test::Rgb{255, 0, 0};
    return right ? loader_test::Rgb{255, 255, 0} : loader_test::Rgb{0, 0, 255};
  };
  AddFile(name, loader_test::BmpBytes(cx, cy, 24, {}, nullptr, colour));
}

// Rescans the whole folder every 20 ms until count records exist or the time is up, so the result
// can hold fewer or more than count and callers must check its size. Records come in directory
// order, not in the order of the runs.
std::vector<Record> ProgramTest::WaitForRecords(size_t count, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<Record> records;
  for (;;) {
    records.clear();
    for (const auto& entry : fs::directory_iterator(root_ / "records")) {
      if (entry.path().extension() == ".tmp") continue;
      std::string text = ReadText(entry.path());
      Record record;
      size_t start = 0;
      bool first = true;
      // Each field ends with a NUL, so empty arguments survive: "/a", NUL, "x", NUL, NUL gives cwd
      // "/a" and argv {"x", ""}.
      for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        std::string field = text.substr(start, end - start);
        if (first)
          record.cwd = field;
        else
          record.argv.push_back(field);
        first = false;
      }
      records.push_back(record);
    }
    if (records.size() >= count || std::chrono::steady_clock::now() > deadline) return records;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

json ProgramTest::FindWindow(json dump, const std::string& cls, long id) {
  json* found = DriverSession::FindWindow(dump, [&](const json& w) {
    return w.value("class", "") == cls && (id < 0 || w.value("id", -1L) == id);
  });
  // The match is copied out because dump is this function's own copy and ends with it.
  return found ? *found : json();
}

json ProgramTest::ShownMenu(const json& dump) {
  for (const json& w : dump.value("windows", json::array()))
    if (w.value("class", "") == "WC_MENU" && w.value("visible", false)) return w;
  return json();
}

std::vector<long> ProgramTest::Rect(const json& window) {
  // A null json, as FindWindow returns for no match, also ends up here and gives zeros. Otherwise
  // the order is left, bottom, width, height.
  if (!window.contains("rect")) return {0, 0, 0, 0};
  return window["rect"].get<std::vector<long>>();
}

Screenshot ProgramTest::Shoot() {
  // The number grows across all tests of the process, so no screenshot is ever read from an
  // earlier one's file.
  static int counter = 0;
  const std::string file = (root_ / ("shot-" + std::to_string(++counter) + ".png")).string();
  Ok("screenshot " + file);
  Screenshot shot;
  EXPECT_TRUE(ReadPng(file, shot.pels, shot.width, shot.height)) << file;
  return shot;
}

std::string ProgramTest::CanvasPoint(long x, long y) {
  std::vector<long> r = Rect(FindWindow(Dump(), "Canvas"));
  return std::to_string(r[0] + x) + " " + std::to_string(r[1] + y);
}

// The caller passes the dump so that one dump serves many pels; it must describe the same layout
// as the screenshot.
uint32_t ProgramTest::CanvasPel(const Screenshot& shot, const json& dump, long x, long y) {
  std::vector<long> r = Rect(FindWindow(dump, "Canvas"));
  return shot.At(r[0] + x, r[1] + y);
}

void ProgramTest::SelectFirstFile() {
  Ok("key Home");
  Wait();
}

void ProgramTest::FocusCanvas() {
  Ok("key Tab");
  Wait();
}

int ProgramTest::ProgramPid() {
  const fs::path exe = root_ / "bin" / "picmoor";
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code ec;
    fs::path target = fs::read_symlink(entry.path() / "exe", ec);
    // Entries that are not processes have no exe link and set ec, so the name is turned into a
    // number only after a match.
    if (!ec && target == exe) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

std::vector<ProgramTest::Scheduling> ProgramTest::ThreadSchedulings() {
  std::vector<Scheduling> all;
  int pid = ProgramPid();
  if (pid < 0) return all;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    int tid = std::stoi(entry.path().filename().string());
    errno = 0;
    all.push_back({sched_getscheduler(tid), getpriority(PRIO_PROCESS, static_cast<id_t>(tid))});
  }
  return all;
}

ProgramTest::Scheduling ProgramTest::LoaderScheduling() {
  json dump = Dump();
  // dump is not const, so a missing "threads" key becomes null and the loop simply does not run.
  for (const json& t : dump["threads"]) {
    if (t.value("tid", 0) == 2 && t.contains("linuxTid")) {
      int tid = t["linuxTid"].get<int>();
      return {sched_getscheduler(tid), getpriority(PRIO_PROCESS, static_cast<id_t>(tid))};
    }
  }
  return {};
}

}  // namespace preview_test
