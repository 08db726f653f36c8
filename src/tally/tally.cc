#include "tally/tally.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "support/record_sort.h"
#include "support/threads.h"

namespace vorlix {
namespace {

constexpr uint16_t kRecordSize = kTallyNameSize;
// Records read at a time: 48 KB, which the cache holds while they are
// counted, and 1.5 MB when threads count them, so that starting the
// threads is a small part of the work of a block.
constexpr int64_t kRecordsPerRead = 4096;
constexpr int64_t kRecordsPerThreadedRead = int64_t{1} << 17;

// A first block with fewer distinct names than this is counted on one
// thread, whatever the size of the work file.
constexpr size_t kNamesForParts = 16384;

// The most names for which a part reserves room at the start: 64 MB.
constexpr int64_t kMostReservedNames = int64_t{1} << 22;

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

  // Counts the `count` records at `records`. The table's places and the
  // names they lead to are fetched a few records ahead, so that the
  // cache misses of a table of many names overlap.
  void AddRecords(const char* records, size_t count) {
    constexpr size_t kPlacesAhead = 16;
    constexpr size_t kNamesAhead = 8;
    if (places_.size() < kPrefetchedPlaces) {
      for (size_t i = 0; i < count; ++i) {
        Add(records + i * kRecordSize);
      }
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      if (i + kPlacesAhead < count) {
        const char* ahead = records + (i + kPlacesAhead) * kRecordSize;
        __builtin_prefetch(&places_[Hash(ahead) & mask_]);
      }
      if (i + kNamesAhead < count) {
        const char* ahead = records + (i + kNamesAhead) * kRecordSize;
        const uint32_t place = places_[Hash(ahead) & mask_];
        if (place != kNoPlace) {
          __builtin_prefetch(&names_[place - 1]);
        }
      }
      Add(records + i * kRecordSize);
    }
  }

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

  // Makes room for `names` names without touching it.
  void Reserve(size_t names) { names_.reserve(names); }

  // Frees the table of places: no name can be added after this.
  void DropPlaces() { std::vector<uint32_t>().swap(places_); }

  // Writes one tally entry for every name at `out`, in ascending name
  // order, and empties the counter.
  void TakeEntriesInNameOrder(char* out) {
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
  // A smaller table stays in the cache, where fetching ahead only costs.
  static constexpr size_t kPrefetchedPlaces = size_t{1} << 17;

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

NameTally::NameTally(int parts, int64_t expectedRecords)
    : parts_(std::max(parts, 1)), expectedRecords_(expectedRecords) {
  counters_.push_back(std::make_unique<Counter>());
}

NameTally::~NameTally() = default;

void NameTally::ChooseParts(const char* records, size_t count) {
  // Split points at even steps through the sorted prefixes of the first
  // records, so that each part gets about as many records.
  std::vector<uint16_t> prefixes(count);
  for (size_t i = 0; i < count; ++i) {
    prefixes[i] = PrefixOf(records + i * kRecordSize);
  }
  std::sort(prefixes.begin(), prefixes.end());
  partOf_.assign(size_t{1} << 16, 0);
  for (int k = 1; k < parts_; ++k) {
    const size_t from =
        count == 0 ? 0 : prefixes[count * static_cast<size_t>(k) /
                                  static_cast<size_t>(parts_)];
    for (size_t prefix = from; prefix < partOf_.size(); ++prefix) {
      partOf_[prefix] = static_cast<uint8_t>(k);
    }
  }
}

uint16_t NameTally::PrefixOf(const char* name) {
  return static_cast<uint16_t>(static_cast<unsigned char>(name[0]) << 8 |
                               static_cast<unsigned char>(name[1]));
}

void NameTally::Add(const char* records, size_t count) {
  recordCount_ += static_cast<int64_t>(count);
  if (parts_ == 1) {
    counters_[0]->AddRecords(records, count);
    return;
  }
  if (partOf_.empty()) {
    // A block of few names is counted fastest by one table that stays in
    // the cache; threads pay off where the names are many.
    Counter& first = *counters_[0];
    for (size_t i = 0; i < count; ++i) {
      first.Add(records + i * kRecordSize);
    }
    if (first.size() < kNamesForParts) {
      parts_ = 1;
      return;
    }
    ChooseParts(records, count);
    counters_.clear();
    // Room for the names is reserved, not touched, so that no part's
    // names move while the part grows; the copies that growth would leave
    // behind in each thread's memory would stay resident.
    const size_t room = static_cast<size_t>(std::clamp<int64_t>(
        expectedRecords_, 0, kMostReservedNames));
    for (int k = 0; k < parts_; ++k) {
      counters_.push_back(std::make_unique<Counter>());
      counters_.back()->Reserve(room);
    }
  }
  // Each thread reads every record and counts those of its own part.
  RunOnThreads(parts_, [&](int part) {
    Counter& counter = *counters_[static_cast<size_t>(part)];
    for (size_t i = 0; i < count; ++i) {
      const char* record = records + i * kRecordSize;
      if (partOf_[PrefixOf(record)] == part) {
        counter.Add(record);
      }
    }
  });
}

TallyResult NameTally::Rank() {
  TallyResult result;
  result.recordCount = recordCount_;
  // Ascending name order first: the order in which equal counts come out
  // of the ranking depends on it. The parts hold names of rising prefixes,
  // so their entries, each part in name order, follow one another.
  std::vector<size_t> offsets{0};
  for (const std::unique_ptr<Counter>& counter : counters_) {
    counter->DropPlaces();  // before the entries take their room
    offsets.push_back(offsets.back() + counter->size() * kTallyEntrySize);
  }
  result.tallyCount =
      static_cast<int64_t>(offsets.back() / kTallyEntrySize);
  std::string entries(offsets.back(), ' ');
  RunOnThreads(parts_, [&](int part) {
    const size_t k = static_cast<size_t>(part);
    counters_[k]->TakeEntriesInNameOrder(entries.data() + offsets[k]);
    counters_[k] = std::make_unique<Counter>();
  });
  partOf_.clear();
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

  // A large work file is counted on threads, each taking the names of its
  // own part of every block.
  const int parts =
      size >= ThreadMinBytes(kTallyThreadMinBytes) ? UsableThreads() : 1;
  NameTally tally(parts, recordCount);
  const int64_t blockRecords =
      parts > 1 ? kRecordsPerThreadedRead : kRecordsPerRead;
  std::string buffer(static_cast<size_t>(blockRecords) * kRecordSize, ' ');
  for (int64_t first = 0; first < recordCount; first += blockRecords) {
    const int64_t records = std::min(blockRecords, recordCount - first);
    // The first record sets the file position; the rest follow it.
    GetRecord(workFile, buffer.data(), first + 1, kRecordSize);
    ReadBytes(
        workFile, buffer.data() + kRecordSize, (records - 1) * kRecordSize);
    tally.Add(buffer.data(), static_cast<size_t>(records));
  }
  CloseFile(workFile);
  std::string().swap(buffer);  // its room goes to the ranking
  return tally.Rank();
}

}  // namespace vorlix
