/*
 * Starts a copy of the program in a temporary folder and works it through a driver session, with
 * keys going in and JSON dumps coming back. The constructor sets up files and environment first,
 * because the session gets them when it is created, and then normally waits for start-up to
 * finish. The lookup functions read a dump and send nothing. The action functions move the focus
 * by Tab, send their keys and wait, so that the next dump shows the result.
 */
#include "program_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  // mkdtemp replaces the six X characters in place, hence the writable, NUL-terminated copy in a
  // vector.
  std::string pattern = (fs::temp_directory_path() / "picmoor-app-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  // Real path, so that the drive roots match what the platform sees.
  path_ = fs::canonical(buffer.data()).string();
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports a failure instead of throwing, which a destructor must
  // not do.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void MakeFolder(const std::string& path) { fs::create_directories(path); }

void MakeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

Program::Program(const TempFolder& folder, const ProgramOptions& options) {
  std::string bin = folder.path() + "/bin";
  MakeFolder(bin);
  std::string exe = bin + "/picmoor";
  // A second Program on the same folder reuses the copy already there, which lets a test start the
  // program twice with one profile.
  if (!fs::exists(exe)) fs::copy_file(PICMOOR_EXE, exe);
  std::string cfg = bin + "/picmoor.cfg";
  if (!options.config.empty() || options.withConfig) {
    MakeFile(cfg, options.config);
  } else {
    // An earlier run in this folder may have left a configuration. Removing a file that does not
    // exist is no error.
    fs::remove(cfg);
  }
  DriverOptions driver;
  driver.exe = exe;
  driver.args = options.args;
  driver.cwd = options.cwd.empty() ? folder.path() : options.cwd;
  driver.env["PICMOOR_PROFILE"] = options.profile.empty() ? folder.path() + "/profile" : options.profile;
  // No configuration of the user who runs the tests reaches the program.
  driver.env["XDG_CONFIG_HOME"] = folder.path() + "/xdg";
  driver.env["PICMOOR_CONFIG"] = "";
  // The test's own entries come after the defaults and replace them. PICMOOR_DRIVES is set further
  // down, so for that one the drives option wins.
  for (const auto& [name, value] : options.env) driver.env[name] = value;
  std::string drives = options.drives.empty() ? "C=" + folder.path() : options.drives;
  driver.env["PICMOOR_DRIVES"] = options.binOnDrive ? drives + ";Z=" + bin : drives;
  session_ = std::make_unique<DriverSession>(driver);
  // Without waitReady the constructor returns while start-up may still be going on, and the caller
  // has to poll.
  if (options.waitReady) WaitUntilReady(*session_);
}

void WaitUntilReady(DriverSession& session) {
  // Once the client has its children, the deferred initialisation is queued
  // and a wait covers it.
  for (int tries = 0; tries < 250; ++tries) {
    // The pauses add up to five seconds at most, 250 times 20 ms. Running out of tries raises no
    // failure here; the test's own checks then show it.
    session.Wait();
    nlohmann::json dump = session.Dump();
    nlohmann::json* client = Program::Client(dump);
    if (client && (*client)["children"].size() == 7) break;
    usleep(20000);
  }
  session.Wait();
}

nlohmann::json Program::Dump() { return session_->Dump(); }

nlohmann::json* Program::Frame(nlohmann::json& dump) {
  return DriverSession::FindWindow(dump, [](const nlohmann::json& w) { return w.value("class", "") == "WC_FRAME"; });
}

nlohmann::json* Program::Client(nlohmann::json& dump) {
  return DriverSession::FindWindow(dump, [](const nlohmann::json& w) { return w.value("class", "") == "Picmoor"; });
}

// The result points at an element of the dump, not at a copy, so it must not be used after the
// dump is reassigned or gone.
nlohmann::json* Program::Child(nlohmann::json& dump, int id) {
  nlohmann::json* client = Client(dump);
  if (!client) return nullptr;
  for (auto& child : (*client)["children"])
    if (child.value("id", -1) == id) return &child;
  return nullptr;
}

namespace {

// Searches the whole subtree, since the focus may sit in a window nested inside a child.
bool Contains(const nlohmann::json& window, long hwnd) {
  if (window.value("hwnd", 0L) == hwnd) return true;
  if (window.contains("children"))
    for (const auto& child : window["children"])
      if (Contains(child, hwnd)) return true;
  return false;
}

}  // namespace

int Program::FocusChildId(nlohmann::json& dump) {
  long focus = dump.value("focus", 0L);
  nlohmann::json* client = Client(dump);
  // A focus of 0 has to stop here: Contains reads a missing hwnd as 0 and would report a match.
  if (!client || focus == 0) return 0;
  for (auto& child : (*client)["children"])
    if (Contains(child, focus)) return child.value("id", 0);
  return 0;
}

std::vector<std::string> Program::Items(nlohmann::json& dump, int id) {
  std::vector<std::string> items;
  nlohmann::json* child = Child(dump, id);
  // A missing child and a child without items both give an empty list. Items that are not strings
  // come back as their JSON text.
  if (child && child->contains("items"))
    for (const auto& item : (*child)["items"]) items.push_back(item.is_string() ? item.get<std::string>() : item.dump());
  return items;
}

void Program::FocusChild(int id) {
  // Seven children make up the Tab cycle, so eight looks reach any of them, even when no child has
  // the focus at first.
  for (int i = 0; i < 8; ++i) {
    nlohmann::json dump = Dump();
    if (FocusChildId(dump) == id) return;
    session_->Ok("key Tab");
    session_->Wait();
  }
  ADD_FAILURE() << "Tab never reached child " << id;
}

void Program::EnterFolder(const std::string& name) {
  nlohmann::json dump = Dump();
  std::vector<std::string> items = Items(dump, 103);
  auto it = std::find(items.begin(), items.end(), name);
  // The assertion leaves only this function; the calling test goes on. No key has been sent at
  // that point.
  ASSERT_NE(it, items.end()) << "no folder " << name << " in the directory list";
  FocusChild(103);
  session_->Ok("key Home");
  // One Down for each item ahead of the wanted one: in the list "\", ".", "..", "sub00" the name
  // ".." takes two.
  for (auto i = items.begin(); i != it; ++i) session_->Ok("key Down");
  session_->Ok("key Newline");
  session_->Wait();
}

void Program::TypeMask(const std::string& mask) {
  FocusChild(104);
  nlohmann::json dump = Dump();
  nlohmann::json* box = Child(dump, 104);
  size_t length = box ? box->value("text", std::string()).size() : 0;
  session_->Ok("key End");
  // The length counts bytes, which is never less than the number of characters, and two more are
  // added, so the box is empty before typing.
  for (size_t i = 0; i < length + 2; ++i) session_->Ok("key Backspace");
  if (!mask.empty()) session_->Ok("type " + mask);
  session_->Ok("key Newline");
  session_->Wait();
}

void Program::PickDrive(const std::string& drive) {
  FocusChild(102);
  nlohmann::json dump = Dump();
  std::vector<std::string> items = Items(dump, 102);
  auto it = std::find(items.begin(), items.end(), drive);
  ASSERT_NE(it, items.end()) << "no drive " << drive;
  session_->Ok("key Home");
  for (auto i = items.begin(); i != it; ++i) session_->Ok("key Down");
  session_->Ok("key Newline");
  session_->Wait();
}

int Program::Finish() { return session_->Finish(); }

std::string Title(nlohmann::json& dump) { return dump.value("title", std::string()); }
