// `vorlix --check CONFIG`: a run whose bulletin goes into a nameless file that
// vanishes, and a report of what it saw, as text or one JSON object.
#ifndef VORLIX_DRIVER_CHECK_CHECK_H_
#define VORLIX_DRIVER_CHECK_CHECK_H_

#include <string>
#include <string_view>

#include "driver/check/check_report.h"
#include "scan/scan.h"
#include "settings/outcome.h"

namespace vorlix {

// Runs a run's plan and stages for `path` on `today`, the bulletin into such a
// file in its folder; fills `report` and returns what a run would end with.
Outcome CheckRun(std::string_view path, CalendarDate today,
                 CheckReport& report);

// Writes CheckRun's report (text, or JSON if `json`) to stdout, SIGPIPE and
// SIGXFSZ ignored; returns its exit code, or 4 with a stderr line if unwritten.
int CheckProgram(std::string_view path, TodayFunction today, bool json);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_CHECK_CHECK_H_
