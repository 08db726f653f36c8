// The excluded names of a run (configuration lines 8 to 17) as the scan
// matches them against every accepted entry's name.
#ifndef VORLIX_SCAN_EXCLUDE_MATCHER_H_
#define VORLIX_SCAN_EXCLUDE_MATCHER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/run_settings.h"
#include "support/text/trim.h"

namespace vorlix {

// The excluded names, with a filter of one bit for each pair of first and
// last byte that a name may have and still be excluded: almost every name
// of a log misses it, which one test tells. The names are compared as they
// stand in the log; any name with a space or NUL at either end, which may
// be trimmed to an excluded one, passes the filter.
class ExcludeMatcher {
 public:
  explicit ExcludeMatcher(const ExcludeList& excludes) : excludes_(excludes) {
    for (const std::string& excluded : excludes) {
      if (!excluded.empty()) {
        Allow(excluded.front(), excluded.back());
      }
    }
    for (int other = 0; other < 256; ++other) {
      for (const char trimmed : {' ', '\0'}) {
        Allow(trimmed, static_cast<char>(other));
        Allow(static_cast<char>(other), trimmed);
      }
    }
  }

  // Returns the index in the list of the first excluded name that `name`,
  // without its leading and trailing spaces and NULs, is, or -1.
  int MatchIndex(std::string_view name) const {
    if (!name.empty()) {
      const size_t pair = Pair(name.front(), name.back());
      if ((filter_[pair / 64] >> (pair % 64) & 1) == 0) {
        return -1;
      }
    }
    const std::string_view trimmed = TrimSpacesAndNuls(name);
    for (size_t k = 0; k < excludes_.size(); ++k) {
      if (trimmed == excludes_[k]) {
        return static_cast<int>(k);
      }
    }
    return -1;
  }

 private:
  static size_t Pair(char first, char last) {
    return size_t{static_cast<unsigned char>(first)} << 8 |
           static_cast<unsigned char>(last);
  }
  void Allow(char first, char last) {
    const size_t pair = Pair(first, last);
    filter_[pair / 64] |= uint64_t{1} << (pair % 64);
  }

  const ExcludeList& excludes_;
  uint64_t filter_[65536 / 64] = {};
};

}  // namespace vorlix

#endif  // VORLIX_SCAN_EXCLUDE_MATCHER_H_
