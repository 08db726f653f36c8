#include "tally/tally.h"

#include <algorithm>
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

// Counts per distinct 12-byte name: the names and their counts one after
// the other in the order they first came, found through an open-addressing
// table of their places that stays at most half full. Memory grows with
// the number of names, 16 bytes for each and 4 to 16 for its place, not
// with the number of records.
class NameTally::Counter {
 public:
  Counter() : places_(1024), mask_(1023) {}

  void Add(const char* name) {
    const uint64_t hash = Hash(name);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const uint32_t place = places_[i];
      if (place == kNoPlace) {
        break;
      }
      Name& known = names_[place - 1];
      if (SameName(known.bytes, name)) {
        if (++known.count == 0) {
          CarryOut(place - 1);
        }
        return;
      }
    }
    names_.push_back(Name{});
    Name& added = names_.back();
    std::memcpy(added.bytes, name, kRecordSize);
    added.count = 1;
    if (names_.size() > mask_ / 2) {  // keeps the table at most half full
      Grow();
    } else {
      Place(hash, static_cast<uint32_t>(names_.size()));
    }
  }

  size_t size() const { return names_.size(); }

  // Appends one tally entry for every name, in ascending name order, and
  // empties the counter.
  void TakeEntriesInNameOrder(std::string& entries) {
    std::vector<uint32_t>().swap(places_);
    // A count past 32 bits is rare: then every count is put together in
    // `wide`, and the name's count field holds its place there until the
    // entries are written.
    const bool anyCarries = !carries_.empty();
    std::vector<int64_t> wide;
    if (anyCarries) {
      wide.resize(names_.size());
      for (size_t k = 0; k < names_.size(); ++k) {
        const uint64_t high = k < carries_.size() ? carries_[k] : 0;
        wide[k] = static_cast<int64_t>(high << 32 | names_[k].count);
        names_[k].count = static_cast<uint32_t>(k);
      }
    }
    // The names are distinct, so any sort gives the one ascending order;
    // std::sort's worst case is n log n whatever order they came in.
    std::sort(names_.begin(), names_.end(), [](const Name& a, const Name& b) {
      const uint64_t headA = BigEndianHead(a.bytes);
      const uint64_t headB = BigEndianHead(b.bytes);
      if (headA != headB) {
        return headA < headB;
      }
      return BigEndianTail(a.bytes) < BigEndianTail(b.bytes);
    });
    entries.resize(names_.size() * kTallyEntrySize);
    char* out = entries.data();
    for (const Name& name : names_) {
      std::memcpy(out, name.bytes, kRecordSize);
      const int64_t count = anyCarries ? wide[name.count]
                                       : static_cast<int64_t>(name.count);
      PutCount(out + kTallyCountOffset, count);
      out += kTallyEntrySize;
    }
    std::vector<Name>().swap(names_);
    std::vector<uint32_t>().swap(carries_);
  }

 private:
  static constexpr uint32_t kNoPlace = 0;  // places count from 1

  struct Name {
    char bytes[kRecordSize];
    uint32_t count;  // the low 32 bits; carries_ holds the rest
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

  // The first 8 and the last 4 name bytes as numbers that order as memcmp
  // orders the bytes.
  static uint64_t BigEndianHead(const char* name) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      value = value << 8 | static_cast<unsigned char>(name[i]);
    }
    return value;
  }
  static uint32_t BigEndianTail(const char* name) {
    uint32_t value = 0;
    for (int i = 8; i < 12; ++i) {
      value = value << 8 | static_cast<unsigned char>(name[i]);
    }
    return value;
  }

  void Place(uint64_t hash, uint32_t place) {
    size_t i = hash & mask_;
    while (places_[i] != kNoPlace) {
      i = (i + 1) & mask_;
    }
    places_[i] = place;
  }

  void Grow() {
    places_.assign(places_.size() * 2, kNoPlace);
    mask_ = places_.size() - 1;
    for (size_t k = 0; k < names_.size(); ++k) {
      Place(Hash(names_[k].bytes), static_cast<uint32_t>(k + 1));
    }
  }

  // The count of name `k` passed 2^32 - 1: 4 billion downloads of one file.
  void CarryOut(size_t k) {
    if (carries_.size() <= k) {
      carries_.resize(names_.size());
    }
    ++carries_[k];
  }

  std::vector<uint32_t> places_;  // 0, or a place in names_ counted from 1
  size_t mask_;                   // places_.size() - 1, a power of two less one
  std::vector<Name> names_;
  std::vector<uint32_t> carries_;  // the high 32 bits of counts, if needed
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

TallyResult NameTally::Rank() {
  TallyResult result;
  result.recordCount = recordCount_;
  result.tallyCount = static_cast<int64_t>(counter_->size());
  // Ascending name order first: the order in which equal counts come out
  // of the ranking depends on it.
  std::string entries;
  counter_->TakeEntriesInNameOrder(entries);
  counter_ = std::make_unique<Counter>();
  recordCount_ = 0;
  SortLeadingRecords(entries.data(),
                     result.tallyCount,
                     kRanksOrdered,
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
