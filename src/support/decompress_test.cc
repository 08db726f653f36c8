#include "support/decompress.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_util.h"

namespace vorlix {
namespace {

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
                                       static_cast<FileHandle>(fd),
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

TEST(Decompressor, AStreamBeyondTheMemoryLimitIsRefused) {
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << kNoCompressionReason;
  }
  // xz -9 asks for a 64 MiB dictionary, whatever the input's size.
  const std::string bytes =
      Compressed({"xz", "-9", "-c"}, "A,1,12-20-26,(D),X\n");
  if (bytes.empty()) {
    GTEST_SKIP() << "no xz to make the fixture";
  }
  const Decoded decoded = Decode(bytes, 4096);
  EXPECT_TRUE(decoded.failed);
  EXPECT_EQ("xz: memory usage limit reached (LZMA_MEMLIMIT_ERROR)",
            decoded.error);
}

}  // namespace
}  // namespace vorlix
