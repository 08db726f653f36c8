// The tally: each distinct name's downloads, counted as the scan's threads hand
// records over, ranked highest first within a memory budget (spilling).
#ifndef VORLIX_TALLY_TALLY_H_
#define VORLIX_TALLY_TALLY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "settings/download_record.h"
#include "settings/outcome.h"
#include "tally/spill.h"

namespace vorlix {

// The ranks that the ranking puts in order: those of the bulletin.
inline constexpr int64_t kRanksOrdered = 30;

// The most the tally's tables and buffers hold, all threads together.
inline constexpr size_t kTallyMemoryBytes = size_t{32} << 20;

// One ranked file.
struct TallyEntry {
  std::string_view name;  // the 12 bytes of its download records
  int64_t count = 0;      // how many records hold this name
};

// The ranking: min(tallyCount, kRanksOrdered) tally entries, rank 1 first.
struct TallyResult {
  std::string table;
  int64_t tallyCount = 0;   // distinct names
  int64_t recordCount = 0;  // records counted
};

// Returns entry `slot` (counted from 1) of the ranking.
// REQUIRES: 1 <= slot <= the entries in tally.table.
TallyEntry TallyEntryAt(const TallyResult& tally, int64_t slot);

// How a tally may use memory and threads.
struct TallyOptions {
  // The work file's name, for the outcome of a spill file that fails.
  std::string workPath;
  // Makes the spill files; without it, a tally needing one ends with ENOSPC.
  MakeSpillFile makeSpillFile;
  size_t memoryBytes = kTallyMemoryBytes;
  // Threads handing records over at once (1 to kMostThreads), numbered from 0.
  int threads = 1;
};

// Counts each name's downloads a block of records at a time and ranks them in
// the options' memory, whatever the names. Neither record order nor threads
// change the ranking: ties keep the record sort's order from name order.
class NameTally {
 public:
  explicit NameTally(TallyOptions options = {});
  ~NameTally();
  NameTally(const NameTally&) = delete;
  NameTally& operator=(const NameTally&) = delete;

  // Counts `count` records of kRecordSize bytes from `thread`; threads may add
  // at once, each thread's blocks one after another.
  // REQUIRES: 0 <= thread < the threads of the options.
  void Add(int thread, const char* records, size_t count);
  void Add(const char* records, size_t count) { Add(0, records, count); }

  // Counts `downloads` (>= 1) more of `name` as that many records from thread
  // 0 would, but not as records counted.
  void AddDownloads(const char* name, int64_t downloads);

  const TallyOptions& options() const { return options_; }

  // Puts the ranking so far in `result` and starts anew; returns GoOn(), or
  // kTempWriteFailedMessage naming the work file if a spill file failed.
  // REQUIRES: no Add() at the same time.
  Outcome Rank(TallyResult& result);

 private:
  class Counting;
  TallyOptions options_;
  std::unique_ptr<Counting> counting_;
};

}  // namespace vorlix

#endif  // VORLIX_TALLY_TALLY_H_
