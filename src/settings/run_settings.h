// A run's settings: the configuration's values, with defaults for empty lines.
#ifndef VORLIX_SETTINGS_RUN_SETTINGS_H_
#define VORLIX_SETTINGS_RUN_SETTINGS_H_

#include <string>
#include <string_view>
#include <vector>

#include "settings/months.h"

namespace vorlix {

// The names the bulletin leaves out: lines 8 to 17, as many as there are.
inline constexpr int kMaxExcludes = 10;
using ExcludeList = std::vector<std::string>;

struct RunSettings {
  // The board's download log (line 3); never empty.
  std::string downloadLogPath;
  // How many 30-day months to look back (line 6, or "3").
  MonthsSetting months;
  // Where the bulletin goes (line 4, or "HOTFILES").
  std::string bulletinPath;
  // The operator's header, copied when it exists (line 5); never empty.
  std::string headerPath;
  // The work file: line 7, when used, followed by "TMPHOT$$.$$$".
  std::string workFileName;
  ExcludeList excludes;
};

// The name of the work file, behind the place that line 7 gives.
inline constexpr std::string_view kWorkFileBaseName = "TMPHOT$$.$$$";
// The bulletin's path when line 4 is empty.
inline constexpr std::string_view kDefaultBulletinPath = "HOTFILES";
// The months text when line 6 is empty.
inline constexpr std::string_view kDefaultMonths = "3";

}  // namespace vorlix

#endif  // VORLIX_SETTINGS_RUN_SETTINGS_H_
