// A display's scale: device pixels per pel, kept in thousandths so that
// edges are exact integers. Pel edge x lies on device edge ceil(x * S); then
// the device pixels of pel x are exactly those that floor(d / S) maps back to
// x, and a pointer on the last device row of a pel still finds that pel.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "os2types.h"

namespace display {

class Scale {
 public:
  static constexpr LONG kOne = 1000;
  Scale() = default;
  // Scales outside [1/4, 8] are no display's: they stand for 1.
  static Scale FromFactor(double factor) {
    if (!(factor >= 0.25 && factor <= 8.0)) return Scale();
    return Scale(static_cast<LONG>(std::lround(factor * kOne)));
  }

  // PICMOOR_SCALE, "2" or "1.25", when it is set to a scale.
  static std::optional<Scale> FromEnvironment() {
    const char* env = std::getenv("PICMOOR_SCALE");
    if (!env || !*env) return std::nullopt;
    double factor = 0;
    const char* end = env + std::strlen(env);
    const auto [stop, error] = std::from_chars(env, end, factor);
    if (error != std::errc() || stop != end || !(factor >= 0.25 && factor <= 8.0)) return std::nullopt;
    return FromFactor(factor);
  }

  double Factor() const { return static_cast<double>(milli_) / kOne; }
  LONG Milli() const { return milli_; }
  bool IsOne() const { return milli_ == kOne; }
  bool operator==(const Scale&) const = default;

  // The device edge of pel edge x.
  LONG Edge(LONG x) const {
    if (milli_ == kOne) return x;
    return Clamped(FloorDiv(int64_t{x} * milli_ + kOne - 1, kOne));
  }
  // The pel holding device pixel d.
  LONG PelOf(LONG d) const {
    if (milli_ == kOne) return d;
    return Clamped(FloorDiv(int64_t{d} * kOne, milli_));
  }
  RECTL Edges(const RECTL& r) const { return RECTL{Edge(r.xLeft), Edge(r.yBottom), Edge(r.xRight), Edge(r.yTop)}; }

 private:
  explicit Scale(LONG milli) : milli_(milli) {}
  static int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
  // Far-off coordinates stay at the ends of the range instead of wrapping.
  static LONG Clamped(int64_t v) {
    return static_cast<LONG>(std::clamp<int64_t>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
  }
  LONG milli_ = kOne;
};

}  // namespace display
