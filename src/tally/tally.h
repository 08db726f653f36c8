// The tally and ranking: counts the downloads of each distinct name in the
// work file and ranks the names by their counts, highest first.
#ifndef VORLIX_TALLY_TALLY_H_
#define VORLIX_TALLY_TALLY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_services.h"

namespace vorlix {

// A tally entry is 12 name bytes and then the count as a 64-bit signed
// integer, low byte first, so that any number of downloads is counted and
// the ranking compares the true counts.
inline constexpr uint16_t kTallyNameSize = 12;
inline constexpr uint16_t kTallyCountOffset = 12;
inline constexpr uint16_t kTallyEntrySize = 20;

// The ranks that the ranking puts in order: those of the bulletin.
inline constexpr int64_t kRanksOrdered = 30;

// One ranked file.
struct TallyEntry {
  std::string_view name;  // the 12 bytes of its download records
  int64_t count = 0;      // how many records hold this name
};

// The ranking: entries of kTallyEntrySize bytes, most downloaded first.
// Ranks 1 to kRanksOrdered are in order; the entries behind them hold the
// other names in no promised order.
struct TallyResult {
  std::string table;        // tallyCount entries, one after the other
  int64_t tallyCount = 0;   // distinct names
  int64_t recordCount = 0;  // whole records in the work file
};

// Returns entry `slot` (counted from 1) of the ranking.
// REQUIRES: 1 <= slot <= tally.tallyCount.
TallyEntry TallyEntryAt(const TallyResult& tally, int64_t slot);

// The smallest work file, in bytes, that is counted on more than one
// thread (VORLIX_THREAD_MIN_BYTES sets another, for tests).
inline constexpr int64_t kTallyThreadMinBytes = int64_t{8} << 20;

class NameCounter;  // the counts of the names, kept in tally.cc

// Counts the downloads of each distinct name, a block of records at a time,
// and ranks the names; memory grows with the names, not with the records.
// The order of the records never changes the ranking.
class NameTally {
 public:
  NameTally();
  ~NameTally();
  NameTally(const NameTally&) = delete;
  NameTally& operator=(const NameTally&) = delete;

  // Counts the `count` records of kTallyNameSize bytes at `records`.
  void Add(const char* records, size_t count);

  // Counts `downloads` (at least 1) more downloads of the kTallyNameSize
  // bytes at `name`, as that many records of it would, without adding to
  // the records counted.
  void AddDownloads(const char* name, int64_t downloads);

  // Returns the ranking of the names counted so far, as TallyDownloads
  // gives it for a work file holding the same records, and starts the
  // tally anew, so that its memory goes to the ranking.
  TallyResult Rank();

 private:
  std::unique_ptr<NameCounter> counter_;
  int64_t recordCount_ = 0;
};

// Reads every record of the open work file, closes it, and ranks the
// names. Files with equal counts keep the order that the record sort gives
// them from ascending name order. A work file that cannot be read gives an
// empty ranking; records that a failed read did not bring are not counted.
// A work file of kTallyThreadMinBytes or more is counted on UsableThreads()
// threads.
TallyResult TallyDownloads(FileHandle workFile);

// The same on `threads` threads (1 to kMostThreads), whatever the size of
// the work file. Where the names are few, each thread counts a range of
// the records and the counts are added up; where they are many, each
// thread reads every record and counts the names whose first two bytes lie
// in its own part, chosen from the first records so that the parts get
// about as many records. The ranking is the same either way.
TallyResult TallyDownloads(FileHandle workFile, int threads);

}  // namespace vorlix

#endif  // VORLIX_TALLY_TALLY_H_
