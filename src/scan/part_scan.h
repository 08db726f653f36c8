// The scan of one part of the download log on one thread: its lines read,
// each download entry decided on by the accept rule and counted, and the
// record of each one taken handed to the sink in batches.
#ifndef VORLIX_SCAN_PART_SCAN_H_
#define VORLIX_SCAN_PART_SCAN_H_

#include <string>

#include "scan/log_source.h"
#include "scan/scan.h"
#include "settings/run_settings.h"
#include "support/text/day_number.h"
#include "support/memory/memory_ledger.h"

namespace vorlix {

// What the scan of one part of the log gave.
struct PartScan {
  ScanCounts counts;
  int readError = 0;   // the error number of a failed start or read
  std::string reason;  // a decompressor's reason for its failure
  int sinkError = 0;   // the sink's error number, once it failed
};

// Scans `part` of `file` on scan thread `thread` into `scan`: an entry is
// taken when its date is `cutoffDay` or later and no excluded name is its
// name (one after `todayNumber` is counted as such); the decoder's memory
// is taken from `decoderMemory`.
void ScanPart(const LogFile& file, const LogPart& part, DayNumber cutoffDay,
              DayNumber todayNumber, const ExcludeList& excludes,
              RecordSink& sink, int thread, MemoryLedger& decoderMemory,
              PartScan& scan);

}  // namespace vorlix

#endif  // VORLIX_SCAN_PART_SCAN_H_
