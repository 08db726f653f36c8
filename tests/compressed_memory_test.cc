// Whole runs of the real program on eight compressed parts at once, each
// declaring a 16 MiB window or dictionary, on eight threads: the decoders
// share the memory bound, so that the run stays within 64 MiB of resident
// memory, with the bulletin of the joined plain log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "run_util.h"
#include "support/compress/decompress.h"

namespace vorlix {
namespace {

using testing::kMemoryBoundKilobytes;
using testing::ProgramResult;
using testing::RunningProgram;
using testing::TempDir;

// Each part decompresses to a little more than the 16 MiB window, so that
// every decoder fills its window.
constexpr size_t kPartBytes = size_t{33} << 19;

constexpr int kParts = 8;

class CompressedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string unmeasurable = testing::PeakMemoryUnmeasurable();
    if (!unmeasurable.empty()) {
      GTEST_SKIP() << unmeasurable;
    }
    if (!CompressedLogsSupported()) {
      GTEST_SKIP() << kNoCompressionReason;
    }
  }
};

// Returns the lines of one part, dated today so that the run counts them:
// "CALLER 17,10:42,12-25-26,(D),FILE0123.ZIP,583,1" CR LF, a thousand
// names.
std::string PartText() {
  const std::string today = testing::TodayInLog();
  std::string text;
  text.reserve(kPartBytes + 100);
  char line[96];
  for (int i = 0; text.size() < kPartBytes; ++i) {
    const int size = std::snprintf(line,
                                   sizeof line,
                                   "CALLER %d,10:%02d,%s,(D),FILE%04d.ZIP,%d,1\r\n",
                                   i % 97,
                                   i % 60,
                                   today.c_str(),
                                   i * 7 % 1000,
                                   i % 1000);
    text.append(line, static_cast<size_t>(size));
  }
  return text;
}

// Runs vorlix with `args` in `dir` on `threads` threads, without faketime,
// so that the peak is the program's own.
ProgramResult RunOnThreads(const TempDir& dir,
                           const std::vector<std::string>& args,
                           const char* threads) {
  setenv("VORLIX_THREADS", threads, 1);
  RunningProgram program =
      testing::StartProgramFile(dir.path(), testing::ProgramWith(args));
  unsetenv("VORLIX_THREADS");
  return testing::WaitForProgram(program, 300);
}

// Returns whether the shell finds `tool`.
bool HasTool(const std::string& tool) {
  return testing::RunProgramFile(
             "/", {"sh", "-c", "command -v " + tool + " >/dev/null"})
             .exitCode == 0;
}

// Compresses one part with the shell command `compress` (part.log to
// standard output), runs and checks eight copies of it named
// parts/partN.log`suffix`, and compares the bulletin with the joined plain
// log's.
void ExpectEightPartsWithinTheBound(const std::string& compress,
                                    const std::string& suffix) {
  TempDir dir;
  const std::string text = PartText();
  testing::WriteFileBytes(dir.File("part.log"), text);
  testing::WriteFileBytes(dir.File("header.txt"), "@X0FEight parts\r\n");
  const ProgramResult made = testing::RunProgramFile(
      dir.path(), {"sh", "-c", compress + " >compressed"});
  ASSERT_EQ(0, made.exitCode) << made.output;
  {
    const std::string compressed =
        testing::ReadFileBytes(dir.File("compressed"));
    std::string joined;
    joined.reserve(text.size() * kParts);
    std::filesystem::create_directory(dir.File("parts"));
    for (int k = 1; k <= kParts; ++k) {
      testing::WriteFileBytes(
          dir.File("parts/part" + std::to_string(k) + ".log" + suffix),
          compressed);
      joined += text;
    }
    testing::WriteFileBytes(dir.File("joined.log"), joined);
  }
  testing::WriteFileBytes(
      dir.File("joined.cfg"),
      testing::ConfigBytes("joined.log", "JOINED.BBS", "header.txt"));
  testing::WriteFileBytes(
      dir.File("parts.cfg"),
      testing::ConfigBytes("parts/part*", "HOTFILES.BBS", "header.txt"));
  const ProgramResult plain = RunOnThreads(dir, {"joined.cfg"}, "8");
  ASSERT_EQ(0, plain.exitCode) << plain.output;

  const ProgramResult run = RunOnThreads(dir, {"parts.cfg"}, "8");
  EXPECT_EQ(0, run.exitCode) << run.output;
  EXPECT_FALSE(run.timedOut);
  EXPECT_LT(run.peakKilobytes, kMemoryBoundKilobytes);
  EXPECT_TRUE(
      testing::BytesEqual(testing::ReadFileBytes(dir.File("JOINED.BBS")),
                          testing::ReadFileBytes(dir.File("HOTFILES.BBS"))));
  // The check counts the names in memory while the decoders run.
  const ProgramResult check = RunOnThreads(dir, {"--check", "parts.cfg"}, "8");
  EXPECT_EQ(0, check.exitCode) << check.output;
  EXPECT_LT(check.peakKilobytes, kMemoryBoundKilobytes);
  std::cout << compress << ": peak " << run.peakKilobytes << " KB, check "
            << check.peakKilobytes << " KB (the joined plain log: "
            << plain.peakKilobytes << " KB)\n";
}

TEST_F(CompressedMemoryTest, EightXzPartsStayWithinTheBound) {
  if (!HasTool("xz")) {
    GTEST_SKIP() << "no xz to make the parts";
  }
  // xz -7 declares a 16 MiB dictionary.
  ExpectEightPartsWithinTheBound("xz -7 -T1 -c part.log", ".xz");
}

TEST_F(CompressedMemoryTest, EightZstdPartsStayWithinTheBound) {
  if (!HasTool("zstd")) {
    GTEST_SKIP() << "no zstd to make the parts";
  }
  ExpectEightPartsWithinTheBound("zstd -q -c -3 --long=24 part.log", ".zst");
}

}  // namespace
}  // namespace vorlix
