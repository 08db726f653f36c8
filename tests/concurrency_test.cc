// Runs that share a folder for their work files: a dozen at once in one
// folder, each with a work file of its own that has no name there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "driver/end_run.h"
#include "run_util.h"

namespace vorlix {
namespace {

using testing::ReadFileBytes;
using testing::RunVorlix;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr int kRuns = 12;

// A log long enough that runs overlap: 50,000 downloads of 300 names, each
// name marked with `tag`, so that the logs of two runs differ everywhere.
std::string BusyLog(const std::string& tag) {
  std::string log;
  for (int i = 0; i < 50000; ++i) {
    log += "CALLER " + std::to_string(i % 97) + ",12:00,06-" +
           std::to_string(10 + i % 19) + "-93,(D)," + tag + "F" +
           std::to_string(i % (1 + i % 300)) + ".ZIP,1,2\r\n";
  }
  return log;
}

std::string Config(const std::string& log, const std::string& bulletin) {
  return "\r\n\r\n" + log + "\r\n" + bulletin + "\r\nheader\r\n3\r\n\x1A";
}

// Runs each configuration in a thread of its own, all at once, and returns
// their exit codes.
std::vector<int> RunAtOnce(const std::string& dir,
                           const std::vector<std::string>& configs) {
  std::vector<int> codes(configs.size(), -1);
  std::vector<std::thread> threads;
  for (size_t run = 0; run < configs.size(); ++run) {
    threads.emplace_back([&, run] {
      codes[run] = RunVorlix(dir, {configs[run]}, "1993-06-30").exitCode;
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  return codes;
}

void ExpectNothingLeft(const TempDir& dir) {
  EXPECT_FALSE(testing::PathExists(dir.File("TMPHOT$$.$$$")));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
  }
}

TEST(ConcurrentRuns, InOneWorkFolderNeverCorruptEachOther) {
  // Each run has a log and a bulletin of its own and its work file in the
  // one folder; what a run writes is compared with what the same
  // configuration gives when it runs alone.
  TempDir alone;
  TempDir shared;
  std::vector<std::string> configs;
  std::vector<std::string> expected;
  for (int run = 0; run < kRuns; ++run) {
    const std::string tag = std::string("R").append(std::to_string(run));
    const std::string config = tag + ".cfg";
    for (const TempDir* dir : {&alone, &shared}) {
      WriteFileBytes(dir->File(tag + ".log"), BusyLog(tag));
      WriteFileBytes(dir->File(config), Config(tag + ".log", tag + ".BBS"));
    }
    ASSERT_EQ(ExitSuccess,
              RunVorlix(alone.path(), {config}, "1993-06-30").exitCode);
    expected.push_back(ReadFileBytes(alone.File(tag + ".BBS")));
    configs.push_back(config);
  }
  const std::vector<int> codes = RunAtOnce(shared.path(), configs);
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    EXPECT_EQ(ExitSuccess, codes[run]);
    EXPECT_TRUE(testing::BytesEqual(
        expected[run],
        ReadFileBytes(shared.File(std::string("R").append(std::to_string(run)) +
                                  ".BBS"))));
  }
  ExpectNothingLeft(shared);
}

TEST(ConcurrentRuns, OfOneConfigurationAllSucceed) {
  TempDir dir;
  WriteFileBytes(dir.File("R.log"), BusyLog("R"));
  WriteFileBytes(dir.File("run.cfg"), Config("R.log", "HOT.BBS"));
  ASSERT_EQ(ExitSuccess, RunVorlix(dir.path(), {"run.cfg"}, "1993-06-30").exitCode);
  const std::string expected = ReadFileBytes(dir.File("HOT.BBS"));
  const std::vector<int> codes =
      RunAtOnce(dir.path(), std::vector<std::string>(kRuns, "run.cfg"));
  for (int run = 0; run < kRuns; ++run) {
    EXPECT_EQ(ExitSuccess, codes[run]) << "run " << run;
  }
  EXPECT_TRUE(testing::BytesEqual(expected, ReadFileBytes(dir.File("HOT.BBS"))));
  ExpectNothingLeft(dir);
}

}  // namespace
}  // namespace vorlix
