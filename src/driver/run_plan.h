// The plan of a run: whose rights it has, its settings, every file it
// uses, opened once and held here for the stages, and the refusals that
// end it before it touches anything. A run and `vorlix --check` both start
// from it, so that the check reports what the run would do.
#ifndef VORLIX_DRIVER_RUN_PLAN_H_
#define VORLIX_DRIVER_RUN_PLAN_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bulletin/header.h"
#include "driver/config.h"
#include "scan/log_files.h"
#include "settings/outcome.h"
#include "settings/run_settings.h"
#include "support/posix/descriptor.h"
#include "support/private_file.h"
#include "support/replace_file.h"

namespace vorlix {

// The descriptors a run opens beside the files of its log while they are
// open, besides those open when they are counted (the header's and the
// folders', opened first): the work file, and a spill file of the check's
// tally. The walk of a root run's path holds two for a moment, before the
// last file of the log is open and the work file is made.
inline constexpr int64_t kDescriptorsBesidesLogs = 2;

// What PlanRun found.
struct RunPlan {
  ConfigLines config;
  RunSettings settings;
  // The run acts as `userId` for good: the identity step went through.
  bool identityKnown = false;
  // The configuration was opened and read, so `config` holds its lines.
  bool configRead = false;
  // `settings` were built from the lines.
  bool settingsBuilt = false;
  // The user the run acts as, and its name ("" where the user database has
  // none).
  uid_t userId = 0;
  std::string userName;
  // The run stays root: only paths that root alone controls are used.
  bool stayedRoot = false;
  // The configuration was refused before it was read: its path or the
  // file itself is one that another user can change, or its owner has no
  // account.
  bool configRefused = false;
  // The configuration's group or others may write it; a run that is not
  // root reads it all the same.
  bool configOthersMayWrite = false;
  // The files of the run, each opened once by the plan; the stages read
  // and write through these descriptors and never open the paths again.
  // Line 3's files (or standard input), in the order read; the scan takes
  // them.
  LogInputs logs;
  // The header, opened but not read; the bulletin stage takes it.
  HeaderFile header;
  // The bulletin's folder, past the links of its name, and its name there.
  ReplaceTarget bulletin;
  // Line 7's folder, and why it could not be opened when it is not valid.
  Descriptor workFolder;
  int workFolderError = 0;
  std::string_view workFolderRefusal;

  // Line 7's folder as the work file takes it.
  PrivateOpen WorkFolder() const {
    return {workFolder.get(), workFolderError, workFolderRefusal};
  }
};

// Plans the run of the configuration file `path`. Opens it once; when the
// process is root, through a walk of its path that trusts only root and
// the file's owner, refusing a path that another user can change, a file
// that its group or others may write and an owner with no account; then,
// when the file belongs to another user, takes that user's identity for
// good before anything else is opened, deciding from the open file. Then
// reads the lines and builds the settings, refuses a line 6 that is no
// number of months, and opens every file of the run
// once: the header, the bulletin's folder, line 7's folder, and, with the
// limit of open files raised, line 3's pattern expanded once and each of
// its files; for a run that stays root, each through a walk that trusts
// root alone and hands over what it opened. It refuses, before anything
// is read or written: for a run that stays root, any file of the run (log,
// header, bulletin, the work file's folder) on a path that another user
// can change; a pattern that matches the bulletin's path; a bulletin that
// is one of the opened inputs (a log file, the header, the configuration);
// an existing bulletin that the run's user may not write. A log file or a
// folder that cannot be opened ends the run later, at the stage that uses
// it, as `logs.failure` and the folders' errors tell.
// Returns GoOn(), or the outcome the run ends with: exit code 5 for the
// configuration, the log and the header, 1 and 2 for empty lines 3 and 5,
// 4 for the bulletin and the work file.
Outcome PlanRun(std::string_view path, RunPlan& plan);

}  // namespace vorlix

#endif  // VORLIX_DRIVER_RUN_PLAN_H_
