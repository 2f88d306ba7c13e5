// Sorted insertion and searching of the list box, on plain vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pmwin/controls/list_search.h"
#include "pmwin/pmwin.h"

namespace {

using controls::SearchItems;
using controls::SortedInsertPosition;
using Items = std::vector<std::string>;

TEST(ListSearch, SortedInsertionIgnoresCaseAndGoesAfterEquals) {
  struct Case {
    Items items;
    std::string text;
    LONG expected;
  };
  const Case cases[] = {
      {{}, "a", 0},
      {{"apple", "Cherry"}, "banana", 1},
      {{"apple", "Cherry"}, "BANANA", 1},
      {{"apple", "banana"}, "Banana", 2},   // after the equal item
      {{"a", "b"}, "Z", 2},
      {{"b", "c"}, "A", 0},
      {{"ab", "abc"}, "abb", 1},
      {{"..", "a"}, ".", 0},                // punctuation sorts before letters
      // Unsorted earlier items: the binary search still lands in range,
      // between two items that it compared against.
      {{"zeta", "alpha", "omega", "beta"}, "gamma", 2},
  };
  // In the unsorted case, halving the range 0 to 4 meets "omega", which is greater than "gamma",
  // then "alpha", which is smaller, and ends at 2. In the "abb" case the shorter "ab" sorts before
  // it and "abc" after it.
  for (const Case& c : cases) {
    EXPECT_EQ(SortedInsertPosition(c.items, c.text, false), c.expected) << "inserting " << c.text;
  }
}

TEST(ListSearch, SortedInsertionKeepsOrderWhenRepeated) {
  Items items;
  for (const char* name : {"pear", "Apple", "fig", "banana", "apple", "Fig", "kiwi"}) {
    // Each position is computed on the list as it stands, so the items must already be in order
    // for the next search. Since equals go after equals, "Apple" stays before "apple" and "fig"
    // before "Fig", as they were inserted.
    items.insert(items.begin() + SortedInsertPosition(items, name, false), name);
  }
  EXPECT_EQ(items, (Items{"Apple", "apple", "banana", "fig", "Fig", "kiwi", "pear"}));
}

TEST(ListSearch, BatchInsertionMatchesOneByOne) {
  const Items batch{"pear", "Apple", "fig", "banana", "apple", "Fig", "kiwi"};
  // The empty, sorted and unsorted starts must all give the same result by both ways; the unsorted
  // one matters because a list may hold items that were appended without sorting.
  for (const Items& start : {Items{}, Items{"cherry", "grape", "zucchini"}, Items{"zeta", "alpha", "omega", "beta"}}) {
    Items oneByOne = start;
    Items sortedBatch = batch;
    // The sort has to be stable: "Apple" and "apple" compare equal, and swapping them would give
    // an order that differs from inserting after equals.
    std::stable_sort(sortedBatch.begin(), sortedBatch.end(), controls::LessIgnoringCase);
    for (const std::string& t : sortedBatch) {
      oneByOne.insert(oneByOne.begin() + SortedInsertPosition(oneByOne, t, false), t);
    }
    Items merged = start;
    // The batch is passed in unsorted, so the function has to order it itself. It changes merged
    // in place and returns positions that must not descend.
    const std::vector<LONG> places = controls::InsertSortedBatch(merged, batch);
    EXPECT_EQ(merged, oneByOne);
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end()));
  }
}

TEST(ListSearch, SearchFlagsAndStart) {
  const Items items{"Readme", "read.me", "photo.JPG", "README", "thread"};
  struct Case {
    USHORT flags;
    LONG start;
    const char* text;
    LONG expected;
  };
  // A search looks at the item after start first, wraps at the end and tries start itself last.
  // With prefix "read" and start 3 it passes "thread" at 4, wraps, and finds "Readme" at 0.
  // LIT_FIRST begins at the top instead.
  const Case cases[] = {
      {0, LIT_FIRST, "readme", 0},                       // whole text, case ignored
      {LSS_CASESENSITIVE, LIT_FIRST, "README", 3},
      {LSS_CASESENSITIVE, LIT_FIRST, "readme", LIT_NONE},
      {0, LIT_FIRST, "read", LIT_NONE},                  // whole text needs all of it
      {LSS_PREFIX, LIT_FIRST, "read", 0},
      {LSS_PREFIX, 0, "read", 1},                        // starts after the start index
      {LSS_PREFIX, 3, "read", 0},                        // and wraps
      {LSS_PREFIX | LSS_CASESENSITIVE, 0, "Read", 0},    // wraps back to the start itself
      {LSS_SUBSTRING, LIT_FIRST, "jpg", 2},
      {LSS_SUBSTRING, 1, "read", 3},
      {LSS_SUBSTRING | LSS_CASESENSITIVE, LIT_FIRST, "read", 1},
      {LSS_SUBSTRING, 3, "hread", 4},
      {0, 5, "readme", LIT_ERROR},                       // start past the end
      {0, -2, "readme", LIT_ERROR},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchItems(items, c.flags, c.start, c.text), c.expected)
        << "flags " << c.flags << " start " << c.start << " text " << c.text;
  }
  // LIT_ERROR marks bad arguments and LIT_NONE a valid search without a match. An empty list may
  // be searched from LIT_FIRST, but index 0 does not exist in it, so that start is an error.
  EXPECT_EQ(SearchItems(items, 0, LIT_FIRST, nullptr), LIT_ERROR);
  EXPECT_EQ(SearchItems({}, 0, LIT_FIRST, "x"), LIT_NONE);
  EXPECT_EQ(SearchItems({}, 0, 0, "x"), LIT_ERROR);
}

}  // namespace
