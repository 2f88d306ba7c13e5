#include <cstring>

#include "app/text_cut.h"
#include "config/config.h"

namespace {

constexpr int kSettingsSection = 1;
constexpr int kMaskSection = 2;
constexpr int kObjectProgramSection = 3;
constexpr int kFolderProgramSection = 4;

CHAR LowerAscii(CHAR c) { return (c >= 'A' && c <= 'Z') ? static_cast<CHAR>(c - 'A' + 'a') : c; }

VOID ApplySetting(ULONG lineNumber, PCSZ line) {
  CHAR first = LowerAscii(line[0]);
  if (lineNumber == 0) {
    app.loaderPriority = first == 'h' ? PRIORITY_HIGH : first == 'n' ? PRIORITY_NORMAL : PRIORITY_LOW;
  } else if (lineNumber == 1) {
    app.openWithWps = first == 'w' ? 1 : 0;
  }
}

// A program line "name,command" into entry; false when the line has no comma.
BOOL StoreProgram(ProgramEntry& entry, PCHAR line) {
  PCHAR comma = std::strchr(line, ',');
  if (!comma) return FALSE;
  *comma = '\0';
  PCSZ command = comma + 1;
  CopyCutText(entry.name, sizeof entry.name, line, std::strlen(line));
  CopyCutText(entry.command, sizeof entry.command, command, std::strlen(command));
  return TRUE;
}

// One line, already NUL-terminated in place; lineNumber counts the lines
// that took effect in the current section.
VOID ParseLine(int section, ULONG& lineNumber, PCHAR line) {
  switch (section) {
    case kSettingsSection:
      ApplySetting(lineNumber, line);
      ++lineNumber;
      break;
    case kMaskSection:
      // Masks past the tenth have no slot and are dropped.
      if (lineNumber < MASK_COUNT) {
        CopyCutText(app.MaskTable[lineNumber], MASK_WIDTH, line, std::strlen(line));
        ++lineNumber;
      }
      break;
    case kObjectProgramSection:
    case kFolderProgramSection:
      if (lineNumber < PROGRAM_COUNT) {
        ULONG base = section == kObjectProgramSection ? 0 : FOLDER_PROGRAM_BASE;
        if (StoreProgram(app.ProgramTable[base + lineNumber], line)) ++lineNumber;
      }
      break;
    default:
      break;  // free text before the first section and past the fourth
  }
}

BOOL IsLineBreak(CHAR c) { return c == '\r' || c == '\n'; }

}  // namespace

VOID ParseConfigText(PCHAR text) {
  int section = 0;
  ULONG lineNumber = 0;
  PCHAR p = text;
  while (*p) {
    while (IsLineBreak(*p)) ++p;  // a run of CR and LF is one break
    if (!*p) break;
    PCHAR line = p;
    while (*p && !IsLineBreak(*p)) ++p;
    if (*p) *p++ = '\0';
    if (line[0] == ';') {
      ++section;
      lineNumber = 0;
    } else {
      ParseLine(section, lineNumber, line);
    }
  }
}
