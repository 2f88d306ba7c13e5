/*
 * Checks that paths on a mapped drive resolve to object handles and that opening an object is
 * recorded in the display dump. A temporary folder becomes drive C through an environment
 * variable, which takes effect when the drive map is reloaded; the same two steps undo it at the
 * end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "display/display.h"
#include "doscalls/doscalls.h"
#include "doscalls/paths.h"
#include "pmwp/pmwp.h"

namespace fs = std::filesystem;

namespace {

TEST(DesktopObjects, ExistingFilesAndFoldersHaveHandles) {
  std::string pattern = (fs::temp_directory_path() / "picmoor-obj-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(pattern.data()));
  fs::path root = fs::canonical(pattern);
  fs::create_directories(root / "pics");
  std::ofstream(root / "pics/a.jpg") << "x";
  setenv("PICMOOR_DRIVES", ("C=" + root.string()).c_str(), 1);
  dos::ReloadDriveMap();

  HOBJECT file = WinQueryObject("C:\\pics\\a.jpg");
  HOBJECT folder = WinQueryObject("C:\\pics");
  EXPECT_NE(file, 0u);
  EXPECT_NE(folder, 0u);
  EXPECT_NE(file, folder);
  EXPECT_EQ(WinQueryObject("c:/pics/a.jpg"), file) << "the same object by another spelling";
  EXPECT_EQ(WinQueryObject("C:\\"), WinQueryObject("C:\\"));
  // In turn: no such file, a drive that is not mapped, no path at all, and an object id instead of
  // a path.
  for (const char* missing : {"C:\\pics\\b.jpg", "Q:\\pics", "", "<WP_DESKTOP>"}) {
    EXPECT_EQ(WinQueryObject(missing), 0u) << missing;
  }
  EXPECT_EQ(WinQueryObject(nullptr), 0u);
  EXPECT_FALSE(WinOpenObject(0x7777, OPEN_DEFAULT, TRUE)) << "a handle never given out";

  WinOpenObject(file, OPEN_DEFAULT, TRUE);
  WinOpenObject(folder, OPEN_SETTINGS, TRUE);
  // The expected array fixes the order of the opens and shows that the refused handle left no
  // entry.
  auto dump = display::DumpSections();
  EXPECT_EQ(dump["objects"], (nlohmann::json{{{"path", "C:\\pics\\a.jpg"}, {"view", OPEN_DEFAULT}},
                                             {{"path", "C:\\pics"}, {"view", OPEN_SETTINGS}}}));

  unsetenv("PICMOOR_DRIVES");
  dos::ReloadDriveMap();
  fs::remove_all(root);
}

}  // namespace
