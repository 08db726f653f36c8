#include "scan/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "run_util.h"
#include "support/text/day_number.h"
#include "support/compress/decompress.h"
#include "scan/log_files.h"

namespace vorlix {
namespace {

TEST(FormatRunDate, TwoDigitsEach) {
  EXPECT_EQ("12-22-26", FormatRunDate({2026, 12, 22}));
  EXPECT_EQ("01-05-00", FormatRunDate({2000, 1, 5}));
  EXPECT_EQ("06-30-93", FormatRunDate({1993, 6, 30}));
}

TEST(EntryDate, TakesMonthDayAndTheYearWithItsCentury) {
  struct Case {
    std::string_view field;
    std::string_view date;  // empty: no valid date
  };
  const Case kCases[] = {
      // Two- and four-digit years, any one separator that is no digit.
      {"06-15-93", "06-15-1993"},
      {"06/15/1993", "06-15-1993"},
      {"06.15.93", "06-15-1993"},
      {"06 15 93", "06-15-1993"},
      {"06/15-2026", "06-15-2026"},
      // A blank and anything behind the year, such as a time.
      {"01-03-27 10:00", "01-03-2027"},
      {"06/15/1993 12:00", "06-15-1993"},
      // A tab is a blank too: what follows it is a time.
      {"01-03-27\t10:00", "01-03-2027"},
      {"06-15-1993\t12:00", "06-15-1993"},
      {"06-15-93 ", "06-15-1993"},
      {"01-03-2027 x", "01-03-2027"},
      {"01-03-20 27", "01-03-2020"},  // the year ends at the blank
      // The centuries of two digits: 80 to 99 in the 1900s, 00 to 79 in
      // the 2000s; 2066 and later give a text that is no day number.
      {"06-15-80", "06-15-1980"},
      {"06-15-99", "06-15-1999"},
      {"06-15-00", "06-15-2000"},
      {"06-15-26", "06-15-2026"},
      {"06-15-79", "06-15-2079"},
      {"12-31-1899", "12-31-1899"},
      // The last days of February, in leap and common years and centuries.
      {"02-28-27", "02-28-2027"},
      {"02-29-27", ""},
      {"02-29-28", "02-29-2028"},
      {"02-30-28", ""},
      {"02-29-00", "02-29-2000"},  // 2000 is a leap year
      {"02-29-1900", ""},          // 1900 is none
      {"02-29-1996", "02-29-1996"},
      {"02-28-1900", "02-28-1900"},
      // The months' last days, and months and days that do not exist.
      {"04-30-27", "04-30-2027"},
      {"04-31-27", ""},
      {"12-31-27", "12-31-2027"},
      {"01-32-27", ""},
      {"13-01-27", ""},
      {"00-10-27", ""},
      {"10-00-27", ""},
      // Other shapes: one-digit parts, ISO order, digits as separators,
      // three or five year digits, bytes behind the year with no blank.
      {"1-02-27", ""},
      {"01-2-27", ""},
      {"2027-01-03", ""},
      {"01-03-2", ""},
      {"01-03-202", ""},
      {"01-03-20277", ""},
      {"01-03-27x", ""},
      {"01-03-2027T10:00", ""},
      {"010327", ""},
      {"01003027", ""},
      {"06/15/19x3", ""},
      {"06-15-9A", ""},
      {" 06-15-93", ""},
      {"", ""},
      {"7", ""},
      {"1234", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.date, EntryDate(c.field).view()) << c.field;
  }
  EXPECT_EQ(kNotADate, DateToDayNumber(EntryDate(" 06-15-93").view()));
  EXPECT_EQ(kNotADate, DateToDayNumber(EntryDate("06-15-79").view()));
  EXPECT_EQ(kNotADate, DateToDayNumber(EntryDate("02-30-27").view()));
  EXPECT_EQ(DateToDayNumber("06-15-93"),
            DateToDayNumber(EntryDate("06/15/1993 23:59").view()));
  EXPECT_EQ(DateToDayNumber("01-03-2027"),
            DateToDayNumber(EntryDate("01-03-27 10:00").view()));
}

TEST(RunDateOutcome, RefusesAClockOutsideTheYearsADateHolds) {
  struct Case {
    CalendarDate date;
    std::string reason;  // empty: the run goes on
  };
  const Case kCases[] = {
      {{1970, 1, 1},
       "the system clock reads 01-01-1970; a run date must lie in 1980 to "
       "2065"},
      {{1979, 12, 31},
       "the system clock reads 12-31-1979; a run date must lie in 1980 to "
       "2065"},
      {{1980, 1, 1}, ""},
      {{2026, 12, 22}, ""},
      {{2065, 12, 31}, ""},
      {{2066, 1, 1},
       "the system clock reads 01-01-2066; a run date must lie in 1980 to "
       "2065"},
  };
  for (const Case& c : kCases) {
    const Outcome outcome = RunDateOutcome(c.date);
    SCOPED_TRACE(FormatFullDate(c.date));
    EXPECT_EQ(!c.reason.empty(), Ends(outcome));
    EXPECT_EQ(c.reason, outcome.reason);
    if (Ends(outcome)) {
      EXPECT_EQ(ExitNoFilesFound, outcome.code);
      EXPECT_EQ(kNoFilesFoundMessage, outcome.message);
      EXPECT_EQ("", outcome.path);
    }
  }
}

TEST(FormatFullDate, FourDigitYear) {
  EXPECT_EQ("12-22-2026", FormatFullDate({2026, 12, 22}));
  EXPECT_EQ("01-05-1999", FormatFullDate({1999, 1, 5}));
}

TEST(MakeDownloadRecord, PadsAndCutsToTwelve) {
  struct Case {
    std::string_view name;
    std::string_view record;
  };
  const Case kCases[] = {
      {"A.ZIP", "A.ZIP       "},
      {" A.ZIP", " A.ZIP      "},
      {"ABCDEFGHIJKLM.ZIP", "ABCDEFGHIJKL"},
      {"", "            "},
      {std::string_view(), "            "},  // a missing field: no bytes at all
  };
  for (const Case& c : kCases) {
    char record[kRecordSize];
    MakeDownloadRecord(c.name, record);
    EXPECT_EQ(c.record, std::string_view(record, kRecordSize)) << c.name;
  }
}

// Keeps the records in memory, or refuses them with `error`.
class StringSink : public RecordSink {
 public:
  int Keep(int, const char* bytes, size_t count) override {
    if (error != 0) {
      return error;
    }
    records.append(bytes, count * kRecordSize);
    return 0;
  }
  std::string records;
  int error = 0;
};

// A scan over a log in a private folder, looking at the records it kept.
class ScanTest : public ::testing::Test {
 protected:
  RunSettings Settings(std::string months = "3") {
    RunSettings settings;
    settings.downloadLogPath = dir_.File("download.log");
    settings.months = ReadMonths(std::move(months));
    settings.workFileName = dir_.File("TMPHOT$$.$$$");
    return settings;
  }
  void WriteLog(std::string_view bytes) {
    testing::WriteFileBytes(dir_.File("download.log"), bytes);
  }
  // Scans with `settings` on 06-30-93, keeping the records in `sink_`;
  // expects the scan to go on.
  ScanResult Scan(const RunSettings& settings) {
    sink_.records.clear();
    ScanResult result;
    const Outcome outcome =
        ScanDownloadLog(settings, {1993, 6, 30}, sink_, result);
    EXPECT_FALSE(Ends(outcome)) << outcome.message;
    return result;
  }
  // Returns the records that the last scan kept.
  std::string RecordsOf(const ScanResult&) { return sink_.records; }

  testing::TempDir dir_;
  StringSink sink_;
};

TEST_F(ScanTest, WindowIsThirtyDaysAMonthAndStartsAtTheCutoff) {
  WriteLog(
      "A,1,04-01-93,(D),IN.ZIP\r\n"
      "A,1,03-31-93,(D),OUT.ZIP\r\n"
      "A,1,07-04-93,(D),FUTURE.ZIP\r\n"
      "A,1,06-15-93,(d),LOWER.ZIP\r\n"
      "A,1,06-15-93,(U),UP.ZIP\r\n"
      "A,1,06/15/1993,(D),LONGYEAR.ZIP\r\n");
  const ScanResult result = Scan(Settings());
  EXPECT_EQ("06-30-93", result.runDate);
  EXPECT_EQ(90, result.periodDays);
  EXPECT_EQ(3, result.counts.accepted);
  EXPECT_EQ("IN.ZIP      FUTURE.ZIP  LONGYEAR.ZIP", RecordsOf(result));
}

TEST_F(ScanTest, ExclusionsCompareTheTrimmedNameByteForByte) {
  using std::string_literals::operator""s;
  WriteLog(
      "A,1,06-15-93,(D), A.ZIP\r\n"
      "A,1,06-15-93,(D),\0A.ZIP\0\r\n"s
      "A,1,06-15-93,(D),a.zip\r\n"
      "A,1,06-15-93,(D),B.ZIP\r\n"
      "A,1,06-15-93,(D)\r\n"
      "A,1,06-15-93,(D),B.ZIP ,\r\n");
  RunSettings settings = Settings();
  settings.excludes = {"A.ZIP", "B.ZIP"};
  ScanResult result = Scan(settings);
  EXPECT_EQ(2, result.counts.accepted);
  EXPECT_EQ("a.zip       " + std::string(12, ' '), RecordsOf(result));

  settings.excludes = {""};  // an empty name leaves out entries without one
  result = Scan(settings);
  EXPECT_EQ(5, result.counts.accepted);
}

TEST_F(ScanTest, ExclusionsOfEverySizeAreCompared) {
  // Names of 63, 64 and 70 bytes: the longer ones are read the slow way.
  const std::string name63(63, 'M');
  const std::string name64(64, 'N');
  const std::string name70(70, 'L');
  WriteLog("A,1,06-15-93,(D)," + name63 + "\r\n" +
           "A,1,06-15-93,(D)," + name64 + "\r\n" +
           "A,1,06-15-93,(D)," + name70 + "\r\n" +
           "A,1,06-15-93,(D)," + name70 + "X\r\n" +
           "A,1,06-15-93,(D),KEPT.ZIP\r\n");
  RunSettings settings = Settings();
  settings.excludes = {name63, name70, name64};
  const ScanResult result = Scan(settings);
  EXPECT_EQ(2, result.counts.accepted);
  EXPECT_EQ("LLLLLLLLLLLLKEPT.ZIP    ", RecordsOf(result));
}

// A name field with a path counts as the name behind its last "/" or "\\",
// whichever way the line is read: in a short line, in one longer than 64
// bytes, in one longer than the reader's buffer. The exclusions compare
// that name.
TEST_F(ScanTest, NamesWithPathsCountAsTheNameBehindTheLastSeparator) {
  const std::string kFar(300, 'C');
  const std::string kHuge(200000, 'H');
  WriteLog(
      "A,1,06-15-93,(D),/srv/bbs/files/DOOM2.ZIP\r\n"
      "A,1,06-15-93,(D),C:\\FILES\\DOOM2.ZIP,1\r\n"
      "A,1,06-15-93,(D),/srv/bbs/files/\r\n"
      "A,1,06-15-93,(D),/srv/bbs/README.TXT\r\n"
      "A,1,06-15-93,(D),/srv/bbs/files/VERYLONGFILENAME.ZIP\r\n" +
      kFar + ",1,06-15-93,(D),D:\\BBS/FAR.ZIP,1\r\n" + kFar +
      ",1,06-15-93,(D),/x/README.TXT,1\r\n" + "A,1,06-15-93,(D),/" + kHuge +
      "/HUGE.ZIP,1\r\n" + "A,1,06-15-93,(D),C:\\" + kHuge +
      "\\README.TXT \r\n" + "A,1,06-15-93,(D),PLAIN.ZIP\r\n");
  RunSettings settings = Settings();
  settings.excludes = {"README.TXT"};
  const ScanResult result = Scan(settings);
  EXPECT_EQ(7, result.counts.accepted);
  EXPECT_EQ(3, result.counts.excluded[0]);
  EXPECT_EQ("DOOM2.ZIP   DOOM2.ZIP   " + std::string(12, ' ') +
                "VERYLONGFILEFAR.ZIP     HUGE.ZIP    PLAIN.ZIP   ",
            RecordsOf(result));
}

TEST_F(ScanTest, LinesWithoutDateOrNameFieldsArePassedOverOrKeptEmpty) {
  // A marked line with no field 3 has no date and is passed over; one with
  // a date and no field 5 is a download of an empty name.
  WriteLog(
      "(D)\r\n"
      "A,(D)\r\n"
      "A,1,06-15-93,(D)\r\n"
      "A,1,06-15-93,(D),X.ZIP\r\n");
  const ScanResult result = Scan(Settings());
  EXPECT_EQ(2, result.counts.accepted);
  EXPECT_EQ(std::string(12, ' ') + "X.ZIP       ", RecordsOf(result));
}

TEST_F(ScanTest, MonthsOfZeroKeepOnlyTheRunDateAndLater) {
  WriteLog(
      "A,1,06-29-93,(D),OLD.ZIP\r\n"
      "A,1,06-30-93,(D),TODAY.ZIP\r\n");
  const ScanResult result = Scan(Settings("0"));
  EXPECT_EQ(0, result.periodDays);
  EXPECT_EQ("TODAY.ZIP   ", RecordsOf(result));
}

TEST_F(ScanTest, LongLinesAreReadWholeAndUseOneRead) {
  // A 300-byte line whose name lies past the 70th byte, then a last line
  // with no line end: with pieces of 70 bytes the last line would be lost.
  const std::string longLine =
      std::string(250, 'C') + ",1,06-15-93,(D),FAR.ZIP,1,2";
  WriteLog(longLine + "\r\n" + "A,1,06-15-93,(D),LAST.ZIP\x1A");
  const ScanResult result = Scan(Settings());
  EXPECT_EQ("FAR.ZIP     LAST.ZIP    ", RecordsOf(result));
}

TEST_F(ScanTest, ManyLinesAreAllRead) {
  std::string log;
  for (int i = 0; i < 70000; ++i) {
    log += "A,1,06-15-93,(D),N.ZIP\r\n";
  }
  log += "A,1,06-15-93,(D),END.ZIP\r\n";
  WriteLog(log);
  const ScanResult result = Scan(Settings());
  EXPECT_EQ(70001, result.counts.accepted);
  const std::string records = RecordsOf(result);
  EXPECT_EQ(70001u * kRecordSize, records.size());
  EXPECT_EQ("END.ZIP     ", records.substr(records.size() - kRecordSize));
}

TEST_F(ScanTest, CountsEveryDecisionOnTheLog) {
  WriteLog(
      "A,1,06-15-93,(U),UP.ZIP\r\n"     // not a download
      "A,1,06-15-93,(D),IN.ZIP\r\n"     // accepted
      "A,1,01-15-93,(D),OLD.ZIP\r\n"    // outside the window
      "A,1,13-15-93,(D),BAD.ZIP\r\n"    // no valid date
      "(D)\r\n"                         // no date field at all
      "A,1,06-15-93,(D),NOTE.TXT\r\n"   // excluded by the second name
      "A,1,06-15-93,(D), NOTE.TXT\r\n"  // the same, trimmed
      + std::string(100, 'L') +
      ",1,06-15-93,(D),ALL.TXT\r\n"  // the slow way
      "A,1,06-15-93,(D),IN.ZIP");    // the last line, without a line end
  RunSettings settings = Settings();
  settings.excludes = {"ALL.TXT", "NOTE.TXT", "NOTE.TXT"};
  const ScanResult result = Scan(settings);
  EXPECT_TRUE(result.counts.logOpened);
  EXPECT_EQ(9, result.counts.linesRead);
  EXPECT_EQ(8, result.counts.downloadEntries);
  EXPECT_EQ(2, result.counts.accepted);
  EXPECT_EQ(1, result.counts.outsideWindow);
  EXPECT_EQ(2, result.counts.withoutValidDate);
  EXPECT_EQ(1, result.counts.excluded[0]);
  EXPECT_EQ(2, result.counts.excluded[1]);
  EXPECT_EQ(0, result.counts.excluded[2]);  // the first match takes it
  EXPECT_EQ(DateToDayNumber("06-30-93"), result.todayNumber);
  EXPECT_EQ(DateToDayNumber("04-01-93"), result.cutoffDay);
}

// Sees the names that fill a record, as a check does.
class LongNameSink : public StringSink {
 public:
  bool WantsLongNames() const override { return true; }
  void NoteLongName(int /*thread*/, std::string_view name) override {
    names.emplace_back(name);
  }
  std::vector<std::string> names;
};

// Accepted names of 12 bytes or more reach a sink that wants them, behind
// their paths, the fast way and the slow way; entries after the run date
// are counted either way.
TEST_F(ScanTest, NamesThatFillARecordAndEntriesAfterTheRunDate) {
  const std::string kSlow(100, 'L');  // a line that goes the slow way
  WriteLog(
      "A,1,06-15-93,(D),SLACKWARE-DISK1.TGZ\r\n"
      "A,1,06-15-93,(D),ABCDEFGHIJKL\r\n"
      "A,1,06-15-93,(D),GAME.ZIP\r\n"                // short: not seen
      "A,1,01-15-93,(D),OUTSIDE-THE-WINDOW.ZIP\r\n"  // not accepted
      "A,1,06-15-93,(D),EXCLUDED-LONG-NAME.ZIP\r\n"  // not accepted
      "A,1,07-01-93,(D),NEXT.ZIP\r\n"                // after the run date
      "A,1,06-30-93,(D),TODAY.ZIP\r\n" +
      kSlow + ",1,06-15-93,(D),/srv/RASPBIAN.IMG.XZ\r\n" + kSlow +
      ",1,12-31-93,(D),LATER.ZIP\r\n");
  RunSettings settings = Settings();
  settings.excludes = {"EXCLUDED-LONG-NAME.ZIP"};
  LongNameSink sink;
  ScanResult result;
  EXPECT_FALSE(Ends(ScanDownloadLog(settings, {1993, 6, 30}, sink, result)));
  EXPECT_EQ(7, result.counts.accepted);
  EXPECT_EQ(2, result.counts.afterRunDate);
  const std::vector<std::string> kSeen = {
      "SLACKWARE-DISK1.TGZ", "ABCDEFGHIJKL", "RASPBIAN.IMG.XZ"};
  EXPECT_EQ(kSeen, sink.names);
  // A sink that does not want them sees none, and counts alike.
  const ScanResult plain = Scan(settings);
  EXPECT_EQ(2, plain.counts.afterRunDate);
}

// Dates with a time behind them, the same day in turn and then a shape
// that is no date right behind it, so that no day is taken for the one
// before; the fast way and the slow way alike.
TEST_F(ScanTest, DatesCountByTheirDayWhateverTimeFollows) {
  const std::string kSlow(100, 'L');  // a line that goes the slow way
  const std::string kLines[] = {
      "06-15-93 10:00,(D),TIMED.ZIP",  // accepted, and the three next
      "06-15-93 11:15,(D),TIMED.ZIP",
      "06-15-93,(D),TIMED.ZIP",
      "06/15/1993 12:00,(D),TIMED.ZIP",
      "06-15-93x,(D),BAD.ZIP",  // no blank behind the year
      "06-15-9310:00,(D),BAD.ZIP",
      "06/15/1993x12:00,(D),BAD.ZIP",
      "06-31-93 10:00,(D),BAD.ZIP",  // no 31 June
      "6-15-93 10:00,(D),BAD.ZIP",
      "1993-06-15 10:00,(D),BAD.ZIP",
      "01-15-93 10:00,(D),OLD.ZIP",    // before the window
      "07-01-93 09:00,(D),LATER.ZIP",  // after the run date
  };
  std::string log;
  for (const std::string& way : {std::string("A"), kSlow}) {
    for (const std::string& line : kLines) {
      log += way + ",1," + line + "\r\n";
    }
  }
  WriteLog(log);
  const ScanResult result = Scan(Settings());
  EXPECT_EQ(24, result.counts.downloadEntries);
  EXPECT_EQ(10, result.counts.accepted);
  EXPECT_EQ(12, result.counts.withoutValidDate);
  EXPECT_EQ(2, result.counts.outsideWindow);
  EXPECT_EQ(2, result.counts.afterRunDate);
  const std::string timed = "TIMED.ZIP   TIMED.ZIP   TIMED.ZIP   TIMED.ZIP   ";
  EXPECT_EQ(timed + "LATER.ZIP   " + timed + "LATER.ZIP   ", RecordsOf(result));
}

// A clock that no run date can hold ends the scan before the log is
// opened: a missing log gives exit code 3 with the clock's reason, not 5.
TEST_F(ScanTest, AClockOutsideTheYearsADateHoldsEndsItFirst) {
  RunSettings settings = Settings();
  settings.downloadLogPath = dir_.File("missing.log");
  for (const CalendarDate date :
       {CalendarDate{1970, 1, 1}, CalendarDate{2066, 1, 1}}) {
    ScanResult result;
    const Outcome outcome = ScanDownloadLog(settings, date, sink_, result);
    EXPECT_EQ(ExitNoFilesFound, outcome.code);
    EXPECT_EQ(RunDateOutcome(date).reason, outcome.reason);
    EXPECT_FALSE(result.counts.logOpened);
  }
  ScanResult result;
  EXPECT_EQ(ExitCannotRead,
            ScanDownloadLog(settings, {2065, 12, 31}, sink_, result).code);
}

TEST_F(ScanTest, NoDownloadEndsWithExitThree) {
  struct Case {
    const char* label;
    const char* log;
  };
  const Case kCases[] = {
      {"empty log", ""},
      {"no marker", "A,1,06-15-93,(d),X.ZIP\r\n"},
      {"all before the window", "A,1,01-01-93,(D),X.ZIP\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    WriteLog(c.log);
    ScanResult result;
    const Outcome outcome =
        ScanDownloadLog(Settings(), {1993, 6, 30}, sink_, result);
    EXPECT_EQ(ExitNoFilesFound, outcome.code);
    EXPECT_EQ(kNoFilesFoundMessage, outcome.message);
    EXPECT_TRUE(result.counts.logOpened);
    EXPECT_EQ("", sink_.records);
  }
}

TEST_F(ScanTest, ALogThatCannotBeReadEndsWithExitFiveAndItsReason) {
  ASSERT_EQ(0, mkdir(dir_.File("folder.log").c_str(), 0755));
  ASSERT_EQ(0, mkfifo(dir_.File("fifo.log").c_str(), 0644));
  struct Case {
    const char* label;
    const char* name;
    int systemError;
    std::string_view reason;
  };
  const Case kCases[] = {
      {"missing", "missing.log", ENOENT, ""},
      {"a folder", "folder.log", EISDIR, ""},
      {"a FIFO, which would block", "fifo.log", 0, kNotRegularReason},
      {"a character device", "/dev/null", 0, kNotRegularReason},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    RunSettings settings = Settings();
    settings.downloadLogPath =
        c.name[0] == '/' ? std::string(c.name) : dir_.File(c.name);
    ScanResult result;
    const Outcome outcome =
        ScanDownloadLog(settings, {1993, 6, 30}, sink_, result);
    EXPECT_EQ(ExitCannotRead, outcome.code);
    EXPECT_EQ(kLogReadFailedMessage, outcome.message);
    EXPECT_EQ(settings.downloadLogPath, outcome.path);
    EXPECT_EQ(c.systemError, outcome.systemError);
    EXPECT_EQ(c.reason, outcome.reason);
    EXPECT_FALSE(result.counts.logOpened);
  }
}

// Whether a test may take the heap's free room away from the scan: glibc's
// allocator, without a sanitizer's, which ends the process instead of
// failing an allocation.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
#define VORLIX_HEAP_CAN_BE_FILLED 1
#endif
#else
#define VORLIX_HEAP_CAN_BE_FILLED 1
#endif
#endif

#if defined(VORLIX_HEAP_CAN_BE_FILLED)
// Leaves the process `room` bytes of heap in one piece and no way to get
// more: the address space is limited to what is mapped now and every
// other free piece of the heap is taken (and never given back). Returns
// false when the limit cannot be set.
bool LeaveOnlyHeapRoom(size_t room) {
  (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // as the scan sets it
  (void)mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Small freed pieces next to each other are joined here, not later
  // into a piece that a decoder's tables would fit in.
  (void)malloc_trim(0);
  void* reserve = std::malloc(room);
  char statm[128] = {};
  const int fd = open("/proc/self/statm", O_RDONLY);
  const ssize_t got = fd < 0 ? -1 : read(fd, statm, sizeof statm - 1);
  if (fd >= 0) {
    close(fd);
  }
  if (reserve == nullptr || got <= 0) {
    return false;
  }
  const rlim_t mapped =
      static_cast<rlim_t>(std::strtoull(statm, nullptr, 10)) *
      static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlimit limit = {mapped, mapped};
  if (setrlimit(RLIMIT_AS, &limit) != 0) {
    return false;
  }
  // Large pieces first, then every class of small ones, which the
  // allocator keeps apart. Each piece holds the one taken before it, so
  // that no allocation is left unused for a compiler to drop.
  void* taken = nullptr;
  auto takeAll = [&taken](size_t size) {
    while (void* piece = std::malloc(size)) {
      std::memcpy(piece, &taken, sizeof taken);
      taken = piece;
    }
  };
  takeAll(size_t{64} << 10);
  takeAll(size_t{4} << 10);
  for (size_t size = 1024; size >= 16; size -= 16) {
    takeAll(size);
  }
  std::free(reserve);
  return taken != nullptr;
}

// A zstd frame of one raw block holding `text` (at most 255 bytes).
std::string ZstdFrameOf(const std::string& text) {
  const uint32_t block = 1 | (static_cast<uint32_t>(text.size()) << 3);
  std::string frame = "\x28\xB5\x2F\xFD\x20";  // one segment, 1-byte size
  frame += static_cast<char>(text.size());
  frame += static_cast<char>(block & 0xFF);
  frame += static_cast<char>((block >> 8) & 0xFF);
  frame += static_cast<char>((block >> 16) & 0xFF);
  return frame + text;
}
#endif

// A decoder that cannot be set up (no memory for its tables) ends the
// scan with the decompressor's own reason and error number, EIO as for
// every decoder failure, not with the errno that the library's failed
// allocation left behind. The scan runs in a child whose heap has room
// for the scan's own buffers (64 KiB of compressed input) but not for a
// zstd decoder's 94 KiB of tables.
TEST_F(ScanTest, ADecoderThatCannotStartGivesItsOwnReasonAndErrorNumber) {
#if !defined(VORLIX_HEAP_CAN_BE_FILLED)
  GTEST_SKIP() << "only glibc's allocator without a sanitizer fails an "
                  "allocation here instead of ending the process";
#else
  if (!CompressedLogsSupported()) {
    GTEST_SKIP() << kNoCompressionReason;
  }
  if (!std::string_view(VORLIX_EMULATOR).empty()) {
    GTEST_SKIP() << "under an emulator the address space and its limit are "
                    "the emulator's, which the heap cannot be filled up to";
  }
  WriteLog(ZstdFrameOf("A,1,06-15-93,(D),X.ZIP\r\n"));
  RunSettings settings = Settings();
  const ScanResult whole = Scan(settings);
  ASSERT_EQ(1, whole.counts.accepted) << "the frame itself decodes";

  constexpr int kNoRoomLeft = 1;
  constexpr int kDecoderStarted = 2;
  constexpr int kOtherOutcome = 3;
  constexpr int kScanWithoutRoom = 4;
  int pipeFds[2];
  ASSERT_EQ(0, pipe(pipeFds));
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    LogInputs inputs;
    (void)OpenLogInputs(settings.downloadLogPath, 10, {}, inputs);
    ScanResult result;
    int answer[2] = {kNoRoomLeft, 0};
    try {
      if (LeaveOnlyHeapRoom(size_t{104} << 10)) {
        const Outcome outcome = ScanDownloadLog(
            settings, std::move(inputs), {1993, 6, 30}, sink_, result);
        answer[0] = !Ends(outcome) ? kDecoderStarted
                    : outcome.reason == "zstd: cannot start the decoder" &&
                            outcome.code == ExitCannotRead
                        ? 0
                        : kOtherOutcome;
        answer[1] = outcome.systemError;
      }
    } catch (const std::bad_alloc&) {
      answer[0] = kScanWithoutRoom;
    }
    _exit(write(pipeFds[1], answer, sizeof answer) == sizeof answer ? 0 : 9);
  }
  close(pipeFds[1]);
  int answer[2] = {-1, -1};
  const ssize_t got = read(pipeFds[0], answer, sizeof answer);
  close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(static_cast<ssize_t>(sizeof answer), got);
  if (answer[0] == kNoRoomLeft) {
    GTEST_SKIP() << "cannot limit the child's address space";
  }
  if (answer[0] == kDecoderStarted || answer[0] == kScanWithoutRoom) {
    GTEST_SKIP() << "the child's heap left "
                 << (answer[0] == kDecoderStarted ? "room for the decoder"
                                                  : "no room for the scan");
  }
  EXPECT_EQ(0, answer[0]) << "not the decoder's failure, exit 5";
  EXPECT_EQ(EIO, answer[1]) << std::strerror(answer[1]);
#endif
}

TEST_F(ScanTest, ASinkThatFailsEndsWithExitFourNamingTheWorkFile) {
  WriteLog("A,1,06-15-93,(D),X.ZIP\r\n");
  sink_.error = ENOSPC;
  ScanResult result;
  const Outcome outcome =
      ScanDownloadLog(Settings(), {1993, 6, 30}, sink_, result);
  EXPECT_EQ(ExitWriteFailed, outcome.code);
  EXPECT_EQ(kTempWriteFailedMessage, outcome.message);
  EXPECT_EQ(dir_.File("TMPHOT$$.$$$"), outcome.path);
  EXPECT_EQ(ENOSPC, outcome.systemError);
}

}  // namespace
}  // namespace vorlix
