// Message-sequence recording for the window tests: windows of the class
// "Recorder" (and windows subclassed with Record) log what they receive.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "pmwin/pmwin.h"

struct Logged {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
};

class Recorder {
 public:
  static Recorder& Get();
  // WinInitialize, a queue and the classes "Recorder" and "Plain".
  static HAB Start();
  void Clear();
  std::vector<Logged> Take();  // and clear
  // From now on only these messages are kept (an empty list keeps
  // everything); clears the log.
  void Only(std::vector<ULONG> msgs);
  void Add(const Logged& m);
  // What a Recorder window answers (default: the default window procedure).
  MRESULT (*answer)(HWND, ULONG, MPARAM, MPARAM) = nullptr;

 private:
  std::mutex lock_;
  std::vector<Logged> log_;
  std::vector<ULONG> only_;
};

// Subclasses hwnd so that it logs too.
void Record(HWND hwnd);
std::string MessageName(ULONG msg);
// "WM_SETFOCUS(hwnd 3)" lines, for failure output.
std::string Describe(const std::vector<Logged>& log);
// Runs the queue of this thread until nothing is left to do.
void Pump();
HWND MakeWindow(HWND parent, LONG x, LONG y, LONG cx, LONG cy, ULONG id, HWND owner = 0,
                HWND behind = HWND_TOP, ULONG style = WS_VISIBLE);
