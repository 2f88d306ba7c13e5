// A faster way through the commonest conversion, between two plain
// matrix-and-curve RGB profiles (camera and phone spaces, most displays):
// tables of each source curve, one 3 × 3 matrix and tables of each display
// curve, all read from the profiles through Little CMS, and used only when
// they give Little CMS's own results to a level on a grid over the cube.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <memory>

namespace mmio {

// Where the channels of a pel lie, 8 bits each.
struct PelOrder {
  unsigned bytes, red, green, blue;
  bool alpha;  // a fourth byte that is copied
};

class MatrixShaper {
 public:
  // Null when either profile is not of that kind, or the tables and
  // `reference` (the same conversion by Little CMS, pels in `order`)
  // disagree anywhere by more than a level.
  static std::unique_ptr<const MatrixShaper> Make(cmsHPROFILE source, cmsHPROFILE display, cmsHTRANSFORM reference,
                                                  const PelOrder& order);

  void Run(const uint8_t* in, uint8_t* out, uint32_t pels) const;

 private:
  static constexpr int kLinearBits = 14;  // linear light in 0 .. 2^14
  static constexpr int kMatrixBits = 13;
  static constexpr int32_t kLinearOne = 1 << kLinearBits;

  PelOrder order_{};
  int32_t linear_[3][256]{};
  int32_t matrix_[3][3]{};
  uint8_t encode_[3][kLinearOne + 1]{};
  const uint8_t* encodeFor_[3]{};  // the table of each channel; the same one for equal curves
};

}  // namespace mmio
