#include "driver/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "bulletin/bulletin.h"
#include "driver/config.h"
#include "driver/run.h"
#include "driver/run_screen.h"
#include "support/day_number.h"
#include "support/file_services.h"
#include "tally/tally.h"

namespace vorlix {
namespace {

// Counts the records that the scan accepts, in memory: nothing is written.
class TallySink : public RecordSink {
 public:
  explicit TallySink(NameTally& tally) : tally_(tally) {}
  int Keep(const char* records, size_t count) override {
    tally_.Add(records, count);
    return 0;
  }

 private:
  NameTally& tally_;
};

// Returns `text` in double quotes, with every byte outside printable ASCII,
// a quote and a backslash written as \xNN, so that no name can reach the
// terminal as a control code: ESC "[2J" gives "\x1B[2J".
std::string Quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 15];
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

// Returns `path` as an absolute path, named from the current folder; the
// path itself is not looked up, so no link is followed.
std::string AbsolutePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') {
    return std::string(path);
  }
  std::string absolute;
  if (char* here = getcwd(nullptr, 0)) {
    absolute = here;
    std::free(here);
  }
  if (absolute.empty() || absolute.back() != '/') {
    absolute += '/';
  }
  return absolute.append(path);
}

// Returns the folder that holds `path`: "dir/NAME" gives "dir", "NAME"
// gives ".", "/NAME" gives "/".
std::string FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

// Returns 0 when this process, with its effective ids, may use `path` in
// the ways of `mode`, otherwise the system's reason.
int AccessError(const std::string& path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

// Returns whether `text` is valid UTF-8 that holds at least one character
// beyond ASCII: text that an editor meant as UTF-8, not code page 437.
bool IsUtf8WithNonAscii(std::string_view text) {
  bool nonAscii = false;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else if (lead >= 0x80) {
      return false;
    }
    if (length > 1) {
      if (i + length > text.size()) {
        return false;
      }
      for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
          return false;
        }
      }
      const auto second = static_cast<unsigned char>(text[i + 1]);
      // Overlong forms, the surrogates and values past U+10FFFF.
      if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
          (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
        return false;
      }
      nonAscii = true;
    }
    i += length;
  }
  return nonAscii;
}

std::string Number(int64_t value) {
  return std::to_string(value);
}

// Returns the reason of a failed outcome in words.
std::string ReasonOf(const Outcome& outcome) {
  return outcome.reason.empty() ? std::strerror(outcome.systemError)
                                : std::string(outcome.reason);
}

// Writes a report line: its text and LF.
void Line(std::string& report, std::string_view text) {
  report.append(text);
  report.push_back('\n');
}

// Reports configuration line `number`, what it is for and where its value
// `value` came from; `fromFile` tells whether the line held it.
void ConfigEntry(std::string& report, int number, std::string_view what,
                 std::string_view value, bool fromFile,
                 std::string_view absolute = {}) {
  std::string text = "  line " + Number(number) + (number < 10 ? "   " : "  ");
  text.append(what);
  text.append(std::max<size_t>(14, what.size() + 1) - what.size(), ' ');
  text += Quoted(value);
  text += fromFile ? ", from the file" : ", the default";
  if (!absolute.empty()) {
    text += " (";
    text.append(absolute);
    text += ")";
  }
  Line(report, text);
}

void ReportConfig(std::string& report, const ConfigLines& config,
                  const RunSettings& settings) {
  Line(report, "configuration: " + Number(config.lineCount) + " lines read");
  auto fromFile = [&config](int number) {
    return !ConfigLine(config, number).empty();
  };
  ConfigEntry(report,
              3,
              "download log",
              ConfigLine(config, 3),
              true,
              fromFile(3) ? AbsolutePath(settings.downloadLogPath) : "");
  ConfigEntry(report,
              4,
              "bulletin",
              settings.bulletinPath,
              fromFile(4),
              AbsolutePath(settings.bulletinPath));
  ConfigEntry(report,
              5,
              "header",
              ConfigLine(config, 5),
              true,
              fromFile(5) ? AbsolutePath(settings.headerPath) : "");
  ConfigEntry(report, 6, "months", settings.monthsText, fromFile(6));
  ConfigEntry(report,
              7,
              "work place",
              config.lineCount > 6 ? ConfigLine(config, 7) : "",
              config.lineCount > 6 && fromFile(7),
              AbsolutePath(settings.workFileName));
  for (size_t k = 0; k < settings.excludes.size(); ++k) {
    ConfigEntry(
        report, 8 + static_cast<int>(k), "exclude", settings.excludes[k], true);
  }
}

void ReportScan(std::string& report, const RunSettings& settings,
                const ScanResult& scan, const Outcome& scanned) {
  Line(report,
       "date window: " + DayNumberToDate(scan.cutoffDay) + " to " +
           DayNumberToDate(scan.todayNumber) + " (run date " + scan.runDate +
           "), " + Number(scan.periodDays) + " days");
  const ScanCounts& counts = scan.counts;
  if (scanned.code == ExitCannotRead) {
    // A pattern's file, or the pattern itself, is named with the reason.
    const std::string file = scanned.path == settings.downloadLogPath
                                 ? std::string()
                                 : Quoted(scanned.path) + ": ";
    Line(report, "log: could not be read (" + file + ReasonOf(scanned) + ")");
    return;
  }
  int64_t excluded = 0;
  for (const int64_t count : counts.excluded) {
    excluded += count;
  }
  Line(report,
       "log: " + Number(counts.linesRead) + " lines read, " +
           Number(counts.downloadEntries) + " download entries, " +
           Number(counts.accepted) + " accepted, " +
           Number(counts.outsideWindow) + " outside the window, " +
           Number(counts.withoutValidDate) + " without a valid date, " +
           Number(excluded) + " excluded");
  for (const LogFileCounts& file : scan.files) {
    Line(report,
         "  file " + Quoted(file.path) + ": " + std::string(file.format) +
             ", " + Number(file.linesRead) + " lines read, " +
             Number(file.downloadEntries) + " download entries, " +
             Number(file.accepted) + " accepted");
  }
  for (const std::string& skipped : scan.skipped) {
    Line(report, "  skipped " + Quoted(skipped) + ": not a regular file");
  }
  for (size_t k = 0; k < settings.excludes.size(); ++k) {
    Line(report,
         "  excluded by line " + Number(8 + static_cast<int64_t>(k)) + " " +
             Quoted(settings.excludes[k]) + ": " + Number(counts.excluded[k]));
  }
}

void ReportHeader(std::string& report, const std::string& path) {
  if (FileExists(path) != -1) {
    Line(report, "header: no such file; the bulletin begins with its title");
    return;
  }
  const BulletinLines header = ReadHeaderLines(path);
  Line(report,
       "header: " + Number(static_cast<int64_t>(header.size())) + " lines");
  std::string text;
  for (const std::string& line : header) {
    text += line;
  }
  if (IsUtf8WithNonAscii(text)) {
    Line(report,
         "warning: the header is UTF-8 with characters beyond ASCII; a "
         "bulletin is code page 437, so the board would show them garbled");
  }
}

// Reports whether `place` may be written, and returns the reason when not.
int ReportPlace(std::string& report, std::string_view what,
                const std::string& place, int error) {
  std::string text(what);
  text += " " + Quoted(place) + ": ";
  text += error == 0
              ? "writable"
              : "not writable (" + std::string(std::strerror(error)) + ")";
  Line(report, text);
  return error;
}

void ReportRanks(std::string& report, const TallyResult& tally) {
  Line(report, "ranks:");
  const int64_t shown = std::min<int64_t>(tally.tallyCount, kRanksShown);
  for (int64_t rank = 1; rank <= shown; ++rank) {
    const TallyEntry entry = TallyEntryAt(tally, rank);
    std::string text = FormatNumber(rank, "###") + "  " + Quoted(entry.name) +
                       "  " + Number(entry.count);
    // The count cell as the bulletin shows it, where it is not the count.
    std::string cell = FormatNumber(entry.count, "####");
    if (CountTextReadsAsZero(cell)) {
      cell = "    ";
    }
    std::string count = Number(entry.count);
    count.insert(0, count.size() < 4 ? 4 - count.size() : 0, ' ');
    if (cell != count) {
      text += " (the bulletin shows " + Quoted(cell) + ")";
    }
    Line(report, text);
  }
}

}  // namespace

Outcome CheckRun(std::string_view path, CalendarDate today,
                 std::string& report) {
  Line(report, "check of " + Quoted(path) + " (" + AbsolutePath(path) + ")");
  if (FileExists(path) != -1) {
    Line(report,
         "no such file (" + MissingFileReason(path) +
             "): a run shows the usage text");
    Outcome missing;
    missing.code = ExitCannotRead;
    return missing;
  }
  const ConfigLines config = LoadConfigLines(path);
  Outcome outcome = ConfigReadOutcome(config, path);
  if (Ends(outcome)) {
    Line(report,
         "configuration: could not be read (" +
             std::string(std::strerror(outcome.systemError)) + ")");
    return outcome;
  }
  RunSettings settings;
  outcome = BuildRunSettings(config, settings);
  ReportConfig(report, config, settings);
  if (Ends(outcome)) {
    return outcome;
  }

  // The run makes the work file, or opens the one there, for reading and
  // writing.
  const bool workExists = FileExists(settings.workFileName) == -1;
  const std::string workPlace =
      workExists ? settings.workFileName : FolderOf(settings.workFileName);
  const int workError = ReportPlace(
      report,
      workExists ? "work file" : "work file's folder",
      workPlace,
      AccessError(workPlace, workExists ? R_OK | W_OK : W_OK | X_OK));
  if (workError != 0) {
    outcome = EndWith(kTempWriteFailedMessage,
                      ExitWriteFailed,
                      settings.workFileName,
                      workError);
  }

  NameTally tally;
  TallySink sink(tally);
  ScanResult scan;
  const Outcome scanned = ScanDownloadLog(settings, today, sink, scan);
  ReportScan(report, settings, scan, scanned);
  if (!Ends(outcome)) {
    outcome = scanned;
  }

  ReportHeader(report, settings.headerPath);
  const std::string bulletinFolder = FolderOf(settings.bulletinPath);
  const int bulletinError =
      ReportPlace(report,
                  "bulletin's folder",
                  bulletinFolder,
                  AccessError(bulletinFolder, W_OK | X_OK));
  if (!Ends(outcome) && bulletinError != 0) {
    outcome = EndWith(kBulletinWriteFailedMessage,
                      ExitWriteFailed,
                      settings.bulletinPath,
                      bulletinError);
  }
  ReportRanks(report, tally.Rank());
  return Ends(outcome) ? outcome : EndWith(kSuccessMessage, ExitSuccess);
}

int CheckProgram(std::string_view path, TodayFunction today) {
  // A reader that goes away early must not end the check by a signal: the
  // exit code still tells.
  (void)std::signal(SIGPIPE, SIG_IGN);
  std::string report;
  const Outcome outcome = CheckRun(path, today(), report);
  std::string last = "outcome: exit code " + Number(outcome.code);
  if (Ends(outcome)) {
    last += ", ";
    last.append(outcome.message);
  }
  Line(report, last);
  WriteOut(report);  // where it cannot reach its reader, the code still tells
  return outcome.code;
}

}  // namespace vorlix
