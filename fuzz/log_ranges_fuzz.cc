// The split of a log into ranges for the scan's threads over arbitrary
// contents: the first input byte picks the number of ranges (1 to 8), the
// rest is the log. Every range starts just behind a line end, and the whole
// lines of the ranges, read one range after another through one handle at
// their offsets, are those of one reader over the whole log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "scan/parallel_scan.h"
#include "reference/file_services.h"
#include "support/process/threads.h"

namespace {

using vorlix::fuzz::Check;

// Appends the whole lines of the next `bytes` bytes of `handle`, read
// through a small buffer so that lines and CR LF pairs cross its refills.
void AppendLines(vorlix::FileHandle handle, int64_t bytes,
                 std::vector<std::string>& lines) {
  vorlix::LineReader reader;
  vorlix::StartLineReader(reader, handle, bytes, 16);
  std::string_view line;
  while (vorlix::ReadWholeLine(reader, line)) {
    lines.emplace_back(line);
  }
}

// Appends the whole lines of the `bytes` bytes of `handle` from its byte
// `offset`, read at offsets as the scan's threads read them.
void AppendLinesAt(vorlix::FileHandle handle, int64_t offset, int64_t bytes,
                   std::vector<std::string>& lines) {
  vorlix::LineReader reader;
  vorlix::StartLineReaderAt(reader, handle, offset, bytes, 16);
  std::string_view line;
  while (vorlix::ReadWholeLine(reader, line)) {
    lines.emplace_back(line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const int count = 1 + data[0] % vorlix::kMostThreads;
  const std::string_view log(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int64_t logSize = static_cast<int64_t>(log.size());
  const std::string path = vorlix::fuzz::PrivateFolder() + "/log";
  vorlix::fuzz::WriteFile(path, log);

  std::vector<std::string> expected;
  const vorlix::FileHandle whole = vorlix::OpenFileForReading(path);
  Check(whole != vorlix::kNoFile, "open");
  AppendLines(whole, logSize, expected);
  vorlix::CloseFile(whole);

  // Every range is read through the one handle, at its offset.
  const vorlix::FileHandle handle = vorlix::OpenFileForReading(path);
  Check(handle != vorlix::kNoFile, "open");
  const std::vector<int64_t> bounds =
      vorlix::SplitLogIntoRanges(handle, logSize, count);
  Check(bounds.size() == static_cast<size_t>(count) + 1 &&
            bounds.front() == 0 && bounds.back() == logSize,
        "bounds cover the log");
  std::vector<std::string> lines;
  for (size_t k = 0; k + 1 < bounds.size(); ++k) {
    const int64_t begin = bounds[k];
    const int64_t end = bounds[k + 1];
    Check(begin <= end, "bounds in order");
    if (begin > 0 && begin < logSize) {
      const char before = log[static_cast<size_t>(begin - 1)];
      Check(before == '\n' ||
                (before == '\r' && log[static_cast<size_t>(begin)] != '\n'),
            "a range starts just behind a line end");
    }
    AppendLinesAt(handle, begin, end - begin, lines);
  }
  vorlix::CloseFile(handle);
  Check(lines == expected, "the ranges hold the lines of the whole log");
  return 0;
}
