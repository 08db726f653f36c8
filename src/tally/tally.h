// The tally and ranking: counts the downloads of each distinct name as the
// scan's threads hand their records over, and ranks the names by their
// counts, highest first, within a memory budget: names that do not fit go
// to spill files and are merged.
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

// The memory that the tally's tables and buffers hold at most, all threads
// together (each thread's stack aside).
inline constexpr size_t kTallyMemoryBytes = size_t{32} << 20;

// One ranked file.
struct TallyEntry {
  std::string_view name;  // the 12 bytes of its download records
  int64_t count = 0;      // how many records hold this name
};

// The ranking: the first ranks, as tally entries of kTallyEntrySize bytes,
// most downloaded first, and how many names there are in all.
struct TallyResult {
  // min(tallyCount, kRanksOrdered) entries, ranks 1 on, one after another.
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
  // Makes the private files that names beyond the budget go to; without
  // it, a tally that needs one ends with ENOSPC.
  MakeSpillFile makeSpillFile;
  // The most bytes of tables and buffers, as kTallyMemoryBytes.
  size_t memoryBytes = kTallyMemoryBytes;
  // The threads that hand records over at the same time (1 to
  // kMostThreads), each with its own number, 0 to threads - 1.
  int threads = 1;
};

// Counts the downloads of each distinct name, a block of records at a
// time, and ranks the names; memory stays within the budget of its
// options, whatever the number of names. The order of the records, and
// which thread hands over which, never changes the ranking: files with
// equal counts keep the order that the record sort gives them from
// ascending name order, whether the names fit in memory or not.
//
// On one thread the records go straight to one counter. On several, each
// thread counts into a small table of its own (at most 8,191 names, which
// stays in the cache) and, when that is full and at the end, adds its
// counts to the parts of the names, each part holding the names whose
// first two bytes lie in its own range (chosen from the names of the
// first table handed over) behind a lock of its own; a part that is full
// goes to the spill runs as a sorted run. A thread whose table filled with
// fewer than two records a name hands its records to their parts from
// then on, a few thousand at a time.
class NameTally {
 public:
  explicit NameTally(TallyOptions options = {});
  ~NameTally();
  NameTally(const NameTally&) = delete;
  NameTally& operator=(const NameTally&) = delete;

  // Counts the `count` records of kRecordSize bytes at `records`, handed
  // over by thread `thread`; the records of different threads may come at
  // the same time, those of one thread one block after another.
  // REQUIRES: 0 <= thread < the threads of the options.
  void Add(int thread, const char* records, size_t count);
  void Add(const char* records, size_t count) { Add(0, records, count); }

  // Counts `downloads` (at least 1) more downloads of the kRecordSize
  // bytes at `name`, as that many records of it from thread 0 would,
  // without adding to the records counted.
  void AddDownloads(const char* name, int64_t downloads);

  const TallyOptions& options() const { return options_; }

  // Puts the ranking of the names counted so far in `result` and starts
  // the tally anew. Returns GoOn(), or the outcome that ends the run with
  // kTempWriteFailedMessage, naming the work file, when a spill file could
  // not be made, written or read.
  // REQUIRES: no Add() at the same time.
  Outcome Rank(TallyResult& result);

 private:
  class Counting;
  TallyOptions options_;
  std::unique_ptr<Counting> counting_;
};

}  // namespace vorlix

#endif  // VORLIX_TALLY_TALLY_H_
