// A dry run, `vorlix --check CONFIG`: everything that a run does up to the
// bulletin, and the bulletin itself into a file without a name that
// vanishes, leaving nothing behind, and a plain-text report of what it
// found, for an operator setting up or debugging a board, or the same as
// one JSON object for a script.
#ifndef VORLIX_DRIVER_CHECK_CHECK_H_
#define VORLIX_DRIVER_CHECK_CHECK_H_

#include <string>
#include <string_view>

#include "driver/check/check_report.h"
#include "scan/scan.h"
#include "settings/outcome.h"

namespace vorlix {

// Plans the run of the configuration file `path` as a run does, with the
// same identity and the same refusals, reports the user it acts as, scans
// the log into a tally in memory and reads the header as a run on `today`
// would, writes the bulletin the run would write, with the run's code,
// whole into a file without a name in the bulletin's folder, which
// vanishes as it is closed, and looks at whether the work file's place is
// writable.
// Appends the report, lines ending in LF, to `report`, fills `facts` as
// far as it got (all but the outcome, which it returns) and returns the
// outcome that a run would end with, in the run's order: the
// configuration (exit code 5 when it is missing or cannot be read, 1 and 2
// for its lines), the plan's refusals (5 and 4), the work file's place (4), the log (5 when it cannot be
// read, 3 when nothing of it lies inside the window), the bulletin (4 for
// its folder, a full disk or a file-size limit, as the run's line says),
// else the success message.
Outcome CheckRun(std::string_view path, CalendarDate today, std::string& report,
                 CheckReport& facts);

// Writes the report of CheckRun to standard output, with its warnings and
// the line "a run would end with exit code N: MESSAGE" at the end, or, when
// `json` is set, the same facts as one JSON object; returns the exit code,
// or 4 with a line on standard error when the report could not be written
// (a full disk, a closed pipe), and draws no screen.
int CheckProgram(std::string_view path, TodayFunction today, bool json);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_CHECK_CHECK_H_
