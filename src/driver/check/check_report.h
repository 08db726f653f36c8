// What `vorlix --check` found, as one record, and the two forms it is
// written in: the plain-text report and the JSON object of
// `vorlix --check --json`.
#ifndef VORLIX_DRIVER_CHECK_CHECK_REPORT_H_
#define VORLIX_DRIVER_CHECK_CHECK_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/check/cell_watch.h"
#include "scan/scan.h"
#include "settings/outcome.h"
#include "settings/run_settings.h"

namespace vorlix {

// Returns `text` with every byte outside printable ASCII, a double quote
// and a backslash written as \xNN, so that no name can reach a terminal as
// a control code and any bytes make valid JSON: ESC "[2J" gives "\x1B[2J".
std::string Escaped(std::string_view text);

// Returns Escaped(text) in double quotes.
std::string Quoted(std::string_view text);

// One warning: a short fixed kind for scripts ("exclusion_unmatched") and
// its text in words.
struct CheckWarning {
  std::string kind;
  std::string text;
};

// One rank as the bulletin would show it.
struct CheckRank {
  int64_t rank = 0;
  std::string name;  // the 12 bytes of its cell
  int64_t count = 0;
};

// A configuration line that the run uses, as the report lists it.
struct CheckConfigLine {
  int64_t number = 0;
  std::string what;      // "download log"
  std::string value;     // as the run takes it
  std::string absolute;  // the absolute path it names, or ""
  bool fromFile = false;  // the line held the value; else the default
};

// What a run would copy of the header.
enum class HeaderSeen : uint8_t {
  Lines,
  NotFound,
  NotRegular,
  Device,  // a character device: how a configuration says "no header"
  Unreadable,
};

// What the check found; each part is filled as far as the check got, and
// the flags at the end tell how far that was. (The members are ordered by
// size, so that the record holds no padding.)
struct CheckReport {
  int64_t userId = 0;       // the user the run acts as
  int64_t configLines = 0;  // the configuration's line count
  int64_t mergedNames = 0;  // distinct names merged into another's cell
  int64_t headerLines = 0;
  std::vector<CheckConfigLine> configEntries;  // lines 3 to 7, exclusions
  std::vector<CheckRank> ranks;
  std::vector<CheckWarning> warnings;
  std::string configPath;  // as the command line gives it
  std::string configAbsolute;
  std::string userName;
  std::string headerError;  // why an unreadable header cannot be read
  std::string workError;  // "" when the work file's folder is writable
  std::string bulletinError;  // "" when the bulletin's folder is writable
  Outcome outcome;  // what a run would end with
  Outcome scanOutcome;  // what the scan of the log ended with
  ScanResult scan;
  RunSettings settings;
  HeaderSeen header = HeaderSeen::Lines;
  bool configMissing = false;  // no regular file at configPath
  bool identityKnown = false;  // userId and userName hold the run's user
  bool stayedRoot = false;
  bool configRefused = false;  // a run as root does not trust it
  bool configRead = false;     // configLines holds the count
  bool settingsBuilt = false;  // settings hold the run's settings
  bool planRefused = false;    // the plan refused the run: `outcome` says
  // The run's stages ran: the work file's folder was tried, scan holds the
  // window, the header and the bulletin's folder were looked at, ranks made.
  bool scanned = false;
  bool logRead = false;        // and scan holds the counts of the log
  bool mergedCapped = false;   // mergedNames is a lower bound
};

// Returns `value` in decimal.
inline std::string Number(int64_t value) {
  return std::to_string(value);
}

// Returns what a match of line 3's pattern that the scan skipped is, as its
// open found it: "directory", "FIFO", "socket", "device", or "gone" when
// it reached nothing (a link whose file is gone, a name removed since the
// listing). Nothing is looked up again.
std::string_view SkippedKind(const SkippedInput& match);

// Returns the entries that the exclusions left out, all lines together.
int64_t ExcludedEntries(const ScanCounts& counts);

// Adds the warnings that follow from the configuration and the scan: the
// blank-ended path lines (`blankEndedLines`, bit n for line n), the months
// whose day count does not fit, the entries after the run date, the names
// merged into one cell, the exclusions that matched no entry.
void AddScanWarnings(CheckReport& report, uint32_t blankEndedLines,
                     const CellWatch& cells);

// Returns the last line of the report, without its line end: "a run would
// end with exit code 3: ERROR - No files found in date range.".
std::string OutcomeLine(const Outcome& outcome);

// Returns the plain-text report, lines ending in LF: each part the check
// got to, then the warnings section ("warnings: none", or "warnings: N"
// and a line "  warning: TEXT" for each) and the OutcomeLine.
std::string CheckReportText(const CheckReport& report);

// Returns the report as one JSON object, with LF at its end: settings,
// window, counts, the files read and the matches skipped, header, places,
// warnings, ranks and outcome, which names the file and the reason behind
// a failure as the run's diagnostic line does. Every text in it is
// Escaped, as the plain-text report quotes it.
std::string CheckReportJson(const CheckReport& report);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_CHECK_CHECK_REPORT_H_
