/*
 * Scans the string once, building one argument at a time and storing it at an unquoted blank or at
 * the end.
 */
#include "command_line.h"

namespace sesmgr {

std::vector<std::string> SplitArguments(const std::string& inputs) {
  std::vector<std::string> args;
  std::string arg;
  bool inArg = false;  // an argument has begun (a pair of quotes makes an empty one)
  bool quoted = false;
  size_t i = 0;
  while (i < inputs.size()) {
    char c = inputs[i];
    if (c == '\\') {
      size_t n = 0;
      while (i < inputs.size() && inputs[i] == '\\') {
        ++n;
        ++i;
      }
      inArg = true;
      if (i < inputs.size() && inputs[i] == '"') {
        arg.append(n / 2, '\\');
        // Three backslashes and a quote add one backslash and a literal quote; two add one
        // backslash and leave the quote for the next round to toggle quoting.
        if (n % 2) {
          arg += '"';
          ++i;
        }
      } else {
        arg.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(arg);
      arg.clear();
      inArg = false;
    } else {
      arg += c;
      inArg = true;
    }
    ++i;
  }
  if (inArg) args.push_back(arg);
  return args;
}

}  // namespace sesmgr
