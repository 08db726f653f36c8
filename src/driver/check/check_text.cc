// The plain-text rendering of the check's record.
#include <algorithm>
#include <string>
#include <string_view>

#include "bulletin/bulletin.h"
#include "driver/check/check_report.h"
#include "support/text/control_bytes.h"
#include "support/text/day_number.h"
#include "support/trust/path_name.h"

namespace vorlix {
namespace {

// Returns "(TEXT)".
std::string InBrackets(std::string_view text) {
  std::string bracketed = "(";
  bracketed.append(text);
  bracketed.push_back(')');
  return bracketed;
}

// Writes a report line: its text and LF.
void Line(std::string& text, std::string_view line) {
  text.append(line);
  text.push_back('\n');
}

// "  line 3   download log  "download.log", from the file (/srv/bbs/download.log)"
void ConfigEntry(std::string& text, const CheckConfigLine& entry) {
  std::string line =
      "  line " + Number(entry.number) + (entry.number < 10 ? "   " : "  ");
  line.append(entry.what);
  line.append(std::max<size_t>(14, entry.what.size() + 1) - entry.what.size(),
              ' ');
  line += Quoted(entry.value);
  line += entry.fromFile ? ", from the file" : ", the default";
  if (!entry.absolute.empty()) {
    line += ' ';
    line += InBrackets(EscapeControlBytes(entry.absolute));
  }
  Line(text, line);
}

// Lists each file of the log that the scan read, as far as it got, and
// each match of the pattern that it skipped.
void Files(std::string& text, const CheckReport& report) {
  for (const LogFileCounts& file : report.scan.files) {
    Line(text,
         "  file " + Quoted(file.path) + ": " + std::string(file.format) +
             ", " + Number(file.linesRead) + " lines read, " +
             Number(file.downloadEntries) + " download entries, " +
             Number(file.accepted) + " accepted");
  }
  for (const SkippedInput& match : report.scan.skipped) {
    Line(text,
         "  skipped " + Quoted(match.path) + ": not a regular file " +
             InBrackets(SkippedKind(match)));
  }
}

void Scan(std::string& text, const CheckReport& report) {
  const ScanResult& scan = report.scan;
  const Outcome& scanned = report.scanOutcome;
  if (scan.todayNumber == kNotADate && scanned.code == ExitNoFilesFound) {
    Line(text, "date window: none (run date " + scan.runDate + ")");
    Line(text, "log: not read " + InBrackets(OutcomeReason(scanned)));
    return;
  }
  // Downloads dated after the run date count too: the window has no end.
  Line(text,
       "date window: from " + DayNumberToDate(scan.cutoffDay) +
           " (no end), run date " + scan.runDate + ", " +
           Number(scan.periodDays) + " days");
  if (scanned.code == ExitCannotRead) {
    // A pattern's file, or the pattern itself, is named with the reason.
    const std::string file = scanned.path == report.settings.downloadLogPath
                                 ? std::string()
                                 : Quoted(scanned.path) + ": ";
    Line(text,
         "log: could not be read " + InBrackets(file + OutcomeReason(scanned)));
    Files(text, report);
    return;
  }
  const ScanCounts& counts = scan.counts;
  Line(text,
       "log: " + Number(counts.linesRead) + " lines read, " +
           Number(counts.downloadEntries) + " download entries, " +
           Number(counts.accepted) + " accepted, " +
           Number(counts.outsideWindow) + " outside the window, " +
           Number(counts.withoutValidDate) + " without a valid date, " +
           Number(ExcludedEntries(counts)) + " excluded");
  Files(text, report);
  const std::vector<std::string>& excludes = report.settings.excludes;
  for (size_t k = 0; k < excludes.size(); ++k) {
    Line(text,
         "  excluded by line " + Number(8 + static_cast<int64_t>(k)) + " " +
             Quoted(excludes[k]) + ": " + Number(counts.excluded[k]));
  }
}

void Header(std::string& text, const CheckReport& report) {
  // By HeaderSeen; the lines and the reason follow the first and the last.
  constexpr std::string_view kHeaderLines[] = {
      "",
      "not found; the bulletin begins with its title",
      "not a regular file, none copied",
      "not a regular file, none copied (a character device: no header)",
      "could not be read ",
  };
  std::string line = "header: ";
  line += kHeaderLines[static_cast<int>(report.header)];
  if (report.header == HeaderSeen::Lines) {
    line += Number(report.headerLines) + " lines";
  } else if (report.header == HeaderSeen::Unreadable) {
    line += InBrackets(report.headerError);
  }
  Line(text, line);
}

// "bulletin's folder "/srv/www": not writable (Permission denied)"
void Place(std::string& text, std::string_view what, const std::string& place,
           const std::string& error) {
  // Appended piece by piece: g++ 12 at -O3 warns, falsely, that the
  // insert at the front of a temporary string in `" " + Quoted(place)`
  // may copy overlapping bytes.
  std::string line(what);
  line += ' ';
  line += Quoted(place);
  line += error.empty() ? ": writable" : ": not writable " + InBrackets(error);
  Line(text, line);
}

void Ranks(std::string& text, const CheckReport& report) {
  Line(text, "ranks:");
  for (const CheckRank& rank : report.ranks) {
    std::string line = FormatNumber(rank.rank, "###") + "  " +
                       Quoted(rank.name) + "  " + Number(rank.count);
    // The count cell as the bulletin shows it, where it is not the count.
    std::string count = Number(rank.count);
    count.insert(0, count.size() < 4 ? 4 - count.size() : 0, ' ');
    if (const std::string cell = CountCell(rank.count); cell != count) {
      line += " (the bulletin shows " + Quoted(cell) + ")";
    }
    Line(text, line);
  }
}

// The parts that the check got to, in the order of a run.
void Parts(std::string& text, const CheckReport& report) {
  const Outcome& outcome = report.outcome;
  Line(text,
       "check of " + Quoted(report.configPath) + " " +
           InBrackets(EscapeControlBytes(report.configAbsolute)));
  if (report.configMissing) {
    Line(text,
         "no such file " + InBrackets(outcome.reason) +
             ": a run shows the usage text");
    return;
  }
  if (report.identityKnown) {
    Line(text,
         "acts as user " +
             (report.userName.empty() ? "with no name" : report.userName) +
             " (uid " + Number(report.userId) + ")" +
             (report.stayedRoot ? ", on paths that root alone controls" : ""));
  }
  if (report.configRead) {
    Line(text, "configuration: " + Number(report.configLines) + " lines read");
    for (const CheckConfigLine& entry : report.configEntries) {
      ConfigEntry(text, entry);
    }
  } else if (!report.configRefused) {
    Line(text,
         "configuration: could not be read " +
             InBrackets(OutcomeReason(outcome)));
    return;
  }
  // A configuration that a run as root does not trust, or a plan that
  // refuses the run before it touches anything.
  if (report.configRefused || report.planRefused) {
    Line(text,
         "refused: " + Quoted(outcome.path) + ": " + OutcomeReason(outcome));
    return;
  }
  if (!report.scanned) {
    return;
  }
  const RunSettings& settings = report.settings;
  Place(text, "work file's folder", FolderOfName(settings.workFileName),
        report.workError);
  Scan(text, report);
  Header(text, report);
  Place(text, "bulletin's folder", FolderOfName(settings.bulletinPath),
        report.bulletinError);
  Ranks(text, report);
}

}  // namespace

std::string CheckReportText(const CheckReport& report) {
  std::string text;
  Parts(text, report);
  if (report.warnings.empty()) {
    Line(text, "warnings: none");
  } else {
    Line(text,
         "warnings: " + Number(static_cast<int64_t>(report.warnings.size())));
    for (const CheckWarning& warning : report.warnings) {
      Line(text, "  warning: " + warning.text);
    }
  }
  Line(text, OutcomeLine(report.outcome));
  return text;
}

}  // namespace vorlix
