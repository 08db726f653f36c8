#include "support/text/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "run_util.h"

namespace vorlix {
namespace {

// The bytes at the edges of the ranges of UTF-8: ASCII's ends, the
// continuation bytes' ends, the overlong leads C0 and C1, the first and
// last two-byte leads, the three-byte leads with a narrower second byte
// (E0, ED) and the last one, the four-byte leads (F0 and F4 narrower, F1
// and F3 not), the first byte that leads nothing, FFh, and the edges of
// the narrower second bytes.
constexpr unsigned char kEdgeBytes[] = {
    0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF,
    0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF, 0x8F, 0x90, 0x9F, 0xA0};

// Every sequence of 1 to 4 of kEdgeBytes, shortest first and each length
// in the order of nested loops, the first byte outermost.
std::vector<std::string> EdgeSequences() {
  std::vector<std::string> sequences = {""};
  std::vector<std::string> all;
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& head : sequences) {
      for (const unsigned char byte : kEdgeBytes) {
        longer.push_back(head + static_cast<char>(byte));
      }
    }
    all.insert(all.end(), longer.begin(), longer.end());
    sequences = std::move(longer);
  }
  return all;
}

// Decodes the same sequences, in the same order, with Python's strict
// UTF-8 decoder and prints, for each, "0" when it refuses it or else the
// number of characters.
constexpr const char* kDecoder = R"(import itertools, sys
edge = bytes.fromhex(sys.argv[1])
out = []
for length in range(1, 5):
    for seq in itertools.product(edge, repeat=length):
        try:
            out.append(str(len(bytes(seq).decode("utf-8", "strict"))))
        except UnicodeDecodeError:
            out.append("0")
sys.stdout.write("".join(out))
)";

// The strict rule is the one of a decoder that is not ours: on every
// sequence of 1 to 4 edge bytes, IsStrictUtf8 takes exactly those that
// Python decodes, and Utf8CharacterLength gives the length of the first
// character of each sequence, as the shortest prefix that Python decodes
// to one character.
TEST(IsStrictUtf8, AgreesWithPythonsStrictDecoderOnEveryEdgeSequence) {
  std::string hex;
  for (const unsigned char byte : kEdgeBytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  testing::TempDir dir;
  const testing::ProgramResult python =
      testing::RunProgramFile(dir.path(), {"python3", "-c", kDecoder, hex});
  if (python.exitCode == 127) {
    GTEST_SKIP() << "python3 cannot be run: " << python.standardError;
  }
  ASSERT_EQ(0, python.exitCode) << python.standardError;
  const std::vector<std::string> sequences = EdgeSequences();
  ASSERT_EQ(sequences.size(), python.standardOutput.size());
  std::map<std::string, char> characters;  // "0" when refused
  for (size_t i = 0; i < sequences.size(); ++i) {
    characters[sequences[i]] = python.standardOutput[i];
  }
  auto label = [](std::string_view bytes) {
    std::string shown;
    for (const char byte : bytes) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      const auto value = static_cast<unsigned char>(byte);
      shown += kDigits[value >> 4];
      shown += kDigits[value & 15];
      shown += ' ';
    }
    return shown;
  };
  size_t valid = 0;
  for (const std::string& sequence : sequences) {
    const bool decodes = characters[sequence] != '0';
    valid += decodes ? 1 : 0;
    EXPECT_EQ(decodes, IsStrictUtf8(sequence)) << label(sequence);
    size_t first = 0;
    for (size_t length = 1; length <= sequence.size(); ++length) {
      if (characters[sequence.substr(0, length)] == '1') {
        first = length;
        break;
      }
    }
    EXPECT_EQ(first, Utf8CharacterLength(sequence)) << label(sequence);
  }
  // Both kinds are there in numbers, and the characters of four bytes.
  EXPECT_GT(valid, 1000u);
  EXPECT_GT(sequences.size() - valid, 100000u);
  EXPECT_EQ('1', characters["\xF0\x90\x80\x80"]);
  EXPECT_EQ('1', characters["\xF4\x8F\xBF\xBF"]);
  EXPECT_EQ(0u, Utf8CharacterLength(""));
  EXPECT_TRUE(IsStrictUtf8(""));
}

}  // namespace
}  // namespace vorlix
