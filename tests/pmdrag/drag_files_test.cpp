/*
 * Checks what DrgDragFiles leaves in the "drags" section of the display dump, and which arguments
 * it turns down. Each test sets PICMOOR_DRIVES and then calls ReloadDriveMap, so that the paths
 * are resolved against a known map. The section is counted before the calls because entries from
 * earlier drags may still be in it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "display/display.h"
#include "doscalls/paths.h"
#include "pmdrag/pmdrag.h"
#include "pmwin/pmwin.h"

namespace {

TEST(DragFiles, RecordsFilesPointerAndButton) {
  setenv("PICMOOR_DRIVES", "C=/;D=/tmp", 1);
  dos::ReloadDriveMap();
  PCSZ files[] = {"D:\\pics\\a.jpg", "C:\\etc\\hosts"};
  PCSZ types[] = {"Unknown", "Unknown"};
  size_t before = display::DumpSections()["drags"].size();
  DrgDragFiles(0, files, types, nullptr, 2, 0x1234, VK_BUTTON2, FALSE, 0);
  auto dump = display::DumpSections();
  ASSERT_EQ(dump["drags"].size(), before + 1);
  auto& drag = dump["drags"].back();
  EXPECT_EQ(drag["files"], (nlohmann::json{"D:\\pics\\a.jpg", "C:\\etc\\hosts"}));
  EXPECT_EQ(drag["pointer"], 0x1234) << "a stale pointer handle, by its number";
  EXPECT_EQ(drag["button"], 2);

  PCSZ one[] = {"C:\\x"};
  DrgDragFiles(0, one, nullptr, nullptr, 1, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE), VK_BUTTON1, FALSE, 0);
  dump = display::DumpSections();
  EXPECT_EQ(dump["drags"].back()["button"], 1);
  EXPECT_EQ(dump["drags"].back()["pointer"], "wait") << "a pointer that the window services know, by its name";
}

TEST(DragFiles, NothingToDragIsRefused) {
  setenv("PICMOOR_DRIVES", "C=/", 1);
  dos::ReloadDriveMap();
  size_t before = display::DumpSections()["drags"].size();
  PCSZ badDrive[] = {"Q:\\a.jpg"};
  // Three refusals, each with one thing wrong: drive Q: is not in the map, the file array is null,
  // the count is 0. The size compared at the end shows that none of them left an entry.
  EXPECT_FALSE(DrgDragFiles(0, badDrive, nullptr, nullptr, 1, 0, VK_BUTTON2, FALSE, 0));
  EXPECT_FALSE(DrgDragFiles(0, nullptr, nullptr, nullptr, 1, 0, VK_BUTTON2, FALSE, 0));
  PCSZ any[] = {"C:\\a.jpg"};
  EXPECT_FALSE(DrgDragFiles(0, any, nullptr, nullptr, 0, 0, VK_BUTTON2, FALSE, 0));
  EXPECT_EQ(display::DumpSections()["drags"].size(), before);
}

}  // namespace
