#include <cstring>

#include "support/compress/decompress.h"

namespace vorlix {
namespace {

constexpr char kXzMagicBytes[] = {'\xFD', '7', 'z', 'X', 'Z', '\0'};
constexpr std::string_view kXzMagic(kXzMagicBytes, sizeof kXzMagicBytes);

// Whether the first `count` bytes of `start` (at most four, all of them
// there) are those of the magic of a zstd skippable frame, which pzstd
// writes ahead of every frame: one of 50h to 5Fh, then 2Ah 4Dh 18h.
bool SkippableMagicBytes(std::string_view start, size_t count) {
  static constexpr unsigned char kRest[3] = {0x2A, 0x4D, 0x18};
  for (size_t i = 0; i < count; ++i) {
    const unsigned byte = static_cast<unsigned char>(start[i]);
    if (i == 0 ? (byte & 0xF0) != 0x50 : byte != kRest[i - 1]) {
      return false;
    }
  }
  return true;
}

}  // namespace

LogFormat FormatOfStart(std::string_view start) {
  auto startsWith = [start](std::string_view magic) {
    return start.size() >= magic.size() &&
           std::memcmp(start.data(), magic.data(), magic.size()) == 0;
  };
  if (startsWith("\x1F\x8B")) {
    return LogFormat::Gzip;
  }
  if (startsWith("BZh") && start.size() >= 4 && start[3] >= '1' &&
      start[3] <= '9') {
    return LogFormat::Bzip2;
  }
  if (startsWith(kXzMagic)) {
    return LogFormat::Xz;
  }
  if (startsWith("\x28\xB5\x2F\xFD") ||
      (start.size() >= 4 && SkippableMagicBytes(start, 4))) {
    return LogFormat::Zstd;
  }
  return LogFormat::Plain;
}

LogFormat FormatCutInItsMagic(std::string_view start) {
  if (start.empty()) {
    return LogFormat::Plain;
  }
  // Whether `start` is shorter than `magic` and its bytes begin it.
  auto begins = [start](std::string_view magic) {
    return start.size() < magic.size() &&
           std::memcmp(start.data(), magic.data(), start.size()) == 0;
  };
  if (begins("\x1F\x8B")) {
    return LogFormat::Gzip;
  }
  if (begins("BZh1")) {  // any block size digit may follow "BZh"
    return LogFormat::Bzip2;
  }
  if (begins(kXzMagic)) {
    return LogFormat::Xz;
  }
  if (begins("\x28\xB5\x2F\xFD") ||
      (start.size() < 4 && SkippableMagicBytes(start, start.size()))) {
    return LogFormat::Zstd;
  }
  return LogFormat::Plain;
}

std::string_view FormatName(LogFormat format) {
  switch (format) {
    case LogFormat::Gzip:
      return "gzip";
    case LogFormat::Bzip2:
      return "bzip2";
    case LogFormat::Xz:
      return "xz";
    case LogFormat::Zstd:
      return "zstd";
    case LogFormat::Plain:
      break;
  }
  return "plain";
}

}  // namespace vorlix
