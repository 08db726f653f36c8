// The files that make up the download log: line 3 names one file, a
// pattern of files (the log as rotation leaves it: download.log,
// download.log.1, download.log.2.gz, ...) or, as "-", standard input.
// The pattern is expanded once, and each of its files opened once and
// vetted from its descriptor; the scan reads those descriptors.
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
  // The names to open, in the order read: line 3 itself when it names an
  // existing file or holds no wildcard, or every match of a pattern in
  // glob's sorted order; empty for standard input.
  std::vector<std::string> files;
  bool pattern = false;        // line 3 was taken as a pattern
  bool standardInput = false;  // line 3 is "-"
};

// Returns whether `path` holds a shell wildcard: "*", "?" or "[".
bool HoldsWildcard(std::string_view path);

// Returns the names that `path`, configuration line 3, comes to. "-" is
// standard input, always. When `path` names an existing file (of any
// type) it is the one name, exactly as given; a path with a wildcard is a
// pattern for glob(3) without brace or tilde expansion, whose matches are
// the names, sorted (hidden files match only where the pattern asks); any
// other path is the one name, which then cannot be opened. Nothing is
// opened, and a match is not looked at.
LogFileList ExpandLogPath(const std::string& path);

// Returns whether line 3's pattern `pattern` would match the file `path`,
// each taken from the current folder with its "." parts and repeated
// slashes dropped, by the rules of glob(3): "d/*" matches "./d/HOTFILES",
// and "d/.*" alone matches "d/.hidden". Nothing is looked up.
bool PatternMatchesPath(std::string_view pattern, std::string_view path);

// One file of the log, opened once.
struct LogInput {
  std::string path;      // as line 3 or its pattern gives it
  Descriptor file;       // open for reading, in blocking mode
  struct stat status{};  // fstat of `file` as it was opened
};

// A match of a pattern that is no file of the log, and what its open
// found there: the type of what it reached (S_IFDIR, S_IFIFO, as st_mode's
// S_IFMT bits), or 0 and the open's error where it reached nothing (a link
// whose file is gone).
struct SkippedInput {
  std::string path;  // as the pattern gives it
  mode_t type = 0;
  int error = 0;
};

// The download log of a run, opened.
struct LogInputs {
  // The regular files to read, in the order read.
  std::vector<LogInput> files;
  // A pattern's matches that are no regular file (folders, FIFOs,
  // devices, links that lead nowhere), which are not read.
  std::vector<SkippedInput> skipped;
  bool pattern = false;
  bool standardInput = false;
  // What ends the run when its scan begins: a file that could not be
  // opened or is no regular file, a pattern that matches no regular file,
  // or more files than a run may hold open; GoOn() otherwise.
  Outcome failure;
};

// Opens one file of the log, as the run may reach it: returns GoOn() with
// `input.file` open; or GoOn() with it not valid and `input.error` set when
// the open failed, or with the error 0 and `input.status` that of an entry
// that is no regular file and was not opened; or the outcome of a refusal,
// which ends the run at once.
using LogFileOpener =
    std::function<Outcome(const std::string& path, InputOpen& input)>;

// Returns the reason of a pattern of `count` files when only `room` can be
// held open: "30,000 files, more than the 20,000 a run may hold open".
std::string TooManyFilesReason(int64_t count, int64_t room);

// Expands line 3 `path` once, as ExpandLogPath does, and opens each file
// through `opener` (an open by name when it is empty), at most `room` of
// them: a pattern of more is a failure naming both numbers. Each is vetted
// from its descriptor: a pattern's match that is no regular file, or that
// leads nowhere, is skipped and closed; the one file of a path that is no
// pattern must be a regular file. Fills `inputs`, with `failure` set to
// the first that failed; returns GoOn(), or the refusal of the opener.
Outcome OpenLogInputs(const std::string& path, int64_t room,
                      const LogFileOpener& opener, LogInputs& inputs);

}  // namespace vorlix

#endif  // VORLIX_SCAN_LOG_FILES_H_
