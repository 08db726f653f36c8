// The real thing: Debian's logrotate rotates a growing board log several
// times with a state file of its own, and after each rotation the bulletin
// of line 3's pattern equals that of every entry written so far in one
// plain log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run_util.h"
#include "settings/outcome.h"
#include "support/compress/decompress.h"

namespace vorlix {
namespace {

using testing::BytesEqual;
using testing::ProgramResult;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr char kRunDate[] = "2026-12-22";
constexpr char kLogrotate[] = "/usr/sbin/logrotate";

// A week's download entries of the board, numbered by `week`.
std::string Week(int week) {
  std::string log;
  for (int k = 0; k < 60 + 20 * week; ++k) {
    const int n = week * 977 + k * 13;
    log += "CALLER" + std::to_string(n % 11) + ",08:15,12-" +
           std::to_string(1 + n % 21) + "-26,(D),WEEK" + std::to_string(week) +
           "_" + std::to_string(n % 7) + ".ZIP,1,1\r\n";
    log += "CALLER,08:16,12-" + std::to_string(1 + n % 21) + "-26,(D),COMMON" +
           std::to_string(n % 5) + ".ZIP,1,1\r\n";
  }
  return log;
}

// Returns the bulletin of the program run in `dir` on line 3 `line3`, or
// "<exit N>" when the run fails.
std::string Bulletin(const TempDir& dir, const std::string& line3) {
  WriteFileBytes(dir.File("run.cfg"),
                 testing::ConfigBytes(line3, "HOT.BBS", "head"));
  std::remove(dir.File("HOT.BBS").c_str());
  const ProgramResult run =
      testing::RunVorlix(dir.path(), {"run.cfg"}, kRunDate);
  if (run.exitCode != ExitSuccess) {
    return "<exit " + std::to_string(run.exitCode) + "> " + run.output;
  }
  return ReadFileBytes(dir.File("HOT.BBS"));
}

TEST(Logrotate, EachRotationLeavesTheBulletinOfTheWholeHistory) {
  if (access(kLogrotate, X_OK) != 0) {
    GTEST_SKIP() << "logrotate is not installed (tools/install_deps.sh "
                    "installs it)";
  }
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << kNoCompressionReason;
  }
  struct Case {
    const char* label;
    const char* directives;
    const char* tool;  // the compressor that must be there
  };
  const Case kCases[] = {
      {"gzip with delaycompress", "compress\n  delaycompress\n", "gzip"},
      {"dateext with xz",
       "compress\n  dateext\n  compresscmd /usr/bin/xz\n"
       "  uncompresscmd /usr/bin/unxz\n  compressext .xz\n"
       "  compressoptions -6\n",
       "/usr/bin/xz"},
      {"dateext with zstd",
       "compress\n  dateext\n  compresscmd /usr/bin/zstd\n"
       "  uncompresscmd /usr/bin/unzstd\n  compressext .zst\n"
       "  compressoptions -q\n",
       "/usr/bin/zstd"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    if (c.tool[0] == '/' && access(c.tool, X_OK) != 0) {
      GTEST_SKIP() << c.tool << " is not installed";
    }
    TempDir dir;
    TempDir joinedDir;
    // logrotate refuses a folder that others may write, as TempDir's is.
    ASSERT_EQ(0, mkdir(dir.File("board").c_str(), 0755));
    ASSERT_EQ(0, chmod(dir.File("board").c_str(), 0755));
    const std::string log = dir.File("board/download.log");
    WriteFileBytes(dir.File("rotate.conf"),
                   "\"" + log + "\" {\n  rotate 20\n  missingok\n  " +
                       c.directives + "}\n");
    std::string history;
    for (int week = 1; week <= 5; ++week) {
      SCOPED_TRACE("week " + std::to_string(week));
      const std::string entries = Week(week);
      WriteFileBytes(log, entries);  // the board starts the log anew
      history += entries;
      WriteFileBytes(joinedDir.File("joined.log"), history);
      const std::string expected = Bulletin(joinedDir, "joined.log");
      // Before this week's rotation: the live file and the older parts.
      EXPECT_TRUE(BytesEqual(expected, Bulletin(dir, "board/download.log*")));
      // Each rotation on a day of its own, so that dateext names differ.
      const ProgramResult rotated = testing::RunProgramFile(
          dir.path(),
          {"faketime",
           "2026-12-0" + std::to_string(week) + " 03:00:00",
           kLogrotate,
           "-s",
           dir.File("state"),
           "-f",
           dir.File("rotate.conf")});
      ASSERT_EQ(0, rotated.exitCode) << rotated.output;
      EXPECT_TRUE(BytesEqual(expected, Bulletin(dir, "board/download.log*")));
    }
    // Rotation compressed the older parts: the pattern read them so.
    const ProgramResult check =
        testing::RunVorlix(dir.path(), {"--check", "run.cfg"}, kRunDate);
    const std::string format =
        c.tool[0] == '/' ? std::string(c.tool).substr(9) : "gzip";
    EXPECT_NE(std::string::npos, check.output.find(": " + format + ", "))
        << check.output;
  }
}

}  // namespace
}  // namespace vorlix
