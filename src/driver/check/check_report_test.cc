#include "driver/check/check_report.h"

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
