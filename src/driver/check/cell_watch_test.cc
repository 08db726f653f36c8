#include "driver/check/cell_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlix {
namespace {

TEST(CellWatch, CountsDistinctNamesBeyondTheFirstOfEachCell) {
  const std::vector<std::string> names = {
      "SLACKWARE-DISK2.TGZ",
      "SLACKWARE-DISK1.TGZ",
      "SLACKWARE-DISK2.TGZ",
      "SLACKWARE-DISK1.TGZ  ",  // trailing blanks make no other name
      "RASPBIAN.IMG.XZ",
      "LONG-NAME-ALONE.ZIP",
      " SLACKWARE-DISK3",  // a leading blank makes another cell
  };
  CellWatch forward;
  CellWatch backward;
  for (size_t k = 0; k < names.size(); ++k) {
    forward.Note(names[k]);
    backward.Note(names[names.size() - 1 - k]);
  }
  for (const CellWatch* watch : {&forward, &backward}) {
    EXPECT_EQ(1, watch->MergedNames());
    EXPECT_FALSE(watch->Capped());
    std::string first;
    std::string other;
    ASSERT_TRUE(watch->Example(first, other));
    EXPECT_EQ("SLACKWARE-DISK1.TGZ", first);
    EXPECT_EQ("SLACKWARE-DISK2.TGZ", other);
    EXPECT_EQ("RASPBIAN.IMG.XZ", watch->FirstNameIn("RASPBIAN.IMG"));
    EXPECT_EQ("", watch->FirstNameIn("RASPBIAN.IM "));
  }
  CellWatch none;
  none.Note("ONE-LONG-NAME.ZIP");
  none.Note("ONE-LONG-NAME.ZIP");
  std::string first;
  std::string other;
  EXPECT_FALSE(none.Example(first, other));
  EXPECT_EQ(0, none.MergedNames());
}

// Names that come again and again, as a check's sink takes them from a
// scan thread: kept once by the thread's SeenNames, which may hold them
// all, some or none, the rest noted by the watch at once. Handed over,
// every name counts once, whichever held it.
TEST(SeenNames, HandsEachNameOnceToTheWatchWhateverItsBudget) {
  const int kCells = 1500;
  auto name = [](int cell, int which) {
    std::string digits = std::to_string(cell);
    digits.insert(0, 8 - digits.size(), '0');
    return "CELL" + digits + (which == 0 ? "-A.ZIP" : "-B.ZIP");
  };
  for (const size_t budget : {size_t{1} << 20, size_t{8192}, size_t{0}}) {
    SCOPED_TRACE(budget);
    CellWatch watch;
    SeenNames seen;
    size_t left = budget;
    int64_t held = 0;  // names found in `seen`
    for (int round = 0; round < 3; ++round) {
      for (int k = 0; k < 2 * kCells; ++k) {
        // Each round in another order: forward, backward, even places
        // first.
        const int at = round == 0   ? k
                       : round == 1 ? 2 * kCells - 1 - k
                                    : (2 * k + k / kCells) % (2 * kCells);
        const std::string noted = name(at / 2, at % 2);
        if (seen.Holds(noted)) {
          ++held;
        } else if (!seen.Add(noted, left)) {
          watch.Note(noted);
        }
      }
    }
    EXPECT_LE(left, budget);
    EXPECT_FALSE(seen.Holds("CELL00000001-C.ZIP"));
    // The whole budget holds every name after the first round, a small one
    // some of them, none none.
    if (budget == 0) {
      EXPECT_EQ(0, held);
    } else if (budget == 8192) {
      EXPECT_GT(held, 0);
      EXPECT_LT(held, 4 * kCells);
    } else {
      EXPECT_EQ(4 * kCells, held);
    }
    seen.HandTo(watch);
    EXPECT_EQ(kCells, watch.MergedNames());
    EXPECT_FALSE(watch.Capped());
    std::string first;
    std::string other;
    ASSERT_TRUE(watch.Example(first, other));
    EXPECT_EQ(name(0, 0), first);
    EXPECT_EQ(name(0, 1), other);
    EXPECT_EQ(name(7, 0), watch.FirstNameIn("CELL00000007"));
  }
}

TEST(CellWatch, StopsCountingAtItsBoundAndSaysSo) {
  CellWatch watch;
  const int kNames = 40000;  // about 3 MB of names and their tables
  for (int k = 0; k < kNames; ++k) {
    watch.Note("SAME-CELL-NAME-" + std::to_string(k));
  }
  EXPECT_TRUE(watch.Capped());
  const int64_t counted = watch.MergedNames();
  EXPECT_GT(counted, 1000);
  EXPECT_LT(counted, kNames - 1);
  // Names it holds are still known; the count does not grow past the bound.
  watch.Note("SAME-CELL-NAME-0");
  watch.Note("SAME-CELL-NAME-999999");
  EXPECT_EQ(counted, watch.MergedNames());
}

}  // namespace
}  // namespace vorlix
