// The configuration of a run: the lines of the configuration file, and the
// settings that the later stages take from them.
#ifndef VORLIX_DRIVER_CONFIG_H_
#define VORLIX_DRIVER_CONFIG_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "driver/screen.h"

namespace vorlix {

// The configuration file's lines 1 to M, each trimmed of leading and
// trailing spaces and NUL bytes. M is the file's line count minus one, cut
// to 16 bits: the last counted line is never read, so a file without an
// end-of-file mark needs an empty line behind the last one that matters.
struct ConfigLines {
  std::vector<std::string> lines;  // lines[0] is line 1
  int16_t lineCount = 0;           // M; may be 0 or negative
};

// Returns line `number` (counted from 1), or the empty text when the table
// does not hold it.
std::string_view ConfigLine(const ConfigLines& config, int number);

// Returns `text` without its leading and trailing spaces and NUL bytes.
std::string_view TrimSpacesAndNuls(std::string_view text);

// Counts and reads the configuration file `path`.
ConfigLines LoadConfigLines(std::string_view path);

// The names of downloaded files that the bulletin leaves out.
inline constexpr int kMaxExcludes = 10;
using ExcludeList = std::vector<std::string>;

// The values that the stages work from.
struct RunSettings {
  // The board's download log (line 3); never empty.
  std::string downloadLogPath;
  // How many 30-day months to look back (line 6, or "3"), as text.
  std::string monthsText;
  // Where the bulletin goes (line 4, or "HOTFILES").
  std::string bulletinPath;
  // The operator's header, copied when it exists (line 5); never empty.
  std::string headerPath;
  // The work file: line 7, when used, followed by "TMPHOT$$.$$$".
  std::string workFileName;
  // Lines 8 to 17 at most.
  ExcludeList excludes;
};

inline constexpr std::string_view kWorkFileBaseName = "TMPHOT$$.$$$";
inline constexpr std::string_view kDefaultBulletinPath = "HOTFILES";
inline constexpr std::string_view kDefaultMonths = "3";

// Builds the settings from `config`. Ends the run with exit code 1 when
// line 3 is empty and with exit code 2 when line 5 is; line 3 is tested
// first.
RunSettings BuildRunSettings(const ConfigLines& config, Screen& screen);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_CONFIG_H_
