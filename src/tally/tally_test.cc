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
#include "reference/file_services.h"
#include "support/sort/record_sort.h"
#include "support/process/threads.h"
#include "tally/name_counter.h"
#include "tally/spill.h"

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

// The spill file that open() gave: `fd`, or -1 with its errno.
posix::Result<int> Opened(int fd) {
  return {fd, fd < 0 ? errno : 0};
}

// Spill files with no name in a temporary folder of their own, and how
// many were made.
class SpillFolder {
 public:
  MakeSpillFile Maker() {
    return [this] {
      ++made_;
      return Opened(
          open(dir_.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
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

// Counts `bytes` in a tally of `options` and ranks it into `result`: the
// records are dealt out in blocks of varied sizes, block i to thread i
// modulo the options' threads, and every thread hands its blocks over at
// the same time as the others, as the scan's threads do.
Outcome RankBytes(const std::string& bytes, const TallyOptions& options,
                  TallyResult& result) {
  NameTally tally(options);
  const size_t records = bytes.size() / kRecordSize;
  const int threads = std::max(1, options.threads);
  RunOnThreads(threads, [&](int k) {
    size_t block = 1;
    int i = 0;
    for (size_t at = 0; at < records; at += block, block = block * 3 % 1001, ++i) {
      if (i % threads == k) {
        tally.Add(k, bytes.data() + at * kRecordSize,
                  std::min(block, records - at));
      }
    }
  });
  return tally.Rank(result);
}

// Counts and ranks `bytes` as RankBytes does, expecting it to go on.
TallyResult TallyBytes(const std::string& bytes, const TallyOptions& options) {
  TallyResult tally;
  const Outcome outcome = RankBytes(bytes, options, tally);
  EXPECT_FALSE(Ends(outcome)) << outcome.message << " " << outcome.systemError;
  return tally;
}

// Counts `records` on `threads` threads and returns the ranking.
std::vector<Ranked> TallyOf(const std::vector<std::string>& records,
                            int threads = 1) {
  std::string bytes;
  for (const std::string& name : records) {
    bytes += Record(name);
  }
  SpillFolder spill;
  const TallyResult tally =
      TallyBytes(bytes, OptionsWith(spill, kTallyMemoryBytes, threads));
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

TEST(NameTally, RanksByCountWithTiesInTheSortOrder) {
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
    for (int threads : {1, 3}) {
      EXPECT_EQ(c.ranked, TallyOf(c.records, threads))
          << c.records.size() << " records, " << threads << " threads";
    }
  }
}

TEST(NameTally, CountsBeyondSixteenBitsAndManyNames) {
  // 70,000 downloads of one name would wrap a 16-bit count to 4,464 and
  // rank it below 5,000 downloads of another; 5,000 other names force the
  // table to grow.
  std::vector<std::string> records(70000, "BIG.ZIP");
  records.insert(records.end(), 5000, "MID.ZIP");
  for (int i = 0; i < 5000; ++i) {
    records.push_back(std::string("N").append(std::to_string(i)));
  }
  for (int threads : {1, 4}) {
    const std::vector<Ranked> ranked = TallyOf(records, threads);
    ASSERT_EQ(static_cast<size_t>(kRanksOrdered), ranked.size());
    EXPECT_EQ((Ranked{"BIG.ZIP", 70000}), ranked[0]);
    EXPECT_EQ((Ranked{"MID.ZIP", 5000}), ranked[1]);
    EXPECT_EQ(1, ranked[2].count);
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

// Checks that `bytes` ranks on every number of threads, in one block on
// one thread, and within budgets that keep every name in memory or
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

// Counted on threads, each in a table of its own handed over to the parts
// of the names when it is full and at the end, the names rank exactly as
// on one thread, with many equal counts. In one case the first records
// hold few names and the rest many, so that the parts are chosen from a
// few names; in another all names share their first two bytes, so that
// one part gets every name.
TEST(NameTally, ThreadsAndSpillsRankAsOneThreadInMemory) {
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
TEST(NameTally, ASpillFileThatFailsEndsTheRun) {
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
       [] { return posix::Result<int>{-1, EACCES}; },
       EACCES},
      {"open for reading only",
       [&plain] { return Opened(open(plain.c_str(), O_RDONLY | O_CLOEXEC)); },
       EBADF},
      {"no way to make one", MakeSpillFile(), ENOSPC},
      {"a full disk",
       [] { return Opened(open("/dev/full", O_RDWR | O_CLOEXEC)); },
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
      TallyResult tally;
      const Outcome outcome = RankBytes(bytes, options, tally);
      EXPECT_EQ(kTempWriteFailedMessage, outcome.message);
      EXPECT_EQ(ExitWriteFailed, outcome.code);
      EXPECT_EQ("TMPHOT$$.$$$", outcome.path);
      EXPECT_EQ(c.error, outcome.systemError);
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
  for (int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TallyOptions options;
    options.threads = threads;
    NameTally tally(options);
    const int last = threads - 1;
    tally.AddDownloads(big.data(), kMax32);
    tally.Add(last, big.data(), 1);  // 2^32
    tally.Add(big.data(), 1);
    tally.AddDownloads(huge.data(), int64_t{3} << 32);
    tally.AddDownloads(huge.data(), kMax32);
    tally.Add(last, small.data(), 1);
    for (int i = 0; i < 20000; ++i) {  // enough names for the large table
      const std::string other =
          Record(std::string("N").append(std::to_string(i)));
      tally.Add(i % threads, other.data(), 1);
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
}

// Tally entries add their counts to the names a counter holds; a new name
// that would make the tables grow past the budget is refused, as a record
// of it would be, and the names already held still take their counts.
TEST(NameCounter, AddsEntriesWithinItsBudget) {
  std::string entries;
  for (int i = 0; i < 300000; ++i) {
    std::string entry = Record(std::string("N").append(std::to_string(i)));
    char count[8];
    PutTallyCount(count, 1 + i % 5);
    entries += entry.append(count, 8);
  }
  const size_t total = entries.size() / kTallyEntrySize;
  for (size_t budget : {size_t{1000}, size_t{100000}, size_t{4} << 20, SIZE_MAX}) {
    SCOPED_TRACE(budget);
    NameCounter counter(budget);
    const size_t taken = counter.AddEntries(entries.data(), total);
    EXPECT_EQ(taken, counter.size());
    if (budget == SIZE_MAX) {
      EXPECT_EQ(total, taken);
      continue;
    }
    ASSERT_LT(taken, total);
    EXPECT_GT(taken, 400u);
    // The first name again, and the refused one again.
    EXPECT_EQ(1u, counter.AddEntries(entries.data(), 1));
    EXPECT_EQ(0u, counter.AddEntries(
                      entries.data() + taken * kTallyEntrySize, 1));
    int64_t sum = 0;
    int64_t first = 0;
    counter.ForEachName([&](const char* name, int64_t count) {
      sum += count;
      if (std::string_view(name, kRecordSize) == Record("N0")) {
        first = count;
      }
    });
    int64_t expected = 1;  // the first name's count, added twice
    for (size_t i = 0; i < taken; ++i) {
      expected += 1 + static_cast<int64_t>(i % 5);
    }
    EXPECT_EQ(expected, sum);
    EXPECT_EQ(2, first);
  }
}

}  // namespace
}  // namespace vorlix
