// The driver protocol's commands.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "driver_state.h"
#include "headless.h"
#include "pmwin/pmwin.h"

namespace display::headless {

namespace {

struct KeyName {
  USHORT vk;
  uint32_t ch;
  ULONG modifier;  // the KC_ flag a modifier key holds
};

// Lookup is case-sensitive. Only Tab, Newline and Space carry a character beside their VK_ code,
// and only Shift, Ctrl and Alt carry a flag.
const std::map<std::string, KeyName>& KeyNames() {
  static const std::map<std::string, KeyName> names = {
      {"Tab", {VK_TAB, '\t', 0}},        {"Backtab", {VK_BACKTAB, 0, 0}},   {"Newline", {VK_NEWLINE, '\r', 0}},
      {"Enter", {VK_ENTER, 0, 0}},       {"Space", {VK_SPACE, ' ', 0}},     {"Esc", {VK_ESC, 0, 0}},
      {"Backspace", {VK_BACKSPACE, 0, 0}}, {"Delete", {VK_DELETE, 0, 0}}, {"Up", {VK_UP, 0, 0}},
      {"Down", {VK_DOWN, 0, 0}},         {"Left", {VK_LEFT, 0, 0}},         {"Right", {VK_RIGHT, 0, 0}},
      {"Home", {VK_HOME, 0, 0}},         {"End", {VK_END, 0, 0}},           {"PageUp", {VK_PAGEUP, 0, 0}},
      {"PageDown", {VK_PAGEDOWN, 0, 0}}, {"F1", {VK_F1, 0, 0}},             {"F2", {VK_F2, 0, 0}},
      {"F3", {VK_F3, 0, 0}},             {"F4", {VK_F4, 0, 0}},             {"F5", {VK_F5, 0, 0}},
      {"F6", {VK_F6, 0, 0}},             {"F7", {VK_F7, 0, 0}},             {"F8", {VK_F8, 0, 0}},
      {"F9", {VK_F9, 0, 0}},             {"F10", {VK_F10, 0, 0}},           {"F11", {VK_F11, 0, 0}},
      {"F12", {VK_F12, 0, 0}},           {"Shift", {VK_SHIFT, 0, KC_SHIFT}}, {"Ctrl", {VK_CTRL, 0, KC_CTRL}},
      {"Alt", {VK_ALT, 0, KC_ALT}},
  };
  return names;
}

// The code points of a UTF-8 text; bytes that are not UTF-8 count as Latin-1.
std::vector<uint32_t> CodePoints(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many continuation bytes follow. C3 A9 has one: cp starts as 0x03 and
    // becomes (0x03 << 6) | 0x29 = 0xE9.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    // The last continuation byte must lie inside the string, or the loop below would read past its
    // end. A single byte always passes.
    bool ok = i + extra < s.size() + (extra ? 0 : 1);
    for (int k = 1; ok && k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(s[i + k]);
      if ((n & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (n & 0x3F);
    }
    if (!ok) {
      // Only the lead byte is consumed here, so the bytes after it are decoded afresh and none is
      // lost.
      out.push_back(c);
      ++i;
    } else {
      out.push_back(cp);
      i += static_cast<size_t>(extra) + 1;
    }
  }
  return out;
}

// Tries the table first, then takes a name of exactly one code point as a plain character with vk
// 0: "Up" is the arrow key, "U" the letter. On failure key is left untouched.
bool ParseKey(const std::string& name, KeyName& key) {
  auto it = KeyNames().find(name);
  if (it != KeyNames().end()) {
    key = it->second;
    return true;
  }
  const auto cps = CodePoints(name);
  if (cps.size() != 1) return false;
  key = KeyName{0, cps[0], 0};
  return true;
}

Host* TheHost() {
  std::lock_guard guard(State().lock);
  return State().host;
}

// Stamps the event with the driver's pointer and modifiers. Only a Move changes the stored
// pointer; other kinds happen where the last Move left it. The lock must be released before
// TheHost, which takes the same non-recursive mutex.
void Send(InputEvent ev) {
  {
    std::lock_guard guard(State().lock);
    if (ev.kind == InputEvent::Kind::Move) State().pointer = ev.pt;
    ev.pt = State().pointer;
    ev.kcShift = State().modifiers;
  }
  if (Host* host = TheHost()) host->Input(ev);
}

void Move(LONG x, LONG y) {
  InputEvent ev;
  ev.kind = InputEvent::Kind::Move;
  ev.pt = POINTL{x, y};
  Send(ev);
}

void Button(int button, bool down) {
  InputEvent ev;
  ev.kind = down ? InputEvent::Kind::Press : InputEvent::Kind::Release;
  ev.button = button;
  Send(ev);
}

void Key(const KeyName& key, bool down) {
  InputEvent ev;
  ev.kind = InputEvent::Kind::Key;
  ev.vk = key.vk;
  ev.ch = key.ch;
  ev.down = down;
  {
    // The modifiers change before Send copies them, so the press of Shift already carries KC_SHIFT
    // and its release no longer does.
    std::lock_guard guard(State().lock);
    if (key.modifier) {
      if (down)
        State().modifiers |= key.modifier;
      else
        State().modifiers &= ~key.modifier;
    }
    // Tab with Shift held is Backtab, as the keyboard gives it.
    if (key.vk == VK_TAB && (State().modifiers & KC_SHIFT)) {
      ev.vk = VK_BACKTAB;
      ev.ch = 0;
    }
  }
  Send(ev);
}

void Press(int button) {
  Button(button, true);
  Button(button, false);
}

void Stroke(const KeyName& key) {
  Key(key, true);
  Key(key, false);
}

// Drops just one separating space, so further spaces belong to the text: "type  a" with two spaces
// yields " a".
std::string RestOfLine(const std::string& line, const std::string& command) {
  std::string rest = line.substr(std::min(line.size(), command.size()));
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return rest;
}

// Appends exactly count numbers to values and returns an empty string, or returns the error answer
// when one is missing or anything follows them.
std::string ReadInts(std::istringstream& in, std::vector<long>& values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    long v;
    if (!(in >> v)) return "error expected " + std::to_string(count) + " numbers";
    values.push_back(v);
  }
  std::string extra;
  if (in >> extra) return "error unexpected " + extra;
  return "";
}

bool ValidButton(long b) { return b >= 1 && b <= 3; }

}  // namespace

// Runs one command and returns its one answer, starting with "ok" or "error". For input commands
// "ok" means that the events were handed to the host, which queues them; "wait" or "settle" tells
// when they have been worked off.
std::string Execute(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  if (!(in >> cmd)) return "error empty command";
  Host* host = TheHost();
  if (!host) return "error no window services";

  // "settle" waits for the thread owning the windows only, "wait" for every queue thread. The
  // timeout is in milliseconds, 10 seconds when left out.
  if (cmd == "wait" || cmd == "settle") {
    long ms = 10000;
    std::string arg;
    if (in >> arg) {
      char* end = nullptr;
      ms = std::strtol(arg.c_str(), &end, 10);
      // A character left after the number, as in "5s", makes the whole argument invalid.
      if (*end || ms < 0) return "error bad timeout " + arg;
    }
    return host->WaitIdle(static_cast<int>(ms), cmd == "settle") ? "ok" : "error timeout";
  }
  // File names need not be UTF-8: such bytes show as U+FFFD instead of
  // ending the process.
  if (cmd == "dump") return "ok " + host->Dump().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (cmd == "screenshot") {
    std::string file;
    if (!(in >> file)) return "error screenshot needs a file";
    HWND hwnd = 0;
    std::string arg;
    if (in >> arg) {
      char* end = nullptr;
      const unsigned long v = std::strtoul(arg.c_str(), &end, 10);
      // 0 is refused since it would mean the whole desktop, which is asked for by leaving the
      // argument out.
      if (*end || !v) return "error bad window " + arg;
      hwnd = static_cast<HWND>(v);
    }
    std::vector<uint32_t> pels;
    LONG cx = 0, cy = 0;
    if (!host->Snapshot(hwnd, pels, cx, cy)) return "error no such window";
    return WritePng(file, pels, cx, cy) ? "ok" : "error cannot write " + file;
  }
  if (cmd == "move") {
    std::vector<long> v;
    if (auto e = ReadInts(in, v, 2); !e.empty()) return e;
    Move(v[0], v[1]);
    return "ok";
  }
  if (cmd == "press" || cmd == "release") {
    std::vector<long> v;
    if (auto e = ReadInts(in, v, 1); !e.empty()) return e;
    if (!ValidButton(v[0])) return "error bad button";
    Button(static_cast<int>(v[0]), cmd == "press");
    return "ok";
  }
  if (cmd == "click" || cmd == "dblclick") {
    std::vector<long> v;
    if (auto e = ReadInts(in, v, 3); !e.empty()) return e;
    if (!ValidButton(v[0])) return "error bad button";
    Move(v[1], v[2]);
    // InputEvent has no double-click kind: "dblclick" is two press and release pairs at one place.
    for (int i = 0; i < (cmd == "click" ? 1 : 2); ++i) Press(static_cast<int>(v[0]));
    return "ok";
  }
  if (cmd == "drag") {
    std::vector<long> v;
    if (auto e = ReadInts(in, v, 5); !e.empty()) return e;
    if (!ValidButton(v[0])) return "error bad button";
    Move(v[1], v[2]);
    Button(static_cast<int>(v[0]), true);
    // The way is cut into equal steps, multiplied before dividing so that the last lands exactly
    // on the target: from x 100 to 110 the moves go to 102, 105, 107 and 110.
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i)
      Move(v[1] + (v[3] - v[1]) * i / kSteps, v[2] + (v[4] - v[2]) * i / kSteps);
    Button(static_cast<int>(v[0]), false);
    return "ok";
  }
  if (cmd == "key") {
    std::string a, b, extra;
    in >> a >> b >> extra;
    if (!extra.empty()) return "error unexpected " + extra;
    KeyName key;
    // "key down Shift" holds a key until "key up Shift", while "key Tab" is a full stroke. The
    // lower-case words are distinct from the arrow keys "Down" and "Up".
    if ((a == "down" || a == "up") && !b.empty()) {
      if (!ParseKey(b, key)) return "error unknown key " + b;
      Key(key, a == "down");
      return "ok";
    }
    if (a.empty() || !b.empty() || !ParseKey(a, key)) return "error unknown key " + a;
    // Backtab is Shift with Tab.
    const bool addShift = key.vk == VK_BACKTAB;
    // The flag is set without sending a Shift event, so both halves of the stroke carry KC_SHIFT.
    // The lock is taken separately before and after because Stroke takes it too.
    if (addShift) {
      std::lock_guard guard(State().lock);
      State().modifiers |= KC_SHIFT;
    }
    Stroke(key);
    if (addShift) {
      std::lock_guard guard(State().lock);
      State().modifiers &= ~static_cast<ULONG>(KC_SHIFT);
    }
    return "ok";
  }
  if (cmd == "type") {
    // Each code point is stroked as a plain character, never looked up as a key name: "type Tab"
    // sends T, a and b.
    for (uint32_t cp : CodePoints(RestOfLine(line, "type"))) Stroke(KeyName{0, cp, 0});
    return "ok";
  }
  if (cmd == "clipboard") {
    std::string file;
    if (!(in >> file)) return "error clipboard needs a file";
    std::vector<uint32_t> pels;
    LONG cx = 0, cy = 0;
    // A bitmap wins when the clipboard holds both; text is written only when there is no bitmap.
    if (host->ClipboardBitmap(pels, cx, cy))
      return WritePng(file, pels, cx, cy) ? "ok" : "error cannot write " + file;
    std::string text;
    if (host->ClipboardText(text)) {
      std::ofstream out(file, std::ios::binary);
      out << text;
      return out.good() ? "ok" : "error cannot write " + file;
    }
    return "error clipboard holds neither text nor bitmap";
  }
  if (cmd == "suspend" || cmd == "resume") {
    std::vector<long> v;
    if (auto e = ReadInts(in, v, 1); !e.empty()) return e;
    // Checked before the cast to TID, so that zero and negative numbers never reach the host.
    if (v[0] <= 0) return "error bad thread";
    const TID tid = static_cast<TID>(v[0]);
    const bool ok = cmd == "suspend" ? host->SuspendThread(tid) : host->ResumeThread(tid);
    return ok ? "ok" : "error no such thread";
  }
  if (cmd == "close") {
    // topLevel stays 0, so the event names no window.
    InputEvent ev;
    ev.kind = InputEvent::Kind::Close;
    Send(ev);
    return "ok";
  }
  return "error unknown command " + cmd;
}

}  // namespace display::headless
