// The tally's entry points: the work file's tally and the one in memory,
// and the ranking of their counters, in memory when it fits and through
// the spill runs otherwise.
#include "tally/tally.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "support/record_sort.h"
#include "support/threads.h"
#include "tally/name_counter.h"
#include "tally/tally_threads.h"

namespace vorlix {
namespace {

// The reason given for a work file that ended before its last record.
constexpr std::string_view kEndedEarlyReason = "ended before its last record";

// Ranks the names of `counters`, each holding names that order before
// those of the next one, in memory, and empties them.
void RankInMemory(Counters& counters, TallyResult& result) {
  // Ascending name order first: the order in which equal counts come out
  // of the ranking depends on it. The parts' entries, each part in name
  // order, follow one another.
  std::vector<size_t> offsets{0};
  for (const std::unique_ptr<NameCounter>& part : counters) {
    part->DropPlaces();  // before the entries take their room
    offsets.push_back(offsets.back() + part->size() * kTallyEntrySize);
  }
  result.tallyCount = static_cast<int64_t>(offsets.back() / kTallyEntrySize);
  std::string entries(offsets.back(), ' ');
  RunOnThreads(static_cast<int>(counters.size()), [&](int k) {
    const size_t at = static_cast<size_t>(k);
    counters[at]->TakeEntriesInNameOrder(entries.data() + offsets[at]);
  });
  counters.clear();
  SortLeadingRecords(entries.data(),
                     result.tallyCount,
                     kRanksOrdered,
                     kDescending,
                     kTallyEntrySize,
                     kTallyCountOffset,
                     kKeyInt64);
  entries.resize(
      static_cast<size_t>(std::min(result.tallyCount, kRanksOrdered)) *
      kTallyEntrySize);
  entries.shrink_to_fit();
  result.table = std::move(entries);
}

// Ranks the names of `counters` (as RankInMemory orders them) and of the
// runs, in memory when no name was spilled and the entries fit in
// `budget`, through the runs otherwise; empties both.
void RankCounters(Counters& counters, SpillRuns& runs, size_t budget,
                  TallyResult& result) {
  size_t needed = 0;
  for (const std::unique_ptr<NameCounter>& counter : counters) {
    needed += counter->RankingBytes();
  }
  if (runs.empty() && needed <= budget) {
    RankInMemory(counters, result);
    return;
  }
  for (std::unique_ptr<NameCounter>& counter : counters) {
    runs.Add(*counter);
    counter.reset();
  }
  counters.clear();
  result.tallyCount = runs.MergeAndRank(kRanksOrdered, result.table);
}

Outcome SpillOutcome(const SpillRuns& runs, const std::string& workPath) {
  if (runs.error() == 0) {
    return GoOn();
  }
  return EndWith(
      kTempWriteFailedMessage, ExitWriteFailed, workPath, runs.error());
}

}  // namespace

TallyEntry TallyEntryAt(const TallyResult& tally, int64_t slot) {
  const char* entry =
      tally.table.data() + static_cast<size_t>(slot - 1) * kTallyEntrySize;
  return {std::string_view(entry, kRecordSize),
          GetTallyCount(entry + kTallyCountOffset)};
}

NameTally::NameTally(TallyOptions options)
    : options_(std::move(options)),
      counter_(std::make_unique<NameCounter>(options_.memoryBytes)),
      runs_(std::make_unique<SpillRuns>(options_.makeSpillFile,
                                        options_.memoryBytes)) {}

NameTally::~NameTally() = default;

void NameTally::Add(const char* records, size_t count) {
  recordCount_ += static_cast<int64_t>(count);
  CountSpilling(counter_, options_.memoryBytes, *runs_, records, count);
}

void NameTally::AddDownloads(const char* name, int64_t downloads) {
  counter_->AddDownloads(name, downloads);
}

Outcome NameTally::Rank(TallyResult& result) {
  result = TallyResult();
  result.recordCount = recordCount_;
  Counters counters;
  counters.push_back(std::move(counter_));
  RankCounters(counters, *runs_, options_.memoryBytes, result);
  Outcome outcome = SpillOutcome(*runs_, options_.workPath);
  counter_ = std::make_unique<NameCounter>(options_.memoryBytes);
  runs_ =
      std::make_unique<SpillRuns>(options_.makeSpillFile, options_.memoryBytes);
  recordCount_ = 0;
  return outcome;
}

Outcome TallyDownloads(FileHandle workFile, const TallyOptions& options,
                       TallyResult& result) {
  result = TallyResult();
  const int64_t size = FileSize(workFile);
  if (size < 0) {
    const int error = LastSystemError();
    CloseFile(workFile);
    return EndWith(kTempWriteFailedMessage,
                   ExitWriteFailed,
                   options.workPath,
                   error != 0 ? error : EBADF);
  }
  int threads = options.threads;
  if (threads == 0) {
    threads =
        size >= ThreadMinBytes(kTallyThreadMinBytes) ? UsableThreads() : 1;
  }
  threads = std::clamp(threads, 1, kMostThreads);
  const int64_t recordCount = size / kRecordSize;  // a part is dropped
  SpillRuns runs(options.makeSpillFile, options.memoryBytes);
  Counters counters;
  const int read =
      threads == 1
          ? CountOnOneThread(
                workFile, recordCount, options.memoryBytes, runs, counters)
          : CountOnThreads(workFile,
                           recordCount,
                           threads,
                           options.memoryBytes,
                           runs,
                           counters);
  CloseFile(workFile);
  if (read != 0) {
    Outcome outcome = EndWith(kTempWriteFailedMessage,
                              ExitWriteFailed,
                              options.workPath,
                              read == kReadEndedEarly ? 0 : read);
    if (read == kReadEndedEarly) {
      outcome.reason = kEndedEarlyReason;
    }
    return outcome;
  }
  result.recordCount = recordCount;
  RankCounters(counters, runs, options.memoryBytes, result);
  return SpillOutcome(runs, options.workPath);
}

}  // namespace vorlix
