/*
 * Turns a filled CheckReport into its warnings and its JSON form, and holds the helpers for
 * quoting, outcomes and skipped files that the plain-text form uses too. AddScanWarnings reads the
 * settings, the scan and the cell watch, and appends to the report's own warning list.
 * CheckReportJson only reads the record, so AddScanWarnings has to run before a report is
 * rendered, or its warnings are missing there. The record's flags tell which parts were reached: a
 * part whose flag is unset must not be shown as if its default values were findings.
 */
#include "driver/check/check_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "bulletin/bulletin.h"
#include "support/text/control_bytes.h"
#include "support/text/day_number.h"
#include "support/trust/path_name.h"

namespace vorlix {
namespace {

using Json = nlohmann::ordered_json;

// The most months whose days (30 each) a 16-bit day count holds.
constexpr int64_t kMostMonths = 32767 / 30;

// The list keeps the order of the calls, and both forms of the report show the warnings in that
// order.
void Warn(CheckReport& report, std::string kind, std::string text) {
  report.warnings.push_back({std::move(kind), std::move(text)});
}

// The backslashes that Escaped writes are escaped once more when the JSON is dumped: an ESC byte
// becomes the four characters \x1B here and \\x1B in the output, so a parser hands back \x1B as
// text, not the control byte.
Json Text(std::string_view text) {
  return Json(Escaped(text));
}

// An empty error is the sign for a writable place, so a failure must always come with a text, or
// it would read as writable.
Json Place(const std::string& path, const std::string& error) {
  return {{"path", Text(path)},
          {"writable", error.empty()},
          {"error", error.empty() ? Json(nullptr) : Text(error)}};
}

}  // namespace

std::string Escaped(std::string_view text) {
  return EscapeBytes(text, EscapedBytes::AllButPrintableAscii);
}

std::string Quoted(std::string_view text) {
  return '"' + Escaped(text) + '"';
}

// The path and months warnings need the settings alone and come first; the others rest on the
// counts of a log that was read.
void AddScanWarnings(CheckReport& report, uint32_t blankEndedLines,
                     const CellWatch& cells) {
  const RunSettings& settings = report.settings;
  const struct {
    int line;
    const char* what;
    const std::string& path;
  } kPaths[] = {
      {3, "download log", settings.downloadLogPath},
      {4, "bulletin", settings.bulletinPath},
      {5, "header", settings.headerPath},
      {7, "work place", settings.workFileName},
  };
  for (const auto& path : kPaths) {
    if ((blankEndedLines >> path.line & 1) != 0) {
      Warn(report,
           "blank_ended_path",
           "line " + Number(path.line) + " (" + path.what +
               ") ends in a space or a tab; spaces at the end are removed "
               "and tabs kept, so the run uses " +
               Quoted(path.path));
    }
  }
  // Taken as written, before any limit, and held in 64 bits so that the product below can exceed a
  // 16-bit count. 1092 months give 32760 days and pass; 1093 give 32790, beyond 32767, and are
  // reported, as is -1093.
  const int64_t months = settings.months.asWritten;
  if (months > kMostMonths || months < -kMostMonths) {
    Warn(report,
         "months_too_large",
         "line 6 " + Quoted(settings.months.text) + " asks for " +
             Number(months * 30) +
             " days, more than a day count holds (1,092 months at most): "
             "the window is " +
             Number(settings.months.periodDays) +
             " days");
  }
  // Without a log that was read, the counts prove nothing: exclusions with a count of zero would
  // be reported as unmatched though no entry was compared with them.
  if (!report.logRead) {
    return;
  }
  const ScanCounts& counts = report.scan.counts;
  if (counts.afterRunDate > 0) {
    Warn(
        report,
        "after_run_date",
        Number(counts.afterRunDate) + " entries are dated after the run date " +
            DayNumberToDate(report.scan.todayNumber) + ": is the clock right?");
  }
  if (counts.markElsewhere > 0) {
    // The first file that holds one, in the order of the log.
    const std::vector<LogFileCounts>& files = report.scan.files;
    const auto at = std::find_if(files.begin(), files.end(),
                                 [](const LogFileCounts& file) {
                                   return file.markElsewhere > 0;
                                 });
    std::string where;
    // The total and the counts by file are separate fields, so the place is named only if a file
    // with such an entry turns up; otherwise the warning goes out without it.
    if (at != files.end()) {
      where = " (the first on line " + Number(at->firstMarkElsewhere) +
              " of " + Quoted(at->path) + ")";
    }
    Warn(report,
         "mark_not_field_4",
         Number(counts.markElsewhere) +
             " download entries hold \"(D)\" elsewhere than as field 4" +
             where +
             ": a run counts every line that holds it, so a caller named "
             "DAVE (D) SMITH makes his uploads and logons count");
  }
  std::string first;
  std::string other;
  // Example gives two names only if some cell was shared. SLACKWARE-DISK1.TGZ and
  // SLACKWARE-DISK2.TGZ, for instance, both come down to SLACKWARE-DI. Once the watch has reached
  // its bound the count is a lower limit, hence "at least".
  if (cells.Example(first, other)) {
    Warn(report,
         "merged_names",
         std::string(cells.Capped() ? "at least " : "") +
             Number(cells.MergedNames()) +
             " distinct names fell into a 12-byte cell that another name "
             "fills, so the bulletin counts them as one; " +
             Quoted(first) + " and " + Quoted(other) + " both show as " +
             Quoted(CellOf(first)));
  }
  // The index k joins three things: the exclusion, its slot in the counts and its configuration
  // line, 8 + k. The exclusions must therefore stay in the order in which the scan counted them.
  for (size_t k = 0; k < settings.excludes.size(); ++k) {
    if (counts.excluded[k] != 0) {
      continue;
    }
    const std::string& excluded = settings.excludes[k];
    std::string text = "line " + Number(8 + static_cast<int64_t>(k)) + " " +
                       Quoted(excluded) +
                       " excludes no entry inside the window";
    // This finds an exclusion copied from the bulletin, where names are cut: RASPBIAN.IMG excludes
    // nothing if the log says RASPBIAN.IMG.XZ. A longer exclusion is not looked up, as it cannot
    // be a bare cell.
    if (excluded.size() <= kRecordSize) {
      const std::string_view name = cells.FirstNameIn(CellOf(excluded));
      // An empty result means that no name is known for that cell. If the name equals the
      // exclusion, cutting is not why it matched nothing, and the hint would mislead.
      if (!name.empty() && name != excluded) {
        text += "; it is the 12-byte cell of " + Quoted(name) +
                ", but an exclusion is compared with the whole name";
      }
    }
    Warn(report, "exclusion_unmatched", text);
  }
}

std::string OutcomeLine(const Outcome& outcome) {
  return "a run would end with exit code " + Number(outcome.code) + ": " +
         std::string(outcome.message);
}

// The type is compared whole, so it must hold the file type bits alone: S_IFDIR with permission
// bits added would match no entry and end as "other". The views returned point at string literals
// and so outlive the local table.
std::string_view SkippedKind(const SkippedInput& match) {
  constexpr struct {
    mode_t type;
    std::string_view kind;
  } kKinds[] = {{S_IFDIR, "directory"}, {S_IFIFO, "FIFO"},
                {S_IFSOCK, "socket"},   {S_IFCHR, "device"},
                {S_IFBLK, "device"}};
  for (const auto& kind : kKinds) {
    if (match.type == kind.type) {
      return kind.kind;
    }
  }
  // open(2) gives ENXIO for a socket and a device with no driver.
  if (match.type == 0) {
    // A type of 0 means that no type was found, and only the error of the open is left to judge
    // by.
    return match.error == ENXIO ? "socket or device" : "gone";
  }
  return "other";
}

// Adds up the whole array, also slots beyond the configured exclusions, so those have to stay zero
// for the total to agree with the counts by line.
int64_t ExcludedEntries(const ScanCounts& counts) {
  int64_t excluded = 0;
  for (const int64_t count : counts.excluded) {
    excluded += count;
  }
  return excluded;
}

// Top-level keys are written whether or not the check got that far, in the order they are set
// here; a part not reached is null, which a script can tell from a real zero.
std::string CheckReportJson(const CheckReport& report) {
  const RunSettings& settings = report.settings;
  Json json = Json::object();
  json["config"] = {
      {"path", Text(report.configPath)},
      {"absolute", Text(report.configAbsolute)},
      {"lines", report.configRead ? Json(report.configLines) : Json(nullptr)}};
  json["user"] = report.identityKnown
                     ? Json{{"name", Text(report.userName)},
                            {"uid", report.userId},
                            {"stayedRoot", report.stayedRoot}}
                     : Json(nullptr);
  // Made an array explicitly, as a default Json value is null: with no exclusions the output is []
  // and not null. The lists further down do the same.
  Json excludes = Json::array();
  for (const std::string& excluded : settings.excludes) {
    excludes.push_back(Text(excluded));
  }
  json["settings"] = report.settingsBuilt
                         ? Json{{"downloadLog", Text(settings.downloadLogPath)},
                                {"bulletin", Text(settings.bulletinPath)},
                                {"header", Text(settings.headerPath)},
                                {"months", Text(settings.months.text)},
                                {"workFile", Text(settings.workFileName)},
                                {"excludes", excludes}}
                         : Json(nullptr);
  const ScanResult& scan = report.scan;
  // No end: later downloads count too.
  json["window"] = report.scanned
                       ? Json{{"from", DayNumberToDate(scan.cutoffDay)},
                              {"to", nullptr},
                              {"runDate", scan.runDate},
                              {"days", scan.periodDays}}
                       : Json(nullptr);
  const ScanCounts& counts = scan.counts;
  const std::vector<int64_t> excluded(
      counts.excluded, counts.excluded + settings.excludes.size());
  json["counts"] = report.logRead
                       ? Json{{"linesRead", counts.linesRead},
                              {"downloadEntries", counts.downloadEntries},
                              {"accepted", counts.accepted},
                              {"outsideWindow", counts.outsideWindow},
                              {"withoutValidDate", counts.withoutValidDate},
                              {"afterRunDate", counts.afterRunDate},
                              {"excluded", ExcludedEntries(counts)},
                              {"excludedByLine", excluded},
                              {"mergedNames", report.mergedNames},
                              {"mergedNamesAtLeast", report.mergedCapped}}
                       : Json(nullptr);
  // The files as the text report lists them, also when the log could not
  // be read: those read as far as the scan got, and the skipped matches.
  Json files = Json::array();
  for (const LogFileCounts& file : scan.files) {
    files.push_back({{"path", Text(file.path)},
                     {"format", std::string(file.format)},
                     {"linesRead", file.linesRead},
                     {"downloadEntries", file.downloadEntries},
                     {"accepted", file.accepted}});
  }
  Json skipped = Json::array();
  for (const SkippedInput& match : scan.skipped) {
    skipped.push_back({{"path", Text(match.path)},
                       {"kind", std::string(SkippedKind(match))}});
  }
  json["files"] = files;
  json["skipped"] = skipped;
  // "not a regular file" also for a character device.
  constexpr const char* kHeaderStates[] = {"lines", "not found",
                                           "not a regular file",
                                           "not a regular file", "unreadable"};
  // The state is looked up by the numeric value of HeaderSeen, so a change to that enum's order or
  // members needs the same change in the table above.
  json["header"] =
      report.scanned
          ? Json{{"path", Text(settings.headerPath)},
                 {"state", kHeaderStates[static_cast<int>(report.header)]},
                 {"lines", report.headerLines}}
          : Json(nullptr);
  json["places"] =
      report.scanned
          ? Json{{"workFolder", Place(FolderOfName(settings.workFileName),
                                      report.workError)},
                 {"bulletinFolder", Place(FolderOfName(settings.bulletinPath),
                                          report.bulletinError)}}
          : Json(nullptr);
  Json warnings = Json::array();
  // The text is not passed through Text, because AddScanWarnings has already quoted the names in
  // it. Escaping again would turn the quotes around a name into \x22 and the backslash of \x1B
  // into \x5C.
  for (const CheckWarning& warning : report.warnings) {
    warnings.push_back({{"kind", warning.kind}, {"text", warning.text}});
  }
  json["warnings"] = warnings;
  Json ranks = Json::array();
  // Both the true count and its cell are given, since the cell the bulletin shows can differ from
  // the plain number.
  for (const CheckRank& rank : report.ranks) {
    ranks.push_back({{"rank", rank.rank},
                     {"name", Text(rank.name)},
                     {"count", rank.count},
                     {"cell", Text(CountCell(rank.count))}});
  }
  json["ranks"] = ranks;
  // The cause as a run's diagnostic line gives it: the file (or folder)
  // and the reason, or null where no file is the cause; a reason that
  // names no file (the clock's) stands alone.
  const Outcome& ended = report.outcome;
  // Three cases follow. A failure with a path gives path and reason; a failure with only a reason
  // gives a null path and that reason; success, or a failure with neither, gives null for both. A
  // path left in a successful outcome is thus not reported as a cause.
  const bool cause = ended.code != ExitSuccess && !ended.path.empty();
  const bool reasonAlone =
      ended.code != ExitSuccess && ended.path.empty() && !ended.reason.empty();
  json["outcome"] = {
      {"code", static_cast<int>(ended.code)},
      {"message", Text(ended.message)},
      {"line", Text(OutcomeLine(ended))},
      {"path", cause ? Text(ended.path) : Json(nullptr)},
      {"pathIsFolder", cause && ended.pathIsFolder},
      {"reason", cause         ? Text(OutcomeReason(ended))
                 : reasonAlone ? Text(ended.reason)
                               : Json(nullptr)}};
  // Every text is Escaped, so none can hold bytes that are no UTF-8; were
  // one to, it would be replaced rather than end the check.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace vorlix
