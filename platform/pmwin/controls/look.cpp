/*
 * Draws the parts that controls share (bevels, glyphs, arrows and text) into a caller's
 * presentation space. Every shape ends in Fill, which drops empty rectangles, so shapes are sums
 * of small solid rectangles that may shrink to nothing. Coordinates follow Presentation Manager: y
 * grows upward, and a rectangle's right and top edges lie just outside it. Raised and Sunken
 * return what is left inside the bevel, to be drawn in next. Text is placed by its baseline, which
 * Baseline works out, and marked text is stripped before it is measured or drawn so that both
 * agree.
 */
#include "pmwin/controls/look.h"

#include <algorithm>
#include <cctype>

namespace look {

RECTL Rect(LONG x0, LONG y0, LONG x1, LONG y1) { return RECTL{x0, y0, x1, y1}; }

void Fill(HPS hps, const RECTL& r, LONG color) {
  // Insetting a small rectangle can turn it inside out: 3 pels wide, inset by 2 on both sides,
  // gives right = left - 1. Such rectangles are dropped here, so callers need not check.
  if (r.xRight <= r.xLeft || r.yTop <= r.yBottom) return;
  RECTL copy = r;
  WinFillRect(hps, &copy, color);
}

void Outline(HPS hps, const RECTL& r, LONG color) { Edge(hps, r, color, color); }

void Edge(HPS hps, const RECTL& r, LONG topLeft, LONG bottomRight, LONG w) {
  for (LONG i = 0; i < w; ++i) {
    const LONG x0 = r.xLeft + i, y0 = r.yBottom + i, x1 = r.xRight - i, y1 = r.yTop - i;
    // The bottom and right strips take their full length while the top and left ones stop a pel
    // short, so the lower-left and upper-right corners stay in the bottomRight colour.
    Fill(hps, Rect(x0, y0, x1, y0 + 1), bottomRight);
    Fill(hps, Rect(x1 - 1, y0, x1, y1), bottomRight);
    Fill(hps, Rect(x0, y1 - 1, x1 - 1, y1), topLeft);
    Fill(hps, Rect(x0, y0 + 1, x0 + 1, y1), topLeft);
  }
}

// The inset is the outline plus the bevel: a 20 by 20 rectangle with a black outline returns
// 3..17, or 2..18 when pressed, since the pressed edge is one pel wide rather than two.
RECTL Raised(HPS hps, const RECTL& r, bool blackOutline, bool pressed) {
  RECTL in = r;
  if (blackOutline) {
    Outline(hps, in, CLR_BLACK);
    in = Rect(in.xLeft + 1, in.yBottom + 1, in.xRight - 1, in.yTop - 1);
  }
  if (pressed) {
    Edge(hps, in, CLR_DARKGRAY, CLR_PALEGRAY, 1);
  } else {
    Edge(hps, in, CLR_WHITE, CLR_DARKGRAY, 2);
  }
  in = Rect(in.xLeft + (pressed ? 1 : 2), in.yBottom + (pressed ? 1 : 2), in.xRight - (pressed ? 1 : 2),
            in.yTop - (pressed ? 1 : 2));
  Fill(hps, in, CLR_PALEGRAY);
  return in;
}

// Only the two rings are drawn; the returned inside, two pels in, is left for the caller to fill.
RECTL Sunken(HPS hps, const RECTL& r) {
  Edge(hps, r, CLR_DARKGRAY, CLR_WHITE, 1);
  RECTL in = Rect(r.xLeft + 1, r.yBottom + 1, r.xRight - 1, r.yTop - 1);
  Edge(hps, in, CLR_BLACK, CLR_PALEGRAY, 1);
  return Rect(in.xLeft + 1, in.yBottom + 1, in.xRight - 1, in.yTop - 1);
}

void DottedOutline(HPS hps, const RECTL& r, LONG color) {
  for (LONG x = r.xLeft; x < r.xRight; x += 2) {
    Fill(hps, Rect(x, r.yBottom, x + 1, r.yBottom + 1), color);
    Fill(hps, Rect(x, r.yTop - 1, x + 1, r.yTop), color);
  }
  for (LONG y = r.yBottom; y < r.yTop; y += 2) {
    Fill(hps, Rect(r.xLeft, y, r.xLeft + 1, y + 1), color);
    Fill(hps, Rect(r.xRight - 1, y, r.xRight, y + 1), color);
  }
}

void Dither(HPS hps, const RECTL& r) {
  Fill(hps, r, CLR_PALEGRAY);
  for (LONG y = r.yBottom; y < r.yTop; ++y) {
    // White pels are those where x + y is even, whatever the rectangle: left 3, row 4 starts at x
    // = 4. Neighbouring areas therefore join without a seam.
    for (LONG x = r.xLeft + ((y + r.xLeft) & 1); x < r.xRight; x += 2) Fill(hps, Rect(x, y, x + 1, y + 1), CLR_WHITE);
  }
}

void DrawArrow(HPS hps, const RECTL& r, Arrow dir, LONG color) {
  const LONG w = r.xRight - r.xLeft, h = r.yTop - r.yBottom;
  const LONG size = std::max<LONG>(2, std::min(w, h) / 3);  // rows of the triangle
  const LONG cx = r.xLeft + w / 2, cy = r.yBottom + h / 2;
  for (LONG i = 0; i < size; ++i) {
    // A row is 2 * half + 1 pels wide: with size 5 the rows run 9, 7, 5, 3, 1.
    const LONG half = size - 1 - i;  // i = 0 is the wide base
    switch (dir) {
      case Arrow::Down:
        Fill(hps, Rect(cx - half - 1, cy + size / 2 - i, cx + half, cy + size / 2 - i + 1), color);
        break;
      case Arrow::Up:
        Fill(hps, Rect(cx - half - 1, cy - size / 2 + i, cx + half, cy - size / 2 + i + 1), color);
        break;
      case Arrow::Right:
        Fill(hps, Rect(cx - size / 2 + i, cy - half - 1, cx - size / 2 + i + 1, cy + half), color);
        break;
      case Arrow::Left:
        Fill(hps, Rect(cx + size / 2 - i, cy - half - 1, cx + size / 2 - i + 1, cy + half), color);
        break;
    }
  }
}

void CheckMark(HPS hps, const RECTL& r, LONG color) {
  // A two-pel thick tick: a short stroke down to the right, then a long one up.
  const LONG x = r.xLeft + (r.xRight - r.xLeft - 9) / 2;
  const LONG y = r.yBottom + (r.yTop - r.yBottom - 7) / 2;
  for (LONG i = 0; i < 3; ++i) Fill(hps, Rect(x + i, y + 3 - i, x + i + 1, y + 5 - i), color);
  for (LONG i = 0; i < 6; ++i) Fill(hps, Rect(x + 3 + i, y + 1 + i, x + 4 + i, y + 3 + i), color);
}

Font FontOf(HPS hps) {
  Font f;
  // If the query fails or reports no height, f keeps the defaults of Font, so the height is
  // positive either way.
  FONTMETRICS fm{};
  if (GpiQueryFontMetrics(hps, sizeof fm, &fm) && fm.lMaxBaselineExt > 0) {
    f.ascender = fm.lMaxAscender;
    f.descender = fm.lMaxDescender;
    f.height = fm.lMaxBaselineExt;
  }
  return f;
}

LONG RowHeight(HPS hps) { return std::max<LONG>(16, FontOf(hps).height); }

LONG TextWidth(HPS hps, std::string_view text) {
  if (text.empty()) return 0;
  POINTL box[TXTBOX_COUNT] = {};
  if (!GpiQueryTextBox(hps, static_cast<LONG>(text.size()), text.data(), TXTBOX_COUNT, box)) {
    return static_cast<LONG>(text.size()) * 7;
  }
  // The concatenation point is where the next character would start, so a prefix's width gives the
  // place of the character after it; MnemonicText relies on that.
  return box[TXTBOX_CONCAT].x;
}

void Text(HPS hps, LONG x, LONG baseline, std::string_view text, LONG color) {
  if (text.empty()) return;
  GpiSetColor(hps, color);
  POINTL pt{x, baseline};
  GpiCharStringAt(hps, &pt, static_cast<LONG>(text.size()), text.data());
}

LONG Baseline(HPS hps, const RECTL& r) {
  const Font f = FontOf(hps);
  // With a row of 0..20, ascender 12 and descender 4 this gives 2 + 4 = 6, so the text spans
  // 2..18.
  return r.yBottom + (r.yTop - r.yBottom - f.ascender - f.descender) / 2 + f.descender;
}

std::string StripMnemonic(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The byte after a tilde is copied whatever it is: "~File" gives "File", "a~~b" gives "a~b". A
    // lone tilde at the end is dropped.
    if (text[i] == '~' && i + 1 < text.size()) {
      ++i;
    } else if (text[i] == '~') {
      continue;
    }
    out += text[i];
  }
  return out;
}

char MnemonicOf(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '~') {
      if (text[i + 1] == '~') {
        ++i;
        continue;
      }
      return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
  }
  return 0;
}

LONG MnemonicTextWidth(HPS hps, std::string_view text) { return TextWidth(hps, StripMnemonic(text)); }

void MnemonicText(HPS hps, LONG x, LONG baseline, std::string_view text, LONG color) {
  const std::string plain = StripMnemonic(text);
  Text(hps, x, baseline, plain, color);
  // Find where the mnemonic lands in the plain text to underline it.
  size_t plainPos = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '~' && text[i + 1] != '~') {
      const LONG x0 = x + TextWidth(hps, std::string_view(plain).substr(0, plainPos));
      const LONG x1 = x + TextWidth(hps, std::string_view(plain).substr(0, plainPos + 1));
      // At least one pel wide, even if both prefixes measure the same.
      Fill(hps, Rect(x0, baseline - 2, std::max(x1, x0 + 1), baseline - 1), color);
      return;
    }
    // "~~" takes two places in text but one in plain, so i skips one more than plainPos.
    if (text[i] == '~') ++i;
    ++plainPos;
  }
}

}  // namespace look
