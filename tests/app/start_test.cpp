// Start-up, the main window, the focus cycle, the start argument and the
// orderly end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "program_fixture.h"

namespace {

// The order is left, bottom, width, height; y grows upward.
std::vector<long> Rect(const nlohmann::json& window) { return window["rect"].get<std::vector<long>>(); }

// Both runs use the same temporary folder and so the same profile. The inner block ends the first
// run before the second one starts.
TEST(Start, FirstStartIs430By220AndTheNextStartsWhereTheLastEnded) {
  TempFolder folder;
  std::vector<long> first;
  {
    Program program(folder, {});
    nlohmann::json dump = program.Dump();
    nlohmann::json* frame = Program::Frame(dump);
    ASSERT_TRUE(frame);
    first = Rect(*frame);
    EXPECT_EQ(first[2], 430);
    EXPECT_EQ(first[3], 220);
    EXPECT_TRUE((*frame)["visible"].get<bool>());
    EXPECT_EQ(dump["active"], (*frame)["hwnd"]);
    // Move the frame by its title bar, so that the next start has a place
    // of its own to restore.
    long x = first[0] + 100, y = first[1] + first[3] - 10;
    // The grip lies 100 right of the frame's left edge and 10 below its top. For a frame at 300,
    // 200 that is 400, 410; the drag ends at 363, 387 and the frame should land at 263, 177 with
    // its size unchanged.
    program.driver().Ok("drag 1 " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x - 37) + " " +
                        std::to_string(y - 23));
    program.driver().Wait();
    // The new dump replaces the one that the frame pointer refers to, so the frame has to be
    // looked up again.
    dump = program.Dump();
    std::vector<long> moved = Rect(*Program::Frame(dump));
    EXPECT_EQ(moved, (std::vector<long>{first[0] - 37, first[1] - 23, 430, 220})) << "the title bar drag moves the frame";
    // From here on this is the moved place, which the second run has to restore.
    first = moved;
    EXPECT_EQ(program.Finish(), 0);
  }
  ASSERT_TRUE(std::filesystem::exists(folder.path() + "/profile")) << "window position not stored";
  Program program(folder, {});
  nlohmann::json dump = program.Dump();
  EXPECT_EQ(Rect(*Program::Frame(dump)), first);
}

// A profile that is a FIFO holds the start inside WinRestoreWindowPos:
// after the frame is made and before the deferred initialisation is posted.
TEST(Start, TitleBeforeAndAfterTheDeferredInitialisation) {
  TempFolder folder;
  std::string fifo = folder.path() + "/profile";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ProgramOptions options;
  // The start stays held until the test writes to the FIFO further down, so the constructor could
  // not see the program become ready.
  options.waitReady = false;
  Program program(folder, options);
  nlohmann::json dump;
  // Polls for about two seconds, 100 times 20 ms, because the frame appears some time after the
  // process starts.
  for (int tries = 0; tries < 100 && !Program::Frame(dump); ++tries) {
    dump = program.Dump();
    if (!Program::Frame(dump)) usleep(20000);
  }
  ASSERT_TRUE(Program::Frame(dump)) << "no frame while the profile is read";
  // Folder and mask are still missing from the title; they come with the deferred initialisation,
  // as the second title check shows.
  EXPECT_EQ(Title(dump), "Picmoor - ");
  EXPECT_FALSE((*Program::Frame(dump))["visible"].get<bool>()) << "the frame is made hidden";

  // Opening a FIFO for writing blocks until some process has it open for reading, so this also
  // lines the test up with the program's read.
  int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "{}", 2), 2);
  // Closing the only writing end gives the reader its end of file. It has to happen before the
  // wait, or a program reading to the end would stay held.
  close(fd);
  unlink(fifo.c_str());  // the position is stored into a plain file at the end
  program.driver().Wait();
  dump = program.Dump();
  EXPECT_EQ(Title(dump), "Picmoor - C:\\*.*");
  EXPECT_EQ(program.Finish(), 0);
}

// x and y are offsets from the client's lower left corner, while the dump gives positions that
// include the client's own.
struct ChildCase {
  int id;
  const char* windowClass;
  long x, y, cx, cy;
  bool enabled;
};

TEST(Start, ClientHasSevenChildrenInZOrder) {
  TempFolder folder;
  Program program(folder, {});
  nlohmann::json dump = program.Dump();
  nlohmann::json* client = Program::Client(dump);
  ASSERT_TRUE(client);
  std::vector<long> origin = Rect(*client);
  // The client is 6 narrower and 26 lower than the 430 by 220 frame around it.
  EXPECT_EQ(origin[2], 424);
  EXPECT_EQ(origin[3], 194);
  // The order of the rows is part of the test. Each combo box comes ahead of the list box it
  // overlaps: 102 covers y 100 to 190 and 103 covers 5 to 165, as a combo box's rectangle includes
  // its drop-down part.
  const ChildCase expected[] = {
      {106, "WC_BUTTON", 5, 5, 40, 22, false},        {108, "WC_SPINBUTTON", 50, 7, 115, 22, true},
      {102, "WC_COMBOBOX", 170, 100, 120, 90, true},  {103, "WC_LISTBOX", 170, 5, 120, 160, true},
      {104, "WC_COMBOBOX", 295, 100, 120, 90, true},  {105, "WC_LISTBOX", 295, 5, 120, 160, true},
      {101, "Canvas", 5, 30, 160, 160, true},
  };
  auto& children = (*client)["children"];
  // Must stop the test on a mismatch, because the loop indexes the expected rows by the number of
  // children found.
  ASSERT_EQ(children.size(), std::size(expected));
  for (size_t i = 0; i < children.size(); ++i) {
    const ChildCase& c = expected[i];
    SCOPED_TRACE("child " + std::to_string(c.id));
    EXPECT_EQ(children[i]["id"], c.id);
    EXPECT_EQ(children[i]["class"], c.windowClass);
    // With the client at 100, 50 the button 106 has to be at 105, 55.
    EXPECT_EQ(Rect(children[i]), (std::vector<long>{origin[0] + c.x, origin[1] + c.y, c.cx, c.cy}));
    EXPECT_TRUE(children[i]["visible"].get<bool>());
    EXPECT_EQ(children[i]["enabled"].get<bool>(), c.enabled);
  }
  EXPECT_EQ(children[0]["text"], "~Open");
  EXPECT_EQ(Program::FocusChildId(dump), 105) << "the file list has the focus after start";
}

TEST(Start, TabAndBacktabCycleThroughTheChildren) {
  TempFolder folder;
  Program program(folder, {});
  // The focus starts on 105. Tab follows the z-order and wraps round: 105 is followed by 101, the
  // last child, and then by 106, the first. The seventh Tab is back on 105, which is where the
  // Backtab row needs to begin.
  const std::pair<std::string, std::vector<int>> cycles[] = {
      {"Tab", {101, 106, 108, 102, 103, 104, 105}},
      {"Backtab", {104, 103, 102, 108, 106, 101, 105}},
  };
  for (const auto& [key, order] : cycles) {
    for (int id : order) {
      // Each key is waited for and checked by itself, so a wrong step shows up at the child where
      // it happens.
      program.driver().Ok("key " + key);
      program.driver().Wait();
      nlohmann::json dump = program.Dump();
      EXPECT_EQ(Program::FocusChildId(dump), id) << key;
    }
  }
}

TEST(Start, CloseEndsWithCodeZeroAndStoresThePosition) {
  TempFolder folder;
  Program program(folder, {});
  // The program is told to close before Finish is called, and Finish must still deliver the exit
  // code.
  program.driver().Ok("close");
  EXPECT_EQ(program.Finish(), 0);
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "/profile"));
}

TEST(Start, ConfigurationFillsMasksAndProgramSelector) {
  TempFolder folder;
  MakeFile(folder.path() + "/a.bmp");
  MakeFile(folder.path() + "/b.jpg");
  ProgramOptions options;
  // A line with ";" opens each section: settings, masks, object programs, folder programs. The
  // selector checked below shows the names from the third section only, so Shell does not appear
  // in it.
  options.config = ";\nNormal\nWPS\n;\n*.bmp\n*.jpg\n;\nViewer,true\nEditor,true -e\n;\nShell,true\n";
  Program program(folder, options);
  nlohmann::json dump = program.Dump();
  EXPECT_EQ(Program::Items(dump, 104), (std::vector<std::string>{"*.bmp", "*.jpg"}));
  EXPECT_EQ((*Program::Child(dump, 104))["text"], "*.bmp");
  // The first mask is in force from the start, which leaves b.jpg out.
  EXPECT_EQ(Program::Items(dump, 105), (std::vector<std::string>{"a.bmp"}));
  EXPECT_EQ((*Program::Child(dump, 108))["values"], (std::vector<std::string>{"Viewer", "Editor"}));
}

TEST(Start, WithoutConfigurationTheMaskIsEverything) {
  TempFolder folder;
  MakeFile(folder.path() + "/a.bmp");
  MakeFile(folder.path() + "/noextension");
  Program program(folder, {});
  nlohmann::json dump = program.Dump();
  EXPECT_TRUE(Program::Items(dump, 104).empty());
  EXPECT_EQ((*Program::Child(dump, 104))["text"], "*.*");
  // "*.*" also matches a name without a dot. C: is the temporary folder itself; bin is missing
  // here because it is a folder, and the profile because it is not written until a run ends.
  EXPECT_EQ(Program::Items(dump, 105), (std::vector<std::string>{"a.bmp", "noextension"}));
  // The default covers a dump in which the spin button has no values entry at all.
  auto values = (*Program::Child(dump, 108)).value("values", nlohmann::json::array());
  EXPECT_TRUE(values.empty());
}

// The configured priority is applied to the loader (thread 2) once it has
// announced its queue.
TEST(Start, ConfiguredPriorityReachesTheLoader) {
  struct PriorityCase {
    const char* setting;
    const char* priorityClass;
    int delta;
  };
  // Low has a delta of 15 as well, but in the idle class, where no privilege is needed. The check
  // in the loop therefore looks at class and delta together and skips just the High row for
  // ordinary users.
  const PriorityCase cases[] = {{"High", "regular", 15}, {"normal", "regular", 0}, {"Low", "idletime", 15}};
  for (const PriorityCase& pc : cases) {
    SCOPED_TRACE(pc.setting);
    // Linux lets only a privileged process raise a thread's priority.
    if (pc.delta > 0 && std::string(pc.priorityClass) == "regular" && geteuid() != 0) continue;
    TempFolder folder;
    ProgramOptions options;
    options.config = std::string(";\n") + pc.setting + "\n";
    Program program(folder, options);
    nlohmann::json dump = program.Dump();
    // Stays null when no thread 2 is found, which the assertion after the loop turns into a clear
    // failure.
    nlohmann::json loader;
    for (const auto& thread : dump["threads"])
      if (thread["tid"] == 2) loader = thread;
    ASSERT_FALSE(loader.is_null());
    EXPECT_EQ(loader["class"], pc.priorityClass);
    EXPECT_EQ(loader["delta"], pc.delta);
  }
}

// The first two characters of the title double as the text expected in the drive box.
struct StartCase {
  const char* what;
  std::vector<std::string> args;
  std::string title;  // after "Picmoor - ", before the mask
};

// C: is the start folder's drive (the program starts in C:\start), D: has
// pics\a.bmp and a current folder of its own.
TEST(Start, ArgumentChoosesTheStartFolder) {
  TempFolder folder;
  std::string c = folder.path() + "/c", d = folder.path() + "/d";
  MakeFolder(c + "/start/pics");
  MakeFile(c + "/start/a.bmp");
  MakeFolder(d + "/pics");
  MakeFile(d + "/pics/a.bmp");
  // The rows show how far an argument is followed. D:\pics\new loses its last part because D:\pics
  // exists, whereas D:\nosuch\x.bmp falls back to the drive's current folder, here the root. The
  // long path has 303 characters.
  const StartCase cases[] = {
      {"no argument", {}, "C:\\start\\"},
      {"empty argument", {""}, "C:\\start\\"},
      {"lower-case drive with a trailing backslash", {"d:\\pics\\"}, "D:\\pics\\"},
      {"a file", {"D:\\pics\\a.bmp"}, "D:\\pics\\"},
      {"a missing entry in an existing folder", {"D:\\pics\\new"}, "D:\\pics\\"},
      {"a missing folder keeps only the drive", {"D:\\nosuch\\x.bmp"}, "D:\\"},
      {"a drive alone", {"D:"}, "D:\\"},
      {"a relative subfolder", {"pics"}, "C:\\start\\pics\\"},
      {"a bare file name changes nothing", {"a.bmp"}, "C:\\start\\"},
      {"a file in the root", {"D:\\a.bmp"}, "D:\\"},
      {"a lone backslash is the root", {"\\"}, "C:\\"},
      {"only the first argument counts", {"D:\\pics", "C:\\start"}, "D:\\pics\\"},
      {"a path too long for the buffer keeps only its drive", {"D:\\" + std::string(300, 'x')}, "D:\\"},
  };
  for (const StartCase& sc : cases) {
    SCOPED_TRACE(sc.what);
    ProgramOptions options;
    options.args = sc.args;
    options.drives = "C=" + c + ";D=" + d;
    // C: has its root at c, so this Linux folder is C:\start for the program, and relative
    // arguments count from there.
    options.cwd = c + "/start";
    // Every row is a new process, while the folder and the executable's copy are shared by all of
    // them.
    Program program(folder, options);
    nlohmann::json dump = program.Dump();
    EXPECT_EQ(Title(dump), "Picmoor - " + sc.title + "*.*");
    EXPECT_EQ((*Program::Child(dump, 102))["text"], sc.title.substr(0, 2));
  }
}

// Linux users type paths with "/": with the whole file system as C: such a
// path names the same folder, trailing "/" and all.
TEST(Start, ArgumentMayBeALinuxPath) {
  TempFolder folder;
  MakeFolder(folder.path() + "/pics");
  MakeFile(folder.path() + "/pics/a.bmp");
  std::string expected = folder.path() + "/pics/";
  // For a temporary folder /tmp/t this gives \tmp\t\pics\, and the title has to read
  // C:\tmp\t\pics\*.* after its prefix.
  std::replace(expected.begin(), expected.end(), '/', '\\');
  for (const std::string& arg : {folder.path() + "/pics/", folder.path() + "/pics/a.bmp"}) {
    SCOPED_TRACE(arg);
    ProgramOptions options;
    options.args = {arg};
    // With the file system's root as C: the Linux path needs nothing more than a drive letter in
    // front.
    options.drives = "C=/";
    Program program(folder, options);
    nlohmann::json dump = program.Dump();
    EXPECT_EQ(Title(dump), "Picmoor - C:" + expected + "*.*");
  }
}

}  // namespace
