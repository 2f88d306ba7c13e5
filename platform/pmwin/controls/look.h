// The one look shared by every control: 3-D bevels on pale grey, mnemonic
// underlines, greyed disabled text, focus rectangles and arrow glyphs.
#pragma once

#include <string>
#include <string_view>

#include "pmwin/pmwin.h"

namespace look {

RECTL Rect(LONG x0, LONG y0, LONG x1, LONG y1);
void Fill(HPS hps, const RECTL& r, LONG color);
// A one-pel outline inside r.
void Outline(HPS hps, const RECTL& r, LONG color);
// Two-colour edge of width w inside r: topLeft on the upper and left sides.
void Edge(HPS hps, const RECTL& r, LONG topLeft, LONG bottomRight, LONG w = 1);
// A raised face (button, menu); returns the rectangle inside the bevel.
RECTL Raised(HPS hps, const RECTL& r, bool blackOutline, bool pressed = false);
// A sunken well (entry field, list box); returns the rectangle inside.
RECTL Sunken(HPS hps, const RECTL& r);
void DottedOutline(HPS hps, const RECTL& r, LONG color);
// The light checked pattern of a scroll bar's track.
void Dither(HPS hps, const RECTL& r);

enum class Arrow { Up, Down, Left, Right };
// A filled triangle centred in r.
void DrawArrow(HPS hps, const RECTL& r, Arrow dir, LONG color);
void CheckMark(HPS hps, const RECTL& r, LONG color);

struct Font {
  LONG ascender = 12;
  LONG descender = 4;
  LONG height = 16;
};
Font FontOf(HPS hps);
// Row height of lists and menus: the font's height, at least 16 pels.
LONG RowHeight(HPS hps);

LONG TextWidth(HPS hps, std::string_view text);
void Text(HPS hps, LONG x, LONG baseline, std::string_view text, LONG color);
// Baseline that centres one line of text vertically in r.
LONG Baseline(HPS hps, const RECTL& r);

// "~" marks the mnemonic that follows it; "~~" is a plain tilde.
std::string StripMnemonic(std::string_view text);
// The mnemonic character (lower-cased), or 0.
char MnemonicOf(std::string_view text);
LONG MnemonicTextWidth(HPS hps, std::string_view text);
void MnemonicText(HPS hps, LONG x, LONG baseline, std::string_view text, LONG color);

}  // namespace look
