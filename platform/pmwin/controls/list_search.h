// The list box's ordering and searching, kept apart from the window so that
// they can be tested and measured alone.
#pragma once

#include <string>
#include <vector>

#include "os2types.h"

namespace controls {

// Letter case ignored (ASCII), then byte order.
bool LessIgnoringCase(const std::string& a, const std::string& b);

// Where a sorted insertion puts text: a binary search over the items as
// they stand, after any equal items. Over unsorted items it still gives a
// place, which is how earlier unsorted batches are treated.
LONG SortedInsertPosition(const std::vector<std::string>& items, const std::string& text, bool descending);

// LM_SEARCHSTRING: flags LSS_*, start LIT_FIRST or an index after which the
// search begins and wraps. Returns an index, LIT_NONE, or LIT_ERROR for a
// bad start index or a missing text.
LONG SearchItems(const std::vector<std::string>& items, USHORT flags, LONG start, const char* text);

}  // namespace controls
