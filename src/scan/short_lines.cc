// Chooses the examiner of short lines: on x86-64 the vector ones, the
// 32-byte one where the processor has it; elsewhere the portable one.
// VORLIX_EXAMINER may name another that the processor runs.
#include "scan/short_lines.h"

#include <cstdlib>
#include <string_view>

namespace vorlix {

size_t ExamineShortLines(const char* bytes, size_t size, DownloadSpot* spots,
                         size_t capacity, size_t& found, size_t& lines) {
  // Chosen once, at the first call: the environment does not change
  // during a run.
  static const ShortLinesExaminer examine = ChosenExaminer().examine;
  return examine(bytes, size, spots, capacity, found, lines);
}

std::vector<NamedExaminer> AvailableExaminers() {
  std::vector<NamedExaminer> examiners = {
      {"portable", ExamineShortLinesPortable}};
  if constexpr (kX86Examiners) {
    examiners.push_back({"sse2", ExamineShortLinesSse2});
    if (HaveAvx2()) {
      examiners.push_back({"avx2", ExamineShortLinesAvx2});
    }
  }
  return examiners;
}

NamedExaminer ChosenExaminer() {
  const std::vector<NamedExaminer> examiners = AvailableExaminers();
  const char* const asked = std::getenv("VORLIX_EXAMINER");
  if (asked != nullptr) {
    for (const NamedExaminer& examiner : examiners) {
      if (std::string_view(asked) == examiner.name) {
        return examiner;
      }
    }
  }
  return examiners.back();  // the fastest
}

}  // namespace vorlix
