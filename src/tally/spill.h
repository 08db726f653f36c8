// The tally's spill: names beyond memory go to private files as sorted runs
// of tally entries, merged into one table in name order and ranked on file a
// page at a time, ranks 1 to `leading` exactly as the sort in memory.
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

// Makes a nameless private file in the caller's folder: a read-write
// descriptor, which the spill closes, or -1 with the error number.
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

  // Merges the runs by name, adding up a name's counts, ranks the table as
  // SortLeadingRecords does in memory, puts its first `leading` entries (or
  // all) in `top`, and returns the number of names.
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
  void RankOnFile(int fd, const Run& table, int64_t leading, std::string& top);

  MakeSpillFile makeFile_;
  size_t budget_;
  std::mutex mutex_;  // guards the members below while runs are added
  int fd_ = -1;       // the file of the runs
  int64_t end_ = 0;   // its bytes handed out so far
  std::vector<Run> runs_;
  std::atomic<int> error_{0};
};

// Counts the `count` records (tally entries when `entries`) at `records` in
// `counter`; each time it is full, writes its names as a run to `runs` and
// starts it anew within `budget` bytes.
void CountSpilling(std::unique_ptr<NameCounter>& counter, size_t budget,
                   SpillRuns& runs, const char* records, size_t count,
                   bool entries = false);

// Ranks the `count` tally entries at `entries` as SortLeadingRecords does,
// count descending, ranks 1 to `leading` in order.
void RankEntries(char* entries, int64_t count, int64_t leading);

// The same, and keeps only the first `leading` entries.
void RankEntries(std::string& entries, int64_t count, int64_t leading);

}  // namespace vorlix

#endif  // VORLIX_TALLY_SPILL_H_
