// The fuzzer's coverage counters: one byte per edge of the instrumented
// code, in one block that the linker bounds. A target that runs code in a
// forked child copies the child's counters back through these, since the
// child counts in its own copy of the block.
#ifndef VORLIX_FUZZ_COVERAGE_COUNTERS_H_
#define VORLIX_FUZZ_COVERAGE_COUNTERS_H_

#include <cstddef>
#include <cstdint>

namespace vorlix::fuzz {

// Returns the first counter of the block.
uint8_t* CoverageCounters();

// Returns the number of counters in the block.
size_t CoverageCounterCount();

}  // namespace vorlix::fuzz

#endif  // VORLIX_FUZZ_COVERAGE_COUNTERS_H_
