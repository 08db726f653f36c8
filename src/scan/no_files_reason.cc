#include "scan/no_files_reason.h"

#include <algorithm>
#include <vector>

#include "support/text/control_bytes.h"

namespace vorlix {
namespace {

// Returns `count` and `what`, singular for one: "1 line", "2 lines".
std::string Counted(int64_t count, std::string_view one,
                    std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Returns `text` in double quotes, its control bytes spelled out as a
// diagnostic line spells them: a tab gives "\x09".
std::string QuotedValue(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(EscapeControlBytes(text)).push_back('"');
  return quoted;
}

}  // namespace

std::string NoFilesFoundReason(const ScanResult& result,
                               const MonthsSetting& months) {
  const ScanCounts& counts = result.counts;
  int64_t excluded = 0;
  for (const int64_t count : counts.excluded) {
    excluded += count;
  }
  // With nothing accepted, the entries inside the window are the excluded.
  const std::string window =
      " within the " + std::to_string(result.periodDays) + "-day window";
  std::string reason;
  if (counts.downloadEntries == 0) {
    reason = counts.linesRead == 0
                 ? "empty"
                 : Counted(counts.linesRead, "line", "lines") +
                       ", none marked \"(D)\"";
  } else if (excluded == 0) {
    reason =
        Counted(counts.downloadEntries, "download entry", "download entries") +
        ", none" + window;
  } else {
    reason =
        Counted(counts.downloadEntries, "download entry", "download entries") +
        ", " + std::to_string(excluded) + window + ", all excluded";
  }
  struct Part {
    int64_t count;
    std::string text;
  };
  std::vector<Part> parts = {
      {counts.withoutValidDate,
       std::to_string(counts.withoutValidDate) + " without a valid date"},
      {counts.outsideWindow,
       std::to_string(counts.outsideWindow) + " dated before " +
           DayNumberToDate(result.cutoffDay)},
  };
  std::stable_sort(
      parts.begin(), parts.end(), [](const Part& a, const Part& b) {
        return a.count > b.count;
      });
  for (const Part& part : parts) {
    if (part.count > 0) {
      reason += "; " + part.text;
    }
  }
  if (months.months == 0) {
    reason += "; line 6 " + QuotedValue(months.text) + " reads as 0 months";
  }
  return reason;
}

}  // namespace vorlix
