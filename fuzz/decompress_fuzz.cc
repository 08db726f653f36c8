// The scan over compressed input: any bytes as a log file, mostly mutated
// gzip, bzip2, xz and zstd streams from the seed corpus. The scan ends with
// exit code 0, 3 or 5, never a crash or a hang; it fails with 5 exactly
// when the decompressor alone fails on the same bytes, or for plain bytes
// when they are a file cut inside a magic; and otherwise its
// counts are those of the decompressed bytes scanned as a plain log.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "scan/scan.h"
#include "settings/outcome.h"
#include "support/compress/decompress.h"

namespace {

using vorlix::fuzz::Check;

// The most decompressed bytes worth comparing; a bomb beyond is skipped.
constexpr size_t kMostDecoded = size_t{16} << 20;

class CountingSink : public vorlix::RecordSink {
 public:
  int Keep(int, const char*, size_t count) override {
    records += static_cast<int64_t>(count);
    return 0;
  }
  int64_t records = 0;
};

vorlix::Outcome Scan(const std::string& path, vorlix::ScanResult& result,
                     CountingSink& sink) {
  vorlix::RunSettings settings;
  settings.downloadLogPath = path;
  settings.months = vorlix::ReadMonths("3");
  settings.workFileName = vorlix::fuzz::PrivateFolder() + "/work";
  return vorlix::ScanDownloadLog(settings, {2026, 12, 22}, sink, result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vorlix::fuzz::ExactBytes bytes(data, size);
  const std::string path = vorlix::fuzz::PrivateFolder() + "/log.gz";
  vorlix::fuzz::WriteFile(path, bytes.view());
  CountingSink sink;
  vorlix::ScanResult result;
  const vorlix::Outcome outcome = Scan(path, result, sink);
  Check(!vorlix::Ends(outcome) || outcome.code == vorlix::ExitNoFilesFound ||
            outcome.code == vorlix::ExitCannotRead,
        "exit code 0, 3 or 5");
  Check(outcome.code != vorlix::ExitCannotRead || !outcome.reason.empty() ||
            outcome.systemError != 0,
        "a failed read has a reason");
  Check(outcome.code == vorlix::ExitCannotRead ||
            sink.records == result.counts.accepted,
        "a record for each accepted");
  const vorlix::LogFormat format = vorlix::FormatOfStart(bytes.view());
  if (format == vorlix::LogFormat::Plain) {
    // Plain bytes fail only as a file shorter than a magic that they begin.
    Check((outcome.code == vorlix::ExitCannotRead) ==
              (size < vorlix::kLongestMagic &&
               vorlix::FormatCutInItsMagic(bytes.view()) !=
                   vorlix::LogFormat::Plain),
          "plain bytes fail exactly when cut inside a magic");
    return 0;
  }

  // The same bytes through the decompressor alone.
  const int fd = open(path.c_str(), O_RDONLY);
  Check(fd >= 0, "open");
  vorlix::Decompressor decompressor;
  std::string decoded;
  bool failed = !decompressor.Start(format,
                                    fd,
                                    {},
                                    static_cast<int64_t>(size));
  char block[4096];
  while (!failed && decoded.size() <= kMostDecoded) {
    const int64_t got = decompressor.Read(block, sizeof block);
    if (got <= 0) {
      failed = got < 0;
      break;
    }
    decoded.append(block, static_cast<size_t>(got));
  }
  close(fd);
  if (decoded.size() > kMostDecoded) {
    return 0;
  }
  Check(failed == (outcome.code == vorlix::ExitCannotRead),
        "the scan fails exactly when the decompressor does");
  if (failed) {
    return 0;
  }
  const std::string plainPath = vorlix::fuzz::PrivateFolder() + "/plain";
  vorlix::fuzz::WriteFile(plainPath, decoded);
  CountingSink plainSink;
  vorlix::ScanResult plain;
  Scan(plainPath, plain, plainSink);
  // A plain log that happens to start with a magic of its own, or to be
  // shorter than one that it begins, is not read as plain; only a plain
  // one compares.
  const bool decodedCut =
      decoded.size() < vorlix::kLongestMagic &&
      vorlix::FormatCutInItsMagic(decoded) != vorlix::LogFormat::Plain;
  if (vorlix::FormatOfStart(decoded) == vorlix::LogFormat::Plain &&
      !decodedCut) {
    Check(plain.counts.linesRead == result.counts.linesRead &&
              plain.counts.downloadEntries == result.counts.downloadEntries &&
              plain.counts.accepted == result.counts.accepted,
          "the counts of the decompressed bytes as a plain log");
  }
  return 0;
}
