/*
 * Scans name and mask together, returning to the latest star on a mismatch, and retries without a
 * trailing ".*" when the name has no dot.
 */
#include "wildcard.h"

#include <cctype>

namespace dos {

namespace {

bool SameLetter(char a, char b) {
  // The casts matter: std::tolower is undefined for negative char values.
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Iterative matching with one backtrack point: linear for the usual masks.
bool Match(std::string_view p, std::string_view n) {
  size_t pi = 0, ni = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == '?' || SameLetter(p[pi], n[ni]))) {
      ++pi;
      ++ni;
    } else if (starP != std::string_view::npos) {
      // The latest star takes one more character: "*ab" on "aab" fails at the second "a", then
      // matches with the star holding the first.
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (Match(pattern, name)) return true;
  // "*.*" on "README" fails for want of a dot, then matches as "*".
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && name.find('.') == std::string_view::npos) {
    return Match(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

}  // namespace dos
