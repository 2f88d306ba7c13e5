/*
 * Places texts in a vector of strings and finds them again. Both insertion functions rest on one
 * comparison that ignores ASCII case, so single and batch insertion agree on where a text goes.
 * The search instead walks the items one by one, with its own test chosen by the flags, and so
 * does not need them sorted. Nothing is kept between calls; the vector belongs to the caller.
 */
#include "pmwin/controls/list_search.h"

#include <algorithm>
#include <cctype>

#include "pmwin/pmwin.h"

namespace controls {
namespace {

char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Bytes are compared unsigned, so UTF-8 characters beyond ASCII come after all ASCII ones. When
// one text begins the other, the shorter is first.
int CompareIgnoringCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(Fold(a[i]));
    const unsigned char y = static_cast<unsigned char>(Fold(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Substring is tested before prefix, so it wins if both flags are given; with neither, the whole
// item must match.
bool Matches(const std::string& item, const std::string& text, USHORT flags) {
  const bool exactCase = flags & LSS_CASESENSITIVE;
  auto equal = [exactCase](char a, char b) { return exactCase ? a == b : Fold(a) == Fold(b); };
  if (flags & LSS_SUBSTRING) {
    return std::search(item.begin(), item.end(), text.begin(), text.end(), equal) != item.end();
  }
  if (flags & LSS_PREFIX) {
    return item.size() >= text.size() && std::equal(text.begin(), text.end(), item.begin(), equal);
  }
  return item.size() == text.size() && std::equal(text.begin(), text.end(), item.begin(), equal);
}

}  // namespace

bool LessIgnoringCase(const std::string& a, const std::string& b) { return CompareIgnoringCase(a, b) < 0; }

LONG SortedInsertPosition(const std::vector<std::string>& items, const std::string& text, bool descending) {
  auto it = descending ? std::upper_bound(items.begin(), items.end(), text,
                                          [](const std::string& t, const std::string& item) {
                                            return CompareIgnoringCase(t, item) > 0;
                                          })
                       : std::upper_bound(items.begin(), items.end(), text, LessIgnoringCase);
  return static_cast<LONG>(it - items.begin());
}

std::vector<LONG> InsertSortedBatch(std::vector<std::string>& items, std::vector<std::string> batch) {
  std::stable_sort(batch.begin(), batch.end(), LessIgnoringCase);
  std::vector<LONG> places;
  places.reserve(batch.size());
  // These places must be found before the vector grows, since they refer to the old items.
  for (const std::string& t : batch) places.push_back(SortedInsertPosition(items, t, false));
  // Fill from the back, so that each old item moves once and in place.
  size_t oldEnd = items.size();
  items.resize(items.size() + batch.size());
  size_t out = items.size();
  // With b, d and a batch of a, c the places are 0 and 1: d moves to 3, c goes to 2, b moves to 1,
  // a goes to 0. The write position stays ahead of the unread old items by the number of texts
  // left, so none is overwritten.
  for (size_t b = batch.size(); b-- > 0;) {
    const size_t place = static_cast<size_t>(places[b]);
    while (oldEnd > place) items[--out] = std::move(items[--oldEnd]);
    items[--out] = std::move(batch[b]);
  }
  return places;
}

LONG SearchItems(const std::vector<std::string>& items, USHORT flags, LONG start, const char* text) {
  const LONG n = static_cast<LONG>(items.size());
  if (!text || start < LIT_FIRST || (start != LIT_FIRST && start >= n)) return LIT_ERROR;
  const std::string wanted(text);
  // The start item itself comes last: with 5 items and start 3 the order is 4, 0, 1, 2, 3.
  const LONG from = start == LIT_FIRST ? 0 : start + 1;
  for (LONG step = 0; step < n; ++step) {
    const LONG i = (from + step) % n;
    if (Matches(items[i], wanted, flags)) return i;
  }
  return LIT_NONE;
}

}  // namespace controls
