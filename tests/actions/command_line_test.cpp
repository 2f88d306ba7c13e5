// The launcher's command line: the program name, the leading parameters and
// the path as exactly one argument under the session service's splitting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/command_line.h"
#include "sesmgr/command_line.h"

namespace {

// Checks how a command and a file path are turned into a program name and an argument string.
// Compose passes the composed inputs through the session service's own splitter, so the tables
// compare what the started program would receive and not the quoting in between. They cover the
// division of the command, names with blanks, quotes, backslashes or a leading dash, and the
// length limit.
struct Composed {
  bool ok;
  std::string program;
  std::vector<std::string> args;
};

Composed Compose(const std::string& command, const std::string& path) {
  // The returned pointers may lead into this buffer, so both parts are copied into strings before
  // it goes out of scope.
  CHAR line[CCHMAXPATH];
  PSZ program = nullptr, inputs = nullptr;
  if (!ComposeCommandLine(command.c_str(), path.c_str(), line, &program, &inputs)) return {false, {}, {}};
  // Split as the session service splits what it is given.
  return {true, program, sesmgr::SplitArguments(inputs)};
}

TEST(ComposeCommandLine, SplitsProgramFromLeadingParameters) {
  struct Case {
    std::string command, path, program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"view.exe", "A.JPG", "view.exe", {"A.JPG"}},
      {"edit.exe /e", "A.JPG", "edit.exe", {"/e", "A.JPG"}},
      {"cmd.exe /k dir", ".", "cmd.exe", {"/k", "dir", "."}},
      {"/usr/bin/gimp --new-instance", "x.png", "/usr/bin/gimp", {"--new-instance", "x.png"}},
      // A command that begins with a blank names no program.
      {" view.exe", "A.JPG", "", {"view.exe", "A.JPG"}},
      {"", "A.JPG", "", {"A.JPG"}},
  };
  for (const Case& c : cases) {
    Composed got = Compose(c.command, c.path);
    ASSERT_TRUE(got.ok) << c.command;
    EXPECT_EQ(got.program, c.program) << c.command;
    EXPECT_EQ(got.args, c.args) << c.command;
  }
}

TEST(ComposeCommandLine, FileNameIsAlwaysExactlyOneArgument) {
  struct Case {
    std::string path, received;
  };
  const Case cases[] = {
      {"my holiday.jpg", "my holiday.jpg"},
      {"two  blanks\tand tab.png", "two  blanks\tand tab.png"},
      {"say \"cheese\".jpg", "say \"cheese\".jpg"},
      {"\"", "\""},
      {"back\\slash.jpg", "back\\slash.jpg"},
      {"trailing\\", "trailing\\"},
      {"slashes\\\\\"quote", "slashes\\\\\"quote"},
      {"$(rm -rf x);`id`|&<>*.jpg", "$(rm -rf x);`id`|&<>*.jpg"},
      {"-rf", "./-rf"},
      {"--help.jpg", "./--help.jpg"},
      {"a-b.jpg", "a-b.jpg"},
      {".", "."},
  };
  for (const Case& c : cases) {
    Composed got = Compose("view -x", c.path);
    ASSERT_TRUE(got.ok) << c.path;
    // Has to hold before args[1] is read. Two arguments mean "-x" and the name, however many
    // blanks or quotes the name contains.
    ASSERT_EQ(got.args.size(), 2u) << c.path;
    EXPECT_EQ(got.args[0], "-x");
    EXPECT_EQ(got.args[1], c.received) << c.path;
  }
}

TEST(ComposeCommandLine, RefusesWhatDoesNotFit259Characters) {
  // "p" + blank + '"' + name + '"' is the whole line.
  const std::string fits(259 - 4, 'n');
  // 255 letters and the 4 other characters make 259, which with the ending zero fills the 260 of
  // the buffer. One more letter is refused.
  EXPECT_TRUE(Compose("p", fits).ok);
  EXPECT_FALSE(Compose("p", fits + "n").ok);
  // A command that is too long by itself is refused as well, however short the path.
  EXPECT_FALSE(Compose(std::string(299, 'c'), "A.JPG").ok);

  CHAR line[CCHMAXPATH];
  PSZ program = nullptr, inputs = nullptr;
  ASSERT_TRUE(ComposeCommandLine("p", fits.c_str(), line, &program, &inputs));
  // Joined again by the blank that divided them, the two parts must give the whole line of 259
  // characters, with nothing cut off.
  EXPECT_EQ(std::string(program) + " " + inputs, "p \"" + fits + "\"");
}

}  // namespace
