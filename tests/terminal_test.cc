// The program in a real terminal: an 80 x 25 tmux pane, read back with its
// colours after the run has ended.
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
    const std::string done = dir_.File("exit_code");
    const std::string script =
        command + "; echo $? > '" + done + "'; exec sleep 60";
    if (Tmux({"new-session", "-d", "-s", "run", "-x", "80", "-y", "25",
              script})
            .exitCode != 0) {
      return -1;
    }
    for (int i = 0; i < 400; ++i) {
      const std::string code = testing::ReadFileBytes(done);
      if (code != "<missing>" && !code.empty() && code.back() == '\n') {
        return std::stoi(code);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
  }

  std::vector<std::string> CaptureRows(bool withColours) {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "run"};
    if (withColours) {
      args.push_back("-e");
    }
    std::istringstream lines(Tmux(args).output);
    std::vector<std::string> rows;
    for (std::string row; std::getline(lines, row);) {
      rows.push_back(row);
    }
    return rows;
  }

  testing::TempDir dir_;
  std::string socket_;
};

TEST_F(TerminalTest, RunScreenShowsTitleProgressAndOutcome) {
  testing::WriteFileBytes(dir_.File("run.cfg"),
                          "\r\n\r\nmissing.log\r\nHOTFILES.BBS\r\nh\r\n3\r\n\x1A");
  const std::string command = "cd '" + dir_.path() + "' && '" +
                              std::string(VORLIX_BINARY) + "' run.cfg";
  ASSERT_EQ(3, RunInPane(command));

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

}  // namespace
}  // namespace vorlix
