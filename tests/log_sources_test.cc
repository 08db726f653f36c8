// Whole-program tests of the log as rotation leaves it: line 3 as a
// pattern of plain and compressed files, and standard input. Each run's
// bulletin is compared with the bulletin of one plain log that joins the
// same lines, or its exit code and standard error with the expected ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "run_util.h"
#include "settings/outcome.h"
#include "support/decompress.h"

namespace vorlix {
namespace {

using testing::BytesEqual;
using testing::ProgramResult;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr char kRunDate[] = "2026-12-22";

// Download entries of a board's log: `count` lines from `seed`, with names
// that repeat so that the ranking has counts above one and ties.
std::string Entries(int seed, int count) {
  std::string log;
  for (int k = 0; k < count; ++k) {
    const int n = seed * 7919 + k * 31;
    log += "CALLER" + std::to_string(n % 13) + ",12:00,12-" +
           std::to_string(10 + n % 12) + "-26,";
    log += n % 9 == 0 ? "(U)" : "(D)";
    log += ",FILE" + std::to_string(n % 17) + ".ZIP,1024,900\r\n";
  }
  return log;
}

// One file of a rotated log: its name, how it is compressed ("plain",
// "gzip", "bzip2", "xz", "zstd") and its decompressed text.
struct Part {
  std::string name;
  std::string format;
  std::string text;
};

// Returns `text` compressed by the format's own tool, or "" when the tool
// cannot be run here.
std::string Compress(const std::string& format, const std::string& text) {
  TempDir dir;
  WriteFileBytes(dir.File("raw"), text);
  std::vector<std::string> command;
  if (format == "gzip") {
    command = {"gzip", "-n", "-c", "raw"};
  } else if (format == "bzip2") {
    command = {"bzip2", "-c", "raw"};
  } else if (format == "xz") {
    command = {"xz", "-c", "raw"};
  } else {
    command = {"zstd", "-q", "-c", "raw"};
  }
  const ProgramResult run = testing::RunProgramFile(dir.path(), command);
  return run.exitCode == 0 ? run.standardOutput : "";
}

// Writes `part` into `dir`. Returns false when its tool is missing.
bool WritePart(const TempDir& dir, const Part& part) {
  if (part.format == "plain") {
    WriteFileBytes(dir.File(part.name), part.text);
    return true;
  }
  const std::string bytes = Compress(part.format, part.text);
  WriteFileBytes(dir.File(part.name), bytes);
  return !bytes.empty();
}

// Returns the text of one plain log that joins `texts` with each file's
// lines on their own: a text whose last line has no line end gets one.
std::string Joined(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) {
    joined += text;
    if (!text.empty() && text.back() != '\n' && text.back() != '\r') {
      joined += "\r\n";
    }
  }
  return joined;
}

// What a run left.
struct RunOutcome {
  int exitCode = -1;
  std::string standardError;
  std::string bulletin;  // "<missing>" when none was written
};

// Runs the program in `dir` with line 3 `line3`, standard input from
// `input` when it is not negative, at most a minute.
RunOutcome RunWithLog(const TempDir& dir, const std::string& line3,
                      int input = -1) {
  WriteFileBytes(dir.File("run.cfg"),
                 testing::ConfigBytes(line3, "HOT.BBS", "head"));
  std::remove(dir.File("HOT.BBS").c_str());
  testing::StartOptions options;
  options.standardInput = input;
  testing::RunningProgram program = testing::StartProgramFile(
      dir.path(), testing::VorlixCommand({"run.cfg"}, kRunDate), options);
  const ProgramResult run = testing::WaitForProgram(program, 60);
  EXPECT_FALSE(run.timedOut) << line3;
  return {run.exitCode, run.standardError, ReadFileBytes(dir.File("HOT.BBS"))};
}

// Returns the bulletin of the plain log `text` alone.
std::string BulletinOf(const std::string& text) {
  TempDir dir;
  WriteFileBytes(dir.File("joined.log"), text);
  const RunOutcome run = RunWithLog(dir, "joined.log");
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.standardError;
  return run.bulletin;
}

TEST(LogSources, PatternsAndCompressedPartsReadAsOneJoinedLog) {
  struct Case {
    const char* label;
    std::string line3;
    std::vector<Part> parts;
    std::vector<std::string> read;  // the names whose texts make the log
  };
  const std::string noLineEnd = "A,1,12-20-26,(D),LAST.ZIP";
  const Case kCases[] = {
      {"one plain file",
       "download.log",
       {{"download.log", "plain", Entries(1, 40)}},
       {"download.log"}},
      {"a pattern over plain files",
       "download.log*",
       {{"download.log", "plain", Entries(1, 40)},
        {"download.log.1", "plain", Entries(2, 30)},
        {"download.log.2", "plain", Entries(3, 20)}},
       {"download.log", "download.log.1", "download.log.2"}},
      {"plain, gzip, bzip2, xz and zstd parts",
       "logs/download.log*",
       {{"logs/download.log", "plain", Entries(1, 40)},
        {"logs/download.log.1.gz", "gzip", Entries(2, 300)},
        {"logs/download.log.2.bz2", "bzip2", Entries(3, 200)},
        {"logs/download.log.3.xz", "xz", Entries(4, 100)},
        {"logs/download.log.4.zst", "zstd", Entries(5, 50)}},
       {"logs/download.log",
        "logs/download.log.1.gz",
        "logs/download.log.2.bz2",
        "logs/download.log.3.xz",
        "logs/download.log.4.zst"}},
      // The pattern's first match ends inside a line, which must not join
      // the next file's first line.
      {"a compressed part whose last line has no line end",
       "d?.log",
       {{"d1.log", "gzip", Entries(6, 10) + noLineEnd},
        {"d2.log", "plain", "A,1,12-20-26,(D),NEXT.ZIP\r\n"},
        {"d3.log", "xz", noLineEnd}},
       {"d1.log", "d2.log", "d3.log"}},
      // A name that exists is the log, whatever wildcard it holds.
      {"a file literally named with a star",
       "download*.log",
       {{"download*.log", "plain", Entries(7, 20)},
        {"download1.log", "plain", Entries(8, 20)}},
       {"download*.log"}},
      // A compressed file is told by its bytes, not its name.
      {"a gzip part without a .gz name",
       "[ab].log",
       {{"a.log", "gzip", Entries(9, 20)}, {"b.log", "zstd", Entries(10, 20)}},
       {"a.log", "b.log"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.File("logs").c_str(), 0755));
    std::vector<std::string> texts;
    bool compressed = false;
    for (const Part& part : c.parts) {
      if (!WritePart(dir, part)) {
        GTEST_SKIP() << "no " << part.format << " tool to make the fixture";
      }
      compressed = compressed || part.format != "plain";
    }
    if (compressed && !CompressedLogsSupported()) {
      // A build without the libraries refuses a compressed part and says so.
      const RunOutcome refused = RunWithLog(dir, c.line3);
      EXPECT_EQ(ExitCannotRead, refused.exitCode);
      EXPECT_NE(std::string::npos,
                refused.standardError.find(kNoCompressionReason))
          << refused.standardError;
      continue;
    }
    for (const std::string& name : c.read) {
      for (const Part& part : c.parts) {
        if (part.name == name) {
          texts.push_back(part.text);
        }
      }
    }
    const RunOutcome run = RunWithLog(dir, c.line3);
    ASSERT_EQ(ExitSuccess, run.exitCode) << run.standardError;
    EXPECT_TRUE(BytesEqual(BulletinOf(Joined(texts)), run.bulletin));
  }
}

TEST(LogSources, APatternSkipsFoldersAndFifosAndReadsItsFiles) {
  TempDir dir;
  WriteFileBytes(dir.File("board.log"), Entries(1, 30));
  WriteFileBytes(dir.File("board.log.2"), Entries(2, 30));
  ASSERT_EQ(0, mkdir(dir.File("board.log.1").c_str(), 0755));
  ASSERT_EQ(0, mkfifo(dir.File("board.log.fifo").c_str(), 0644));
  const RunOutcome run = RunWithLog(dir, "board.log*");
  ASSERT_EQ(ExitSuccess, run.exitCode) << run.standardError;
  EXPECT_TRUE(
      BytesEqual(BulletinOf(Entries(1, 30) + Entries(2, 30)), run.bulletin));
  // The check names the skipped matches.
  const ProgramResult check =
      testing::RunVorlix(dir.path(), {"--check", "run.cfg"}, kRunDate);
  EXPECT_NE(std::string::npos,
            check.output.find("  skipped \"board.log.1\": not a regular file"))
      << check.output;
  EXPECT_NE(std::string::npos,
            check.output.find("  file \"board.log.2\": plain, 30 lines read"))
      << check.output;
}

TEST(LogSources, FailuresEndTheRunNamingTheFile) {
  struct Case {
    const char* label;
    std::string line3;
    std::vector<Part> parts;
    // Cut this many bytes off the end of the first compressed part, or,
    // when negative, flip the bits of the byte this far before its end.
    int damage;
    std::string diagnostic;  // the standard error line, up to its end
  };
  const Case kCases[] = {
      {"a pattern matching nothing",
       "nothing*.log",
       {{"other.log", "plain", Entries(1, 10)}},
       0,
       "(nothing*.log: no file matches)\n"},
      {"a pattern matching a folder alone",
       "old*",
       {{"other.log", "plain", Entries(1, 10)}},
       0,
       "(old*: no file matches)\n"},
      // The gzip trailer's check finds a changed byte of the data.
      {"a corrupt gzip part",
       "download.log*",
       {{"download.log", "plain", Entries(1, 10)},
        {"download.log.2.gz", "gzip", Entries(2, 2000)}},
       -12,
       "(download.log.2.gz in {here}: gzip: "},
      {"a truncated xz part",
       "download.log*",
       {{"download.log", "plain", Entries(1, 10)},
        {"download.log.3.xz", "xz", Entries(3, 2000)}},
       40,
       "(download.log.3.xz in {here}: xz: unexpected end of input)\n"},
      {"a truncated zstd part",
       "download.log*",
       {{"download.log.4.zst", "zstd", Entries(3, 2000)}},
       3,
       "(download.log.4.zst in {here}: zstd: unexpected end of input)\n"},
      {"a truncated bzip2 part",
       "download.log*",
       {{"download.log.5.bz2", "bzip2", Entries(3, 2000)}},
       3,
       "(download.log.5.bz2 in {here}: bzip2: unexpected end of input)\n"},
  };
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << kNoCompressionReason;
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.File("old.d").c_str(), 0755));
    bool damaged = false;
    for (const Part& part : c.parts) {
      if (!WritePart(dir, part)) {
        GTEST_SKIP() << "no " << part.format << " tool to make the fixture";
      }
      if (part.format != "plain" && !damaged) {
        damaged = true;
        std::string bytes = ReadFileBytes(dir.File(part.name));
        if (c.damage > 0) {
          bytes.resize(bytes.size() - static_cast<size_t>(c.damage));
        } else {
          bytes[bytes.size() + static_cast<size_t>(c.damage)] ^= '\xFF';
        }
        WriteFileBytes(dir.File(part.name), bytes);
      }
    }
    const RunOutcome run = RunWithLog(dir, c.line3);
    EXPECT_EQ(ExitCannotRead, run.exitCode);
    const std::string line = testing::WithFolder(
        "vorlix: " + std::string(kLogReadFailedMessage) + " " + c.diagnostic,
        dir.path());
    EXPECT_EQ(line, run.standardError.substr(0, line.size()))
        << run.standardError;
    EXPECT_EQ("<missing>", run.bulletin) << "nothing is published";
    // The check ends the same way, the failing part named in its report.
    const ProgramResult check =
        testing::RunVorlix(dir.path(), {"--check", "run.cfg"}, kRunDate);
    EXPECT_EQ(ExitCannotRead, check.exitCode);
    const std::string named =
        damaged ? "(\"" + c.parts.back().name + "\": " : "(no file matches)";
    EXPECT_NE(std::string::npos,
              check.output.find("log: could not be read " + named))
        << check.output;
  }
}

// Feeds `bytes` to a pipe from a child process, so that the reader sees a
// pipe that fills and drains. Returns the pipe's read end.
int PipeOf(const std::string& bytes, pid_t& writer) {
  int ends[2];
  if (pipe(ends) != 0) {
    return -1;
  }
  writer = fork();
  if (writer == 0) {
    close(ends[0]);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put =
          write(ends[1], bytes.data() + done, bytes.size() - done);
      if (put <= 0) {
        _exit(1);
      }
      done += static_cast<size_t>(put);
    }
    _exit(0);
  }
  close(ends[1]);
  return ends[0];
}

TEST(LogSources, StandardInputFromAPipe) {
  const std::string text = Entries(4, 5000);  // more than a pipe holds
  const std::string expected = BulletinOf(text);
  struct Case {
    const char* label;
    std::string format;
  };
  const Case kCases[] = {{"plain", "plain"}, {"gzip bytes", "gzip"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    if (c.format != "plain" && !CompressedLogsSupported()) {
      continue;
    }
    const std::string bytes =
        c.format == "plain" ? text : Compress(c.format, text);
    ASSERT_FALSE(bytes.empty());
    TempDir dir;
    pid_t writer = -1;
    const int input = PipeOf(bytes, writer);
    ASSERT_GE(input, 0);
    const RunOutcome run = RunWithLog(dir, "-", input);
    close(input);
    waitpid(writer, nullptr, 0);
    ASSERT_EQ(ExitSuccess, run.exitCode) << run.standardError;
    EXPECT_TRUE(BytesEqual(expected, run.bulletin));
  }

  // zcat of the old parts into the program, as an operator joins them.
  TempDir dir;
  WriteFileBytes(dir.File("old.log.1"), Entries(5, 3000));
  ASSERT_TRUE(WritePart(dir, {"old.log.2.gz", "gzip", Entries(6, 3000)}));
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  testing::StartOptions zcatOptions;
  zcatOptions.standardOutput = ends[1];
  testing::RunningProgram zcat = testing::StartProgramFile(
      dir.path(), {"zcat", "-f", "old.log.1", "old.log.2.gz"}, zcatOptions);
  close(ends[1]);
  const RunOutcome run = RunWithLog(dir, "-", ends[0]);
  close(ends[0]);
  const ProgramResult zcatRun = testing::WaitForProgram(zcat, 60);
  ASSERT_EQ(0, zcatRun.exitCode) << zcatRun.output;
  ASSERT_EQ(ExitSuccess, run.exitCode) << run.standardError;
  EXPECT_TRUE(BytesEqual(BulletinOf(Entries(5, 3000) + Entries(6, 3000)),
                         run.bulletin));
}

// Line 3 "-" is standard input, always: a file or a link named "-" in the
// folder that the run starts in (another user's, in a shared folder) is
// not read. "./-" names the file.
TEST(LogSources, DashIsStandardInputAndDotSlashDashTheFile) {
  TempDir dir;
  WriteFileBytes(dir.File("other.log"), Entries(9, 30));
  struct Case {
    const char* label;
    bool link;  // "-" is a link to other.log, not a file
  };
  for (const Case c : {Case{"a file named -", false},
                       Case{"a link named -", true}}) {
    SCOPED_TRACE(c.label);
    std::remove(dir.File("-").c_str());
    if (c.link) {
      ASSERT_EQ(0, symlink("other.log", dir.File("-").c_str()));
    } else {
      WriteFileBytes(dir.File("-"), Entries(7, 30));
    }
    pid_t writer = -1;
    const int input = PipeOf(Entries(8, 30), writer);
    const RunOutcome run = RunWithLog(dir, "-", input);
    close(input);
    waitpid(writer, nullptr, 0);
    ASSERT_EQ(ExitSuccess, run.exitCode) << run.standardError;
    EXPECT_TRUE(BytesEqual(BulletinOf(Entries(8, 30)), run.bulletin));

    writer = -1;
    const int unused = PipeOf(Entries(8, 30), writer);
    const RunOutcome file = RunWithLog(dir, "./-", unused);
    close(unused);
    waitpid(writer, nullptr, 0);
    ASSERT_EQ(ExitSuccess, file.exitCode) << file.standardError;
    EXPECT_TRUE(BytesEqual(BulletinOf(c.link ? Entries(9, 30) : Entries(7, 30)),
                           file.bulletin));
  }
}

// Many files, some of them large enough to be split into ranges, read by
// one thread and by eight: the same bulletin, that of the joined log.
TEST(LogSources, OneThreadAndEightGiveTheSameBulletin) {
  TempDir dir;
  std::vector<std::string> texts;
  const bool compressed = CompressedLogsSupported();
  for (int k = 0; k < 24; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "board.log.%02d", k);
    Part part{name, "plain", Entries(k, 200 + 150 * k)};
    if (compressed && k % 3 == 1) {
      part.format = "gzip";
    } else if (compressed && k % 6 == 2) {
      part.format = "zstd";
    }
    if (!WritePart(dir, part)) {
      GTEST_SKIP() << "no " << part.format << " tool to make the fixture";
    }
    texts.push_back(part.text);
  }
  const std::string expected = BulletinOf(Joined(texts));
  setenv("VORLIX_THREAD_MIN_BYTES", "4096", 1);
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    setenv("VORLIX_THREADS", threads, 1);
    const RunOutcome run = RunWithLog(dir, "board.log.*");
    ASSERT_EQ(ExitSuccess, run.exitCode) << run.standardError;
    EXPECT_TRUE(BytesEqual(expected, run.bulletin));
  }
  unsetenv("VORLIX_THREADS");
  unsetenv("VORLIX_THREAD_MIN_BYTES");
}

}  // namespace
}  // namespace vorlix
