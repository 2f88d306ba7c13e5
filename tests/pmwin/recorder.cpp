/*
 * Logs the messages that reach test windows, in order of arrival, and lets a test choose how its
 * windows answer. Both window procedures add to one process-wide Recorder before they pass the
 * message on, so a message sent from inside a handler appears after the one that caused it. The
 * log and its filter are guarded by a lock, because windows of several threads may share them. A
 * test calls Start first, then makes or subclasses windows, pumps the queue and takes the log.
 */
#include "recorder.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "display/headless/headless.h"

namespace {

MRESULT RecorderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Recorder::Get().Add(Logged{hwnd, msg, mp1, mp2});
  // Add has released the lock by now, so an answer may send further messages to recorded windows
  // without a deadlock.
  if (Recorder::Get().answer) return Recorder::Get().answer(hwnd, msg, mp1, mp2);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::map<HWND, PFNWP>& Previous() {
  static std::map<HWND, PFNWP> previous;
  return previous;
}

MRESULT SubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Recorder::Get().Add(Logged{hwnd, msg, mp1, mp2});
  return Previous()[hwnd](hwnd, msg, mp1, mp2);
}

}  // namespace

Recorder& Recorder::Get() {
  static Recorder r;
  return r;
}

// Log, filter and answer belong to the single instance and are not reset here; a test that changes
// them has to put them back.
HAB Recorder::Start() {
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  // The extra window words make room for one pointer at QWL_USER.
  WinRegisterClass(hab, "Recorder", RecorderProc, 0, sizeof(void*));
  WinRegisterClass(hab, "Plain", WinDefWindowProc, 0, 0);
  return hab;
}

void Recorder::Clear() {
  std::lock_guard g(lock_);
  log_.clear();
}

std::vector<Logged> Recorder::Take() {
  std::lock_guard g(lock_);
  std::vector<Logged> out;
  // Swapping under the lock empties the log in the same step, so a message added by another thread
  // lands either in this result or in the next.
  out.swap(log_);
  return out;
}

void Recorder::Only(std::vector<ULONG> msgs) {
  std::lock_guard g(lock_);
  only_ = std::move(msgs);
  log_.clear();
}

void Recorder::Add(const Logged& m) {
  std::lock_guard g(lock_);
  if (!only_.empty() && std::find(only_.begin(), only_.end(), m.msg) == only_.end()) return;
  log_.push_back(m);
}

// Call this once for a window: a second call would store SubclassProc as its own predecessor, and
// the next message would recurse without end.
void Record(HWND hwnd) { Previous()[hwnd] = WinSubclassWindow(hwnd, SubclassProc); }

std::string MessageName(ULONG msg) {
  static const std::map<ULONG, const char*> names = {
      {WM_CREATE, "WM_CREATE"},         {WM_DESTROY, "WM_DESTROY"},         {WM_ENABLE, "WM_ENABLE"},
      {WM_SHOW, "WM_SHOW"},             {WM_MOVE, "WM_MOVE"},               {WM_SIZE, "WM_SIZE"},
      {WM_ACTIVATE, "WM_ACTIVATE"},     {WM_SETFOCUS, "WM_SETFOCUS"},       {WM_COMMAND, "WM_COMMAND"},
      {WM_SYSCOMMAND, "WM_SYSCOMMAND"}, {WM_PAINT, "WM_PAINT"},             {WM_TIMER, "WM_TIMER"},
      {WM_CLOSE, "WM_CLOSE"},           {WM_QUIT, "WM_QUIT"},               {WM_CONTROL, "WM_CONTROL"},
      {WM_MOUSEMOVE, "WM_MOUSEMOVE"},   {WM_BUTTON1DOWN, "WM_BUTTON1DOWN"}, {WM_BUTTON1UP, "WM_BUTTON1UP"},
      {WM_BUTTON1DBLCLK, "WM_BUTTON1DBLCLK"}, {WM_BUTTON2DOWN, "WM_BUTTON2DOWN"}, {WM_BUTTON2UP, "WM_BUTTON2UP"},
      {WM_CHAR, "WM_CHAR"},             {WM_BUTTON1CLICK, "WM_BUTTON1CLICK"}, {WM_BUTTON2CLICK, "WM_BUTTON2CLICK"},
      {WM_BEGINDRAG, "WM_BEGINDRAG"},   {WM_HITTEST, "WM_HITTEST"},         {0x0FF1, "WM_PLATFORM_TEXTCHANGED"},
  };
  // A message without a name is shown in hex, so 0x1000 gives "0x1000".
  auto it = names.find(msg);
  if (it != names.end()) return it->second;
  std::ostringstream s;
  s << "0x" << std::hex << msg;
  return s.str();
}

std::string Describe(const std::vector<Logged>& log) {
  std::ostringstream s;
  for (const Logged& m : log)
    s << "  " << MessageName(m.msg) << " to " << m.hwnd << " (mp1 " << LONGFROMMP(m.mp1) << ", mp2 "
      << LONGFROMMP(m.mp2) << ")\n";
  return s.str();
}

void Pump() { display::headless::Execute("settle 5000"); }

HWND MakeWindow(HWND parent, LONG x, LONG y, LONG cx, LONG cy, ULONG id, HWND owner, HWND behind, ULONG style) {
  return WinCreateWindow(parent, "Recorder", nullptr, style, x, y, cx, cy, owner, behind, id, nullptr, nullptr);
}
