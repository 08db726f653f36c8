// What a run shows before its outcome: the title, its underline and the
// progress line, or the usage text when there is nothing to run.
#ifndef VORLIX_DRIVER_RUN_SCREEN_H_
#define VORLIX_DRIVER_RUN_SCREEN_H_

#include <string>
#include <string_view>

#include "driver/screen.h"
#include "support/version.h"

namespace vorlix {

inline constexpr std::string_view kTitle = kVersionTitle;
inline constexpr std::string_view kProgressLine =
    "Compiling HOTFILES bulletin .....";

// Writes the title at row 1, a line of C4h as long as the title at row 2,
// and the progress line at row 4.
void ShowRunScreen(Screen& screen);

// Returns the fourteen lines of the usage text, each ending in LF, as they
// reach a file or a pipe (a terminal gets CR LF).
std::string UsageText();

// Returns the help text of "--help": the synopsis, the options, the exit
// codes, the environment variables, an example and whether this build
// reads compressed logs, each line ending in LF, as they reach a file or a
// pipe (a terminal gets CR LF).
std::string HelpText();

// Writes the help text to standard output, its lines ended as WriteLine
// ends them.
void ShowHelp();

// Clears the screen and writes the usage text to standard output.
void ShowUsage(Screen& screen);

// Writes `text` and a line end to standard output: CR LF on a terminal, LF
// alone into a file or a pipe.
void WriteLine(std::string_view text);

// Writes all of `bytes` to standard output, or as much as a reader takes.
void WriteOut(std::string_view bytes);

// Closes standard output and returns the error of the first write to it
// that failed, or of the close, or 0: what could not reach the reader
// ("vorlix --version >/dev/full" gives ENOSPC, a closed pipe EPIPE).
int CloseStandardOutput();

// Returns the line that tells that standard output failed with `error`,
// without its line end: "vorlix: standard output: No space left on
// device".
std::string StandardOutputLine(int error);

// Writes `text` and LF to standard error, in one write.
void WriteErrorLine(std::string_view text);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_RUN_SCREEN_H_
