// The real program started on C:\pics, with whatever hostile entries a
// test puts there, and the checks that it still answers.
#pragma once

#include <string>

#include "program_fixture.h"

namespace hostile {

using preview_test::json;
namespace fs = std::filesystem;

inline const std::string kPicsTitle = "Picmoor - C:\\pics\\*.*";

class Hostile : public preview_test::ProgramTest {
 protected:
  // A dump answers and the frame's title is the one expected.
  void ExpectResponsive(const std::string& what, const std::string& title = kPicsTitle);
  // Settles the windows' thread only: a loader held up by a file must not
  // hold up the windows.
  void Settle() { Session().Settle(); }
  // Selects each entry of the file list in turn from the first, checking
  // after each that the program answers.
  void WalkFiles(size_t count);
  // Ends the program from its window and expects a clean exit.
  void ExpectCleanExit(const std::string& what);
  std::vector<std::string> FileItems();
  std::vector<std::string> DirItems();
  // Tabs to the directory list, selects the entry and presses Enter, and
  // does not wait for the folder to be read.
  void StartEnteringFolder(const std::string& name);
  std::vector<long> FrameRect();
  fs::path Pics() const { return root_ / "pics"; }
};

}  // namespace hostile
