// The end of a run: the outcome message on the screen and the exit code.
#ifndef VORLIX_DRIVER_END_RUN_H_
#define VORLIX_DRIVER_END_RUN_H_

#include <string_view>

#include "driver/screen.h"

namespace vorlix {

// Exit codes that a script can test.
enum ExitCode : int {
  ExitSuccess = 0,         // the bulletin was written, or the usage shown
  ExitNoDownloadPath = 1,  // configuration line 3 is empty
  ExitNoHeaderPath = 2,    // configuration line 5 is empty
  ExitNoFilesFound = 3,    // no download entry inside the date window
  ExitWriteFailed = 4,     // the work file or the bulletin not written
};

inline constexpr std::string_view kNoDownloadPathMessage =
    "ERROR - DOWNLOAD.TXT path not specified.";
inline constexpr std::string_view kNoHeaderPathMessage =
    "ERROR - HEADER FILE path not specified.";
inline constexpr std::string_view kNoFilesFoundMessage =
    "ERROR - No files found in date range.";
inline constexpr std::string_view kTempWriteFailedMessage =
    "ERROR - TEMP file could not be written.";
inline constexpr std::string_view kBulletinWriteFailedMessage =
    "ERROR - BULLETIN file could not be written.";
inline constexpr std::string_view kSuccessMessage =
    "VORLIX bulletin created successfully.";

// Writes `message` at row 6 in light red and leaves the cursor visible at
// row 7, column 1.
void DrawOutcome(Screen& screen, std::string_view message);

// Flushes the screen and ends the process with the low 8 bits of `code`.
[[noreturn]] void ExitProgram(Screen& screen, ExitCode code);

// Draws the outcome, flushes the screen and ends the process with `code`.
[[noreturn]] void EndRun(Screen& screen, std::string_view message,
                         ExitCode code);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_END_RUN_H_
