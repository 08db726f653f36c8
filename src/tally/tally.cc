#include "tally/tally.h"

#include <cstring>
#include <utility>
#include <vector>

#include "support/record_sort.h"

namespace vorlix {
namespace {

constexpr uint16_t kRecordSize = kTallyNameSize;
constexpr int64_t kRecordsPerRead = 4096;

void PutCount(char* bytes, int64_t count) {
  const uint64_t value = static_cast<uint64_t>(count);
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<char>(value >> (8 * i));
  }
}

int64_t GetCount(const char* bytes) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i]))
             << (8 * i);
  }
  return static_cast<int64_t>(value);
}

}  // namespace

// Counts per distinct 12-byte name, in an open-addressing table that grows
// with the number of names, not with the number of records.
class NameTally::Counter {
 public:
  Counter() : slots_(1024), mask_(1023) {}

  void Add(const char* name) {
    if (used_ == mask_ / 2) {  // keeps the table at most half full
      Grow();
    }
    Slot& slot = Find(name);
    if (slot.count == 0) {
      std::memcpy(slot.name, name, kRecordSize);
      ++used_;
    }
    ++slot.count;
  }

  // Appends one tally entry for every name, in the table's order.
  void AppendEntries(std::string& entries) const {
    for (const Slot& slot : slots_) {
      if (slot.count != 0) {
        entries.append(slot.name, kRecordSize);
        char count[8];
        PutCount(count, slot.count);
        entries.append(count, sizeof count);
      }
    }
  }

  size_t size() const { return used_; }

 private:
  struct Slot {
    char name[kRecordSize];
    int64_t count = 0;
  };

  static uint64_t Hash(const char* name) {
    uint64_t head;
    uint32_t tail;
    std::memcpy(&head, name, 8);
    std::memcpy(&tail, name + 8, 4);
    // Every byte of the name must reach the low bits that pick the slot:
    // names such as "FILE0001.ZIP" and "FILE0002.ZIP" differ only late.
    // The product's high half depends on every bit of its factor.
    const uint64_t h =
        (head ^ (static_cast<uint64_t>(tail) * 0x9E3779B97F4A7C15ULL)) *
        0xFF51AFD7ED558CCDULL;
    return h ^ (h >> 29) ^ (h >> 47);
  }

  static bool SameName(const char* a, const char* b) {
    uint64_t headA;
    uint64_t headB;
    uint32_t tailA;
    uint32_t tailB;
    std::memcpy(&headA, a, 8);
    std::memcpy(&headB, b, 8);
    std::memcpy(&tailA, a + 8, 4);
    std::memcpy(&tailB, b + 8, 4);
    return ((headA ^ headB) | (tailA ^ tailB)) == 0;
  }

  Slot& Find(const char* name) {
    for (size_t i = Hash(name) & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.count == 0 || SameName(slot.name, name)) {
        return slot;
      }
    }
  }

  void Grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.count != 0) {
        Find(slot.name) = slot;
      }
    }
  }

  std::vector<Slot> slots_;
  size_t mask_;  // slots_.size() - 1, a power of two less one
  size_t used_ = 0;
};

TallyEntry TallyEntryAt(const TallyResult& tally, int64_t slot) {
  const char* entry =
      tally.table.data() + static_cast<size_t>(slot - 1) * kTallyEntrySize;
  return {std::string_view(entry, kTallyNameSize),
          GetCount(entry + kTallyCountOffset)};
}

NameTally::NameTally() : counter_(std::make_unique<Counter>()) {}

NameTally::~NameTally() = default;

void NameTally::Add(const char* records, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    counter_->Add(records + i * kRecordSize);
  }
  recordCount_ += static_cast<int64_t>(count);
}

TallyResult NameTally::Rank() const {
  TallyResult result;
  result.recordCount = recordCount_;
  // Ascending name order first: the order in which equal counts come out
  // of the ranking depends on it.
  std::string entries;
  entries.reserve(counter_->size() * kTallyEntrySize);
  counter_->AppendEntries(entries);
  result.tallyCount = static_cast<int64_t>(counter_->size());
  SortManyRecords(entries.data(),
                  result.tallyCount,
                  kAscending,
                  kTallyEntrySize,
                  0,
                  kTallyNameSize);
  SortManyRecords(entries.data(),
                  result.tallyCount,
                  kDescending,
                  kTallyEntrySize,
                  kTallyCountOffset,
                  kKeyInt64);
  result.table = std::move(entries);
  return result;
}

TallyResult TallyDownloads(FileHandle workFile) {
  const int64_t size = FileSize(workFile);
  const int64_t recordCount =
      size / kRecordSize;  // -1 gives 0; a part is dropped

  // Whole pieces of kRecordsPerRead records, then the rest.
  NameTally tally;
  std::string buffer(kRecordsPerRead * kRecordSize, ' ');
  const int64_t pieces = recordCount / kRecordsPerRead;
  for (int64_t piece = 1; piece <= pieces; ++piece) {
    GetRecord(workFile, buffer.data(), piece,
              static_cast<uint16_t>(buffer.size()));
    tally.Add(buffer.data(), kRecordsPerRead);
  }
  // The rest in one read: the first of them sets the file position.
  const int64_t rest = recordCount - pieces * kRecordsPerRead;
  if (rest > 0) {
    GetRecord(workFile, buffer.data(), pieces * kRecordsPerRead + 1,
              kRecordSize);
    ReadBytes(workFile, buffer.data() + kRecordSize, (rest - 1) * kRecordSize);
    tally.Add(buffer.data(), static_cast<size_t>(rest));
  }
  CloseFile(workFile);
  return tally.Rank();
}

}  // namespace vorlix
