// The directory list, the file list, the title, the drive box and masks for
// real folders.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "program_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Starts the program on folder trees made for the purpose and compares its lists and title with
// what lies on disk. A test lays out the tree, sets the options, starts Program and reads a JSON
// dump in which the controls are found by number. Sorted is for lists whose order is not fixed,
// and SearchOrder gives the order of the folder stream where that order counts. The mask tests
// keep one program running and take a new dump after each mask, so a case starts from the list the
// previous one left.
Names Sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Three digits make alphabetical and numerical order agree, as f009 comes before f010. This holds
// for up to 1000 names.
Names Numbered(const std::string& prefix, int n, const std::string& suffix = "") {
  Names names;
  for (int i = 0; i < n; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", i);
    names.push_back(prefix + number + suffix);
  }
  return names;
}

// The regular, not hidden files of a folder in the order the folder stream
// gives them: the search order.
Names SearchOrder(const std::string& path) {
  Names names;
  DIR* dir = opendir(path.c_str());
  while (struct dirent* entry = readdir(dir)) {
    struct stat st;
    std::string name = entry->d_name;
    // The check for a leading dot drops "." and ".." along with the hidden names, and S_ISREG
    // drops the folders.
    if (name[0] != '.' && stat((path + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(dir);
  return names;
}

TEST(Browse, RootListsFoldersAndFilesWithoutHiddenAndSystemEntries) {
  TempFolder folder;
  std::string c = folder.path() + "/c";
  std::string longName(80, 'n');
  std::string longUtf8;
  for (int i = 0; i < 40; ++i) longUtf8 += "\xC3\xA9";  // 80 bytes
  for (const char* name : {"alpha", "beta", "my pics", ".hidden"}) MakeFolder(c + "/" + name);
  MakeFolder(c + "/" + longName);
  MakeFile(c + "/b.jpg");
  MakeFile(c + "/a.bmp");
  MakeFile(c + "/.secret");
  MakeFile(c + "/" + longUtf8 + ".bmp");
  // A pipe is neither a regular file nor a folder, so it must turn up in neither list.
  ASSERT_EQ(mkfifo((c + "/pipe").c_str(), 0600), 0);
  ProgramOptions options;
  options.drives = "C=" + c + ";D=" + folder.path() + "/d";
  MakeFolder(folder.path() + "/d");
  options.cwd = c;
  Program program(folder, options);
  nlohmann::json dump = program.Dump();

  Names dirs = Program::Items(dump, 103);
  // The comparison below starts at the second entry and needs at least one to be there.
  ASSERT_FALSE(dirs.empty());
  EXPECT_EQ(dirs[0], "\\");
  EXPECT_EQ(Sorted(Names(dirs.begin() + 1, dirs.end())), Sorted({"alpha", "beta", "my pics", std::string(63, 'n')}))
      << "a root has no . or .., hidden folders are left out, long names are cut to 63";
  std::string cutUtf8;
  for (int i = 0; i < 31; ++i) cutUtf8 += "\xC3\xA9";  // 62 bytes: the 32nd character would not fit
  EXPECT_EQ(Sorted(Program::Items(dump, 105)), Sorted({"a.bmp", "b.jpg", cutUtf8}))
      << "hidden and system files are left out; a UTF-8 name is cut at a character boundary";
  EXPECT_EQ(Title(dump), "Picmoor - C:\\*.*");
  // Z: is listed although options.drives names only C and D.
  EXPECT_EQ(Program::Items(dump, 102), (Names{"C:", "D:", "Z:"}));
  EXPECT_EQ((*Program::Child(dump, 102))["text"], "C:");
  EXPECT_FALSE((*Program::Child(dump, 106))["enabled"].get<bool>());
}

TEST(Browse, FewerThan64FoldersAreSortedUnderTheRoot) {
  TempFolder folder;
  std::string start = folder.path() + "/my pics";
  for (const std::string& name : Numbered("sub", 10)) MakeFolder(start + "/" + name);
  ProgramOptions options;
  options.cwd = start;
  Program program(folder, options);
  nlohmann::json dump = program.Dump();
  // The ten folders with "." and ".." make 12 entries, less than a batch of 64, so all of them are
  // sorted below the root entry.
  Names expected{"\\", ".", ".."};
  for (const std::string& name : Numbered("sub", 10)) expected.push_back(name);
  EXPECT_EQ(Program::Items(dump, 103), expected);
  EXPECT_EQ(Title(dump), "Picmoor - C:\\my pics\\*.*") << "a blank in the folder's name stays";
}

// Full batches of 64 stay in search order; only the remainder is sorted in.
TEST(Browse, FullBatchesKeepSearchOrder) {
  // 64 and 128 are full batches without a remainder, while 100 leaves 36 names for the sorted
  // insertion.
  for (int count : {64, 100, 128}) {
    SCOPED_TRACE(std::to_string(count) + " files");
    TempFolder folder;
    std::string start = folder.path() + "/many";
    MakeFolder(start);
    // Created in reverse, so that the search order is unlikely to be sorted.
    Names names = Numbered("f", count, ".txt");
    for (auto it = names.rbegin(); it != names.rend(); ++it) MakeFile(start + "/" + *it);
    // Read from the finished folder, which does not change before the program searches it, so both
    // should meet the same order.
    Names order = SearchOrder(start);
    ProgramOptions options;
    options.cwd = start;
    Program program(folder, options);
    nlohmann::json dump = program.Dump();
    Names listed = Program::Items(dump, 105);
    ASSERT_EQ(listed.size(), static_cast<size_t>(count));
    // Integer division rounds down to full batches: 100 gives 64, and 64 and 128 stay as they are.
    size_t full = count / 64 * 64;
    Names head(listed.begin(), listed.begin() + full);
    // Serves only the wording of the failure message; a remainder in another place is not an
    // error.
    bool remainderAtEnd = std::equal(head.begin(), head.end(), order.begin());
    Names appended(order.begin(), order.begin() + full);
    // The sorted insertion may put the remainder anywhere among the full
    // batches, but the batches' own names keep their relative order.
    Names batchNamesInList;
    std::set<std::string> batch(appended.begin(), appended.end());
    for (const std::string& name : listed)
      if (batch.count(name)) batchNamesInList.push_back(name);
    EXPECT_EQ(batchNamesInList, appended) << (remainderAtEnd ? "" : "(remainder placed among the batches)");
    // names is in sorted order from the start, so this finds files that are lost, doubled or
    // altered.
    EXPECT_EQ(Sorted(listed), names);
  }
}

TEST(Browse, ExactlySixtyFourFolderEntriesAreNotSorted) {
  TempFolder folder;
  std::string start = folder.path() + "/dirs";
  // 62 folders with "." and ".." fill one batch of 64 exactly and leave no remainder.
  Names names = Numbered("d", 62);
  for (auto it = names.rbegin(); it != names.rend(); ++it) MakeFolder(start + "/" + *it);
  ProgramOptions options;
  options.cwd = start;
  Program program(folder, options);
  nlohmann::json dump = program.Dump();
  Names listed = Program::Items(dump, 103);
  ASSERT_EQ(listed.size(), 65u) << "the root entry and 64 folders counting . and ..";
  EXPECT_EQ(listed[0], "\\");
  Names expected{".", ".."};
  expected.insert(expected.end(), names.begin(), names.end());
  // Compares the contents only, because the order within a full batch is up to the folder stream.
  EXPECT_EQ(Sorted(Names(listed.begin() + 1, listed.end())), Sorted(expected));
}

// typed goes into the running program, files is what the list must then hold in any order, and
// titleMask is what follows the folder in the title.
struct MaskCase {
  const char* what;
  std::string typed;
  Names files;
  std::string titleMask;
};

TEST(Browse, TypedMasksRefillTheFileListAndTitle) {
  TempFolder folder;
  std::string c = folder.path() + "/c";
  MakeFolder(c);
  const std::string e = "\xC3\xA9";  // two bytes
  // Six characters take 12 bytes. With "*a" and a seventh the mask has 16, so byte 15 is the first
  // half of the seventh. Without that half "*a" and the six remain, which match the file made
  // below.
  const std::string six = e + e + e + e + e + e;
  // The first 15 characters of the 20 typed are "abcdefghijklm*z", which both long names match;
  // the full mask would match only the second. b.BMP shows that case does not matter.
  for (const char* name : {"a.bmp", "b.BMP", "c.jpg", "abcdefghijklm-1.z", "abcdefghijklm-2.zzzzzz"})
    MakeFile(c + "/" + name);
  MakeFile(c + "/xa" + six);
  ProgramOptions options;
  options.drives = "C=" + c;
  options.cwd = c;
  Program program(folder, options);
  const MaskCase cases[] = {
      {"a blank ends the mask", "*.bmp *.jpg", {"a.bmp", "b.BMP"}, "*.bmp"},
      {"a leading blank leaves an empty pattern", " *.bmp", {}, ""},
      {"the search uses 15 of 20 characters, the title all", "abcdefghijklm*zzzzzz",
       {"abcdefghijklm-1.z", "abcdefghijklm-2.zzzzzz"}, "abcdefghijklm*zzzzzz"},
      {"the 15 bytes searched end inside a character, which is dropped", "*a" + six + e, {"xa" + six},
       "*a" + six + e},
      {"the same mask again", "*.jpg", {"c.jpg"}, "*.jpg"},
  };
  for (const MaskCase& mc : cases) {
    SCOPED_TRACE(mc.what);
    program.TypeMask(mc.typed);
    nlohmann::json dump = program.Dump();
    EXPECT_EQ(Sorted(Program::Items(dump, 105)), Sorted(mc.files));
    EXPECT_EQ(Title(dump), "Picmoor - C:\\" + mc.titleMask);
  }
}

// Every user of a file-list entry resolves it against the current folder, so
// a mask that names a drive or a folder must not list that place's files.
TEST(Browse, MasksThatNameAPlaceMatchNoName) {
  TempFolder folder;
  const std::string c = folder.path() + "/c", d = folder.path() + "/d";
  MakeFolder(c + "/pics/sub");
  MakeFolder(d);
  // Every place that the masks point to holds a .bmp file, so a search that followed the mask
  // there would not give an empty list.
  MakeFile(c + "/top.bmp");
  MakeFile(c + "/pics/p.bmp");
  MakeFile(c + "/pics/sub/s.bmp");
  MakeFile(d + "/d.bmp");
  ProgramOptions options;
  options.drives = "C=" + c + ";D=" + d;
  options.cwd = c + "/pics";
  Program program(folder, options);
  for (const std::string mask : {"..\\*", "C:\\*", "D:*", "d:*.bmp", "\\*.BMP", "/*", "sub\\*", "sub/s.bmp", "*/*"}) {
    SCOPED_TRACE(mask);
    program.TypeMask(mask);
    nlohmann::json dump = program.Dump();
    EXPECT_EQ(Program::Items(dump, 105), Names{});
    // The mask appears as typed behind the unchanged folder, even where it names another drive.
    EXPECT_EQ(Title(dump), "Picmoor - C:\\pics\\" + mask);
  }
  program.TypeMask("*");
  nlohmann::json dump = program.Dump();
  EXPECT_EQ(Program::Items(dump, 105), Names{"p.bmp"}) << "the folder is still the one it was";
}

}  // namespace
