#include "scan/store_record.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vorlix {
namespace {

struct Store {
  const char* name;
  void (*store)(const char* name, size_t size, char* out);
};

// Every store this build has (the vector one only on x86-64), and the one
// that the scan uses.
#if VORLIX_X86_VECTORS
constexpr Store kStores[] = {{"portable", StoreRecordPortable},
                             {"sse2", StoreRecordSse2},
                             {"chosen", StoreRecord}};
#else
constexpr Store kStores[] = {{"portable", StoreRecordPortable},
                             {"chosen", StoreRecord}};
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

// The bytes that each position holds in turn: every single bit, the
// lowest and the highest byte, the last of ASCII, then one random byte.
constexpr unsigned char kProbeBytes[] = {
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00, 0x7F, 0xFF};

// The record of the `size` bytes at `name`, built a byte at a time.
std::string RecordByteByByte(const char* name, size_t size) {
  std::string record(16, ' ');
  for (size_t i = 0; i < size && i < 12; ++i) {
    record[i] = name[i];
  }
  return record;
}

// A mask that keeps a wrong bit of one byte loses, or lets through, exactly
// the bit of a probe byte there: each position of names of 0 to 13 bytes,
// inside the name and in the 16 bytes that a vector store reads behind
// it, holds each probe byte in turn on a background of "ABC...", and the
// record must be the one that a byte loop builds.
TEST(StoreRecord, AgreesWithAByteLoopForEveryByteAtEveryPosition) {
  std::mt19937 random(20261225);
  std::uniform_int_distribution<int> anyByte(0, 255);
  constexpr size_t kSourceSize = 32;
  for (const Store& store : kStores) {
    for (size_t size = 0; size <= 13; ++size) {
      for (size_t position = 0; position < 16; ++position) {
        std::vector<unsigned char> values(std::begin(kProbeBytes),
                                          std::end(kProbeBytes));
        values.push_back(static_cast<unsigned char>(anyByte(random)));
        for (const unsigned char value : values) {
          std::string source(kSourceSize, ' ');
          for (size_t i = 0; i < kSourceSize; ++i) {
            source[i] = static_cast<char>('A' + i % 26);
          }
          source[position] = static_cast<char>(value);
          std::string out(20, '#');
          store.store(source.data(), size, out.data());
          const std::string expected =
              RecordByteByByte(source.data(), size) + "####";
          EXPECT_EQ(expected, out)
              << store.name << ", size " << size << ", byte "
              << static_cast<int>(value) << " at " << position;
        }
      }
    }
  }
}

struct Cut {
  const char* name;
  size_t (*cut)(const char* name, size_t size);
};

#if VORLIX_X86_VECTORS
constexpr Cut kCuts[] = {{"portable", PathPartSizePortable},
                         {"sse2", PathPartSizeSse2}};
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
