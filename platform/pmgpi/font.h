// The one user-interface font: found by fontconfig, rendered by FreeType,
// glyphs cached for the life of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "display/scale.h"
#include "os2types.h"

namespace gpi {

struct Glyph {
  LONG left = 0;     // from the pen to the first column
  LONG top = 0;      // from the baseline up to the top of the first row
  LONG width = 0;
  LONG rows = 0;
  LONG advance = 0;
  std::vector<uint8_t> coverage;  // rows * width, top row first
};

struct FontInfo {
  LONG emHeight = 0;
  LONG xHeight = 0;
  LONG ascender = 0;
  LONG descender = 0;  // positive, below the baseline
  LONG averageWidth = 0;
  LONG maxAdvance = 0;
};

class Font {
 public:
  // The font at the size of one scale: text is measured and laid out with
  // the scale 1 font, in pels, and drawn with the device's. Null when no
  // font could be loaded at all.
  static Font* Get(display::Scale scale = {});

  const FontInfo& Info() const { return info_; }
  // The glyphs of a UTF-8 string; bytes that are not UTF-8 become the
  // replacement character. The glyphs live as long as the process.
  std::vector<const Glyph*> Shape(std::string_view utf8);
  LONG Width(std::string_view utf8);

  ~Font();

 private:
  Font() = default;
  bool Load(display::Scale scale);
  const Glyph& GlyphFor(char32_t codepoint);  // caller holds mutex_

  std::mutex mutex_;
  struct Faces;
  std::unique_ptr<Faces> faces_;  // FreeType handles
  FontInfo info_;
  std::unordered_map<char32_t, Glyph> glyphs_;
};

// Decodes UTF-8, turning each byte that starts no valid sequence into
// U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);

}  // namespace gpi
