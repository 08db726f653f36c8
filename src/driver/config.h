// A run's configuration: its file's lines and the settings taken from them.
#ifndef VORLIX_DRIVER_CONFIG_H_
#define VORLIX_DRIVER_CONFIG_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/outcome.h"
#include "settings/run_settings.h"

namespace vorlix {

// The screen's words for the outcomes made here.
inline constexpr std::string_view kNoDownloadPathMessage =
    "ERROR - DOWNLOAD.TXT path not specified.";
inline constexpr std::string_view kNoHeaderPathMessage =
    "ERROR - HEADER FILE path not specified.";
inline constexpr std::string_view kConfigReadFailedMessage =
    "ERROR - CONFIG file could not be read.";

// Lines 1 to M of the file, at most the 17 a run uses, trimmed of spaces and
// NULs (1 and 2 kept empty). M counts the lines, less a last one left empty.
struct ConfigLines {
  std::vector<std::string> lines;  // lines[0] is line 1
  int64_t lineCount = 0;           // M; may be 0 or negative
  // The error number when the file could not be opened or read (then no lines), else 0.
  int readError = 0;
  // Why the file was refused for what it holds ("line 3 is longer ..."), or "".
  std::string readReason;
  // Bit n set: used line n ended in a space or a tab before the trim.
  uint32_t blankEndedLines = 0;
  // The first line from 18 on with more than spaces and NULs, or 0.
  int64_t firstUnreadLine = 0;
};

// The longest used line in bytes before the trim; unused lines may be longer.
inline constexpr size_t kLongestConfigLine = 4096;

// The used lines: 3 (the download log) to 17 (the tenth exclusion).
inline constexpr int kFirstUsedConfigLine = 3;

inline constexpr int kLastUsedConfigLine = 7 + kMaxExcludes;

// Returns line `number` (from 1), or "" when the table does not hold it.
std::string_view ConfigLine(const ConfigLines& config, int number);

// Reads `fd` from where it stands to its end (left open).

ConfigLines ReadConfigLines(int fd);

// Returns exit code 5's outcome when `config` could not be read, or GoOn().
// Returns the outcome of the configuration `path` that cannot be read, for
// `reason` or else the system's `error`.
Outcome ConfigUnread(std::string_view path, std::string reason = {},
                     int error = 0);

Outcome ConfigReadOutcome(const ConfigLines& config, std::string_view path);

// Fills `settings`; ends with exit 1 if line 3 is empty, else 2 if line 5 is.
Outcome BuildRunSettings(const ConfigLines& config, RunSettings& settings);

// Returns exit code 5's outcome when line 6 is no number of months, or GoOn().
Outcome MonthsLineOutcome(const RunSettings& settings, std::string_view path);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_CONFIG_H_
