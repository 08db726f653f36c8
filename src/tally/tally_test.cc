#include "tally/tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_util.h"
#include "support/file_services.h"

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
    records.push_back("N" + std::to_string(i));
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
    bytes += Record("F" + std::to_string(state >> 16 & 511) + ".ZIP");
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

// Counted in parts on threads, many distinct names (enough for the parts
// to be used) with many equal counts rank exactly as on one thread: the
// first kRanksOrdered entries byte for byte, the rest the same entries.
// The first block holds few names in one case, so that the tally stays in
// one part.
TEST(NameTally, PartsRankAsOnePart) {
  struct Case {
    int names;
    size_t firstBlock;
  };
  const Case kCases[] = {{40000, 100000}, {40000, 500}, {3, 1000}};
  for (const Case& c : kCases) {
    std::string bytes;
    uint32_t state = 99;
    for (int i = 0; i < 200000; ++i) {
      state = state * 1103515245 + 12345;
      const uint32_t pick = state >> 8;
      // Names of varied first bytes, and a few popular ones.
      const uint32_t name = pick % 5 == 0 ? pick % 40 : pick % c.names;
      bytes += Record(std::string(1, static_cast<char>('A' + name % 26)) +
                      std::to_string(name));
    }
    const size_t records = bytes.size() / kTallyNameSize;
    NameTally one;
    NameTally parts(8, static_cast<int64_t>(records));
    for (size_t at = 0, block = c.firstBlock; at < records;
         at += block, block = 70000) {
      const size_t count = std::min(block, records - at);
      one.Add(bytes.data() + at * kTallyNameSize, count);
      parts.Add(bytes.data() + at * kTallyNameSize, count);
    }
    const TallyResult fromOne = one.Rank();
    const TallyResult fromParts = parts.Rank();
    ASSERT_EQ(fromOne.tallyCount, fromParts.tallyCount) << c.names;
    EXPECT_EQ(fromOne.recordCount, fromParts.recordCount);
    const size_t ordered = kRanksOrdered * kTallyEntrySize;
    EXPECT_EQ(fromOne.table.substr(0, ordered),
              fromParts.table.substr(0, ordered))
        << c.names << " names, first block " << c.firstBlock;
    std::vector<std::string> restOne;
    std::vector<std::string> restParts;
    for (size_t at = ordered; at < fromOne.table.size();
         at += kTallyEntrySize) {
      restOne.push_back(fromOne.table.substr(at, kTallyEntrySize));
      restParts.push_back(fromParts.table.substr(at, kTallyEntrySize));
    }
    std::sort(restOne.begin(), restOne.end());
    std::sort(restParts.begin(), restParts.end());
    EXPECT_TRUE(restOne == restParts) << c.names;
  }
}

}  // namespace
}  // namespace vorlix
