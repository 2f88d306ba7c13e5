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

// Sorted insertion of a whole batch in one pass over the items, the same
// as inserting the texts one by one in ascending order: each goes where
// SortedInsertPosition puts it among the items that stood before, and the
// batch stays in order among itself (a binary search never sends a greater
// text to an earlier place). Returns those places among the old items,
// ascending, so that an index into the old items can be moved past them.
std::vector<LONG> InsertSortedBatch(std::vector<std::string>& items, std::vector<std::string> batch);

// LM_SEARCHSTRING: flags LSS_*, start LIT_FIRST or an index after which the
// search begins and wraps. Returns an index, LIT_NONE, or LIT_ERROR for a
// bad start index or a missing text.
LONG SearchItems(const std::vector<std::string>& items, USHORT flags, LONG start, const char* text);

}  // namespace controls
