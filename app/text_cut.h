// Copying text into fixed fields without breaking a UTF-8 character.
#pragma once

#include <cstddef>

#include "os2types.h"

// The number of bytes of text[0..length) that fit in a field of width bytes
// (NUL included), cut back to the start of a character: a multi-byte UTF-8
// character is kept whole or not at all.
size_t FitAtCharBoundary(PCSZ text, size_t length, size_t width);

// Copies text[0..length) into field (width bytes, NUL included), cut as
// FitAtCharBoundary says, and terminates it.
VOID CopyCutText(PCHAR field, size_t width, PCSZ text, size_t length);

// Drops a UTF-8 character that a fixed-length copy cut short at the end of
// text (its lead byte without all of its continuation bytes).
VOID CutIncompleteCharacter(PCHAR text);
