// Colour management of translated rows: what a file says about its colours
// becomes one conversion to the display's colour space, through Little CMS.
// A procedure fills a FileColour at header time, asks for a Conversion for
// the layout of the pels it decodes, and converts its rows (or its colour
// table) as they are written; nothing else in image I/O knows about colour.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "pmgpi/pmgpi.h"

namespace mmio {

// What a file says about its colours. An embedded profile wins over the
// tags; a file that says nothing is sRGB.
struct FileColour {
  std::vector<uint8_t> icc;  // the embedded ICC profile, whole
  bool srgb = false;         // tagged sRGB outright (PNG sRGB, EXIF ColorSpace 1)
  bool adobeRgb = false;     // EXIF: uncalibrated with the Adobe RGB interoperability index
  double gamma = 0;          // PNG gAMA: the encoding exponent (1/2.2 typical); 0 when absent
  struct Chromaticities {
    double whiteX, whiteY, redX, redY, greenX, greenY, blueX, blueY;
  };
  std::optional<Chromaticities> primaries;  // PNG cHRM
};

// How the pels to convert lie in memory, 8 bits a sample.
enum class PelLayout {
  Bgr,           // converted in place
  Rgb,           // in place
  Rgba,          // in place, alpha kept
  Bgra,          // in place, alpha kept
  Cmyk,          // to BGR elsewhere; 0 is no ink
  CmykInverted,  // to BGR elsewhere; 0 is full ink (Adobe's CMYK JPEGs)
};

class ColourTransform;

// One image's way into the display's colour space; empty (false) when its
// colours are the display's already or its profile cannot be used, and the
// pels then stay as they are.
class Conversion {
 public:
  Conversion() = default;
  static Conversion For(const FileColour& colour, PelLayout layout);

  explicit operator bool() const { return transform_ != nullptr; }

  // pels pels from `in` to `out` (the same buffer for the in-place layouts).
  void Convert(const uint8_t* in, uint8_t* out, uint32_t pels) const;
  // A BGR colour table, for images of indices.
  void ConvertPalette(std::array<RGB2, 256>& palette, ULONG count) const;

 private:
  friend class BackgroundConversion;
  std::shared_ptr<const ColourTransform> transform_;
};

// Rows converted in place on worker threads while the decoder goes on: a
// decoder hands each batch of finished rows over and waits once before the
// rows go out. Destroying it waits too, so that no worker still writes into
// a buffer that goes away (a load that stops early, a killed thread).
class BackgroundConversion {
 public:
  explicit BackgroundConversion(const Conversion& conversion) : conversion_(conversion) {}
  ~BackgroundConversion() { Wait(); }
  BackgroundConversion(const BackgroundConversion&) = delete;
  BackgroundConversion& operator=(const BackgroundConversion&) = delete;

  // count rows of `pels` pels each, from in[i] to out[i] (the same rows for
  // the in-place layouts); nothing happens for an empty conversion. The
  // rows are shared out among the workers.
  void Submit(const uint8_t* const* in, uint8_t* const* out, uint32_t count, uint32_t pels);
  void Wait();

 private:
  const Conversion& conversion_;
  std::mutex lock_;
  std::condition_variable done_;
  unsigned pending_ = 0;
};

}  // namespace mmio
