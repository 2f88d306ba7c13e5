// A set of pels as non-overlapping rectangles (exclusive upper bounds), for
// update regions and paint clipping.
#pragma once

#include <vector>

#include "os2types.h"

namespace pmwin {

bool IsEmpty(const RECTL& r);
RECTL Intersect(const RECTL& a, const RECTL& b);
RECTL Offset(const RECTL& r, LONG dx, LONG dy);
RECTL Bounds(const RECTL& a, const RECTL& b);

class Region {
 public:
  Region() = default;
  explicit Region(const RECTL& r) { Add(r); }
  void Add(const RECTL& r);
  void Subtract(const RECTL& r);
  void IntersectWith(const RECTL& r);
  void Clear() { rects_.clear(); }
  bool Empty() const { return rects_.empty(); }
  bool Overlaps(const RECTL& r) const;
  RECTL BoundingBox() const;
  void Translate(LONG dx, LONG dy);
  const std::vector<RECTL>& Rects() const { return rects_; }

 private:
  std::vector<RECTL> rects_;
};

}  // namespace pmwin
