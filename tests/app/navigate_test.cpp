// Moving between folders and drives.
#include <gtest/gtest.h>

#include "program_fixture.h"

namespace {

using Names = std::vector<std::string>;

std::string Sub(int i) {
  char name[8];
  std::snprintf(name, sizeof name, "sub%02d", i);
  return name;
}

// C: holds pics\ with sub00 .. sub29 (each with a file of its own) and a
// file; D: holds dsub\.
class Navigate : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = folder_.path() + "/c";
    d_ = folder_.path() + "/d";
    for (int i = 0; i < 30; ++i) {
      MakeFolder(c_ + "/pics/" + Sub(i));
      MakeFile(c_ + "/pics/" + Sub(i) + "/in" + Sub(i) + ".bmp");
    }
    MakeFile(c_ + "/pics/top.bmp");
    MakeFolder(d_ + "/dsub");
    MakeFile(d_ + "/dsub/d.bmp");
    ProgramOptions options;
    options.drives = "C=" + c_ + ";D=" + d_;
    options.cwd = c_;
    program_ = std::make_unique<Program>(folder_, options);
  }

  nlohmann::json Dump() { return program_->Dump(); }

  TempFolder folder_;
  std::string c_, d_;
  std::unique_ptr<Program> program_;
};

TEST_F(Navigate, EnteringFoldersRefreshesListsAndTitle) {
  program_->EnterFolder("pics");
  nlohmann::json dump = Dump();
  EXPECT_EQ(Title(dump), "Picmoor - C:\\pics\\*.*");
  Names dirs = Program::Items(dump, 103);
  ASSERT_EQ(dirs.size(), 33u);
  EXPECT_EQ(Names(dirs.begin(), dirs.begin() + 4), (Names{"\\", ".", "..", "sub00"}));
  EXPECT_EQ(Program::Items(dump, 105), (Names{"top.bmp"}));

  program_->EnterFolder(Sub(3));
  dump = Dump();
  EXPECT_EQ(Title(dump), "Picmoor - C:\\pics\\sub03\\*.*");
  EXPECT_EQ(Program::Items(dump, 105), (Names{"insub03.bmp"}));

  program_->EnterFolder(".");
  dump = Dump();
  EXPECT_EQ(Title(dump), "Picmoor - C:\\pics\\sub03\\*.*");
  EXPECT_FALSE((*Program::Child(dump, 106))["enabled"].get<bool>());

  program_->EnterFolder("\\");
  dump = Dump();
  EXPECT_EQ(Title(dump), "Picmoor - C:\\*.*");
  EXPECT_EQ(Program::Items(dump, 103), (Names{"\\", "pics"}));
  EXPECT_EQ((*Program::Child(dump, 103))["selection"], -1) << "nothing is selected after entering the root";
}

struct UpCase {
  int sub;
  int selection;
  int top;
};

// Going up selects the folder just left as the fifth visible line.
TEST_F(Navigate, GoingUpSelectsTheFolderLeft) {
  program_->EnterFolder("pics");
  const UpCase cases[] = {{0, 3, 0}, {1, 4, 0}, {2, 5, 1}, {6, 9, 5}, {20, 23, 19}};
  for (const UpCase& uc : cases) {
    SCOPED_TRACE(Sub(uc.sub));
    program_->EnterFolder(Sub(uc.sub));
    program_->EnterFolder("..");
    nlohmann::json dump = Dump();
    EXPECT_EQ(Title(dump), "Picmoor - C:\\pics\\*.*");
    nlohmann::json* dirs = Program::Child(dump, 103);
    EXPECT_EQ((*dirs)["selection"], uc.selection);
    EXPECT_EQ((*dirs)["top"], uc.top);
  }
  program_->EnterFolder("..");
  nlohmann::json dump = Dump();
  EXPECT_EQ(Title(dump), "Picmoor - C:\\*.*");
  EXPECT_EQ((*Program::Child(dump, 103))["selection"], 1) << "pics, under the root entry";
  EXPECT_EQ((*Program::Child(dump, 103))["top"], 0);
}

TEST_F(Navigate, EachDriveKeepsItsFolder) {
  program_->EnterFolder("pics");
  program_->PickDrive("D:");
  nlohmann::json dump = Dump();
  EXPECT_EQ(Title(dump), "Picmoor - D:\\*.*");
  EXPECT_EQ((*Program::Child(dump, 102))["text"], "D:");
  program_->EnterFolder("dsub");
  program_->PickDrive("C:");
  dump = Dump();
  EXPECT_EQ(Title(dump), "Picmoor - C:\\pics\\*.*");
  program_->PickDrive("D:");
  dump = Dump();
  EXPECT_EQ(Title(dump), "Picmoor - D:\\dsub\\*.*");
  EXPECT_EQ(Program::Items(dump, 105), (Names{"d.bmp"}));
}

TEST_F(Navigate, EnterWithoutSelectionChangesNothing) {
  program_->EnterFolder("pics");
  nlohmann::json before = Dump();
  program_->FocusChild(103);
  program_->driver().Ok("key Newline");
  program_->driver().Wait();
  nlohmann::json after = Dump();
  // The list may select its first item on Enter; either way the folder stays.
  EXPECT_EQ(Title(after), Title(before));
}

// The first row of a list box lies just below its top edge.
std::string FirstRow(const nlohmann::json& list) {
  auto r = list["rect"].get<std::vector<long>>();
  return std::to_string(r[0] + 30) + " " + std::to_string(r[1] + r[3] - 10);
}

// With the mouse: a click on a file loads it (here a file that is no image,
// so the load fails and the busy state ends), and the list boxes still take
// clicks afterwards.
TEST_F(Navigate, MouseWalk) {
  program_->EnterFolder("pics");
  nlohmann::json dump = Dump();
  program_->driver().Ok("click 1 " + FirstRow(*Program::Child(dump, 105)));
  program_->driver().Wait();
  dump = Dump();
  EXPECT_EQ((*Program::Child(dump, 105))["selection"], 0);
  EXPECT_TRUE((*Program::Child(dump, 106))["enabled"].get<bool>()) << "the load has ended";
  program_->driver().Ok("dblclick 1 " + FirstRow(*Program::Child(dump, 103)));
  program_->driver().Wait();
  dump = Dump();
  EXPECT_EQ(Title(dump), "Picmoor - C:\\*.*") << "the root entry, double-clicked";
  EXPECT_FALSE((*Program::Child(dump, 106))["enabled"].get<bool>()) << "the refresh disabled Open again";
}

}  // namespace
