// The fast way through a buffer of log lines: most lines of a board's log
// are shorter than 64 bytes, so one look at 64 bytes finds a line's end,
// its download marker and its commas all at once, from bit masks.
#ifndef VORLIX_SCAN_SHORT_LINES_H_
#define VORLIX_SCAN_SHORT_LINES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vorlix {

// Where the date and name fields of a download entry stand: the line
// starts `lineAt` bytes into the examined bytes, the fields at offsets
// within the line. A missing field has size 0.
struct DownloadSpot {
  uint32_t lineAt;
  uint8_t dateAt;
  uint8_t dateSize;
  uint8_t nameAt;
  uint8_t nameSize;
};

// The examiners read this many bytes from the start of any line, which
// must be readable even behind the end of the bytes given.
inline constexpr size_t kShortLineReach = 66;

// Whether field 4 of the short line at `line` is "(D)", from where its
// spot puts fields 3 and 5: "U,T,12-20-94,(D),DOOM2.ZIP,1". Reads no
// further than the line end behind the text, within kShortLineReach.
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

// Examines the lines at the front of the `size` bytes at `bytes` with the
// line end of the line readers (LineEndLength: CR LF, CR or LF; a 1Ah that
// ends the text is dropped) and the rule of ExamineLogLine, up to
// `capacity` lines (at most 1 << 16). Stops early at the first line whose
// line end is not among its first 64 bytes, or not among the `size`, or is
// a CR whose next byte is not. Stores a spot for each download entry in
// `spots`, their number in `found`, the number of lines examined in
// `lines`, and returns the bytes of the lines examined. Uses the examiner
// of ChosenExaminer(), chosen at the first call.
size_t ExamineShortLines(const char* bytes, size_t size, DownloadSpot* spots,
                         size_t capacity, size_t& found, size_t& lines);

// Whether this build has the x86-64 examiners below: CMake builds them for
// an x86-64 target unless VORLIX_PORTABLE is set.
#if VORLIX_X86_VECTORS
inline constexpr bool kX86Examiners = true;
#else
inline constexpr bool kX86Examiners = false;
#endif

// The same on 64-bit words within a register, for any processor.
size_t ExamineShortLinesPortable(const char* bytes, size_t size,
                                 DownloadSpot* spots, size_t capacity,
                                 size_t& found, size_t& lines);

// The same with 16-byte vectors, which every x86-64 processor has; defined
// only where kX86Examiners is true.
size_t ExamineShortLinesSse2(const char* bytes, size_t size,
                             DownloadSpot* spots, size_t capacity,
                             size_t& found, size_t& lines);
// The same with 32-byte vectors; defined only where kX86Examiners is true,
// and only for a processor that has them (HaveAvx2() is true).
size_t ExamineShortLinesAvx2(const char* bytes, size_t size,
                             DownloadSpot* spots, size_t capacity,
                             size_t& found, size_t& lines);
// Returns whether the processor runs ExamineShortLinesAvx2; defined only
// where kX86Examiners is true.
bool HaveAvx2();

// An examiner with a name to show it by.
struct NamedExaminer {
  const char* name;
  ShortLinesExaminer examine;
};

// Returns every examiner that this build has and the processor runs, the
// portable one first and the fastest last, so that tests check each
// against the same cases: "portable", then on x86-64 "sse2" and, where
// HaveAvx2() is true, "avx2".
std::vector<NamedExaminer> AvailableExaminers();

// Returns the examiner of AvailableExaminers() that the environment
// variable VORLIX_EXAMINER names, so that a whole run can be made with
// each; the fastest when it is unset or names none of them (an unknown
// name, or one that this build or processor lacks).
NamedExaminer ChosenExaminer();

}  // namespace vorlix

#endif  // VORLIX_SCAN_SHORT_LINES_H_
