// The check's watch of the names that share a 12-byte cell, and the
// names each scan thread keeps for it while the log is read.
#ifndef VORLIX_DRIVER_CHECK_CELL_WATCH_H_
#define VORLIX_DRIVER_CHECK_CELL_WATCH_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vorlix {

// Returns the 12-byte cell that the bulletin shows for `name`.
std::string CellOf(std::string_view name);

// The names of accepted downloads that fill their 12-byte cell, gathered
// by cell, to tell the distinct names that the bulletin counts as one
// (SLACKWARE-DISK1.TGZ and SLACKWARE-DISK2.TGZ both show as SLACKWARE-DI).
// Names are kept without their trailing spaces and NULs, and only up to
// kCellWatchBytes in all, each counted as its bytes and 128 for the tables
// that hold it; past that, names not yet seen are no longer counted, and
// the count is a lower bound. Below the bound, what it reports does not
// depend on the order in which the names come, which threads may change.
// Only names of 12 bytes or more are seen: a shorter one shares a cell
// with a longer one only when that one holds spaces up to its 12th byte.
class CellWatch {
 public:
  static constexpr size_t kCellWatchBytes = size_t{1} << 20;

  // Sees one name.
  void Note(std::string_view name);
  // Distinct names that fell into a cell which another name filled first.
  int64_t MergedNames() const { return merged_; }
  // Whether names went uncounted because the watch was full.
  bool Capped() const { return capped_; }
  // Sets `first` and `other` to a merged pair: the two lowest names, in
  // byte order, of the lowest cell that holds two. Returns false when no
  // names merged.
  bool Example(std::string& first, std::string& other) const;
  // The lowest name, in byte order, whose cell is the 12-byte record
  // `cell`, or "".
  std::string_view FirstNameIn(std::string_view cell) const;

 private:
  // Hashes a name held or looked up, so that a look-up makes no string.
  struct NameHash {
    // NOLINTNEXTLINE(readability-identifier-naming): the standard's name
    using is_transparent = void;
    size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>()(name);
    }
  };
  // The names of a cell: how many, and the two lowest in byte order.
  struct CellNames {
    int64_t count = 0;
    std::string lowest;
    std::string second;  // "" while the cell holds one name
  };
  std::unordered_set<std::string, NameHash, std::equal_to<>> names_;
  std::unordered_map<std::string, CellNames> cells_;
  size_t bytes_ = 0;  // what the watch holds, counted high
  int64_t merged_ = 0;
  bool capped_ = false;
};

// The distinct names that one scan thread saw, each kept once, in a table
// of open addressing, to be handed to a CellWatch when the scan is done:
// most names come again and again, and one found here needs neither the
// watch nor a lock around it. It holds only what its budget allows.
class SeenNames {
 public:
  // Whether `name` is held.
  bool Holds(std::string_view name) const;
  // Adds `name`, which is not held, taking its bytes and what the table
  // grows by from `budget`. Returns false, adding nothing, when the budget
  // does not allow it.
  bool Add(std::string_view name, size_t& budget);
  // Hands every name held to `cells`, in the order of the table.
  void HandTo(CellWatch& cells) const;

 private:
  // Where a name's bytes lie in bytes_, and its hash, which tells most
  // other names apart at once.
  struct Place {
    uint64_t hash = 0;
    uint32_t at = 0;
    uint32_t size = 0;  // 0 where the place is free
  };
  std::string_view NameAt(const Place& place) const {
    return std::string_view{bytes_}.substr(place.at, place.size);
  }
  std::string bytes_;          // the names held, one after another
  std::vector<Place> places_;  // a power of two of them, or none
  size_t count_ = 0;
};

}  // namespace vorlix

#endif  // VORLIX_DRIVER_CHECK_CELL_WATCH_H_
