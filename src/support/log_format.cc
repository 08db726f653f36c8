#include <cstring>

#include "support/decompress.h"

namespace vorlix {

LogFormat FormatOfStart(std::string_view start) {
  auto startsWith = [start](std::string_view magic) {
    return start.size() >= magic.size() &&
           std::memcmp(start.data(), magic.data(), magic.size()) == 0;
  };
  if (startsWith("\x1F\x8B")) {
    return LogFormat::kGzip;
  }
  if (startsWith("BZh") && start.size() >= 4 && start[3] >= '1' &&
      start[3] <= '9') {
    return LogFormat::kBzip2;
  }
  static constexpr char kXzMagic[] = {'\xFD', '7', 'z', 'X', 'Z', '\0'};
  if (startsWith(std::string_view(kXzMagic, sizeof kXzMagic))) {
    return LogFormat::kXz;
  }
  if (startsWith("\x28\xB5\x2F\xFD")) {
    return LogFormat::kZstd;
  }
  return LogFormat::kPlain;
}

std::string_view FormatName(LogFormat format) {
  switch (format) {
    case LogFormat::kGzip:
      return "gzip";
    case LogFormat::kBzip2:
      return "bzip2";
    case LogFormat::kXz:
      return "xz";
    case LogFormat::kZstd:
      return "zstd";
    case LogFormat::kPlain:
      break;
  }
  return "plain";
}

}  // namespace vorlix
