#include "support/compress/decompress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "run_util.h"

namespace vorlix {
namespace {

using std::string_literals::operator""s;

TEST(FormatOfStart, TellsTheFormatsByTheirMagicBytes) {
  struct Case {
    std::string start;
    LogFormat format;
  };
  const Case kCases[] = {
      {"\x1F\x8B\x08", LogFormat::Gzip},
      {"\x1F\x8B", LogFormat::Gzip},
      {"\x1F", LogFormat::Plain},  // one byte of two
      {"BZh9", LogFormat::Bzip2},
      {"BZh1", LogFormat::Bzip2},
      {"BZh0", LogFormat::Plain},  // no block size 0
      {"BZh", LogFormat::Plain},
      {std::string("\xFD"
                   "7zXZ\0",
                   6),
       LogFormat::Xz},
      {"\xFD"
       "7zXZ",
       LogFormat::Plain},  // the NUL is part of it
      {"\x28\xB5\x2F\xFD", LogFormat::Zstd},
      {"\x28\xB5\x2F", LogFormat::Plain},
      // A skippable frame, as pzstd writes first: 50h to 5Fh, 2A 4D 18.
      {"\x50\x2A\x4D\x18\x04\0\0\0"s, LogFormat::Zstd},
      {"\x5F\x2A\x4D\x18", LogFormat::Zstd},
      {"\x57\x2A\x4D\x18", LogFormat::Zstd},
      {"\x4F\x2A\x4D\x18", LogFormat::Plain},
      {"\x60\x2A\x4D\x18", LogFormat::Plain},
      {"\x50\x2A\x4D\x19", LogFormat::Plain},
      {"\x50\x2A\x4D", LogFormat::Plain},
      {"P*M\x18", LogFormat::Zstd},  // the same bytes as text
      {"", LogFormat::Plain},
      {"JOHN SMITH,10:42,11-30-26,(D),DOOM2.ZIP", LogFormat::Plain},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.format, FormatOfStart(c.start))
        << ::testing::PrintToString(c.start);
  }
  EXPECT_EQ("zstd", FormatName(LogFormat::Zstd));
  EXPECT_EQ("plain", FormatName(LogFormat::Plain));
}

TEST(FormatCutInItsMagic, TellsAStartThatBeginsAMagicWithoutHoldingIt) {
  struct Case {
    std::string start;
    LogFormat format;
  };
  const Case kCases[] = {
      {"\x1F", LogFormat::Gzip},
      {"\x1F\x8B", LogFormat::Plain},  // the whole magic
      {"\x1F\x8C", LogFormat::Plain},
      {"B", LogFormat::Bzip2},
      {"BZ", LogFormat::Bzip2},
      {"BZh", LogFormat::Bzip2},
      {"BZh9", LogFormat::Plain},
      {"BZx", LogFormat::Plain},
      {"\xFD", LogFormat::Xz},
      {"\xFD"
       "7zX",
       LogFormat::Xz},
      {"\xFD"
       "7zXZ",
       LogFormat::Xz},
      {"\xFD"
       "7zXZ\0"s,
       LogFormat::Plain},
      {"\xFD"
       "7zY",
       LogFormat::Plain},
      {"\x28", LogFormat::Zstd},
      {"\x28\xB5\x2F", LogFormat::Zstd},
      {"\x28\xB5\x2F\xFD", LogFormat::Plain},
      {"\x28\xB6", LogFormat::Plain},
      {"\x50", LogFormat::Zstd},
      {"\x5F\x2A", LogFormat::Zstd},
      {"\x5A\x2A\x4D", LogFormat::Zstd},
      {"\x5A\x2A\x4D\x18", LogFormat::Plain},
      {"\x5A\x2B", LogFormat::Plain},
      {"\x60", LogFormat::Plain},
      {"A", LogFormat::Plain},
      {"", LogFormat::Plain},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.format, FormatCutInItsMagic(c.start))
        << ::testing::PrintToString(c.start);
  }
}

// Returns `text` compressed by `command` (which reads standard input), or
// "" when it cannot be run.
std::string Compressed(const std::vector<std::string>& command,
                       const std::string& text) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("raw"), text);
  std::vector<std::string> argv = command;
  argv.push_back("raw");
  const testing::ProgramResult run = testing::RunProgramFile(dir.path(), argv);
  return run.exitCode == 0 ? run.standardOutput : "";
}

// Returns `text` compressed by `command` reading it from standard input,
// so that the tool does not know its size, or "" when it cannot be run.
std::string CompressedFromInput(const std::vector<std::string>& command,
                                const std::string& text) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("raw"), text);
  testing::StartOptions options;
  options.standardInput = open(dir.File("raw").c_str(), O_RDONLY);
  testing::RunningProgram program =
      testing::StartProgramFile(dir.path(), command, options);
  const testing::ProgramResult run = testing::WaitForProgram(program, 60);
  close(options.standardInput);
  return run.exitCode == 0 ? run.standardOutput : "";
}

// Returns a zstd skippable frame of magic 5nh holding `payload`.
std::string SkippableFrame(int n, const std::string& payload) {
  std::string frame = {static_cast<char>(0x50 + n), '\x2A', '\x4D', '\x18'};
  for (int shift = 0; shift < 32; shift += 8) {
    frame.push_back(static_cast<char>(payload.size() >> shift & 0xFF));
  }
  return frame + payload;
}

// What decoding some bytes gave.
struct Decoded {
  std::string text;
  bool failed = false;
  std::string error;
};

// Decodes `bytes` through a file, `outSize` bytes at a time.
Decoded Decode(const std::string& bytes, size_t outSize) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("in"), bytes);
  const int fd = open(dir.File("in").c_str(), O_RDONLY);
  Decoded decoded;
  Decompressor decompressor;
  const LogFormat format = FormatOfStart(bytes);
  decoded.failed = !decompressor.Start(format,
                                       fd,
                                       {},
                                       static_cast<int64_t>(bytes.size()));
  std::string block(outSize, '\0');
  while (!decoded.failed) {
    const int64_t got = decompressor.Read(block.data(), block.size());
    if (got <= 0) {
      decoded.failed = got < 0;
      break;
    }
    decoded.text.append(block, 0, static_cast<size_t>(got));
  }
  decoded.error = decompressor.Error();
  close(fd);
  return decoded;
}

TEST(Decompressor, ReadsConcatenatedStreamsAndRefusesDamage) {
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << kNoCompressionReason;
  }
  std::string first;
  std::string second;
  for (int k = 0; k < 3000; ++k) {
    first += "A," + std::to_string(k) + ",12-20-26,(D),FIRST.ZIP\r\n";
    second += "B," + std::to_string(k) + ",12-21-26,(D),SECOND.ZIP\n";
  }
  const std::vector<std::vector<std::string>> kTools = {{"gzip", "-n", "-c"},
                                                        {"bzip2", "-c"},
                                                        {"xz", "-c"},
                                                        {"zstd", "-q", "-c"}};
  for (const std::vector<std::string>& tool : kTools) {
    SCOPED_TRACE(tool[0]);
    const std::string a = Compressed(tool, first);
    const std::string b = Compressed(tool, second);
    if (a.empty() || b.empty()) {
      GTEST_SKIP() << "no " << tool[0] << " to make the fixture";
    }
    // Output pieces of 1 and 7 bytes cross every boundary of the input's
    // blocks and of the two streams.
    for (const size_t outSize : {size_t{1}, size_t{7}, size_t{1} << 20}) {
      const Decoded both = Decode(a + b, outSize);
      EXPECT_FALSE(both.failed) << both.error;
      EXPECT_TRUE(both.text == first + second) << outSize;
    }
    // Cut short anywhere, inside a stream or inside its last bytes.
    for (const size_t cut : {size_t{1}, size_t{4}, a.size() / 2}) {
      const Decoded shortened = Decode(a.substr(0, a.size() - cut), 4096);
      EXPECT_TRUE(shortened.failed) << "cut " << cut;
      EXPECT_EQ(0u, shortened.error.find(tool[0] + ": ")) << shortened.error;
    }
    // Bytes behind the last stream that start no stream of the format.
    const Decoded trailing = Decode(a + "JUNK AFTER THE STREAM", 4096);
    EXPECT_TRUE(trailing.failed) << trailing.text.size();
  }
}

// The streams that need more memory than a part may use are refused with
// what they need and the setting that fits, and a stream made with that
// setting is read.
TEST(Decompressor, AStreamBeyondTheMemoryLimitSaysHowToRecompressIt) {
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << kNoCompressionReason;
  }
  struct Case {
    std::vector<std::string> command;  // reads standard input
    std::string error;                 // empty: it is read
  };
  const Case kCases[] = {
      // xz -9 asks for a 64 MiB dictionary, xz -8 for 32 MiB, whatever
      // the input's size; xz -7 for 16 MiB.
      {{"xz", "-9", "-c"},
       "xz: needs 65 MiB to decode, more than the 24 MiB a part may use; "
       "recompress it with xz -7 or lower"},
      {{"xz", "-8", "-c"},
       "xz: needs 33 MiB to decode, more than the 24 MiB a part may use; "
       "recompress it with xz -7 or lower"},
      {{"xz", "-7", "-c"}, ""},
      // Of input of unknown size zstd keeps the level's whole window.
      {{"zstd", "-q", "--ultra", "-22", "-c"},
       "zstd: needs a 128 MiB window to decode, more than the 16 MiB a part "
       "may use; recompress it with zstd --long=24 or lower"},
      {{"zstd", "-q", "--long=25", "-c"},
       "zstd: needs a 32 MiB window to decode, more than the 16 MiB a part "
       "may use; recompress it with zstd --long=24 or lower"},
      {{"zstd", "-q", "--long=24", "-c"}, ""},
  };
  const std::string text = "A,1,12-20-26,(D),X\n";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command[0] + " " + c.command[c.command.size() - 2]);
    const std::string bytes = CompressedFromInput(c.command, text);
    if (bytes.empty()) {
      GTEST_SKIP() << "no " << c.command[0] << " to make the fixture";
    }
    const Decoded decoded = Decode(bytes, 4096);
    EXPECT_EQ(!c.error.empty(), decoded.failed);
    EXPECT_EQ(c.error, decoded.error);
    EXPECT_EQ(c.error.empty() ? text : "", decoded.text);
  }

  // A frame whose header stands across the end of the first 64 KiB that
  // are read: its first bytes are decoded before the rest arrive.
  const std::string small = CompressedFromInput({"zstd", "-q", "-c"}, text);
  const std::string large =
      CompressedFromInput({"zstd", "-q", "--long=25", "-c"}, text);
  if (small.empty() || large.empty()) {
    GTEST_SKIP() << "no zstd to make the fixture";
  }
  for (const size_t before : {size_t{1}, size_t{3}, size_t{5}}) {
    const std::string padding(65536 - before - small.size() - 8, 'p');
    const Decoded decoded =
        Decode(small + SkippableFrame(0, padding) + large, 4096);
    EXPECT_TRUE(decoded.failed) << before;
    EXPECT_EQ(0u, decoded.error.find("zstd: needs a 32 MiB window"))
        << before << ": " << decoded.error;
  }
}

// pzstd writes a skippable frame ahead of every frame; such frames give no
// bytes wherever they stand, as the zstd tool reads them.
TEST(Decompressor, SkippableFramesFirstAndBetweenFramesGiveNoBytes) {
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << kNoCompressionReason;
  }
  std::string first;
  std::string second;
  for (int k = 0; k < 2000; ++k) {
    first += "A," + std::to_string(k) + ",12-20-26,(D),FIRST.ZIP\r\n";
    second += "B," + std::to_string(k) + ",12-21-26,(D),SECOND.ZIP\n";
  }
  const std::string a = Compressed({"zstd", "-q", "-c"}, first);
  const std::string b = Compressed({"zstd", "-q", "-c"}, second);
  if (a.empty() || b.empty()) {
    GTEST_SKIP() << "no zstd to make the fixture";
  }
  // pzstd's own frames, where it is installed: one skippable frame ahead
  // of each zstd frame, holding that frame's size.
  const std::string real =
      Compressed({"pzstd", "-q", "-p", "2", "-c"}, first + second);
  auto size = [](const std::string& frame) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<char>(frame.size() >> shift & 0xFF));
    }
    return bytes;
  };
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> kCases = {
      {"as pzstd writes them",
       SkippableFrame(0, size(a)) + a + SkippableFrame(0, size(b)) + b,
       first + second},
      {"of every magic, empty and long, and one last",
       SkippableFrame(15, "") + a + SkippableFrame(7, std::string(70000, 'x')) +
           b + SkippableFrame(3, "tail"),
       first + second},
      {"skippable frames alone", SkippableFrame(0, "abcd"), ""},
      {"pzstd's output", real, real.empty() ? "" : first + second},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    if (c.bytes.empty()) {
      std::cout << "no pzstd here: its frames are built by hand only\n";
      continue;
    }
    EXPECT_EQ(LogFormat::Zstd, FormatOfStart(c.bytes));
    for (const size_t outSize : {size_t{7}, size_t{1} << 20}) {
      const Decoded decoded = Decode(c.bytes, outSize);
      EXPECT_FALSE(decoded.failed) << decoded.error;
      EXPECT_TRUE(decoded.text == c.text) << decoded.text.size();
    }
    // The format's own tool reads them alike.
    const std::string tool = Compressed({"zstd", "-q", "-d", "-c"}, c.bytes);
    EXPECT_TRUE(tool == c.text) << tool.size();
  }
  // A skippable frame cut short is a zstd file cut short.
  const Decoded cut = Decode(SkippableFrame(0, "abcdefgh").substr(0, 10), 4096);
  EXPECT_TRUE(cut.failed);
  EXPECT_EQ(0u, cut.error.find("zstd: ")) << cut.error;
}

// Zero bytes behind the last gzip member are read as gzip reads them: the
// data ends there when nothing but zeros follows, and anything behind them
// is refused, as gzip refuses it or warns of it.
TEST(Decompressor, ZeroBytesBehindTheLastGzipMemberAreReadAsGzipReadsThem) {
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << kNoCompressionReason;
  }
  std::string text;
  for (int k = 0; k < 2000; ++k) {
    text += "A," + std::to_string(k) + ",12-20-26,(D),FILE.ZIP\r\n";
  }
  const std::string member = Compressed({"gzip", "-n", "-c"}, text);
  if (member.empty()) {
    GTEST_SKIP() << "no gzip to make the fixture";
  }
  struct Case {
    const char* label;
    std::string bytes;
  };
  const Case kCases[] = {
      {"one zero", member + std::string(1, '\0')},
      {"ten zeros", member + std::string(10, '\0')},
      // Beyond the 64 KiB that are read at a time.
      {"zeros past the input block", member + std::string(200000, '\0')},
      {"two members, then zeros", member + member + std::string(9, '\0')},
      {"zeros, then a byte", member + std::string(5, '\0') + "X"},
      {"zeros, then a member", member + std::string(5, '\0') + member},
      {"zeros past the input block, then a byte",
       member + std::string(100000, '\0') + "X"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    testing::WriteFileBytes(dir.File("in.gz"), c.bytes);
    const testing::ProgramResult gzip =
        testing::RunProgramFile(dir.path(), {"gzip", "-d", "-c", "in.gz"});
    const bool gzipReads = gzip.exitCode == 0;
    const Decoded decoded = Decode(c.bytes, 4096);
    EXPECT_EQ(gzipReads, !decoded.failed)
        << "gzip: " << gzip.exitCode << " " << gzip.standardError
        << "; here: " << decoded.error;
    if (gzipReads) {
      EXPECT_TRUE(decoded.text == gzip.standardOutput);
    } else {
      EXPECT_EQ(0u, decoded.error.find("gzip: ")) << decoded.error;
    }
  }
}

}  // namespace
}  // namespace vorlix
