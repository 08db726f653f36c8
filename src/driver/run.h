// The run: from the command line through scan, tally and bulletin to the end.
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

// Counts accepted names on each scan thread; writes only the tally's spill
// files, within the options' memoryBytes less the caller's `reservedBytes`.
class TallySink : public RecordSink {
 public:
  explicit TallySink(TallyOptions options, uint64_t reservedBytes = 0);
  void Prepare(int threads, uint64_t memoryBytes) override;
  bool KeepsPerThread() const override { return true; }
  int Keep(int thread, const char* records, size_t count) override;
  uint64_t MemoryHeld() const override;

  Outcome Rank(TallyResult& result) { return tally_->Rank(result); }

 private:
  TallyOptions options_;
  uint64_t reservedBytes_;
  std::unique_ptr<NameTally> tally_;
};

// Returns the arguments joined by spaces, leading blanks dropped: the path.
std::string CommandTail(int argc, char** argv);

// What the command tail asks for, besides a run.
enum class TailRequest {
  Configuration,  // a configuration path
  Usage,          // empty, "-?" or "/?"
  Help,           // "--help" or "-h"
  Version,        // "--version"
  UnknownOption,  // an argument that starts with "-" and is no option
};

// Returns what `tail` asks for when it is the whole command line.
TailRequest ReadTailRequest(std::string_view tail);

// The request, and the configuration path or the unknown option in `tail`.
struct CommandLine {
  TailRequest request = TailRequest::Usage;
  std::string tail;
  bool check = false;  // "--check": a dry run and its report
  bool json = false;   // "--json" with "--check": the report as JSON
};

// Reads argv: "--check" (and "--json" with it) anywhere before "--"; then
// options, ended by "--", any other "-..." unknown; the rest joined is the
// path ("vorlix -- -odd.cfg" reads "-odd.cfg").
CommandLine ReadCommandLine(int argc, char** argv);

// Returns `path` with control bytes spelled out and, when relative and
// `systemError` != 0, " in " the current folder ("download.log in /root").
std::string ShownPath(std::string_view path, int systemError);

// Returns the stderr line for `outcome`, no line end: "vorlix: MESSAGE" then
// " ([folder ]PATH: REASON)" (PATH as ShownPath) or " (REASON)" if no file.
std::string DiagnosticLine(const Outcome& outcome);

// Returns why `path` names no regular file ("Is a directory"), else "".
std::string MissingFileReason(std::string_view path);

// Runs the stages for the existing configuration `path` on `screen` and
// returns the outcome the run ends with; the work file is gone by then.
Outcome RunStages(std::string_view path, Screen& screen, TodayFunction today);

// Does what `command` asks and ends: usage, help or title with exit 0; usage,
// a stderr line and 5 for an unknown option or no regular file; else a run
// ended with RunStages' outcome, its DiagnosticLine on stderr if it failed.
[[noreturn]] void RunProgram(const CommandLine& command, Screen& screen,
                             TodayFunction today);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_RUN_H_
