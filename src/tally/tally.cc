// The tally's counting, on one thread or on several through tables of
// their own and the parts of the names, and the ranking of its counters, in
// memory when it fits and through the spill runs otherwise.
#include "tally/tally.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "support/process/threads.h"
#include "tally/name_counter.h"

namespace vorlix {
namespace {

// The counters of a tally, each holding names that order before those of
// the next one.
using Counters = std::vector<std::unique_ptr<NameCounter>>;

// The most bytes of a thread's own table while it grows: 16,384 slots
// (256 KB) after 8,192, which keep at most 8,191 names.
constexpr size_t kThreadTableBytes = size_t{384} << 10;

// The number of the first two bytes of `name`, which orders as they do.
size_t PrefixOf(const char* name) {
  return static_cast<size_t>(static_cast<unsigned char>(name[0])) << 8 |
         static_cast<unsigned char>(name[1]);
}

// Ranks the names of `counters` in memory, and empties them.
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
  RankEntries(entries, result.tallyCount, kRanksOrdered);
  result.table = std::move(entries);
}

// Ranks the names of `counters` and of the runs, in memory when no name
// was spilled and the entries fit in `budget`, through the runs otherwise;
// empties both.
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

}  // namespace

// The tables of one tally: a table for each thread when there are several,
// and the parts of the names, one for each thread. A thread's table (at most
// 8,191 names, in the cache) goes to the parts when full and at the end; a
// part holds the names whose first two bytes lie in its range, behind its own
// lock, and goes to the spill runs as a sorted run when full.
class NameTally::Counting {
 public:
  explicit Counting(const TallyOptions& options)
      : threads_(std::clamp(options.threads, 1, kMostThreads)),
        runs_(options.makeSpillFile, options.memoryBytes) {
    size_t threadsHold = 0;
    if (threads_ > 1) {
      // A thread's table, and its entries while they go to the parts (at
      // most half its bytes), take a quarter of the budget at most.
      threadBytes_ = std::min(kThreadTableBytes,
                              options.memoryBytes / 6 / threadCount());
      threadsHold = threadBytes_ * 3 / 2 * threadCount();
      // A lane that routes its records holds them in half its table's room.
      routedRecords_ = std::clamp<size_t>(
          threadBytes_ / 2 / threadCount() / kRecordSize, 16, 2048);
      for (int k = 0; k < threads_; ++k) {
        lanes_.push_back(std::make_unique<Lane>());
        lanes_.back()->table = std::make_unique<NameCounter>(threadBytes_);
      }
    }
    partBytes_ = (options.memoryBytes - threadsHold) / threadCount();
    for (int k = 0; k < threads_; ++k) {
      parts_.push_back(std::make_unique<Part>());
      parts_.back()->counter = std::make_unique<NameCounter>(partBytes_);
    }
  }

  void Add(int thread, const char* records, size_t count) {
    if (threads_ == 1) {
      records_ += static_cast<int64_t>(count);
      CountSpilling(parts_[0]->counter, partBytes_, runs_, records, count);
      return;
    }
    Lane& lane = *lanes_[static_cast<size_t>(thread)];
    lane.records += static_cast<int64_t>(count);
    size_t counted = 0;
    while (!lane.routes) {
      const size_t added = lane.table->AddRecords(
          records + counted * kRecordSize, count - counted);
      counted += added;
      lane.inTable += added;
      if (counted == count) {
        return;
      }
      // The table is full. With fewer than two records a name since it was
      // new, the names are many: the lane's records go straight to their
      // parts from now on.
      lane.routes = lane.inTable < 2 * lane.table->size();
      HandOver(lane, thread);
    }
    Route(lane, records + counted * kRecordSize, count - counted);
  }

  void AddDownloads(const char* name, int64_t downloads) {
    if (threads_ == 1) {
      parts_[0]->counter->AddDownloads(name, downloads);
      return;
    }
    Lane& lane = *lanes_[0];
    if (lane.routes) {
      Part& part = *parts_[partOf_[PrefixOf(name)]];
      const std::lock_guard<std::mutex> hold(part.lock);
      part.counter->AddDownloads(name, downloads);
      return;
    }
    char entry[kTallyEntrySize];
    PutTallyEntry(entry, name, downloads);
    if (lane.table->AddEntries(entry, 1) == 0) {
      HandOver(lane, 0);
      lane.table->AddDownloads(name, downloads);
    }
  }

  void Rank(size_t budget, TallyResult& result) {
    result.recordCount = records_;
    if (threads_ > 1) {
      RunOnThreads(threads_, [this](int k) {
        Lane& lane = *lanes_[static_cast<size_t>(k)];
        HandOver(lane, k);
        lane.table.reset();
        std::vector<char>().swap(lane.entries);
        for (size_t p = 0; p < lane.held.size(); ++p) {
          PassOn(lane, p);
        }
        std::vector<char>().swap(lane.routed);
      });
      for (const std::unique_ptr<Lane>& lane : lanes_) {
        result.recordCount += lane->records;
      }
    }
    Counters counters;
    for (std::unique_ptr<Part>& part : parts_) {
      counters.push_back(std::move(part->counter));
    }
    RankCounters(counters, runs_, budget, result);
  }

  const SpillRuns& runs() const { return runs_; }

 private:
  // A thread's own table and what it counted.
  struct Lane {
    std::unique_ptr<NameCounter> table;  // none once the lane routes
    int64_t records = 0;
    size_t inTable = 0;  // records counted in the table since it was new
    std::vector<char> entries;  // the table's, part after part
    // Whether the records go straight to their parts, gathered in
    // `routed`, routedRecords_ for each part, `held` of them waiting.
    bool routes = false;
    std::vector<char> routed;
    std::vector<size_t> held;
  };

  // The names of one part, counted by every thread in turn.
  struct Part {
    std::mutex lock;
    std::unique_ptr<NameCounter> counter;
  };

  size_t threadCount() const { return static_cast<size_t>(threads_); }

  // Sets the part of every two first bytes, at even steps through the
  // names of `table`, so that each part gets about as many names.
  void ChooseParts(const NameCounter& table) {
    std::vector<uint32_t> names(size_t{1} << 16, 0);
    table.ForEachName(
        [&names](const char* name, int64_t) { ++names[PrefixOf(name)]; });
    const size_t total = table.size();
    partOf_.assign(names.size(), 0);
    size_t before = 0;  // names of the prefixes up to `prefix`
    size_t part = 0;
    for (size_t prefix = 0; prefix < names.size(); ++prefix) {
      before += names[prefix];
      while (part + 1 < threadCount() &&
             before > total * (part + 1) / threadCount()) {
        ++part;
      }
      partOf_[prefix] = static_cast<uint8_t>(part);
    }
  }

  // Gathers each of the `count` records at `records` for its part, and
  // passes those of a part on when they fill their room.
  void Route(Lane& lane, const char* records, size_t count) {
    if (lane.routed.empty()) {
      lane.routed.resize(threadCount() * routedRecords_ * kRecordSize);
      lane.held.assign(threadCount(), 0);
    }
    for (size_t i = 0; i < count; ++i) {
      const char* record = records + i * kRecordSize;
      const size_t p = partOf_[PrefixOf(record)];
      std::copy(record,
                record + kRecordSize,
                lane.routed.data() +
                    (p * routedRecords_ + lane.held[p]) * kRecordSize);
      if (++lane.held[p] == routedRecords_) {
        PassOn(lane, p);
      }
    }
  }

  // Counts the records that the lane gathered for part `p` in that part.
  void PassOn(Lane& lane, size_t p) {
    if (lane.held[p] == 0) {
      return;
    }
    Part& part = *parts_[p];
    const std::lock_guard<std::mutex> hold(part.lock);
    CountSpilling(part.counter,
                  partBytes_,
                  runs_,
                  lane.routed.data() + p * routedRecords_ * kRecordSize,
                  lane.held[p]);
    lane.held[p] = 0;
  }

  // Adds the counts of the lane's table to the parts, each under its own
  // lock, starting with the thread's own part, and starts the table anew
  // unless the lane routes.
  void HandOver(Lane& lane, int thread) {
    if (!lane.table || lane.table->size() == 0) {
      return;
    }
    const NameCounter& table = *lane.table;
    std::call_once(partsChosen_, [&] { ChooseParts(table); });
    std::vector<size_t> starts(threadCount() + 1, 0);
    table.ForEachName([&](const char* name, int64_t) {
      ++starts[partOf_[PrefixOf(name)] + 1];
    });
    for (size_t p = 1; p < starts.size(); ++p) {
      starts[p] += starts[p - 1];
    }
    lane.entries.resize(table.size() * kTallyEntrySize);
    std::vector<size_t> next(starts.begin(), starts.end() - 1);
    table.ForEachName([&](const char* name, int64_t count) {
      char* entry =
          lane.entries.data() + next[partOf_[PrefixOf(name)]]++ * kTallyEntrySize;
      PutTallyEntry(entry, name, count);
    });
    lane.table.reset();  // before the parts grow
    for (size_t i = 0; i < threadCount(); ++i) {
      const size_t p = (static_cast<size_t>(thread) + i) % threadCount();
      const char* entries = lane.entries.data() + starts[p] * kTallyEntrySize;
      const size_t count = starts[p + 1] - starts[p];
      if (count == 0) {
        continue;
      }
      Part& part = *parts_[p];
      const std::lock_guard<std::mutex> hold(part.lock);
      CountSpilling(part.counter, partBytes_, runs_, entries, count, true);
    }
    lane.inTable = 0;
    if (!lane.routes) {
      lane.table = std::make_unique<NameCounter>(threadBytes_);
    }
  }

  int threads_;
  size_t threadBytes_ = 0;
  size_t partBytes_ = 0;
  size_t routedRecords_ = 0;  // gathered for each part of a routing lane
  int64_t records_ = 0;  // on one thread
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::vector<std::unique_ptr<Part>> parts_;
  std::once_flag partsChosen_;
  std::vector<uint8_t> partOf_;  // the part of each two first bytes
  SpillRuns runs_;
};

TallyEntry TallyEntryAt(const TallyResult& tally, int64_t slot) {
  const char* entry =
      tally.table.data() + static_cast<size_t>(slot - 1) * kTallyEntrySize;
  return {std::string_view(entry, kRecordSize),
          GetTallyCount(entry + kTallyCountOffset)};
}

NameTally::NameTally(TallyOptions options)
    : options_(std::move(options)),
      counting_(std::make_unique<Counting>(options_)) {}

NameTally::~NameTally() = default;

void NameTally::Add(int thread, const char* records, size_t count) {
  counting_->Add(thread, records, count);
}

void NameTally::AddDownloads(const char* name, int64_t downloads) {
  counting_->AddDownloads(name, downloads);
}

Outcome NameTally::Rank(TallyResult& result) {
  result = TallyResult();
  counting_->Rank(options_.memoryBytes, result);
  const int error = counting_->runs().error();
  counting_ = std::make_unique<Counting>(options_);
  if (error == 0) {
    return GoOn();
  }
  return EndWith(
      kTempWriteFailedMessage, ExitWriteFailed, options_.workPath, error);
}

}  // namespace vorlix
