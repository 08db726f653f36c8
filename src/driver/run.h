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

// What the command tail asks for, besides a run.
enum class TailRequest {
  Configuration,  // a configuration path
  Usage,          // empty, "-h", "--help", "-?" or "/?"
  Version,        // "--version"
};

// Returns what the command tail `tail` asks for.
TailRequest ReadTailRequest(std::string_view tail);

// Returns the line that a run which ends with `outcome` writes on standard
// error when no screen shows it, without its line end: "vorlix: " and the
// message, then " (" PATH ": " reason ")" where a file is the cause.
std::string DiagnosticLine(const Outcome& outcome);

// Returns the system's reason why `path` names no regular file ("No such
// file or directory", "Is a directory", "not a regular file").
std::string MissingFileReason(std::string_view path);

// Returns a new file with no name, mode 0600, in the folder of the work
// file `workFileName`, open for reading and writing: a spill file of the
// tally. Returns -1 with errno set when none can be made there.
int MakeSpillFileBeside(std::string_view workFileName);

// Runs the stages for the configuration file `path`, which exists: draws
// the run screen, then reads the configuration, scans the log, tallies and
// writes the bulletin, and returns the outcome that the run ends with. The
// work file is gone when it returns.
Outcome RunStages(std::string_view path, Screen& screen, TodayFunction today);

// Does what the command tail `tail` asks for and ends the process: the
// usage text or the title line with exit code 0; the usage text, a line on
// standard error and exit code 5 when no regular file matches `tail`;
// otherwise a run, ended through EndRun with the outcome of RunStages and,
// when the screen is not shown and the run failed, the diagnostic line.
[[noreturn]] void RunProgram(std::string_view tail, Screen& screen,
                             TodayFunction today);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_RUN_H_
