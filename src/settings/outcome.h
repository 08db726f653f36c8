// How a run ends: the exit codes that a script can test, the outcome that
// a stage returns when the run cannot go on (or, from the bulletin, when
// it is done), and the refusals. Each message stands beside the stage that
// makes it; the work folder's, made by the scan and the tally, stands here.
#ifndef VORLIX_SETTINGS_OUTCOME_H_
#define VORLIX_SETTINGS_OUTCOME_H_

#include <string>
#include <string_view>
#include <utility>

#include "support/posix/posix.h"

namespace vorlix {

// Exit codes that a script can test.
enum ExitCode : int {
  ExitSuccess = 0,         // the bulletin was written, or the usage shown
  ExitNoDownloadPath = 1,  // configuration line 3 is empty
  ExitNoHeaderPath = 2,    // configuration line 5 is empty
  ExitNoFilesFound = 3,    // no download entry inside the date window
  ExitWriteFailed = 4,     // the work file or the bulletin not written
  ExitCannotRead = 5,      // the configuration, the log or the header not
                           // readable
};

// The work file or a spill file beside it could not be written.
inline constexpr std::string_view kTempWriteFailedMessage =
    "ERROR - TEMP file could not be written.";

// Why a stage refuses a file or the run, where no system error number
// says it; the words of each stand in RefusalWords.
enum class Refusal {
  None,                    // no refusal, or one a support routine words
  NotRegular,              // a path that names no regular file
  NoFileMatches,           // line 3's pattern matches no regular file
  PatternMatchesBulletin,  // line 3's pattern matches line 4's bulletin
  BulletinIsLog,           // the bulletin is one of the files of the log
  BulletinIsHeader,        // the bulletin is the header
  BulletinIsConfig,        // the bulletin is the configuration
  ConfigOthersMayWrite,    // the configuration's group or others may write it
};

// Returns the words of `refusal` ("" for None), as the run's line gives them.
constexpr std::string_view RefusalWords(Refusal refusal) {
  switch (refusal) {
    case Refusal::None:
      return "";
    case Refusal::NotRegular:
      return "not a regular file";
    case Refusal::NoFileMatches:
      return "no file matches";
    case Refusal::PatternMatchesBulletin:
      return "line 3's pattern matches line 4's bulletin";
    case Refusal::BulletinIsLog:
      return "line 4 names the same file as line 3";
    case Refusal::BulletinIsHeader:
      return "line 4 names the same file as line 5";
    case Refusal::BulletinIsConfig:
      return "line 4 names the same file as the configuration";
    case Refusal::ConfigOthersMayWrite:
      return "writable by its group or others; chmod go-w";
  }
  return "";
}

// What a stage reports. An empty message means the run goes on; otherwise
// the run ends with this message and code.
struct Outcome {
  std::string_view message;  // one of the messages above, or empty
  ExitCode code = ExitSuccess;
  // The file behind a failure, as the configuration names it; empty when
  // no file is the cause.
  std::string path;
  // The system's error number for the call that failed; 0 when none did.
  int systemError = 0;
  // The reason in words where no error number says it ("not a regular
  // file", a decompressor's words); empty otherwise.
  std::string reason;
  // Whether `path` is the folder of the file that the message names, which
  // is the cause: a bulletin that cannot be made in its folder.
  bool pathIsFolder = false;
  // The refusal that `reason` words, or None.
  Refusal refusal = Refusal::None;
};

// Returns the outcome of a stage that went through: the run goes on.
inline Outcome GoOn() {
  return {};
}

// Returns the outcome that ends the run with `message` and `code`, caused
// by the file `path` (or none) and the system error `systemError` (or 0).
inline Outcome EndWith(std::string_view message, ExitCode code,
                       std::string path = {}, int systemError = 0) {
  return {message, code, std::move(path), systemError, {}, false, Refusal::None};
}

// Makes `outcome` the refusal `refusal`, with its words as the reason.
inline void SetRefusal(Outcome& outcome, Refusal refusal) {
  outcome.refusal = refusal;
  outcome.reason = RefusalWords(refusal);
}

// The reason given for a path that names no regular file.
inline constexpr std::string_view kNotRegularReason =
    RefusalWords(Refusal::NotRegular);

// The reason of a failed outcome in words: its reason, or the system's
// words for its error number.
inline std::string OutcomeReason(const Outcome& outcome) {
  return outcome.reason.empty()
             ? std::string(posix::ErrorText(outcome.systemError))
             : outcome.reason;
}

// Returns whether `outcome` ends the run.
inline bool Ends(const Outcome& outcome) {
  return !outcome.message.empty();
}

}  // namespace vorlix

#endif  // VORLIX_SETTINGS_OUTCOME_H_
