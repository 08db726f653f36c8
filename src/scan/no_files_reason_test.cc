/*
 * Checks the whole text that NoFilesFoundReason gives for a scan that accepted nothing. Each row
 * of one table pairs hand-made counts and a months text with the exact sentence expected, so a
 * change of wording, order or plural shows up as a mismatch. No log is read: Result fills in the
 * counts directly.
 */
#include "scan/no_files_reason.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlix {
namespace {

// Nothing here checks that the counts agree. With nothing accepted, `entries` should equal
// `withoutDate` + `outside` + `excluded`, as in 20 = 2 + 7 + 11.
ScanResult Result(int64_t lines, int64_t entries, int64_t withoutDate,
                  int64_t outside, int64_t excluded) {
  ScanResult result;
  result.periodDays = 90;
  // The reason prints this day back as a date, so the expected texts must name the same one.
  result.cutoffDay = DateToDayNumber("09-22-1994");
  result.counts.linesRead = lines;
  result.counts.downloadEntries = entries;
  result.counts.withoutValidDate = withoutDate;
  result.counts.outsideWindow = outside;
  // Two slots share the total, the odd one going here: 11 gives 6 and 5. A reason that looked at
  // one slot alone would report too few.
  result.counts.excluded[0] = excluded - excluded / 2;
  result.counts.excluded[3] = excluded / 2;
  return result;
}

TEST(NoFilesFoundReason, NamesTheCountsLargestFirst) {
  struct Case {
    ScanResult result;
    std::string months;
    std::string reason;
  };
  const Case kCases[] = {
      {Result(0, 0, 0, 0, 0), "3", "empty"},
      {Result(1, 0, 0, 0, 0), "3", "1 line, none marked \"(D)\""},
      {Result(4564, 4564, 4564, 0, 0),
       "3",
       "4564 download entries, none within the 90-day window; 4564 without "
       "a valid date"},
      {Result(9, 1, 0, 1, 0),
       "3",
       "1 download entry, none within the 90-day window; 1 dated before "
       "09-22-1994"},
      // Entries inside the window, every one excluded: how many, then the
      // rest largest first; excluded names of every line added up.
      {Result(20, 20, 2, 7, 11),
       "3",
       "20 download entries, 11 within the 90-day window, all excluded; 7 "
       "dated before 09-22-1994; 2 without a valid date"},
      {Result(2011, 2011, 2, 9, 2000),
       "3",
       "2011 download entries, 2000 within the 90-day window, all excluded; "
       "9 dated before 09-22-1994; 2 without a valid date"},
      {Result(3, 3, 0, 0, 3),
       "3",
       "3 download entries, 3 within the 90-day window, all excluded"},
      {Result(1, 1, 0, 0, 1),
       "3",
       "1 download entry, 1 within the 90-day window, all excluded"},
      {Result(9, 9, 5, 0, 4),
       "3",
       "9 download entries, 4 within the 90-day window, all excluded; 5 "
       "without a valid date"},
      {Result(5, 5, 0, 5, 0),
       "three",
       "5 download entries, none within the 90-day window; 5 dated before "
       "09-22-1994; line 6 \"three\" reads as 0 months"},
      {Result(5, 5, 0, 5, 0),
       "\t12",
       "5 download entries, none within the 90-day window; 5 dated before "
       "09-22-1994; line 6 \"\\x0912\" reads as 0 months"},
      {Result(5, 5, 0, 5, 0),
       "65536",  // wraps to 0
       "5 download entries, none within the 90-day window; 5 dated before "
       "09-22-1994; line 6 \"65536\" reads as 0 months"},
  };
  for (const Case& c : kCases) {
    // ReadMonths turns the text into the setting, so the rows ending in "reads as 0 months" depend
    // on its parsing too.
    EXPECT_EQ(c.reason, NoFilesFoundReason(c.result, ReadMonths(c.months))) << c.reason;
  }
}

}  // namespace
}  // namespace vorlix
