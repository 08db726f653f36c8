#include "tally/tally.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "support/page_memory.h"
#include "support/record_sort.h"
#include "support/threads.h"

namespace vorlix {
namespace {

constexpr uint16_t kRecordSize = kTallyNameSize;

// Records read at a time: 48 KB, which the cache holds while they are
// counted.
constexpr int64_t kRecordsPerRead = 4096;

// The first records of a work file counted on threads tell how many names
// it holds: with fewer than half as many distinct names as records, the
// threads count ranges of the file and their tables are added up.
constexpr int64_t kSampleRecords = 16384;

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

// The tables of a counter lie in pages of their own: the room that a table
// leaves when it grows, or is dropped, goes back to the system at once.
template <typename T>
using PageVector = std::vector<T, PageAllocator<T>>;

// Returns the first two bytes of `name` as a number that orders as they do.
uint16_t PrefixOf(const char* name) {
  return static_cast<uint16_t>(static_cast<unsigned char>(name[0]) << 8 |
                               static_cast<unsigned char>(name[1]));
}

}  // namespace

// Counts per distinct 12-byte name. Up to kSmallNames names, each name and
// its count lie in the slot of an open-addressing table, where one look
// finds them. Past that, the names and counts lie one after the other in
// the order they first came, found through a table of their places; both
// tables stay at most half full. Memory grows with the number of names, 16
// bytes for each and 4 to 16 for its place once they are many, not with
// the number of records.
class NameCounter {
 public:
  // The most slots, 512 KB, and the most names kept in them.
  static constexpr size_t kMostSlots = 32768;
  static constexpr size_t kSmallNames = kMostSlots / 2 - 1;

  NameCounter() : slots_(kFirstSlots), mask_(kFirstSlots - 1) {}

  // Counts the `count` records at `records`. In a large table the places
  // and the names they lead to are fetched a few records ahead, so that the
  // cache misses of a table of many names overlap.
  void AddRecords(const char* records, size_t count) {
    constexpr size_t kPlacesAhead = 16;
    constexpr size_t kNamesAhead = 8;
    size_t i = 0;
    for (; i < count && small_; ++i) {
      AddSmall(records + i * kRecordSize);
    }
    if (places_.size() < kPrefetchedPlaces) {
      for (; i < count; ++i) {
        AddLarge(records + i * kRecordSize);
      }
      return;
    }
    for (; i < count; ++i) {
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
      AddLarge(records + i * kRecordSize);
    }
  }

  // Counts `downloads` more downloads of `name`.
  void AddDownloads(const char* name, int64_t downloads) {
    if (downloads <= 0) {
      return;
    }
    const uint64_t more = static_cast<uint64_t>(downloads);
    if (small_) {
      Name& slot = SmallSlotOf(name);
      if (uint64_t{slot.count} + more <= uint64_t{UINT32_MAX}) {
        if (slot.count == 0) {
          std::memcpy(slot.bytes, name, kRecordSize);
          slot.count = static_cast<uint32_t>(more);
          NoteSmallName();
        } else {
          slot.count += static_cast<uint32_t>(more);
        }
        return;
      }
      MakeLarge();  // the count needs more than 32 bits
    }
    const size_t k = LargeIndexOf(name);
    const uint64_t low = uint64_t{names_[k].count} + (more & UINT32_MAX);
    names_[k].count = static_cast<uint32_t>(low);
    AddCarry(k, (more >> 32) + (low >> 32));
  }

  size_t size() const { return small_ ? smallNames_ : names_.size(); }

  // Calls `visit(name, count)` for every name counted.
  template <typename Visit>
  void ForEachName(Visit visit) const {
    if (small_) {
      for (const Name& slot : slots_) {
        if (slot.count != 0) {
          visit(slot.bytes, static_cast<int64_t>(slot.count));
        }
      }
      return;
    }
    for (size_t k = 0; k < names_.size(); ++k) {
      visit(names_[k].bytes, WideCount(k));
    }
  }

  // Frees the tables that find names: no name can be counted after this.
  void DropPlaces() {
    if (small_) {
      MakeLarge(false);
    }
    PageVector<uint32_t>().swap(places_);
  }

  // Writes one tally entry for every name at `out`, in ascending name
  // order, and empties the counter.
  // REQUIRES: DropPlaces() was called.
  void TakeEntriesInNameOrder(char* out) {
    // A count past 32 bits is rare: then every count is put together in
    // `wide`, and the name's count field holds its place there until the
    // entries are written.
    const bool anyCarries = !carries_.empty();
    PageVector<int64_t> wide;
    if (anyCarries) {
      wide.resize(names_.size());
      for (size_t k = 0; k < names_.size(); ++k) {
        wide[k] = WideCount(k);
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
    PageVector<Name>().swap(names_);
    PageVector<uint32_t>().swap(carries_);
  }

 private:
  static constexpr size_t kFirstSlots = 1024;
  static constexpr uint32_t kNoPlace = 0;  // places count from 1
  // A smaller table stays in the cache, where fetching ahead only costs.
  static constexpr size_t kPrefetchedPlaces = size_t{1} << 17;

  // A name and the low 32 bits of its count; carries_ holds the rest. In
  // the slots, a count of 0 marks a free slot.
  struct Name {
    char bytes[kRecordSize];
    uint32_t count;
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

  // Returns the slot that holds `name`, or the free slot where it belongs.
  Name& SmallSlotOf(const char* name) {
    for (size_t i = Hash(name) & mask_;; i = (i + 1) & mask_) {
      Name& slot = slots_[i];
      if (slot.count == 0 || SameName(slot.bytes, name)) {
        return slot;
      }
    }
  }

  void AddSmall(const char* name) {
    Name& slot = SmallSlotOf(name);
    if (slot.count == 0) {
      std::memcpy(slot.bytes, name, kRecordSize);
      slot.count = 1;
      NoteSmallName();
    } else if (slot.count != UINT32_MAX) {
      ++slot.count;
    } else {  // the count needs more than 32 bits
      MakeLarge();
      AddLarge(name);
    }
  }

  // A name took a free slot: keeps the slots at most half full, and moves
  // the names to a large table when they are too many for the slots.
  void NoteSmallName() {
    ++smallNames_;
    if (smallNames_ <= mask_ / 2) {
      return;
    }
    if (slots_.size() >= kMostSlots) {
      MakeLarge();
      return;
    }
    PageVector<Name> old(slots_.size() * 2, Name{});
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    for (const Name& slot : old) {
      if (slot.count != 0) {
        SmallSlotOf(slot.bytes) = slot;
      }
    }
  }

  // Moves the names of the slots to a large table, and places them in it
  // when `withPlaces`.
  void MakeLarge(bool withPlaces = true) {
    names_.reserve(smallNames_);
    for (const Name& slot : slots_) {
      if (slot.count != 0) {
        names_.push_back(slot);
      }
    }
    PageVector<Name>().swap(slots_);
    small_ = false;
    if (!withPlaces) {
      return;
    }
    size_t places = kFirstSlots;
    while (places / 2 < names_.size() + 1) {
      places *= 2;
    }
    PlaceAll(places);
  }

  void AddLarge(const char* name) {
    const size_t k = LargeIndexOf(name);
    if (++names_[k].count == 0) {
      AddCarry(k, 1);
    }
  }

  // Returns the index in names_ of `name`, added with a count of 0 when it
  // is new.
  size_t LargeIndexOf(const char* name) {
    const uint64_t hash = Hash(name);
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const uint32_t place = places_[i];
      if (place == kNoPlace) {
        break;
      }
      if (SameName(names_[place - 1].bytes, name)) {
        return place - 1;
      }
    }
    names_.push_back(Name{});
    Name& added = names_.back();
    std::memcpy(added.bytes, name, kRecordSize);
    if (names_.size() > mask_ / 2) {  // keeps the table at most half full
      PlaceAll(places_.size() * 2);
    } else {
      Place(hash, static_cast<uint32_t>(names_.size()));
    }
    return names_.size() - 1;
  }

  void Place(uint64_t hash, uint32_t place) {
    size_t i = hash & mask_;
    while (places_[i] != kNoPlace) {
      i = (i + 1) & mask_;
    }
    places_[i] = place;
  }

  // Makes the table of places `size` long and places every name in it.
  void PlaceAll(size_t size) {
    places_.assign(size, kNoPlace);
    mask_ = size - 1;
    for (size_t k = 0; k < names_.size(); ++k) {
      Place(Hash(names_[k].bytes), static_cast<uint32_t>(k + 1));
    }
  }

  // Adds `high` to the bits above the low 32 of the count of name `k`: 4
  // billion downloads of one file.
  void AddCarry(size_t k, uint64_t high) {
    if (high == 0) {
      return;
    }
    if (carries_.size() <= k) {
      carries_.resize(names_.size());
    }
    carries_[k] += static_cast<uint32_t>(high);
  }

  int64_t WideCount(size_t k) const {
    const uint64_t high = k < carries_.size() ? carries_[k] : 0;
    return static_cast<int64_t>(high << 32 | names_[k].count);
  }

  bool small_ = true;
  PageVector<Name> slots_;  // while small: the names in place
  size_t smallNames_ = 0;   // while small: the slots in use
  PageVector<uint32_t> places_;  // 0, or a place in names_ counted from 1
  size_t mask_;  // the table's size less one, a power of two less one
  PageVector<Name> names_;
  PageVector<uint32_t> carries_;  // the high 32 bits of counts, if needed
};

namespace {

// Ranks the names of `parts`, each holding names that order before those
// of the next one, and empties them.
TallyResult RankParts(std::vector<std::unique_ptr<NameCounter>>& parts,
                      int64_t recordCount) {
  TallyResult result;
  result.recordCount = recordCount;
  // Ascending name order first: the order in which equal counts come out
  // of the ranking depends on it. The parts' entries, each part in name
  // order, follow one another.
  std::vector<size_t> offsets{0};
  for (const std::unique_ptr<NameCounter>& part : parts) {
    part->DropPlaces();  // before the entries take their room
    offsets.push_back(offsets.back() + part->size() * kTallyEntrySize);
  }
  result.tallyCount = static_cast<int64_t>(offsets.back() / kTallyEntrySize);
  std::string entries(offsets.back(), ' ');
  RunOnThreads(static_cast<int>(parts.size()), [&](int k) {
    const size_t at = static_cast<size_t>(k);
    parts[at]->TakeEntriesInNameOrder(entries.data() + offsets[at]);
  });
  parts.clear();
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

// Reads the records `first` to `end` - 1 (counted from 0) of the work file
// a block at a time and hands each block to `take(records, count)`, until
// `take` returns false. A read that fails or ends early ends the reading
// with the whole records that came.
template <typename Take>
void ReadRecords(FileHandle workFile, int64_t first, int64_t end, Take take) {
  std::vector<char> buffer(static_cast<size_t>(kRecordsPerRead) * kRecordSize);
  for (int64_t at = first; at < end; at += kRecordsPerRead) {
    const int64_t wanted = std::min(kRecordsPerRead, end - at) * kRecordSize;
    const int64_t got =
        ReadBytesAt(workFile, at * kRecordSize, buffer.data(), wanted);
    const int64_t records = std::max<int64_t>(got, 0) / kRecordSize;
    if (records > 0 && !take(buffer.data(), static_cast<size_t>(records))) {
      return;
    }
    if (got != wanted) {
      return;
    }
  }
}

// Counts each of `threads` ranges of the records on a thread of its own
// and adds the counts up in the first counter. Returns false, with the
// counters freed, when a range meets more names than a counter keeps in
// its slots: then the names are too many to count twice.
bool CountRanges(FileHandle workFile, int64_t recordCount, int threads,
                 std::vector<std::unique_ptr<NameCounter>>& counters) {
  counters.clear();
  for (int k = 0; k < threads; ++k) {
    counters.push_back(std::make_unique<NameCounter>());
  }
  std::atomic<bool> tooMany{false};
  RunOnThreads(threads, [&](int k) {
    NameCounter& counter = *counters[static_cast<size_t>(k)];
    const int64_t first = recordCount * k / threads;
    const int64_t end = recordCount * (k + 1) / threads;
    ReadRecords(workFile, first, end, [&](const char* records, size_t count) {
      counter.AddRecords(records, count);
      if (counter.size() > NameCounter::kSmallNames) {
        tooMany = true;
      }
      return !tooMany;
    });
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
                std::vector<std::unique_ptr<NameCounter>>& counters) {
  std::vector<uint32_t> prefixCounts(size_t{1} << 16, 0);
  int64_t sampled = 0;
  ReadRecords(workFile,
              0,
              std::min(recordCount, kSampleRecords),
              [&](const char* records, size_t count) {
                for (size_t i = 0; i < count; ++i) {
                  ++prefixCounts[PrefixOf(records + i * kRecordSize)];
                }
                sampled += static_cast<int64_t>(count);
                return true;
              });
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
  counters.clear();
  for (int k = 0; k < threads; ++k) {
    counters.push_back(std::make_unique<NameCounter>());
  }
  // Each thread reads every record and counts those of its own part,
  // gathered a block at a time so that the counter can fetch ahead.
  RunOnThreads(threads, [&](int k) {
    NameCounter& counter = *counters[static_cast<size_t>(k)];
    std::vector<char> own(static_cast<size_t>(kRecordsPerRead) * kRecordSize);
    ReadRecords(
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
          counter.AddRecords(own.data(), owned);
          return true;
        });
  });
}

// Returns whether the first records of the work file hold few names.
bool FewNamesAtStart(FileHandle workFile, int64_t recordCount) {
  NameCounter sample;
  int64_t sampled = 0;
  ReadRecords(workFile,
              0,
              std::min(recordCount, kSampleRecords),
              [&](const char* records, size_t count) {
                sample.AddRecords(records, count);
                sampled += static_cast<int64_t>(count);
                return true;
              });
  return static_cast<int64_t>(sample.size()) * 2 < sampled;
}

}  // namespace

TallyEntry TallyEntryAt(const TallyResult& tally, int64_t slot) {
  const char* entry =
      tally.table.data() + static_cast<size_t>(slot - 1) * kTallyEntrySize;
  return {std::string_view(entry, kTallyNameSize),
          GetCount(entry + kTallyCountOffset)};
}

NameTally::NameTally() : counter_(std::make_unique<NameCounter>()) {}

NameTally::~NameTally() = default;

void NameTally::Add(const char* records, size_t count) {
  recordCount_ += static_cast<int64_t>(count);
  counter_->AddRecords(records, count);
}

void NameTally::AddDownloads(const char* name, int64_t downloads) {
  counter_->AddDownloads(name, downloads);
}

TallyResult NameTally::Rank() {
  std::vector<std::unique_ptr<NameCounter>> parts;
  parts.push_back(std::move(counter_));
  TallyResult result = RankParts(parts, recordCount_);
  counter_ = std::make_unique<NameCounter>();
  recordCount_ = 0;
  return result;
}

TallyResult TallyDownloads(FileHandle workFile) {
  const int64_t size = FileSize(workFile);
  return TallyDownloads(
      workFile,
      size >= ThreadMinBytes(kTallyThreadMinBytes) ? UsableThreads() : 1);
}

TallyResult TallyDownloads(FileHandle workFile, int threads) {
  const int64_t size = FileSize(workFile);
  const int64_t recordCount =
      size / kRecordSize;  // -1 gives 0; a part is dropped
  threads = std::clamp(threads, 1, kMostThreads);
  std::vector<std::unique_ptr<NameCounter>> counters;
  if (threads == 1 || recordCount < kRecordsPerRead) {
    counters.push_back(std::make_unique<NameCounter>());
    ReadRecords(
        workFile, 0, recordCount, [&](const char* records, size_t count) {
          counters[0]->AddRecords(records, count);
          return true;
        });
  } else if (!FewNamesAtStart(workFile, recordCount) ||
             !CountRanges(workFile, recordCount, threads, counters)) {
    CountParts(workFile, recordCount, threads, counters);
  }
  CloseFile(workFile);
  return RankParts(counters, recordCount);
}

}  // namespace vorlix
