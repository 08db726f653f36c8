// Why a scan accepted no download: the counts that the line on standard
// error carries when a run ends with no file in the date window.
#ifndef VORLIX_SCAN_NO_FILES_REASON_H_
#define VORLIX_SCAN_NO_FILES_REASON_H_

#include <string>
#include <string_view>

#include "scan/scan.h"

namespace vorlix {

// Returns what the scan that gave `result` found in the log, with the
// likeliest reasons that none of it counted, largest first:
//   "4564 download entries, none within the 90-day window; 4564 without a
//   valid date"
// and, when entries lay inside the window, how many, all of them excluded:
//   "2011 download entries, 2000 within the 90-day window, all excluded; 9
//   dated before 10-02-1999; 2 without a valid date"
// and, where `months` (line 6) reads as 0 months, that too:
//   "...; line 6 "0" reads as 0 months".
std::string NoFilesFoundReason(const ScanResult& result,
                               const MonthsSetting& months);

}  // namespace vorlix

#endif  // VORLIX_SCAN_NO_FILES_REASON_H_
