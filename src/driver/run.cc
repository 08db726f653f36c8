#include "driver/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <utility>

#include "bulletin/bulletin.h"
#include "driver/config.h"
#include "driver/end_run.h"
#include "driver/run_plan.h"
#include "driver/run_screen.h"
#include "driver/signals.h"
#include "scan/work_file.h"
#include "support/text/control_bytes.h"
#include "support/posix/posix.h"
#include "tally/tally.h"

namespace vorlix {

TallySink::TallySink(TallyOptions options, uint64_t reservedBytes)
    : options_(std::move(options)),
      reservedBytes_(reservedBytes),
      tally_(std::make_unique<NameTally>(options_)) {}

void TallySink::Prepare(int threads, uint64_t memoryBytes) {
  TallyOptions options = options_;
  options.threads = threads;
  const uint64_t left =
      memoryBytes > reservedBytes_ ? memoryBytes - reservedBytes_ : 0;
  options.memoryBytes = static_cast<size_t>(
      std::min<uint64_t>(options_.memoryBytes, left));
  tally_ = std::make_unique<NameTally>(std::move(options));
}

int TallySink::Keep(int thread, const char* records, size_t count) {
  tally_->Add(thread, records, count);
  return 0;
}

uint64_t TallySink::MemoryHeld() const {
  return tally_->options().memoryBytes + reservedBytes_;
}

// The trim works on the joined text, so empty leading arguments vanish too: "" and "a.cfg" join to
// " a.cfg" and give "a.cfg". Trailing blanks stay part of the path.
std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      tail.push_back(' ');
    }
    tail.append(argv[i]);
  }
  const size_t start = tail.find_first_not_of(" \t");
  return start == std::string::npos ? std::string() : tail.substr(start);
}

TailRequest ReadTailRequest(std::string_view tail) {
  if (tail.empty() || tail == "-?" || tail == "/?") {
    return TailRequest::Usage;
  }
  if (tail == "-h" || tail == "--help") {
    return TailRequest::Help;
  }
  if (tail == "--version") {
    return TailRequest::Version;
  }
  return tail.front() == '-' ? TailRequest::UnknownOption
                             : TailRequest::Configuration;
}

namespace {

// Reads the arguments argv[first] to argv[argc - 1], without "--check" and
// "--json", as ReadCommandLine describes.
CommandLine ReadOptionsAndPath(int argc, char** argv, int first) {
  CommandLine command;
  int path = first;
  for (; path < argc; ++path) {
    const std::string_view arg = argv[path];
    if (arg == "--") {
      ++path;
      break;
    }
    if (arg.empty() || arg.front() != '-') {
      break;
    }
    const TailRequest request = ReadTailRequest(arg);
    if (request == TailRequest::UnknownOption) {
      return {request, std::string(arg)};
    }
    // The help wins over the usage and the version: "-? --help".
    if (command.tail.empty() || request == TailRequest::Help) {
      command = {request, std::string(arg)};
    }
  }
  if (!command.tail.empty()) {
    return command;
  }
  // A path given after "--" is read as it stands; "/?" alone asks for the
  // usage text.
  std::string tail = CommandTail(argc - path + 1, argv + path - 1);
  const bool afterOptions =
      path > first && std::string_view(argv[path - 1]) == "--";
  if (tail.empty() || (!afterOptions && tail == "/?")) {
    return {TailRequest::Usage, std::move(tail)};
  }
  return {TailRequest::Configuration, std::move(tail)};
}

}  // namespace

CommandLine ReadCommandLine(int argc, char** argv) {
  // "--check" and "--json" count anywhere before a "--": "vorlix --check
  // vorlix.cfg --json". "--json" goes with "--check"; alone it stays where
  // it is, an unknown option or a word of the path.
  bool check = false;
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    check = check || std::string_view(argv[i]) == "--check";
  }
  std::vector<char*> rest = {argv[0]};
  bool json = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    optionsEnded = optionsEnded || arg == "--";
    if (!optionsEnded && check && (arg == "--check" || arg == "--json")) {
      json = json || arg == "--json";
      continue;
    }
    rest.push_back(argv[i]);
  }
  CommandLine command =
      ReadOptionsAndPath(static_cast<int>(rest.size()), rest.data(), 1);
  command.check = check;
  command.json = json;
  return command;
}

std::string ShownPath(std::string_view path, int systemError) {
  std::string shown = EscapeControlBytes(path);
  // A relative path that the system could not use is named with the folder
  // it was looked for in: a cron job without "cd" starts elsewhere.
  if (systemError != 0 && !path.empty() && path.front() != '/') {
    // Given null, getcwd allocates the buffer itself, so it is freed here; if it fails, the path
    // is shown without a folder.
    if (char* here = getcwd(nullptr, 0)) {
      shown += " in " + EscapeControlBytes(here);
      std::free(here);
    }
  }
  return shown;
}

std::string DiagnosticLine(const Outcome& outcome) {
  std::string line = "vorlix: ";
  line.append(outcome.message);
  if (!outcome.path.empty()) {
    line += outcome.pathIsFolder ? " (folder " : " (";
    line += ShownPath(outcome.path, outcome.systemError) + ": " +
            EscapeControlBytes(OutcomeReason(outcome)) + ")";
  } else if (!outcome.reason.empty()) {
    line += " (" + EscapeControlBytes(outcome.reason) + ")";
  }
  return line;
}

std::string MissingFileReason(std::string_view path) {
  const posix::Result<struct stat> status =
      posix::FileStatusAt(AT_FDCWD, path, 0);
  if (!status.ok()) {
    return std::strerror(status.error);
  }
  if (S_ISREG(status.value.st_mode)) {
    return {};
  }
  return S_ISDIR(status.value.st_mode) ? std::strerror(EISDIR)
                                       : std::string(kNotRegularReason);
}

Outcome RunStages(std::string_view path, Screen& screen, TodayFunction today) {
  screen.HideCursor();
  screen.ClearScreen();
  ShowRunScreen(screen);
  screen.Flush();  // the run screen shows while the run goes on
  RunPlan plan;
  Outcome outcome = PlanRun(path, plan);
  if (Ends(outcome)) {
    return outcome;
  }
  const RunSettings& settings = plan.settings;
  const CalendarDate runDate = today();
  outcome = RunDateOutcome(runDate);
  if (Ends(outcome)) {
    return outcome;  // a clock no run date can hold: nothing is made
  }
  NameRunFiles(settings.workFileName, settings.bulletinPath);
  WorkFile work;
  outcome = work.Create(plan.WorkFolder(), settings.workFileName);
  if (Ends(outcome)) {
    return outcome;
  }
  TallyOptions tallyOptions;
  tallyOptions.workPath = settings.workFileName;
  tallyOptions.makeSpillFile = [&work] { return work.MakeSpillFile(); };
  TallySink counted(tallyOptions);
  ScanResult scan;
  outcome =
      ScanDownloadLog(settings, std::move(plan.logs), runDate, counted, scan);
  TallyResult tally;
  if (!Ends(outcome)) {
    outcome = counted.Rank(tally);
  }
  if (!Ends(outcome)) {
    MarkBulletinBegun();
    outcome = WriteBulletin(settings, std::move(plan.header), plan.bulletin,
                            scan.runDate, scan.periodDays, tally);
  }
  work.Close();
  return outcome;
}

namespace {

// An unknown option, like a path that names no regular file, gives the
// run no configuration to read: it shows the usage text and ends as a
// configuration that cannot be read does, with exit code 5.
constexpr ExitCode kNoConfigurationToRead = ExitCannotRead;

// Ends the process after a text on standard output: with `code`, and a
// line on standard error when the text could not be written, as into
// "vorlix --version >/dev/full"; a text asked for then ends with exit code
// 4, and the usage text of a fault keeps the fault's code.
[[noreturn]] void EndAfterText(Screen& screen, ExitCode code) {
  screen.Flush();
  const int error = CloseStandardOutput();
  if (error != 0) {
    WriteErrorLine(StandardOutputLine(error));
    code = code == ExitSuccess ? ExitWriteFailed : code;
  }
  ExitProgram(screen, code);
}

// Ends with the usage text and, below it, why there is no configuration to
// read.
[[noreturn]] void EndWithUsage(Screen& screen, const std::string& words) {
  ShowUsage(screen);
  screen.ShowCursor();
  screen.Flush();
  WriteErrorLine("vorlix: " + words);
  EndAfterText(screen, kNoConfigurationToRead);
}

}  // namespace

void RunProgram(const CommandLine& command, Screen& screen,
                TodayFunction today) {
  const std::string_view tail = command.tail;
  InstallRunSignals(screen.Shown() ? STDOUT_FILENO : -1);
  switch (command.request) {
    case TailRequest::Usage:
      ShowUsage(screen);
      screen.ShowCursor();
      EndAfterText(screen, ExitSuccess);
    case TailRequest::Help:
      ShowHelp();
      EndAfterText(screen, ExitSuccess);
    case TailRequest::Version:
      WriteLine(kTitle);
      EndAfterText(screen, ExitSuccess);
    case TailRequest::UnknownOption:
      EndWithUsage(screen, EscapeControlBytes(tail) + ": unknown option");
    case TailRequest::Configuration:
      break;
  }
  // One look at the name decides and gives the reason; the plan opens the
  // file and vets what it opened.
  const std::string missing = MissingFileReason(tail);
  if (!missing.empty()) {
    EndWithUsage(screen, ShownPath(tail, ENOENT) + ": " + missing);
  }
  const Outcome outcome = RunStages(tail, screen, today);
  if (outcome.code == ExitSuccess) {
    EndRun(screen, outcome);
  }
  // On a terminal the line comes below the finished screen, which names
  // no path and no reason: the outcome is drawn and flushed first.
  if (screen.Shown()) {
    DrawOutcome(screen, outcome.message);
    screen.Flush();
  }
  WriteErrorLine(DiagnosticLine(outcome));
  ExitProgram(screen, outcome.code);
}

}  // namespace vorlix
