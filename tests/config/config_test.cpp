/*
 * Feeds configuration texts to ParseConfigText and compares what it leaves in the global app with
 * the expected settings and tables. Every case resets app, parses a writable copy of its text and
 * reads the tables back through helpers that stop at the first empty entry. Entries behind such a
 * gap are invisible to the helpers, so the last test looks at the slots directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"

using namespace std::string_literals;

namespace {

struct Program {
  std::string name;
  std::string command;
};

// The defaults equal those set by ResetState, so a case with {} expects the parser to change
// nothing.
struct Expected {
  int priority = PRIORITY_NORMAL;
  int openWithWps = 1;
  std::vector<std::string> masks;
  std::vector<Program> objectPrograms;
  std::vector<Program> folderPrograms;
};

struct ConfigCase {
  const char* what;
  std::string text;
  Expected expected;
};

// app outlives each case; without the reset, masks and programs of one text would show up in the
// next.
VOID ResetState() {
  app = AppState{};
  app.loaderPriority = PRIORITY_NORMAL;
  app.openWithWps = 1;
}

// The entries of a list up to its first empty one, as the program reads it.
std::vector<std::string> Masks() {
  std::vector<std::string> masks;
  for (int i = 0; i < MASK_COUNT && app.MaskTable[i][0]; ++i) masks.emplace_back(app.MaskTable[i]);
  return masks;
}

// Object and folder programs share one table: base is 0 for the first group and
// FOLDER_PROGRAM_BASE for the second.
std::vector<Program> Programs(int base) {
  std::vector<Program> programs;
  for (int i = 0; i < PROGRAM_COUNT && app.ProgramTable[base + i].name[0]; ++i)
    programs.push_back({app.ProgramTable[base + i].name, app.ProgramTable[base + i].command});
  return programs;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// NumberedLines("P", 2, ",p") gives "P0,p" and "P1,p", each with a line end. NumberedMasks and
// NumberedPrograms build the entries expected from such lines.
std::string NumberedLines(const std::string& prefix, int n, const std::string& suffix = "") {
  std::string out;
  for (int i = 0; i < n; ++i) out += prefix + std::to_string(i) + suffix + "\n";
  return out;
}

std::vector<std::string> NumberedMasks(int n) {
  std::vector<std::string> masks;
  for (int i = 0; i < n; ++i) masks.push_back("*." + std::to_string(i));
  return masks;
}

std::vector<Program> NumberedPrograms(const std::string& name, const std::string& command, int n) {
  std::vector<Program> programs;
  for (int i = 0; i < n; ++i) programs.push_back({name + std::to_string(i), command});
  return programs;
}

// One character of three bytes in UTF-8, used to place a cut in the middle of a character.
const std::string kEuro = "\xE2\x82\xAC";

// The cutting cases rest on limits of 31 bytes for masks and names and 299 for commands. 30
// letters and the euro sign make 33 bytes; a cut at 31 would keep one byte of the sign, so the
// whole sign goes and 30 remain. Likewise 29 + 3 leaves 29 and 298 + 3 leaves 298.
std::vector<ConfigCase> Cases() {
  // In the settings the first character decides, in either case: N is Normal, H is High, anything
  // else Low. On the second line a W gives 1, while "program" and a leading blank give 0. The NUL
  // case needs the s suffix, since a plain literal would end at the NUL before the parser's input
  // is built.
  return {
      {"empty file", "", {}},
      {"only line ends", "\r\n\n\r\r\n", {}},
      {"the worked example",
       "any text\r\n;settings\r\nNormal\r\nprogram\r\n;masks\r\n*.jpg\r\n*.bmp\r\n;object programs\r\n"
       "Viewer,view.exe\r\nEditor,edit.exe /e\r\n;folder programs\r\nShell,cmd.exe /k dir\r\n",
       {PRIORITY_NORMAL, 0, {"*.jpg", "*.bmp"}, {{"Viewer", "view.exe"}, {"Editor", "edit.exe /e"}},
        {{"Shell", "cmd.exe /k dir"}}}},
      {"mixed line ends and a last line without one",
       ";s\nhigh\r\nwps\r;m\r\n*.a\n\n\r\r*.b\r;o\nV,v",
       {PRIORITY_HIGH, 1, {"*.a", "*.b"}, {{"V", "v"}}, {}}},
      {"empty lines do not shift the settings", ";\n\n\nh\n\n\r\nprogram\n", {PRIORITY_HIGH, 0, {}, {}, {}}},
      {"a single settings line keeps the open action", ";\nLow\n", {PRIORITY_LOW, 1, {}, {}, {}}},
      {"any other first letter is Low", ";\nidle\n", {PRIORITY_LOW, 1, {}, {}, {}}},
      {"upper case N is Normal, later settings lines are ignored", ";\nN\nW\nhigh\nx\n",
       {PRIORITY_NORMAL, 1, {}, {}, {}}},
      {"a blank first character is not a letter", ";\n high\n wps\n", {PRIORITY_LOW, 0, {}, {}, {}}},
      {"text before the first section is ignored", "high\n*.x\nA,b\n", {}},
      {"sections past the fourth are ignored", ";\n;\n;\n;\n;\nhigh\nX,y\n", {}},
      {"two section lines in a row leave a section empty", ";\n;\n;\nV,view\n",
       {PRIORITY_NORMAL, 1, {}, {{"V", "view"}}, {}}},
      {"masks keep blanks and semicolons inside", ";\n;\n*.bmp \n *.a;b\n",
       {PRIORITY_NORMAL, 1, {"*.bmp ", " *.a;b"}, {}, {}}},
      {"program lines without a comma take no slot", ";\n;\n;\nnothing here\nV,view\nno comma\nE,edit,x,y\n",
       {PRIORITY_NORMAL, 1, {}, {{"V", "view"}, {"E", "edit,x,y"}}, {}}},
      {"a line ending with its comma has an empty command", ";\n;\n;\nV,\n", {PRIORITY_NORMAL, 1, {}, {{"V", ""}}, {}}},
      {"a blank after the comma stays in the command", ";\n;\n;\nV, view\n",
       {PRIORITY_NORMAL, 1, {}, {{"V", " view"}}, {}}},
      {"a NUL ends the text", ";\nhigh\n;\n*.a\n\0*.b\n"s, {PRIORITY_HIGH, 1, {"*.a"}, {}, {}}},
      {"lines past the tenth of a list are dropped",
       ";\n;\n" + NumberedLines("*.", 12) + ";\n" + NumberedLines("P", 11, ",p") + ";\n" + NumberedLines("F", 10, ",f"),
       {PRIORITY_NORMAL, 1, NumberedMasks(10), NumberedPrograms("P", "p", 10), NumberedPrograms("F", "f", 10)}},
      {"long fields are cut to their width",
       ";\n;\n" + Repeat("m", 40) + "\n;\n" + Repeat("n", 40) + "," + Repeat("c", 310) + "\n",
       {PRIORITY_NORMAL, 1, {Repeat("m", 31)}, {{Repeat("n", 31), Repeat("c", 299)}}, {}}},
      {"long UTF-8 fields are cut at a character boundary",
       ";\n;\n" + Repeat("m", 30) + kEuro + "\n;\n" + Repeat("n", 29) + kEuro + "," + Repeat("c", 298) + kEuro + "\n",
       {PRIORITY_NORMAL, 1, {Repeat("m", 30)}, {{Repeat("n", 29), Repeat("c", 298)}}, {}}},
  };
}

TEST(ParseConfigText, FillsSettingsAndTables) {
  for (const ConfigCase& c : Cases()) {
    ResetState();
    // The parser takes a non-const pointer, so it gets a copy of its own. The copy keeps an
    // embedded NUL, and the NUL added next ends the text even when the case is empty.
    std::vector<char> buffer(c.text.begin(), c.text.end());
    buffer.push_back('\0');
    ParseConfigText(buffer.data());
    SCOPED_TRACE(c.what);
    EXPECT_EQ(app.loaderPriority, c.expected.priority);
    EXPECT_EQ(app.openWithWps, c.expected.openWithWps);
    EXPECT_EQ(Masks(), c.expected.masks);
    std::vector<Program> objects = Programs(0);
    std::vector<Program> folders = Programs(FOLDER_PROGRAM_BASE);
    // The sizes have to agree before the loop indexes the expected list. A mismatch ends the whole
    // test, and later cases do not run.
    ASSERT_EQ(objects.size(), c.expected.objectPrograms.size());
    // Program has no comparison operator, so its fields are compared one by one.
    for (size_t i = 0; i < objects.size(); ++i) {
      EXPECT_EQ(objects[i].name, c.expected.objectPrograms[i].name);
      EXPECT_EQ(objects[i].command, c.expected.objectPrograms[i].command);
    }
    ASSERT_EQ(folders.size(), c.expected.folderPrograms.size());
    for (size_t i = 0; i < folders.size(); ++i) {
      EXPECT_EQ(folders[i].name, c.expected.folderPrograms[i].name);
      EXPECT_EQ(folders[i].command, c.expected.folderPrograms[i].command);
    }
  }
}

// A line that begins with its comma takes a slot with an empty name: the
// list ends there for its readers, but the command is stored.
TEST(ParseConfigText, LeadingCommaTakesASlotWithAnEmptyName) {
  ResetState();
  // An array rather than a pointer to a literal, because the parser needs writable text.
  char text[] = ";\n;\n;\n,first\nV,view\n;\n,folder\n";
  ParseConfigText(text);
  EXPECT_STREQ(app.ProgramTable[0].name, "");
  EXPECT_STREQ(app.ProgramTable[0].command, "first");
  // The nameless line has used up slot 0, so the next program goes to slot 1.
  EXPECT_STREQ(app.ProgramTable[1].name, "V");
  EXPECT_STREQ(app.ProgramTable[FOLDER_PROGRAM_BASE].command, "folder");
  // The reader stops at the empty name in slot 0 and never gets to V in slot 1.
  EXPECT_TRUE(Programs(0).empty());
}

}  // namespace
