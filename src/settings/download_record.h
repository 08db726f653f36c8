// Two fixed-size formats, packed with nothing between. A download record, as
// the scan hands it to the tally, is a file name's first 12 bytes padded with
// spaces ("DOOM2.ZIP   "; equal bytes, same file). A tally entry, as the spill
// files hold it, is a record and its downloads as int64, low byte first:
//   "DOOM2.ZIP   " 45 00 00 00 00 00 00 00   (69 downloads)
#ifndef VORLIX_SETTINGS_DOWNLOAD_RECORD_H_
#define VORLIX_SETTINGS_DOWNLOAD_RECORD_H_

#include <cstdint>

namespace vorlix {

// The bytes of a download record, and of a name in the tally.
inline constexpr uint16_t kRecordSize = 12;

// Where a tally entry's count starts, and the entry's size.
inline constexpr uint16_t kTallyCountOffset = kRecordSize;
inline constexpr uint16_t kTallyEntrySize = kTallyCountOffset + 8;

// Writes `count` as the 8 count bytes at `bytes`, low byte first.
inline void PutTallyCount(char* bytes, int64_t count) {
  const uint64_t value = static_cast<uint64_t>(count);
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<char>(value >> (8 * i));
  }
}

// Returns the count stored as the 8 bytes at `bytes`.
inline int64_t GetTallyCount(const char* bytes) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i]))
             << (8 * i);
  }
  return static_cast<int64_t>(value);
}

}  // namespace vorlix

#endif  // VORLIX_SETTINGS_DOWNLOAD_RECORD_H_
