// Splitting a parameter string into arguments without a shell (private).
#pragma once

#include <string>
#include <vector>

namespace sesmgr {

// Blanks (space, tab) separate arguments; a double quote starts or ends a
// run in which blanks do not separate; backslashes are literal except
// before a double quote, where 2n backslashes and the quote give n
// backslashes and toggle quoting, and 2n+1 give n backslashes and a
// literal quote.
std::vector<std::string> SplitArguments(const std::string& inputs);

}  // namespace sesmgr
