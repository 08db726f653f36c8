#include "driver/check/check_report.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

#include "support/text/control_bytes.h"
#include "support/text/day_number.h"
#include "support/text/wrap16.h"

namespace vorlix {
namespace {

using Json = nlohmann::ordered_json;

std::string Number(int64_t value) {
  return std::to_string(value);
}

// The most months whose days (30 each) a 16-bit day count holds.
constexpr int64_t kMostMonths = 32767 / 30;

void Warn(CheckReport& report, std::string kind, std::string text) {
  report.warnings.push_back({std::move(kind), std::move(text)});
}

Json Text(std::string_view text) {
  return Json(Escaped(text));
}

Json Place(const std::string& path, const std::string& error) {
  Json place = Json::object();
  place["path"] = Text(path);
  place["writable"] = error.empty();
  place["error"] = error.empty() ? Json(nullptr) : Text(error);
  return place;
}

}  // namespace

std::string Escaped(std::string_view text) {
  return EscapeBytes(text, EscapedBytes::AllButPrintableAscii);
}

std::string Quoted(std::string_view text) {
  return '"' + Escaped(text) + '"';
}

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
    const LogFileCounts* at = nullptr;
    for (const LogFileCounts& file : report.scan.files) {
      if (file.markElsewhere > 0) {
        at = &file;
        break;
      }
    }
    std::string where;
    if (at != nullptr) {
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
  if (cells.Example(first, other)) {
    std::string cell(kRecordSize, ' ');
    MakeDownloadRecord(first, cell.data());
    Warn(report,
         "merged_names",
         std::string(cells.Capped() ? "at least " : "") +
             Number(cells.MergedNames()) +
             " distinct names fell into a 12-byte cell that another name "
             "fills, so the bulletin counts them as one; " +
             Quoted(first) + " and " + Quoted(other) + " both show as " +
             Quoted(cell));
  }
  for (size_t k = 0; k < settings.excludes.size(); ++k) {
    if (counts.excluded[k] != 0) {
      continue;
    }
    const std::string& excluded = settings.excludes[k];
    std::string text = "line " + Number(8 + static_cast<int64_t>(k)) + " " +
                       Quoted(excluded) +
                       " excludes no entry inside the window";
    if (excluded.size() <= kRecordSize) {
      std::string cell(kRecordSize, ' ');
      MakeDownloadRecord(excluded, cell.data());
      const std::string_view name = cells.FirstNameIn(cell);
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

std::string OutcomeReason(const Outcome& outcome) {
  return outcome.reason.empty() ? std::strerror(outcome.systemError)
                                : outcome.reason;
}

std::string CheckReportJson(const CheckReport& report) {
  Json json = Json::object();
  Json config = Json::object();
  config["path"] = Text(report.configPath);
  config["absolute"] = Text(report.configAbsolute);
  config["lines"] =
      report.configRead ? Json(report.configLines) : Json(nullptr);
  json["config"] = config;
  if (report.identityKnown) {
    Json user = Json::object();
    user["name"] = Text(report.userName);
    user["uid"] = report.userId;
    user["stayedRoot"] = report.stayedRoot;
    json["user"] = user;
  } else {
    json["user"] = nullptr;
  }
  if (report.settingsBuilt) {
    const RunSettings& settings = report.settings;
    Json values = Json::object();
    values["downloadLog"] = Text(settings.downloadLogPath);
    values["bulletin"] = Text(settings.bulletinPath);
    values["header"] = Text(settings.headerPath);
    values["months"] = Text(settings.months.text);
    values["workFile"] = Text(settings.workFileName);
    Json excludes = Json::array();
    for (const std::string& excluded : settings.excludes) {
      excludes.push_back(Text(excluded));
    }
    values["excludes"] = excludes;
    json["settings"] = values;
  } else {
    json["settings"] = nullptr;
  }
  if (report.scanned) {
    const ScanResult& scan = report.scan;
    Json window = Json::object();
    window["from"] = DayNumberToDate(scan.cutoffDay);
    window["to"] = nullptr;  // no end: later downloads count too
    window["runDate"] = scan.runDate;
    window["days"] = scan.periodDays;
    json["window"] = window;
  } else {
    json["window"] = nullptr;
  }
  if (report.logRead) {
    const ScanCounts& counts = report.scan.counts;
    Json values = Json::object();
    values["linesRead"] = counts.linesRead;
    values["downloadEntries"] = counts.downloadEntries;
    values["accepted"] = counts.accepted;
    values["outsideWindow"] = counts.outsideWindow;
    values["withoutValidDate"] = counts.withoutValidDate;
    values["afterRunDate"] = counts.afterRunDate;
    Json excluded = Json::array();
    int64_t allExcluded = 0;
    for (size_t k = 0; k < report.settings.excludes.size(); ++k) {
      excluded.push_back(counts.excluded[k]);
      allExcluded += counts.excluded[k];
    }
    values["excluded"] = allExcluded;
    values["excludedByLine"] = excluded;
    values["mergedNames"] = report.mergedNames;
    values["mergedNamesAtLeast"] = report.mergedCapped;
    json["counts"] = values;
  } else {
    json["counts"] = nullptr;
  }
  // The files as the text report lists them, also when the log could not
  // be read: those read as far as the scan got, and the skipped matches.
  Json files = Json::array();
  Json skipped = Json::array();
  if (report.scanned) {
    for (const LogFileCounts& file : report.scan.files) {
      Json entry = Json::object();
      entry["path"] = Text(file.path);
      entry["format"] = std::string(file.format);
      entry["linesRead"] = file.linesRead;
      entry["downloadEntries"] = file.downloadEntries;
      entry["accepted"] = file.accepted;
      files.push_back(entry);
    }
    for (const CheckSkipped& match : report.skipped) {
      skipped.push_back({{"path", Text(match.path)}, {"kind", match.kind}});
    }
  }
  json["files"] = files;
  json["skipped"] = skipped;
  if (!report.headerState.empty()) {
    Json header = Json::object();
    header["path"] = Text(report.settings.headerPath);
    header["state"] = report.headerState;
    header["lines"] = report.headerLines;
    json["header"] = header;
  } else {
    json["header"] = nullptr;
  }
  if (report.placesChecked) {
    Json places = Json::object();
    places["workFolder"] = Place(report.workFolder, report.workError);
    places["bulletinFolder"] =
        Place(report.bulletinFolder, report.bulletinError);
    json["places"] = places;
  } else {
    json["places"] = nullptr;
  }
  Json warnings = Json::array();
  for (const CheckWarning& warning : report.warnings) {
    warnings.push_back({{"kind", warning.kind}, {"text", warning.text}});
  }
  json["warnings"] = warnings;
  Json ranks = Json::array();
  for (const CheckRank& rank : report.ranks) {
    Json entry = Json::object();
    entry["rank"] = rank.rank;
    entry["name"] = Text(rank.name);
    entry["count"] = rank.count;
    entry["cell"] = Text(rank.cell);
    ranks.push_back(entry);
  }
  json["ranks"] = ranks;
  Json outcome = Json::object();
  outcome["code"] = static_cast<int>(report.outcome.code);
  outcome["message"] = Text(report.outcome.message);
  outcome["line"] = Text(OutcomeLine(report.outcome));
  // The cause as a run's diagnostic line gives it: the file (or folder)
  // and the reason, or null where no file is the cause; a reason that
  // names no file (the clock's) stands alone.
  const Outcome& ended = report.outcome;
  const bool cause = ended.code != ExitSuccess && !ended.path.empty();
  const bool reasonAlone =
      ended.code != ExitSuccess && ended.path.empty() && !ended.reason.empty();
  outcome["path"] = cause ? Text(ended.path) : Json(nullptr);
  outcome["pathIsFolder"] = cause && ended.pathIsFolder;
  outcome["reason"] = cause         ? Text(OutcomeReason(ended))
                      : reasonAlone ? Text(ended.reason)
                                    : Json(nullptr);
  json["outcome"] = outcome;
  // Every text is Escaped, so none can hold bytes that are no UTF-8; were
  // one to, it would be replaced rather than end the check.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace vorlix
