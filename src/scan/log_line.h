// What the scan looks at in a log line: whether it is a download entry, and
// its date and name fields. One pass over the line's first bytes finds all
// three, for the lines of every shape that a board writes.
#ifndef VORLIX_SCAN_LOG_LINE_H_
#define VORLIX_SCAN_LOG_LINE_H_

#include <string_view>

namespace vorlix {

// The parts of a log line that decide what the scan does with it; the
// fields borrow from the line.
struct LogLineParts {
  bool isDownload = false;     // the line holds "(D)"
  std::string_view dateField;  // field 3, or empty when there is none
  std::string_view nameField;  // field 5, or empty when there is none
};

// Returns the parts of `line`, the same as searching it for "(D)" and
// taking fields 3 and 5 of SplitFields(line, ",").
LogLineParts ExamineLogLine(std::string_view line);

}  // namespace vorlix

#endif  // VORLIX_SCAN_LOG_LINE_H_
