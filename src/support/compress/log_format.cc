#include "support/compress/decompress.h"

namespace vorlix {
namespace {

struct Magic {
  LogFormat format;
  std::string_view bytes;
};

// The magics, whose first bytes all differ. bzip2's fourth byte is any
// block size digit, 1 to 9; a zstd skippable frame, which pzstd writes
// ahead of every frame, begins with any of 50h to 5Fh.
constexpr Magic kMagics[] = {
    {LogFormat::Gzip, "\x1F\x8B"},
    {LogFormat::Bzip2, "BZh1"},
    {LogFormat::Xz, kXzMagic},
    {LogFormat::Zstd, "\x28\xB5\x2F\xFD"},
    {LogFormat::Zstd, "\x50\x2A\x4D\x18"},
};

// Whether the first `count` bytes of `start` (all of them there, at most
// the magic's) are those of `magic`.
bool BeginsMagic(const Magic& magic, std::string_view start, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char byte = start[i];
    const char want = magic.bytes[i];
    if (byte != want && !(want == '1' && i == 3 && byte > '1' && byte <= '9') &&
        !(want == '\x50' && i == 0 && (byte & 0xF0) == 0x50)) {
      return false;
    }
  }
  return true;
}

// The format whose whole magic begins `start`, or (`cut`) whose magic
// `start` begins but lacks; else Plain.
LogFormat FormatOfMagic(std::string_view start, bool cut) {
  for (const Magic& magic : kMagics) {
    const size_t size = magic.bytes.size();
    if ((cut ? !start.empty() && start.size() < size : start.size() >= size) &&
        BeginsMagic(magic, start, cut ? start.size() : size)) {
      return magic.format;
    }
  }
  return LogFormat::Plain;
}

}  // namespace

LogFormat FormatOfStart(std::string_view start) {
  return FormatOfMagic(start, false);
}

LogFormat FormatCutInItsMagic(std::string_view start) {
  return FormatOfMagic(start, true);
}

std::string_view FormatName(LogFormat format) {
  constexpr std::string_view kNames[] = {
      "plain", "gzip", "bzip2", "xz", "zstd"};
  const auto at = static_cast<size_t>(format);
  return at < std::size(kNames) ? kNames[at] : "plain";
}

}  // namespace vorlix
