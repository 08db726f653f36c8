// The run sequence: from the command tail to the end of the process, through
// the configuration, the scan, the tally and the bulletin.
#ifndef VORLIX_DRIVER_RUN_H_
#define VORLIX_DRIVER_RUN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "driver/screen.h"
#include "scan/scan.h"
#include "settings/outcome.h"
#include "tally/tally.h"

namespace vorlix {

// Counts the names of the downloads that the scan accepts as it reads, on
// each scan thread into the tally's own tables: nothing is written but
// the tally's spill files, made by the options' makeSpillFile once the
// names pass its memory. The tally holds what the scan leaves it beside
// the decoders, at most the options' memoryBytes, less `reservedBytes`
// that the caller's own tables hold (the check's watch of long names).
class TallySink : public RecordSink {
 public:
  explicit TallySink(TallyOptions options, uint64_t reservedBytes = 0);
  void Prepare(int threads, uint64_t memoryBytes) override;
  bool KeepsPerThread() const override { return true; }
  int Keep(int thread, const char* records, size_t count) override;
  uint64_t MemoryHeld() const override;

  // Ranks the names counted, as NameTally::Rank does.
  Outcome Rank(TallyResult& result) { return tally_->Rank(result); }

 private:
  TallyOptions options_;
  uint64_t reservedBytes_;
  std::unique_ptr<NameTally> tally_;
};

// Returns the program's arguments joined by single spaces, with leading
// spaces and tabs removed: the path of the configuration file.
std::string CommandTail(int argc, char** argv);

// What the command tail asks for, besides a run.
enum class TailRequest {
  Configuration,  // a configuration path
  Usage,          // empty, "-?" or "/?"
  Help,           // "--help" or "-h"
  Version,        // "--version"
  UnknownOption,  // an argument that starts with "-" and is no option
};

// Returns what the command tail `tail` asks for, when it is all that the
// command line gives.
TailRequest ReadTailRequest(std::string_view tail);

// What the command line asks for: the request, and the configuration path
// (for a run) or the unknown option (for that request).
struct CommandLine {
  TailRequest request = TailRequest::Usage;
  std::string tail;
  bool check = false;  // "--check": a dry run and its report
  bool json = false;   // "--json" with "--check": the report as JSON
};

// Reads the arguments argv[1] to argv[argc - 1]. "--check", and "--json"
// where "--check" is given, count anywhere before the first "--" and are
// taken out. Of the others, options come first: "--help", "-h",
// "--version", "-?" and "/?"; "--" ends them; any other argument that
// starts with "-" before the path is an unknown option. The rest, joined
// as CommandTail joins it, is the configuration path: "vorlix -- -odd.cfg"
// reads "-odd.cfg", "vorlix two words" "two words", "vorlix --check
// vorlix.cfg --json" checks "vorlix.cfg".
CommandLine ReadCommandLine(int argc, char** argv);

// Returns `path` as a diagnostic line shows it: its control bytes spelled
// out and, when it is relative and `systemError` is not 0, followed by
// " in " and the current folder ("download.log in /root").
std::string ShownPath(std::string_view path, int systemError);

// Returns the line that a run which ends with `outcome` writes on standard
// error when no screen shows it, without its line end: "vorlix: " and the
// message, then " (" PATH ": " reason ")" where a file is the cause, PATH
// as ShownPath shows it and "folder " in front where it is the folder, or
// " (" reason ")" where no file is the cause but a reason is given.
std::string DiagnosticLine(const Outcome& outcome);

// Returns the system's reason why `path` names no regular file ("No such
// file or directory", "Is a directory", "not a regular file"), or the
// empty text when it names one.
std::string MissingFileReason(std::string_view path);

// Runs the stages for the configuration file `path`, which exists: draws
// the run screen, then reads the configuration, scans the log, tallies and
// writes the bulletin, and returns the outcome that the run ends with. The
// work file is gone when it returns.
Outcome RunStages(std::string_view path, Screen& screen, TodayFunction today);

// Does what `command` asks for and ends the process: the usage text, the
// help text or the title line with exit code 0; the usage text, a line on
// standard error and exit code 5 for an unknown option or when no regular
// file matches the path;
// otherwise a run, ended with the outcome of RunStages: drawn on the
// screen when it is shown and, when the run failed, followed by the
// diagnostic line on standard error, below the screen on a terminal.
[[noreturn]] void RunProgram(const CommandLine& command, Screen& screen,
                             TodayFunction today);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_RUN_H_
