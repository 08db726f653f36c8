// The vorlix-view program as a user runs it: its options, its exit codes,
// what goes to standard output and what to standard error, a full disk, a
// closed pipe, a real terminal, and the web page it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "run_util.h"
#include "view/html.h"
#include "view_util.h"

namespace vorlix {
namespace {

using testing::BytesEqual;
using testing::ReadFileBytes;
using testing::RunProgramFile;
using testing::TempDir;
using testing::WriteFileBytes;

const std::string kGoldenDir = std::string(VORLIX_TEST_DIR) + "/golden/";
const std::string kDataDir = std::string(VORLIX_TEST_DIR) + "/data/";

// The bulletins that have a golden page, and the title of the second.
const std::string kWorkedExample = kGoldenDir + "worked_example.txt";
const std::string kAllColours = kDataDir + "all_colours/bulletin.bbs";
const std::string kAllColoursTitle =
    "PC colours: <background> & \"foreground\"";

struct ViewRun {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs vorlix-view with `args` in `dir`, through a shell that sends
// standard output to `stdoutTarget` ("out" in `dir` unless given) and
// standard error to the file "err" in `dir`.
ViewRun RunView(const TempDir& dir, const std::vector<std::string>& args,
                const std::string& stdoutTarget = "out", int asUser = -1) {
  std::vector<std::string> argv = {
      "sh", "-c", "exec \"$0\" \"$@\" >" + stdoutTarget + " 2>err"};
  const std::vector<std::string> program =
      testing::BuiltProgram(VORLIX_VIEW_BINARY);
  argv.insert(argv.end(), program.begin(), program.end());
  argv.insert(argv.end(), args.begin(), args.end());
  if (asUser >= 0) {
    dir.LetAllWrite();
  }
  const testing::ProgramResult shell = RunProgramFile(dir.path(), argv, asUser);
  EXPECT_EQ("", shell.output) << "the shell itself printed something";
  ViewRun run;
  run.exitCode = shell.exitCode;
  run.out = stdoutTarget == "out" ? ReadFileBytes(dir.File("out")) : "";
  run.err = ReadFileBytes(dir.File("err"));
  return run;
}

// Returns 40 copies of `text`, more than the program reads at once.
std::string Repeated(const std::string& text) {
  std::string copies;
  for (int i = 0; i < 40; ++i) {
    copies += text;
  }
  return copies;
}

class ViewProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(dir_.File("bulletin.bbs"), bulletin_);
    WriteFileBytes(dir_.File("-dash.bbs"), bulletin_);
    WriteFileBytes(dir_.File("empty.bbs"), "");
    WriteFileBytes(dir_.File("long.bbs"), Repeated(bulletin_));
    ASSERT_EQ(0, mkdir(dir_.File("folder").c_str(), 0755));
    ASSERT_EQ(0, mkfifo(dir_.File("fifo").c_str(), 0644));
  }

  TempDir dir_;
  const std::string bulletin_ =
      ReadFileBytes(kGoldenDir + "worked_example.txt");
  const std::string plain_ =
      ReadFileBytes(kGoldenDir + "worked_example_view.txt");
  const std::string colour_ =
      ReadFileBytes(kGoldenDir + "worked_example_view_colour.txt");
  // Titled with the last part of its path, "worked_example.txt".
  const std::string html_ =
      ReadFileBytes(kGoldenDir + "worked_example_view.html");
  const std::string coloursHtml_ =
      ReadFileBytes(kGoldenDir + "all_colours_view.html");
};

TEST_F(ViewProgramTest, OptionsExitCodesAndMessages) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;
  };
  const Case kCases[] = {
      {"plain", {"--plain", "bulletin.bbs"}, 0, plain_, ""},
      {"colour", {"--colour", "bulletin.bbs"}, 0, colour_, ""},
      {"no terminal, so plain", {"bulletin.bbs"}, 0, plain_, ""},
      {"the last option wins",
       {"--colour", "--plain", "bulletin.bbs"},
       0,
       plain_,
       ""},
      {"an option after the name",
       {"bulletin.bbs", "--colour"},
       0,
       colour_,
       ""},
      {"-- ends the options", {"--", "-dash.bbs"}, 0, plain_, ""},
      {"web page", {"--html", kWorkedExample}, 0, html_, ""},
      {"web page with a title",
       {"--html", "--title", kAllColoursTitle, kAllColours},
       0,
       coloursHtml_,
       ""},
      {"the title before --html",
       {"--title", kAllColoursTitle, kAllColours, "--html"},
       0,
       coloursHtml_,
       ""},
      {"--html after --colour",
       {"--colour", "--html", kWorkedExample},
       0,
       html_,
       ""},
      {"--plain after --html",
       {"--html", "--plain", "bulletin.bbs"},
       0,
       plain_,
       ""},
      {"empty file", {"--colour", "empty.bbs"}, 0, "", ""},
      {"longer than one read",
       {"--colour", "long.bbs"},
       0,
       Repeated(colour_),
       ""},
      {"no argument",
       {},
       1,
       "",
       "vorlix-view: no bulletin given (try --help)\n"},
      {"options only",
       {"--colour"},
       1,
       "",
       "vorlix-view: no bulletin given (try --help)\n"},
      {"unknown option",
       {"--color", "bulletin.bbs"},
       1,
       "",
       "vorlix-view: unknown option --color (try --help)\n"},
      {"name that looks like an option",
       {"-dash.bbs"},
       1,
       "",
       "vorlix-view: unknown option -dash.bbs (try --help)\n"},
      {"two bulletins",
       {"bulletin.bbs", "empty.bbs"},
       1,
       "",
       "vorlix-view: more than one bulletin given (try --help)\n"},
      {"two bulletins for a page",
       {"--html", "bulletin.bbs", "empty.bbs"},
       1,
       "",
       "vorlix-view: more than one bulletin given (try --help)\n"},
      {"--title without a value",
       {"--html", "bulletin.bbs", "--title"},
       1,
       "",
       "vorlix-view: option --title needs a value (try --help)\n"},
      {"--title without --html",
       {"--title", "Hot files", "bulletin.bbs"},
       1,
       "",
       "vorlix-view: option --title goes with --html (try --help)\n"},
      {"--title, then a later mode",
       {"--html", "--title", "Hot files", "--plain", "bulletin.bbs"},
       1,
       "",
       "vorlix-view: option --title goes with --html (try --help)\n"},
      {"web page, no bulletin",
       {"--html", "--title", "bulletin.bbs"},
       1,
       "",
       "vorlix-view: no bulletin given (try --help)\n"},
      {"web page, unknown option",
       {"--html", "--titel", "Hot", "bulletin.bbs"},
       1,
       "",
       "vorlix-view: unknown option --titel (try --help)\n"},
      {"web page, missing file",
       {"--html", "missing.bbs"},
       1,
       "",
       "vorlix-view: cannot read missing.bbs: no such file\n"},
      {"missing file",
       {"missing.bbs"},
       1,
       "",
       "vorlix-view: cannot read missing.bbs: no such file\n"},
      {"missing directory",
       {"nowhere/bulletin.bbs"},
       1,
       "",
       "vorlix-view: cannot read nowhere/bulletin.bbs: no such directory\n"},
      {"a directory",
       {"folder"},
       1,
       "",
       "vorlix-view: cannot read folder: access denied, or not a file\n"},
      // The folder is opened first: the open that fails tells which is
      // missing.
      {"missing file in an existing directory",
       {"folder/missing.bbs"},
       1,
       "",
       "vorlix-view: cannot read folder/missing.bbs: no such file\n"},
      {"a file taken for a directory",
       {"bulletin.bbs/x"},
       1,
       "",
       "vorlix-view: cannot read bulletin.bbs/x: no such directory\n"},
      {"the parent of a missing directory",
       {"nowhere/.."},
       1,
       "",
       "vorlix-view: cannot read nowhere/..: no such directory\n"},
      {"an empty name",
       {""},
       1,
       "",
       "vorlix-view: cannot read : not a valid file name\n"},
      // Reading one might never end.
      {"a device",
       {"/dev/zero"},
       1,
       "",
       "vorlix-view: cannot read /dev/zero: not a regular file\n"},
      {"a device for a page",
       {"--html", "/dev/zero"},
       1,
       "",
       "vorlix-view: cannot read /dev/zero: not a regular file\n"},
      {"a FIFO that nobody writes",
       {"fifo"},
       1,
       "",
       "vorlix-view: cannot read fifo: not a regular file\n"},
  };
  for (const Case& c : kCases) {
    const ViewRun run = RunView(dir_, c.args);
    EXPECT_EQ(c.exitCode, run.exitCode) << c.label;
    EXPECT_TRUE(BytesEqual(c.out, run.out)) << c.label;
    EXPECT_EQ(c.err, run.err) << c.label;
  }
}

TEST_F(ViewProgramTest, VersionIsOneLineWithoutCr) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"},
        std::vector<std::string>{"--plain", "--version", "missing.bbs"}}) {
    const ViewRun run = RunView(dir_, args);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ("vorlix-view (VORLIX v 1.41)\n", run.out);
    EXPECT_EQ("", run.err);
  }
  const ViewRun file = RunView(dir_, {"--", "--version"});
  EXPECT_EQ(1, file.exitCode);  // after "--" it names a file
  EXPECT_EQ("", file.out);
}

TEST_F(ViewProgramTest, HelpGoesToStandardOutput) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"},
        std::vector<std::string>{"-h"},
        std::vector<std::string>{"--plain", "--help", "missing.bbs"},
        std::vector<std::string>{"--html", "-h", "--title"}}) {
    const ViewRun run = RunView(dir_, args);
    EXPECT_EQ(0, run.exitCode) << args[0];
    EXPECT_EQ(0U,
              run.out.find("usage: vorlix-view [--colour|--plain] BULLETIN\n"
                           "       vorlix-view --html [--title TEXT] "
                           "BULLETIN\n"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\n  --html "));
    EXPECT_NE(std::string::npos, run.out.find("\n  --title TEXT "));
    EXPECT_NE(std::string::npos, run.out.find("\n  -h, --help "));
    EXPECT_EQ('\n', run.out.back());
    EXPECT_EQ("", run.err);
  }
}

// The argument after --title is the title, even one that looks like an
// option or a file; a file name is the default, and either is escaped.
TEST_F(ViewProgramTest, TitleOfTheWebPage) {
  struct Case {
    std::vector<std::string> args;
    std::string title;  // as the page reads back
  };
  const Case kCases[] = {
      {{"--html", "bulletin.bbs"}, "bulletin.bbs"},
      {{"--html", dir_.File("bulletin.bbs")}, "bulletin.bbs"},
      {{"--html", "--", "-dash.bbs"}, "-dash.bbs"},
      {{"--html", "--title", "--plain", "bulletin.bbs"}, "--plain"},
      {{"--html", "--title", "empty.bbs", "bulletin.bbs"}, "empty.bbs"},
      {{"--title", "A", "--title", "B", "--html", "bulletin.bbs"}, "B"},
      {{"--html", "--title", "", "bulletin.bbs"}, ""},
      {{"--html", "--title", "</title><b>Hot</b> & co", "bulletin.bbs"},
       "</title><b>Hot</b> & co"},
  };
  for (const Case& c : kCases) {
    const ViewRun run = RunView(dir_, c.args);
    EXPECT_EQ(0, run.exitCode) << c.title;
    EXPECT_EQ("", run.err) << c.title;
    const testing::PageReading reading = testing::ReadPage(run.out);
    EXPECT_EQ("", reading.problem) << c.title;
    EXPECT_EQ(c.title, reading.title);
    EXPECT_EQ(plain_, reading.preText) << c.title;
  }
}

// Bulletins of the program's own golden runs, as a caller sees them and as
// a web page: each against golden files of its own.
TEST_F(ViewProgramTest, GoldenBulletinsViewedAndAsPages) {
  const char* const kBulletins[] = {
      "large_counts",       // "1000", " 10k", "999k", "  1M" and 1200 days
      "colour_code_names",  // no name recolours the table
      "path_names",         // names cut from paths
  };
  for (const char* name : kBulletins) {
    SCOPED_TRACE(name);
    const std::string bulletin = kGoldenDir + name + ".txt";
    const ViewRun plain = RunView(dir_, {"--plain", bulletin});
    EXPECT_EQ(0, plain.exitCode) << plain.err;
    EXPECT_TRUE(
        BytesEqual(ReadFileBytes(kGoldenDir + name + "_view.txt"), plain.out));
    const ViewRun page = RunView(dir_, {"--html", bulletin});
    EXPECT_EQ(0, page.exitCode) << page.err;
    EXPECT_TRUE(
        BytesEqual(ReadFileBytes(kGoldenDir + name + "_view.html"), page.out));
  }
}

// Read back as a browser reads it, with the tags taken out and the
// entities decoded, the page holds the text that --plain shows.
TEST_F(ViewProgramTest, WebPageHoldsWhatThePlainViewShows) {
  const std::string kBulletins[] = {
      kWorkedExample,
      kAllColours,
      kDataDir + "markup_names/bulletin.bbs",
      kGoldenDir + "long_lines.txt",  // a lone CR, no last line end
      kGoldenDir + "example.txt",
  };
  for (const std::string& bulletin : kBulletins) {
    const ViewRun page = RunView(dir_, {"--html", bulletin});
    const ViewRun plain = RunView(dir_, {"--plain", bulletin});
    ASSERT_EQ(0, page.exitCode) << bulletin << page.err;
    ASSERT_EQ(0, plain.exitCode) << bulletin << plain.err;
    const testing::PageReading reading = testing::ReadPage(page.out);
    EXPECT_EQ("", reading.problem) << bulletin;
    EXPECT_TRUE(BytesEqual(plain.out, reading.preText)) << bulletin;
  }
}

// A bulletin that vorlix compiled from a log with these names, under a
// header with markup of its own: none of it becomes a tag, and each name
// reads back as it stands in the log.
TEST_F(ViewProgramTest, WebPageEscapesEveryName) {
  const ViewRun run =
      RunView(dir_, {"--html", kDataDir + "markup_names/bulletin.bbs"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  const testing::PageReading reading = testing::ReadPage(run.out);
  ASSERT_EQ("", reading.problem);
  EXPECT_EQ(testing::PageFrameTags(), testing::FrameTags(reading));
  // A span for each colour of the bulletin, and no other.
  const std::set<std::string> kSpans = {"</span>",
                                        "<span class=\"a0A\">",
                                        "<span class=\"a0B\">",
                                        "<span class=\"a0C\">",
                                        "<span class=\"a0E\">",
                                        "<span class=\"a0F\">",
                                        "<span class=\"a1E\">"};
  const std::vector<std::string> frame = testing::PageFrameTags();
  for (const std::string& tag : reading.tags) {
    EXPECT_TRUE(kSpans.count(tag) == 1 ||
                std::find(frame.begin(), frame.end(), tag) != frame.end())
        << tag;
  }
  const std::string kShown[] = {
      "<B>.ZIP     ",
      "&X.ZIP      ",
      "\"Q\".ZIP     ",
      "<script>.ZIP",
      "&amp;.ZIP   ",
      "A>B.TXT     ",
      "<b>Hot</b> files & \"news\" &lt;here&gt; <i>",
  };
  for (const std::string& text : kShown) {
    EXPECT_NE(std::string::npos, reading.preText.find(text)) << text;
  }
  for (const char* written : {"&lt;B&gt;.ZIP",
                              "&amp;X.ZIP",
                              "&quot;Q&quot;.ZIP",
                              "&lt;script&gt;.ZIP",
                              "&amp;amp;.ZIP",
                              "A&gt;B.TXT"}) {
    EXPECT_NE(std::string::npos, run.out.find(written)) << written;
  }
}

TEST_F(ViewProgramTest, UnreadableFileIsAnError) {
  const int nobody = testing::NobodyUid();
  if (geteuid() == 0 && nobody < 0) {
    GTEST_SKIP() << "running as root and there is no user 'nobody' to run as";
  }
  ASSERT_EQ(0, chmod(dir_.File("bulletin.bbs").c_str(), 0));
  for (const char* mode : {"--plain", "--html"}) {
    // As root the permission bits would not stop a reader.
    const ViewRun run = RunView(
        dir_, {mode, "bulletin.bbs"}, "out", geteuid() == 0 ? nobody : -1);
    EXPECT_EQ(1, run.exitCode) << mode;
    EXPECT_EQ("", run.out) << mode;
    EXPECT_EQ(
        "vorlix-view: cannot read bulletin.bbs: access denied, or not a "
        "file\n",
        run.err)
        << mode;
  }
}

TEST_F(ViewProgramTest, FullDiskIsReported) {
  for (const char* mode : {"--plain", "--html"}) {
    const ViewRun run = RunView(dir_, {mode, "bulletin.bbs"}, "/dev/full");
    EXPECT_EQ(1, run.exitCode) << mode;
    EXPECT_EQ(0U,
              run.err.find("vorlix-view: cannot write to standard output: "))
        << run.err;
    EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
  }
}

// The reader of the pipe quits at once; the output is far larger than a
// pipe holds, so the program's writes must meet the closed pipe.
TEST_F(ViewProgramTest, ClosedPipeEndsTheRunQuietly) {
  std::string large;
  while (large.size() < (size_t{4} << 20)) {
    large += bulletin_;
  }
  WriteFileBytes(dir_.File("large.bbs"), large);
  for (const char* mode : {"--plain", "--html"}) {
    std::vector<std::string> argv = {
        "bash", "-c", "set -o pipefail; \"$0\" \"$@\" large.bbs 2>err | true"};
    const std::vector<std::string> program =
        testing::BuiltProgram(VORLIX_VIEW_BINARY);
    argv.insert(argv.end(), program.begin(), program.end());
    argv.push_back(mode);
    const testing::ProgramResult run = RunProgramFile(dir_.path(), argv);
    EXPECT_EQ(1, run.exitCode) << mode;
    EXPECT_EQ("", run.output) << mode;
    EXPECT_EQ("", ReadFileBytes(dir_.File("err"))) << mode;
  }
}

// Runs the shell command `command` in `dir`, with "$0" and "$@" the viewer
// and `args`.
testing::ProgramResult RunViewCommand(const TempDir& dir,
                                      const std::string& command,
                                      const std::vector<std::string>& args,
                                      const testing::StartOptions& options) {
  std::vector<std::string> argv = {"bash", "-c", command};
  const std::vector<std::string> program =
      testing::BuiltProgram(VORLIX_VIEW_BINARY);
  argv.insert(argv.end(), program.begin(), program.end());
  argv.insert(argv.end(), args.begin(), args.end());
  testing::RunningProgram running =
      testing::StartProgramFile(dir.path(), argv, options);
  return testing::WaitForProgram(running, 120);
}

// "-" is standard input, a file, or a pipe that a page is read from twice.
// The bulletin is longer than the buffers that the program reads through.
TEST_F(ViewProgramTest, StandardInputIsShownLikeAFile) {
  const std::string longBulletin = Repeated(bulletin_);
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string out;
  };
  const Case kCases[] = {
      {"plain", {"--plain", "-"}, Repeated(plain_)},
      {"colour", {"--colour", "-"}, Repeated(colour_)},
      {"web page", {"--html", "-"}, BulletinPage(longBulletin, "-")},
      {"web page with a title",
       {"--html", "--title", "Hot", "-"},
       BulletinPage(longBulletin, "Hot")},
  };
  for (const Case& c : kCases) {
    for (const char* command :
         {"\"$0\" \"$@\" <long.bbs >out 2>err",
          "set -o pipefail; cat long.bbs | \"$0\" \"$@\" >out 2>err"}) {
      SCOPED_TRACE(std::string(c.label) + ": " + command);
      const testing::ProgramResult run =
          RunViewCommand(dir_, command, c.args, {});
      EXPECT_EQ(0, run.exitCode) << run.output;
      EXPECT_TRUE(BytesEqual(c.out, ReadFileBytes(dir_.File("out"))));
      EXPECT_EQ("", ReadFileBytes(dir_.File("err")));
    }
  }
}

// A page from a pipe needs its copy; where none can be made, the program
// says why and shows nothing.
TEST_F(ViewProgramTest, PageFromAPipeWithoutRoomForItsCopyIsAnError) {
  const testing::ProgramResult run = RunViewCommand(
      dir_,
      "set -o pipefail; cat bulletin.bbs | TMPDIR=nowhere \"$0\" \"$@\" "
      ">out 2>err",
      {"--html", "-"}, {});
  EXPECT_EQ(1, run.exitCode) << run.output;
  EXPECT_EQ("", ReadFileBytes(dir_.File("out")));
  EXPECT_EQ("vorlix-view: cannot copy - to nowhere: No such file or directory\n",
            ReadFileBytes(dir_.File("err")));
}

// A bulletin far larger than the memory bound is read a piece at a time:
// the program's peak stays within 64 MiB in every mode, from a file and
// from a pipe.
TEST_F(ViewProgramTest, ALargeBulletinIsShownWithinTheMemoryBound) {
  const std::string unmeasurable = testing::PeakMemoryUnmeasurable();
  if (!unmeasurable.empty()) {
    GTEST_SKIP() << unmeasurable;
  }
  std::string large;
  while (large.size() < (size_t{80} << 20)) {
    large += bulletin_;
  }
  WriteFileBytes(dir_.File("large.bbs"), large);
  large.clear();
  large.shrink_to_fit();
  for (const char* mode : {"--plain", "--colour", "--html"}) {
    for (const char* command : {"exec \"$0\" \"$@\" large.bbs >/dev/null",
                                "cat large.bbs | \"$0\" \"$@\" - >/dev/null"}) {
      SCOPED_TRACE(std::string(mode) + ": " + command);
      const testing::ProgramResult run =
          RunViewCommand(dir_, command, {mode}, {});
      EXPECT_EQ(0, run.exitCode) << run.output;
      EXPECT_FALSE(run.timedOut);
      EXPECT_LT(run.peakKilobytes, testing::kMemoryBoundKilobytes);
      std::cout << mode << ", " << command << ": peak " << run.peakKilobytes
                << " KB\n";
    }
  }
}

// Runs vorlix-view with `args` on a pseudo-terminal in raw mode, so that
// what it writes arrives unchanged; returns the bytes, or "<failed>".
std::string RunOnTerminal(const std::string& cwd,
                          const std::vector<std::string>& args) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    return "<failed>";
  }
  const char* const slaveName = ptsname(master);
  const int slave =
      slaveName == nullptr ? -1 : open(slaveName, O_RDWR | O_NOCTTY);
  termios mode{};
  if (slave < 0 || tcgetattr(slave, &mode) != 0) {
    close(master);
    return "<failed>";
  }
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  std::vector<std::string> command = testing::BuiltProgram(VORLIX_VIEW_BINARY);
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& arg : command) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(slave, STDOUT_FILENO);
    if (chdir(cwd.c_str()) != 0) {
      _exit(125);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent keeps the slave open until the child has exited, so that
  // reading the master never fails early, and reads as it goes, so that a
  // full terminal buffer never stops the child.
  std::string bytes;
  int status = 0;
  bool exited = false;
  for (;;) {
    pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        bytes.append(buffer, static_cast<size_t>(got));
        continue;
      }
    }
    if (exited) {
      break;
    }
    exited = waitpid(pid, &status, WNOHANG) == pid;
  }
  close(slave);
  close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "<failed>";
  }
  return bytes;
}

TEST_F(ViewProgramTest, ColoursAreOnForATerminal) {
  EXPECT_TRUE(
      BytesEqual(colour_, RunOnTerminal(dir_.path(), {"bulletin.bbs"})));
  EXPECT_TRUE(BytesEqual(
      plain_, RunOnTerminal(dir_.path(), {"--plain", "bulletin.bbs"})));
}

}  // namespace
}  // namespace vorlix
