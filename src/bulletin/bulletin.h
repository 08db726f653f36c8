// The bulletin: header, title, and a code page 437 table with "@X" colours.
#ifndef VORLIX_BULLETIN_BULLETIN_H_
#define VORLIX_BULLETIN_BULLETIN_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/header.h"
#include "settings/outcome.h"
#include "settings/run_settings.h"
#include "support/trust/replace_file.h"
#include "tally/tally.h"

namespace vorlix {

// The screen's words for the outcomes made here.
inline constexpr std::string_view kBulletinWriteFailedMessage =
    "ERROR - BULLETIN file could not be written.";
inline constexpr std::string_view kSuccessMessage =
    "VORLIX bulletin created successfully.";

// The bulletin's lines in order, without line ends.
using BulletinLines = std::vector<std::string>;

// The ranks shown, three groups of ten, all among those the tally orders.
inline constexpr int kRanksShown = 30;
static_assert(kRanksShown <= kRanksOrdered);

// Returns `value` laid out by `mask` after a sign slot: FormatNumber(30,
// "###") is " 30", FormatNumber(100, "###") is "%00".
std::string FormatNumber(int64_t value, std::string_view mask);

// Returns a count's four bytes, rounded down: to 999 as "####" (blank if 0),
// to 9,999 as digits, then " 12k", "  1M", "999M", then "%234" (millions).
std::string CountCell(int64_t count);

// Returns the title's period: 1,000 to 9,999 days as digits, else "####".
std::string PeriodText(int16_t periodDays);

// Whether a count text reads as 0: spaces, a sign, zeros or no digit; "%...".
bool CountTextReadsAsZero(std::string_view text);


// Returns the header lines followed by the title and the table.
BulletinLines BuildBulletinLines(BulletinLines header, std::string_view runDate,
                                 int16_t periodDays, const TallyResult& tally);

// Returns the bytes of the bulletin file: every line followed by CR LF.
std::string BulletinBytes(const BulletinLines& lines);

// Writes it all to `fd`: Copied, ReadFailed, or Stopped (the error number in `error`).
HeaderCopy WriteBulletinBytes(int fd, HeaderFile& header,
                              std::string_view runDate, int16_t periodDays,
                              const TallyResult& tally, int& error);

// Writes the bulletin at the plan's `bulletin`; ends with exit code 5 for an
// unreadable header, 4 for an unwritten bulletin, the old one kept in both.
Outcome WriteBulletin(const RunSettings& settings, HeaderFile header,
                      const ReplaceTarget& bulletin, std::string_view runDate,
                      int16_t periodDays, const TallyResult& tally);

// Writes that bulletin into a nameless file in its folder and drops it; returns
// WriteBulletin's outcome (a full disk...). Leaves `header` open.
Outcome TryBulletin(const RunSettings& settings, HeaderFile& header,
                    const ReplaceTarget& bulletin, std::string_view runDate,
                    int16_t periodDays, const TallyResult& tally);

// Opens header and folder of `settings` by name, then writes as above.
Outcome WriteBulletin(const RunSettings& settings, std::string_view runDate,
                      int16_t periodDays, const TallyResult& tally);

}  // namespace vorlix

#endif  // VORLIX_BULLETIN_BULLETIN_H_
