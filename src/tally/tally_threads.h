// The tally's ways of reading the work file: on one thread, or on several
// that count ranges of the records (where the names are few) or parts of
// the names (where they are many). Each counter stays within its share of
// the budget, and hands its names to the spill runs when it is full.
#ifndef VORLIX_TALLY_TALLY_THREADS_H_
#define VORLIX_TALLY_TALLY_THREADS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "support/file_handles.h"
#include "tally/name_counter.h"
#include "tally/spill.h"

namespace vorlix {

// What ReadRecords returns for a work file that ended before its records.
inline constexpr int kReadEndedEarly = -1;

// The counters of a tally, each holding names that order before those of
// the next one.
using Counters = std::vector<std::unique_ptr<NameCounter>>;

// Reads the records `first` to `end` - 1 (counted from 0) of the work file
// a block at a time and hands each block to `take(records, count)`, until
// `take` returns false. Returns 0, the system's error number of a read
// that failed, or kReadEndedEarly.
int ReadRecords(FileHandle workFile, int64_t first, int64_t end,
                const std::function<bool(const char*, size_t)>& take);

// Counts the `count` records at `records` in `counter`; each time it is
// full, writes its names as a run to `runs` and starts it anew within
// `budget` bytes.
void CountSpilling(std::unique_ptr<NameCounter>& counter, size_t budget,
                   SpillRuns& runs, const char* records, size_t count);

// Counts the `recordCount` records in one counter of `budget` bytes.
// Returns what ReadRecords returned.
int CountOnOneThread(FileHandle workFile, int64_t recordCount, size_t budget,
                     SpillRuns& runs, Counters& counters);

// Counts the records on `threads` threads, by ranges when the first records
// hold few names and by parts of the names otherwise, each thread within
// `budget` / `threads` bytes. Returns what ReadRecords returned.
int CountOnThreads(FileHandle workFile, int64_t recordCount, int threads,
                   size_t budget, SpillRuns& runs, Counters& counters);

}  // namespace vorlix

#endif  // VORLIX_TALLY_TALLY_THREADS_H_
