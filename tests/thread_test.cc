// Runs of the whole program that scan the log on one thread and on eight:
// the bulletin, the check report, the messages and the exit code must be
// the same, whatever lines fall at the range bounds.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <iostream>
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

// Returns the first `count` cores that this process may run on, as
// taskset's list ("3,5"), or "" when it may run on fewer.
std::string FirstCores(int count) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) {
    return "";
  }
  std::string list;
  for (int core = 0; core < CPU_SETSIZE && count > 0; ++core) {
    if (CPU_ISSET(core, &cores)) {
      if (!list.empty()) {
        list += ',';
      }
      list += std::to_string(core);
      --count;
    }
  }
  return count == 0 ? list : "";
}

// The threads of a run follow the cores that it may run on: on one core
// it starts no thread at all, which a filter that kills it at its first
// thread shows whatever the timing; on two it starts one, and is killed.
TEST(ScanThreads, OneCoreOfTheAffinityMaskGivesOneThread) {
  if (testing::kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizers' leak check starts a thread at the end";
  }
  if (!std::string_view(VORLIX_EMULATOR).empty()) {
    GTEST_SKIP() << "the emulator starts threads of its own";
  }
  const std::string today = testing::TodayInLog();
  std::string log;
  for (int k = 0; k < 20000; ++k) {
    log += "CALLER,12:00," + today + ",(D),FILE" +
           std::to_string(k % 17) + ".ZIP,1024,900\r\n";
  }
  TempDir dir;
  WriteFileBytes(dir.File("log"), log);
  WriteFileBytes(dir.File("header"), "HOT FILES\r\n");
  WriteFileBytes(dir.File("run.cfg"),
                 testing::ConfigBytes("log", "HOT.BBS", "header"));
  unsetenv("VORLIX_THREADS");
  // A log of any size is split for as many threads as there are cores.
  setenv("VORLIX_THREAD_MIN_BYTES", "0", 1);
  const testing::ProgramResult free =
      testing::RunProgramFile(dir.path(), testing::ProgramWith({"run.cfg"}));
  ASSERT_EQ(0, free.exitCode) << free.output;
  const std::string expected = ReadFileBytes(dir.File("HOT.BBS"));
  struct Case {
    int cores;
    bool killed;  // at the start of its first thread
  };
  const Case kCases[] = {{1, false}, {2, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.cores) + " cores");
    const std::string cores = FirstCores(c.cores);
    if (cores.empty()) {
      std::cout << "[  SKIPPED ] " << c.cores
                << " cores: this process may not run on as many\n";
      continue;
    }
    std::remove(dir.File("HOT.BBS").c_str());
    std::vector<std::string> command = {"taskset", "-c", cores};
    for (const std::string& word : testing::ProgramWith({"run.cfg"})) {
      command.push_back(word);
    }
    testing::StartOptions options;
    options.noNewThreads = true;
    testing::RunningProgram program =
        testing::StartProgramFile(dir.path(), command, options);
    const testing::ProgramResult run = testing::WaitForProgram(program, 60);
    if (run.exitCode == 122) {
      unsetenv("VORLIX_THREAD_MIN_BYTES");
      GTEST_SKIP() << "no seccomp filter can refuse threads here";
    }
    if (c.killed) {
      EXPECT_EQ(SIGSYS, run.signal) << run.exitCode << " " << run.output;
    } else {
      EXPECT_EQ(0, run.signal) << "it started a thread";
      EXPECT_EQ(0, run.exitCode) << run.output;
      EXPECT_TRUE(
          testing::BytesEqual(expected, ReadFileBytes(dir.File("HOT.BBS"))));
    }
  }
  unsetenv("VORLIX_THREAD_MIN_BYTES");
}

}  // namespace
}  // namespace vorlix
