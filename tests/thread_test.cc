// Runs of the whole program that scan the log on one thread and on eight:
// the bulletin, the check report, the messages and the exit code must be
// the same, whatever lines fall at the range bounds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>

#include <random>
#include <string>
#include <vector>

#include "run_util.h"

namespace vorlix {
namespace {

using testing::ReadFileBytes;
using testing::RunVorlix;
using testing::TempDir;
using testing::WriteFileBytes;

// A log of `lines` lines whose line ends, names and dates vary at random:
// CR LF, CR alone and LF alone; names that are excluded, long or empty;
// dates inside and outside the window and ones that are no date; uploads
// and lines with no marker; a 1Ah at the end of some lines.
std::string MixedLog(uint32_t seed, int lines) {
  std::mt19937 random(seed);
  const char* const kEnds[] = {"\r\n", "\r", "\n", "\x1A\r\n", "\r\r\n"};
  const char* const kNames[] = {"GAME.ZIP",      "EDIT.ARJ",  "NEWS.TXT",
                                "EXCLUDED.ZIP",  "A",         "",
                                "LONGERNAME.TXT", "DOOM2.ZIP", "doom2.zip"};
  const char* const kDates[] = {"06-29-93", "06-01-93", "01-15-93",
                                "13-45-93", "06-30-93", "06-30-1993"};
  std::string log;
  for (int i = 0; i < lines; ++i) {
    const uint32_t kind = random() % 20;
    if (kind == 0) {
      log += "SYSTEM,12:00,06-29-93,CARRIER LOST";
    } else {
      log += "CALLER,12:00,";
      log += kDates[random() % std::size(kDates)];
      log += kind == 1 ? ",(U)," : ",(D),";
      std::string name = kNames[random() % std::size(kNames)];
      if (random() % 4 == 0) {
        name += std::to_string(random() % 300);
      }
      log += name + ",1024,900";
    }
    log += kEnds[random() % std::size(kEnds)];
  }
  return log;
}

struct RunOutcome {
  int exitCode;
  std::string standardOutput;
  std::string standardError;
  std::string bulletin;
  std::string check;  // the --check report
};

RunOutcome RunWithThreads(const TempDir& dir, const char* threads) {
  setenv("VORLIX_THREADS", threads, 1);
  setenv("VORLIX_THREAD_MIN_BYTES", "0", 1);
  std::remove(dir.File("HOT.BBS").c_str());
  const testing::ProgramResult run =
      RunVorlix(dir.path(), {"run.cfg"}, "1993-06-30");
  const testing::ProgramResult check =
      RunVorlix(dir.path(), {"--check", "run.cfg"}, "1993-06-30");
  unsetenv("VORLIX_THREADS");
  unsetenv("VORLIX_THREAD_MIN_BYTES");
  return {run.exitCode,
          run.standardOutput,
          run.standardError,
          testing::PathExists(dir.File("HOT.BBS")) ? ReadFileBytes(dir.File("HOT.BBS"))
                                                   : "<none>",
          check.output};
}

TEST(ScanThreads, EightThreadsRunAsOne) {
  struct Case {
    uint32_t seed;
    int lines;
  };
  const Case kCases[] = {{1, 1}, {2, 7}, {3, 40}, {4, 1000}, {5, 30000}};
  for (const Case& c : kCases) {
    TempDir dir;
    WriteFileBytes(dir.File("log"), MixedLog(c.seed, c.lines));
    WriteFileBytes(dir.File("header"), "HOT FILES\r\n");
    WriteFileBytes(dir.File("run.cfg"),
                   "BOARD\r\nnot used\r\n" + dir.File("log") + "\r\n" +
                       dir.File("HOT.BBS") + "\r\n" + dir.File("header") +
                       "\r\n3\r\n" + dir.path() +
                       "/\r\nEXCLUDED.ZIP\r\nNEWS.TXT\r\n\x1A");
    const RunOutcome one = RunWithThreads(dir, "1");
    const RunOutcome eight = RunWithThreads(dir, "8");
    EXPECT_EQ(one.exitCode, eight.exitCode) << c.lines;
    EXPECT_EQ(one.standardOutput, eight.standardOutput) << c.lines;
    EXPECT_EQ(one.standardError, eight.standardError) << c.lines;
    EXPECT_TRUE(testing::BytesEqual(one.bulletin, eight.bulletin)) << c.lines;
    EXPECT_TRUE(testing::BytesEqual(one.check, eight.check)) << c.lines;
    if (c.lines >= 1000) {
      EXPECT_EQ(0, one.exitCode) << one.standardError;
      EXPECT_NE("<none>", one.bulletin);
    }
  }
}

}  // namespace
}  // namespace vorlix
