/*
 * Recognises a log's compression from its leading magic bytes and names each format.
 */
#include <cstring>

#include "support/decompress.h"

namespace vorlix {

LogFormat FormatOfStart(std::string_view start) {
  auto startsWith = [start](std::string_view magic) {
    // The size test comes first so that memcmp never reads past a short start.
    return start.size() >= magic.size() &&
           std::memcmp(start.data(), magic.data(), magic.size()) == 0;
  };
  if (startsWith("\x1F\x8B")) {
    return LogFormat::Gzip;
  }
  // "BZh9" matches, while "BZh0" falls through to Plain.
  if (startsWith("BZh") && start.size() >= 4 && start[3] >= '1' &&
      start[3] <= '9') {
    return LogFormat::Bzip2;
  }
  // An explicit array keeps the final zero byte, which a string_view made from a literal would
  // drop.
  static constexpr char kXzMagic[] = {'\xFD', '7', 'z', 'X', 'Z', '\0'};
  if (startsWith(std::string_view(kXzMagic, sizeof kXzMagic))) {
    return LogFormat::Xz;
  }
  if (startsWith("\x28\xB5\x2F\xFD")) {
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
  // Also reached by a value outside the enumerators.
  return "plain";
}

}  // namespace vorlix
