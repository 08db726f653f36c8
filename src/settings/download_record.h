// The download record and the tally entry: the two fixed-size formats that
// the work file and the tally's spill files hold, one after the other with
// nothing between them.
//
// A download record is the first 12 bytes of a download's file name,
// padded with spaces: "DOOM2.ZIP   ". Two records name the same file when
// their 12 bytes are equal.
//
// A tally entry is the 12 name bytes of a record and then the number of
// its downloads as a 64-bit signed integer, low byte first: 20 bytes.
//   "DOOM2.ZIP   " 45 00 00 00 00 00 00 00   (69 downloads)
#ifndef VORLIX_SETTINGS_DOWNLOAD_RECORD_H_
#define VORLIX_SETTINGS_DOWNLOAD_RECORD_H_

#include <cstdint>

namespace vorlix {

// The bytes of a download record, and of a name in the tally.
inline constexpr uint16_t kRecordSize = 12;

// Where the count of a tally entry starts, and the entry's size.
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
