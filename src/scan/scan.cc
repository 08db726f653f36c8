#include "scan/scan.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "scan/log_files.h"
#include "scan/log_source.h"
#include "scan/no_files_reason.h"
#include "scan/part_scan.h"
#include "support/compress/decompress.h"
#include "support/memory/memory_ledger.h"
#include "support/memory/page_memory.h"
#include "support/process/threads.h"
#include "support/text/wrap16.h"

namespace vorlix {
namespace {

// Hands records to one sink from several threads: straight on to a sink
// that keeps them per thread, otherwise one batch at a time.
class SharedSink : public RecordSink {
 public:
  explicit SharedSink(RecordSink& sink) : sink_(sink) {}
  int Keep(int thread, const char* records, size_t count) override {
    if (sink_.KeepsPerThread()) {
      return sink_.Keep(thread, records, count);
    }
    const std::lock_guard<std::mutex> hold(lock_);
    return sink_.Keep(thread, records, count);
  }
  bool WantsLongNames() const override { return sink_.WantsLongNames(); }
  bool WantsMarkPlaces() const override { return sink_.WantsMarkPlaces(); }
  void NoteLongName(int thread, std::string_view name) override {
    sink_.NoteLongName(thread, name);
  }

 private:
  RecordSink& sink_;
  std::mutex lock_;
};

void AddCounts(const ScanCounts& part, ScanCounts& total) {
  total.linesRead += part.linesRead;
  total.downloadEntries += part.downloadEntries;
  total.accepted += part.accepted;
  total.outsideWindow += part.outsideWindow;
  total.withoutValidDate += part.withoutValidDate;
  total.afterRunDate += part.afterRunDate;
  total.markElsewhere += part.markElsewhere;
  for (size_t k = 0; k < kMaxExcludes; ++k) {
    total.excluded[k] += part.excluded[k];
  }
}

}  // namespace

Outcome ScanDownloadLog(const RunSettings& settings, CalendarDate today,
                        RecordSink& sink, ScanResult& result) {
  LogInputs inputs;
  Outcome refused =
      OpenLogInputs(settings.downloadLogPath, INT64_MAX, {}, inputs);
  if (Ends(refused)) {
    result = ScanResult();
    return refused;
  }
  return ScanDownloadLog(settings, std::move(inputs), today, sink, result);
}

Outcome ScanDownloadLog(const RunSettings& settings, LogInputs inputs,
                        CalendarDate today, RecordSink& sink,
                        ScanResult& result) {
  result = ScanResult();
  result.runDate = FormatRunDate(today);
  result.periodDays = settings.months.periodDays;
  Outcome clock = RunDateOutcome(today);
  if (Ends(clock)) {
    return clock;  // no window: the day numbers stay kNotADate
  }
  result.todayNumber = DateToDayNumber(FormatFullDate(today));
  result.cutoffDay = Wrap16(result.todayNumber - result.periodDays);

  result.skipped = inputs.skipped;
  if (Ends(inputs.failure)) {
    return std::move(inputs.failure);
  }
  // Every file was opened and vetted before any is read, and each is read
  // once, up to the size it has now: exactly the lines that a count taken
  // at this moment would give, whatever is appended meanwhile.
  std::vector<LogFile> files(inputs.standardInput ? 1 : inputs.files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    Outcome opened =
        inputs.standardInput
            ? OpenStandardInput(std::string(kStandardInputName), files[k])
            : OpenLogFile(inputs.files[k], files[k]);
    if (Ends(opened)) {
      return opened;
    }
  }
  result.counts.logOpened = true;
  // The parts (ranges of a large plain file, whole compressed files) go to
  // the threads as each is free, each part with its own counts and
  // records; the counts add up to those of one pass over the joined files,
  // and the sink gets the same records, a batch of one part at a time.
  const std::vector<LogPart> parts = SplitLogParts(files);
  const std::vector<size_t> order = PartsInTakingOrder(parts, files);
  std::vector<PartScan> scans(parts.size());
  const int threads =
      static_cast<int>(std::min<size_t>(parts.size(), UsableThreads()));
  SharedSink sharedSink(sink);
  RecordSink* partSink = &sink;
  if (threads > 1) {
    partSink = &sharedSink;
  }
  // The sink's tables leave room for the largest decoder where a part is
  // compressed.
  const bool anyCompressed =
      std::any_of(files.begin(), files.end(), [](const LogFile& file) {
        return file.format != LogFormat::Plain;
      });
  sink.Prepare(threads,
               anyCompressed ? kScanMemoryBytes - kMostDecoderMemory
                             : kScanMemoryBytes);
  // A window freed on one thread is not kept resident for the next.
  GiveLargeFreedBlocksBack();
  MemoryLedger decoderMemory(kScanMemoryBytes -
                             std::min(kScanMemoryBytes, sink.MemoryHeld()));
  std::atomic<size_t> next{0};
  RunOnThreads(threads, [&](int thread) {
    for (size_t taken = next++; taken < parts.size(); taken = next++) {
      const size_t k = order[taken];
      ScanPart(files[parts[k].file],
               parts[k],
               result.cutoffDay,
               result.todayNumber,
               settings.excludes,
               *partSink,
               thread,
               decoderMemory,
               scans[k]);
    }
  });
  for (LogFile& file : files) {
    CloseLogFile(file);
    result.files.push_back({file.path, FormatName(file.format)});
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    AddCounts(scans[k].counts, result.counts);
    LogFileCounts& counts = result.files[parts[k].file];
    // A file's parts come in its order: the lines before this part are
    // those counted so far.
    if (counts.markElsewhere == 0 && scans[k].counts.markElsewhere != 0) {
      counts.firstMarkElsewhere =
          counts.linesRead + scans[k].counts.firstMarkElsewhere;
    }
    counts.markElsewhere += scans[k].counts.markElsewhere;
    counts.linesRead += scans[k].counts.linesRead;
    counts.downloadEntries += scans[k].counts.downloadEntries;
    counts.accepted += scans[k].counts.accepted;
  }
  for (size_t k = 0; k < parts.size(); ++k) {
    const PartScan& scan = scans[k];
    if (scan.readError != 0) {
      Outcome outcome = EndWith(kLogReadFailedMessage,
                                ExitCannotRead,
                                files[parts[k].file].path,
                                scan.readError);
      outcome.reason = scan.reason;
      return outcome;
    }
  }
  for (const PartScan& scan : scans) {
    if (scan.sinkError != 0) {
      return EndWith(kTempWriteFailedMessage,
                     ExitWriteFailed,
                     settings.workFileName,
                     scan.sinkError);
    }
  }
  if (result.counts.accepted == 0) {
    Outcome outcome = EndWith(
        kNoFilesFoundMessage, ExitNoFilesFound, settings.downloadLogPath);
    outcome.reason = NoFilesFoundReason(result, settings.months);
    return outcome;
  }
  return GoOn();
}

}  // namespace vorlix
