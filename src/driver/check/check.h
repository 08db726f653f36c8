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
// same identity and the same refusals, scans the log into the run's tally
// and reads the header as a run on `today` would, writes the bulletin the
// run would write, with the run's code, whole into a file without a name
// in the bulletin's folder, which vanishes as it is closed, and looks at
// whether the work file's place is writable. Fills `report` as far as it
// got, and its outcome with what a run would end with, in the run's order:
// the configuration (exit code 5 when it is missing or cannot be read, 1
// and 2 for its lines), the plan's refusals (5 and 4), the work file's
// place (4), the log (5 when it cannot be read, 3 when nothing of it lies
// inside the window), the bulletin (4 for its folder, a full disk or a
// file-size limit, as the run's line says), else the success message;
// returns that outcome.
Outcome CheckRun(std::string_view path, CalendarDate today,
                 CheckReport& report);

// Writes the report of CheckRun to standard output, CheckReportText (its
// last line "a run would end with exit code N: MESSAGE") or, when `json`
// is set, CheckReportJson; returns the exit code,
// or 4 with a line on standard error when the report could not be written
// (a full disk, a closed pipe), and draws no screen.
int CheckProgram(std::string_view path, TodayFunction today, bool json);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_CHECK_CHECK_H_
