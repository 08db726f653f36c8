// The program in a real terminal: an 80 x 25 tmux pane, read back with its
// colours while the run waits and after it has ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_util.h"

namespace vorlix {
namespace {

using testing::RunProgramFile;

// The foreground colour code (30 to 37, 90 to 97, or 39 for the default)
// in effect at the first character of each row of a pane captured with its
// colours, where a colour is given only where it changes.
std::vector<int> ForegroundAtRowStarts(const std::vector<std::string>& rows) {
  std::vector<int> foregrounds;
  int foreground = 39;
  for (const std::string& row : rows) {
    int atStart = -1;
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
        const size_t end = row.find('m', i);
        std::istringstream codes(row.substr(i + 2, end - i - 2));
        for (std::string code; std::getline(codes, code, ';');) {
          const int value = code.empty() ? 0 : std::stoi(code);
          if (value == 0 || value == 39) {
            foreground = 39;
          } else if ((value >= 30 && value <= 37) ||
                     (value >= 90 && value <= 97)) {
            foreground = value;
          }
        }
        i = end;
      } else if (atStart < 0) {
        atStart = foreground;
      }
    }
    foregrounds.push_back(atStart);
  }
  return foregrounds;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = "vorlix_test_" + std::to_string(getpid());
    if (RunProgramFile(dir_.path(), {"tmux", "-V"}).exitCode != 0) {
      GTEST_FAIL() << "tmux is needed for this test and was not found";
    }
    testing::WriteFileBytes(dir_.File("tmux.conf"), "set -g status off\n");
  }
  void TearDown() override { Tmux({"kill-server"}); }

  testing::ProgramResult Tmux(std::vector<std::string> args) {
    std::vector<std::string> argv = {
        "tmux", "-u", "-L", socket_, "-f", dir_.File("tmux.conf")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgramFile(dir_.path(), argv);
  }

  // Runs `command` in a new 80 x 25 pane and waits until it has ended;
  // the pane stays open, untouched, while the test reads it. Returns the
  // command's exit code, or -1.
  int RunInPane(const std::string& command) {
    return StartInPane(command) ? WaitForPane() : -1;
  }

  // Starts `command` in a new 80 x 25 pane; returns whether tmux did.
  bool StartInPane(const std::string& command) {
    const std::string script =
        command + "; echo $? > '" + dir_.File("exit_code") + "'; exec sleep 60";
    return Tmux({"new-session",
                 "-d",
                 "-s",
                 "run",
                 "-x",
                 "80",
                 "-y",
                 "25",
                 script})
               .exitCode == 0;
  }

  // Returns the exit code of the pane's command once it has ended, or -1
  // after ten seconds.
  int WaitForPane() {
    for (int i = 0; i < 400; ++i) {
      if (const int code = PaneExitCode(); code >= 0) {
        return code;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
  }

  // Returns the exit code of the pane's command, or -1 while it runs.
  int PaneExitCode() {
    const std::string code = testing::ReadFileBytes(dir_.File("exit_code"));
    if (code != "<missing>" && !code.empty() && code.back() == '\n') {
      return std::stoi(code);
    }
    return -1;
  }

  // The command that runs the program in the test's folder, with `prefix`
  // before it ("TERM=dumb ", say).
  std::string VorlixCommand(const std::string& prefix = "") {
    std::string command = "cd '" + dir_.path() + "' && " + prefix;
    for (const std::string& word : testing::BuiltProgram(VORLIX_BINARY)) {
      command += "'" + word + "' ";
    }
    return command + "run.cfg";
  }

  // Returns the pane's rows; `joined` joins a line that wrapped at the
  // pane's edge into one row.
  std::vector<std::string> CaptureRows(bool withColours, bool joined = false) {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "run"};
    if (withColours) {
      args.push_back("-e");
    }
    if (joined) {
      args.push_back("-J");
    }
    std::istringstream lines(Tmux(args).output);
    std::vector<std::string> rows;
    for (std::string row; std::getline(lines, row);) {
      rows.push_back(row);
    }
    return rows;
  }

  // Ends the pane's session, so that the next StartInPane starts afresh.
  void EndPane() {
    Tmux({"kill-session", "-t", "run"});
    unlink(dir_.File("exit_code").c_str());
  }

  testing::TempDir dir_;
  std::string socket_;
};

// A configuration whose log holds no download: the run ends with exit
// code 3.
constexpr std::string_view kEmptyLogConfig =
    "\r\n\r\nempty.log\r\nHOTFILES.BBS\r\nh\r\n3\r\n\x1A";

// Standard error goes to a file here, so that the pane holds the screen
// alone; the file gets the one line of the failed run.
TEST_F(TerminalTest, RunScreenShowsTitleProgressAndOutcome) {
  testing::WriteFileBytes(dir_.File("run.cfg"), kEmptyLogConfig);
  testing::WriteFileBytes(dir_.File("empty.log"), "");
  const std::string command = VorlixCommand() + " 2>'" + dir_.File("err") + "'";
  ASSERT_EQ(3, RunInPane(command));
  EXPECT_EQ(
      "vorlix: ERROR - No files found in date range. (empty.log: empty)\n",
      testing::ReadFileBytes(dir_.File("err")));

  const std::vector<std::string> plain = CaptureRows(false);
  ASSERT_GE(plain.size(), 6u);
  EXPECT_EQ("VORLIX v 1.41", plain[0]);
  std::string underline;
  for (int i = 0; i < 13; ++i) {
    underline += "\xE2\x94\x80";  // ─
  }
  EXPECT_EQ(underline, plain[1]);
  EXPECT_EQ("", plain[2]);
  EXPECT_EQ("Compiling HOTFILES bulletin .....", plain[3]);
  EXPECT_EQ("", plain[4]);
  EXPECT_EQ("ERROR - No files found in date range.", plain[5]);

  // The colours: light green title, bright white underline and progress,
  // light red outcome.
  const std::vector<int> colours = ForegroundAtRowStarts(CaptureRows(true));
  ASSERT_GE(colours.size(), 6u);
  EXPECT_EQ(92, colours[0]);
  EXPECT_EQ(97, colours[1]);
  EXPECT_EQ(97, colours[3]);
  EXPECT_EQ(91, colours[5]);

  // The cursor is visible at row 7, column 1 (tmux counts from 0).
  EXPECT_EQ("0,6,1\n", Tmux({"display-message", "-p", "-t", "run",
                             "#{cursor_x},#{cursor_y},#{cursor_flag}"})
                           .output);
}

// A failed run on a terminal: the screen as a run draws it, its outcome
// message at row 6 in light red, and below it, once the screen is done,
// the same line on standard error as a run without a terminal writes, with
// the path and the reason that the screen leaves out.
TEST_F(TerminalTest, FailedRunWritesItsLineBelowTheScreen) {
  struct Case {
    const char* label;
    std::string config;
    int code;
    const char* message;  // row 6
  };
  const Case kCases[] = {
      {"nothing in the window",
       std::string(kEmptyLogConfig),
       3,
       "ERROR - No files found in date range."},
      {"a missing log",
       "\r\n\r\nabsent.log\r\nHOTFILES.BBS\r\nh\r\n3\r\n",
       5,
       "ERROR - DOWNLOAD.TXT file could not be read."},
      {"a bulletin that cannot be written",
       "\r\n\r\nfull.log\r\n/dev/full\r\nh\r\n3\r\n",
       4,
       "ERROR - BULLETIN file could not be written."},
      {"no log path",
       "\r\n\r\n\r\nHOTFILES.BBS\r\nh\r\n3\r\n",
       1,
       "ERROR - DOWNLOAD.TXT path not specified."},
  };
  testing::WriteFileBytes(dir_.File("empty.log"), "");
  const std::string today = testing::TodayInLog();
  testing::WriteFileBytes(dir_.File("full.log"),
                          std::string("U,T,") + today + ",(D),GAME.ZIP,1\r\n");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::WriteFileBytes(dir_.File("run.cfg"), c.config);
    // The line without a terminal, to hold the terminal's against.
    const testing::ProgramResult plain = RunProgramFile(
        dir_.path(), testing::ProgramWith({"run.cfg"}));
    ASSERT_EQ(c.code, plain.exitCode) << plain.output;
    ASSERT_TRUE(plain.standardError.starts_with("vorlix: " +
                                                std::string(c.message)))
        << plain.standardError;
    const std::string line =
        plain.standardError.substr(0, plain.standardError.size() - 1);

    ASSERT_EQ(c.code, RunInPane(VorlixCommand()));
    const std::vector<std::string> rows = CaptureRows(false, true);
    ASSERT_GE(rows.size(), 8u);
    EXPECT_EQ("VORLIX v 1.41", rows[0]);
    EXPECT_EQ("Compiling HOTFILES bulletin .....", rows[3]);
    EXPECT_EQ(c.message, rows[5]);
    EXPECT_EQ(line, rows[6]);
    EXPECT_EQ("", rows[7]);  // one line, and nothing drawn after it
    const std::vector<int> colours = ForegroundAtRowStarts(CaptureRows(true));
    ASSERT_GE(colours.size(), 6u);
    EXPECT_EQ(91, colours[5]);
    EndPane();

    // Standard error apart: exactly that line, and the screen as before.
    const std::string err = dir_.File("err");
    ASSERT_EQ(c.code, RunInPane(VorlixCommand() + " 2>'" + err + "'"));
    EXPECT_EQ(plain.standardError, testing::ReadFileBytes(err));
    const std::vector<std::string> screen = CaptureRows(false);
    ASSERT_GE(screen.size(), 7u);
    EXPECT_EQ(c.message, screen[5]);
    EXPECT_EQ("", screen[6]);
    EndPane();
  }
}

// The run screen reaches the terminal as soon as it is drawn: here while
// the run still reads a log of a terabyte of NULs (a sparse file), which
// the test then cuts to nothing, so that the run ends.
TEST_F(TerminalTest, RunScreenShowsWhileTheRunWaits) {
  testing::WriteFileBytes(dir_.File("run.cfg"), kEmptyLogConfig);
  const std::string log = dir_.File("empty.log");
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  if (ftruncate(fd, off_t{1} << 40) != 0) {
    close(fd);
    GTEST_SKIP() << "no sparse file of a terabyte here";
  }
  ASSERT_TRUE(StartInPane(VorlixCommand()));
  bool shownWhileBusy = false;
  for (int i = 0; i < 400 && !shownWhileBusy; ++i) {
    const std::vector<std::string> rows = CaptureRows(false);
    shownWhileBusy = rows.size() >= 4 && rows[0] == "VORLIX v 1.41" &&
                     rows[3] == "Compiling HOTFILES bulletin .....";
    if (!shownWhileBusy) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  EXPECT_EQ(-1, PaneExitCode()) << "the run ended before the check";
  ASSERT_EQ(0, ftruncate(fd, 0));
  close(fd);
  EXPECT_TRUE(shownWhileBusy) << "the run screen did not show while busy";
  EXPECT_EQ(3, WaitForPane());
}

// With TERM=dumb the terminal gets no escape code at all, and the failed
// run says why in one line, as off a terminal.
TEST_F(TerminalTest, DumbTerminalGetsNoEscapeCodes) {
  testing::WriteFileBytes(dir_.File("run.cfg"), kEmptyLogConfig);
  testing::WriteFileBytes(dir_.File("empty.log"), "");
  // The command waits for a go-ahead, so that every byte it writes is
  // piped to the file.
  const std::string go = dir_.File("go");
  ASSERT_TRUE(StartInPane("while [ ! -e '" + go + "' ]; do sleep 0.02; done; " +
                          VorlixCommand("TERM=dumb ")));
  const std::string raw = dir_.File("raw");
  ASSERT_EQ(
      0,
      Tmux({"pipe-pane", "-o", "-t", "run", "cat >> '" + raw + "'"}).exitCode);
  testing::WriteFileBytes(go, "");
  ASSERT_EQ(3, WaitForPane());
  const std::string kLine = "vorlix: ERROR - No files found in date range.";
  std::string bytes;
  for (int i = 0; i < 200; ++i) {
    bytes = testing::ReadFileBytes(raw);
    if (bytes.find(kLine) != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_NE(std::string::npos, bytes.find(kLine)) << bytes;
  EXPECT_EQ(std::string::npos, bytes.find('\x1b')) << bytes;
  EXPECT_EQ(std::string::npos, bytes.find("VORLIX v 1.41")) << bytes;
}

}  // namespace
}  // namespace vorlix
