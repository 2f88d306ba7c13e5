#include "actions/command_line.h"

#include <cstring>
#include <string>

namespace {

// One argument in the common C-runtime quoting: inside quotes, backslashes
// are literal except in front of a quote, where each must be doubled, and
// the quote itself escaped.
std::string QuoteArgument(const std::string& text) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

}  // namespace

BOOL ComposeCommandLine(PCSZ command, PCSZ path, CHAR (&line)[CCHMAXPATH], PSZ* program, PSZ* inputs) {
  std::string whole = command;
  std::string name = whole;
  std::string leading;
  if (size_t blank = whole.find(' '); blank != std::string::npos) {
    name = whole.substr(0, blank);
    leading = whole.substr(blank + 1);
  }

  std::string target = path;
  if (!target.empty() && target[0] == '-') target = "./" + target;
  std::string parameters = leading.empty() ? QuoteArgument(target) : leading + " " + QuoteArgument(target);

  if (name.size() + 1 + parameters.size() > CCHMAXPATH - 1) return FALSE;

  std::memset(line, 0, sizeof(line));
  std::memcpy(line, name.data(), name.size());
  PSZ rest = line + name.size() + 1;
  std::memcpy(rest, parameters.data(), parameters.size());
  *program = line;
  *inputs = rest;
  return TRUE;
}
