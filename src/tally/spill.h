// The spilling merge of the tally: names that do not fit in memory go to
// private spill files as sorted runs of tally entries, which are merged
// into one table in name order (as a sort with a buffer size merges its
// runs), and that table is ranked by the record sort on the file, a page
// at a time, so that ranks 1 to `leading` come out exactly as the sort
// would leave them in memory.
#ifndef VORLIX_TALLY_SPILL_H_
#define VORLIX_TALLY_SPILL_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/posix/posix.h"
#include "tally/name_counter.h"

namespace vorlix {

// Makes a new private file with no name (the caller's choice of folder):
// returns an open descriptor for reading and writing, which the spill
// closes, or -1 with the error number.
using MakeSpillFile = std::function<posix::Result<int>()>;

// The sorted runs of a tally, in spill files made as they are needed.
class SpillRuns {
 public:
  // Runs whose merge and ranking hold at most `budgetBytes` of buffers.
  SpillRuns(MakeSpillFile makeFile, size_t budgetBytes);
  ~SpillRuns();
  SpillRuns(const SpillRuns&) = delete;
  SpillRuns& operator=(const SpillRuns&) = delete;

  // Writes the names of `counter` as a new run, in name order, and empties
  // the counter, which counts no more names. Several threads may add runs
  // at once.
  void Add(NameCounter& counter);

  // Returns whether no run was added.
  bool empty() const { return runs_.empty(); }

  // Returns 0, or the system's error number of the first spill file that
  // could not be made, written or read (EIO for one that ended early).
  int error() const { return error_.load(); }

  // Merges the runs into one table of entries in ascending name order, the
  // counts of a name that several runs hold added up, ranks it as
  // SortLeadingRecords ranks a table in memory (counts descending, ranks 1
  // to `leading` in order), puts those first `leading` entries (or all,
  // when there are fewer) in `top`, and returns the number of names.
  // REQUIRES: no Add() at the same time.
  int64_t MergeAndRank(int64_t leading, std::string& top);

 private:
  // `count` entries at byte `offset` of a spill file.
  struct Run {
    int64_t offset;
    int64_t count;
  };

  int NewFile();
  void Fail(int error);
  Run MergeInto(int from, const Run* runs, size_t count, int to,
                int64_t offset);
  void RankInMemory(int fd, const Run& table, int64_t leading,
                    std::string& top);
  void RankOnFile(int fd, const Run& table, int64_t leading, std::string& top);

  MakeSpillFile makeFile_;
  size_t budget_;
  std::mutex mutex_;  // guards the members below while runs are added
  int fd_ = -1;       // the file of the runs
  int64_t end_ = 0;   // its bytes handed out so far
  std::vector<Run> runs_;
  std::atomic<int> error_{0};
};

// Counts the `count` records at `records` in `counter`; each time it is
// full, writes its names as a run to `runs` and starts it anew within
// `budget` bytes.
void CountSpilling(std::unique_ptr<NameCounter>& counter, size_t budget,
                   SpillRuns& runs, const char* records, size_t count);

}  // namespace vorlix

#endif  // VORLIX_TALLY_SPILL_H_
