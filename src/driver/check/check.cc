#include "driver/check/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <utility>

#include "bulletin/bulletin.h"
#include "bulletin/header.h"
#include "driver/check/check_report.h"
#include "driver/config.h"
#include "driver/run.h"
#include "driver/run_plan.h"
#include "driver/run_screen.h"
#include "scan/work_file.h"
#include "support/posix/posix.h"
#include "support/text/utf8.h"
#include "tally/tally.h"

namespace vorlix {
namespace {

// The bytes that the scan threads' SeenNames may hold together.
constexpr size_t kSeenNamesBytes = size_t{4} << 20;

// Counts the records that the scan accepts as a run does, and also sees
// the names that fill a record, which go to `cells`, which finds those cut
// to the same record: each scan thread keeps the distinct names it sees
// (within its share of kSeenNamesBytes) and hands them over when the scan
// is done; a name beyond its share goes to `cells` at once, under a lock.
// The watch's memory and the threads' are taken from the tally's.
class CheckSink : public TallySink {
 public:
  CheckSink(TallyOptions options, CellWatch& cells)
      : TallySink(std::move(options),
                  CellWatch::kCellWatchBytes + kSeenNamesBytes),
        cells_(cells) {}
  void Prepare(int threads, uint64_t memoryBytes) override {
    TallySink::Prepare(threads, memoryBytes);
    const size_t count = static_cast<size_t>(std::max(threads, 1));
    seen_.assign(count, SeenNames());
    budgets_.assign(count, kSeenNamesBytes / count);
  }
  bool WantsLongNames() const override { return true; }
  bool WantsMarkPlaces() const override { return true; }
  void NoteLongName(int thread, std::string_view name) override {
    const size_t at = static_cast<size_t>(thread);
    if (at < seen_.size() &&
        (seen_[at].Holds(name) || seen_[at].Add(name, budgets_[at]))) {
      return;
    }
    const std::lock_guard<std::mutex> hold(lock_);
    cells_.Note(name);
  }
  // Hands the names the threads kept to the watch; call once the scan is
  // done.
  void HandOverNames() {
    for (const SeenNames& seen : seen_) {
      seen.HandTo(cells_);
    }
    seen_.clear();
  }

 private:
  CellWatch& cells_;
  std::mutex lock_;  // held for cells_ while the scan runs
  std::vector<SeenNames> seen_;
  std::vector<size_t> budgets_;  // what each thread's SeenNames may grow by
};

// Returns `path` as an absolute path, named from the current folder; the
// path itself is not looked up, so no link is followed.
std::string AbsolutePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') {
    return std::string(path);
  }
  std::string absolute = posix::CurrentFolder().value;
  if (absolute.empty() || absolute.back() != '/') {
    absolute += '/';
  }
  return absolute.append(path);
}

// Returns 0 when this process may use the bulletin's folder that the plan
// opened, `target`, in the ways of `mode`, otherwise the system's reason.
int FolderAccessError(const ReplaceTarget& target, int mode) {
  if (!target.folder.valid()) {
    return target.error != 0 ? target.error : EACCES;
  }
  return posix::AccessAt(target.folder.get(), ".", mode, AT_EACCESS).error;
}

// Reads text a piece at a time for whether it is valid UTF-8 that holds at
// least one character beyond ASCII: text that an editor meant as UTF-8, not
// code page 437. A character may be cut between two pieces; the bytes of
// one so cut wait in `carry_` for the rest.
class Utf8Watch {
 public:
  void Take(std::string_view piece) {
    if (!valid_) {
      return;
    }
    const std::string joined = carry_ + std::string(piece);
    carry_.clear();
    std::string_view text = joined;
    while (!text.empty()) {
      // ASCII between characters, eight bytes at a time where it can.
      uint64_t word;
      while (text.size() >= sizeof word &&
             (std::memcpy(&word, text.data(), sizeof word),
              (word & 0x8080808080808080) == 0)) {
        text.remove_prefix(sizeof word);
      }
      const size_t length = Utf8CharacterLength(text);
      if (length == 0) {
        // Cut, when fewer bytes are left than a character may hold.
        valid_ = text.size() < 4;
        carry_ = valid_ ? std::string(text) : std::string();
        return;
      }
      nonAscii_ = nonAscii_ || length > 1;
      text.remove_prefix(length);
    }
  }
  bool Utf8WithNonAscii() const {
    return valid_ && nonAscii_ && carry_.empty();
  }

 private:
  bool valid_ = true;
  bool nonAscii_ = false;
  std::string carry_;  // the first bytes of a character cut at a piece's end
};

// Lists configuration lines 3 to 7 and the exclusions: what each is for,
// its value, whether the line held it and the path it names from "/".
void NoteConfig(CheckReport& report, const ConfigLines& config,
                const RunSettings& settings) {
  auto fromFile = [&config](int number) {
    return !ConfigLine(config, number).empty();
  };
  auto absolute = [](bool named, const std::string& path) {
    return named ? AbsolutePath(path) : std::string();
  };
  const bool line7 = config.lineCount > 6;
  report.configEntries = {
      {3, "download log", std::string(ConfigLine(config, 3)),
       absolute(fromFile(3), settings.downloadLogPath), true},
      {4, "bulletin", settings.bulletinPath,
       AbsolutePath(settings.bulletinPath), fromFile(4)},
      {5, "header", std::string(ConfigLine(config, 5)),
       absolute(fromFile(5), settings.headerPath), true},
      {6, "months", settings.months.text, "", fromFile(6)},
      {7, "work place", std::string(line7 ? ConfigLine(config, 7) : ""),
       AbsolutePath(settings.workFileName), line7 && fromFile(7)},
  };
  for (size_t k = 0; k < settings.excludes.size(); ++k) {
    report.configEntries.push_back({8 + static_cast<int64_t>(k), "exclude",
                                    settings.excludes[k], "", true});
  }
}

// Notes what a run would copy of the header, reading it as a run does,
// a buffer at a time. Returns the outcome of a header that cannot be read.
Outcome NoteHeader(CheckReport& report, const std::string& path,
                   HeaderFile& header) {
  MeasureHeader(header);
  int64_t lines = 0;
  Utf8Watch utf8;
  const HeaderCopy copied =
      CopyHeader(header, [&lines, &utf8](std::string_view bytes) {
        // Every line ends in CR LF, and no line holds a CR or an LF.
        for (size_t at = 0; at < bytes.size();) {
          const size_t end = std::min(bytes.find('\r', at), bytes.size());
          utf8.Take(bytes.substr(at, end - at));
          lines += end < bytes.size() ? 1 : 0;
          at = end + 2;
        }
        return true;
      });
  if (copied == HeaderCopy::ReadFailed) {
    Outcome unreadable = EndWith(
        kHeaderReadFailedMessage, ExitCannotRead, path, header.systemError);
    report.header = HeaderSeen::Unreadable;
    report.headerError = OutcomeReason(unreadable);
    report.warnings.push_back({"header_unreadable",
                               "the header " + Quoted(path) + " cannot be " +
                                   "read (" + Escaped(report.headerError) +
                                   "): a run ends with exit code 5"});
    return unreadable;
  }
  if (header.state == HeaderState::NotFound) {
    report.header = HeaderSeen::NotFound;
    report.warnings.push_back({"header_missing",
                               "the header " + Quoted(path) + " is missing (" +
                                   Escaped(MissingFileReason(path)) +
                                   "): the bulletin begins with its title"});
  } else if (header.state == HeaderState::NotRegular) {
    // A character device such as /dev/null is how a configuration says
    // "no header"; the report only names what it is, nothing is opened.
    const posix::Result<struct stat> info =
        posix::FileStatusAt(AT_FDCWD, path, 0);
    report.header = info.ok() && S_ISCHR(info.value.st_mode)
                        ? HeaderSeen::Device
                        : HeaderSeen::NotRegular;
    if (report.header == HeaderSeen::NotRegular) {
      report.warnings.push_back({"header_missing",
                                 "the header " + Quoted(path) +
                                     " is not a regular file: none is copied"});
    }
  } else {
    report.header = HeaderSeen::Lines;
    report.headerLines = lines;
  }
  if (utf8.Utf8WithNonAscii()) {
    report.warnings.push_back(
        {"header_utf8",
         "the header is UTF-8 with characters beyond ASCII; a bulletin is "
         "code page 437, so the board would show them garbled"});
  }
  return GoOn();
}

void NoteRanks(CheckReport& report, const TallyResult& tally) {
  const int64_t shown = std::min<int64_t>(tally.tallyCount, kRanksShown);
  for (int64_t rank = 1; rank <= shown; ++rank) {
    const TallyEntry entry = TallyEntryAt(tally, rank);
    report.ranks.push_back({rank, std::string(entry.name), entry.count});
  }
}

// Runs the check into `report` as CheckRun says, up to the outcome.
Outcome CheckStages(std::string_view path, CalendarDate today,
                    CheckReport& report) {
  report.configPath = std::string(path);
  report.configAbsolute = AbsolutePath(path);
  if (std::string reason = MissingFileReason(path); !reason.empty()) {
    Outcome missing = EndWith(kConfigReadFailedMessage, ExitCannotRead,
                              std::string(path));
    missing.reason = std::move(reason);
    report.configMissing = true;
    return missing;
  }
  RunPlan plan;
  Outcome outcome = PlanRun(path, plan);
  report.identityKnown = plan.identityKnown;
  report.userName = plan.userName;
  report.userId = static_cast<int64_t>(plan.userId);
  report.stayedRoot = plan.stayedRoot;
  if (!plan.configRead) {
    report.configRefused = plan.configRefused;
    return outcome;
  }
  report.configRead = true;
  report.configLines = plan.config.lineCount;
  if (plan.configOthersMayWrite) {
    report.warnings.push_back(
        {"config_writable",
         "the configuration " + Quoted(path) + " is " +
             std::string(RefusalWords(Refusal::ConfigOthersMayWrite)) +
             ": another user may change what a run reads and writes, and a "
             "run as root refuses it"});
  }
  const RunSettings& settings = plan.settings;
  NoteConfig(report, plan.config, settings);
  if (plan.config.firstUnreadLine != 0) {
    report.warnings.push_back(
        {"line_not_read",
         "line " + Number(plan.config.firstUnreadLine) +
             " is not read: a run takes at most ten exclusions, lines 8 to "
             "17"});
  }
  if (!plan.settingsBuilt) {
    return outcome;
  }
  report.settingsBuilt = true;
  report.settings = settings;
  if (Ends(outcome)) {
    // The run is refused before it touches anything.
    report.planRefused = true;
    const Refusal refusal = outcome.refusal;
    if (refusal == Refusal::BulletinIsLog ||
        refusal == Refusal::BulletinIsHeader ||
        refusal == Refusal::BulletinIsConfig ||
        refusal == Refusal::PatternMatchesBulletin) {
      report.warnings.push_back({"bulletin_is_input",
                                 "the bulletin " +
                                     Quoted(settings.bulletinPath) + ": " +
                                     std::string(outcome.reason) +
                                     ", which a run would destroy; it refuses"});
    }
    AddScanWarnings(report, plan.config.blankEndedLines, CellWatch());
    return outcome;
  }

  // The run makes its work file, with no name, in this folder: the same
  // attempt, whose file vanishes as it is closed, tells whether it can, and
  // the tally's spill files go beside it as in a run.
  WorkFile place;
  const Outcome workMade = place.Create(plan.WorkFolder(), settings.workFileName);
  report.workError = Ends(workMade) ? OutcomeReason(workMade) : "";
  // A clock that no run date can hold ends a run before its work file.
  if (Ends(workMade) && !Ends(RunDateOutcome(today))) {
    outcome = workMade;
  }
  // The first outcome that ends the run is what it ends with.
  auto keepFirst = [&outcome](const Outcome& next) {
    if (!Ends(outcome)) {
      outcome = next;
    }
  };

  TallyOptions tallyOptions;
  tallyOptions.workPath = settings.workFileName;
  tallyOptions.makeSpillFile = [&place] { return place.MakeSpillFile(); };
  CellWatch cells;
  CheckSink sink(tallyOptions, cells);
  ScanResult& scan = report.scan;
  report.scanOutcome =
      ScanDownloadLog(settings, std::move(plan.logs), today, sink, scan);
  sink.HandOverNames();
  const Outcome& scanned = report.scanOutcome;
  report.scanned = true;
  report.logRead = scanned.code != ExitCannotRead && scan.counts.logOpened;
  report.mergedNames = cells.MergedNames();
  report.mergedCapped = cells.Capped();
  keepFirst(scanned);

  keepFirst(NoteHeader(report, settings.headerPath, plan.header));
  AddScanWarnings(report, plan.config.blankEndedLines, cells);
  TallyResult ranked;
  keepFirst(sink.Rank(ranked));
  // The bulletin the run would write, written whole with the run's code
  // into a file without a name in its folder, which vanishes: a full disk
  // or a file-size limit shows as it would in the run.
  const Outcome tried = TryBulletin(settings, plan.header, plan.bulletin,
                                    scan.runDate, scan.periodDays, ranked);
  CloseHeader(plan.header);
  int bulletinError = FolderAccessError(plan.bulletin, W_OK | X_OK);
  if (bulletinError == 0 && tried.code == ExitWriteFailed &&
      tried.systemError != 0) {
    bulletinError = tried.systemError;
  }
  report.bulletinError =
      bulletinError == 0 ? "" : std::string(posix::ErrorText(bulletinError));
  if (tried.code == ExitWriteFailed) {
    keepFirst(tried);
  } else if (bulletinError != 0) {
    keepFirst(EndWith(kBulletinWriteFailedMessage, ExitWriteFailed,
                      settings.bulletinPath, bulletinError));
  }
  NoteRanks(report, ranked);
  return Ends(outcome) ? outcome : EndWith(kSuccessMessage, ExitSuccess);
}

}  // namespace

Outcome CheckRun(std::string_view path, CalendarDate today,
                 CheckReport& report) {
  report.outcome = CheckStages(path, today, report);
  return report.outcome;
}

int CheckProgram(std::string_view path, TodayFunction today, bool json) {
  // A reader that goes away early must not end the check by a signal: the
  // failed write tells.
  (void)std::signal(SIGPIPE, SIG_IGN);
  // A bulletin past a file-size limit fails its write, as in a run.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  CheckReport report;
  CheckRun(path, today(), report);
  WriteOut(json ? CheckReportJson(report) : CheckReportText(report));
  const int error = CloseStandardOutput();
  if (error != 0) {
    // A report that did not reach its reader is no check: the exit code
    // says so, and standard error why.
    WriteErrorLine(StandardOutputLine(error));
    return ExitWriteFailed;
  }
  return report.outcome.code;
}

}  // namespace vorlix
