#include "scan/store_record.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlix {
namespace {

struct Store {
  const char* name;
  void (*store)(const char* name, size_t size, char* out);
};

// Every store this build has: the vector one only on x86-64.
#if VORLIX_X86_VECTORS
constexpr Store kStores[] = {{"portable", StoreRecordPortable},
                             {"16-byte", StoreRecordSse2}};
#else
constexpr Store kStores[] = {{"portable", StoreRecordPortable}};
#endif

// Names of every length from empty to past 12 bytes, followed by bytes
// that must not reach the record, give the name's first 12 bytes padded
// with spaces, then 4 spaces.
TEST(StoreRecord, KeepsTwelveBytesPaddedWithSpaces) {
  const std::string source = "ABCDEFGHIJKLMNOPQRSTUVWX";
  for (const Store& store : kStores) {
    for (size_t size = 0; size <= 16; ++size) {
      std::string out(20, '#');
      store.store(source.data(), size, out.data());
      std::string expected = source.substr(0, size < 12 ? size : 12);
      expected.resize(16, ' ');
      expected += "####";  // nothing past the 16 bytes is touched
      EXPECT_EQ(expected, out) << store.name << ", size " << size;
    }
  }
}

struct Cut {
  const char* name;
  size_t (*cut)(const char* name, size_t size);
};

#if VORLIX_X86_VECTORS
constexpr Cut kCuts[] = {{"portable", PathPartSizePortable},
                         {"16-byte", PathPartSizeSse2}};
#else
constexpr Cut kCuts[] = {{"portable", PathPartSizePortable}};
#endif

// Separators at every place of fields of every length up to 40 bytes, with
// separators behind the field that must not count: each cut ends at the
// field's last separator.
TEST(PathPartSize, EndsAtTheLastSeparatorOfTheField) {
  for (const Cut& cut : kCuts) {
    for (size_t size = 0; size <= 40; ++size) {
      for (size_t at = 0; at <= size; ++at) {
        for (const char separator : {'/', '\\'}) {
          std::string field(size, 'N');
          field.append(20, separator);  // behind the field
          size_t expected = 0;
          if (at < size) {
            field[at] = separator;
            expected = at + 1;
          }
          if (at >= 2 && at < size) {
            field[at - 2] = separator == '/' ? '\\' : '/';  // an earlier one
          }
          EXPECT_EQ(expected, cut.cut(field.data(), size))
              << cut.name << ", size " << size << ", at " << at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorlix
