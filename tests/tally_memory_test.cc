// Whole runs of the real program on a log of 16 million distinct names:
// the tally spills its names to files and merges them, and the run stays
// within 64 MiB of resident memory with the bulletin that a ranking of
// every name in memory gives.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "bulletin/bulletin.h"
#include "run_util.h"
#include "settings/download_record.h"
#include "support/record_sort.h"
#include "tally/name_counter.h"
#include "tally/tally.h"

namespace vorlix {
namespace {

using testing::ProgramResult;
using testing::RunningProgram;
using testing::TempDir;

// The most resident memory a run may use, in kilobytes as ru_maxrss.
constexpr long kMemoryBoundKilobytes = 64 * 1024;

// Distinct names of the log, and the downloads of name i: 1, one more
// where i is a multiple of 7, of 343 and of 16,807, so that about a
// thousand names share the highest count and the ranks 1 to 30 are all
// ties that the ranking's sort orders.
constexpr uint32_t kNames = uint32_t{1} << 24;

int64_t DownloadsOf(uint32_t i) {
  return 1 + (i % 7 == 0) + (i % 343 == 0) + (i % 16807 == 0);
}

// Writes the 12-byte name of name i: "00A3F1C2.ZIP", in the order of i.
void NameOf(uint32_t i, char* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int d = 0; d < 8; ++d) {
    out[d] = kHex[i >> (28 - 4 * d) & 15];
  }
  std::memcpy(out + 8, ".ZIP", 4);
}

class TallyMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory counts in the peak";
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizers' shadow memory counts in the peak";
#endif
#endif
    if (!std::string_view(VORLIX_EMULATOR).empty()) {
      GTEST_SKIP() << "under an emulator the peak is the emulator's, and "
                      "16 million names take minutes; the native suites "
                      "measure it";
    }
  }
};

// Writes the log: every name once in a scattered order, then the further
// downloads of the names that have them. Returns the run date, MM-DD-YY.
std::string WriteLog(const std::string& path) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char today[16];
  strftime(today, sizeof today, "%m-%d-%y", &local);
  // ",,12-25-26,(D),00A3F1C2.ZIP\r\n"
  std::string line = ",," + std::string(today) + ",(D),NNNNNNNNNNNN\r\n";
  const size_t nameAt = line.size() - 2 - kRecordSize;
  FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_NE(nullptr, out);
  if (out == nullptr) {
    return today;
  }
  std::string block;
  auto put = [&](uint32_t i) {
    NameOf(i, line.data() + nameAt);
    block += line;
    if (block.size() >= (size_t{1} << 20)) {
      std::fwrite(block.data(), 1, block.size(), out);
      block.clear();
    }
  };
  for (int64_t extra = 0; extra < 4; ++extra) {
    for (uint32_t k = 0; k < kNames; ++k) {
      // An odd factor walks through every name once, out of order.
      const uint32_t i = (k * 0x9E3779B1u) & (kNames - 1);
      if (DownloadsOf(i) > extra) {
        put(i);
      }
    }
  }
  std::fwrite(block.data(), 1, block.size(), out);
  EXPECT_EQ(0, std::fclose(out));
  return today;
}

// Returns the bulletin that ranking every name in memory gives: the
// entries in name order, then the ranking's record sort.
std::string ExpectedBulletin(const std::string& header,
                             const std::string& runDate) {
  TallyResult tally;
  {
    std::string table(static_cast<size_t>(kNames) * kTallyEntrySize, ' ');
    for (uint32_t i = 0; i < kNames; ++i) {
      char* entry = table.data() + static_cast<size_t>(i) * kTallyEntrySize;
      NameOf(i, entry);
      PutTallyCount(entry + kTallyCountOffset, DownloadsOf(i));
    }
    SortLeadingRecords(table.data(),
                       kNames,
                       kRanksOrdered,
                       kDescending,
                       kTallyEntrySize,
                       kTallyCountOffset,
                       kKeyInt64);
    tally.table = table.substr(0, kRanksOrdered * kTallyEntrySize);
  }
  tally.tallyCount = kNames;
  return BulletinBytes(
      BuildBulletinLines(ReadHeaderLines(header), runDate, 90, tally));
}

TEST_F(TallyMemoryTest, SixteenMillionNamesStayWithinTheBound) {
  TempDir dir;
  const std::string runDate = WriteLog(dir.File("names.log"));
  testing::WriteFileBytes(dir.File("header.txt"), "@X0FSixteen million\r\n");
  testing::WriteFileBytes(
      dir.File("run.cfg"),
      testing::ConfigBytes("names.log", "HOTFILES.BBS", "header.txt"));
  const std::string expected =
      ExpectedBulletin(dir.File("header.txt"), runDate);
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* threads;  // VORLIX_THREADS, or null for the machine's
  };
  const Case kCases[] = {
      {"a run", {"run.cfg"}, nullptr},
      // One counter takes the whole budget.
      {"a run on one thread", {"run.cfg"}, "1"},
      {"a check", {"--check", "run.cfg"}, nullptr},
  };
  // The child is the program itself, so that its peak is the program's.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const bool writes = c.args.front() == "run.cfg";
    if (writes) {
      std::filesystem::remove(dir.File("HOTFILES.BBS"));
    }
    if (c.threads != nullptr) {
      setenv("VORLIX_THREADS", c.threads, 1);
    }
    const auto start = std::chrono::steady_clock::now();
    RunningProgram program =
        testing::StartProgramFile(dir.path(), testing::ProgramWith(c.args));
    unsetenv("VORLIX_THREADS");
    const ProgramResult run = testing::WaitForProgram(program, 300);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
    EXPECT_FALSE(run.timedOut);
    EXPECT_LT(run.peakKilobytes, kMemoryBoundKilobytes);
    std::cout << c.label << ": peak " << run.peakKilobytes << " KB, " << seconds
              << " s\n";
    if (writes) {
      EXPECT_TRUE(testing::BytesEqual(
          expected, testing::ReadFileBytes(dir.File("HOTFILES.BBS"))));
    }
  }
  // Only the log, the header, the configuration and the last bulletin are
  // left: the spill files had no name.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(4, entries);
}

// Returns whether a counter of the tally's budget, given `names` distinct
// names (NameOf 0 on), keeps them all, and when `inMemory`, whether it
// would also rank them in memory.
bool KeepsNames(uint32_t names, bool inMemory) {
  NameCounter counter(kTallyMemoryBytes);
  char record[kRecordSize];
  for (uint32_t i = 0; i < names; ++i) {
    NameOf(i, record);
    if (counter.AddRecords(record, 1) != 1) {
      return false;
    }
  }
  return !inMemory || counter.RankingBytes() <= kTallyMemoryBytes;
}

// Returns the most names for which KeepsNames(names, inMemory) holds,
// searched between a count that does and one that cannot: 16 bytes a name
// at the least, and 20 more for its entry when ranked in memory.
uint32_t MostNames(bool inMemory) {
  uint32_t fits = 1000;
  uint32_t tooMany =
      static_cast<uint32_t>(kTallyMemoryBytes / (inMemory ? 36 : 16) + 1);
  EXPECT_TRUE(KeepsNames(fits, inMemory));
  EXPECT_FALSE(KeepsNames(tooMany, inMemory));
  while (tooMany - fits > 1) {
    const uint32_t middle = fits + (tooMany - fits) / 2;
    (KeepsNames(middle, inMemory) ? fits : tooMany) = middle;
  }
  return fits;
}

// Writes a log of `names` distinct names, NameOf 0 on, downloaded as
// DownloadsOf gives, dated today. Returns the run date, MM-DD-YY.
std::string WriteNamesLog(const std::string& path, uint32_t names) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char today[16];
  strftime(today, sizeof today, "%m-%d-%y", &local);
  std::string line = ",," + std::string(today) + ",(D),NNNNNNNNNNNN\r\n";
  const size_t nameAt = line.size() - 2 - kRecordSize;
  std::string log;
  log.reserve(static_cast<size_t>(names) * line.size() * 5 / 4);
  for (uint32_t i = 0; i < names; ++i) {
    NameOf(i, line.data() + nameAt);
    for (int64_t k = 0; k < DownloadsOf(i); ++k) {
      log += line;
    }
  }
  testing::WriteFileBytes(path, log);
  return today;
}

// Returns the bulletin of `names` names that ranking them all in memory
// gives.
std::string ExpectedBulletinOf(uint32_t names, const std::string& header,
                               const std::string& runDate) {
  TallyResult tally;
  std::string table(static_cast<size_t>(names) * kTallyEntrySize, ' ');
  for (uint32_t i = 0; i < names; ++i) {
    char* entry = table.data() + static_cast<size_t>(i) * kTallyEntrySize;
    NameOf(i, entry);
    PutTallyCount(entry + kTallyCountOffset, DownloadsOf(i));
  }
  SortLeadingRecords(table.data(),
                     names,
                     kRanksOrdered,
                     kDescending,
                     kTallyEntrySize,
                     kTallyCountOffset,
                     kKeyInt64);
  tally.table = table.substr(0, kRanksOrdered * kTallyEntrySize);
  tally.tallyCount = names;
  return BulletinBytes(
      BuildBulletinLines(ReadHeaderLines(header), runDate, 90, tally));
}

// At the edges of the tally's budget on one thread: the most names that
// its counter ranks in memory, and one more, which go through the spill;
// the most names that the counter keeps, and one more, which it hands to
// a spill file while it counts. Each time the run's peak stays within the
// bound, and what the tally adds to the peak of a run of a thousand names
// stays within its budget.
TEST_F(TallyMemoryTest, NamesAtTheEdgesOfTheBudgetStayWithinIt) {
  const uint32_t ranked = MostNames(true);
  const uint32_t kept = MostNames(false);
  TempDir dir;
  testing::WriteFileBytes(dir.File("header.txt"), "@X0FAt the edge\r\n");
  testing::WriteFileBytes(
      dir.File("run.cfg"),
      testing::ConfigBytes("names.log", "HOTFILES.BBS", "header.txt"));
  struct Case {
    const char* label;
    uint32_t names;
  };
  const Case kCases[] = {
      {"a thousand names", 1000},
      {"the most names ranked in memory", ranked},
      {"one more", ranked + 1},
      {"the most names one counter keeps", kept},
      {"one more", kept + 1},
  };
  setenv("VORLIX_THREADS", "1", 1);
  long baseline = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.label) + ": " + std::to_string(c.names));
    const std::string runDate = WriteNamesLog(dir.File("names.log"), c.names);
    std::filesystem::remove(dir.File("HOTFILES.BBS"));
    RunningProgram program = testing::StartProgramFile(
        dir.path(), testing::ProgramWith({"run.cfg"}));
    const ProgramResult run = testing::WaitForProgram(program, 300);
    EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
    EXPECT_LT(run.peakKilobytes, kMemoryBoundKilobytes);
    std::cout << c.label << " (" << c.names << "): peak " << run.peakKilobytes
              << " KB\n";
    if (baseline == 0) {
      baseline = run.peakKilobytes;
    } else {
      EXPECT_LE(run.peakKilobytes - baseline,
                static_cast<long>(kTallyMemoryBytes / 1024))
          << "the tally's part of the peak, against its budget";
    }
    EXPECT_TRUE(testing::BytesEqual(
        ExpectedBulletinOf(c.names, dir.File("header.txt"), runDate),
        testing::ReadFileBytes(dir.File("HOTFILES.BBS"))));
  }
  unsetenv("VORLIX_THREADS");
}

}  // namespace
}  // namespace vorlix
