#include "support/compress/decoder_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_util.h"
#include "support/memory/memory_ledger.h"

namespace vorlix {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kKiB = uint64_t{1} << 10;

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) {
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

// An xz stream header and a block header whose flags are `flags` and
// whose filters follow as `filters`, padded and with a dummy CRC.
std::string XzStart(int flags, const std::string& filters) {
  std::string block = Bytes({flags}) + filters;
  while ((block.size() + 1) % 4 != 0) {
    block.push_back('\0');
  }
  const int sizeByte = static_cast<int>((block.size() + 1 + 4) / 4 - 1);
  return Bytes({0xFD, '7', 'z', 'X', 'Z', 0, 0, 4, 0, 0, 0, 0, sizeByte}) +
         block + Bytes({0, 0, 0, 0});
}

TEST(StreamDecoderMemory, ReadsWindowsAndDictionariesFromTheFirstBytes) {
  struct Case {
    const char* label;
    LogFormat format;
    std::string start;
    uint64_t bytes;
  };
  const Case kCases[] = {
      {"plain", LogFormat::Plain, "A,1", 0},
      {"gzip", LogFormat::Gzip, Bytes({0x1F, 0x8B, 8}), 64 * kKiB},
      {"bzip2 -9", LogFormat::Bzip2, "BZh9", 3600000 + 128 * kKiB},
      {"bzip2 -1", LogFormat::Bzip2, "BZh1", 400000 + 128 * kKiB},
      {"bzip2, cut short", LogFormat::Bzip2, "BZh", 3600000 + 128 * kKiB},
      // LZMA2 (21h), one byte of properties: 24 is 16 MiB, 22 is 8 MiB.
      {"xz -7", LogFormat::Xz, XzStart(0, Bytes({0x21, 1, 24})),
       16 * kMiB + 128 * kKiB},
      {"xz -6", LogFormat::Xz, XzStart(0, Bytes({0x21, 1, 22})),
       8 * kMiB + 128 * kKiB},
      {"xz, 12 MiB", LogFormat::Xz, XzStart(0, Bytes({0x21, 1, 23})),
       12 * kMiB + 128 * kKiB},
      // Both sizes given, then x86 (04h, no properties) before LZMA2.
      {"xz, sizes and two filters", LogFormat::Xz,
       XzStart(0xC1, Bytes({0x80, 0x01, 0x05, 0x04, 0, 0x21, 1, 16})),
       1 * kMiB + 128 * kKiB},
      // xz -9's 64 MiB: liblzma refuses it before taking more.
      {"xz -9", LogFormat::Xz, XzStart(0, Bytes({0x21, 1, 26})),
       kMostDecoderMemory},
      // The index follows the stream header at once: no block, no data.
      {"xz, no block", LogFormat::Xz,
       Bytes({0xFD, '7', 'z', 'X', 'Z', 0, 0, 4, 0, 0, 0, 0, 0}), 128 * kKiB},
      {"xz, header cut short", LogFormat::Xz,
       XzStart(0, Bytes({0x21, 1, 24})).substr(0, 16), kMostDecoderMemory},
      {"xz, properties 41", LogFormat::Xz, XzStart(0, Bytes({0x21, 1, 41})),
       kMostDecoderMemory},
      // zstd: window descriptor 70h is 2^(10 + 14), 16 MiB; 58h with
      // mantissa 3 is 2^21 + 3/8 of it.
      {"zstd --long=24", LogFormat::Zstd,
       Bytes({0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x70}), 16 * kMiB + 512 * kKiB},
      {"zstd, window 2.75 MiB", LogFormat::Zstd,
       Bytes({0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x5B}),
       2 * kMiB + 768 * kKiB + 512 * kKiB},
      // A frame of 1000 bytes in one segment: its size, 2 bytes + 256.
      {"zstd, one segment", LogFormat::Zstd,
       Bytes({0x28, 0xB5, 0x2F, 0xFD, 0x60, 0xE8, 0x02}),
       (0x02E8 + 256) + 512 * kKiB},
      // A 16 MiB window over a frame of 300 bytes (4-byte size).
      {"zstd, small frame", LogFormat::Zstd,
       Bytes({0x28, 0xB5, 0x2F, 0xFD, 0x80, 0x70, 0x2C, 0x01, 0, 0}),
       300 + 512 * kKiB},
      // 2^31: the decoder refuses it; no more than its largest is held.
      {"zstd, 2 GiB window", LogFormat::Zstd,
       Bytes({0x28, 0xB5, 0x2F, 0xFD, 0x00, 0xA8}), 16 * kMiB + 512 * kKiB},
      {"zstd, skippable frame", LogFormat::Zstd,
       Bytes({0x50, 0x2A, 0x4D, 0x18, 4, 0, 0, 0}), 512 * kKiB},
      {"zstd, cut short", LogFormat::Zstd, Bytes({0x28, 0xB5, 0x2F, 0xFD, 0}),
       16 * kMiB + 512 * kKiB},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.bytes, StreamDecoderMemory(c.format, c.start)) << c.label;
  }
}

// Returns `text` compressed by the shell command `command`, which reads
// it on standard input, so that the tool cannot fit its window to the
// size; or "" when the tool cannot be run.
std::string Compressed(const std::string& command, const std::string& text) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("raw"), text);
  const testing::ProgramResult run = testing::RunProgramFile(
      dir.path(), {"sh", "-c", "exec " + command + " <raw"});
  return run.exitCode == 0 ? run.standardOutput : "";
}

// A decoder holds from the ledger what its stream declares, more for a
// later frame that declares more, and nothing once the data ended; the
// streams are those of the tools themselves.
TEST(StreamDecoderMemory, ADecoderHoldsWhatItsStreamDeclaresUntilTheEnd) {
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << kNoCompressionReason;
  }
  const std::string text(300000, 'A');
  struct Case {
    const char* label;
    std::vector<std::string> commands;  // their outputs joined
    uint64_t first;  // held after the first read
    uint64_t last;   // held before the end
  };
  const Case kCases[] = {
      {"xz -7", {"xz -7 -c"}, 16 * kMiB + 128 * kKiB, 16 * kMiB + 128 * kKiB},
      {"zstd --long=24",
       {"zstd -q -c --long=24"},
       16 * kMiB + 512 * kKiB,
       16 * kMiB + 512 * kKiB},
      // A small window, then a 16 MiB one in the next frame.
      {"two zstd frames",
       {"zstd -q -c -1", "zstd -q -c --long=24"},
       0,
       16 * kMiB + 512 * kKiB},
      {"gzip", {"gzip -c"}, 64 * kKiB, 64 * kKiB},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::string bytes;
    for (const std::string& command : c.commands) {
      const std::string part = Compressed(command, text);
      if (part.empty()) {
        GTEST_SKIP() << "no " << command.substr(0, command.find(' '))
                     << " to make the fixture";
      }
      bytes += part;
    }
    testing::TempDir dir;
    testing::WriteFileBytes(dir.File("in"), bytes);
    const int fd = open(dir.File("in").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    MemoryLedger ledger(64 * kMiB);
    Decompressor decompressor;
    ASSERT_TRUE(decompressor.Start(FormatOfStart(bytes),
                                   fd,
                                   {},
                                   static_cast<int64_t>(bytes.size()),
                                   &ledger));
    std::string block(4096, '\0');
    int64_t total = 0;
    uint64_t atFirst = 0;
    uint64_t beforeEnd = 0;
    while (true) {
      const int64_t got = decompressor.Read(block.data(), block.size());
      ASSERT_GE(got, 0) << decompressor.Error();
      if (got == 0) {
        break;
      }
      if (total == 0) {
        atFirst = ledger.Held();
      }
      beforeEnd = ledger.Held();
      total += got;
    }
    close(fd);
    EXPECT_EQ(static_cast<int64_t>(text.size() * c.commands.size()), total);
    if (c.first != 0) {
      EXPECT_EQ(c.first, atFirst);
    } else {
      EXPECT_LT(atFirst, 16 * kMiB);
    }
    EXPECT_EQ(c.last, beforeEnd);
    EXPECT_EQ(0u, ledger.Held()) << "kept after the end";
  }
}

}  // namespace
}  // namespace vorlix
