// The counter of the tally: two tables of names, the slots of a few and
// the places of many, that grow within a budget. Up to kSmallNames, a name
// and its count lie in a slot of open addressing; past that, one after the
// other as they first came, found through their places. Both stay at most
// half full.
#include "tally/name_counter.h"

#include <algorithm>
#include <cstring>

namespace vorlix {

namespace {

// The first 8 and the last 4 name bytes as numbers that order as memcmp
// orders the bytes.
uint64_t BigEndianHead(const char* name) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    value = value << 8 | static_cast<unsigned char>(name[i]);
  }
  return value;
}

uint32_t BigEndianTail(const char* name) {
  uint32_t value = 0;
  for (int i = 8; i < kRecordSize; ++i) {
    value = value << 8 | static_cast<unsigned char>(name[i]);
  }
  return value;
}

// Tally entries handed to a sink at a time: 64 KB of them.
constexpr size_t kEntriesPerBlock = 65536 / kTallyEntrySize;

}  // namespace

NameCounter::NameCounter(size_t budgetBytes)
    : budget_(budgetBytes), slots_(kFirstSlots), mask_(kFirstSlots - 1) {}

size_t NameCounter::AddRecords(const char* records, size_t count) {
  constexpr size_t kPlacesAhead = 16;
  constexpr size_t kNamesAhead = 8;
  size_t i = 0;
  for (; i < count && small_; ++i) {
    if (!AddSmall(records + i * kRecordSize)) {
      return i;
    }
  }
  if (places_.size() < kPrefetchedPlaces) {
    for (; i < count; ++i) {
      if (!AddLarge(records + i * kRecordSize)) {
        return i;
      }
    }
    return count;
  }
  // Places and the names they lead to are fetched a few records ahead, so
  // that the cache misses of a table of many names overlap.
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
    if (!AddLarge(records + i * kRecordSize)) {
      return i;
    }
  }
  return count;
}

size_t NameCounter::AddEntries(const char* entries, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char* entry = entries + i * kTallyEntrySize;
    if (!HasRoomFor(entry)) {
      return i;
    }
    AddDownloads(entry, GetTallyCount(entry + kTallyCountOffset));
  }
  return count;
}

// Returns whether `name` is counted already or its tables can grow for it
// within the budget; a large table then holds it, with no downloads yet.
bool NameCounter::HasRoomFor(const char* name) {
  if (small_) {
    return SmallSlotOf(name).count != 0 || smallNames_ + 1 <= mask_ / 2 ||
           SmallGrowthFits();
  }
  return LargeIndexOf(name, true) != kNoRoom;
}

void NameCounter::AddDownloads(const char* name, int64_t downloads) {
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
  const size_t k = LargeIndexOf(name, false);
  const uint64_t low = uint64_t{names_[k].count} + (more & UINT32_MAX);
  names_[k].count = static_cast<uint32_t>(low);
  AddCarry(k, (more >> 32) + (low >> 32));
}

size_t NameCounter::RankingBytes() const {
  const size_t n = size();
  // Counts past 32 bits are put together in a table of 8 bytes a name.
  const size_t wide = carries_.empty() ? 0 : 8 * n;
  const size_t entries = n * kTallyEntrySize;
  if (small_) {
    // The slots' names move to a table of their own first.
    return std::max(slots_.size() * sizeof(Name) + n * sizeof(Name),
                    n * sizeof(Name) + entries + wide);
  }
  return names_.capacity() * sizeof(Name) + 4 * carries_.size() + entries +
         wide;
}

void NameCounter::ForEachName(
    const std::function<void(const char* name, int64_t count)>& visit) const {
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

void NameCounter::DropPlaces() {
  if (small_) {
    MakeLarge(false);
  }
  PageVector<uint32_t>().swap(places_);
}

template <typename Put>
void NameCounter::TakeSorted(Put put) {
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
    put(name.bytes,
        anyCarries ? wide[name.count] : static_cast<int64_t>(name.count));
  }
  PageVector<Name>().swap(names_);
  PageVector<uint32_t>().swap(carries_);
}

void NameCounter::TakeEntriesInNameOrder(char* out) {
  char* next = out;
  TakeSorted([&next](const char* name, int64_t count) {
    PutTallyEntry(next, name, count);
    next += kTallyEntrySize;
  });
}

void NameCounter::TakeEntriesInNameOrder(const EntryBlockSink& sink) {
  DropPlaces();
  std::vector<char> block(kEntriesPerBlock * kTallyEntrySize);
  size_t held = 0;
  TakeSorted([&](const char* name, int64_t count) {
    PutTallyEntry(block.data() + held * kTallyEntrySize, name, count);
    if (++held == kEntriesPerBlock) {
      sink(block.data(), held);
      held = 0;
    }
  });
  if (held > 0) {
    sink(block.data(), held);
  }
}

uint64_t NameCounter::Hash(const char* name) {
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

bool NameCounter::SameName(const char* a, const char* b) {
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

// Returns the slot that holds `name`, or the free slot where it belongs.
NameCounter::Name& NameCounter::SmallSlotOf(const char* name) {
  for (size_t i = Hash(name) & mask_;; i = (i + 1) & mask_) {
    Name& slot = slots_[i];
    if (slot.count == 0 || SameName(slot.bytes, name)) {
      return slot;
    }
  }
}

bool NameCounter::AddSmall(const char* name) {
  Name& slot = SmallSlotOf(name);
  if (slot.count == 0) {
    if (smallNames_ + 1 > mask_ / 2 && !SmallGrowthFits()) {
      return false;
    }
    std::memcpy(slot.bytes, name, kRecordSize);
    slot.count = 1;
    NoteSmallName();
  } else if (slot.count != UINT32_MAX) {
    ++slot.count;
  } else {  // the count needs more than 32 bits
    MakeLarge();
    return AddLarge(name);
  }
  return true;
}

// A name took a free slot: keeps the slots at most half full, and moves
// the names to a large table when they are too many for the slots.
void NameCounter::NoteSmallName() {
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

// Returns whether the growth that one more name in the slots brings keeps
// the tables within the budget.
bool NameCounter::SmallGrowthFits() const {
  const size_t slotBytes = slots_.size() * sizeof(Name);
  const size_t names = smallNames_ + 1;
  if (slots_.size() < kMostSlots) {
    return slotBytes * 3 <= budget_;  // the old slots and twice as many
  }
  return slotBytes + names * sizeof(Name) <= budget_ &&
         names * sizeof(Name) + PlacesFor(names) * 4 <= budget_;
}

// Moves the names of the slots to a large table, and places them in it
// when `withPlaces`.
void NameCounter::MakeLarge(bool withPlaces) {
  names_.reserve(smallNames_);
  for (const Name& slot : slots_) {
    if (slot.count != 0) {
      names_.push_back(slot);
    }
  }
  PageVector<Name>().swap(slots_);
  small_ = false;
  if (withPlaces) {
    PlaceAll(PlacesFor(names_.size()));
  }
}

// Returns the places that keep a table of `names` and one more at most
// half full.
size_t NameCounter::PlacesFor(size_t names) {
  size_t places = kFirstSlots;
  while (places / 2 < names + 1) {
    places *= 2;
  }
  return places;
}

bool NameCounter::AddLarge(const char* name) {
  const size_t k = LargeIndexOf(name, true);
  if (k == kNoRoom) {
    return false;
  }
  if (++names_[k].count == 0) {
    AddCarry(k, 1);
  }
  return true;
}

// Returns the index in names_ of `name`, added with a count of 0 when it
// is new, or kNoRoom when it is new and `withinBudget` and the tables
// cannot grow for it.
size_t NameCounter::LargeIndexOf(const char* name, bool withinBudget) {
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
  if (withinBudget && !LargeGrowthFits()) {
    return kNoRoom;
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

// Returns whether one more name in the large table keeps the tables within
// the budget while they grow for it: the names copied to a table twice as
// long, the places to one twice as long.
bool NameCounter::LargeGrowthFits() const {
  if (budget_ == SIZE_MAX) {
    return true;
  }
  const size_t held = HeldBytes();
  size_t peak = held + sizeof(Name);
  if (names_.size() == names_.capacity()) {
    peak = std::max(peak, held + names_.size() * sizeof(Name) + sizeof(Name));
  }
  if (names_.size() + 1 > mask_ / 2) {
    peak = std::max(peak, held + sizeof(Name) + places_.size() * 2 * 4);
  }
  return peak <= budget_;
}

void NameCounter::Place(uint64_t hash, uint32_t place) {
  size_t i = hash & mask_;
  while (places_[i] != kNoPlace) {
    i = (i + 1) & mask_;
  }
  places_[i] = place;
}

// Makes the table of places `size` long and places every name in it.
void NameCounter::PlaceAll(size_t size) {
  places_.assign(size, kNoPlace);
  mask_ = size - 1;
  for (size_t k = 0; k < names_.size(); ++k) {
    Place(Hash(names_[k].bytes), static_cast<uint32_t>(k + 1));
  }
}

// Adds `high` to the bits above the low 32 of the count of name `k`: 4
// billion downloads of one file.
void NameCounter::AddCarry(size_t k, uint64_t high) {
  if (high == 0) {
    return;
  }
  if (carries_.size() <= k) {
    carries_.resize(names_.size());
  }
  carries_[k] += static_cast<uint32_t>(high);
}

int64_t NameCounter::WideCount(size_t k) const {
  const uint64_t high = k < carries_.size() ? carries_[k] : 0;
  return static_cast<int64_t>(high << 32 | names_[k].count);
}

// The bytes of the tables as they stand: those of the names that lie in
// them, and the whole table of places, which is filled when it is made.
size_t NameCounter::HeldBytes() const {
  return (slots_.size() + names_.size()) * sizeof(Name) + places_.size() * 4 +
         carries_.size() * 4;
}

}  // namespace vorlix
