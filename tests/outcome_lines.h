// The outcome of each fixture of the whole-run tests: the exit code and the
// exact line on standard error, in one table that the run tests and the
// fault tests both read, so that a line is worded in one place.
#ifndef VORLIX_TESTS_OUTCOME_LINES_H_
#define VORLIX_TESTS_OUTCOME_LINES_H_

#include <gtest/gtest.h>

#include <string_view>

#include "settings/outcome.h"

namespace vorlix::testing {

// Maps a fixture's label to the exit code and standard error a run of it must give, as constant
// data with one lookup over it. A test passes its label to OutcomeOf, which scans kOutcomeLines
// from the top and hands back a copy of the matching entry. A label that the table lacks fails the
// running test and yields a stand-alone entry instead. The text of a line still holds "{here}"
// when it is returned, so the folder has to be filled in before comparing with real output.
struct OutcomeLine {
  // The lookup key, compared byte for byte, so case, commas and blanks count. Labels have to stay
  // unique, since a second entry with the same label would never be reached.
  std::string_view fixture;  // the label of the cases that make it
  // Several causes share a code: ExitCannotRead covers the configuration, the log and the header,
  // and ExitWriteFailed both the work file and the bulletin. Only the line tells them apart, so a
  // test of the code alone would miss a mix-up. Entries with ExitSuccess expect an empty standard
  // error.
  ExitCode code;
  // The whole of standard error, "" for none; "{here}" stands for the
  // folder that a relative path was looked for in (WithFolder).
  std::string_view line;
};

// The dates and counts in these lines follow from the fixtures and must change with them. The
// 0-day window starts at 12-21-1994; 90 days back gives 09-22-1994, and the -30 days of month -1
// put the start ahead, at 01-20-1995. In the mixed log, 4 entries within the window, 2 older and 1
// without a valid date make the 7 reported. The doubled backslash in "\\x096" expects the tab
// spelled out as the four characters \x09 before the 6; a single one would make the compiler read
// a hex escape that swallows the 6.
inline constexpr OutcomeLine kOutcomeLines[] = {
    {"success", ExitSuccess, ""},
    {"no download path",
     ExitNoDownloadPath,
     "vorlix: ERROR - DOWNLOAD.TXT path not specified.\n"},
    {"no header path",
     ExitNoHeaderPath,
     "vorlix: ERROR - HEADER FILE path not specified.\n"},
    {"nothing in the window",
     ExitNoFilesFound,
     "vorlix: ERROR - No files found in date range. (download.log: 1 "
     "download entry, none within the 0-day window; 1 dated before "
     "12-21-1994; line 6 \"0\" reads as 0 months)\n"},
    {"months that wrap to 0",
     ExitNoFilesFound,
     "vorlix: ERROR - No files found in date range. (download.log: 1 "
     "download entry, none within the 0-day window; 1 dated before "
     "12-21-1994; line 6 \"65536\" reads as 0 months)\n"},
    {"months as a word",
     ExitCannotRead,
     "vorlix: ERROR - CONFIG file could not be read. (run.cfg: line 6 "
     "\"three\" is not a number of months)\n"},
    {"months with a blank behind the sign",
     ExitCannotRead,
     "vorlix: ERROR - CONFIG file could not be read. (run.cfg: line 6 "
     "\"+ 6\" is not a number of months)\n"},
    {"months behind a tab",
     ExitCannotRead,
     "vorlix: ERROR - CONFIG file could not be read. (run.cfg: line 6 "
     "\"\\x096\" is not a number of months)\n"},
    {"months with a word behind them", ExitSuccess, ""},
    {"months of -1",
     ExitNoFilesFound,
     "vorlix: ERROR - No files found in date range. (download.log: 1 "
     "download entry, none within the -30-day window; 1 dated before "
     "01-20-1995)\n"},
    {"months left empty", ExitSuccess, ""},
    {"dates in another form",
     ExitNoFilesFound,
     "vorlix: ERROR - No files found in date range. (iso.log: 2 download "
     "entries, none within the 90-day window; 2 without a valid date)\n"},
    {"an empty log",
     ExitNoFilesFound,
     "vorlix: ERROR - No files found in date range. (empty.log: empty)\n"},
    {"only excluded names",
     ExitNoFilesFound,
     "vorlix: ERROR - No files found in date range. (download.log: 1 "
     "download entry, 1 within the 90-day window, all excluded)\n"},
    {"excluded names, older entries and dates that are none",
     ExitNoFilesFound,
     "vorlix: ERROR - No files found in date range. (mixed.log: 7 "
     "download entries, 4 within the 90-day window, all excluded; 2 dated "
     "before 09-22-1994; 1 without a valid date)\n"},
    {"missing log",
     ExitCannotRead,
     "vorlix: ERROR - DOWNLOAD.TXT file could not be read. "
     "(nothing.log in {here}: No such file or directory)\n"},
    {"missing log, named from the root",
     ExitCannotRead,
     "vorlix: ERROR - DOWNLOAD.TXT file could not be read. "
     "(/nonexistent/nothing.log: No such file or directory)\n"},
    {"log path is a folder",
     ExitCannotRead,
     "vorlix: ERROR - DOWNLOAD.TXT file could not be read. "
     "(logdir in {here}: Is a directory)\n"},
    {"log that cannot be read",
     ExitCannotRead,
     "vorlix: ERROR - DOWNLOAD.TXT file could not be read. "
     "(download.log in {here}: Permission denied)\n"},
    {"match of a pattern that cannot be read",
     ExitCannotRead,
     "vorlix: ERROR - DOWNLOAD.TXT file could not be read. "
     "(download.log in {here}: Permission denied)\n"},
    {"long lines that no run uses", ExitSuccess, ""},
    {"a used line longer than 4,096 bytes",
     ExitCannotRead,
     "vorlix: ERROR - CONFIG file could not be read. "
     "(run.cfg: line 3 is longer than 4,096 bytes)\n"},
    {"configuration that cannot be opened",
     ExitCannotRead,
     "vorlix: ERROR - CONFIG file could not be read. "
     "(/proc/sys/vm/drop_caches: Permission denied)\n"},
    {"configuration that cannot be read",
     ExitCannotRead,
     "vorlix: ERROR - CONFIG file could not be read. "
     "(run.cfg in {here}: Permission denied)\n"},
    // No configuration file at all: the usage text goes to standard output.
    {"configuration path is a folder",
     ExitCannotRead,
     "vorlix: cfgdir in {here}: Is a directory\n"},
    {"header that cannot be opened",
     ExitCannotRead,
     "vorlix: ERROR - HEADER FILE could not be read. "
     "(loop.txt in {here}: Too many levels of symbolic links)\n"},
    {"header that cannot be read",
     ExitCannotRead,
     "vorlix: ERROR - HEADER FILE could not be read. "
     "(header.txt in {here}: Permission denied)\n"},
    {"work file in a missing folder",
     ExitWriteFailed,
     "vorlix: ERROR - TEMP file could not be written. "
     "(nodir/TMPHOT$$.$$$ in {here}: No such file or directory)\n"},
    {"work file below a regular file",
     ExitWriteFailed,
     "vorlix: ERROR - TEMP file could not be written. "
     "(download.log/TMPHOT$$.$$$ in {here}: Not a directory)\n"},
    {"work file in a folder without write permission",
     ExitWriteFailed,
     "vorlix: ERROR - TEMP file could not be written. "
     "(ro/TMPHOT$$.$$$ in {here}: Permission denied)\n"},
    {"work file on a full disk",
     ExitWriteFailed,
     "vorlix: ERROR - TEMP file could not be written. "
     "(full/TMPHOT$$.$$$ in {here}: No space left on device)\n"},
    {"bulletin in a missing folder",
     ExitWriteFailed,
     "vorlix: ERROR - BULLETIN file could not be written. "
     "(folder nodir in {here}: No such file or directory)\n"},
    {"bulletin below a regular file",
     ExitWriteFailed,
     "vorlix: ERROR - BULLETIN file could not be written. "
     "(download.log/HOTFILES.BBS in {here}: Not a directory)\n"},
    {"bulletin path is a folder",
     ExitWriteFailed,
     "vorlix: ERROR - BULLETIN file could not be written. "
     "(olddir in {here}: Is a directory)\n"},
    {"bulletin in a folder without write permission",
     ExitWriteFailed,
     "vorlix: ERROR - BULLETIN file could not be written. "
     "(folder ro in {here}: Permission denied)\n"},
    {"bulletin on a full disk",
     ExitWriteFailed,
     "vorlix: ERROR - BULLETIN file could not be written. "
     "(full/HOTFILES.BBS in {here}: No space left on device)\n"},
};

// Returns the entry of `fixture`, failing the test where the table has
// none.
inline OutcomeLine OutcomeOf(std::string_view fixture) {
  // A linear scan is enough for a table this small, and the entries need no particular order.
  for (const OutcomeLine& entry : kOutcomeLines) {
    if (entry.fixture == fixture) {
      // The copy duplicates only the views; their text is string literals, which last for the
      // whole program, so the caller may keep the result.
      return entry;
    }
  }
  // ADD_FAILURE records the failure without leaving the function, which FAIL could not do here
  // because it returns no value. The test therefore goes on with the entry below.
  ADD_FAILURE() << "no outcome line for \"" << fixture << "\"";
  // The placeholder matches no line of the table, so a comparison with real output fails visibly
  // too, even though the code says ExitSuccess. Its fixture view points at the caller's own text
  // and is valid only as long as that text is.
  return {fixture, ExitSuccess, "<no line in the table>"};
}

}  // namespace vorlix::testing

#endif  // VORLIX_TESTS_OUTCOME_LINES_H_
