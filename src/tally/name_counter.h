// The counter of the tally: the downloads of each distinct 12-byte name,
// kept in tables whose memory stays within a budget that the caller sets,
// and written out as tally entries in ascending name order.
#ifndef VORLIX_TALLY_NAME_COUNTER_H_
#define VORLIX_TALLY_NAME_COUNTER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "settings/download_record.h"
#include "support/memory/page_memory.h"

namespace vorlix {

// The tables of a counter lie in pages of their own: the room that a table
// leaves when it grows, or is dropped, goes back to the system at once.
template <typename T>
using PageVector = std::vector<T, PageAllocator<T>>;

// Receives `count` tally entries at `entries`, the next ones in name order.
using EntryBlockSink = std::function<void(const char* entries, size_t count)>;

// Counts per distinct name. Up to kSmallNames names, each name and its
// count lie in the slot of an open-addressing table, where one look finds
// them. Past that, the names and counts lie one after the other in the
// order they first came, found through a table of their places; both
// tables stay at most half full. Memory grows with the number of names, 16
// bytes for each and 4 to 16 for its place once they are many, not with
// the number of records; a new name that would make a table grow past the
// budget is refused.
class NameCounter {
 public:
  // The most slots, 512 KB, and the most names kept in them.
  static constexpr size_t kMostSlots = 32768;
  static constexpr size_t kSmallNames = kMostSlots / 2 - 1;

  // A counter whose tables, as they grow, never hold more than
  // `budgetBytes` (counting the old and the new table while one grows);
  // the first 1,024 slots (16 KB) are always there.
  explicit NameCounter(size_t budgetBytes = SIZE_MAX);
  NameCounter(const NameCounter&) = delete;
  NameCounter& operator=(const NameCounter&) = delete;

  // Counts the `count` records at `records`, from the first, and returns
  // how many it counted: all of them, or fewer when the next one holds a
  // new name that does not fit in the budget. In a large table the places
  // and the names they lead to are fetched a few records ahead, so that
  // the cache misses of a table of many names overlap.
  size_t AddRecords(const char* records, size_t count);

  // Counts the `count` tally entries at `entries` (a name and its
  // downloads each) as AddRecords counts records: returns how many it
  // counted, fewer when the next one holds a new name that does not fit.
  size_t AddEntries(const char* entries, size_t count);

  // Counts `downloads` more downloads of `name`, whatever the budget.
  void AddDownloads(const char* name, int64_t downloads);

  // Returns the number of distinct names counted.
  size_t size() const { return small_ ? smallNames_ : names_.size(); }

  // Returns the bytes that writing out the entries of every name into one
  // table in memory would take at its peak, with the counter's own.
  size_t RankingBytes() const;

  // Calls `visit(name, count)` for every name counted.
  void ForEachName(
      const std::function<void(const char* name, int64_t count)>& visit) const;

  // Frees the tables that find names: no name can be counted after this.
  void DropPlaces();

  // Writes one tally entry for every name at `out`, in ascending name
  // order, and empties the counter.
  // REQUIRES: DropPlaces() was called.
  void TakeEntriesInNameOrder(char* out);

  // The same, handing the entries to `sink` a block at a time, and calls
  // DropPlaces() first itself.
  void TakeEntriesInNameOrder(const EntryBlockSink& sink);

 private:
  static constexpr size_t kFirstSlots = 1024;
  static constexpr uint32_t kNoPlace = 0;  // places count from 1
  static constexpr size_t kNoRoom = SIZE_MAX;
  // A smaller table stays in the cache, where fetching ahead only costs.
  static constexpr size_t kPrefetchedPlaces = size_t{1} << 17;

  // A name and the low 32 bits of its count; carries_ holds the rest. In
  // the slots, a count of 0 marks a free slot.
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
