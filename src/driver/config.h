// The configuration of a run: the lines of the configuration file, and the
// settings that the later stages take from them.
#ifndef VORLIX_DRIVER_CONFIG_H_
#define VORLIX_DRIVER_CONFIG_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/outcome.h"
#include "settings/run_settings.h"

namespace vorlix {

// The configuration file's lines 1 to M, as far as a run uses them (up to
// line 17), each trimmed of leading and trailing spaces and NUL bytes;
// lines 1 and 2 are kept empty. M is the file's line count N, or N - 1
// when line N is empty once trimmed (a file that ends in an empty line or
// an end-of-file mark); it does not wrap, however many lines there are.
struct ConfigLines {
  std::vector<std::string> lines;  // lines[0] is line 1
  int64_t lineCount = 0;           // M; may be 0 or negative
  // The system's error number when the file could not be opened or read,
  // 0 when it was read; an unreadable file gives no lines.
  int readError = 0;
  // The reason in words when the file was refused for what it holds ("line
  // 3 is longer than 4,096 bytes"); empty otherwise.
  std::string readReason;
  // Bit n set: used line n ended in a space or a tab, NUL bytes aside,
  // before the trim; a path so written rarely names what was meant.
  uint32_t blankEndedLines = 0;
  // The first line from 18 on that holds more than spaces and NUL bytes,
  // which no run reads (an eleventh exclusion), or 0 when there is none.
  int64_t firstUnreadLine = 0;
};

// The longest line that a run uses, in bytes as the file holds it, before
// spaces are trimmed; the lines it does not use may be of any length.
inline constexpr size_t kLongestConfigLine = 4096;

// The first configuration line that a run uses: the download log.
inline constexpr int kFirstUsedConfigLine = 3;

// The last configuration line that a run uses: the tenth exclusion.
inline constexpr int kLastUsedConfigLine = 7 + kMaxExcludes;

// Returns line `number` (counted from 1), or the empty text when the table
// does not hold it.
std::string_view ConfigLine(const ConfigLines& config, int number);

// Counts and reads the configuration file `path`.
ConfigLines LoadConfigLines(std::string_view path);

// Reads the configuration file open as `fd` once, from where it stands
// (its start, as it was opened) to its end, leaving it open.
ConfigLines ReadConfigLines(int fd);

// Returns the outcome that ends the run with exit code 5 when the file
// `path` that gave `config` could not be read, and GoOn() otherwise.
Outcome ConfigReadOutcome(const ConfigLines& config, std::string_view path);

// Fills `settings` from `config`. Returns the outcome that ends the run
// with exit code 1 when line 3 is empty and with exit code 2 when line 5
// is (line 3 is tested first), and GoOn() otherwise.
Outcome BuildRunSettings(const ConfigLines& config, RunSettings& settings);

// Returns the outcome that ends the run with exit code 5 when line 6 of
// the configuration file `path`, as `settings` hold it, is not a number
// of months (MonthsSetting::isNumber): "vorlix.cfg: line 6 "six" is not a number
// of months". Returns GoOn() otherwise.
Outcome MonthsLineOutcome(const RunSettings& settings, std::string_view path);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_CONFIG_H_
