// Chooses the examiner of short lines: on x86-64 the vector ones, the
// 32-byte one where the processor has it; elsewhere the portable one.
#include "scan/short_lines.h"

namespace vorlix {

size_t ExamineShortLines(const char* bytes, size_t size, DownloadSpot* spots,
                         size_t capacity, size_t& found, size_t& lines) {
  if constexpr (kX86Examiners) {
    return HaveAvx2()
               ? ExamineShortLinesAvx2(bytes, size, spots, capacity, found, lines)
               : ExamineShortLinesSse2(
                     bytes, size, spots, capacity, found, lines);
  } else {
    return ExamineShortLinesPortable(
        bytes, size, spots, capacity, found, lines);
  }
}

std::vector<NamedExaminer> AvailableExaminers() {
  std::vector<NamedExaminer> examiners = {
      {"portable", ExamineShortLinesPortable}};
  if constexpr (kX86Examiners) {
    examiners.push_back({"16-byte", ExamineShortLinesSse2});
    if (HaveAvx2()) {
      examiners.push_back({"32-byte", ExamineShortLinesAvx2});
    }
  }
  return examiners;
}

}  // namespace vorlix
