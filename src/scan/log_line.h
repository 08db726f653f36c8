// What the scan looks at in a log line that the examiners of short lines
// leave (a long one, or the last without a line end): whether it is a
// download entry, and its date and name fields.
#ifndef VORLIX_SCAN_LOG_LINE_H_
#define VORLIX_SCAN_LOG_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "scan/store_record.h"

namespace vorlix {

// The parts of a log line that decide what the scan does; borrowed from it.
struct LogLineParts {
  bool isDownload = false;     // the line holds "(D)"
  bool markInField4 = false;   // field 4 is "(D)", as a board writes it
  std::string_view dateField;  // field 3, or empty when there is none
  std::string_view nameField;  // field 5, or empty when there is none
};

// Returns the parts of `line`, the same as searching it for "(D)" and
// taking fields 3 and 5 of SplitFields(line, ",").
LogLineParts ExamineLogLine(std::string_view line);

// Returns what follows the last "/" or "\\" of `field`, or all of it:
// "/srv/bbs/files/DOOM2.ZIP" and "C:\\FILES\\DOOM2.ZIP" give "DOOM2.ZIP".
inline std::string_view NameAfterPath(std::string_view field) {
  return field.substr(PathPartSizePortable(field.data(), field.size()));
}

// Examines a line that comes in pieces, in bounded memory whatever its length:
// the "(D)" test, the first five commas, the date field's first 16 and last 2
// bytes, and enough of the name field to tell an excluded name.
class LogLineStream {
 public:
  // Takes the next `piece` of the line.
  void Add(std::string_view piece);

  // Returns the whole line's parts, the name cut by NameAfterPath; the scan
  // decides on them as on ExamineLogLine of the whole line (same day number,
  // record and excluded name up to kLongestNameKept bytes). They borrow from
  // this object until the next Add.
  LogLineParts Finish();

  // The longest name kept whole, past leading spaces and NULs; a longer one
  // is no excluded name.
  static constexpr size_t kLongestNameKept = 8192;

 private:
  void AddDate(std::string_view bytes);
  void AddName(std::string_view bytes);

  std::string field4_;      // field 4's first 4 bytes
  std::string date_;        // the date field's first 16 bytes
  std::string nameLead_;    // up to 12 spaces and NULs that open the name
  std::string nameCore_;    // from its first other byte, up to the limit
  std::string shownDate_;
  std::string shownName_;
  size_t field4Size_ = 0;
  size_t lastCount_ = 0;    // how many of last_ there are
  size_t dateSize_ = 0;
  int field_ = 1;           // the field that the next byte belongs to
  bool isDownload_ = false;
  bool inLead_ = true;      // no other byte of the name seen yet
  bool nameTooLong_ = false;  // another byte came behind a full core
  char last_[2] = {};       // the line's last two bytes so far
  char dateTail_[2] = {};   // the date field's last two bytes
};

}  // namespace vorlix

#endif  // VORLIX_SCAN_LOG_LINE_H_
