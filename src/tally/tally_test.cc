#include "tally/tally.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run_util.h"
#include "support/file_services.h"
#include "support/record_sort.h"
#include "tally/name_counter.h"
#include "tally/spill.h"
#include "tally/tally_threads.h"

namespace vorlix {
namespace {

std::string Record(std::string name) {
  name.resize(kRecordSize, ' ');
  return name;
}

struct Ranked {
  std::string name;
  int64_t count;
  bool operator==(const Ranked&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Ranked& r) {
  return out << r.name << " " << r.count;
}

// Spill files with no name in a temporary folder of their own, and how
// many were made.
class SpillFolder {
 public:
  MakeSpillFile Maker() {
    return [this] {
      ++made_;
      return open(dir_.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    };
  }
  int made() const { return made_.load(); }

 private:
  testing::TempDir dir_;
  std::atomic<int> made_{0};
};

// Returns tally options with the spill files of `spill` and `memoryBytes`.
TallyOptions OptionsWith(SpillFolder& spill, size_t memoryBytes,
                         int threads = 0) {
  TallyOptions options;
  options.workPath = "TMPHOT$$.$$$";
  options.makeSpillFile = spill.Maker();
  options.memoryBytes = memoryBytes;
  options.threads = threads;
  return options;
}

// Tallies `bytes` as the work file with `options`, expecting it to go on.
TallyResult TallyBytes(const std::string& bytes, const TallyOptions& options) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("work"), bytes);
  TallyResult tally;
  const Outcome outcome =
      TallyDownloads(OpenFile(dir.File("work")), options, tally);
  EXPECT_FALSE(Ends(outcome)) << outcome.message << " " << outcome.systemError;
  return tally;
}

// Writes `records` (and `tail`, a part of a record) to a work file and
// tallies it.
std::vector<Ranked> TallyOf(const std::vector<std::string>& records,
                            std::string_view tail = "") {
  std::string bytes;
  for (const std::string& name : records) {
    bytes += Record(name);
  }
  bytes += tail;
  SpillFolder spill;
  const TallyResult tally =
      TallyBytes(bytes, OptionsWith(spill, kTallyMemoryBytes));
  EXPECT_EQ(static_cast<int64_t>(records.size()), tally.recordCount);
  std::vector<Ranked> ranked;
  int64_t total = 0;
  const int64_t shown = std::min(tally.tallyCount, kRanksOrdered);
  EXPECT_EQ(static_cast<size_t>(shown) * kTallyEntrySize, tally.table.size());
  for (int64_t slot = 1; slot <= shown; ++slot) {
    const TallyEntry entry = TallyEntryAt(tally, slot);
    std::string name(entry.name);
    while (!name.empty() && name.back() == ' ') {
      name.pop_back();
    }
    ranked.push_back({name, entry.count});
    total += entry.count;
  }
  if (tally.tallyCount <= kRanksOrdered) {
    EXPECT_EQ(tally.recordCount, total);
  }
  return ranked;
}

TEST(TallyDownloads, RanksByCountWithTiesInTheSortOrder) {
  struct Case {
    std::vector<std::string> records;
    std::vector<Ranked> ranked;
  };
  const Case kCases[] = {
      {{"C.ZIP", "A.ZIP", "B.ZIP", "A.ZIP", "C.ZIP", "D.ZIP", "B.ZIP"},
       {{"C.ZIP", 2}, {"B.ZIP", 2}, {"A.ZIP", 2}, {"D.ZIP", 1}}},
      {{"X.ZIP", "X.ZIP", "X.ZIP", "X.ZIP", "X.ZIP"}, {{"X.ZIP", 5}}},
      {{"GAME.ZIP",
        "EDIT.ZIP",
        "GAME.ZIP",
        "ARC.EXE",
        "EDIT.ZIP",
        "GAME.ZIP",
        "ZIP.EXE"},
       {{"GAME.ZIP", 3}, {"EDIT.ZIP", 2}, {"ZIP.EXE", 1}, {"ARC.EXE", 1}}},
      {{"GAME.ZIP",
        "GAME.ZIP",
        "GAME.ZIP",
        "EDITOR.ARJ",
        "EDITOR.ARJ",
        "NEWS.TXT"},
       {{"GAME.ZIP", 3}, {"EDITOR.ARJ", 2}, {"NEWS.TXT", 1}}},
      {{"ONE.ZIP"}, {{"ONE.ZIP", 1}}},
      // Four distinct names: third, fourth, first, second.
      {{"D", "C", "B", "A"}, {{"C", 1}, {"D", 1}, {"A", 1}, {"B", 1}}},
      // Case and leading blanks make different files.
      {{"doom.zip", "DOOM.ZIP", " DOOM.ZIP", "DOOM.ZIP"},
       {{"DOOM.ZIP", 2}, {"doom.zip", 1}, {" DOOM.ZIP", 1}}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.ranked, TallyOf(c.records)) << c.records.size();
  }
}

TEST(TallyDownloads, IgnoresAPartialLastRecord) {
  EXPECT_EQ((std::vector<Ranked>{{"A.ZIP", 2}}),
            TallyOf({"A.ZIP", "A.ZIP"}, "B.ZIP"));
}

TEST(TallyDownloads, CountsBeyondSixteenBitsAndManyNames) {
  // 70,000 downloads of one name would wrap a 16-bit count to 4,464 and
  // rank it below 5,000 downloads of another; 5,000 other names force the
  // table to grow.
  std::vector<std::string> records(70000, "BIG.ZIP");
  records.insert(records.end(), 5000, "MID.ZIP");
  for (int i = 0; i < 5000; ++i) {
    records.push_back(std::string("N").append(std::to_string(i)));
  }
  const std::vector<Ranked> ranked = TallyOf(records);
  ASSERT_EQ(static_cast<size_t>(kRanksOrdered), ranked.size());
  EXPECT_EQ((Ranked{"BIG.ZIP", 70000}), ranked[0]);
  EXPECT_EQ((Ranked{"MID.ZIP", 5000}), ranked[1]);
  EXPECT_EQ(1, ranked[2].count);
}

// A work file that cannot be read to its end ends the run with code 4 and
// the system's reason, rather than ranking the records that came before.
TEST(TallyDownloads, AFailedReadEndsTheRun) {
  testing::TempDir dir;
  std::string bytes;
  for (int i = 0; i < 10000; ++i) {
    bytes += Record("F" + std::to_string(i % 700));
  }
  testing::WriteFileBytes(dir.File("work"), bytes);
  struct Case {
    const char* label;
    const char* path;  // opened with `flags`; none when null
    int flags;
    int error;
  };
  const std::string work = dir.File("work");
  const Case kCases[] = {
      {"no file", nullptr, 0, EBADF},
      // Its size is known, but no record can be read.
      {"opened for writing only", work.c_str(), O_WRONLY, EBADF},
      {"a folder", dir.path().c_str(), O_RDONLY, EISDIR},
  };
  for (const Case& c : kCases) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(threads));
      const int fd =
          c.path == nullptr ? kNoFile : open(c.path, c.flags | O_CLOEXEC);
      SpillFolder spill;
      TallyResult tally;
      const Outcome outcome =
          TallyDownloads(static_cast<FileHandle>(fd),
                         OptionsWith(spill, kTallyMemoryBytes, threads),
                         tally);
      EXPECT_EQ(kTempWriteFailedMessage, outcome.message);
      EXPECT_EQ(ExitWriteFailed, outcome.code);
      EXPECT_EQ("TMPHOT$$.$$$", outcome.path);
      EXPECT_EQ(c.error, outcome.systemError);
      EXPECT_EQ(0, tally.tallyCount);
      EXPECT_EQ("", tally.table);
      if (fd >= 0) {
        // The tally closed it: nothing is left to close.
        EXPECT_NE(0, close(fd));
      }
    }
  }
}

// Reading stops at the first read that fails or ends early and says
// which; a range that the file holds is read to its end.
TEST(ReadRecords, TellsAShortReadFromAFailedOne) {
  testing::TempDir dir;
  std::string bytes;
  for (int i = 0; i < 5000; ++i) {
    bytes += Record(std::string("F").append(std::to_string(i)));
  }
  testing::WriteFileBytes(dir.File("work"), bytes);
  struct Case {
    const char* label;
    int flags;
    int64_t first;
    int64_t end;
    int result;
    int64_t records;  // handed over before the end
  };
  const Case kCases[] = {
      {"the whole file", O_RDONLY, 0, 5000, 0, 5000},
      {"a range", O_RDONLY, 4000, 4500, 0, 500},
      // The file ended before the records its size promised.
      {"past the end", O_RDONLY, 1000, 5001, kReadEndedEarly, 0},
      {"past the end, a block later", O_RDONLY, 0, 9000, kReadEndedEarly, 4096},
      {"no read allowed", O_WRONLY, 0, 5000, EBADF, 0},
  };
  for (const Case& c : kCases) {
    const int fd = open(dir.File("work").c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int64_t records = 0;
    EXPECT_EQ(c.result,
              ReadRecords(static_cast<FileHandle>(fd),
                          c.first,
                          c.end,
                          [&records](const char*, size_t count) {
                            records += static_cast<int64_t>(count);
                            return true;
                          }))
        << c.label;
    EXPECT_EQ(c.records, records) << c.label;
    close(fd);
  }
}

// Records handed over in blocks of any size, as the scan hands them to a
// tally in memory, rank exactly as the same records read from a work file.
TEST(NameTally, RanksAsTheWorkFileTallyDoes) {
  std::string bytes;
  uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245 + 12345;
    bytes += Record(std::string("F").append(std::to_string(state >> 16 & 511)) +
                    ".ZIP");
  }
  for (size_t budget : {kTallyMemoryBytes, size_t{4096}}) {
    SpillFolder spill;
    const TallyOptions options = OptionsWith(spill, budget);
    const TallyResult fromFile = TallyBytes(bytes, options);
    NameTally tally(options);
    const size_t records = bytes.size() / kRecordSize;
    for (size_t at = 0, block = 1; at < records;
         at += block, block = block * 3 % 1001) {
      const size_t count = std::min(block, records - at);
      tally.Add(bytes.data() + at * kRecordSize, count);
    }
    TallyResult inMemory;
    EXPECT_FALSE(Ends(tally.Rank(inMemory)));
    EXPECT_EQ(fromFile.recordCount, inMemory.recordCount) << budget;
    EXPECT_EQ(fromFile.tallyCount, inMemory.tallyCount) << budget;
    EXPECT_GT(inMemory.tallyCount, 500) << budget;
    EXPECT_TRUE(fromFile.table == inMemory.table) << budget;
  }
}

// The ranking of the records `bytes` worked out apart from the tally's
// tables: the counts from a map, the entries in name order, and then the
// ranking's record sort with `leading` ranks in order. Returns the whole
// table; `names` gets the number of names.
std::string ReferenceTable(const std::string& bytes, int64_t leading,
                           int64_t& names) {
  std::map<std::string, int64_t> counts;
  for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    ++counts[bytes.substr(at, kRecordSize)];
  }
  std::string table;
  for (const auto& [name, count] : counts) {
    table += name;
    char countBytes[8];
    PutTallyCount(countBytes, count);
    table.append(countBytes, 8);
  }
  names = static_cast<int64_t>(counts.size());
  SortLeadingRecords(table.data(),
                     names,
                     leading,
                     kDescending,
                     kTallyEntrySize,
                     kTallyCountOffset,
                     kKeyInt64);
  return table;
}

// Returns the first kRanksOrdered entries of `table`, or all of it.
std::string LeadingEntries(const std::string& table) {
  return table.substr(
      0, std::min<size_t>(table.size(), kRanksOrdered * kTallyEntrySize));
}

// Checks that `bytes`, as a work file, ranks on every number of threads,
// in one NameTally, and within budgets that keep every name in memory or
// force many spills, merges and a ranking on the file, as the reference
// does: the first kRanksOrdered entries byte for byte, and the number of
// names.
void ExpectSameRankingOnThreads(const std::string& bytes,
                                const std::string& label) {
  int64_t names = 0;
  const std::string expected =
      LeadingEntries(ReferenceTable(bytes, kRanksOrdered, names));
  const size_t records = bytes.size() / kRecordSize;
  for (size_t budget : {kTallyMemoryBytes, size_t{64} << 10, size_t{3000}}) {
    SCOPED_TRACE(label + ", budget " + std::to_string(budget));
    SpillFolder spill;
    NameTally one(OptionsWith(spill, budget));
    one.Add(bytes.data(), records);
    TallyResult fromOne;
    EXPECT_FALSE(Ends(one.Rank(fromOne)));
    EXPECT_EQ(names, fromOne.tallyCount);
    EXPECT_TRUE(expected == fromOne.table) << "NameTally";
    for (int threads : {1, 2, 3, 8}) {
      const TallyResult fromThreads =
          TallyBytes(bytes, OptionsWith(spill, budget, threads));
      EXPECT_EQ(names, fromThreads.tallyCount) << threads << " threads";
      EXPECT_EQ(static_cast<int64_t>(records), fromThreads.recordCount);
      EXPECT_TRUE(expected == fromThreads.table) << threads << " threads";
    }
    // A budget of a few KB keeps a few hundred names at a time.
    if (budget < 4096 && names > 2000) {
      EXPECT_GT(spill.made(), 5);
    }
    if (budget == kTallyMemoryBytes) {
      EXPECT_EQ(0, spill.made());
    }
  }
}

// Counted on threads, by ranges of the records where the names are few
// and by parts of the names where they are many, the names rank exactly
// as on one thread, with many equal counts. In one case the first records
// hold few names and the rest many, so that the ranges are given up
// half-way; in another all names share their first two bytes, so that one
// part gets every record.
TEST(TallyDownloads, ThreadsAndSpillsRankAsOneThreadInMemory) {
  struct Case {
    const char* label;
    int names;       // distinct names of the records after the first
    int firstNames;  // distinct names of the first `firstRecords`
    int firstRecords;
    const char* prefix;  // put before every name
  };
  const Case kCases[] = {
      {"few names", 300, 300, 0, ""},
      {"many names", 40000, 40000, 0, ""},
      {"few, then many", 60000, 20, 30000, ""},
      {"one prefix", 40000, 40000, 0, "QQ"},
      {"three names", 3, 3, 0, ""},
      {"about as many names as the slots hold", 16383, 16383, 0, ""},
  };
  for (const Case& c : kCases) {
    std::string bytes;
    uint32_t state = 99;
    for (int i = 0; i < 200000; ++i) {
      state = state * 1103515245 + 12345;
      const uint32_t pick = state >> 8;
      const int names = i < c.firstRecords ? c.firstNames : c.names;
      // Names of varied first bytes, and a few popular ones.
      const uint32_t name = pick % 5 == 0 ? pick % 40 % names
                                          : pick % static_cast<uint32_t>(names);
      bytes +=
          Record(c.prefix + std::string(1, static_cast<char>('A' + name % 26)) +
                 std::to_string(name));
    }
    ExpectSameRankingOnThreads(bytes, c.label);
  }
}

// Runs of a counter filled within a budget, merged in groups and ranked on
// the file, give the entries of a map of the same records, in the order
// that the record sort gives the whole table: with `leading` as the count
// of names, every entry of the table is compared.
TEST(SpillRuns, MergesAndRanksAsTheRecordSortInMemory) {
  struct Case {
    const char* label;
    int records;
    uint32_t names;
    size_t budget;  // of the counter and of the merge
    int64_t leading;
  };
  const Case kCases[] = {
      {"one name", 5000, 1, 3000, 30},
      {"a few names, one run", 5000, 200, size_t{1} << 20, 1000},
      {"names in many runs, all ranks", 60000, 9000, 3000, 1 << 30},
      {"names in many runs, 30 ranks", 60000, 9000, 3000, 30},
      {"every name once", 20000, 1 << 30, 2000, 1 << 30},
      {"every name once, a larger merge", 20000, 1 << 30, 40000, 30},
      {"merge in memory", 30000, 500, 16384, 30},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::string bytes;
    uint32_t state = 7;
    for (int i = 0; i < c.records; ++i) {
      state = state * 1103515245 + 12345;
      const uint32_t name =
          c.names > 1000000 ? static_cast<uint32_t>(i) : (state >> 8) % c.names;
      bytes += Record("R" + std::to_string(name * 2654435761u % 1000003));
    }
    int64_t names = 0;
    const std::string expected = ReferenceTable(bytes, c.leading, names);
    SpillFolder spill;
    SpillRuns runs(spill.Maker(), c.budget);
    std::unique_ptr<NameCounter> counter =
        std::make_unique<NameCounter>(c.budget);
    CountSpilling(
        counter, c.budget, runs, bytes.data(), bytes.size() / kRecordSize);
    runs.Add(*counter);
    std::string top;
    EXPECT_EQ(names, runs.MergeAndRank(c.leading, top));
    EXPECT_EQ(0, runs.error());
    EXPECT_TRUE(testing::BytesEqual(
        expected.substr(
            0,
            static_cast<size_t>(std::min(c.leading, names)) * kTallyEntrySize),
        top));
  }
}

// A spill file that cannot be made, written or read back ends the run with
// code 4 and the system's reason, on one thread and on several.
TEST(TallyDownloads, ASpillFileThatFailsEndsTheRun) {
  std::string bytes;
  for (int i = 0; i < 30000; ++i) {
    bytes += Record(std::string("N").append(std::to_string(i)));
  }
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("plain"), "");
  struct Case {
    const char* label;
    MakeSpillFile make;
    int error;
  };
  const std::string plain = dir.File("plain");
  const Case kCases[] = {
      {"none can be made",
       [] {
         errno = EACCES;
         return -1;
       },
       EACCES},
      {"open for reading only",
       [&plain] { return open(plain.c_str(), O_RDONLY | O_CLOEXEC); },
       EBADF},
      {"no way to make one", MakeSpillFile(), ENOSPC},
      {"a full disk",
       [] { return open("/dev/full", O_RDWR | O_CLOEXEC); },
       ENOSPC},
  };
  for (const Case& c : kCases) {
    if (c.error == ENOSPC && c.make && access("/dev/full", W_OK) != 0) {
      GTEST_SKIP() << "this system has no writable /dev/full";
    }
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(threads));
      TallyOptions options;
      options.workPath = "TMPHOT$$.$$$";
      options.makeSpillFile = c.make;
      options.memoryBytes = 8192;
      options.threads = threads;
      testing::WriteFileBytes(dir.File("work"), bytes);
      TallyResult tally;
      const Outcome outcome =
          TallyDownloads(OpenFile(dir.File("work")), options, tally);
      EXPECT_EQ(kTempWriteFailedMessage, outcome.message);
      EXPECT_EQ(ExitWriteFailed, outcome.code);
      EXPECT_EQ("TMPHOT$$.$$$", outcome.path);
      EXPECT_EQ(c.error, outcome.systemError);
      NameTally inMemory(options);
      inMemory.Add(bytes.data(), bytes.size() / kRecordSize);
      TallyResult ranked;
      EXPECT_EQ(c.error, inMemory.Rank(ranked).systemError);
    }
  }
}

// A counter takes every record while its tables fit in the budget, and
// refuses the first new name that would make them grow past it; names it
// already holds are still counted.
TEST(NameCounter, RefusesANewNameBeyondItsBudget) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) {
    bytes += Record(std::string("N").append(std::to_string(i)));
  }
  const size_t records = bytes.size() / kRecordSize;
  NameCounter unlimited;
  EXPECT_EQ(records, unlimited.AddRecords(bytes.data(), records));
  for (size_t budget : {size_t{1000}, size_t{100000}, size_t{4} << 20}) {
    NameCounter counter(budget);
    const size_t taken = counter.AddRecords(bytes.data(), records);
    EXPECT_LT(taken, records) << budget;
    EXPECT_EQ(taken, counter.size()) << budget;
    EXPECT_GT(taken, 400u) << budget;
    // The last of them once more, and the refused one again.
    const char* last = bytes.data() + (taken - 1) * kRecordSize;
    EXPECT_EQ(1u, counter.AddRecords(last, 1)) << budget;
    EXPECT_EQ(0u, counter.AddRecords(last + kRecordSize, 1)) << budget;
    if (budget >= 100000) {  // past the first slots
      EXPECT_LE(counter.RankingBytes(), budget * 2) << budget;
    }
  }
}

// Counts past 32 bits are added with their carries, whether a name's
// count grows past them one download at a time or by many at once.
TEST(NameTally, CountsPastThirtyTwoBits) {
  const int64_t kMax32 = 4294967295;
  const std::string big = Record("BIG.ZIP");
  const std::string huge = Record("HUGE.ZIP");
  const std::string small = Record("SMALL.ZIP");
  NameTally tally;
  tally.AddDownloads(big.data(), kMax32);
  tally.Add(big.data(), 1);  // 2^32
  tally.Add(big.data(), 1);
  tally.AddDownloads(huge.data(), int64_t{3} << 32);
  tally.AddDownloads(huge.data(), kMax32);
  tally.Add(small.data(), 1);
  for (int i = 0; i < 20000; ++i) {  // enough names for the large table
    const std::string other =
        Record(std::string("N").append(std::to_string(i)));
    tally.Add(other.data(), 1);
  }
  tally.Add(big.data(), 1);
  tally.AddDownloads(small.data(), kMax32);
  TallyResult ranked;
  EXPECT_FALSE(Ends(tally.Rank(ranked)));
  ASSERT_EQ(20003, ranked.tallyCount);
  EXPECT_EQ(20004 + 0, ranked.recordCount);
  const TallyEntry first = TallyEntryAt(ranked, 1);
  const TallyEntry second = TallyEntryAt(ranked, 2);
  const TallyEntry third = TallyEntryAt(ranked, 3);
  EXPECT_EQ(huge, first.name);
  EXPECT_EQ((int64_t{4} << 32) - 1, first.count);
  EXPECT_EQ(big, second.name);
  EXPECT_EQ(kMax32 + 3, second.count);
  EXPECT_EQ(small, third.name);
  EXPECT_EQ(kMax32 + 1, third.count);
}

}  // namespace
}  // namespace vorlix
