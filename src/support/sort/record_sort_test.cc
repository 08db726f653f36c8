/*
 * Runs the record sorts over byte tables built in memory and checks the bytes they leave, ties
 * included, because the order of equal keys is part of the result. Small cases go through
 * MakeTally and Lettered, which name records by letter so that NameOrder and DescribeTally can
 * show the outcome as a short string. Larger runs are checked by property in a fixture, against
 * ReferenceSort, or by comparing a leading sort with the full one. The sorts work in place, so
 * each run gets a fresh table. The random generators have fixed seeds, so a failing round comes
 * back with the same data.
 */
#include "support/sort/record_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "reference/sort_records.h"
#include "support/text/wrap16.h"

namespace vorlix {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kNameSize = 12;
constexpr uint16_t kTallySize = 14;      // 12-byte name, then a 16-bit count
constexpr uint16_t kWideTallySize = 20;  // 12-byte name, then a 64-bit count

// Writes exactly kNameSize bytes whatever the length of `name`: a shorter one is padded with
// spaces, a longer one is cut, so the count that follows lands at offset 12.
void AppendName(Bytes& out, std::string_view name) {
  for (size_t k = 0; k < kNameSize; ++k) {
    out.push_back(k < name.size() ? static_cast<unsigned char>(name[k]) : ' ');
  }
}

// Appends the low `width` bytes of `value`: 300 in two bytes gives 2C 01, and -2 passed as
// unsigned gives FE FF. A width above 8 would shift by 64 or more bits, which is undefined.
void AppendLowFirst(Bytes& out, uint64_t value, int width) {
  for (int k = 0; k < width; ++k) {
    out.push_back(static_cast<unsigned char>(value >> (8 * k)));
  }
}

struct Entry {
  std::string name;
  int64_t count;
};

// Lays the entries out as the tally does: name padded with spaces, then the
// count low byte first in `countWidth` bytes (2 or 8).
Bytes MakeTally(const std::vector<Entry>& entries, int countWidth) {
  Bytes out;
  for (const Entry& e : entries) {
    AppendName(out, e.name);
    AppendLowFirst(out, static_cast<uint64_t>(e.count), countWidth);
  }
  return out;
}

// For a name of spaces alone, find_last_not_of gives npos, and adding 1 wraps it to 0, so the
// result is empty.
std::string TrimmedName(const Bytes& table, size_t offset) {
  std::string name(table.begin() + offset, table.begin() + offset + kNameSize);
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

// Reads a tally of 16-bit counts back as "B 2, A 2".
std::string DescribeTally(const Bytes& table) {
  std::string text;
  for (size_t at = 0; at < table.size(); at += kTallySize) {
    // The bytes are joined as an unsigned number first, so FF FF reads as 65535 and the
    // subtraction below makes it -1. Offsets 12 and 13 are the two count bytes behind the name.
    int count = table[at + 12] | (table[at + 13] << 8);
    if (count >= 32768) {
      count -= 65536;
    }
    text += (at == 0 ? "" : ", ") + TrimmedName(table, at) + " " +
            std::to_string(count);
  }
  return text;
}

// The names of a tally in the order they stand, as "BA".
std::string NameOrder(const Bytes& table, size_t recordSize) {
  std::string names;
  for (size_t at = 0; at < table.size(); at += recordSize) {
    names += TrimmedName(table, at);
  }
  return names;
}

// Every name is one letter; `counts` gives their counts in order from "A".
std::vector<Entry> Lettered(const std::vector<int64_t>& counts) {
  // The letter records the place an entry started from, so a result string shows where each record
  // went even when all counts are equal.
  std::vector<Entry> entries;
  for (size_t k = 0; k < counts.size(); ++k) {
    entries.push_back(
        Entry{std::string(1, static_cast<char>('A' + k)), counts[k]});
  }
  return entries;
}

TEST(SortRecords, RanksTallyEntriesByCountHighestFirst) {
  struct Case {
    std::vector<int64_t> counts;
    const char* expected;
  };
  // Ties do not keep their input order. Tracing {3, 1, 3, 2} through the steps of ReferenceSort:
  // the pivot B 1 changes places with D, giving A D C B; then, in the first three, D 2 changes
  // places with C, giving A C D; last, the tied A and C are exchanged, which leaves C A D B.
  const Case kCases[] = {
      {{2, 2}, "B 2, A 2"},
      {{2, 2, 2}, "C 2, B 2, A 2"},
      {{2, 2, 2, 2}, "C 2, D 2, A 2, B 2"},
      {{2, 2, 2, 2, 2}, "D 2, E 2, C 2, A 2, B 2"},
      {{3, 1, 3, 2}, "C 3, A 3, D 2, B 1"},
      {{1, 5, 1, 5, 1}, "D 5, B 5, E 1, A 1, C 1"},
      {{4, 3, 2, 1}, "A 4, B 3, C 2, D 1"},
  };
  for (const Case& c : kCases) {
    Bytes table = MakeTally(Lettered(c.counts), 2);
    const std::string before = DescribeTally(table);
    SortRecords(table.data(),
                static_cast<int16_t>(c.counts.size()),
                kDescending,
                kTallySize,
                12,
                kKeyInt16);
    EXPECT_EQ(c.expected, DescribeTally(table)) << before;
  }
}

TEST(SortRecords, CountBelowTwoLeavesRunUnchanged) {
  const int16_t kCounts[] = {
      0,
      1,
      -1,
      -32768,
      Wrap16(40000),  // 40000 stored in 16 bits reads as -25536
  };
  const Bytes original = MakeTally(Lettered({1, 3, 2, 5}), 2);
  for (int16_t count : kCounts) {
    for (int16_t direction : {kAscending, kDescending}) {
      Bytes table = original;
      SortRecords(table.data(), count, direction, kTallySize, 12, kKeyInt16);
      EXPECT_EQ(original, table)
          << "count " << count << " direction " << direction;
    }
  }
  Bytes table = original;
  // A 64-bit count goes through its own entry point, where a count below 2 returns before the key
  // kind or the records are looked at.
  SortManyRecords(table.data(), -5, kAscending, kTallySize, 12, kKeyInt16);
  EXPECT_EQ(original, table);
}

// Equal keys end in an order fixed by the exchanges, whatever the key kind
// and the direction, since every comparison between them is "equal".
TEST(SortRecords, EqualKeysComeOutInExchangeOrder) {
  struct Kind {
    const char* label;
    int countWidth;
    uint16_t recordSize;
    uint16_t keyOffset;
    SortKeyKind keyKind;
  };
  // The third kind reads the same two count bytes with memcmp. That order differs from the integer
  // order in general, but here all keys are 300 (2C 01), so it finds only ties too.
  const Kind kKinds[] = {
      {"int16", 2, kTallySize, 12, kKeyInt16},
      {"int64", 8, kWideTallySize, 12, kKeyInt64},
      {"bytes of the count", 2, kTallySize, 12, 2},
  };
  struct Case {
    int count;
    const char* expected;
  };
  // With four equal keys both scans stop at once on every step: the exchanges 0-3 and 1-2 turn
  // ABCD into DCBA, then each half of two is exchanged once more, giving CDAB. With five, the
  // middle record C meets itself and stays in place.
  const Case kCases[] = {
      {2, "BA"},
      {3, "CBA"},
      {4, "CDAB"},
      {5, "DECAB"},
  };
  for (const Kind& kind : kKinds) {
    for (const Case& c : kCases) {
      // -7 stands for the directions other than 0 and 1, which also mean descending. Its type is
      // spelled out because the braced list needs one element type.
      for (int16_t direction : {kAscending, kDescending, int16_t{-7}}) {
        Bytes table = MakeTally(Lettered(std::vector<int64_t>(c.count, 300)),
                                kind.countWidth);
        SortRecords(table.data(),
                    static_cast<int16_t>(c.count),
                    direction,
                    kind.recordSize,
                    kind.keyOffset,
                    kind.keyKind);
        EXPECT_EQ(c.expected, NameOrder(table, kind.recordSize))
            << kind.label << ", " << c.count << " equal, direction "
            << direction;
      }
    }
  }
}

TEST(SortRecords, RunAlreadyInOrderStays) {
  struct Case {
    std::vector<int64_t> counts;
    int16_t direction;
  };
  // The keys in each run are distinct, and must be: two equal records would be exchanged even
  // though they are already in order. With distinct sorted keys both scans of ReferenceSort meet
  // on the pivot, so no record moves.
  const Case kCases[] = {
      {{-3, -1, 0, 2, 7, 8, 300}, kAscending},
      {{1, 2}, kAscending},
      {{300, 8, 7, 2, 0, -1, -3}, kDescending},
      {{9, 4, 1}, kDescending},
  };
  for (const Case& c : kCases) {
    const Bytes original = MakeTally(Lettered(c.counts), 2);
    Bytes table = original;
    SortRecords(table.data(),
                static_cast<int16_t>(c.counts.size()),
                c.direction,
                kTallySize,
                12,
                kKeyInt16);
    EXPECT_EQ(original, table) << DescribeTally(original);
  }
}

TEST(SortRecords, ByteKeysCompareAsUnsignedBytes) {
  // Out of order on purpose; the expected order is plain byte order, with
  // 0x80 and 0xFF after every ASCII byte.
  const std::vector<std::string> kNames = {
      "a.zip",
      "\xFF",
      "B.ZIP",
      "_X",
      "0A",
      "\x80Z",
      " A",
      "ZZ",
      "zz",
      "A",
  };
  const std::vector<std::string> kAscendingOrder = {
      " A",
      "0A",
      "A",
      "B.ZIP",
      "ZZ",
      "_X",
      "a.zip",
      "zz",
      "\x80Z",
      "\xFF",
  };
  for (int16_t direction : {kAscending, kDescending}) {
    Bytes table;
    for (const std::string& name : kNames) {
      AppendName(table, name);
    }
    // The whole record is the key: kNameSize serves as the record size and, being at least 1, as
    // the key kind that asks for a comparison of that many bytes. The padding spaces take part in
    // it.
    SortRecords(table.data(),
                static_cast<int16_t>(kNames.size()),
                direction,
                kNameSize,
                0,
                kNameSize);
    for (size_t k = 0; k < kNames.size(); ++k) {
      // No two names are equal, so the descending order is the exact mirror of the ascending one:
      // place 0 then expects rank 9, the name FF.
      size_t rank = direction == kAscending ? k : kNames.size() - 1 - k;
      EXPECT_EQ(kAscendingOrder[rank], TrimmedName(table, k * kNameSize))
          << "place " << k << " direction " << direction;
    }
  }
}

TEST(SortRecords, IntegerKeysAreSignedLowByteFirst) {
  struct Case {
    const char* label;
    int countWidth;
    uint16_t recordSize;
    SortKeyKind keyKind;
    std::vector<int64_t> counts;
    const char* ascending;
  };
  // The int64 counts need all eight bytes: 2^32 and -2^40 have a low half of zero, so a read of
  // four bytes would tie them with 0, and 2^31 + 5 would turn negative in 32 bits. The letters in
  // `ascending` name the places in `counts`, so E, the fifth, is the minimum in both cases.
  const Case kCases[] = {
      // 255 is FF 00 and 256 is 00 01: a byte-wise order would swap them.
      {"int16",
       2,
       kTallySize,
       kKeyInt16,
       {0, -1, 32767, 256, -32768, 255, 1},
       "EBAGFDC"},
      {"int64",
       8,
       kWideTallySize,
       kKeyInt64,
       {0,
        -1,
        INT64_MAX,
        int64_t{1} << 32,
        INT64_MIN,
        (int64_t{1} << 31) + 5,
        -(int64_t{1} << 40),
        256,
        255,
        (int64_t{1} << 32) + 1},
       "EGBAIHFDJC"},
  };
  for (const Case& c : kCases) {
    for (int16_t direction : {kAscending, kDescending}) {
      Bytes table = MakeTally(Lettered(c.counts), c.countWidth);
      SortRecords(table.data(),
                  static_cast<int16_t>(c.counts.size()),
                  direction,
                  c.recordSize,
                  12,
                  c.keyKind);
      std::string expected = c.ascending;
      // Reversing the string is valid only because the counts in a case are distinct; tied records
      // would not come out mirrored.
      if (direction != kAscending) {
        expected.assign(expected.rbegin(), expected.rend());
      }
      EXPECT_EQ(expected, NameOrder(table, c.recordSize))
          << c.label << " direction " << direction;
    }
  }
}

TEST(SortRecords, RecordsBehindTheCountStayUntouched) {
  const Bytes original = MakeTally(Lettered({1, 2, 3, 9, 8, 7}), 2);
  Bytes table = original;
  // The records behind the third hold the largest counts, so a descending sort that ran past its
  // count would bring D 9 to the front.
  SortRecords(table.data(), 3, kDescending, kTallySize, 12, kKeyInt16);
  EXPECT_EQ("C 3, B 2, A 1, D 9, E 8, F 7", DescribeTally(table));
  EXPECT_TRUE(std::equal(original.begin() + 3 * kTallySize,
                         original.end(),
                         table.begin() + 3 * kTallySize));
}

// The same procedure on the same small counts leaves ties in the same order
// whether the counts are 16 or 64 bits wide.
TEST(SortManyRecords, Int64KeysTieLikeInt16Keys) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    // Runs of 2 to 21 records draw from the four counts -1 to 2, so a run of five or more must
    // contain a tie. The letters stay within A to U.
    const int count = 2 + static_cast<int>(random() % 20);
    std::vector<int64_t> counts;
    for (int k = 0; k < count; ++k) {
      // The cast comes before the subtraction so that a remainder of 0 gives -1 in signed
      // arithmetic instead of wrapping round in the generator's unsigned type.
      counts.push_back(static_cast<int64_t>(random() % 4) - 1);
    }
    for (int16_t direction : {kAscending, kDescending}) {
      Bytes narrow = MakeTally(Lettered(counts), 2);
      Bytes wide = MakeTally(Lettered(counts), 8);
      SortManyRecords(
          narrow.data(), count, direction, kTallySize, 12, kKeyInt16);
      SortManyRecords(
          wide.data(), count, direction, kWideTallySize, 12, kKeyInt64);
      ASSERT_EQ(NameOrder(narrow, kTallySize), NameOrder(wide, kWideTallySize))
          << "round " << round << " direction " << direction;
    }
  }
}

// Records of 12 bytes: a 64-bit key, then the record's original place, so
// that a lost or doubled record shows.
class SortManyRecordsTest : public testing::Test {
 protected:
  // More records than a 16-bit count can express, while each original place still fits the four
  // bytes that Fill gives it.
  static constexpr int64_t kCount = 100000;
  static constexpr uint16_t kRecordSize = 12;

  // Rebuilds the table from nothing, since the previous sort left it reordered. The key function
  // is a plain function pointer, so a lambda passed here cannot capture; kCount is usable in one
  // because it is a static constant.
  void Fill(int64_t (*keyOf)(int64_t)) {
    table_.clear();
    for (int64_t n = 0; n < kCount; ++n) {
      AppendLowFirst(table_, static_cast<uint64_t>(keyOf(n)), 8);
      AppendLowFirst(table_, static_cast<uint64_t>(n), 4);
    }
  }

  // Starts at the highest byte and shifts down to the lowest: 2C 01 00 00 builds up as 0, 0, 1,
  // 300. Nothing is sign-extended, so only a width of 8 can give a negative result.
  int64_t Read(int64_t n, int at, int width) const {
    uint64_t value = 0;
    for (int k = width - 1; k >= 0; --k) {
      value = (value << 8) | table_[n * kRecordSize + at + k];
    }
    return static_cast<int64_t>(value);
  }

  testing::AssertionResult IsSortedPermutation(int16_t direction) const {
    std::vector<bool> seen(kCount, false);
    for (int64_t n = 0; n < kCount; ++n) {
      const int64_t place = Read(n, 8, 4);
      // The range tests must come first, as `seen` is indexed by `place`. Since kCount records
      // must show kCount different places in range, passing this test throughout means that none
      // is lost or doubled.
      if (place < 0 || place >= kCount || seen[place]) {
        return testing::AssertionFailure()
               << "record " << n << " holds original place " << place;
      }
      seen[place] = true;
      if (n > 0) {
        const int64_t prev = Read(n - 1, 0, 8);
        const int64_t here = Read(n, 0, 8);
        // Only a strict inversion fails, so equal neighbours are accepted in either direction.
        if (direction == kAscending ? prev > here : prev < here) {
          return testing::AssertionFailure()
                 << "keys " << prev << ", " << here << " at record " << n;
        }
      }
    }
    return testing::AssertionSuccess();
  }

  Bytes table_;
};

TEST_F(SortManyRecordsTest, SortsAdverseShapesOfLargeRuns) {
  struct Case {
    const char* label;
    int64_t (*keyOf)(int64_t);
  };
  // The organ pipe rises from 1 to 50000 and falls back to 1, so the middle record, place 49999,
  // holds the largest key. The last shape runs from 6442450944 down to -3547540065, beyond 32
  // signed bits at both ends, and repeats each key 100 times.
  const Case kCases[] = {
      {"sorted", [](int64_t n) { return n; }},
      {"reversed", [](int64_t n) { return kCount - n; }},
      {"all equal", [](int64_t) { return int64_t{42}; }},
      {"organ pipe",
       [](int64_t n) { return n < kCount / 2 ? n + 1 : kCount - n; }},
      {"above 2^31",
       [](int64_t n) { return (int64_t{3} << 31) - (n % 1000) * 9999991; }},
  };
  for (const Case& c : kCases) {
    for (int16_t direction : {kAscending, kDescending}) {
      Fill(c.keyOf);
      SortManyRecords(
          table_.data(), kCount, direction, kRecordSize, 0, kKeyInt64);
      EXPECT_TRUE(IsSortedPermutation(direction))
          << c.label << " direction " << direction;
    }
  }
}

// A straightforward recursive rendering of the partition-exchange steps,
// on records held as separate strings, with keys decoded independently.
class ReferenceSort {
 public:
  // Keeps a reference to the caller's vector and sorts it in place, so the vector must outlive
  // this object.
  ReferenceSort(std::vector<std::string>& records, int16_t direction,
                size_t keyOffset, SortKeyKind keyKind)
      : records_(records),
        descending_(direction != 0),
        keyOffset_(keyOffset),
        keyKind_(keyKind) {}

  void Sort() {
    // An empty run has to stop here: it would give Partition the bounds 0 and -1, which its test
    // for a single record does not catch, and the first comparison would read a record that does
    // not exist.
    if (records_.size() < 2) {
      return;
    }
    Partition(0, static_cast<int64_t>(records_.size()) - 1);
  }

 private:
  // Returns -1, 0 or 1 for record a's key against record b's.
  int Compare(int64_t a, int64_t b) const {
    const std::string& x = records_[a];
    const std::string& y = records_[b];
    if (keyKind_ >= 1) {
      for (int k = 0; k < keyKind_; ++k) {
        // Taken as unsigned char because plain char may be signed, which would place 80h below
        // 41h.
        unsigned char cx = x[keyOffset_ + k];
        unsigned char cy = y[keyOffset_ + k];
        if (cx != cy) {
          return cx < cy ? -1 : 1;
        }
      }
      return 0;
    }
    const int width = keyKind_ == kKeyInt16 ? 2 : 8;
    // Flipping the sign bit turns signed order into unsigned order.
    uint64_t vx = 0;
    uint64_t vy = 0;
    for (int k = width - 1; k >= 0; --k) {
      vx = vx * 256 + static_cast<unsigned char>(x[keyOffset_ + k]);
      vy = vy * 256 + static_cast<unsigned char>(y[keyOffset_ + k]);
    }
    // For a 16-bit key, -1 is read as 65535 and becomes 32767 while 0 becomes 32768, so the
    // unsigned comparison puts -1 first.
    const uint64_t signBit = uint64_t{1} << (8 * width - 1);
    vx ^= signBit;
    vy ^= signBit;
    return vx < vy ? -1 : (vx == vy ? 0 : 1);
  }

  // An equal key stops the scan as well, in both directions. This is what makes tied records
  // change places, and it also stops each first scan at the pivot at the latest.
  bool StopsLeftScan(int64_t n, int64_t p) const {
    return descending_ ? Compare(n, p) <= 0 : Compare(n, p) >= 0;
  }

  bool StopsRightScan(int64_t n, int64_t p) const {
    return descending_ ? Compare(n, p) >= 0 : Compare(n, p) <= 0;
  }

  // Sorts the records from lo to hi, both included. Neither first scan can pass the pivot, so the
  // first round always gets as far as moving both i and j inward; both remaining parts are
  // therefore smaller than the run and the recursion ends.
  void Partition(int64_t lo, int64_t hi) {
    if (lo == hi) {
      return;
    }
    int64_t i = lo;
    int64_t j = hi;
    // The lower middle for an even length: bounds 0 and 3 give place 1. The choice decides the
    // order of ties, so another pivot would give other output bytes.
    int64_t p = (lo + hi) / 2;
    for (;;) {
      // i is at most hi whenever this starts, so the comparison may come before the bound; the
      // bound then keeps the scan inside the run. The right scan mirrors this with lo.
      while (!StopsLeftScan(i, p) && i < hi) {
        ++i;
      }
      while (!StopsRightScan(j, p) && j > lo) {
        --j;
      }
      if (i > j) {
        break;
      }
      // When the scans meet on one record there is nothing to exchange, but both still step past
      // it, so that record stays put and belongs to neither part.
      if (i < j) {
        // p is a position and not a copy of the key, so it has to follow the pivot record when
        // that moves. In a run of four equal keys p starts at 1 and becomes 2 with the exchange of
        // 1 and 2.
        if (i == p) {
          p = j;
        } else if (j == p) {
          p = i;
        }
        std::swap(records_[i], records_[j]);
      }
      ++i;
      --j;
      if (!(i <= j)) {
        break;
      }
    }
    // Here j is below i, and j may be lo - 1 or i may be hi + 1. The strict tests skip such empty
    // parts as well as parts of one record. The two parts do not overlap, so sorting one cannot
    // disturb the other.
    if (lo < j) {
      Partition(lo, j);
    }
    if (i < hi) {
      Partition(i, hi);
    }
  }

  std::vector<std::string>& records_;
  bool descending_;
  size_t keyOffset_;
  SortKeyKind keyKind_;
};

TEST(SortRecords, MatchesRecursiveReferenceOnRandomRunsWithTies) {
  std::mt19937 random(2024);
  // Few distinct key bytes, so that most runs are full of ties.
  const unsigned char kKeyBytes[] = {0x00, 0x01, 0x20, 0x41, 0x80, 0xFF};
  for (int round = 0; round < 4000; ++round) {
    const int shape = static_cast<int>(random() % 4);
    // Shapes 2 and 3 both give byte keys of one to three bytes, so about half the rounds use them.
    // For these the key kind is itself the length, which keyLength relies on.
    const SortKeyKind keyKind =
        shape == 0 ? kKeyInt16
                   : (shape == 1 ? kKeyInt64
                                 : static_cast<SortKeyKind>(1 + random() % 3));
    const size_t keyLength =
        keyKind == kKeyInt16 ? 2 : (keyKind == kKeyInt64 ? 8 : keyKind);
    const uint16_t keyOffset = static_cast<uint16_t>(random() % 4);
    // Adding the offset and the length first keeps the key wholly inside the record, and 0 to 3
    // spare bytes may follow it.
    const uint16_t recordSize =
        static_cast<uint16_t>(keyOffset + keyLength + random() % 4);
    const int16_t direction = static_cast<int16_t>(random() % 3);
    // Counts run from 0 to 69, so empty and single-record runs occur too, and the count fits 16
    // bits for either entry point.
    const int count = static_cast<int>(random() % 70);

    std::vector<std::string> records;
    Bytes table;
    for (int n = 0; n < count; ++n) {
      std::string record(recordSize, '\0');
      for (size_t k = 0; k < recordSize; ++k) {
        // Random bytes around the key let records with equal keys differ, so a wrong order of ties
        // shows in the final byte comparison. The key bytes are overwritten below.
        record[k] = static_cast<char>(random());
      }
      // Integer keys take six values: 0, 1, 2 and -256, -255, -254.
      const unsigned char high = random() % 3 == 0 ? 0xFF : 0x00;
      for (size_t k = 0; k < keyLength; ++k) {
        unsigned char b = kKeyBytes[random() % 6];
        if (keyKind < 0) {
          b = k == 0 ? static_cast<unsigned char>(random() % 3) : high;
        }
        record[keyOffset + k] = static_cast<char>(b);
      }
      records.push_back(record);
      table.insert(table.end(), record.begin(), record.end());
    }

    ReferenceSort(records, direction, keyOffset, keyKind).Sort();
    if (round % 2 == 0) {
      SortRecords(table.data(),
                  static_cast<int16_t>(count),
                  direction,
                  recordSize,
                  keyOffset,
                  keyKind);
    } else {
      SortManyRecords(
          table.data(), count, direction, recordSize, keyOffset, keyKind);
    }
    Bytes expected;
    for (const std::string& record : records) {
      expected.insert(expected.end(), record.begin(), record.end());
    }
    ASSERT_EQ(expected, table)
        << "round " << round << ": " << count << " records of " << recordSize
        << " bytes, key kind " << keyKind << " at " << keyOffset
        << ", direction " << direction;
  }
}

// The ranking sorts only the runs that hold its first places. On tally-like
// runs full of equal counts, in shapes that drive the middle pivot to the
// run's edge (ascending, descending, organ pipe) as well as at random, the
// leading records must come out byte for byte as the full sort leaves them,
// and the others must be the remaining records.
TEST(SortLeadingRecords, LeadingPlacesMatchTheFullSort) {
  std::mt19937 random(77);
  for (int round = 0; round < 1200; ++round) {
    const int64_t count = 1 + static_cast<int64_t>(random() % 400);
    const int64_t leading = static_cast<int64_t>(random() % 40);
    const int shape = static_cast<int>(random() % 4);
    const int64_t distinct = 1 + static_cast<int64_t>(random() % 8);
    const int16_t direction = static_cast<int16_t>(random() % 2);
    Bytes table;
    for (int64_t n = 0; n < count; ++n) {
      // Shape 0 keeps this random key. With 10 records and 3 distinct counts, shape 1 gives
      // 0000111222, shape 2 gives 3222111000 and shape 3 gives 0011221100.
      int64_t key = static_cast<int64_t>(random()) % distinct;
      if (shape == 1) {
        key = n * distinct / count;
      } else if (shape == 2) {
        key = (count - n) * distinct / count;
      } else if (shape == 3) {
        key = std::min(n, count - 1 - n) * 2 * distinct / count;
      }
      // Distinct names tell apart records with the same count.
      AppendName(table, std::string("N").append(std::to_string(n)));
      AppendLowFirst(table, static_cast<uint64_t>(key), 8);
    }
    Bytes full = table;
    SortManyRecords(
        full.data(), count, direction, kWideTallySize, kNameSize, kKeyInt64);
    Bytes partial = table;
    SortLeadingRecords(partial.data(),
                       count,
                       leading,
                       direction,
                       kWideTallySize,
                       kNameSize,
                       kKeyInt64);
    // `leading` may exceed the run: 39 places of 10 records make the split 200 bytes, the whole
    // table, and leave no rest. With 0 places the first comparison is empty and only the check of
    // the rest remains.
    const size_t split =
        static_cast<size_t>(std::min(leading, count)) * kWideTallySize;
    ASSERT_TRUE(std::equal(full.begin(), full.begin() + split, partial.begin()))
        << "round " << round << ": " << count << " records, shape " << shape
        << ", " << distinct << " counts, first " << leading;
    std::vector<std::string> restFull;
    std::vector<std::string> restPartial;
    for (size_t at = split; at < full.size(); at += kWideTallySize) {
      restFull.emplace_back(full.begin() + at,
                            full.begin() + at + kWideTallySize);
      restPartial.emplace_back(partial.begin() + at,
                               partial.begin() + at + kWideTallySize);
    }
    // The partial sort promises no order behind the leading records, so both rests are sorted as
    // whole byte strings first; equality then means the same records, each the same number of
    // times.
    std::sort(restFull.begin(), restFull.end());
    std::sort(restPartial.begin(), restPartial.end());
    ASSERT_EQ(restFull, restPartial) << "round " << round;
  }
}

}  // namespace
}  // namespace vorlix
