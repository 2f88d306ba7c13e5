// The options of the command line (--help, --version, unknown ones, "--")
// and names that begin with "-".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image_bytes.h"
#include "program_fixture.h"

// Runs the built executable with various options and compares its exit code and its two output
// streams. RunPicmoor starts it without the display variables, sends both streams to files, waits
// for the end and reads the files back. The last test needs the window, so it goes through the
// Program fixture and tells from the title which folder was opened.
extern char** environ;

namespace {

// exitCode stays -1 if the process could not be started or was ended by a signal, and no test
// expects that value.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs the executable to its end without any display: none of these
// options may need one.
Outcome RunPicmoor(const TempFolder& folder, const std::vector<std::string>& args) {
  std::vector<std::string> argv{PICMOOR_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp;
  // The pointers lead into the strings of argv, which must not change until the process is
  // started. The list ends with a null pointer.
  for (std::string& a : argv) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Searching backwards from position 0 tests only the start of the entry. The "=" belongs to
    // the prefix, so a longer name such as DISPLAY_X is kept.
    if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
        entry.rfind("PICMOOR_DISPLAY=", 0) != 0)
      env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string out = folder.path() + "/out", err = folder.path() + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A file takes output of any length, whereas a full pipe would block the child while this
  // process waits for it. O_TRUNC removes what an earlier run in the same folder wrote.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Outcome run;
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = test_bytes::ReadText(out);
  run.err = test_bytes::ReadText(err);
  return run;
}

TEST(CommandLine, HelpAndVersionAnswerAndEndWithZero) {
  TempFolder folder;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"pics", "--help"}, {"--version", "--help"}}) {
    SCOPED_TRACE(args.front());
    Outcome run = RunPicmoor(folder, args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    // The first option decides: with "--version" before "--help" only the version is printed.
    if (args.front() == "--version") {
      EXPECT_EQ(run.out, "picmoor " PICMOOR_VERSION "\n");
      continue;
    }
    EXPECT_EQ(run.out.rfind("Usage: picmoor [--] [FOLDER-OR-FILE]\n", 0), 0u) << run.out;
    for (const char* needed : {"PICMOOR_CONFIG", "PICMOOR_DRIVES", "PICMOOR_DISPLAY", "PICMOOR_PROFILE",
                               "$XDG_CONFIG_HOME/picmoor/picmoor.cfg", "beside the executable", "--version"})
      EXPECT_NE(run.out.find(needed), std::string::npos) << needed;
  }
}

TEST(CommandLine, AnUnknownOptionIsOneLineOnStandardErrorAndExitCodeTwo) {
  TempFolder folder;
  // An option must match as a whole: neither an added value nor a shortened form is accepted.
  for (const char* option : {"--bogus", "--help=x", "--versio"}) {
    SCOPED_TRACE(option);
    Outcome run = RunPicmoor(folder, {option});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("picmoor: unknown option ") + option + " (see picmoor --help)\n");
  }
}

// After "--" nothing is an option; "./-name" never was one.
TEST(CommandLine, NamesThatBeginWithADashStayReachable) {
  TempFolder folder;
  const std::string c = folder.path() + "/c";
  // The folders bear names that look like options, so the title shows whether an argument was
  // taken as a name.
  MakeFolder(c + "/start/-x");
  MakeFolder(c + "/start/--help");
  struct DashCase {
    std::vector<std::string> args;
    std::string title;
  };
  // A lone "-x" is taken as a name as well, and "--" with nothing after it opens the current
  // folder.
  const DashCase cases[] = {
      {{"--", "-x"}, "C:\\start\\-x\\"},
      {{"./-x"}, "C:\\start\\-x\\"},
      {{"--", "--help"}, "C:\\start\\--help\\"},
      {{"--"}, "C:\\start\\"},
      {{"-x"}, "C:\\start\\-x\\"},
  };
  for (const DashCase& dc : cases) {
    SCOPED_TRACE(dc.args.back());
    ProgramOptions options;
    options.args = dc.args;
    options.drives = "C=" + c;
    options.cwd = c + "/start";
    Program program(folder, options);
    nlohmann::json dump = program.Dump();
    EXPECT_EQ(Title(dump), "Picmoor - " + dc.title + "*.*");
    EXPECT_EQ(program.Finish(), 0);
  }
}

}  // namespace
