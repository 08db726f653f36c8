// Whole-program tests of the log as rotation leaves it: line 3 as a
// pattern of plain and compressed files, and standard input. Each run's
// bulletin is compared with the bulletin of one plain log that joins the
// same lines, or its exit code and standard error with the expected ones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "run_util.h"
#include "settings/outcome.h"
#include "support/compress/decompress.h"
#include "scan/scan.h"
#include "scan/log_files.h"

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
// "gzip", "bzip2", "xz", "zstd"; "zlib" and "deflate" for streams that
// no log is) and its decompressed text.
struct Part {
  std::string name;
  std::string format;
  std::string text;
};

// Returns a zstd skippable frame holding the size of `frame`, as pzstd
// writes one ahead of each frame.
std::string SkippableAhead(const std::string& frame) {
  std::string bytes = "\x50\x2A\x4D\x18\x04";
  bytes.append(3, '\0');
  for (int shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<char>(frame.size() >> shift & 0xFF));
  }
  return bytes + frame;
}

std::string Compress(const std::string& format, const std::string& text);

// Returns `text` as pzstd writes it on many threads: the halves of its
// lines each a zstd frame, with a skippable frame ahead of each.
std::string FramesAsPzstdWritesThem(const std::string& text) {
  const size_t half = text.find('\n', text.size() / 2) + 1;
  const std::string first = Compress("zstd", text.substr(0, half));
  const std::string second = Compress("zstd", text.substr(half));
  if (first.empty() || second.empty()) {
    return "";
  }
  return SkippableAhead(first) + SkippableAhead(second);
}

// Returns `text` compressed by the format's own tool, or "" when the tool
// cannot be run here. "pzstd" is pzstd's output, where pzstd is installed,
// with the frames of FramesAsPzstdWritesThem behind it; "gzip+zeros" gzip's
// with zero bytes behind, which gzip reads as padding.
std::string Compress(const std::string& format, const std::string& text) {
  if (format == "pzstd") {
    const size_t half = text.find('\n', text.size() / 2) + 1;
    const std::string framed = FramesAsPzstdWritesThem(text.substr(half));
    std::string real = Compress("pzstd-tool", text.substr(0, half));
    if (real.empty()) {
      std::cout << "no pzstd here: its frames are built by hand only\n";
      real = FramesAsPzstdWritesThem(text.substr(0, half));
    }
    return real.empty() || framed.empty() ? "" : real + framed;
  }
  if (format == "gzip+zeros") {
    const std::string member = Compress("gzip", text);
    return member.empty() ? "" : member + std::string(70000, '\0');
  }
  TempDir dir;
  WriteFileBytes(dir.File("raw"), text);
  std::vector<std::string> command;
  if (format == "gzip") {
    command = {"gzip", "-n", "-c", "raw"};
  } else if (format == "bzip2") {
    command = {"bzip2", "-c", "raw"};
  } else if (format == "xz") {
    command = {"xz", "-c", "raw"};
  } else if (format == "pzstd-tool") {
    command = {"pzstd", "-q", "-p", "2", "-c", "raw"};
  } else if (format == "zlib" || format == "deflate") {
    // A zlib stream, or the bare deflate data that it wraps.
    const std::string bits = format == "zlib" ? "15" : "-15";
    command = {"python3",
               "-c",
               "import sys, zlib\n"
               "z = zlib.compressobj(9, zlib.DEFLATED, " +
                   bits +
                   ")\n"
                   "data = open('raw', 'rb').read()\n"
                   "sys.stdout.buffer.write(z.compress(data) + z.flush())\n"};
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
      // Skippable frames first and between frames, and zeros behind the
      // last gzip member, are read as the formats' own tools read them.
      {"pzstd parts and a gzip part padded with zero bytes",
       "download.log*",
       {{"download.log", "plain", Entries(11, 40)},
        {"download.log.1.zst", "pzstd", Entries(12, 300)},
        {"download.log.2.gz", "gzip+zeros", Entries(13, 200)},
        {"download.log.3.zst", "pzstd", Entries(14, 100) + noLineEnd}},
       {"download.log",
        "download.log.1.zst",
        "download.log.2.gz",
        "download.log.3.zst"}},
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

// A gzip file ends where its last member ends: what follows must be
// another gzip member, not a stream of zlib's other wrappers.
TEST(LogSources, AGzipMemberIsFollowedOnlyByAnotherMember) {
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << kNoCompressionReason;
  }
  struct Case {
    const char* label;
    std::string behind;  // the format of the stream behind the member
    ExitCode code;
    std::string diagnostic;  // the standard error line after "vorlix: "
  };
  const std::string refused = std::string(kLogReadFailedMessage) +
                              " (d.log in {here}: gzip: incorrect header "
                              "check)\n";
  const Case kCases[] = {
      {"a second gzip member", "gzip", ExitSuccess, ""},
      {"a zlib stream", "zlib", ExitCannotRead, refused},
      {"a raw deflate stream", "deflate", ExitCannotRead, refused},
      {"a bzip2 stream", "bzip2", ExitCannotRead, refused},
  };
  const std::string first = Entries(11, 200);
  const std::string second = Entries(12, 200);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string member = Compress("gzip", first);
    const std::string behind = Compress(c.behind, second);
    if (member.empty() || behind.empty()) {
      GTEST_SKIP() << "no tool to make the " << c.behind << " fixture";
    }
    WriteFileBytes(dir.File("d.log"), member + behind);
    const RunOutcome run = RunWithLog(dir, "d.log");
    EXPECT_EQ(c.code, run.exitCode) << run.standardError;
    EXPECT_EQ(c.diagnostic.empty()
                  ? ""
                  : testing::WithFolder("vorlix: " + c.diagnostic, dir.path()),
              run.standardError);
    if (c.code == ExitSuccess) {
      EXPECT_TRUE(BytesEqual(BulletinOf(first + second), run.bulletin));
    } else {
      EXPECT_TRUE(run.bulletin == "<missing>") << "a bulletin was published";
    }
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
  const Case kCases[] = {{"plain", "plain"},
                         {"gzip bytes", "gzip"},
                         {"pzstd bytes", "pzstd"},
                         {"gzip bytes padded with zeros", "gzip+zeros"}};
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

// A file or stream shorter than a format's magic that begins it is that
// format cut short: the run ends naming it, as at any later cut, while a
// short file that begins no magic is plain text.
TEST(LogSources, AFileCutInsideItsMagicEndsTheRun) {
  struct Case {
    std::string format;
    std::string magic;
  };
  const Case kCases[] = {
      {"gzip", "\x1F\x8B"},
      {"bzip2", "BZh9"},
      {"xz",
       std::string("\xFD"
                   "7zXZ\0",
                   6)},
      {"zstd", "\x28\xB5\x2F\xFD"},
      {"zstd", "\x5E\x2A\x4D\x18"},  // a skippable frame
  };
  for (const Case& c : kCases) {
    for (size_t size = 1; size < c.magic.size(); ++size) {
      const std::string bytes = c.magic.substr(0, size);
      SCOPED_TRACE(::testing::PrintToString(bytes));
      const std::string reason = c.format + ": cut short)\n";
      TempDir dir;
      WriteFileBytes(dir.File("download.log"), Entries(1, 10));
      WriteFileBytes(dir.File("download.log.3"), bytes);
      const RunOutcome run = RunWithLog(dir, "download.log*");
      EXPECT_EQ(ExitCannotRead, run.exitCode);
      EXPECT_EQ(
          testing::WithFolder("vorlix: " + std::string(kLogReadFailedMessage) +
                                  " (download.log.3 in {here}: " + reason,
                              dir.path()),
          run.standardError);
      EXPECT_EQ("<missing>", run.bulletin);
      const ProgramResult check =
          testing::RunVorlix(dir.path(), {"--check", "run.cfg"}, kRunDate);
      EXPECT_EQ(ExitCannotRead, check.exitCode);
      EXPECT_NE(
          std::string::npos,
          check.output.find("log: could not be read (\"download.log.3\": " +
                            c.format + ": cut short)"))
          << check.output;
      // Standard input, which ends inside the magic.
      pid_t writer = -1;
      const int input = PipeOf(bytes, writer);
      ASSERT_GE(input, 0);
      const RunOutcome piped = RunWithLog(dir, "-", input);
      close(input);
      waitpid(writer, nullptr, 0);
      EXPECT_EQ(ExitCannotRead, piped.exitCode);
      EXPECT_EQ(
          "vorlix: " + std::string(kLogReadFailedMessage) + " (-: " + reason,
          piped.standardError);
    }
  }
  // Short files that begin no magic are plain: a short line, no entry.
  for (const std::string bytes : {"A", "BX", "\x1F\x8C", "\x28\xB5\x2E"}) {
    TempDir dir;
    WriteFileBytes(dir.File("download.log"), bytes);
    const RunOutcome run = RunWithLog(dir, "download.log");
    EXPECT_EQ(ExitNoFilesFound, run.exitCode) << run.standardError;
  }
}

// Standard input on a terminal ends at the first end of file: one Ctrl-D
// at the start of a line, after which the program reads nothing more. The
// cases end the data while the first bytes that tell the format are read
// (nothing, or fewer than those bytes) and behind them.
TEST(LogSources, StandardInputOnATerminalEndsAtTheFirstEndOfFile) {
  struct Case {
    const char* label;
    std::string typed;  // before the one Ctrl-D
    ExitCode code;
  };
  const Case kCases[] = {
      {"Ctrl-D at once", "", ExitNoFilesFound},
      {"a line shorter than a format's magic", "A\n", ExitNoFilesFound},
      {"a download", "A,1,12-20-26,(D),GAME.ZIP\n", ExitSuccess},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
      GTEST_SKIP() << "no pseudo-terminal here";
    }
    const int input = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    termios modes{};
    ASSERT_EQ(0, tcgetattr(input, &modes));
    ASSERT_NE(0u, modes.c_lflag & ICANON) << "the terminal is not canonical";
    // Typed ahead: the terminal hands over the line, then one end of file.
    const std::string typed = c.typed + static_cast<char>(modes.c_cc[VEOF]);
    ASSERT_EQ(static_cast<ssize_t>(typed.size()),
              write(terminal, typed.data(), typed.size()));
    TempDir dir;
    WriteFileBytes(dir.File("run.cfg"),
                   testing::ConfigBytes("-", "HOT.BBS", "head"));
    testing::StartOptions options;
    options.standardInput = input;
    testing::RunningProgram program = testing::StartProgramFile(
        dir.path(), testing::VorlixCommand({"run.cfg"}, kRunDate), options);
    close(input);
    // The terminal stays open meanwhile: its end would end the data too.
    const ProgramResult run = testing::WaitForProgram(program, 10);
    close(terminal);
    ASSERT_FALSE(run.timedOut) << "waited for a second end of file";
    EXPECT_EQ(c.code, run.exitCode) << run.output;
    if (c.code == ExitSuccess) {
      EXPECT_NE(std::string::npos,
                ReadFileBytes(dir.File("HOT.BBS")).find("GAME.ZIP"));
    }
  }
}

// Feeds `bytes` to a pipe as PipeOf does, one byte a write with a pause
// between them, so that the reader's first reads may each get one byte.
int PipeOfSingleBytes(const std::string& bytes, pid_t& writer) {
  int ends[2];
  if (pipe(ends) != 0) {
    return -1;
  }
  writer = fork();
  if (writer == 0) {
    close(ends[0]);
    for (const char byte : bytes) {
      if (write(ends[1], &byte, 1) != 1) {
        _exit(1);
      }
      usleep(2000);
    }
    _exit(0);
  }
  close(ends[1]);
  return ends[0];
}

// Standard input shorter than the longest magic, and each format's magic
// alone, whether the bytes come at once or one at a time: the run ends,
// within a limit far above what it takes, with the exit code and the line
// that its bytes call for.
TEST(LogSources, ShortStandardInputEndsWithItsOwnOutcome) {
  struct Case {
    const char* label;
    std::string bytes;
    ExitCode code;
    std::string diagnostic;  // the standard error line after "vorlix: "
  };
  const std::string noEntries =
      std::string(kNoFilesFoundMessage) + " (-: 1 line, none marked \"(D)\")\n";
  const std::string unreadable =
      std::string(kLogReadFailedMessage) + " (- in {here}: ";
  // 0 to 7 bytes around the 6 that are read to tell the format.
  const std::vector<Case> kPlain = {
      {"no bytes",
       "",
       ExitNoFilesFound,
       std::string(kNoFilesFoundMessage) + " (-: empty)\n"},
      {"1 byte", "A", ExitNoFilesFound, noEntries},
      {"2 bytes", "AB", ExitNoFilesFound, noEntries},
      {"3 bytes", "ABC", ExitNoFilesFound, noEntries},
      {"4 bytes", "ABCD", ExitNoFilesFound, noEntries},
      {"5 bytes", "ABCDE", ExitNoFilesFound, noEntries},
      {"6 bytes", "ABCDEF", ExitNoFilesFound, noEntries},
      {"7 bytes", "ABCDEFG", ExitNoFilesFound, noEntries},
      {"three line ends in 6 bytes",
       "\r\n\r\n\r\n",
       ExitNoFilesFound,
       std::string(kNoFilesFoundMessage) +
           " (-: 3 lines, none marked \"(D)\")\n"},
  };
  // Each magic alone: a stream that ends before its first block.
  const std::vector<Case> kMagic = {
      {"gzip magic",
       "\x1F\x8B",
       ExitCannotRead,
       unreadable + "gzip: unexpected end of input)\n"},
      {"bzip2 magic",
       "BZh9",
       ExitCannotRead,
       unreadable + "bzip2: unexpected end of input)\n"},
      {"xz magic",
       std::string("\xFD"
                   "7zXZ\0",
                   6),
       ExitCannotRead,
       unreadable + "xz: unexpected end of input)\n"},
      {"zstd magic",
       "\x28\xB5\x2F\xFD",
       ExitCannotRead,
       unreadable + "zstd: unexpected end of input)\n"},
  };
  // The first bytes of a magic, and nothing after them. Each row names its
  // format; what such input gives is CutShortMagic's, in one place.
  struct Prefix {
    const char* label;
    std::string bytes;
    std::string format;
  };
  const Prefix kPrefixes[] = {
      {"1 byte of gzip's", "\x1F", "gzip"},
      {"bzip2's letters without the block size", "BZh", "bzip2"},
      {"2 bytes of bzip2's", "BZ", "bzip2"},
      {"1 byte of xz's", "\xFD", "xz"},
      {"3 bytes of xz's",
       "\xFD"
       "7z",
       "xz"},
      {"5 bytes of xz's",
       "\xFD"
       "7zXZ",
       "xz"},
      {"1 byte of zstd's", "\x28", "zstd"},
      {"3 bytes of zstd's", "\x28\xB5\x2F", "zstd"},
  };
  // Input shorter than a magic that it begins: read as a plain log of one
  // line without a download entry. Should such input come to be refused
  // as a magic cut short, this is the one place to say so, by the row's
  // format.
  auto CutShortMagic = [&](const Prefix& prefix) {
    return Case{prefix.label,
                prefix.bytes,
                ExitCannotRead,
                std::string(kLogReadFailedMessage) + " (-: " + prefix.format +
                    ": cut short)\n"};
  };
  std::vector<Case> cases = kPlain;
  if (CompressedLogsSupported()) {
    cases.insert(cases.end(), kMagic.begin(), kMagic.end());
    for (const Prefix& prefix : kPrefixes) {
      cases.push_back(CutShortMagic(prefix));
    }
  } else {
    std::cout << "[  SKIPPED ] the magic rows: " << kNoCompressionReason
              << "\n";
  }
  for (const Case& c : cases) {
    for (const bool oneAtATime : {false, true}) {
      SCOPED_TRACE(std::string(c.label) +
                   (oneAtATime ? ", a byte at a time" : ", at once"));
      TempDir dir;
      WriteFileBytes(dir.File("run.cfg"),
                     testing::ConfigBytes("-", "HOT.BBS", "head"));
      pid_t writer = -1;
      const int input = oneAtATime ? PipeOfSingleBytes(c.bytes, writer)
                                   : PipeOf(c.bytes, writer);
      ASSERT_GE(input, 0);
      testing::StartOptions options;
      options.standardInput = input;
      testing::RunningProgram program = testing::StartProgramFile(
          dir.path(), testing::VorlixCommand({"run.cfg"}, kRunDate), options);
      close(input);
      // A run that reads on past the end of its input never ends: it is
      // killed, and fails, long after any sound run would have ended.
      const ProgramResult run = testing::WaitForProgram(program, 20);
      waitpid(writer, nullptr, 0);
      EXPECT_FALSE(run.timedOut) << "killed after 20 s";
      EXPECT_EQ(c.code, run.exitCode) << run.standardError;
      EXPECT_EQ(testing::WithFolder("vorlix: " + c.diagnostic, dir.path()),
                run.standardError);
    }
  }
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
