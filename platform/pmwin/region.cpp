/*
 * Rectangle arithmetic and the pel set built on it. Pieces stay disjoint by cutting: Add stores
 * just the parts of a new rectangle that no stored piece covers, and Subtract cuts its rectangle
 * out of each piece. Empty rectangles are dropped before storing, so an empty vector means an
 * empty region. After a collapse to the bounding box the region may hold pels that were never
 * added.
 */
#include "pmwin/region.h"

#include <algorithm>

namespace pmwin {

bool IsEmpty(const RECTL& r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }

// For rectangles that don't meet, the result is inverted rather than zero, so callers test it with
// IsEmpty.
RECTL Intersect(const RECTL& a, const RECTL& b) {
  return RECTL{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
               std::min(a.yTop, b.yTop)};
}

RECTL Offset(const RECTL& r, LONG dx, LONG dy) {
  return RECTL{r.xLeft + dx, r.yBottom + dy, r.xRight + dx, r.yTop + dy};
}

RECTL Bounds(const RECTL& a, const RECTL& b) {
  // An empty operand is skipped, not merged; this lets BoundingBox start from 0,0,0,0 without
  // stretching the box to the origin.
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  return RECTL{std::min(a.xLeft, b.xLeft), std::min(a.yBottom, b.yBottom), std::max(a.xRight, b.xRight),
               std::max(a.yTop, b.yTop)};
}

namespace {
// The parts of r outside cut: at most four bands.
void Cut(const RECTL& r, const RECTL& cut, std::vector<RECTL>& out) {
  const RECTL i = Intersect(r, cut);
  if (IsEmpty(i)) {
    out.push_back(r);
    return;
  }
  // Top and bottom bands take r's full width, side bands just the height of the overlap, so no two
  // share a pel. Cutting 2,3..6,7 from 0,0..10,10 leaves 0,7..10,10, then 0,0..10,3, then 0,3..2,7
  // and 6,3..10,7.
  if (r.yTop > i.yTop) out.push_back(RECTL{r.xLeft, i.yTop, r.xRight, r.yTop});
  if (i.yBottom > r.yBottom) out.push_back(RECTL{r.xLeft, r.yBottom, r.xRight, i.yBottom});
  if (i.xLeft > r.xLeft) out.push_back(RECTL{r.xLeft, i.yBottom, i.xLeft, i.yTop});
  if (r.xRight > i.xRight) out.push_back(RECTL{i.xRight, i.yBottom, r.xRight, i.yTop});
}
// Past this many pieces a region becomes its bounding box: repainting a
// little more is cheaper than tracking many slivers.
constexpr size_t kMaxRects = 32;
}  // namespace

void Region::Add(const RECTL& r) {
  if (IsEmpty(r)) return;
  std::vector<RECTL> pieces{r};
  for (const RECTL& have : rects_) {
    std::vector<RECTL> next;
    for (const RECTL& p : pieces) Cut(p, have, next);
    pieces.swap(next);
    // Stored pieces already cover all of r.
    if (pieces.empty()) return;
  }
  rects_.insert(rects_.end(), pieces.begin(), pieces.end());
  if (rects_.size() > kMaxRects) {
    const RECTL box = BoundingBox();
    rects_.assign(1, box);
  }
}

void Region::Subtract(const RECTL& r) {
  if (IsEmpty(r)) return;
  std::vector<RECTL> next;
  for (const RECTL& have : rects_) Cut(have, r, next);
  rects_.swap(next);
}

void Region::IntersectWith(const RECTL& r) {
  std::vector<RECTL> next;
  for (const RECTL& have : rects_) {
    const RECTL i = Intersect(have, r);
    if (!IsEmpty(i)) next.push_back(i);
  }
  rects_.swap(next);
}

bool Region::Overlaps(const RECTL& r) const {
  return std::any_of(rects_.begin(), rects_.end(), [&](const RECTL& have) { return !IsEmpty(Intersect(have, r)); });
}

RECTL Region::BoundingBox() const {
  RECTL box{0, 0, 0, 0};
  for (const RECTL& r : rects_) box = Bounds(box, r);
  return box;
}

void Region::Translate(LONG dx, LONG dy) {
  for (RECTL& r : rects_) r = Offset(r, dx, dy);
}

}  // namespace pmwin
