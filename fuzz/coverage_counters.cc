// Built without coverage instrumentation: naming the block's bounds in an
// instrumented file stops the fuzzer from finding its counters at all.
#include "coverage_counters.h"

extern "C" uint8_t __start___sancov_cntrs[];
extern "C" uint8_t __stop___sancov_cntrs[];

namespace vorlix::fuzz {

uint8_t* CoverageCounters() {
  return __start___sancov_cntrs;
}

size_t CoverageCounterCount() {
  return static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
}

}  // namespace vorlix::fuzz
