// The run sequence: from the command tail to the end of the process, through
// the configuration, the scan, the tally and the bulletin.
#ifndef VORLIX_DRIVER_RUN_H_
#define VORLIX_DRIVER_RUN_H_

#include <string>
#include <string_view>

#include "driver/screen.h"
#include "scan/scan.h"
#include "settings/outcome.h"

namespace vorlix {

// Returns the program's arguments joined by single spaces, with leading
// spaces and tabs removed: the path of the configuration file.
std::string CommandTail(int argc, char** argv);

// Runs the stages for the configuration file `path`, which exists: draws
// the run screen, then reads the configuration, scans the log, tallies and
// writes the bulletin, and returns the outcome that the run ends with. The
// work file is gone when it returns.
Outcome RunStages(std::string_view path, Screen& screen, TodayFunction today);

// Does a whole run for the configuration file `path` and ends the process:
// with the usage text and exit code 0 when no such file exists, otherwise
// through EndRun with the outcome of RunStages.
[[noreturn]] void RunProgram(std::string_view path, Screen& screen,
                             TodayFunction today);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_RUN_H_
