/*
 * Picks one font file, renders its glyphs with FreeType and hands out cached coverage bitmaps with
 * their metrics. Font::Get keeps one Font per scale, and the first request for a scale runs Load,
 * which opens the face, sets its size and fills the metrics. Shape decodes the text and takes each
 * code point through GlyphFor, which renders on first use and answers from the cache afterwards. A
 * face has a single glyph slot that the next load overwrites, so Shape holds the font's mutex
 * while it works.
 */
#include "font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace gpi {

namespace {

// 12 pels gives DejaVu Sans a line of 15 pels, the height the controls are
// laid out for.
constexpr int kPixelSize = 12;

std::string FindFontFile() {
  const char* family = std::getenv("PICMOOR_FONT");
  // An empty variable counts as unset.
  if (!family || !*family) family = "DejaVu Sans";
  std::string path;
  // A configuration of our own, released after the look-up, leaves the
  // library's global state to whoever else uses it.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return path;
  if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family))) {
    // Both substitutions must come before the match: they apply the configured aliases and fill in
    // what the pattern leaves open.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      FcChar8* file = nullptr;
      // The string belongs to the match, so it is copied into path before the match is destroyed.
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<char*>(file);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return path;
}

// Rounds a 26.6 fixed-point value to whole pels, halves upwards: 95 gives 127 >> 6 = 1, 96 gives
// 128 >> 6 = 2.
LONG Round26_6(FT_Pos value) { return static_cast<LONG>((value + 32) >> 6); }

}  // namespace

struct Font::Faces {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Faces() {
    // The face goes first, because closing the library also frees the faces opened from it.
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

// Defined here because destroying the unique_ptr needs the complete Faces type.
Font::~Font() = default;

Font* Font::Get(display::Scale scale) {
  // Fonts live as long as the process: their glyphs are handed out.
  static std::mutex mutex;
  static std::map<LONG, std::unique_ptr<Font>> fonts;
  std::lock_guard lock(mutex);
  // A failed load leaves a null entry behind, so later calls for that scale return null without
  // trying again. The lock is held through Load, so no other thread sees a half-loaded font.
  auto [it, made] = fonts.try_emplace(scale.Milli());
  if (made) {
    it->second.reset(new Font());
    if (!it->second->Load(scale)) it->second.reset();
  }
  return it->second.get();
}

bool Font::Load(display::Scale scale) {
  static const std::string file = FindFontFile();
  faces_ = std::make_unique<Faces>();
  if (FT_Init_FreeType(&faces_->library) != 0) return false;
  if (file.empty() || FT_New_Face(faces_->library, file.c_str(), 0, &faces_->face) != 0) return false;
  FT_Face face = faces_->face;
  // The size in 26.6 points at 72 dpi is the size in device pixels; a
  // fractional scale keeps its fraction.
  const auto size = static_cast<FT_F26Dot6>(std::lround(kPixelSize * 64 * scale.Factor()));
  if (FT_Set_Char_Size(face, 0, size, 72, 72) != 0) return false;

  const FT_Size_Metrics& m = face->size->metrics;
  // At a factor of 1.25 the size is 12 * 64 * 1.25 = 960, and the em height is 992 >> 6 = 15.
  info_.emHeight = static_cast<LONG>((size + 32) >> 6);
  info_.ascender = Round26_6(m.ascender);
  // FreeType counts the descender as negative below the baseline; FontInfo wants it positive.
  info_.descender = -Round26_6(m.descender);
  info_.maxAdvance = Round26_6(m.max_advance);
  // Needs the character size set above. Taking no mutex_ is fine here, as Get has not yet handed
  // this font out.
  const Glyph& x = GlyphFor(U'x');
  info_.xHeight = x.top;
  info_.averageWidth = x.advance;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->xAvgCharWidth > 0)
    info_.averageWidth = Round26_6(FT_MulFix(os2->xAvgCharWidth, m.x_scale));
  return true;
}

const Glyph& Font::GlyphFor(char32_t codepoint) {
  if (auto it = glyphs_.find(codepoint); it != glyphs_.end()) return it->second;
  // The entry exists before rendering, so a glyph that fails stays cached as an empty one with
  // advance 0. References to it survive later insertions, because an unordered_map does not move
  // its elements when it rehashes.
  Glyph& glyph = glyphs_[codepoint];
  FT_Face face = faces_->face;
  // Index 0 is the font's own "missing" box.
  FT_UInt index = FT_Get_Char_Index(face, codepoint);
  if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT) != 0 || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
    return glyph;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.width = static_cast<LONG>(bitmap.width);
  glyph.rows = static_cast<LONG>(bitmap.rows);
  glyph.advance = Round26_6(slot->advance.x);
  glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
  for (LONG r = 0; r < glyph.rows; ++r) {
    // Source rows are pitch bytes apart, which may be more than the width; the copy packs them
    // without gaps.
    const unsigned char* src = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
    std::copy(src, src + glyph.width, glyph.coverage.begin() + static_cast<ptrdiff_t>(r) * glyph.width);
  }
  return glyph;
}

std::vector<const Glyph*> Font::Shape(std::string_view utf8) {
  std::u32string text = DecodeUtf8(utf8);
  std::vector<const Glyph*> glyphs;
  glyphs.reserve(text.size());
  std::lock_guard lock(mutex_);
  for (char32_t c : text) glyphs.push_back(&GlyphFor(c));
  return glyphs;
}

LONG Font::Width(std::string_view utf8) {
  LONG width = 0;
  for (const Glyph* glyph : Shape(utf8)) width += glyph->advance;
  return width;
}

std::u32string DecodeUtf8(std::string_view utf8) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::u32string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    int length = 0;
    char32_t c = 0, minimum = 0;
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    } else if ((b0 & 0xE0) == 0xC0) {
      length = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      length = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      length = 4, c = b0 & 0x07, minimum = 0x10000;
    }
    // A stray continuation byte leaves length at 0 and is rejected here, as is a sequence cut off
    // by the end of the string.
    bool valid = length > 0 && i + length <= utf8.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto b = static_cast<unsigned char>(utf8[i + k]);
      if ((b & 0xC0) != 0x80) valid = false;
      // E2 82 AC starts with c = 2, becomes 0x82 and then 0x20AC.
      c = (c << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, values past Unicode's end and surrogates. C0 80 decodes to 0, below
    // the minimum of 0x80, so it is invalid.
    if (valid && (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
    if (valid) {
      out.push_back(c);
      i += length;
    } else {
      out.push_back(kReplacement);
      // Only one byte is skipped, so a valid character right after a broken lead byte is still
      // decoded.
      ++i;
    }
  }
  return out;
}

}  // namespace gpi
