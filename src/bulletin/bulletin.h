// The bulletin: the operator's header lines, a title with the period and the
// run date, and a box-drawn table of the thirty most downloaded files in
// code page 437, with "@X" colour codes for the board to show.
#ifndef VORLIX_BULLETIN_BULLETIN_H_
#define VORLIX_BULLETIN_BULLETIN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/header.h"
#include "settings/outcome.h"
#include "settings/run_settings.h"
#include "support/replace_file.h"
#include "tally/tally.h"

namespace vorlix {

// The bulletin's lines in the order written, without their line ends.
using BulletinLines = std::vector<std::string>;

// How many ranks the table shows: three groups of ten rows.
inline constexpr int kRanksShown = 30;
// The tally keeps only the ranks it puts in order.
static_assert(kRanksShown <= kRanksOrdered);

// Returns `value` laid out by `mask` as the bulletin shows numbers: a space,
// then the number's text with its sign slot ("  30", " -30"), so that
// FormatNumber(30, "###") is " 30" and FormatNumber(100, "###") is "%00".
std::string FormatNumber(int64_t value, std::string_view mask);

// Returns the four bytes of a count cell, rounded down so that a cell never
// shows more than the count: up to 999 as FormatNumber with "####" shows it
// (blank when that reads as zero), 1,000 to 9,999 as four digits, then
// thousands (" 12k", "999k"), then millions ("  1M", "999M"); from 1,000
// millions on "%" and the last three digits of the millions ("%234").
std::string CountCell(int64_t count);

// Returns the four bytes of the title's period: 1,000 to 9,999 days as four
// digits, any other day count as FormatNumber with "####" shows it ("  90",
// "%000" for 10,000).
std::string PeriodText(int16_t periodDays);

// Returns whether a count text reads as the number zero: after leading
// spaces an optional sign and a run of digits of value 0, or no digit at
// all; a text that begins with "%" reads as zero.
bool CountTextReadsAsZero(std::string_view text);

// Returns the lines of the header file `path`, copied as they are, or none
// when there is no such file or it cannot be read (OpenHeader in header.h
// tells which). An end-of-file mark ends the header; a last line that holds
// only the mark, with at most spaces and NUL bytes around it, gives no
// line. Holds them all: a run copies the header with CopyHeader instead.
BulletinLines ReadHeaderLines(std::string_view path);

// Returns the header lines followed by the title and the table.
BulletinLines BuildBulletinLines(BulletinLines header, std::string_view runDate,
                                 int16_t periodDays, const TallyResult& tally);

// Returns the bytes of the bulletin file: every line followed by CR LF.
std::string BulletinBytes(const BulletinLines& lines);

// Writes the bulletin's bytes to `fd`: the lines of `header` (measured
// already), each with CR LF, then the title and the table. Returns Copied
// when every byte was written, ReadFailed when the header could not be
// read, or Stopped with the errno of the write that failed in `error`.
HeaderCopy WriteBulletinBytes(int fd, HeaderFile& header,
                              std::string_view runDate, int16_t periodDays,
                              const TallyResult& tally, int& error);

// Writes the bulletin of the run on `runDate` over a window of `periodDays`
// days at `bulletin`, the folder and name that the plan opened for the
// settings' bulletin path, the lines of `header` (opened by OpenHeaderFile,
// and read through here before the bulletin is begun) first. Returns the
// outcome with the success message, with exit code 5 when the header is a
// file that cannot be read, or with exit code 4 when the bulletin cannot be
// written; in both cases a previous bulletin stays as it was.
Outcome WriteBulletin(const RunSettings& settings, HeaderFile header,
                      const ReplaceTarget& bulletin, std::string_view runDate,
                      int16_t periodDays, const TallyResult& tally);

// Writes the bulletin that WriteBulletin would write, whole, into a file
// without a name in the bulletin's folder (or, where the file system has
// none, the run's temporary file, removed again), and drops it: nothing
// is left, and the old bulletin stays. Returns the outcome WriteBulletin
// would end with for the header and for the writing (a full disk, a
// file-size limit); a device or a FIFO is not opened. Leaves `header`
// open, for the caller to close.
Outcome TryBulletin(const RunSettings& settings, HeaderFile& header,
                    const ReplaceTarget& bulletin, std::string_view runDate,
                    int16_t periodDays, const TallyResult& tally);

// Opens the header and the bulletin's folder of `settings` by name and
// writes the bulletin as above: for a caller without a plan.
Outcome WriteBulletin(const RunSettings& settings, std::string_view runDate,
                      int16_t periodDays, const TallyResult& tally);

}  // namespace vorlix

#endif  // VORLIX_BULLETIN_BULLETIN_H_
