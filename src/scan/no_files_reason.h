// Why a scan accepted no download: the counts on the stderr line of a run
// that ends with no file in the date window.
#ifndef VORLIX_SCAN_NO_FILES_REASON_H_
#define VORLIX_SCAN_NO_FILES_REASON_H_

#include <string>
#include <string_view>

#include "scan/scan.h"

namespace vorlix {

// Returns the entries found and the likeliest reasons none counted, largest
// first, then line 6 if it reads as 0 months: "2011 download entries, 2000
// within the 90-day window, all excluded; 9 dated before 10-02-1999".
std::string NoFilesFoundReason(const ScanResult& result,
                               const MonthsSetting& months);

}  // namespace vorlix

#endif  // VORLIX_SCAN_NO_FILES_REASON_H_
