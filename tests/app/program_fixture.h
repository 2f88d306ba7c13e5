// Runs a private copy of the picmoor executable on the headless display,
// in a temporary folder of the test's own, with its own drives, profile and
// (optionally) configuration.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver_session.h"

// A temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void MakeFolder(const std::string& path);
void MakeFile(const std::string& path, const std::string& content = "x");

struct ProgramOptions {
  std::vector<std::string> args;
  std::string config;          // written beside the copy when not empty
  bool withConfig = false;     // also write an empty configuration
  std::string drives;          // PICMOOR_DRIVES; the copy's folder is added as Z:
  bool binOnDrive = true;      // false: the copy's folder is on no drive
  std::string cwd;             // the Linux folder the program starts in
  std::string profile;         // PICMOOR_PROFILE (default: in the temp folder)
  bool waitReady = true;       // wait until the deferred initialisation has run
  // More environment; XDG_CONFIG_HOME is the temp folder's xdg/ and
  // PICMOOR_CONFIG is unset unless given here.
  std::map<std::string, std::string> env;
};

// One run of the program. The fixture's folder holds bin/ (the copy and its
// configuration) and whatever the test builds beside it.
class Program {
 public:
  Program(const TempFolder& folder, const ProgramOptions& options);
  DriverSession& driver() { return *session_; }
  nlohmann::json Dump();

  // The frame, the client and the client's child with an id in a dump.
  static nlohmann::json* Frame(nlohmann::json& dump);
  static nlohmann::json* Client(nlohmann::json& dump);
  static nlohmann::json* Child(nlohmann::json& dump, int id);
  // The id of the client's child that holds (or contains) the focus, 0 if none.
  static int FocusChildId(nlohmann::json& dump);
  static std::vector<std::string> Items(nlohmann::json& dump, int id);

  // Moves the focus to the client's child id with Tab.
  void FocusChild(int id);
  // Selects the item with that text in the directory list and presses Enter.
  void EnterFolder(const std::string& name);
  // Replaces the mask box's text by typing and presses Enter in it.
  void TypeMask(const std::string& mask);
  // Picks a drive ("D:") in the drive box and presses Enter.
  void PickDrive(const std::string& drive);
  int Finish();

 private:
  std::unique_ptr<DriverSession> session_;
};

std::string Title(nlohmann::json& dump);

// Waits until the program has made its window and its children and has run
// the deferred initialisation: a plain "wait" can answer before the main
// thread has a queue at all.
void WaitUntilReady(DriverSession& session);
