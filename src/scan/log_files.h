// The download log's files (one, a rotation pattern or "-"), each opened once.
#ifndef VORLIX_SCAN_LOG_FILES_H_
#define VORLIX_SCAN_LOG_FILES_H_

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/outcome.h"
#include "support/posix/descriptor.h"
#include "support/trust/input_file.h"

namespace vorlix {

// The screen's words for the outcomes made here.
inline constexpr std::string_view kLogReadFailedMessage =
    "ERROR - DOWNLOAD.TXT file could not be read.";

// The name that stands for standard input on line 3; a file of that name
// is written "./-".
inline constexpr std::string_view kStandardInputName = "-";

// What line 3 comes to, before anything is opened.
struct LogFileList {
  // The names to open, in reading order; empty for standard input.
  std::vector<std::string> files;
  bool pattern = false;        // line 3 was taken as a pattern
  bool standardInput = false;  // line 3 is "-"
};

// Returns whether `path` holds a shell wildcard: "*", "?" or "[".
bool HoldsWildcard(std::string_view path);

// Returns the names line 3's `path` comes to, opening none: "-" is stdin; an
// existing file (any type) or a path without wildcard is itself; else glob(3)'s
// sorted matches, without brace or tilde expansion (hidden only where asked).
LogFileList ExpandLogPath(const std::string& path);

// Returns whether `pattern` matches `path` by glob(3), both from the current
// folder, "." parts and doubled slashes dropped: "d/*" matches "./d/HOTFILES".
bool PatternMatchesPath(std::string_view pattern, std::string_view path);

// One file of the log, opened once.
struct LogInput {
  std::string path;      // as line 3 or its pattern gives it
  Descriptor file;       // open for reading, in blocking mode
  struct stat status{};  // fstat of `file` as it was opened
};

// A pattern's match left unread: its S_IFMT type, or 0 and the open's error.
struct SkippedInput {
  std::string path;  // as the pattern gives it
  mode_t type = 0;
  int error = 0;
};

// The download log of a run, opened.
struct LogInputs {
  std::vector<LogInput> files;
  std::vector<SkippedInput> skipped;
  bool pattern = false;
  bool standardInput = false;
  // What ends the run as its scan begins, or GoOn(): a file unopenable or not
  // regular, a pattern matching no regular file or more than may be open.
  Outcome failure;
};

// Opens one log file: GoOn() with `input.file` open, or not and the error (or 0
// and the status of an entry left unopened, no regular file); or a refusal.
using LogFileOpener =
    std::function<Outcome(const std::string& path, InputOpen& input)>;

// Returns "30,000 files, more than the 20,000 a run may hold open".
std::string TooManyFilesReason(int64_t count, int64_t room);

// Expands `path` as ExpandLogPath and opens each name by `opener` (by name if
// empty), at most `room`, skipping a pattern's non-regular or dangling match;
// fills `inputs` and returns GoOn() or the opener's refusal.
Outcome OpenLogInputs(const std::string& path, int64_t room,
                      const LogFileOpener& opener, LogInputs& inputs);

}  // namespace vorlix

#endif  // VORLIX_SCAN_LOG_FILES_H_
