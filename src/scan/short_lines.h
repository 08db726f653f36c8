// The fast way through log lines shorter than 64 bytes, most of a board's: one
// look at 64 bytes finds a line's end, its "(D)" and its commas, by bit masks.
#ifndef VORLIX_SCAN_SHORT_LINES_H_
#define VORLIX_SCAN_SHORT_LINES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vorlix {

// Where a download entry's date and name fields stand: its line `lineAt` bytes
// into the examined bytes, the fields at offsets in the line (size 0: none).
struct DownloadSpot {
  uint32_t lineAt;
  uint8_t dateAt;
  uint8_t dateSize;
  uint8_t nameAt;
  uint8_t nameSize;
};

// Bytes read from any line's start, which must be readable past those given.
inline constexpr size_t kShortLineReach = 66;

// Whether field 4 of the short line at `line` is "(D)", from its `spot`:
// "U,T,12-20-94,(D),DOOM2.ZIP,1". Reads no further than the line end.
inline bool MarkInField4(const char* line, const DownloadSpot& spot) {
  if (spot.dateAt == 0) {
    return false;  // fewer than three fields
  }
  const size_t fourth = spot.dateAt + spot.dateSize + size_t{1};
  if (line[fourth - 1] != ',' || std::memcmp(line + fourth, "(D)", 3) != 0) {
    return false;
  }
  if (spot.nameAt != 0) {
    return spot.nameAt == fourth + 4;  // the comma right behind it
  }
  // The last field: the text ends behind it, perhaps with the 1Ah mark.
  const size_t behind = fourth + 3;
  const char end = line[behind] == '\x1A' ? line[behind + 1] : line[behind];
  return end == '\r' || end == '\n';
}

// The signature of the examiners below.
using ShortLinesExaminer = size_t (*)(const char* bytes, size_t size,
                                      DownloadSpot* spots, size_t capacity,
                                      size_t& found, size_t& lines);

// Examines up to `capacity` (at most 1 << 16) lines at the front of the `size`
// `bytes` by the rules of LineEndLength and ExamineLogLine, stopping at a line
// whose end lies past its first 64 bytes or past `size`, or is a CR whose next
// byte does. Stores each download entry's spot in `spots` and their count in
// `found`, sets `lines` to the lines examined and returns their bytes. Runs
// ChosenExaminer(), chosen at the first call.
size_t ExamineShortLines(const char* bytes, size_t size, DownloadSpot* spots,
                         size_t capacity, size_t& found, size_t& lines);

// Whether this build has the x86-64 examiners (not with VORLIX_PORTABLE).
#if VORLIX_X86_VECTORS
inline constexpr bool kX86Examiners = true;
#else
inline constexpr bool kX86Examiners = false;
#endif

// The same on 64-bit words within a register, for any processor.
size_t ExamineShortLinesPortable(const char* bytes, size_t size,
                                 DownloadSpot* spots, size_t capacity,
                                 size_t& found, size_t& lines);

// The same with 16-byte vectors; defined only where kX86Examiners is true.
size_t ExamineShortLinesSse2(const char* bytes, size_t size,
                             DownloadSpot* spots, size_t capacity,
                             size_t& found, size_t& lines);
// The same with 32-byte vectors, where kX86Examiners; call only if HaveAvx2().
size_t ExamineShortLinesAvx2(const char* bytes, size_t size,
                             DownloadSpot* spots, size_t capacity,
                             size_t& found, size_t& lines);
// Returns whether the processor runs the AVX2 one; only where kX86Examiners.
bool HaveAvx2();

// An examiner with a name to show it by.
struct NamedExaminer {
  const char* name;
  ShortLinesExaminer examine;
};

// Returns the examiners this build has and the processor runs, the fastest
// last: "portable", then on x86-64 "sse2" and, where HaveAvx2(), "avx2".
std::vector<NamedExaminer> AvailableExaminers();

// Returns the available examiner that VORLIX_EXAMINER names, or the fastest
// when it is unset or names none of them.
NamedExaminer ChosenExaminer();

}  // namespace vorlix

#endif  // VORLIX_SCAN_SHORT_LINES_H_
