// The run sequence: from the command tail to the end of the process, through
// the configuration, the scan, the tally and the bulletin.
#ifndef VORLIX_DRIVER_RUN_H_
#define VORLIX_DRIVER_RUN_H_

#include <string>
#include <string_view>

#include "driver/screen.h"
#include "scan/scan.h"

namespace vorlix {

// Returns the program's arguments joined by single spaces, with leading
// spaces and tabs removed: the path of the configuration file.
std::string CommandTail(int argc, char** argv);

// Does a whole run for the configuration file `path` and ends the process:
// with the usage text and exit code 0 when no such file exists, otherwise
// through EndRun with the outcome and its exit code.
[[noreturn]] void RunProgram(std::string_view path, Screen& screen,
                             TodayFunction today);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_RUN_H_
