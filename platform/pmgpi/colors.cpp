// Colour indices of the classic 16-colour palette, the RGB mode of the
// logical colour table, and the colour calls.
#include "doscalls/thread_control.h"
#include "objects.h"

namespace gpi {

namespace {

// Turns the API's colour numbers into 0xRRGGBB pels. ColorState::ToPel asks in a fixed order:
// overrides loaded by GpiCreateLogColorTable win, then RGB mode takes a non-negative number as the
// colour itself, and the rest goes to the fixed palette and the special values. GpiSetColor and
// GpiSetBackColor store the number, not the pel, so what ToPel makes of it follows later changes
// to the table. The space's mutex guards the table and both colours.
constexpr uint32_t kPalette[16] = {
    0xFFFFFF,  // CLR_BACKGROUND: white on every presentation space here
    0x0000FF,  // CLR_BLUE
    0xFF0000,  // CLR_RED
    0xFF00FF,  // CLR_PINK
    0x00FF00,  // CLR_GREEN
    0x00FFFF,  // CLR_CYAN
    0xFFFF00,  // CLR_YELLOW
    0x000000,  // CLR_NEUTRAL
    0x808080,  // CLR_DARKGRAY
    0x000080,  // CLR_DARKBLUE
    0x800000,  // CLR_DARKRED
    0x800080,  // CLR_DARKPINK
    0x008000,  // CLR_DARKGREEN
    0x008080,  // CLR_DARKCYAN
    0x808000,  // CLR_BROWN
    0xCCCCCC,  // CLR_PALEGRAY
};

bool IsValidColor(LONG color, bool rgb) {
  // The negative special values are valid in both modes. The number 16 is not: RGB mode takes it
  // as 0x000010, index mode refuses it.
  if (color >= CLR_FALSE && color < 0) return true;
  if (rgb) return color >= 0 && color <= 0xFFFFFF;
  return color >= 0 && color < 16;
}

}  // namespace

uint32_t ColorIndexToPel(LONG color) {
  switch (color) {
    case CLR_FALSE:
      return 0x000000;
    case CLR_TRUE:
      return 0xFFFFFF;
    case CLR_DEFAULT:
    case CLR_BLACK:
      return 0x000000;
    case CLR_WHITE:
      return 0xFFFFFF;
    default:
      // CLR_BACKGROUND comes through here and gives white. A number outside the palette gives
      // black instead of an error.
      if (color >= 0 && color < 16) return kPalette[color];
      return 0x000000;
  }
}

uint32_t ColorState::ToPel(LONG color) const {
  // Looked up first, so an override also applies in RGB mode and can replace a special value.
  if (auto it = overrides.find(color); it != overrides.end()) return it->second;
  // Here 2 means 0x000002, where index mode would give red, 0xFF0000. Negative numbers pass on, so
  // that CLR_DEFAULT and the like keep their meaning.
  if (rgb && color >= 0) return static_cast<uint32_t>(color) & 0xFFFFFF;
  return ColorIndexToPel(color);
}

uint32_t ColorToPel(HPS hps, LONG color) {
  auto ps = PresentationSpaces().Find(hps);
  if (!ps) return ColorIndexToPel(color);
  std::lock_guard lock(ps->mutex);
  return ps->colors.ToPel(color);
}

}  // namespace gpi

using gpi::PresentationSpaces;

BOOL GpiSetColor(HPS hps, LONG lColor) {
  dos::Checkpoint();
  auto ps = PresentationSpaces().Find(hps);
  if (!ps) return FALSE;
  std::lock_guard lock(ps->mutex);
  // An index beyond the palette, such as 20, is accepted once the table has an override for it.
  if (!gpi::IsValidColor(lColor, ps->colors.rgb) && !ps->colors.overrides.count(lColor)) return FALSE;
  ps->color = lColor;
  return TRUE;
}

LONG GpiQueryColor(HPS hps) {
  dos::Checkpoint();
  auto ps = PresentationSpaces().Find(hps);
  if (!ps) return CLR_ERROR;
  std::lock_guard lock(ps->mutex);
  return ps->color;
}

BOOL GpiSetBackColor(HPS hps, LONG lColor) {
  dos::Checkpoint();
  auto ps = PresentationSpaces().Find(hps);
  if (!ps) return FALSE;
  std::lock_guard lock(ps->mutex);
  if (!gpi::IsValidColor(lColor, ps->colors.rgb) && !ps->colors.overrides.count(lColor)) return FALSE;
  ps->backColor = lColor;
  return TRUE;
}

LONG GpiQueryBackColor(HPS hps) {
  dos::Checkpoint();
  auto ps = PresentationSpaces().Find(hps);
  if (!ps) return CLR_ERROR;
  std::lock_guard lock(ps->mutex);
  return ps->backColor;
}

BOOL GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount, PLONG alTable) {
  dos::Checkpoint();
  auto ps = PresentationSpaces().Find(hps);
  if (!ps) return FALSE;
  std::lock_guard lock(ps->mutex);
  // The reset comes before the format is looked at, so it holds even when the call then returns
  // FALSE. Both colours go back as well, as their old numbers may mean nothing in the new table.
  if (flOptions & LCOL_RESET) {
    ps->colors = gpi::ColorState{};
    ps->color = CLR_DEFAULT;
    ps->backColor = CLR_BACKGROUND;
  }
  switch (lFormat) {
    case LCOLF_RGB:
      // Existing overrides stay and still win; loading more of them later does not leave RGB mode.
      ps->colors.rgb = true;
      return TRUE;
    case LCOLF_INDRGB:
      // Pairs of index and 0xRRGGBB value.
      if (lCount < 0 || lCount % 2 != 0 || (lCount > 0 && !alTable)) return FALSE;
      // lCount counts LONGs, not pairs: {20, 0x112233, 21, 0x445566} has a count of 4 and sets two
      // colours. The last value wins for a repeated index.
      for (LONG i = 0; i < lCount; i += 2) ps->colors.overrides[alTable[i]] = alTable[i + 1] & 0xFFFFFF;
      return TRUE;
    case LCOLF_CONSECRGB:
      if (lCount < 0 || (lCount > 0 && !alTable)) return FALSE;
      // With lStart 16 and lCount 3 this sets 16, 17 and 18, and leaves other overrides alone.
      for (LONG i = 0; i < lCount; ++i) ps->colors.overrides[lStart + i] = alTable[i] & 0xFFFFFF;
      return TRUE;
    default:
      return FALSE;
  }
}
