// Configured programs started from the Open button and the context menu, as
// real child processes that record what they received.
#include "program_fixture.h"

namespace preview_test {
namespace {

// Drives the program by mouse and keyboard and reads the outcome from two sides: the sessions
// listed in the dump, and the records that the started children leave under root_/records.
class Launch : public ProgramTest {
 protected:
  void ClickOpen() {
    json dump = Dump();
    // The rectangle holds x, y, width and height, so the click lands in the middle of the button,
    // whether it is enabled or not.
    std::vector<long> r = Rect(FindWindow(dump, "WC_BUTTON", ID_OPEN));
    Ok("click 1 " + std::to_string(r[0] + r[2] / 2) + " " + std::to_string(r[1] + r[3] / 2));
    Wait();
  }
  // Selects entry `index` of the file list by keyboard, waiting for each load.
  void SelectEntry(size_t index) {
    // Home gives a fixed start, so index is the number of Downs. Each load must end before the
    // next key, since the file list swallows keys during a load.
    Ok("key Home");
    Wait();
    for (size_t i = 0; i < index; ++i) {
      Ok("key Down");
      Wait();
    }
  }
  std::vector<std::string> ListedFiles() {
    json dump = Dump();
    return FindWindow(dump, "WC_LISTBOX", ID_FILES)["items"].get<std::vector<std::string>>();
  }
};

TEST_F(Launch, OpenButtonStartsTheShownProgramOnTheSelectedFile) {
  struct Case {
    const char* what;
    std::string parameters;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"bare command", "", {"a.bmp"}},
      {"leading parameters", " -x --mode=1", {"-x", "--mode=1", "a.bmp"}},
  };
  AddQuadrantImage("a.bmp", 8, 8);
  size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config config;
    // The second program makes the button's choice visible: the record must come from the first
    // one, which is the one shown at the start.
    config.objectPrograms = {{"Recorder", RecorderPath() + c.parameters}, {"Other", "false"}};
    Start(config);
    ClickOpen();
    EXPECT_TRUE(Dump()["sessions"].empty()) << "nothing selected, the button is disabled";
    SelectEntry(0);
    ClickOpen();
    std::vector<Record> records = WaitForRecords(++runs);
    ASSERT_EQ(records.size(), runs);
    EXPECT_EQ(records.back().argv, c.argv);
    // The bare name a.bmp in argv is enough because the child runs in the pictures folder.
    EXPECT_EQ(fs::path(records.back().cwd), fs::path(PicsFolder()));
    // Removing the records lets the next round count from zero again, so records.back() is the
    // single record of that round.
    fs::remove_all(root_ / "records");
    fs::create_directories(root_ / "records");
    runs = 0;
    EXPECT_EQ(Session().Finish(), 0);
    session_.reset();
  }
}

// Blanks, quotes, backslashes and shell characters must arrive unchanged. A leading dash is the
// exception: "-rf.bmp" is passed as "./-rf.bmp", so that the program cannot take it for an option.
TEST_F(Launch, FileNamesReachTheProgramAsExactlyOneArgument) {
  const std::vector<std::string> names = {"my holiday photo.bmp", "say \"cheese\".bmp", "-rf.bmp",
                                          "$(touch pwned);`touch pwned2`&|<x>.bmp", "back\\\\slash\".bmp"};
  for (const std::string& name : names) AddFile(name, {'x'});
  Config config;
  config.objectPrograms = {{"Recorder", RecorderPath()}};
  Start(config);
  // The list may be ordered differently from names, so the expected argument is taken from the
  // listed entry at the same index.
  std::vector<std::string> listed = ListedFiles();
  size_t runs = 0;
  for (size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(listed[i]);
    SelectEntry(i);
    ClickOpen();
    // Records pile up here, so after entry i there must be i + 1 of them.
    std::vector<Record> records = WaitForRecords(++runs);
    ASSERT_EQ(records.size(), runs);
    // The newest record is the one not seen before: match by content.
    bool found = false;
    const std::string expected = listed[i][0] == '-' ? "./" + listed[i] : listed[i];
    for (const Record& r : records) found |= r.argv == std::vector<std::string>{expected};
    EXPECT_TRUE(found) << "expected the single argument " << expected;
  }
  // Had a shell seen the name, its touch commands would have left these files in the working
  // folder.
  EXPECT_FALSE(fs::exists(root_ / "pics" / "pwned"));
  EXPECT_FALSE(fs::exists(root_ / "pics" / "pwned2"));
}

TEST_F(Launch, NothingStartsWithoutAProgram) {
  AddQuadrantImage("a.bmp", 8, 8);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> programs;
  };
  const Case cases[] = {
      {"no programs", {}},
      {"a program that does not exist", {{"Missing", "no-such-program-anywhere"}}},
      {"a command that begins with a blank", {{"Blank", " " + RecorderPath()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config config;
    config.objectPrograms = c.programs;
    Start(config);
    SelectEntry(0);
    ClickOpen();
    EXPECT_TRUE(Dump()["sessions"].empty());
    EXPECT_EQ(Session().Finish(), 0);
    session_.reset();
  }
  // Nothing clears the records between the rounds, so this one check covers all three cases.
  EXPECT_TRUE(WaitForRecords(0).empty());
}

TEST_F(Launch, TenProgramsStartTheFirstAndMenuItemsTheirOwn) {
  AddQuadrantImage("a.bmp", 8, 8);
  Config config;
  // This action makes the first configured program the default of both submenus.
  config.action = "Program";
  for (int i = 0; i < 10; ++i) config.objectPrograms.push_back({"P" + std::to_string(i), RecorderPath() + " object" + std::to_string(i)});
  config.folderPrograms = {{"Folder", RecorderPath() + " folder"}};
  Start(config);
  json spin = Dump();
  EXPECT_EQ(FindWindow(spin, "WC_SPINBUTTON", ID_PROGRAMS)["values"].size(), 10u);
  SelectEntry(0);
  ClickOpen();
  ASSERT_EQ(WaitForRecords(1).size(), 1u);
  EXPECT_EQ(WaitForRecords(1)[0].argv, (std::vector<std::string>{"object0", "a.bmp"}));

  json dump = Dump();
  std::vector<long> r = Rect(FindWindow(dump, "Canvas"));
  struct Case {
    std::vector<const char*> keys;
    std::vector<std::string> argv;
  };
  // In the first case Down and Right open the submenu on its first item. The four Downs then pass
  // Notebook, P0 and P1, skipping the separator, and end on P2, which records object2.
  const Case cases[] = {
      // Open Object's submenu: ~WPS Default, ~Notebook, separator, P0 ... P9.
      {{"Down", "Right", "Down", "Down", "Down", "Down", "Newline"}, {"object2", "a.bmp"}},
      {{"o"}, {"object0", "a.bmp"}},  // with openWithWps 0 the cascade runs the first program
      {{"f"}, {"folder", "."}},       // and the folder's the first folder program
  };
  size_t runs = 1;
  for (const Case& c : cases) {
    // A new place each time, so that two clicks never make a double click.
    const long at = runs % 2 ? 40 : 120;
    Ok("click 2 " + std::to_string(r[0] + at) + " " + std::to_string(r[1] + at));
    Session().Settle();
    for (const char* k : c.keys) Ok(std::string("key ") + k);
    Wait();
    std::vector<Record> records = WaitForRecords(++runs);
    ASSERT_EQ(records.size(), runs);
    bool found = false;
    // The search goes through all records, so the test does not depend on the order in which they
    // are returned.
    for (const Record& rec : records) found |= rec.argv == c.argv;
    EXPECT_TRUE(found) << c.argv[0];
    // The folder program's "." is right only because its working folder is the pictures folder
    // too.
    for (const Record& rec : records) EXPECT_EQ(fs::path(rec.cwd), fs::path(PicsFolder()));
  }
}

}  // namespace
}  // namespace preview_test
