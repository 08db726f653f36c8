#include "tally/tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "run_util.h"
#include "support/file_services.h"
#include "support/record_sort.h"

namespace vorlix {
namespace {

std::string Record(std::string name) {
  name.resize(kTallyNameSize, ' ');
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

// Writes `records` (and `tail`, a part of a record) to a work file and
// tallies it.
std::vector<Ranked> TallyOf(const std::vector<std::string>& records,
                            std::string_view tail = "") {
  testing::TempDir dir;
  std::string bytes;
  for (const std::string& name : records) {
    bytes += Record(name);
  }
  bytes += tail;
  testing::WriteFileBytes(dir.File("work"), bytes);
  const TallyResult tally = TallyDownloads(OpenFile(dir.File("work")));
  EXPECT_EQ(static_cast<int64_t>(records.size()), tally.recordCount);
  std::vector<Ranked> ranked;
  int64_t total = 0;
  for (int64_t slot = 1; slot <= tally.tallyCount; ++slot) {
    const TallyEntry entry = TallyEntryAt(tally, slot);
    std::string name(entry.name);
    while (!name.empty() && name.back() == ' ') {
      name.pop_back();
    }
    ranked.push_back({name, entry.count});
    total += entry.count;
  }
  EXPECT_EQ(tally.recordCount, total);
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
      {{"GAME.ZIP", "EDIT.ZIP", "GAME.ZIP", "ARC.EXE", "EDIT.ZIP", "GAME.ZIP",
        "ZIP.EXE"},
       {{"GAME.ZIP", 3}, {"EDIT.ZIP", 2}, {"ZIP.EXE", 1}, {"ARC.EXE", 1}}},
      {{"GAME.ZIP", "GAME.ZIP", "GAME.ZIP", "EDITOR.ARJ", "EDITOR.ARJ",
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
  ASSERT_EQ(5002u, ranked.size());
  EXPECT_EQ((Ranked{"BIG.ZIP", 70000}), ranked[0]);
  EXPECT_EQ((Ranked{"MID.ZIP", 5000}), ranked[1]);
}

TEST(TallyDownloads, UnreadableWorkFileGivesNoEntries) {
  const TallyResult tally = TallyDownloads(kNoFile);
  EXPECT_EQ(0, tally.recordCount);
  EXPECT_EQ(0, tally.tallyCount);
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
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("work"), bytes);
  const TallyResult fromFile = TallyDownloads(OpenFile(dir.File("work")));
  NameTally tally;
  const size_t records = bytes.size() / kTallyNameSize;
  for (size_t at = 0, block = 1; at < records;
       at += block, block = block * 3 % 1001) {
    const size_t count = std::min(block, records - at);
    tally.Add(bytes.data() + at * kTallyNameSize, count);
  }
  const TallyResult inMemory = tally.Rank();
  EXPECT_EQ(fromFile.recordCount, inMemory.recordCount);
  EXPECT_EQ(fromFile.tallyCount, inMemory.tallyCount);
  EXPECT_GT(inMemory.tallyCount, 500);
  EXPECT_TRUE(fromFile.table == inMemory.table);
}

// The ranking of the records `bytes` worked out apart from the tally's
// tables: the counts from a map, the entries in name order, and then the
// ranking's record sort.
std::string ReferenceTable(const std::string& bytes) {
  std::map<std::string, int64_t> counts;
  for (size_t at = 0; at + kTallyNameSize <= bytes.size();
       at += kTallyNameSize) {
    ++counts[bytes.substr(at, kTallyNameSize)];
  }
  std::string table;
  for (const auto& [name, count] : counts) {
    table += name;
    for (int i = 0; i < 8; ++i) {
      table.push_back(
          static_cast<char>(static_cast<uint64_t>(count) >> (8 * i)));
    }
  }
  SortLeadingRecords(table.data(),
                     static_cast<int64_t>(counts.size()),
                     kRanksOrdered,
                     kDescending,
                     kTallyEntrySize,
                     kTallyCountOffset,
                     kKeyInt64);
  return table;
}

// The entries of `table` behind the first kRanksOrdered, in byte order.
std::vector<std::string> EntriesBehindTheRanks(const std::string& table) {
  std::vector<std::string> rest;
  for (size_t at = kRanksOrdered * kTallyEntrySize; at < table.size();
       at += kTallyEntrySize) {
    rest.push_back(table.substr(at, kTallyEntrySize));
  }
  std::sort(rest.begin(), rest.end());
  return rest;
}

// Checks that `bytes`, as a work file, ranks on every number of threads,
// and in one NameTally, as the reference does: the first kRanksOrdered
// entries byte for byte, the rest the same entries.
void ExpectSameRankingOnThreads(const std::string& bytes,
                                const std::string& label) {
  const std::string expected = ReferenceTable(bytes);
  const size_t ordered =
      std::min<size_t>(expected.size(), kRanksOrdered * kTallyEntrySize);
  const std::vector<std::string> expectedRest = EntriesBehindTheRanks(expected);
  const size_t records = bytes.size() / kTallyNameSize;
  NameTally one;
  one.Add(bytes.data(), records);
  const TallyResult fromOne = one.Rank();
  EXPECT_EQ(expected.substr(0, ordered), fromOne.table.substr(0, ordered))
      << label << ", NameTally";
  EXPECT_TRUE(expectedRest == EntriesBehindTheRanks(fromOne.table)) << label;
  testing::TempDir dir;
  testing::WriteFileBytes(dir.File("work"), bytes);
  for (int threads : {1, 2, 3, 8}) {
    const TallyResult fromThreads =
        TallyDownloads(OpenFile(dir.File("work")), threads);
    ASSERT_EQ(static_cast<int64_t>(expected.size() / kTallyEntrySize),
              fromThreads.tallyCount)
        << label;
    EXPECT_EQ(static_cast<int64_t>(records), fromThreads.recordCount) << label;
    EXPECT_EQ(expected.substr(0, ordered), fromThreads.table.substr(0, ordered))
        << label << ", " << threads << " threads";
    EXPECT_TRUE(expectedRest == EntriesBehindTheRanks(fromThreads.table))
        << label << ", " << threads << " threads";
  }
}

// Counted on threads, by ranges of the records where the names are few
// and by parts of the names where they are many, the names rank exactly
// as on one thread, with many equal counts. In one case the first records
// hold few names and the rest many, so that the ranges are given up
// half-way; in another all names share their first two bytes, so that one
// part gets every record.
TEST(TallyDownloads, ThreadsRankAsOneThread) {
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
  const TallyResult ranked = tally.Rank();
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
