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

// The parts of a log line that decide what the scan does with it; the
// fields borrow from the line.
struct LogLineParts {
  bool isDownload = false;     // the line holds "(D)"
  bool markInField4 = false;   // field 4 is "(D)", as a board writes it
  std::string_view dateField;  // field 3, or empty when there is none
  std::string_view nameField;  // field 5, or empty when there is none
};

// Returns the parts of `line`, the same as searching it for "(D)" and
// taking fields 3 and 5 of SplitFields(line, ",").
LogLineParts ExamineLogLine(std::string_view line);

// Returns the file name that the name field `field` holds: what follows its
// last "/" or "\\", so that a board that logs paths counts its files by
// name ("/srv/bbs/files/DOOM2.ZIP" and "C:\\FILES\\DOOM2.ZIP" both give
// "DOOM2.ZIP"), or the whole field when it holds neither.
inline std::string_view NameAfterPath(std::string_view field) {
  return field.substr(PathPartSizePortable(field.data(), field.size()));
}

// Examines a line that comes in pieces, keeping only what the scan needs:
// the "(D)" test across the pieces' ends, the place among the first five
// commas, the first 16 and the last 2 bytes of the date field with its
// length, and of the name field its first 12 bytes and enough of the rest
// to tell whether it is an excluded name. Memory stays bounded whatever the
// line's length.
class LogLineStream {
 public:
  // Takes the next `piece` of the line.
  void Add(std::string_view piece);

  // Returns the parts of the whole line, its name field already cut to
  // what follows its last "/" or "\\" as NameAfterPath cuts it. The scan's
  // decision on them is
  // the same as on ExamineLogLine of the whole line: the date field gives
  // the same day number and the name field the same record and the same
  // excluded name, for excluded names of at most kLongestNameKept bytes.
  // The fields borrow from this object until the next Add.
  LogLineParts Finish();

  // The longest name that the stream keeps whole, past leading spaces and
  // NULs; a longer one is no excluded name.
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
