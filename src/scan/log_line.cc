#include "scan/log_line.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "settings/download_record.h"
#include "support/text/byte_search.h"

#if VORLIX_X86_VECTORS
#include <emmintrin.h>
#endif

namespace vorlix {
namespace {

constexpr std::string_view kDownloadMarker = "(D)";
constexpr size_t kHeadSize = 64;

// Where the bytes that the scan looks for stand among a line's first 64
// bytes: bit i of each mask is set when byte i is that byte.
struct HeadMasks {
  uint64_t commas = 0;
  uint64_t opens = 0;   // "("
  uint64_t dees = 0;    // "D"
  uint64_t closes = 0;  // ")"
};

// The masks of the `size` bytes at `at` (at most 64), a byte at a time.
HeadMasks MasksOfBytes(const char* at, size_t size) {
  HeadMasks masks;
  for (size_t i = 0; i < size; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    masks.commas |= at[i] == ',' ? bit : 0;
    masks.opens |= at[i] == '(' ? bit : 0;
    masks.dees |= at[i] == 'D' ? bit : 0;
    masks.closes |= at[i] == ')' ? bit : 0;
  }
  return masks;
}

#if VORLIX_X86_VECTORS
// Bit i is set where byte i of the 16 bytes of `block` equals `value`.
inline uint64_t BlockMask(__m128i block, char value) {
  return static_cast<uint16_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(value))));
}

// The masks of the 16 bytes at `at`, with one 16-byte vector.
inline HeadMasks MasksOfBlock(const char* at) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return {BlockMask(block, ','), BlockMask(block, '('), BlockMask(block, 'D'),
          BlockMask(block, ')')};
}
#else
// The masks of the 16 bytes at `at`, a byte at a time.
inline HeadMasks MasksOfBlock(const char* at) { return MasksOfBytes(at, 16); }
#endif

HeadMasks MasksOfHead(const char* bytes, size_t size) {
  HeadMasks masks;
  if (size < 16) {
    return MasksOfBytes(bytes, size);
  }
  for (size_t offset = 0; offset < size && offset < kHeadSize; offset += 16) {
    // A last, partial block is read as the 16 bytes that end the line, and
    // the bytes already looked at are shifted out of its masks.
    const size_t start = size - offset >= 16 ? offset : size - 16;
    const size_t seen = offset - start;
    const HeadMasks block = MasksOfBlock(bytes + start);
    masks.commas |= (block.commas >> seen) << offset;
    masks.opens |= (block.opens >> seen) << offset;
    masks.dees |= (block.dees >> seen) << offset;
    masks.closes |= (block.closes >> seen) << offset;
  }
  return masks;
}

bool HasFiveBits(uint64_t bits) {
  for (int i = 0; i < 4; ++i) {
    bits &= bits - 1;
  }
  return bits != 0;
}

// The parts of a line found one delimiter at a time: for lines whose first
// 64 bytes do not hold all that is needed.
LogLineParts ExamineSlowly(std::string_view line) {
  LogLineParts parts;
  parts.isDownload = line.find(kDownloadMarker) != std::string_view::npos;
  const char* start = line.data();
  const char* const end = line.data() + line.size();
  for (int field = 1; field <= 5; ++field) {
    const char* const at = FindByte(start, end, ',');
    if (field == 3) {
      parts.dateField = std::string_view(start, static_cast<size_t>(at - start));
    } else if (field == 4) {
      parts.markInField4 =
          std::string_view(start, static_cast<size_t>(at - start)) ==
          kDownloadMarker;
    } else if (field == 5) {
      parts.nameField = std::string_view(start, static_cast<size_t>(at - start));
    }
    if (at == end) {
      break;
    }
    start = at + 1;
  }
  return parts;
}

}  // namespace

LogLineParts ExamineLogLine(std::string_view line) {
  const size_t size = line.size();
  const HeadMasks masks = MasksOfHead(line.data(), size);
  uint64_t commas = masks.commas;
  if (size > kHeadSize && !HasFiveBits(commas)) {
    return ExamineSlowly(line);  // a field ends beyond the first 64 bytes
  }
  LogLineParts parts;
  // "(D)" starts where "(" is followed by "D" and then ")".
  parts.isDownload =
      (masks.opens & (masks.dees >> 1) & (masks.closes >> 2)) != 0 ||
      (size > kHeadSize &&
       line.find(kDownloadMarker, kHeadSize - 2) != std::string_view::npos);
  // The first five commas, or the end of the line where there are fewer.
  auto nextComma = [&commas, size] {
    const size_t at =
        commas == 0 ? size : static_cast<size_t>(__builtin_ctzll(commas));
    commas &= commas - 1;
    return at;
  };
  nextComma();
  const size_t second = nextComma();
  const size_t third = nextComma();
  const size_t fourth = nextComma();
  const size_t fifth = nextComma();
  if (second < size) {
    parts.dateField = std::string_view(line.data() + second + 1, third - second - 1);
  }
  if (third < size) {
    parts.markInField4 =
        line.substr(third + 1, fourth - third - 1) == kDownloadMarker;
  }
  if (fourth < size) {
    parts.nameField = std::string_view(line.data() + fourth + 1, fifth - fourth - 1);
  }
  return parts;
}

namespace {

constexpr size_t kDateHeadKept = 16;
constexpr size_t kNameLeadKept = kRecordSize;

bool IsBlank(char c) { return c == ' ' || c == '\0'; }

}  // namespace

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
