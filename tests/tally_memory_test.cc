// Whole runs of the real program on a log of 16 million distinct names:
// the tally spills its names to files and merges them, and the run stays
// within 64 MiB of resident memory with the bulletin that a ranking of
// every name in memory gives. And the temporary disk of line 7's folder,
// watched while a run goes on: none for a log of few names however long,
// spill files only for names past the tally's memory.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bulletin/bulletin.h"
#include "reference/whole_files.h"
#include "run_util.h"
#include "settings/download_record.h"
#include "support/compress/decompress.h"
#include "support/sort/record_sort.h"
#include "tally/name_counter.h"
#include "tally/tally.h"

namespace vorlix {
namespace {

using testing::kMemoryBoundKilobytes;
using testing::ProgramResult;
using testing::RunningProgram;
using testing::TempDir;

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
    const std::string unmeasurable =
        testing::PeakMemoryUnmeasurable("16 million names take minutes");
    if (!unmeasurable.empty()) {
      GTEST_SKIP() << unmeasurable;
    }
  }
};

// Writes the log: every name once in a scattered order, then the further
// downloads of the names that have them. Returns the run date, MM-DD-YY.
std::string WriteLog(const std::string& path) {
  const std::string today = testing::TodayInLog();
  // ",,12-25-26,(D),00A3F1C2.ZIP\r\n"
  std::string line = ",," + today + ",(D),NNNNNNNNNNNN\r\n";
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

// Returns the bulletin of the names 0 to `names` - 1 (NameOf), downloaded
// as DownloadsOf gives, that ranking them all in memory gives: the entries
// in name order, then the ranking's record sort.
std::string ExpectedBulletinOf(uint32_t names, const std::string& header,
                               const std::string& runDate) {
  TallyResult tally;
  {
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
  }
  tally.tallyCount = names;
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
      ExpectedBulletinOf(kNames, dir.File("header.txt"), runDate);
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
  const std::string today = testing::TodayInLog();
  std::string line = ",," + today + ",(D),NNNNNNNNNNNN\r\n";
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

// Line 7's folder on a file system of its own, a small tmpfs, so that its
// free space changes with the run's files alone.
class TempDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::string_view(VORLIX_EMULATOR).empty()) {
      GTEST_SKIP() << "under an emulator these long runs take minutes; the "
                      "native suites measure them";
    }
    if (geteuid() != 0) {
      GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    work_ = dir_.File("work");
    ASSERT_EQ(0, mkdir(work_.c_str(), 0700));
    if (mount("tmpfs", work_.c_str(), "tmpfs", 0, "size=512m,mode=0700") !=
        0) {
      GTEST_SKIP() << "cannot mount a tmpfs on " << work_ << ": "
                   << std::strerror(errno);
    }
    mounted_ = true;
    testing::WriteFileBytes(dir_.File("header.txt"), "@X0FTemporary disk\r\n");
  }

  void TearDown() override {
    if (mounted_ && umount(work_.c_str()) != 0) {
      ADD_FAILURE() << "cannot unmount " << work_ << ": "
                    << std::strerror(errno);
      umount2(work_.c_str(), MNT_DETACH);
    }
  }

  // What the watch of line 7's folder saw while a run went on.
  struct Watched {
    uint64_t leastFreeBlocks = UINT64_MAX;
    int64_t largestFile = 0;  // of the run's files there, in bytes
    bool sawWorkFile = false;  // the run held a file there at least once
  };

  // Returns the free blocks of line 7's file system now.
  uint64_t FreeBlocks() const {
    struct statvfs space {};
    EXPECT_EQ(0, statvfs(work_.c_str(), &space)) << std::strerror(errno);
    return space.f_bfree;
  }

  // Runs vorlix on `config` in the folder and watches line 7's folder
  // until the run ends: its free space, and the size of every file the
  // process holds open there (its files have no name, so the folder's
  // listing never shows them).
  Watched RunWatched(const std::string& config,
                     testing::ProgramResult& result) const {
    Watched seen;
    std::error_code error;
    const std::string folder =
        std::filesystem::canonical(work_, error).string() + "/";
    testing::RunningProgram program = testing::StartProgramFile(
        dir_.path(), testing::ProgramWith({config}));
    std::atomic<bool> ended{false};
    std::thread watch([&] {
      const std::string fds = "/proc/" + std::to_string(program.pid) + "/fd";
      while (!ended.load()) {
        seen.leastFreeBlocks = std::min(seen.leastFreeBlocks, FreeBlocks());
        if (DIR* open = opendir(fds.c_str())) {
          while (const dirent* entry = readdir(open)) {
            const std::string path = fds + "/" + entry->d_name;
            char target[4096];
            const ssize_t size = readlink(path.c_str(), target, sizeof target);
            struct stat info;
            if (size > 0 &&
                std::string_view(target, static_cast<size_t>(size))
                    .starts_with(folder) &&
                stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
              seen.sawWorkFile = true;
              seen.largestFile = std::max<int64_t>(seen.largestFile, info.st_size);
            }
          }
          closedir(open);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
    result = testing::WaitForProgram(program, 300);
    ended = true;
    watch.join();
    return seen;
  }

  std::vector<std::string> NamesInWork() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  testing::TempDir dir_;
  std::string work_;
  bool mounted_ = false;
};

// 50 million downloads of a thousand names, in eight gzip files of the
// same repeated member that the scan reads on eight threads at once: the
// run ends with the bulletin of their counts, and line 7's folder gets its
// work file but not one block of the file system, before, while and after
// the run goes on.
TEST_F(TempDiskTest, ManyEntriesOfFewNamesTakeNoTemporaryDisk) {
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << "compressed logs are not read in this build";
  }
  const std::string today = testing::TodayInLog();
  // Name j is downloaded j % 13 + 1 times in each member.
  std::string member;
  std::vector<int64_t> inMember(1000, 0);
  for (int round = 0; round < 13; ++round) {
    for (int j = 0; j < 1000; ++j) {
      if (j % 13 >= round) {
        char line[64];
        const int size = std::snprintf(line,
                                       sizeof line,
                                       "CALLER,10:00,%s,(D),FILE%04d.ZIP\r\n",
                                       today.c_str(),
                                       j);
        member.append(line, static_cast<size_t>(size));
        ++inMember[static_cast<size_t>(j)];
      }
    }
  }
  testing::WriteFileBytes(dir_.File("member.log"), member);
  const testing::ProgramResult packed = testing::RunProgramFile(
      dir_.path(), {"sh", "-c", "gzip -9 -c member.log >member.gz"});
  if (packed.exitCode != 0) {
    GTEST_SKIP() << "no gzip to make the log: " << packed.output;
  }
  constexpr int kFiles = 8;
  constexpr int kMembers = 900;  // 6,994 entries each: 50,356,800 in all
  {
    const std::string gz = testing::ReadFileBytes(dir_.File("member.gz"));
    std::string file;
    file.reserve(gz.size() * kMembers);
    for (int m = 0; m < kMembers; ++m) {
      file += gz;
    }
    std::filesystem::create_directory(dir_.File("logs"));
    for (int k = 0; k < kFiles; ++k) {
      testing::WriteFileBytes(dir_.File("logs/part" + std::to_string(k) + ".gz"),
                              file);
    }
  }
  TallyResult tally;
  {
    std::string table;
    for (int j = 0; j < 1000; ++j) {
      char entry[kTallyEntrySize + 1];
      std::snprintf(entry, sizeof entry, "FILE%04d.ZIP", j);
      PutTallyCount(entry + kTallyCountOffset,
                    inMember[static_cast<size_t>(j)] * kMembers * kFiles);
      table.append(entry, kTallyEntrySize);
    }
    SortLeadingRecords(table.data(), 1000, kRanksOrdered, kDescending,
                       kTallyEntrySize, kTallyCountOffset, kKeyInt64);
    tally.table = table.substr(0, kRanksOrdered * kTallyEntrySize);
    tally.tallyCount = 1000;
  }
  const std::string expected = BulletinBytes(BuildBulletinLines(
      ReadHeaderLines(dir_.File("header.txt")), today, 90, tally));
  testing::WriteFileBytes(
      dir_.File("run.cfg"),
      testing::ConfigBytes("logs/part*", "HOTFILES.BBS", "header.txt", "work/"));
  const uint64_t before = FreeBlocks();
  const auto start = std::chrono::steady_clock::now();
  testing::ProgramResult run;
  const Watched seen = RunWatched("run.cfg", run);
  std::cout << "50 million entries: "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                             start)
                   .count()
            << " s\n";
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(testing::BytesEqual(
      expected, testing::ReadFileBytes(dir_.File("HOTFILES.BBS"))));
  EXPECT_TRUE(seen.sawWorkFile) << "the watch never saw the run's work file";
  EXPECT_EQ(before, seen.leastFreeBlocks) << "the run took temporary disk";
  EXPECT_EQ(0, seen.largestFile);
  EXPECT_EQ(before, FreeBlocks());
  EXPECT_EQ(std::vector<std::string>{}, NamesInWork());
}

// Two million distinct names pass the tally's memory: they go to spill
// files in line 7's folder, which take its space while the run goes on
// and leave nothing once it ends, with the bulletin that a ranking of
// every name in memory gives.
TEST_F(TempDiskTest, NamesPastTheTallysMemorySpillThereAndLeaveNothing) {
  constexpr uint32_t kManyNames = 2000000;
  const std::string runDate = WriteNamesLog(dir_.File("names.log"), kManyNames);
  testing::WriteFileBytes(
      dir_.File("run.cfg"),
      testing::ConfigBytes("names.log", "HOTFILES.BBS", "header.txt", "work/"));
  const uint64_t before = FreeBlocks();
  testing::ProgramResult run;
  const Watched seen = RunWatched("run.cfg", run);
  EXPECT_EQ(ExitSuccess, run.exitCode) << run.output;
  EXPECT_TRUE(testing::BytesEqual(
      ExpectedBulletinOf(kManyNames, dir_.File("header.txt"), runDate),
      testing::ReadFileBytes(dir_.File("HOTFILES.BBS"))));
  EXPECT_LT(seen.leastFreeBlocks, before) << "no spill file took space";
  EXPECT_GT(seen.largestFile, 0);
  std::cout << "spilled: " << (before - std::min(before, seen.leastFreeBlocks))
            << " blocks at the most, a file of " << seen.largestFile
            << " bytes at the largest\n";
  EXPECT_EQ(before, FreeBlocks());
  EXPECT_EQ(std::vector<std::string>{}, NamesInWork());
}

}  // namespace
}  // namespace vorlix
