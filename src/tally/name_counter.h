// The tally's counter: downloads per distinct 12-byte name, in tables within
// the caller's budget, written out as tally entries in ascending name order.
#ifndef VORLIX_TALLY_NAME_COUNTER_H_
#define VORLIX_TALLY_NAME_COUNTER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "settings/download_record.h"
#include "support/memory/page_memory.h"

namespace vorlix {

// A counter's tables, in pages of their own, given back when left or dropped.
template <typename T>
using PageVector = std::vector<T, PageAllocator<T>>;

// Writes the tally entry of `name` and its `count` at `entry`.
inline void PutTallyEntry(char* entry, const char* name, int64_t count) {
  std::memcpy(entry, name, kRecordSize);
  PutTallyCount(entry + kTallyCountOffset, count);
}

// Receives `count` tally entries at `entries`, the next ones in name order.
using EntryBlockSink = std::function<void(const char* entries, size_t count)>;

// Counts per distinct name. Memory grows with the names, not the records: 16
// bytes each, and 4 to 16 for its place past kSmallNames; a new name that
// would grow a table past the budget is refused.
class NameCounter {
 public:
  // The most slots, 512 KB, and the most names kept in them.
  static constexpr size_t kMostSlots = 32768;
  static constexpr size_t kSmallNames = kMostSlots / 2 - 1;

  // Tables never over `budgetBytes` (old and new both while one grows); the
  // first 1,024 slots (16 KB) are always there.
  explicit NameCounter(size_t budgetBytes = SIZE_MAX);
  NameCounter(const NameCounter&) = delete;
  NameCounter& operator=(const NameCounter&) = delete;

  // Counts the `count` records at `records` in order; returns how many, fewer
  // than all when the next holds a new name that does not fit.
  size_t AddRecords(const char* records, size_t count);

  // The same for `count` tally entries (a name and its downloads each).
  size_t AddEntries(const char* entries, size_t count);

  // Counts `downloads` more downloads of `name`, whatever the budget.
  void AddDownloads(const char* name, int64_t downloads);

  // Returns the number of distinct names counted.
  size_t size() const { return small_ ? smallNames_ : names_.size(); }

  // Returns the peak bytes of writing every entry out into one table in
  // memory, the counter's own included.
  size_t RankingBytes() const;

  // Calls `visit(name, count)` for every name counted.
  void ForEachName(
      const std::function<void(const char* name, int64_t count)>& visit) const;

  // Frees the tables that find names: no name can be counted after this.
  void DropPlaces();

  // Writes every name's tally entry at `out`, in ascending name order, and
  // empties the counter.
  // REQUIRES: DropPlaces() was called.
  void TakeEntriesInNameOrder(char* out);

  // The same, to `sink` a block at a time, calling DropPlaces() first.
  void TakeEntriesInNameOrder(const EntryBlockSink& sink);

 private:
  static constexpr size_t kFirstSlots = 1024;
  static constexpr uint32_t kNoPlace = 0;  // places count from 1
  static constexpr size_t kNoRoom = SIZE_MAX;
  // A smaller table stays in the cache, where fetching ahead only costs.
  static constexpr size_t kPrefetchedPlaces = size_t{1} << 17;

  // A name and its count's low 32 bits (carries_ the rest); 0: a free slot.
  struct Name {
    char bytes[kRecordSize];
    uint32_t count;
  };

  static uint64_t Hash(const char* name);
  static bool SameName(const char* a, const char* b);
  Name& SmallSlotOf(const char* name);
  bool AddSmall(const char* name);
  bool HasRoomFor(const char* name);
  void NoteSmallName();
  bool SmallGrowthFits() const;
  void MakeLarge(bool withPlaces = true);
  static size_t PlacesFor(size_t names);
  bool AddLarge(const char* name);
  size_t LargeIndexOf(const char* name, bool withinBudget);
  bool LargeGrowthFits() const;
  void Place(uint64_t hash, uint32_t place);
  void PlaceAll(size_t size);
  void AddCarry(size_t k, uint64_t high);
  int64_t WideCount(size_t k) const;
  size_t HeldBytes() const;
  template <typename Put>
  void TakeSorted(Put put);

  size_t budget_;
  bool small_ = true;
  PageVector<Name> slots_;       // while small: the names in place
  size_t smallNames_ = 0;        // while small: the slots in use
  PageVector<uint32_t> places_;  // 0, or a place in names_ counted from 1
  size_t mask_;  // the table's size less one, a power of two less one
  PageVector<Name> names_;
  PageVector<uint32_t> carries_;  // the high 32 bits of counts, if needed
};

}  // namespace vorlix

#endif  // VORLIX_TALLY_NAME_COUNTER_H_
