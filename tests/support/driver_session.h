// Whole-program tests: the real executable on the headless display, spoken
// to through the driver protocol (docs/driver.md).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct DriverOptions {
  std::string exe;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string cwd;
};

class DriverSession {
 public:
  // Starts exe with PICMOOR_DISPLAY=headless plus env, pipes on stdin/stdout.
  explicit DriverSession(const DriverOptions& options);
  // Closes stdin, waits (kills after 10 s).
  ~DriverSession();
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  // One command, its answer line ("" if the process died).
  std::string Send(const std::string& line);
  // Send; ADD_FAILURE unless it starts with "ok"; the JSON object or {}.
  nlohmann::json Ok(const std::string& line);
  nlohmann::json Dump();  // Ok("dump")
  void Settle();          // Ok("settle")
  void Wait();            // Ok("wait")
  // Closes stdin, waits, returns the exit code (-1 on timeout after a kill).
  int Finish(int timeoutMs = 10000);
  // Depth first through "windows" and their "children".
  static nlohmann::json* FindWindow(nlohmann::json& dump, std::function<bool(const nlohmann::json&)> match);

 private:
  bool ReadLine(std::string& line, int timeoutMs);

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
  bool finished_ = false;
  int exitCode_ = -1;
};

// Reads a PNG written by `screenshot` into 0xRRGGBB pels, top row first.
bool ReadPng(const std::string& path, std::vector<uint32_t>& pels, int& width, int& height);
