/*
 * Builds and runs a table-driven conversion between two RGB profiles. Make turns source curves,
 * colorants and display curves into integer tables, then runs them beside the reference transform
 * on a test grid, and hands the object out only if the two agree. Run takes each pel through
 * source curve, matrix and display curve in integer arithmetic. Once made, the object is const,
 * and Run changes none of its state.
 */
#include "matrix_shaper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace mmio {
namespace {

// Only the reversed curve is owned here; curves from cmsReadTag belong to their profile and must
// not be freed.
struct CurveFreer {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};

const cmsTagSignature kColorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
const cmsTagSignature kCurves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};

// A profile may carry lookup tables beside its matrix, and Little CMS would prefer those, so such
// a profile is turned away.
bool PlainMatrixShaper(cmsHPROFILE p, cmsUInt32Number direction) {
  return cmsGetColorSpace(p) == cmsSigRgbData && cmsIsMatrixShaper(p) &&
         !cmsIsCLUT(p, INTENT_RELATIVE_COLORIMETRIC, direction);
}

// Columns: the XYZ of each primary at full strength.
bool Colorants(cmsHPROFILE p, double m[3][3]) {
  for (int c = 0; c < 3; ++c) {
    auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, kColorants[c]));
    if (!xyz) return false;
    m[0][c] = xyz->X;
    m[1][c] = xyz->Y;
    m[2][c] = xyz->Z;
  }
  return true;
}

// The cyclic indices give each cofactor its sign, so no separate sign factor is needed. A nearly
// singular matrix is refused before the division.
bool Invert(const double m[3][3], double inv[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (std::fabs(det) < 1e-9) return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  return true;
}

}  // namespace

std::unique_ptr<const MatrixShaper> MatrixShaper::Make(cmsHPROFILE source, cmsHPROFILE display,
                                                       cmsHTRANSFORM reference, const PelOrder& order) {
  if (!PlainMatrixShaper(source, LCMS_USED_AS_INPUT) || !PlainMatrixShaper(display, LCMS_USED_AS_OUTPUT))
    return nullptr;
  double s[3][3], d[3][3], dInverse[3][3];
  if (!Colorants(source, s) || !Colorants(display, d) || !Invert(d, dInverse)) return nullptr;

  // encodeFor_ will point into this object's own tables, so a copied object would still refer to
  // the original.
  auto table = std::make_unique<MatrixShaper>();
  table->order_ = order;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Source RGB goes to XYZ by s, then to display RGB by the inverse of d; one product does
      // both.
      double m = 0;
      for (int k = 0; k < 3; ++k) m += dInverse[r][k] * s[k][c];
      // Wider than any pair of real spaces needs; it keeps the sums in 32 bits.
      if (std::fabs(m) > 4) return nullptr;
      // Fixed point with 13 fraction bits: 1.0 becomes 8192. At the limit of 4, three products of
      // 32768 × 16384 sum to about 1.61 billion, below the 32-bit maximum.
      table->matrix_[r][c] = static_cast<int32_t>(std::lround(m * (1 << kMatrixBits)));
    }
  for (int c = 0; c < 3; ++c) {
    auto* in = static_cast<const cmsToneCurve*>(cmsReadTag(source, kCurves[c]));
    auto* out = static_cast<const cmsToneCurve*>(cmsReadTag(display, kCurves[c]));
    if (!in || !out) return nullptr;
    // The display's curve runs from device value to light; encoding needs the opposite direction.
    std::unique_ptr<cmsToneCurve, CurveFreer> back(cmsReverseToneCurveEx(16384, out));
    if (!back) return nullptr;
    for (int v = 0; v < 256; ++v) {
      const float linear = std::clamp(cmsEvalToneCurveFloat(in, static_cast<float>(v) / 255), 0.0f, 1.0f);
      table->linear_[c][v] = static_cast<int32_t>(std::lround(linear * kLinearOne));
    }
    // Inclusive, because full light is index 16384 itself.
    for (int i = 0; i <= kLinearOne; ++i) {
      const float encoded = std::clamp(cmsEvalToneCurveFloat(back.get(), static_cast<float>(i) / kLinearOne), 0.0f, 1.0f);
      table->encode_[c][i] = static_cast<uint8_t>(std::lround(encoded * 255));
    }
    // Displays mostly have one curve for all three: one table then stays in
    // the processor's nearest cache.
    table->encodeFor_[c] = table->encode_[c];
    for (int earlier = 0; earlier < c; ++earlier)
      if (std::memcmp(table->encode_[earlier], table->encode_[c], sizeof table->encode_[c]) == 0)
        table->encodeFor_[c] = table->encode_[earlier];
  }

  // Held against Little CMS on a grid of 17 levels a channel.
  constexpr int kLevels = 17;
  // Filled with 255 so that a fourth byte, where there is one, is opaque.
  std::vector<uint8_t> grid(kLevels * kLevels * kLevels * order.bytes, 255), ours(grid.size()), theirs(grid.size());
  size_t at = 0;
  for (int r = 0; r < kLevels; ++r)
    for (int g = 0; g < kLevels; ++g)
      for (int b = 0; b < kLevels; ++b, at += order.bytes) {
        // The last level, 16 × 16 = 256, is capped to 255 so that full strength is tested too.
        grid[at + order.red] = static_cast<uint8_t>(std::min(255, r * 16));
        grid[at + order.green] = static_cast<uint8_t>(std::min(255, g * 16));
        grid[at + order.blue] = static_cast<uint8_t>(std::min(255, b * 16));
      }
  const auto pels = static_cast<uint32_t>(grid.size() / order.bytes);
  table->Run(grid.data(), ours.data(), pels);
  cmsDoTransform(reference, grid.data(), theirs.data(), pels);
  // Every byte is compared, so with alpha the reference must copy the fourth byte as well.
  for (size_t i = 0; i < grid.size(); ++i)
    if (std::abs(ours[i] - theirs[i]) > 1) return nullptr;
  return table;
}

// A pel is read completely before it is written, so in and out may be the same buffer.
void MatrixShaper::Run(const uint8_t* in, uint8_t* out, uint32_t pels) const {
  const PelOrder o = order_;
  const int32_t(&m)[3][3] = matrix_;
  constexpr int32_t kHalf = 1 << (kMatrixBits - 1);
  auto encode = [](const uint8_t* table, int32_t v) {
    // Adding half rounds the shift to nearest. Colours outside the display's range give sums below
    // 0 or above 16384, which the clamp keeps inside the table.
    return table[std::clamp((v + kHalf) >> kMatrixBits, 0, kLinearOne)];
  };
  for (uint32_t i = 0; i < pels; ++i, in += o.bytes, out += o.bytes) {
    const int32_t r = linear_[0][in[o.red]], g = linear_[1][in[o.green]], b = linear_[2][in[o.blue]];
    const uint8_t alpha = o.alpha ? in[3] : 0;
    out[o.red] = encode(encodeFor_[0], m[0][0] * r + m[0][1] * g + m[0][2] * b);
    out[o.green] = encode(encodeFor_[1], m[1][0] * r + m[1][1] * g + m[1][2] * b);
    out[o.blue] = encode(encodeFor_[2], m[2][0] * r + m[2][1] * g + m[2][2] * b);
    if (o.alpha) out[3] = alpha;
  }
}

}  // namespace mmio
