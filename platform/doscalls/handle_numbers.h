// Handle numbers for the service's tables of open files and searches.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "os2types.h"

namespace dos {

// The next number from `next` that is not 0, not one that the platform
// gives a meaning of its own (`special`) and not in use in `table`; `next`
// moves past it. Call with the table's lock held.
template <typename Table>
LHANDLE FreeHandle(const Table& table, LHANDLE& next, std::initializer_list<LHANDLE> special = {}) {
  auto taken = [&](LHANDLE h) {
    return h == 0 || std::find(special.begin(), special.end(), h) != special.end() || table.count(h) != 0;
  };
  while (taken(next)) ++next;
  return next++;
}

}  // namespace dos
