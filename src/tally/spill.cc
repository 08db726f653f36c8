// The spilling merge: runs written as a counter fills, merged a group at a
// time, and the merged table ranked on the file where it is too large for
// memory.
#include "tally/spill.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "support/sort/partition_sort.h"
#include "support/posix/posix.h"
#include "support/sort/record_sort.h"

namespace vorlix {
namespace {

// The most entries of one buffer: 64 KB of them.
constexpr size_t kMostBufferEntries = 65536 / kTallyEntrySize;

// The most runs merged at once.
constexpr size_t kMostFanIn = 256;

// Returns the entries of each buffer of a merge within `budget` bytes.
size_t BufferEntries(size_t budget) {
  return std::clamp<size_t>(
      budget / kTallyEntrySize / 16, 1, kMostBufferEntries);
}

// Reads `size` bytes at `offset` of `fd`; returns 0 or the error.
int ReadAllAt(int fd, int64_t offset, char* buffer, size_t size) {
  const posix::Result<size_t> got =
      posix::ReadFullyAt(fd, buffer, size, offset);
  if (!got.ok()) {
    return got.error;
  }
  return got.value == size ? 0 : EIO;
}

// Writes `size` bytes at `offset` of `fd`; returns 0 or the error.
int WriteAllAt(int fd, int64_t offset, const char* bytes, size_t size) {
  return posix::WriteAll(fd, {bytes, size}, offset).error;
}

// One run of a merge, read a buffer at a time.
class RunReader {
 public:
  RunReader(int fd, int64_t offset, int64_t count, size_t bufferEntries)
      : fd_(fd),
        next_(offset),
        left_(count),
        buffer_(bufferEntries * kTallyEntrySize) {}

  // Returns the entry at the front of the run, or nullptr past its end.
  const char* Head() const {
    return at_ < held_ ? buffer_.data() + at_ : nullptr;
  }

  // Moves to the next entry; returns 0 or the error of a failed read.
  int Advance() {
    at_ += kTallyEntrySize;
    return at_ < held_ ? 0 : Fill();
  }

  int Fill() {
    at_ = 0;
    const int64_t entries =
        std::min(left_, static_cast<int64_t>(buffer_.size() / kTallyEntrySize));
    held_ = static_cast<size_t>(entries) * kTallyEntrySize;
    left_ -= entries;
    const int error = ReadAllAt(fd_, next_, buffer_.data(), held_);
    next_ += static_cast<int64_t>(held_);
    if (error != 0) {
      held_ = 0;
    }
    return error;
  }

 private:
  int fd_;
  int64_t next_;
  int64_t left_;
  std::vector<char> buffer_;
  size_t at_ = 0;
  size_t held_ = 0;
};

// Entries of a table in a spill file, a few pages of them in memory at a
// time; a changed page is written back when it leaves.
class PagedEntries {
 public:
  PagedEntries(int fd, int64_t offset, int64_t count, size_t pageEntries)
      : fd_(fd), offset_(offset), count_(count), pageEntries_(pageEntries) {
    for (Page& page : pages_) {
      page.bytes.resize(pageEntries * kTallyEntrySize);
    }
  }

  // Returns entry `n`, which stays in place while at most three other
  // pages are brought in; `changing` marks its page to be written back.
  char* At(int64_t n, bool changing) {
    const int64_t first = n - n % static_cast<int64_t>(pageEntries_);
    Page* page = &pages_[0];
    for (Page& candidate : pages_) {
      if (candidate.first == first) {
        page = &candidate;
        break;
      }
      if (candidate.used < page->used) {
        page = &candidate;
      }
    }
    if (page->first != first) {
      Leave(*page);
      page->first = first;
      page->entries = static_cast<size_t>(
          std::min(count_ - first, static_cast<int64_t>(pageEntries_)));
      Note(ReadAllAt(fd_, Offset(first), page->bytes.data(),
                     page->entries * kTallyEntrySize));
    }
    page->used = ++clock_;
    page->changed = page->changed || changing;
    return page->bytes.data() +
           static_cast<size_t>(n - first) * kTallyEntrySize;
  }

  // Writes every changed page back and forgets them all.
  void Flush() {
    for (Page& page : pages_) {
      Leave(page);
    }
  }

  int64_t Offset(int64_t n) const { return offset_ + n * kTallyEntrySize; }
  int error() const { return error_; }
  void Note(int error) {
    if (error_ == 0) {
      error_ = error;
    }
  }

 private:
  struct Page {
    int64_t first = -1;  // its first entry, or -1
    size_t entries = 0;
    bool changed = false;
    uint64_t used = 0;
    std::vector<char> bytes;
  };

  void Leave(Page& page) {
    if (page.first >= 0 && page.changed) {
      Note(WriteAllAt(fd_, Offset(page.first), page.bytes.data(),
                      page.entries * kTallyEntrySize));
    }
    page.first = -1;
    page.changed = false;
  }

  int fd_;
  int64_t offset_;
  int64_t count_;
  size_t pageEntries_;
  Page pages_[4];
  uint64_t clock_ = 0;
  int error_ = 0;
};

// Closes the spill file `fd`, if open, and marks it closed.
void Close(int& fd) {
  if (fd >= 0) {
    (void)posix::Close(fd);
    fd = -1;
  }
}

}  // namespace

SpillRuns::SpillRuns(MakeSpillFile makeFile, size_t budgetBytes)
    : makeFile_(std::move(makeFile)), budget_(budgetBytes) {}

SpillRuns::~SpillRuns() {
  Close(fd_);
}

void SpillRuns::Fail(int error) {
  if (error != 0) {
    int none = 0;
    (void)error_.compare_exchange_strong(none, error);
  }
}

int SpillRuns::NewFile() {
  if (!makeFile_) {
    Fail(ENOSPC);
    return -1;
  }
  const posix::Result<int> made = makeFile_();
  if (made.value < 0) {
    Fail(made.error != 0 ? made.error : EIO);
    return -1;
  }
  return made.value;
}

void SpillRuns::Add(NameCounter& counter) {
  const int64_t count = static_cast<int64_t>(counter.size());
  if (count == 0) {
    return;
  }
  int64_t offset = 0;
  int fd = -1;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0 && error_ == 0) {
      fd_ = NewFile();
    }
    fd = fd_;
    offset = end_;
    end_ += count * kTallyEntrySize;
    runs_.push_back({offset, count});
  }
  int failed = fd < 0 ? EIO : 0;
  counter.TakeEntriesInNameOrder([&](const char* entries, size_t entryCount) {
    if (failed == 0) {
      const size_t bytes = entryCount * kTallyEntrySize;
      failed = WriteAllAt(fd, offset, entries, bytes);
      offset += static_cast<int64_t>(bytes);
    }
  });
  Fail(failed);
}

// Merges the `count` runs at `runs` in file `from` into one run at byte
// `offset` of file `to`, and returns it.
SpillRuns::Run SpillRuns::MergeInto(int from, const Run* runs, size_t count,
                                    int to, int64_t offset) {
  const size_t bufferEntries = BufferEntries(budget_);
  std::vector<RunReader> readers;
  readers.reserve(count);
  std::vector<size_t> heap;  // readers with entries left, least name on top
  for (size_t k = 0; k < count; ++k) {
    readers.emplace_back(from, runs[k].offset, runs[k].count, bufferEntries);
    Fail(readers.back().Fill());
    if (readers.back().Head() != nullptr) {
      heap.push_back(k);
    }
  }
  auto after = [&readers](size_t a, size_t b) {
    return std::memcmp(readers[a].Head(), readers[b].Head(), kRecordSize) > 0;
  };
  std::make_heap(heap.begin(), heap.end(), after);
  std::vector<char> out(bufferEntries * kTallyEntrySize);
  size_t held = 0;
  Run merged{offset, 0};
  auto flush = [&]() {
    Fail(WriteAllAt(to, offset, out.data(), held));
    offset += static_cast<int64_t>(held);
    held = 0;
  };
  while (!heap.empty()) {
    char* entry = out.data() + held;
    std::memcpy(entry, readers[heap.front()].Head(), kRecordSize);
    int64_t total = 0;
    // Every run holding the name gives its count.
    while (!heap.empty() &&
           std::memcmp(readers[heap.front()].Head(), entry, kRecordSize) == 0) {
      std::pop_heap(heap.begin(), heap.end(), after);
      RunReader& reader = readers[heap.back()];
      total += GetTallyCount(reader.Head() + kTallyCountOffset);
      Fail(reader.Advance());
      if (reader.Head() != nullptr) {
        std::push_heap(heap.begin(), heap.end(), after);
      } else {
        heap.pop_back();
      }
    }
    PutTallyCount(entry + kTallyCountOffset, total);
    ++merged.count;
    held += kTallyEntrySize;
    if (held == out.size()) {
      flush();
    }
  }
  flush();
  return merged;
}

int64_t SpillRuns::MergeAndRank(int64_t leading, std::string& top) {
  top.clear();
  if (runs_.empty() || error_ != 0) {
    return 0;
  }
  // Each run of a group has a buffer, and so has the merged run.
  const size_t buffers = budget_ / (BufferEntries(budget_) * kTallyEntrySize);
  const size_t fanIn =
      std::clamp<size_t>(std::max<size_t>(buffers, 3) - 1, 2, kMostFanIn);
  // Groups of runs merge into a new file until one group is left; each
  // file goes when its runs are merged.
  std::vector<Run> runs;
  runs.swap(runs_);
  int fd = std::exchange(fd_, -1);
  while (runs.size() > 1 && error_ == 0) {
    int next = NewFile();
    if (next < 0) {
      break;
    }
    std::vector<Run> merged;
    int64_t offset = 0;
    for (size_t k = 0; k < runs.size() && error_ == 0; k += fanIn) {
      const size_t count = std::min(fanIn, runs.size() - k);
      merged.push_back(MergeInto(fd, runs.data() + k, count, next, offset));
      offset = merged.back().offset + merged.back().count * kTallyEntrySize;
    }
    Close(fd);
    fd = next;
    runs = std::move(merged);
  }
  int64_t names = 0;
  if (error_ == 0) {
    const Run& table = runs.front();
    names = table.count;
    if (static_cast<uint64_t>(table.count) * kTallyEntrySize <= budget_ / 2) {
      top.assign(static_cast<size_t>(table.count) * kTallyEntrySize, ' ');
      Fail(ReadAllAt(fd, table.offset, top.data(), top.size()));
      RankEntries(top, table.count, leading);
    } else {
      RankOnFile(fd, table, leading, top);
    }
  }
  Close(fd);
  return names;
}

// The partition-exchange sort of SortLeadingRecords, count descending,
// on entries in the file. A run small enough for memory is read in and
// sorted there by SortLeadingRecords itself: the exchanges of a run stay
// inside it, so the result is the same.
namespace {

class EntriesOnFile {
 public:
  EntriesOnFile(PagedEntries& file, int fd, int64_t leading, int64_t inMemory)
      : file_(file), fd_(fd), leading_(leading), inMemory_(inMemory) {}

  // The pivot's count stays the same wherever its entry moves.
  void TakePivot(int64_t n) { pivot_ = CountAt(n); }
  bool LeftPasses(int64_t n) { return CountAt(n) > pivot_; }
  bool RightPasses(int64_t n) { return CountAt(n) < pivot_; }
  void Swap(int64_t i, int64_t j) {
    char* a = file_.At(i, true);
    char* b = file_.At(j, true);
    std::swap_ranges(a, a + kTallyEntrySize, b);
  }
  bool SortsWhole(int64_t lo, int64_t hi) {
    if (hi - lo + 1 > inMemory_) {
      return false;
    }
    file_.Flush();
    std::string part(static_cast<size_t>(hi - lo + 1) * kTallyEntrySize, ' ');
    file_.Note(ReadAllAt(fd_, file_.Offset(lo), part.data(), part.size()));
    RankEntries(part.data(), hi - lo + 1, leading_ - lo);
    file_.Note(WriteAllAt(fd_, file_.Offset(lo), part.data(), part.size()));
    return true;
  }
  bool Stopped() const { return file_.error() != 0; }

 private:
  int64_t CountAt(int64_t n) {
    return GetTallyCount(file_.At(n, false) + kTallyCountOffset);
  }

  PagedEntries& file_;
  int fd_;
  int64_t leading_;
  int64_t inMemory_;
  int64_t pivot_ = 0;
};

}  // namespace

void SpillRuns::RankOnFile(int fd, const Run& table, int64_t leading,
                           std::string& top) {
  PagedEntries file(fd, table.offset, table.count, BufferEntries(budget_));
  const int64_t inMemory =
      std::max<int64_t>(2, static_cast<int64_t>(budget_ / 2 / kTallyEntrySize));
  EntriesOnFile entries(file, fd, leading, inMemory);
  PartitionSort(entries, table.count, leading);
  file.Flush();
  top.assign(
      static_cast<size_t>(std::min(leading, table.count)) * kTallyEntrySize,
      ' ');
  file.Note(ReadAllAt(fd, table.offset, top.data(), top.size()));
  Fail(file.error());
}

void CountSpilling(std::unique_ptr<NameCounter>& counter, size_t budget,
                   SpillRuns& runs, const char* records, size_t count,
                   bool entries) {
  const auto add = [&](size_t from) {
    return entries ? counter->AddEntries(records + from * kTallyEntrySize,
                                         count - from)
                   : counter->AddRecords(records + from * kRecordSize,
                                         count - from);
  };
  size_t counted = add(0);
  while (counted < count) {
    runs.Add(*counter);
    counter = std::make_unique<NameCounter>(budget);
    counted += add(counted);
  }
}

void RankEntries(char* entries, int64_t count, int64_t leading) {
  SortLeadingRecords(entries,
                     count,
                     leading,
                     kDescending,
                     kTallyEntrySize,
                     kTallyCountOffset,
                     kKeyInt64);
}

void RankEntries(std::string& entries, int64_t count, int64_t leading) {
  RankEntries(entries.data(), count, leading);
  entries.resize(static_cast<size_t>(std::min(leading, count)) *
                 kTallyEntrySize);
  entries.shrink_to_fit();
}

}  // namespace vorlix
