// Micro-benchmarks of the routines that a run spends its time in: reading
// log lines, splitting them, reading dates, the scan stage as a whole, the
// tally, the record sort and the copy of the header. Files go to a temporary folder that is removed
// at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/header.h"
#include "driver/check/check.h"
#include "driver/grid_screen.h"
#include "driver/run.h"
#include "random.h"
#include "reference/file_services.h"
#include "reference/split_fields.h"
#include "scan/fields.h"
#include "scan/log_line.h"
#include "scan/scan.h"
#include "scan/short_lines.h"
#include "settings/run_settings.h"
#include "support/text/day_number.h"
#include "support/sort/record_sort.h"
#include "support/process/threads.h"
#include "tally/tally.h"

namespace vorlix {
namespace {

constexpr size_t kNames = 5000;
constexpr int64_t kLogLines = 1 << 20;  // about 56 MB of log

using vorlix::bench::Random;

// A folder for the benchmark files, removed with them when the program
// ends.
class TempFolder {
 public:
  TempFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr ? base : "/tmp") + "/vorlix_bench_XXXXXX";
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "/tmp";
  }
  ~TempFolder() {
    for (const std::string& file : files_) {
      unlink(file.c_str());
    }
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  // Returns the path of `name` in the folder, removed at the end.
  std::string File(std::string_view name) {
    std::string file = path_ + "/" + std::string(name);
    files_.push_back(file);
    return file;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

TempFolder& Folder() {
  static TempFolder folder;
  return folder;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file != nullptr) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

// File names "F0001.ZIP" to "F5000.ZIP", with every seventh one longer than
// twelve characters.
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (size_t i = 1; i <= kNames; ++i) {
      std::string digits = std::to_string(i);
      digits.insert(0, 4 - digits.size(), '0');
      list.push_back((i % 7 == 0 ? "LONGNAME-" : "F") + digits + ".ZIP");
    }
    return list;
  }();
  return names;
}

// Draws name ranks with weight 1 / rank, from a cumulative table.
class ZipfNames {
 public:
  ZipfNames() {
    double total = 0;
    for (size_t r = 1; r <= kNames; ++r) {
      total += 1.0 / static_cast<double>(r);
      cumulative_.push_back(total);
    }
    for (double& c : cumulative_) {
      c /= total;
    }
  }
  const std::string& Draw(Random& random) const {
    const double u = static_cast<double>(random.Next() >> 11) * 0x1.0p-53;
    size_t lo = 0;
    size_t hi = cumulative_.size() - 1;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (cumulative_[mid] <= u) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return Names()[lo];
  }

 private:
  std::vector<double> cumulative_;
};

std::string TwoDigits(uint32_t value) {
  return {static_cast<char>('0' + value / 10 % 10),
          static_cast<char>('0' + value % 10)};
}

// A download log of kLogLines lines dated in 1926 as the program reads
// "MM-DD-26", 90% of them downloads; written once.
const std::string& LogFile() {
  static const std::string path = [] {
    Random random(7);
    ZipfNames zipf;
    std::string bytes;
    for (int64_t i = 0; i < kLogLines; ++i) {
      const uint32_t day = static_cast<uint32_t>(i * 360 / kLogLines);
      const std::string date =
          TwoDigits(day / 30 + 1) + "-" + TwoDigits(day % 28 + 1) + "-26";
      bytes += "ANN KING," + TwoDigits(random.Below(24)) + ":" +
               TwoDigits(random.Below(60)) + "," + date +
               (random.Below(10) == 0 ? ",(U)," : ",(D),") + zipf.Draw(random) +
               "," + std::to_string(4096 + random.Below(4000000)) + "," +
               std::to_string(200 + random.Below(3300)) + "\r\n";
    }
    const std::string file = Folder().File("download.log");
    WriteWholeFile(file, bytes);
    return file;
  }();
  return path;
}

int64_t FileBytes(const std::string& path) {
  const FileHandle handle = OpenFileForReading(path);
  const int64_t size = FileSize(handle);
  CloseFile(handle);
  return size;
}

// Reads the whole log a line at a time; the argument is the buffer size.
void BM_ReadWholeLine(benchmark::State& state) {
  const std::string& path = LogFile();
  const int64_t size = FileBytes(path);
  int64_t lines = 0;
  for (auto _ : state) {
    const FileHandle handle = OpenFileForReading(path);
    LineReader reader;
    StartLineReader(reader, handle, size, static_cast<size_t>(state.range(0)));
    std::string_view line;
    while (ReadWholeLine(reader, line)) {
      benchmark::DoNotOptimize(line.data());
      ++lines;
    }
    CloseFile(handle);
  }
  state.SetBytesProcessed(size * state.iterations());
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ReadWholeLine)
    ->Arg(64 << 10)
    ->Arg(kLineReaderBufferSize)
    ->Unit(benchmark::kMillisecond);

constexpr std::string_view kTypicalLine =
    "ANN KING,11:38,04-15-26,(D),NORTON.ZIP,349412,1446";

void BM_SplitFields(benchmark::State& state) {
  FieldTable fields;
  for (auto _ : state) {
    SplitFields(kTypicalLine, ",", fields);
    benchmark::DoNotOptimize(fields.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(kTypicalLine.size()) *
                          state.iterations());
}
BENCHMARK(BM_SplitFields);

// Dates of the forms the scan hands over: "MM-DD-YY" from every day of a
// year.
const std::vector<std::string>& TypicalDates() {
  static const std::vector<std::string> dates = [] {
    std::vector<std::string> list;
    for (uint32_t m = 1; m <= 12; ++m) {
      for (uint32_t d = 1; d <= 28; ++d) {
        list.push_back(TwoDigits(m) + "-" + TwoDigits(d) + "-26");
      }
    }
    return list;
  }();
  return dates;
}

void BM_DateToDayNumber(benchmark::State& state) {
  const std::vector<std::string>& dates = TypicalDates();
  size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DateToDayNumber(dates[next]));
    next = next + 1 == dates.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DateToDayNumber);

// The log's bytes in memory, with the padding that the short-line
// examiners may read past the end.
const std::string& LogBytes() {
  static const std::string bytes = [] {
    std::string all;
    std::FILE* file = std::fopen(LogFile().c_str(), "rb");
    char block[1 << 16];
    size_t got = 0;
    while (file != nullptr && (got = std::fread(block, 1, sizeof block, file)) > 0) {
      all.append(block, got);
    }
    if (file != nullptr) {
      std::fclose(file);
    }
    return all;
  }();
  return bytes;
}

// Finds the downloads of the whole log in memory, a batch of lines at a
// time, with the examiner of AvailableExaminers() named (as VORLIX_EXAMINER
// names it): on one thread, so that the times of "portable", "sse2" and
// "avx2" compare directly.
void BM_ExamineShortLines(benchmark::State& state, std::string_view name) {
  ShortLinesExaminer examine = nullptr;
  for (const NamedExaminer& examiner : AvailableExaminers()) {
    if (name == examiner.name) {
      examine = examiner.examine;
    }
  }
  if (examine == nullptr) {
    state.SkipWithError("this build or processor has no such examiner");
    return;
  }
  const std::string padded = LogBytes() + std::string(kShortLineReach, '\0');
  const size_t size = LogBytes().size();
  std::vector<DownloadSpot> spots(1024);
  int64_t downloads = 0;
  for (auto _ : state) {
    size_t at = 0;
    while (at < size) {
      size_t found = 0;
      size_t lines = 0;
      const size_t taken = examine(padded.data() + at,
                                   size - at,
                                   spots.data(),
                                   spots.size(),
                                   found,
                                   lines);
      downloads += static_cast<int64_t>(found);
      at += taken != 0 ? taken
                       : SplitLine(std::string_view(padded).substr(at)).consumed;
    }
    benchmark::DoNotOptimize(spots.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
  state.SetItemsProcessed(kLogLines * state.iterations());
  state.counters["downloads"] = static_cast<double>(downloads) /
                                static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_ExamineShortLines, portable, "portable")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExamineShortLines, sse2, "sse2")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExamineShortLines, avx2, "avx2")
    ->Unit(benchmark::kMillisecond);

// What the scan does with one download line before its record is written.
void BM_ScanOneLine(benchmark::State& state) {
  char record[kRecordSize];
  for (auto _ : state) {
    const LogLineParts parts = ExamineLogLine(kTypicalLine);
    benchmark::DoNotOptimize(parts.isDownload);
    benchmark::DoNotOptimize(
        DateToDayNumber(EntryDate(parts.dateField).view()));
    MakeDownloadRecord(parts.nameField, record);
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScanOneLine);

// Tally options whose spill files have no name, in the benchmark folder.
TallyOptions BenchTallyOptions(size_t memoryBytes) {
  TallyOptions options;
  options.memoryBytes = memoryBytes;
  options.makeSpillFile = [] {
    const int fd =
        open(Folder().path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    return posix::Result<int>{fd, fd < 0 ? errno : 0};
  };
  return options;
}

// The scan stage over the whole log, with two excluded names and a window
// of twelve months that takes in the whole log, counting the names on each
// scan thread as a run does.
void BM_ScanDownloadLog(benchmark::State& state) {
  RunSettings settings;
  settings.downloadLogPath = LogFile();
  settings.months = ReadMonths("12");
  settings.workFileName = Folder().File("SCANWORK");
  settings.excludes = {"ALLFILES.TXT", "NEWFILES.TXT"};
  const int64_t size = FileBytes(settings.downloadLogPath);
  for (auto _ : state) {
    TallySink sink(BenchTallyOptions(kTallyMemoryBytes));
    ScanResult scan;
    ScanDownloadLog(settings, CalendarDate{2026, 12, 1}, sink, scan);
    TallyResult tally;
    (void)sink.Rank(tally);
    benchmark::DoNotOptimize(tally.tallyCount);
  }
  state.SetBytesProcessed(size * state.iterations());
}
BENCHMARK(BM_ScanDownloadLog)->Unit(benchmark::kMillisecond);

// Returns `count` 12-byte records over the 5000 names.
std::string ZipfRecords(int64_t count) {
  Random random(11);
  ZipfNames zipf;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(count) * kRecordSize);
  char record[kRecordSize];
  for (int64_t i = 0; i < count; ++i) {
    MakeDownloadRecord(zipf.Draw(random), record);
    bytes.append(record, kRecordSize);
  }
  return bytes;
}

// Counts `records` in `tally` on its threads, each a range of them in
// blocks of 4,096 as the scan hands them over, and ranks them.
Outcome CountAndRank(NameTally& tally, const std::string& records,
                     TallyResult& result) {
  const int threads = tally.options().threads;
  const size_t count = records.size() / kRecordSize;
  RunOnThreads(threads, [&](int k) {
    const size_t end = count * static_cast<size_t>(k + 1) / threads;
    for (size_t at = count * static_cast<size_t>(k) / threads; at < end;
         at += 4096) {
      tally.Add(k, records.data() + at * kRecordSize, std::min<size_t>(4096, end - at));
    }
  });
  return tally.Rank(result);
}

// `range(0)` records counted on `range(1)` threads and ranked.
void BM_NameTally(benchmark::State& state) {
  const int64_t count = state.range(0);
  const std::string records = ZipfRecords(count);
  TallyOptions options = BenchTallyOptions(kTallyMemoryBytes);
  options.threads = static_cast<int>(state.range(1));
  for (auto _ : state) {
    NameTally tally(options);
    TallyResult result;
    (void)CountAndRank(tally, records, result);
    benchmark::DoNotOptimize(result.tallyCount);
  }
  state.SetItemsProcessed(count * state.iterations());
}
BENCHMARK(BM_NameTally)
    ->Args({1 << 16, 1})
    ->Args({1 << 20, 1})
    ->Args({9 << 20, 1})
    ->Args({9 << 20, 8})
    ->Unit(benchmark::kMillisecond);

// The spill path: `range(0)` records, every one a name of its own,
// tallied on one thread within `range(1)` MiB, so that the names go to
// sorted runs that are merged and ranked on the file.
void BM_TallySpilling(benchmark::State& state) {
  const int64_t count = state.range(0);
  std::string bytes;
  {
    bytes.reserve(static_cast<size_t>(count) * kRecordSize);
    for (int64_t i = 0; i < count; ++i) {
      // A name of its own from a permutation of the numbers, in no order.
      char name[16];
      std::snprintf(name,
                    sizeof name,
                    "%08llX.ZIP",
                    static_cast<unsigned long long>(
                        (static_cast<uint64_t>(i) * 2654435761ULL) &
                        0xFFFFFFFFULL));
      bytes.append(name, kRecordSize);
    }
  }
  const TallyOptions options =
      BenchTallyOptions(static_cast<size_t>(state.range(1)) << 20);
  for (auto _ : state) {
    TallyResult tally;
    NameTally one(options);
    const Outcome outcome = CountAndRank(one, bytes, tally);
    if (Ends(outcome)) {
      state.SkipWithError("the spill files could not be made");
      break;
    }
    benchmark::DoNotOptimize(tally.tallyCount);
  }
  state.SetItemsProcessed(count * state.iterations());
}
BENCHMARK(BM_TallySpilling)
    ->Args({1 << 21, 40})
    ->Args({1 << 21, 4})
    ->Args({1 << 22, 4})
    ->Unit(benchmark::kMillisecond);

// 5000 tally entries as the ranking sorts them: in name order, with counts
// of weight 1 / rank and so many ties among the small ones.
std::string TallyTable() {
  std::vector<std::string> names = Names();
  std::string table;
  for (size_t r = 0; r < names.size(); ++r) {
    char record[kTallyEntrySize];
    MakeDownloadRecord(names[r], record);
    PutTallyCount(record + kTallyCountOffset,
             static_cast<int64_t>(1000000.0 / static_cast<double>(r + 1)));
    table.append(record, kTallyEntrySize);
  }
  // Names() is already in ascending name order but for the long ones; the
  // ranking sorts by name first, so do the same.
  SortManyRecords(table.data(),
                  static_cast<int64_t>(names.size()),
                  kAscending,
                  kTallyEntrySize,
                  0,
                  kRecordSize);
  return table;
}

// 5000 12-byte names in the scattered order of a hash table.
std::string ShuffledNames(uint16_t recordSize) {
  std::vector<std::string> names = Names();
  Random random(3);
  for (size_t i = names.size() - 1; i > 0; --i) {
    std::swap(names[i], names[random.Below(static_cast<uint32_t>(i + 1))]);
  }
  std::string table;
  for (const std::string& name : names) {
    std::string record(recordSize, '\0');
    MakeDownloadRecord(name, record.data());
    table += record;
  }
  return table;
}

void SortCopies(benchmark::State& state, const std::string& input,
                int16_t direction, uint16_t recordSize, uint16_t keyOffset,
                SortKeyKind keyKind) {
  const int64_t count = static_cast<int64_t>(input.size() / recordSize);
  std::string work = input;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), input.data(), input.size());
    state.ResumeTiming();
    SortManyRecords(
        work.data(), count, direction, recordSize, keyOffset, keyKind);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(count * state.iterations());
}

void BM_SortTallyByCount(benchmark::State& state) {
  SortCopies(state,
             TallyTable(),
             kDescending,
             kTallyEntrySize,
             kTallyCountOffset,
             kKeyInt64);
}
BENCHMARK(BM_SortTallyByCount)->Unit(benchmark::kMicrosecond);

void BM_SortNameRecords(benchmark::State& state) {
  SortCopies(state, ShuffledNames(kRecordSize), kAscending, kRecordSize, 0, 12);
}
BENCHMARK(BM_SortNameRecords)->Unit(benchmark::kMicrosecond);

// The tally's first sort: 20-byte entries by their 12-byte names.
void BM_SortTallyByName(benchmark::State& state) {
  SortCopies(state,
             ShuffledNames(kTallyEntrySize),
             kAscending,
             kTallyEntrySize,
             0,
             kRecordSize);
}
BENCHMARK(BM_SortTallyByName)->Unit(benchmark::kMicrosecond);

// A header of 200 MiB in lines of 0 to 9 bytes, each ended by CR LF, a
// lone LF or a lone CR at random: the worst case of one write per line.
const std::string& ShortLinesHeader() {
  static const std::string path = [] {
    Random random(5);
    std::string bytes;
    const size_t size = size_t{200} << 20;
    bytes.reserve(size + 16);
    while (bytes.size() < size) {
      for (uint32_t length = random.Below(10); length > 0; --length) {
        bytes.push_back(static_cast<char>('A' + random.Below(26)));
      }
      const uint32_t end = random.Below(3);
      bytes += end == 0 ? "\r\n" : end == 1 ? "\n" : "\r";
    }
    const std::string file = Folder().File("HEADER");
    WriteWholeFile(file, bytes);
    return file;
  }();
  return path;
}

// The bulletin stage's work on the header: open it, read it through for
// its end, and copy its lines with CR LF ends to the bulletin's file.
void BM_CopyHeader(benchmark::State& state) {
  const std::string& header = ShortLinesHeader();
  const std::string bulletin = Folder().File("HOTFILES");
  int64_t bytes = 0;
  for (auto _ : state) {
    CreateEmptyFile(bulletin);
    const FileHandle out = OpenFile(bulletin);
    HeaderFile file = OpenHeader(header);
    const HeaderCopy copied = CopyHeader(file, [out](std::string_view piece) {
      WriteBytes(out, piece);
      return LastFileError() == kFileOk;
    });
    CloseHeader(file);
    bytes += FileSize(out);
    CloseFile(out);
    if (copied != HeaderCopy::Copied) {
      state.SkipWithError("the header was not copied");
      break;
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CopyHeader)->Unit(benchmark::kMillisecond);

// A configuration of the whole log, twelve months from the day below, a
// header that does not exist and the bulletin in the benchmark folder.
const std::string& WholeRunConfig() {
  static const std::string path = [] {
    const std::string file = Folder().File("run.cfg");
    WriteWholeFile(file, "Board\r\nOperator\r\n" + LogFile() + "\r\n" +
                             Folder().File("HOTFILES.BBS") + "\r\n" +
                             Folder().File("NOHEADER") + "\r\n12\r\n" +
                             Folder().path() + "/\r\n\x1A");
    return file;
  }();
  return path;
}

CalendarDate WholeRunDay() { return CalendarDate{2026, 12, 1}; }

// A whole run of the configuration above, in this process, on a screen in
// memory: plan, scan, tally and the bulletin replaced.
void BM_WholeRun(benchmark::State& state) {
  const std::string& config = WholeRunConfig();
  for (auto _ : state) {
    GridScreen screen;
    const Outcome outcome = RunStages(config, screen, WholeRunDay);
    if (outcome.code != ExitSuccess) {
      state.SkipWithError("the run failed");
      break;
    }
  }
  state.SetBytesProcessed(FileBytes(LogFile()) * state.iterations());
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The check of the same configuration: the same plan, scan and tally, the
// bulletin written into a file without a name, and the report; it should
// take little longer than the run.
void BM_WholeCheck(benchmark::State& state) {
  const std::string& config = WholeRunConfig();
  for (auto _ : state) {
    CheckReport report;
    const Outcome outcome = CheckRun(config, WholeRunDay(), report);
    if (outcome.code != ExitSuccess) {
      state.SkipWithError("the check failed");
      break;
    }
    benchmark::DoNotOptimize(CheckReportText(report).size());
  }
  state.SetBytesProcessed(FileBytes(LogFile()) * state.iterations());
}
BENCHMARK(BM_WholeCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vorlix

BENCHMARK_MAIN();
