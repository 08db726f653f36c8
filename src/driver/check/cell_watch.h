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

// The 12-byte cell that the bulletin shows for `name`.
std::string CellOf(std::string_view name);

// Accepted names of 12 bytes or more, by cell, to tell the distinct names the
// bulletin counts as one (SLACKWARE-DISK1.TGZ and -DISK2.TGZ: SLACKWARE-DI).
// Trailing spaces and NULs are dropped; up to kCellWatchBytes (each name its
// bytes + 128), past which new names go uncounted and the count is a lower
// bound. Below it, the report does not depend on the order names come in.
class CellWatch {
 public:
  static constexpr size_t kCellWatchBytes = size_t{1} << 20;

  // Sees one name.
  void Note(std::string_view name);
  // Distinct names that fell into a cell which another name filled first.
  int64_t MergedNames() const { return merged_; }
  // Whether names went uncounted because the watch was full.
  bool Capped() const { return capped_; }
  // Sets the two lowest names (byte order) of the lowest cell holding two;
  // false when no names merged.
  bool Example(std::string& first, std::string& other) const;
  // The lowest name whose cell is the 12-byte record `cell`, or "".
  std::string_view FirstNameIn(std::string_view cell) const;

 private:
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

// The distinct names one scan thread saw, handed to a CellWatch at the end:
// a name found here needs neither the watch nor its lock.
class SeenNames {
 public:
  // Whether `name` is held.
  bool Holds(std::string_view name) const;
  // Adds `name` (not held), taking what it costs from `budget`; returns
  // false, adding nothing, when that does not allow it.
  bool Add(std::string_view name, size_t& budget);
  // Hands every name held to `cells`, in the order of the table.
  void HandTo(CellWatch& cells) const;

 private:
  // Where a name's bytes lie in bytes_, and its hash.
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
