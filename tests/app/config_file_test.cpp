// Which configuration file the program reads: the system-wide one beside
// the executable, the user's own instead, or the one PICMOOR_CONFIG names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

// Each file offers one mask that says which file it is; the system file
// also lists a program, so that a merge would show.
const std::string kSystem = ";\nNormal\nWPS\n;\n*.sys\n;\nSystemViewer,true\n";
// Finds out which configuration file is used by starting the program once for each layout of files
// and reading the masks and programs it offers. Masked builds a file like kSystem, but with a mask
// of its own and no program. The mask shown therefore identifies the file, and an empty program
// list proves that nothing came from the system file. A case arranges its files and environment
// before the start, and the dump is compared afterwards.
std::string Masked(const std::string& mask) { return ";\nNormal\nWPS\n;\n" + mask + "\n"; }

// root is the temporary folder of the case. masks and programs are the exact contents expected in
// the two lists, so an entry too many fails as well.
struct ConfigCase {
  const char* what;
  // Lays out the files in the folder and adds to the options.
  std::function<void(const std::string& root, ProgramOptions& options)> arrange;
  std::vector<std::string> masks;
  std::vector<std::string> programs;
};

TEST(ConfigFile, TheUsersFileOrPicmoorConfigReplacesTheSystemFileWhole) {
  // Cases that leave XDG_CONFIG_HOME alone rely on it being "xdg" under the temporary folder. Some
  // cases hold this helper by reference, so it has to be declared before them and outlive them.
  const auto userFile = [](const std::string& root) { return root + "/xdg/picmoor/picmoor.cfg"; };
  const ConfigCase cases[] = {
      {"only the system file", [](const std::string&, ProgramOptions&) {}, {"*.sys"}, {"SystemViewer"}},
      {"a user file replaces it, with nothing merged",
       [&](const std::string& root, ProgramOptions&) {
         MakeFolder(root + "/xdg/picmoor");
         MakeFile(userFile(root), Masked("*.usr"));
       },
       {"*.usr"},
       {}},
      {"without XDG_CONFIG_HOME the user file is under ~/.config",
       [](const std::string& root, ProgramOptions& options) {
         MakeFolder(root + "/home/.config/picmoor");
         MakeFile(root + "/home/.config/picmoor/picmoor.cfg", Masked("*.home"));
         // Takes away the folder that the other cases use. HOME then leads into the temporary
         // folder, so the file of whoever runs the test plays no part.
         options.env["XDG_CONFIG_HOME"] = "";
         options.env["HOME"] = root + "/home";
       },
       {"*.home"},
       {}},
      {"PICMOOR_CONFIG replaces both",
       [&](const std::string& root, ProgramOptions& options) {
         MakeFolder(root + "/xdg/picmoor");
         // The user's file is present too, so the result shows that PICMOOR_CONFIG goes before it.
         MakeFile(userFile(root), Masked("*.usr"));
         MakeFile(root + "/mine.cfg", Masked("*.env"));
         options.env["PICMOOR_CONFIG"] = root + "/mine.cfg";
       },
       {"*.env"},
       {}},
      {"a missing PICMOOR_CONFIG file gives no configuration at all",
       [](const std::string& root, ProgramOptions& options) { options.env["PICMOOR_CONFIG"] = root + "/none.cfg"; },
       {},
       {}},
      {"a user file that is a folder falls back to the system file",
       [&](const std::string& root, ProgramOptions&) { MakeFolder(userFile(root)); },
       {"*.sys"},
       {"SystemViewer"}},
      {"a user file that is a dangling link falls back to the system file",
       [&](const std::string& root, ProgramOptions&) {
         MakeFolder(root + "/xdg/picmoor");
         // The link itself exists, but gone.cfg is not created, so there is nothing to open behind
         // it.
         fs::create_symlink(root + "/gone.cfg", userFile(root));
       },
       {"*.sys"},
       {"SystemViewer"}},
      {"the system file is found with the executable's folder on no drive",
       [](const std::string&, ProgramOptions& options) { options.binOnDrive = false; },
       {"*.sys"},
       {"SystemViewer"}},
  };
  for (const ConfigCase& cc : cases) {
    SCOPED_TRACE(cc.what);
    TempFolder folder;
    ProgramOptions options;
    // Every case has the system file in place: a fallback has something to find, and empty lists
    // mean that it was passed over.
    options.config = kSystem;
    cc.arrange(folder.path(), options);
    Program program(folder, options);
    nlohmann::json dump = program.Dump();
    EXPECT_EQ(Program::Items(dump, 104), cc.masks);
    // The dump may lack "values" when no program is configured; the default then counts as an
    // empty list.
    EXPECT_EQ((*Program::Child(dump, 108)).value("values", std::vector<std::string>{}), cc.programs);
    EXPECT_EQ(program.Finish(), 0);
  }
}

// Root reads any file, so only another user sees a file it may not read.
TEST(ConfigFile, AUserFileThatCannotBeReadFallsBackToTheSystemFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
  TempFolder folder;
  std::string user = folder.path() + "/xdg/picmoor/picmoor.cfg";
  MakeFolder(folder.path() + "/xdg/picmoor");
  MakeFile(user, Masked("*.usr"));
  // Mode 0 takes the read permission from the owner too, so the file is there but cannot be
  // opened.
  ASSERT_EQ(chmod(user.c_str(), 0), 0);
  ProgramOptions options;
  options.config = kSystem;
  Program program(folder, options);
  nlohmann::json dump = program.Dump();
  EXPECT_EQ(Program::Items(dump, 104), (std::vector<std::string>{"*.sys"}));
}

}  // namespace
