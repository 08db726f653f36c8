// The tally and ranking: counts the downloads of each distinct name in the
// work file and ranks the names by their counts, highest first, within a
// memory budget: names that do not fit go to spill files and are merged.
#ifndef VORLIX_TALLY_TALLY_H_
#define VORLIX_TALLY_TALLY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "settings/download_record.h"
#include "settings/outcome.h"
#include "support/file_services.h"
#include "tally/spill.h"

namespace vorlix {

// The ranks that the ranking puts in order: those of the bulletin.
inline constexpr int64_t kRanksOrdered = 30;

// The memory that the tally's tables and buffers hold at most, all threads
// together (each thread's stack and read buffers aside).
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
  int64_t recordCount = 0;  // whole records in the work file
};

// Returns entry `slot` (counted from 1) of the ranking.
// REQUIRES: 1 <= slot <= the entries in tally.table.
TallyEntry TallyEntryAt(const TallyResult& tally, int64_t slot);

// The smallest work file, in bytes, that is counted on more than one
// thread (VORLIX_THREAD_MIN_BYTES sets another, for tests).
inline constexpr int64_t kTallyThreadMinBytes = int64_t{8} << 20;

// How a tally may use memory and threads.
struct TallyOptions {
  // The work file's name, for the outcome of a read that fails.
  std::string workPath;
  // Makes the private files that names beyond the budget go to; without
  // it, a tally that needs one ends with ENOSPC.
  MakeSpillFile makeSpillFile;
  // The most bytes of tables and buffers, as kTallyMemoryBytes.
  size_t memoryBytes = kTallyMemoryBytes;
  // The threads to count on (1 to kMostThreads), or 0: UsableThreads()
  // for a work file of kTallyThreadMinBytes or more, one for a smaller one.
  int threads = 0;
};

class NameCounter;

// Counts the downloads of each distinct name, a block of records at a time,
// and ranks the names; memory stays within the budget of its options,
// whatever the number of names. The order of the records never changes
// the ranking.
class NameTally {
 public:
  explicit NameTally(TallyOptions options = {});
  ~NameTally();
  NameTally(const NameTally&) = delete;
  NameTally& operator=(const NameTally&) = delete;

  // Counts the `count` records of kRecordSize bytes at `records`.
  void Add(const char* records, size_t count);

  // Counts `downloads` (at least 1) more downloads of the kRecordSize
  // bytes at `name`, as that many records of it would, without adding to
  // the records counted.
  void AddDownloads(const char* name, int64_t downloads);

  // Puts the ranking of the names counted so far in `result`, as
  // TallyDownloads gives it for a work file holding the same records, and
  // starts the tally anew. Returns GoOn(), or the outcome of a spill file
  // that could not be made, written or read.
  Outcome Rank(TallyResult& result);

 private:
  TallyOptions options_;
  std::unique_ptr<NameCounter> counter_;
  std::unique_ptr<SpillRuns> runs_;
  int64_t recordCount_ = 0;
};

// Reads every record of the open work file, closes it, and puts the
// ranking of the names in `result`. Files with equal counts keep the order
// that the record sort gives them from ascending name order, whether the
// names fit in memory or not. Returns GoOn(), or, when the work file
// cannot be read to its end or a spill file cannot be made, written or
// read, the outcome that ends the run with kTempWriteFailedMessage. Where
// the names are few, each thread counts a range of the records and the
// counts are added up; where they are many, each thread reads every record
// and counts the names whose first two bytes lie in its own part, chosen
// from the first records so that the parts get about as many records. The
// ranking is the same either way.
Outcome TallyDownloads(FileHandle workFile, const TallyOptions& options,
                       TallyResult& result);

}  // namespace vorlix

#endif  // VORLIX_TALLY_TALLY_H_
