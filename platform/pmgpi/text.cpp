// Text: anti-aliased glyphs blended onto what is there, in the current
// colour, from the baseline point.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "doscalls/thread_control.h"
#include "font.h"
#include "raster.h"

namespace {

// Draws strings glyph by glyph onto a canvas and answers text box and font metric queries. Drawing
// shapes the text with the unscaled font and, on a scaled canvas, a second time with a font made
// for that scale: the first layout moves the pen, the second supplies the coverage that is blended
// in. The two queries use the unscaled font alone, so their results do not depend on the canvas
// scale. A string is checked before it becomes a view, because the view takes its length
// unchecked.
std::string_view TextOf(LONG count, PCSZ text) { return std::string_view(text, static_cast<size_t>(count)); }

// Null text is accepted only with a count of 0. A negative count must stop here, since TextOf
// would turn it into a huge length.
bool ValidText(LONG count, PCSZ text) { return count >= 0 && (count == 0 || text); }

// Mixes the three low bytes separately; the top byte of the result is 0. Adding 127 rounds to the
// nearest value: src 255 over dst 0 at alpha 128 gives (32640 + 127) / 255 = 128.
inline uint32_t Blend(uint32_t dst, uint32_t src, uint32_t alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t d = (dst >> shift) & 0xFF, s = (src >> shift) & 0xFF;
    out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
  }
  return out;
}

// penX and baseY in device pixels.
void DrawGlyph(const gpi::Canvas& canvas, const gpi::Glyph& glyph, LONG penX, LONG baseY, uint32_t pel) {
  if (glyph.width == 0 || glyph.rows == 0) return;
  // Row r of the glyph lies at y = baseY + top - 1 - r: glyphs stand on the
  // baseline row, descenders go below it.
  const RECTL box{penX + glyph.left, baseY + glyph.top - glyph.rows, penX + glyph.left + glyph.width,
                  baseY + glyph.top};
  // The box is cut to each clip rectangle in turn. A partly covered pel lying in two of them would
  // be blended twice, so the rectangles must not overlap.
  for (const RECTL& clip : canvas.deviceClip) {
    const RECTL r = gpi::Intersect(box, clip);
    if (gpi::IsEmpty(r)) continue;
    for (LONG y = r.yBottom; y < r.yTop; ++y) {
      // Coverage is stored top row first while y grows upwards. With baseY 100, top 8 and 10 rows
      // the box spans y 98 to 107: y 107 reads row 0 and y 98 reads row 9.
      const uint8_t* coverage =
          &glyph.coverage[static_cast<size_t>(box.yTop - 1 - y) * glyph.width + (r.xLeft - box.xLeft)];
      uint32_t* dst = &canvas.At(r.xLeft, y);
      for (LONG x = r.xLeft; x < r.xRight; ++x, ++coverage, ++dst) {
        if (*coverage == 0) continue;
        *dst = *coverage == 255 ? pel : Blend(*dst, pel, *coverage);
      }
    }
  }
}

}  // namespace

LONG GpiCharStringAt(HPS hps, PPOINTL pptlPoint, LONG lCount, PCSZ pchString) {
  dos::Checkpoint();
  if (!pptlPoint || !ValidText(lCount, pchString)) return GPI_ERROR;
  gpi::Font* font = gpi::Font::Get();
  auto context = gpi::BeginDraw(hps);
  if (!font || !context) return GPI_ERROR;
  const gpi::Canvas& canvas = context->canvas;
  gpi::Font* deviceFont = canvas.scale.IsOne() ? font : gpi::Font::Get(canvas.scale);
  if (!deviceFont) return GPI_ERROR;
  const POINTL start = gpi::ToCanvas(canvas, *pptlPoint);
  const std::string_view text = TextOf(lCount, pchString);
  const std::vector<const gpi::Glyph*> laidOut = font->Shape(text);
  // The loop below indexes both lists with the same i, so both fonts must yield one glyph for the
  // same place in the text.
  const std::vector<const gpi::Glyph*> drawn = deviceFont == font ? laidOut : deviceFont->Shape(text);
  // Each glyph starts where the pel layout puts it, so text measured in pels
  // fits where it is drawn at any scale.
  LONG pen = start.x;
  const LONG baseline = canvas.scale.Edge(start.y);
  for (size_t i = 0; i < laidOut.size(); ++i) {
    // The pen stays in unscaled pels and is scaled afresh for each glyph, so rounding does not add
    // up along the line.
    DrawGlyph(canvas, *drawn[i], canvas.scale.Edge(pen), baseline, context->color);
    pen += laidOut[i]->advance;
  }
  std::lock_guard lock(context->ps->mutex);
  // The position is kept in the caller's coordinates, so only the distance travelled is added:
  // point x 10 with a pen going from 60 to 84 ends at 34.
  context->ps->position = POINTL{pptlPoint->x + (pen - start.x), pptlPoint->y};
  return GPI_OK;
}

BOOL GpiQueryTextBox(HPS hps, LONG lCount1, PCSZ pchString, LONG lCount2, PPOINTL aptlPoints) {
  dos::Checkpoint();
  if (!gpi::PresentationSpaces().Find(hps) || !ValidText(lCount1, pchString) || lCount2 < 0 ||
      (lCount2 > 0 && !aptlPoints))
    return FALSE;
  gpi::Font* font = gpi::Font::Get();
  if (!font) return FALSE;
  const LONG width = font->Width(TextOf(lCount1, pchString));
  const gpi::FontInfo& info = font->Info();
  // Corners are relative to the start point with y upwards, hence the negated descender. The last
  // point is where a following string would start.
  const POINTL box[TXTBOX_COUNT] = {
      {0, info.ascender}, {0, -info.descender}, {width, info.ascender}, {width, -info.descender}, {width, 0}};
  std::copy_n(box, std::min<LONG>(lCount2, TXTBOX_COUNT), aptlPoints);
  return TRUE;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, PFONTMETRICS pfmMetrics) {
  dos::Checkpoint();
  if (!gpi::PresentationSpaces().Find(hps) || lMetricsLength <= 0 || !pfmMetrics) return FALSE;
  gpi::Font* font = gpi::Font::Get();
  if (!font) return FALSE;
  const gpi::FontInfo& info = font->Info();
  const FONTMETRICS metrics{info.emHeight,    info.xHeight,      info.ascender, info.descender,
                            info.ascender + info.descender, info.averageWidth, info.maxAdvance};
  // A shorter length gets only the leading fields; a longer buffer keeps its tail unchanged.
  const size_t length = std::min(static_cast<size_t>(lMetricsLength), sizeof metrics);
  std::memcpy(pfmMetrics, &metrics, length);
  return TRUE;
}
