#include "app/text_cut.h"

#include <cstring>

namespace {

UCHAR Byte(PCSZ text, size_t i) { return static_cast<UCHAR>(text[i]); }
bool IsContinuation(UCHAR b) { return (b & 0xC0) == 0x80; }

// Length of the sequence that a lead byte opens, 1 for anything else.
size_t SequenceLength(UCHAR lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

size_t FitAtCharBoundary(PCSZ text, size_t length, size_t width) {
  if (width == 0) return 0;
  if (length < width) return length;
  size_t keep = width - 1;
  // Find the lead byte of the character that the cut falls into, if any.
  size_t lead = keep;
  while (lead > 0 && keep - lead < 3 && IsContinuation(Byte(text, lead))) --lead;
  if (lead < keep && lead + SequenceLength(Byte(text, lead)) > keep) return lead;
  return keep;  // the cut falls between characters (or into malformed text)
}

VOID CopyCutText(PCHAR field, size_t width, PCSZ text, size_t length) {
  if (width == 0) return;
  size_t n = FitAtCharBoundary(text, length, width);
  std::memmove(field, text, n);
  field[n] = '\0';
}

VOID CutIncompleteCharacter(PCHAR text) {
  size_t length = std::strlen(text);
  // The width one past the end keeps the text whole unless its last
  // character is short of bytes.
  size_t lead = length;
  while (lead > 0 && length - lead < 3 && IsContinuation(Byte(text, lead - 1))) --lead;
  if (lead == 0) return;
  --lead;  // the byte before the continuations: the lead, if any
  UCHAR b = Byte(text, lead);
  if (b >= 0xC0 && lead + SequenceLength(b) > length) text[lead] = '\0';
}
