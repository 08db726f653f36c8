// The files that make up the download log: line 3 names one file, a
// pattern of files (the log as rotation leaves it: download.log,
// download.log.1, download.log.2.gz, ...) or, as "-", standard input.
#ifndef VORLIX_SCAN_LOG_FILES_H_
#define VORLIX_SCAN_LOG_FILES_H_

#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// The name that stands for standard input on line 3.
inline constexpr std::string_view kStandardInputName = "-";

// The reason given for a pattern that matches no regular file.
inline constexpr std::string_view kNoFileMatchesReason = "no file matches";

// What line 3 comes to.
struct LogFileList {
  // The files to read, in the order read: line 3 itself when it names an
  // existing file or holds no wildcard, kStandardInputName for standard
  // input, or a pattern's regular files in glob's sorted order.
  std::vector<std::string> files;
  // A pattern's matches that are no regular file (folders, FIFOs,
  // devices), which are not read.
  std::vector<std::string> skipped;
  bool pattern = false;        // line 3 was taken as a pattern
  bool standardInput = false;  // line 3 is "-" and no file has that name
};

// Returns whether `path` holds a shell wildcard: "*", "?" or "[".
bool HoldsWildcard(std::string_view path);

// Returns the files that `path`, configuration line 3, names. When `path`
// names an existing file (of any type) it is the one file, exactly as
// given; otherwise "-" is standard input, and a path with a wildcard is a
// pattern for glob(3) without brace or tilde expansion, whose matches
// that are regular files (or links to them) are the files, sorted, and the
// others are skipped; hidden files match only where the pattern asks.
// `files` is empty when a pattern matches no regular file. Any other path
// is the one file, which then cannot be opened.
LogFileList ExpandLogPath(const std::string& path);

}  // namespace vorlix

#endif  // VORLIX_SCAN_LOG_FILES_H_
