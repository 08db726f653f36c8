// The tally's ways of reading the work file: one thread, ranges of the
// records on threads, or parts of the names on threads.
#include "tally/tally_threads.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "support/file_services.h"
#include "support/threads.h"

namespace vorlix {
namespace {

// Records read at a time: 48 KB, which the cache holds while they are
// counted.
constexpr int64_t kRecordsPerRead = 4096;

// The first records of a work file counted on threads tell how many names
// it holds: with fewer than half as many distinct names as records, the
// threads count ranges of the file and their tables are added up.
constexpr int64_t kSampleRecords = 16384;

// Returns the first two bytes of `name` as a number that orders as they do.
uint16_t PrefixOf(const char* name) {
  return static_cast<uint16_t>(static_cast<unsigned char>(name[0]) << 8 |
                               static_cast<unsigned char>(name[1]));
}

// The first failure of the threads' reads.
class FirstError {
 public:
  void Note(int error) {
    if (error != 0) {
      int none = 0;
      (void)error_.compare_exchange_strong(none, error);
    }
  }
  int Get() const { return error_.load(); }

 private:
  std::atomic<int> error_{0};
};

void MakeCounters(int threads, size_t budget, Counters& counters) {
  counters.clear();
  for (int k = 0; k < threads; ++k) {
    counters.push_back(std::make_unique<NameCounter>(budget));
  }
}

// Counts each of `threads` ranges of the records on a thread of its own
// and adds the counts up in the first counter. Returns false, with the
// counters freed, when a range meets more names than a counter keeps in
// its slots or its share of the budget: then the names are too many to
// count twice.
bool CountRanges(FileHandle workFile, int64_t recordCount, int threads,
                 size_t budget, Counters& counters, FirstError& error) {
  MakeCounters(threads, budget, counters);
  std::atomic<bool> tooMany{false};
  RunOnThreads(threads, [&](int k) {
    NameCounter& counter = *counters[static_cast<size_t>(k)];
    const int64_t first = recordCount * k / threads;
    const int64_t end = recordCount * (k + 1) / threads;
    error.Note(ReadRecords(
        workFile, first, end, [&](const char* records, size_t count) {
          if (counter.AddRecords(records, count) < count ||
              counter.size() > NameCounter::kSmallNames) {
            tooMany = true;
          }
          return !tooMany;
        }));
  });
  if (tooMany) {
    counters.clear();
    return false;
  }
  NameCounter& total = *counters[0];
  for (size_t k = 1; k < counters.size(); ++k) {
    counters[k]->ForEachName([&total](const char* name, int64_t count) {
      total.AddDownloads(name, count);
    });
    counters[k].reset();
  }
  counters.resize(1);
  return true;
}

// Counts the names of each of `threads` parts on a thread of its own: a
// part holds the names whose first two bytes lie in its own range, with
// split points at even steps through the prefixes of the first records, so
// that each part gets about as many records.
void CountParts(FileHandle workFile, int64_t recordCount, int threads,
                size_t budget, SpillRuns& runs, Counters& counters,
                FirstError& error) {
  std::vector<uint32_t> prefixCounts(size_t{1} << 16, 0);
  int64_t sampled = 0;
  error.Note(
      ReadRecords(workFile,
                  0,
                  std::min(recordCount, kSampleRecords),
                  [&](const char* records, size_t count) {
                    for (size_t i = 0; i < count; ++i) {
                      ++prefixCounts[PrefixOf(records + i * kRecordSize)];
                    }
                    sampled += static_cast<int64_t>(count);
                    return true;
                  }));
  // Part k starts at the prefix of sampled record sampled * k / threads in
  // prefix order: the first prefix with more sampled records up to it.
  std::vector<uint8_t> partOf(prefixCounts.size(), 0);
  int64_t before = 0;  // sampled records of the prefixes up to `prefix`
  int part = 0;
  for (size_t prefix = 0; prefix < prefixCounts.size(); ++prefix) {
    before += prefixCounts[prefix];
    while (part + 1 < threads && before > sampled * (part + 1) / threads) {
      ++part;
    }
    partOf[prefix] = static_cast<uint8_t>(part);
  }
  std::vector<uint32_t>().swap(prefixCounts);
  MakeCounters(threads, budget, counters);
  // Each thread reads every record and counts those of its own part,
  // gathered a block at a time so that the counter can fetch ahead.
  RunOnThreads(threads, [&](int k) {
    std::unique_ptr<NameCounter>& counter = counters[static_cast<size_t>(k)];
    std::vector<char> own(static_cast<size_t>(kRecordsPerRead) * kRecordSize);
    error.Note(ReadRecords(
        workFile, 0, recordCount, [&](const char* records, size_t count) {
          size_t owned = 0;
          for (size_t i = 0; i < count; ++i) {
            const char* record = records + i * kRecordSize;
            if (partOf[PrefixOf(record)] == k) {
              std::memcpy(
                  own.data() + owned * kRecordSize, record, kRecordSize);
              ++owned;
            }
          }
          CountSpilling(counter, budget, runs, own.data(), owned);
          return error.Get() == 0 && runs.error() == 0;
        }));
  });
}

// Returns whether the first records of the work file hold few names.
bool FewNamesAtStart(FileHandle workFile, int64_t recordCount,
                     FirstError& error) {
  NameCounter sample;
  int64_t sampled = 0;
  error.Note(ReadRecords(workFile,
                         0,
                         std::min(recordCount, kSampleRecords),
                         [&](const char* records, size_t count) {
                           sample.AddRecords(records, count);
                           sampled += static_cast<int64_t>(count);
                           return true;
                         }));
  return static_cast<int64_t>(sample.size()) * 2 < sampled;
}

}  // namespace

int ReadRecords(FileHandle workFile, int64_t first, int64_t end,
                const std::function<bool(const char*, size_t)>& take) {
  std::vector<char> buffer(static_cast<size_t>(kRecordsPerRead) * kRecordSize);
  for (int64_t at = first; at < end; at += kRecordsPerRead) {
    const int64_t wanted = std::min(kRecordsPerRead, end - at) * kRecordSize;
    const int64_t got =
        ReadBytesAt(workFile, at * kRecordSize, buffer.data(), wanted);
    if (got < 0) {
      const int error = LastSystemError();
      return error != 0 ? error : EIO;
    }
    if (got != wanted) {
      return kReadEndedEarly;
    }
    if (!take(buffer.data(), static_cast<size_t>(got / kRecordSize))) {
      return 0;
    }
  }
  return 0;
}

void CountSpilling(std::unique_ptr<NameCounter>& counter, size_t budget,
                   SpillRuns& runs, const char* records, size_t count) {
  size_t counted = counter->AddRecords(records, count);
  while (counted < count) {
    runs.Add(*counter);
    counter = std::make_unique<NameCounter>(budget);
    counted +=
        counter->AddRecords(records + counted * kRecordSize, count - counted);
  }
}

int CountOnOneThread(FileHandle workFile, int64_t recordCount, size_t budget,
                     SpillRuns& runs, Counters& counters) {
  MakeCounters(1, budget, counters);
  return ReadRecords(
      workFile, 0, recordCount, [&](const char* records, size_t count) {
        CountSpilling(counters[0], budget, runs, records, count);
        return runs.error() == 0;
      });
}

int CountOnThreads(FileHandle workFile, int64_t recordCount, int threads,
                   size_t budget, SpillRuns& runs, Counters& counters) {
  FirstError error;
  const size_t share = budget / static_cast<size_t>(threads);
  if (recordCount < kRecordsPerRead) {
    return CountOnOneThread(workFile, recordCount, budget, runs, counters);
  }
  if (!FewNamesAtStart(workFile, recordCount, error) ||
      !CountRanges(workFile, recordCount, threads, share, counters, error)) {
    if (error.Get() == 0) {
      CountParts(workFile, recordCount, threads, share, runs, counters, error);
    }
  }
  return error.Get();
}

}  // namespace vorlix
