#include "scan/log_line.h"

#include <algorithm>

#include "settings/download_record.h"
#include "support/text/byte_search.h"

namespace vorlix {
namespace {

constexpr std::string_view kDownloadMarker = "(D)";
constexpr size_t kDateHeadKept = 16;
constexpr size_t kNameLeadKept = kRecordSize;

bool IsBlank(char c) { return c == ' ' || c == '\0'; }

}  // namespace

LogLineParts ExamineLogLine(std::string_view line) {
  LogLineParts parts;
  const char* start = line.data();
  const char* const end = line.data() + line.size();
  for (int field = 1; field <= 5; ++field) {
    const char* const at = FindByte(start, end, ',');
    const std::string_view text(start, static_cast<size_t>(at - start));
    if (field == 3) {
      parts.dateField = text;
    } else if (field == 4) {
      parts.markInField4 = text == kDownloadMarker;
    } else if (field == 5) {
      parts.nameField = text;
    }
    if (at == end) {
      break;
    }
    start = at + 1;
  }
  // A board writes the marker as field 4; only other lines are searched.
  parts.isDownload = parts.markInField4 ||
                     line.find(kDownloadMarker) != std::string_view::npos;
  return parts;
}

void LogLineStream::Add(std::string_view piece) {
  if (!isDownload_) {
    // "(D)" may stand across the end of the piece before: "..(" | "D).."
    std::string seam(last_, lastCount_);
    seam.append(piece.substr(0, 2));
    isDownload_ = seam.find(kDownloadMarker) != std::string::npos ||
                  piece.find(kDownloadMarker) != std::string_view::npos;
  }
  for (const char c : piece.substr(piece.size() > 2 ? piece.size() - 2 : 0)) {
    if (lastCount_ == 2) {
      last_[0] = last_[1];
      lastCount_ = 1;
    }
    last_[lastCount_++] = c;
  }
  const char* start = piece.data();
  const char* const end = piece.data() + piece.size();
  while (start != end && field_ <= 5) {
    const char* const at = FindByte(start, end, ',');
    const std::string_view bytes(start, static_cast<size_t>(at - start));
    if (field_ == 3) {
      AddDate(bytes);
    } else if (field_ == 4) {
      field4_.append(bytes.substr(0, 4 - std::min<size_t>(field4_.size(), 4)));
      field4Size_ += bytes.size();
    } else if (field_ == 5) {
      AddName(bytes);
    }
    if (at == end) {
      break;
    }
    ++field_;
    start = at + 1;
  }
}

void LogLineStream::AddDate(std::string_view bytes) {
  if (date_.size() < kDateHeadKept) {
    date_.append(bytes.substr(0, kDateHeadKept - date_.size()));
  }
  for (const char c : bytes.substr(bytes.size() > 2 ? bytes.size() - 2 : 0)) {
    dateTail_[0] = dateTail_[1];
    dateTail_[1] = c;
  }
  dateSize_ += bytes.size();
}

void LogLineStream::AddName(std::string_view bytes) {
  // The name starts again behind each "/" or "\\", which keeps it bounded
  // for a field of any length.
  const std::string_view after = NameAfterPath(bytes);
  if (after.size() != bytes.size()) {
    nameLead_.clear();
    inLead_ = true;
    nameCore_.clear();
    nameTooLong_ = false;
    bytes = after;
  }
  while (inLead_ && !bytes.empty() && IsBlank(bytes.front())) {
    if (nameLead_.size() < kNameLeadKept) {
      nameLead_.push_back(bytes.front());
    }
    bytes.remove_prefix(1);
  }
  if (bytes.empty()) {
    return;
  }
  inLead_ = false;
  const size_t room = kLongestNameKept - nameCore_.size();
  nameCore_.append(bytes.substr(0, room));
  bytes.remove_prefix(bytes.size() < room ? bytes.size() : room);
  // Spaces and NULs behind a full core may still trim away; any other byte
  // makes the name longer than any excluded name.
  for (size_t i = 0; !nameTooLong_ && i < bytes.size(); ++i) {
    nameTooLong_ = !IsBlank(bytes[i]);
  }
}

LogLineParts LogLineStream::Finish() {
  LogLineParts parts;
  parts.isDownload = isDownload_;
  parts.markInField4 =
      field_ >= 4 && field4Size_ == kDownloadMarker.size() &&
      field4_ == kDownloadMarker;
  if (field_ >= 3) {
    // EntryDate reads no more than the first eleven bytes and whether the
    // field is longer; a long field keeps its first 16 and its last two,
    // so that no field longer than 16 bytes is taken for a shorter one.
    shownDate_ = date_;
    if (dateSize_ > kDateHeadKept + 2) {
      shownDate_.append(dateTail_, 2);
    } else if (dateSize_ > kDateHeadKept) {
      shownDate_.append(dateTail_ + 2 - (dateSize_ - kDateHeadKept),
                        dateSize_ - kDateHeadKept);
    }
    parts.dateField = shownDate_;
  }
  if (field_ >= 5) {
    // The record takes the name's first 12 bytes, which the lead and the
    // core hold in their order; the exclusion test trims to the core.
    shownName_ = nameLead_ + nameCore_;
    if (nameTooLong_) {
      shownName_.push_back('X');
    }
    parts.nameField = shownName_;
  }
  return parts;
}

}  // namespace vorlix
